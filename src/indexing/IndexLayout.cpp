#include "indexing/IndexLayout.h"

#include "persistence/SQLiteDAL.h"

#include <algorithm>

namespace {

// Indexes that earlier layouts created; those this layout does not keep are dropped.
const char* const EarlierLookupIndexes[] = {
    "IDX_DOCSTATS_NOTE", "IDX_DOCSTATS_NOTEW", "IDX_DOCSTATS_FOCUS",
    "IDX_DOCSTATS_POST", "IDX_TAGSTATS_TAG",   "IDX_TAGSTATS_POST",
};

const char* const FixedIndexes[] = {"IDX_DOCSTATS_TERM", "IDX_TAGSTATS_TERM", "IDX_TERMSTATS_TERM"};

} // namespace

const std::vector<TIndexLookupDef>& VqIndexLookupIndexes() {
    static const std::vector<TIndexLookupDef> layout = {
        // A note's rows (its writes, its tags' writes, its term lists). The key alone: a note's
        // rows are written together, so after the index the rows come in table order, mostly
        // from the same two or three pages, and the term and weight it no longer repeats are
        // 40% of its bytes.
        {"IDX_DOCSTATS_NOTE", "CREATE INDEX IF NOT EXISTS IDX_DOCSTATS_NOTE on DOCSTATS ( NOTE_ID )", false},
        // A tag's rows.
        {"IDX_TAGSTATS_TAG", "CREATE INDEX IF NOT EXISTS IDX_TAGSTATS_TAG on TAGSTATS ( TAG_ID )", false},
        // The focus percentile.
        {"IDX_DOCSTATS_FOCUS", "CREATE INDEX IF NOT EXISTS IDX_DOCSTATS_FOCUS on DOCSTATS ( CL_FOCUS )",
         true},
        // Posting lists read from the index alone, without a jump into the table per row.
        {"IDX_DOCSTATS_POST",
         "CREATE INDEX IF NOT EXISTS IDX_DOCSTATS_POST on DOCSTATS ( TERM, NOTE_ID, CL_WEIGHT )", true},
        {"IDX_TAGSTATS_POST",
         "CREATE INDEX IF NOT EXISTS IDX_TAGSTATS_POST on TAGSTATS ( TERM, TAG_ID, CL_FOCUS )", true},
    };
    return layout;
}

bool VqIndexLayoutKeeps(const QString& AIndexName) {
    for (const char* name : FixedIndexes)
        if (AIndexName == QLatin1String(name))
            return true;
    for (const TIndexLookupDef& d : VqIndexLookupIndexes())
        if (AIndexName == QLatin1String(d.Name))
            return true;
    return false;
}

void VqApplyIndexLayout(TSQLiteDAL& ADAL, bool ABulkBuiltOnly) {
    // New ones first: a query planned in between still finds an index for its lookups.
    for (const TIndexLookupDef& d : VqIndexLookupIndexes())
        if (d.BuiltAfterBulk || !ABulkBuiltOnly)
            ADAL.ExecSQL(QString::fromLatin1(d.Create));
    for (const char* name : EarlierLookupIndexes) {
        const QString index = QString::fromLatin1(name);
        if (VqIndexLayoutKeeps(index) || !ADAL.IndexExists(index))
            continue;
        // The freed pages stay in the file until it is compacted; zeroed, they cost a backup
        // or a sync packet next to nothing once zipped.
        const int64_t secure = ADAL.QueryInt(QStringLiteral("PRAGMA secure_delete"));
        ADAL.ExecSQL(QStringLiteral("PRAGMA secure_delete=ON"));
        try {
            ADAL.ExecSQL(QStringLiteral("DROP INDEX ") + index);
        } catch (...) {
            ADAL.ExecSQL(QStringLiteral("PRAGMA secure_delete=") + QString::number(secure));
            throw;
        }
        ADAL.ExecSQL(QStringLiteral("PRAGMA secure_delete=") + QString::number(secure));
    }
}

