// Feeds arbitrary text to the query language as typed in the search box. Whatever is typed, the
// worker's keyword statement must prepare as one statement against the index table (no text
// can break out of its literal), and building the web address must not fail.

#include "persistence/SQLiteDB.h"
#include "search/SearchQueryVM.h"
#include "search/SearchRequest.h"
#include "search/SearchSvc.h"
#include "search/WebEngineSvc.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

namespace {

TSQLiteDatabase& IndexDB() {
    static TSQLiteDatabase* db = [] {
        auto* d = new TSQLiteDatabase;
        d->Open(QStringLiteral(":memory:"));
        d->Exec(QStringLiteral(
            "create table DOCSTATS (NOTE_ID uint64, TERM text, CL_WEIGHT int, CL_FOCUS double)"));
        d->Exec(QStringLiteral("create table doctag (UUID uint64, NOTE_ID uint64, TAG_ID uint64, CL_WEIGHT "
                               "double, NT_ATTR int)"));
        return d;
    }();
    return *db;
}

// The statement must be exactly one statement that prepares.
void CheckOneStatement(const QString& ASQL) {
    const QByteArray sql = ASQL.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(IndexDB().Handle(), sql.constData(), int(sql.size()), &stmt, &tail) != SQLITE_OK)
        std::abort();
    sqlite3_finalize(stmt);
    if (tail != sql.constData() + sql.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString query = TSearchQueryVM().BuildFinalQuery(typed);
    TSearchRequest request;
    try {
        request = BuildSearchRequest(query, nullptr, 45000);
    } catch (const EvqSearchQueryError&) {
        return 0;
    }
    if (!request.Keywords.isEmpty() && !VqKeywordCondition(request.Keywords).isEmpty())
        CheckOneStatement(TSearchMgr::KeywordsSQL(request));
    if (!request.Tags.empty())
        CheckOneStatement(TSearchMgr::TagsSQL(request));
    (void)TWebEngineSvc::BuildSearchAddress(TGoogleWebEngine(), request, 45000);
    // The raw text as a query, without the search box's shortcuts.
    try {
        request = BuildSearchRequest(typed, nullptr, 45000);
    } catch (const EvqSearchQueryError&) {
        return 0;
    }
    if (!VqKeywordCondition(request.Keywords).isEmpty())
        CheckOneStatement(TSearchMgr::KeywordsSQL(request));
    return 0;
}
