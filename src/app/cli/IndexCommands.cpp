// The index from the command line: indexing the library, a note's terms, its similar notes and
// its tag proposals (read from the index database of the installation, or the one named with
// --index PATH), and the notes' plain texts for other tools.

#include "app/cli/CliConfig.h"
#include "app/cli/CliIndexing.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"

#include "core/AppConfig.h"
#include "core/MessagePump.h"
#include "indexing/IndexCT.h"
#include "indexing/IndexLayout.h"
#include "indexing/IndexSvc.h"
#include "indexing/IndexSvcModel.h"
#include "model/InfraCT.h"
#include "model/ModelIndexMarks.h"
#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <functional>

#include <optional>

namespace {

struct TIndexArgs {
    QString IndexPath;
    uint64_t Key = 0;
};

// KEY [--index PATH]; prints the usage and returns nothing when the arguments are wrong.
std::optional<TIndexArgs> ReadArgs(TCliContext& ACtx) {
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
        ACtx.UsageError();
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

// The commands on one note's index entries: reads KEY [--index PATH], opens the index and runs
// ABody with the note's key and the index's queries.
int WithNoteIndex(TCliContext& ACtx, const std::function<int(uint64_t AKey, TIndexMgr& AMgr)>& ABody) {
    const auto a = ReadArgs(ACtx);
    if (!a)
        return cliUsage;
    TSQLiteDAL dal;
    if (!OpenIndex(ACtx, dal, a->IndexPath))
        return cliFailed;
    TIndexMgr mgr(dal);
    return ABody(a->Key, mgr);
}

int RunTerms(TCliContext& ACtx) {
    return WithNoteIndex(ACtx, [&](uint64_t AKey, TIndexMgr& AMgr) {
        // term, weight, focus; heaviest first.
        TSQLiteStatement st = AMgr.DAL().Database().Prepare(QStringLiteral(
            "select TERM, CL_WEIGHT, CL_FOCUS from DOCSTATS where NOTE_ID=?1 order by CL_WEIGHT "
            "DESC, TERM ASC"));
        st.BindInt64(1, static_cast<int64_t>(AKey));
        int rows = 0;
        while (st.Step()) {
            ACtx.Out() << st.ColumnText(0) << '\t' << st.ColumnText(1) << '\t'
                       << VqFloatToText(st.ColumnDouble(2)) << '\n';
            ++rows;
        }
        if (rows == 0)
            ACtx.Err() << "note " << VqUIntToText(AKey) << " has no indexed terms\n";
        return int(cliOK);
    });
}

// The library's preferences, for the queries that follow them; none when the library has no
// database yet (the index may have been built from elsewhere).
struct TLibraryPrefs {
    explicit TLibraryPrefs(TCliContext& ACtx) {
        const QString path = CliAppConfig(ACtx).MainDBPath();
        if (!QFileInfo(path).isFile())
            return;
        DAL.SetDatabaseName(path);
        DAL.SetSeqTableName(QStringLiteral("vqm_seq"));
        Infra = std::make_unique<TInfraMgr>(&DAL);
        Infra->SetRelationships(RelMgr);
        Infra->LoadObjects();
    }
    const IPrefReader* Reader() const { return Infra ? &Infra->PrefReader() : nullptr; }

    TSQLiteDAL DAL;
    std::shared_ptr<TvqDORelMgr> RelMgr = std::make_shared<TvqDORelMgr>();
    std::unique_ptr<TInfraMgr> Infra;
};

int RunSimilar(TCliContext& ACtx) {
    return WithNoteIndex(ACtx, [&](uint64_t AKey, TIndexMgr& AMgr) {
        const TLibraryPrefs prefs(ACtx);
        AMgr.SetPrefReader(prefs.Reader());
        for (const TKNNResult& r : AMgr.SimilarNotes(AKey)) {
            // A note deleted since the index last ran is not offered.
            if (prefs.Infra && VqIndexDropPending(const_cast<TSQLiteDAL&>(prefs.DAL), r.NoteID, imcNote))
                continue;
            ACtx.Out() << VqUIntToText(r.NoteID) << '\t' << VqIntToText(r.Distance) << '\n';
        }
        return int(cliOK);
    });
}

int RunSuggestTags(TCliContext& ACtx) {
    return WithNoteIndex(ACtx, [&](uint64_t AKey, TIndexMgr& AMgr) {
        QStringList terms;
        for (const QString& line : AMgr.FrequentWords(AKey, 50))
            terms << TIndexMgr::TermOfLine(line);
        for (const TTagScore& s : AMgr.WKNN(terms))
            ACtx.Out() << VqUIntToText(s.TagID) << '\t' << VqFloatToText(s.Score) << '\n';
        return int(cliOK);
    });
}

// Where the index database's bytes go: each table and index with its rows and bytes (from the
// page statistics when this SQLite has them), and the whole file per indexed note.
int RunIndexStats(TCliContext& ACtx, const QString& AIndexPath) {
    const QString path = AIndexPath.isEmpty() ? CliAppConfig(ACtx).IndexDBPath() : AIndexPath;
    TSQLiteDAL dal;
    if (!OpenIndex(ACtx, dal, path))
        return cliFailed;
    const TIndexStorageReport r = VqIndexStorageReport(dal);
    const auto perNote = [&](int64_t ABytes) {
        return r.Notes > 0 ? VqIntToText(ABytes / r.Notes) : QStringLiteral("-");
    };
    ACtx.Out() << "object\tkind\trows\tbytes\tbytes/note\n";
    for (const TIndexObjectSize& o : r.Objects) {
        ACtx.Out() << o.Name << '\t' << o.Kind << '\t' << VqIntToText(o.Rows) << '\t';
        if (r.PerObject)
            ACtx.Out() << VqIntToText(o.Bytes) << '\t' << perNote(o.Bytes) << '\n';
        else
            ACtx.Out() << "-\t-\n";
    }
    ACtx.Out() << "(free pages)\tfree\t-\t" << VqIntToText(r.FreeBytes) << '\t' << perNote(r.FreeBytes)
               << '\n';
    ACtx.Out() << "(file)\ttotal\t-\t" << VqIntToText(r.FileBytes) << '\t' << perNote(r.FileBytes) << '\n';
    ACtx.Out() << "notes\t" << VqIntToText(r.Notes) << "\ntags\t" << VqIntToText(r.Tags) << '\n';
    if (!r.PerObject)
        ACtx.Err()
            << "note: this SQLite has no page statistics (dbstat); only rows and the file size are known\n";
    return cliOK;
}

int RunIndex(TCliContext& ACtx) {
    bool all = false;
    bool stats = false;
    bool compact = false;
    QString indexPath;
    for (int i = 0; i < ACtx.Args.size(); ++i) {
        if (ACtx.Args[i] == QLatin1String("--all"))
            all = true;
        else if (ACtx.Args[i] == QLatin1String("--stats"))
            stats = true;
        else if (ACtx.Args[i] == QLatin1String("--compact"))
            compact = true;
        else if (ACtx.Args[i] == QLatin1String("--index") && i + 1 < ACtx.Args.size())
            indexPath = ACtx.Args[++i];
        else
            return ACtx.UsageError();
    }
    if (stats)
        return all || compact ? ACtx.UsageError() : RunIndexStats(ACtx, indexPath);
    return CliWithLibrary(ACtx, [&](TCliLibrary& lib) {
        TCliIndexRun run;
        run.IndexPath = indexPath;
        run.All = all;
        run.Orphans = true; // rows of notes and tags deleted by whatever path go as well
        const TCliIndexResult r = CliRunIndexer(ACtx, lib, run);
        ACtx.Err() << "indexed " << r.Notes << " notes and " << r.Tags << " tags in "
                   << VqFloatToText(r.Seconds) << " s";
        if (r.BulkLoads > 0)
            ACtx.Err() << " (bulk load)";
        if (r.Dropped > 0)
            ACtx.Err() << ", removed the rows of " << r.Dropped << " notes and tags no longer in the library";
        if (r.Failed > 0)
            ACtx.Err() << ", " << r.Failed << " failed (they stay marked for the next run)";
        ACtx.Err() << "\n";
        if (compact) {
            // The indexer has let go of the file: the rewrite has it to itself.
            TSQLiteDAL dal;
            if (!OpenIndex(ACtx, dal, indexPath.isEmpty() ? CliAppConfig(ACtx).IndexDBPath() : indexPath))
                return cliFailed;
            const auto bytes = [&] {
                return dal.QueryInt(QStringLiteral("PRAGMA page_count")) *
                       dal.QueryInt(QStringLiteral("PRAGMA page_size"));
            };
            const int64_t before = bytes();
            QElapsedTimer clock;
            clock.start();
            VqCompactIndexDB(dal);
            ACtx.Err() << "compacted the index database from " << before << " to " << bytes() << " bytes in "
                       << VqFloatToText(double(clock.elapsed()) / 1000.0) << " s\n";
        }
        return r.Failed > 0 ? cliFailed : cliOK;
    });
}

int RunExportText(TCliContext& ACtx) {
    return CliWithLibrary(ACtx, [&](TCliLibrary& lib) {
        for (const auto& o : *lib.Notes().Notes) {
            auto* note = static_cast<TNote*>(o.get());
            if (note->IsDeleted())
                continue;
            QString text = note->BodyText();
            // One note a line: every line break (and tab) becomes a blank.
            for (QChar& c : text)
                if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') ||
                    c == QChar(0x2028) || c == QChar(0x2029))
                    c = QLatin1Char(' ');
            ACtx.Out() << VqUIntToText(note->Key()) << '\t' << text << '\n';
        }
        return cliOK;
    });
}

} // namespace

VQ_CLI_COMMAND(
    QStringLiteral("index"), QStringLiteral("[--all] [--compact] [--index PATH] | --stats [--index PATH]"),
    QStringLiteral("index the notes and tags that need it (every one with --all), then with --compact "
                   "rewrite the file without free space; progress on stderr; --stats: the rows and bytes "
                   "of each table and index"),
    RunIndex);
VQ_CLI_COMMAND(QStringLiteral("export-text"), QString(),
               QStringLiteral("print every note as one line: its key, a tab, its plain text"), RunExportText,
               0, 0);
VQ_CLI_COMMAND(QStringLiteral("terms"), QStringLiteral("KEY [--index PATH]"),
               QStringLiteral("print a note's indexed terms: term, weight and focus, heaviest first"),
               RunTerms);
VQ_CLI_COMMAND(QStringLiteral("similar"), QStringLiteral("KEY [--index PATH]"),
               QStringLiteral("print the notes most similar to a note: key and distance, nearest first"),
               RunSimilar);
VQ_CLI_COMMAND(QStringLiteral("suggest-tags"), QStringLiteral("KEY [--index PATH]"),
               QStringLiteral("print the tags proposed for a note: tag key and score, best first"),
               RunSuggestTags);
