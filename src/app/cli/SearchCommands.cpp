// Search commands: searching the library as the search box does, web search addresses and the
// search tools list.

#include "app/cli/CliConfig.h"
#include "app/cli/CliLibrary.h"
#include "core/AppConfig.h"
#include "core/MessagePump.h"
#include "persistence/NumText.h"
#include "persistence/SQLiteDB.h"
#include "search/SearchModelSource.h"
#include "search/SearchQueryVM.h"
#include "search/SearchRequest.h"
#include "search/SearchSvc.h"
#include "search/ToolsSvc.h"
#include "search/WebEngineSvc.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Every tools command builds its own manager on SearchTools.ini in the binaries folder, so each
// run reads the file afresh.
QString ToolsFilePath(TCliContext& ACtx) {
    return CliAppConfig(ACtx).BinFolder(QStringLiteral("SearchTools.ini"));
}

int RunToolsList(TCliContext& ACtx) {
    TToolsMgr tools(ToolsFilePath(ACtx));
    for (const QString& line : tools.SearchTools())
        ACtx.Out() << line << "\n";
    return cliOK;
}

int RunToolsAdd(TCliContext& ACtx) {
    TToolsMgr tools(ToolsFilePath(ACtx));
    // Both arguments are passed through unchanged; the registration requires exactly two.
    tools.AddTool(ACtx.Args[0], ACtx.Args[1]);
    return cliOK;
}

int RunToolsRemove(TCliContext& ACtx) {
    TToolsMgr tools(ToolsFilePath(ACtx));
    // An unknown name is an error.
    if (!tools.DeleteTool(ACtx.Args[0])) {
        ACtx.Err() << "error: no search tool named " << ACtx.Args[0] << "\n";
        return cliFailed;
    }
    return cliOK;
}

// Searches the library as the search box does (shortcuts, origin filter, tag lines) and lists the
// notes in the result list's order.
int RunSearch(TCliContext& ACtx) {
    QStringList args = ACtx.Args;
    // "--json" is removed wherever it appears, and the rest is joined with spaces; "foo --json
    // bar" searches "foo bar" and prints JSON.
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.isEmpty())
        return ACtx.UsageError();
    TCliLibrary lib(ACtx);
    const TAppConfig& cfg = CliAppConfig(ACtx);
    TSearchModelSource source(lib.Notes(), lib.Tags());
    // The expanded query is the one searched and reported in the JSON output.
    const QString query = TSearchQueryVM(&source).BuildFinalQuery(args.join(QLatin1Char(' ')));

    // The pump is made active before the search starts. CliWaitUntil then loops until the handler
    // sets done.
    TvqMessagePump pump;
    pump.SetActive(true);
    TSearchMgr mgr(pump, cfg.MainDBPath(), cfg.IndexDBPath(), &source, &source);
    bool done = false, failed = false;
    QString error;
    std::vector<TSearchHit> hits;
    TSearchResultCounts counts;
    // The handler copies all result fields and sets done last, so the code after the wait sees a
    // complete result.
    mgr.Search(query, TvqMsgHandler::Of([&](TObject* AResult) {
                   auto* r = static_cast<TSearchResult*>(AResult);
                   failed = r->Failed;
                   error = r->Error;
                   hits = r->Hits;
                   counts = r->Counts;
                   done = true;
               }));
    CliWaitUntil([&] { return done; });
    if (failed) {
        ACtx.Err() << "error: the search failed: " << error << "\n";
        return cliFailed;
    }
    if (json) {
        QJsonArray list;
        for (const TSearchHit& h : hits) {
            QJsonObject o;
            o[QStringLiteral("key")] = VqUIntToText(h.Key);
            o[QStringLiteral("rating")] = double(h.Rating);
            // A hit whose key matches no note is still listed, with an empty title.
            const TNote::Ptr note = lib.Notes().Note(h.Key);
            o[QStringLiteral("title")] = note ? note->DisplayName() : QString();
            list.append(o);
        }
        QJsonObject root;
        root[QStringLiteral("query")] = query;
        root[QStringLiteral("results")] = list;
        // The count line is the same text as the last line of the plain output.
        root[QStringLiteral("count")] = counts.Line();
        ACtx.Out() << QJsonDocument(root).toJson(QJsonDocument::Indented);
        return cliOK;
    }
    for (const TSearchHit& h : hits) {
        const TNote::Ptr note = lib.Notes().Note(h.Key);
        ACtx.Out() << VqUIntToText(h.Key) << "\t" << QString::number(double(h.Rating)) << "\t"
                   << (note ? note->DisplayName() : QString()) << "\n";
    }
    ACtx.Out() << counts.Line() << "\n";
    return cliOK;
}