void VqCompactIndexDB(TSQLiteDAL& ADAL) {
    ADAL.ExecSQL(QStringLiteral("VACUUM"));
    // The rewritten pages went through the log: give its room back too.
    ADAL.Query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

namespace {

bool HasDbStat(TSQLiteDAL& ADAL) {
    // The virtual table exists only in builds of SQLite that carry it.
    try {
        TSQLiteStatement st =
            ADAL.Database().Prepare(QStringLiteral("select count(*) from dbstat where name='sqlite_schema'"));
        return st.Step();
    } catch (const std::exception&) {
        return false;
    }
}

int64_t DistinctCount(TSQLiteDAL& ADAL, const char* ATable, const char* AColumn) {
    if (!ADAL.TableExists(QString::fromLatin1(ATable)))
        return 0;
    return ADAL.QueryInt(QStringLiteral("select count(distinct %1) from %2")
                             .arg(QString::fromLatin1(AColumn), QString::fromLatin1(ATable)));
}

} // namespace

TIndexStorageReport VqIndexStorageReport(TSQLiteDAL& ADAL) {
    TIndexStorageReport r;
    r.PageSize = ADAL.QueryInt(QStringLiteral("PRAGMA page_size"));
    r.FileBytes = ADAL.QueryInt(QStringLiteral("PRAGMA page_count")) * r.PageSize;
    r.FreeBytes = ADAL.QueryInt(QStringLiteral("PRAGMA freelist_count")) * r.PageSize;
    r.Notes = DistinctCount(ADAL, "DOCSTATS", "NOTE_ID");
    r.Tags = DistinctCount(ADAL, "TAGSTATS", "TAG_ID");
    // One snapshot for the schema, the page walk and the counts.
    TSQLiteTransaction tx(ADAL);
    {
        TSQLiteStatement st = ADAL.Database().Prepare(
            QStringLiteral("select name, type, tbl_name from sqlite_schema where type in ('table','index') "
                           "order by name"));
        while (st.Step()) {
            TIndexObjectSize o;
            o.Name = st.ColumnText(0);
            o.Kind = st.ColumnText(1);
            o.Table = st.ColumnText(2);
            r.Objects.push_back(o);
        }
    }
    TIndexObjectSize schema;
    schema.Name = QStringLiteral("sqlite_schema");
    schema.Kind = QStringLiteral("internal");
    r.Objects.push_back(schema);
    r.PerObject = HasDbStat(ADAL);
    if (r.PerObject) {
        // Every cell of an index page is an entry; a table's rows are the cells of its leaves.
        TSQLiteStatement st = ADAL.Database().Prepare(QStringLiteral(
            "select name, count(*), sum(pgsize), sum(payload), "
            "sum(case when pagetype='leaf' then ncell else 0 end), sum(ncell) from dbstat group by name"));
        while (st.Step()) {
            const QString name = st.ColumnText(0);
            auto it = std::find_if(r.Objects.begin(), r.Objects.end(),
                                   [&](const TIndexObjectSize& o) { return o.Name == name; });
            if (it == r.Objects.end()) { // an automatic index, say
                r.Objects.push_back({name, QStringLiteral("internal"), QString(), 0, 0, 0, 0});
                it = r.Objects.end() - 1;
            }
            it->Pages = st.ColumnInt64(1);
            it->Bytes = st.ColumnInt64(2);
            it->Payload = st.ColumnInt64(3);
            it->Rows = it->Kind == QLatin1String("index") ? st.ColumnInt64(5) : st.ColumnInt64(4);
        }
    } else {
        for (TIndexObjectSize& o : r.Objects)
            if (o.Kind == QLatin1String("table") && IsValidSqlIdentifier(o.Name))
                o.Rows = ADAL.QueryInt(QStringLiteral("select count(*) from ") + o.Name);
    }
    std::stable_sort(r.Objects.begin(), r.Objects.end(),
                     [](const TIndexObjectSize& a, const TIndexObjectSize& b) {
                         return a.Bytes != b.Bytes ? a.Bytes > b.Bytes : a.Rows > b.Rows;
                     });
    return r;
}
