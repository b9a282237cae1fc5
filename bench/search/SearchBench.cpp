// Search latency, from the request to the result message, on generated libraries of 10,000 and
// 100,000 notes, against an FTS5 MATCH of the same words on the same texts in the same run.
//
//   bench_search [--benchmark_filter=...]
// Each case reports the median and the 95th percentile over its repetitions (one search each).

#include "persistence/SQLiteDB.h"
#include "search/SearchSvc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <unordered_set>

using namespace VqFileTypes;

namespace {

// Tag ids are drawn from 1 to TagCount, and each note gets one to three links, so the tag queries
// below, which ask for tags 1 and 2, match a few percent of the notes.
constexpr int TagCount = 50;
constexpr int VocabularySize = 5000;
constexpr int WordsPerNote = 60;

// Note source kept in memory: key k is the note at index k-1, and the recent notes, research note
// and rating calls do nothing.
class TBenchNotes : public ISearchNoteSource {
public:
    std::vector<TSearchNoteInfo> Notes; // key k at index k-1
    bool FindNote(std::uint64_t AKey, TSearchNoteInfo& AInfo) const override {
        // Key 0 and keys past the end are not found; with 10,000 notes, key 10,000 reads index
        // 9,999 and key 10,001 returns false.
        if (AKey == 0 || AKey > Notes.size())
            return false;
        AInfo = Notes[AKey - 1];
        return true;
    }
    void ForEachNote(const std::function<void(const TSearchNoteInfo&)>& AVisit) const override {
        for (const TSearchNoteInfo& n : Notes)
            AVisit(n);
    }
    std::vector<std::uint64_t> RecentNotes() const override { return {}; }
    std::uint64_t ResearchNote() const override { return 0; }
    void SetSearchRating(std::uint64_t AKey, float ARating) override {}
};

// A library: the note-tag links, the index statistics and, as the baseline, an FTS5 table of the
// same words.
struct TLibrary {
    // Owns the folder of both databases, which goes away with the library unless VQ_BENCH_KEEP
    // turns automatic removal off.
    QTemporaryDir Dir;
    QString MainPath, IndexPath;
    TBenchNotes Notes;
    QStringList Vocabulary; // by frequency rank
};

// Draws a random lower-case word of 4 to 10 letters; nothing stops two draws from giving the same
// word.
QString MakeWord(std::mt19937& ARng) {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<int> len(4, 10), letter(0, 25);
    QString w;
    const int n = len(ARng);
    for (int i = 0; i < n; ++i)
        w += QLatin1Char(Letters[letter(ARng)]);
    return w;
}

// Builds each library size once per process and caches it, so every case on the same size reuses
// its files; the fixed seed 42 makes each run build the same notes and words.
TLibrary& Library(int ANotes) {
    static std::map<int, std::unique_ptr<TLibrary>> cache;
    auto& slot = cache[ANotes];
    if (slot)
        return *slot;
    slot = std::make_unique<TLibrary>();
    TLibrary& lib = *slot;
    // VQ_BENCH_KEEP keeps the generated library for a look with the sqlite3 shell.
    if (qEnvironmentVariableIsSet("VQ_BENCH_KEEP")) {
        lib.Dir.setAutoRemove(false);
        fprintf(stderr, "library of %d notes: %s\n", ANotes, qPrintable(lib.Dir.path()));
    }
    lib.MainPath = lib.Dir.filePath(QStringLiteral("vqmnotes.db"));
    lib.IndexPath = lib.Dir.filePath(QStringLiteral("vqmnotes_idx.db"));
    std::mt19937 rng(42);
    for (int i = 0; i < VocabularySize; ++i)
        lib.Vocabulary << MakeWord(rng);
    // Zipf-like: rank r drawn with weight 1/(r+10).
    std::vector<double> weights;
    // Rank 0 gets weight 1/10, rank 40 gets 1/50 and rank 400 gets 1/410, so word 40 turns up
    // about 8.2 times as often as word 400.
    for (int r = 0; r < VocabularySize; ++r)
        weights.push_back(1.0 / (r + 10));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> tagPick(1, TagCount), tagNum(1, 3), weight(1, 8);

    TSQLiteDatabase main, index;
    main.Open(lib.MainPath);
    main.Exec(QStringLiteral(
        "create table DOCTAG (UUID uint64, NOTE_ID uint64, TAG_ID uint64, CL_WEIGHT double, NT_ATTR int)"));
    index.Open(lib.IndexPath);
    // The index database uses a write-ahead log.
    index.Exec(QStringLiteral("PRAGMA journal_mode=wal"));
    index.Exec(
        QStringLiteral("create table DOCSTATS (NOTE_ID uint64, TERM text, CL_WEIGHT int, CL_FOCUS double)"));
    index.Exec(QStringLiteral("create virtual table FTS using fts5(BODY)"));
    // One transaction per database around the whole load, so the inserts are not each committed
    // alone.
    main.BeginTransaction();
    index.BeginTransaction();
    TSQLiteStatement link = main.Prepare(QStringLiteral("insert into DOCTAG values (?, ?, ?, 0, 0)"));
    TSQLiteStatement stat = index.Prepare(QStringLiteral("insert into DOCSTATS values (?, ?, ?, 0)"));
    TSQLiteStatement fts = index.Prepare(QStringLiteral("insert into FTS (rowid, BODY) values (?, ?)"));
    std::int64_t linkKey = 0;
    for (int k = 1; k <= ANotes; ++k) {
        TSearchNoteInfo n;
        n.Key = std::uint64_t(k);
        // Every tenth note is HTML and the rest are notes; UpdatedOn rises a little with each key.
        n.FileType = k % 10 == 0 ? ftHTML : ftNote;
        n.UpdatedOn = 45000 + k * 0.001;
        lib.Notes.Notes.push_back(n);
        const int tags = tagNum(rng);
        for (int t = 0; t < tags; ++t) {
            link.Reset();
            link.BindInt64(1, ++linkKey);
            link.BindInt64(2, k);
            link.BindInt64(3, tagPick(rng));
            link.Execute();
        }
        // Repeats of a word in one note merge into one term. Each occurrence adds 1 to 8 to its
        // weight, capped at 255, so a word drawn three times with 8, 5 and 2 weighs 15.
        std::map<QString, int> terms;
        QStringList body;
        for (int w = 0; w < WordsPerNote; ++w) {
            const QString word = lib.Vocabulary[pick(rng)];
            body << word;
            terms[word] = std::min(255, terms[word] + weight(rng));
        }
        for (const auto& [term, wt] : terms) {
            stat.Reset();
            stat.BindInt64(1, k);
            stat.BindText(2, term);
            stat.BindInt64(3, wt);
            stat.Execute();
        }
        fts.Reset();
        fts.BindInt64(1, k);
        fts.BindText(2, body.join(QLatin1Char(' ')));
        fts.Execute();
    }
    // The prepared statements are let go before the commits and before the index is built.
    link = {};
    stat = {};
    fts = {};
    main.Commit();
    index.Commit();
    // The term index is built after the bulk load, so the inserts do not have to keep it up to
    // date; analyze then gives the planner statistics for both databases.
    index.Exec(QStringLiteral("create index IDX_DOCSTATS_TERM on DOCSTATS ( TERM )"));
    index.Exec(QStringLiteral("analyze"));
    main.Exec(QStringLiteral("analyze"));
    return lib;
}

// The words of the queries: a common one and a rarer one.
QString Words(const TLibrary& ALib) {
    // Ranks 40 and 400 of the weighted draw, so one word is common and the other rarer.
    return ALib.Vocabulary[40] + QLatin1Char(' ') + ALib.Vocabulary[400];
}

// One manager per case. Each iteration posts a search and pumps events, waiting up to 5 ms at a
// time, until the handler sets done. Hits come from the last iteration.
void Search(benchmark::State& AState, const QString& AQuery) {
    TLibrary& lib = Library(int(AState.range(0)));
    TvqMessagePump pump;
    pump.SetActive(true);
    TSearchMgr mgr(pump, lib.MainPath, lib.IndexPath, &lib.Notes, nullptr);
    // The "<words>" placeholder is replaced by the two query words; queries without it are used as
    // they stand.
    const QString query = QString(AQuery).replace(QStringLiteral("<words>"), Words(lib));
    std::size_t hits = 0;
    for (auto _ : AState) {
        bool done = false;
        mgr.Search(query, TvqMsgHandler::Of([&](TObject* AResult) {
                       hits = static_cast<TSearchResult*>(AResult)->Hits.size();
                       done = true;
                   }));
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    AState.counters["hits"] = double(hits);
}

// Baseline: an FTS5 MATCH of the two words joined by OR, ranked. With AWithTags the matches are
// then kept only for notes linked to tag 1 or 2.
void Fts(benchmark::State& AState, bool AWithTags) {
    TLibrary& lib = Library(int(AState.range(0)));
    TSQLiteDatabase index;
    index.Open(lib.IndexPath);
    const QStringList words = Words(lib).split(QLatin1Char(' '));
    QString sql = QStringLiteral("select rowid, rank from FTS where FTS match '") %
                  words.join(QStringLiteral(" OR ")) % QStringLiteral("' order by rank");
    std::size_t hits = 0;
    for (auto _ : AState) {
        hits = 0;
        std::unordered_set<std::int64_t> tagged;
        // Opening the main database and reading the tagged notes is done inside each timed
        // iteration, like the tag preselection it stands against.
        if (AWithTags) {
            // The same tag preselection as the mixed search, on the main database; the matches
            // are then kept when tagged (a rowid list inside the MATCH makes FTS5 far slower).
            TSQLiteDatabase main;
            main.Open(lib.MainPath);
            TSQLiteStatement t = main.Prepare(
                QStringLiteral("select note_id from doctag where tag_id in (1, 2) group by note_id"));
            while (t.Step())
                tagged.insert(t.ColumnInt64(0));
        }
        // Prepared again each iteration, so its cost counts as part of every baseline query.
        TSQLiteStatement st = index.Prepare(sql);
        while (st.Step())
            if (!AWithTags || tagged.count(st.ColumnInt64(0)))
                ++hits;
    }
    AState.counters["hits"] = double(hits);
}

// Nearest-rank percentile: for 30 repetitions, ceil(28.5) - 1 = 28, the 29th smallest value. An
// empty list gives 0.
double P95(const std::vector<double>& AValues) {
    std::vector<double> v = AValues;
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(std::ceil(0.95 * double(v.size())) - 1))];
}

template <class F>
void Register(const char* AName, F AFn) {
    // One iteration per repetition and 30 repetitions make each sample a single search. Only the
    // aggregates and p95 are reported, on wall-clock time, so time spent waiting in the event loop
    // counts.
    benchmark::RegisterBenchmark(AName, AFn)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(30)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p95", P95)
        ->UseRealTime();
}

} // namespace

// The application object exists before any case runs, because Search pumps its events. The cases
// are registered before Initialize, so --benchmark_filter applies to them.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Register("Keywords/search", [](benchmark::State& s) { Search(s, QStringLiteral("origin=* <words>")); });
    Register("Keywords/fts5", [](benchmark::State& s) { Fts(s, false); });
    Register("Tags/search",
             [](benchmark::State& s) { Search(s, QStringLiteral("origin=* tag=1,2 anytag=yes")); });
    Register("Mixed/search",
             [](benchmark::State& s) { Search(s, QStringLiteral("origin=* tag=1,2 anytag=yes <words>")); });
    Register("Mixed/fts5", [](benchmark::State& s) { Fts(s, true); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