// A note's most significant terms, from the index database; none without one.
QStringList SignificantWords(const QString& AIndexPath, std::uint64_t AKey) {
    QStringList words;
    // Without an index file the list is empty and no database is opened.
    if (!QFileInfo::exists(AIndexPath))
        return words;
    TSQLiteDatabase db;
    db.Open(AIndexPath);
    // The key is inserted as decimal text. Terms are ordered by CL_FOCUS descending, and ties by
    // term alphabetically; only positive focus values are kept.
    TSQLiteStatement st =
        db.Prepare(QStringLiteral("select TERM, CL_FOCUS from DOCSTATS where NOTE_ID=") + VqUIntToText(AKey) +
                   QStringLiteral(" AND CL_FOCUS>0 order by CL_FOCUS DESC, TERM ASC"));
    while (st.Step())
        words << st.ColumnText(0);
    return words;
}

// The address of a web search: for a note key, the note view's search on its significant words
// and file type; for anything else, the search view's "Search the web" on the typed query.
int RunSearchUrl(TCliContext& ACtx) {
    if (ACtx.Args.isEmpty())
        return ACtx.UsageError();
    const QString text = ACtx.Args.join(QLatin1Char(' '));
    TCliLibrary lib(ACtx);
    TSearchRequest request;
    // The input counts as a key only when it is a single argument that VqTextToUInt accepts. If no
    // note has that key, it falls through to the query branch.
    const std::optional<uint64_t> key = ACtx.Args.size() == 1 ? VqTextToUInt(text) : std::nullopt;
    if (const TNote::Ptr note = key ? lib.Notes().Note(*key) : nullptr) {
        request = TWebEngineSvc::NoteSearchRequest(SignificantWords(CliAppConfig(ACtx).IndexDBPath(), *key),
                                                   note->ResourceFileType());
    } else {
        TSearchModelSource source(lib.Notes(), lib.Tags());
        const QString query = TSearchQueryVM(&source).BuildFinalQuery(text);
        // The query branch expands shortcuts as the search box does and dates the request with
        // today's day number.
        request = BuildSearchRequest(query, &source, VqNowDays());
    }
    // The address is always built for TGoogleWebEngine, whichever branch made the request.
    ACtx.Out() << TWebEngineSvc::BuildSearchAddress(TGoogleWebEngine(), request, VqNowDays()) << "\n";
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("tools list"), QString(),
               QStringLiteral("list the search tools (name=address)"), RunToolsList, 0, 0);
VQ_CLI_COMMAND(QStringLiteral("tools add"), QStringLiteral("NAME ADDRESS"),
               QStringLiteral("add a search tool, or change the address of the tool of that name"),
               RunToolsAdd, 2, 2);
VQ_CLI_COMMAND(QStringLiteral("tools remove"), QStringLiteral("NAME"), QStringLiteral("remove a search tool"),
               RunToolsRemove, 1, 1);
VQ_CLI_COMMAND(
    QStringLiteral("search"), QStringLiteral("QUERY [--json]"),
    QStringLiteral("search the notes as the search box does: keys, ratings and titles in the list's order"),
    RunSearch);
VQ_CLI_COMMAND(
    QStringLiteral("search-url"), QStringLiteral("KEY|QUERY"),
    QStringLiteral("print the web search address of a note, or of a query (shortcuts as in the search box)"),
    RunSearchUrl);
