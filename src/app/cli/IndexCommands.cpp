// Index queries from the command line: a note's terms, its similar notes and its tag proposals,
// read from the index database of the installation (or the one named with --index PATH).

#include "app/cli/CliConfig.h"
#include "app/cli/CliRegistry.h"

#include "core/AppConfig.h"
#include "indexing/IndexCT.h"
#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

#include <QFileInfo>

#include <optional>

namespace {

struct TIndexArgs {
    QString IndexPath;
    uint64_t Key = 0;
};

// KEY [--index PATH]; prints the usage and returns nothing when the arguments are wrong.
std::optional<TIndexArgs> ReadArgs(TCliContext& ACtx, const char* ACommand) {
    TIndexArgs a;
    QStringList rest;
    for (int i = 0; i < ACtx.Args.size(); ++i) {
        if (ACtx.Args[i] == QLatin1String("--index") && i + 1 < ACtx.Args.size())
            a.IndexPath = ACtx.Args[++i];
        else
            rest << ACtx.Args[i];
    }
    const std::optional<uint64_t> key = rest.size() == 1 ? VqTextToUInt(rest[0]) : std::nullopt;
    if (!key) {
        ACtx.Err() << "usage: vqnotes-cli " << ACommand << " KEY [--index PATH]\n";
        return std::nullopt;
    }
    a.Key = *key;
    if (a.IndexPath.isEmpty())
        a.IndexPath = CliAppConfig(ACtx).IndexDBPath();
    return a;
}

// Opens an existing index database: a missing one is reported, never created.
bool OpenIndex(TCliContext& ACtx, TSQLiteDAL& ADAL, const QString& APath) {
    if (!QFileInfo(APath).isFile()) {
        ACtx.Err() << "error: no index database " << APath << " (run \"vqnotes-cli index\" first)\n";
        return false;
    }
    ADAL.SetDatabaseName(APath);
    if (!ADAL.TableExists(QStringLiteral("DOCSTATS"))) {
        ACtx.Err() << "error: " << APath << " is not an index database\n";
        return false;
    }
    return true;
}

int RunTerms(TCliContext& ACtx) {
    const auto a = ReadArgs(ACtx, "terms");
    if (!a)
        return cliUsage;
    TSQLiteDAL dal;
    if (!OpenIndex(ACtx, dal, a->IndexPath))
        return cliFailed;
    TIndexMgr mgr(dal);
    // term, weight, focus; heaviest first.
    TSQLiteStatement st = dal.Database().Prepare(QStringLiteral(
        "select TERM, CL_WEIGHT, CL_FOCUS from DOCSTATS where NOTE_ID=?1 order by CL_WEIGHT DESC, TERM ASC"));
    st.BindInt64(1, static_cast<int64_t>(a->Key));
    int rows = 0;
    while (st.Step()) {
        ACtx.Out() << st.ColumnText(0) << '\t' << st.ColumnText(1) << '\t'
                   << VqFloatToText(st.ColumnDouble(2)) << '\n';
        ++rows;
    }
    if (rows == 0)
        ACtx.Err() << "note " << VqUIntToText(a->Key) << " has no indexed terms\n";
    return cliOK;
}

int RunSimilar(TCliContext& ACtx) {
    const auto a = ReadArgs(ACtx, "similar");
    if (!a)
        return cliUsage;
    TSQLiteDAL dal;
    if (!OpenIndex(ACtx, dal, a->IndexPath))
        return cliFailed;
    TIndexMgr mgr(dal);
    for (const TKNNResult& r : mgr.SimilarNotes(a->Key))
        ACtx.Out() << VqUIntToText(r.NoteID) << '\t' << VqIntToText(r.Distance) << '\n';
    return cliOK;
}

int RunSuggestTags(TCliContext& ACtx) {
    const auto a = ReadArgs(ACtx, "suggest-tags");
    if (!a)
        return cliUsage;
    TSQLiteDAL dal;
    if (!OpenIndex(ACtx, dal, a->IndexPath))
        return cliFailed;
    TIndexMgr mgr(dal);
    QStringList terms;
    for (const QString& line : mgr.FrequentWords(a->Key, 50))
        terms << TIndexMgr::TermOfLine(line);
    for (const TTagScore& s : mgr.WKNN(terms))
        ACtx.Out() << VqUIntToText(s.TagID) << '\t' << VqFloatToText(s.Score) << '\n';
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("terms"), QStringLiteral("KEY [--index PATH]"),
               QStringLiteral("print a note's indexed terms: term, weight and focus, heaviest first"),
               RunTerms);
VQ_CLI_COMMAND(QStringLiteral("similar"), QStringLiteral("KEY [--index PATH]"),
               QStringLiteral("print the notes most similar to a note: key and distance, nearest first"),
               RunSimilar);
VQ_CLI_COMMAND(QStringLiteral("suggest-tags"), QStringLiteral("KEY [--index PATH]"),
               QStringLiteral("print the tags proposed for a note: tag key and score, best first"),
               RunSuggestTags);
