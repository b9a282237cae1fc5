// Notes, note-tags and links at scale: a library of N notes with 3 note-tags and 2 links a note
// (N = 100,000 gives 300,000 note-tags and 200,000 links), one tag on N/5 notes. Each figure is
// run at N/4 and N: linear work shows a ratio near 4 between the two. Run:
//   build/relwithtests/bench/model/bench_model --benchmark_filter=Note
// and compare each /25000 line with its /100000 line.

#include "model/NoteLibrary.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <map>
#include <random>

namespace {

// Owns the temporary folder and the library built inside it. Lib is declared after Dir, so it is
// destroyed first and the database closes before the folder is removed. Big and Target are kept
// for the delete and merge benchmarks.
struct TBigLib {
    QTemporaryDir Dir;
    std::unique_ptr<TNoteLibrary> Lib;
    TTag::Ptr Big, Target;

    explicit TBigLib(int ANotes) {
        TNoteLibraryOptions o;
        o.DBPath = Dir.filePath("big.db");
        o.DocFolder = Dir.filePath("Library");
        Lib = std::make_unique<TNoteLibrary>(o);
        auto& notes = Lib->Notes();
        auto& tags = Lib->Tags();
        // The fixed seed gives the same tag picks and link targets on every run, so the /25000 and
        // /100000 figures stay comparable.
        std::mt19937 rng(42);
        // All creation runs in one Commit. The pool holds 50 roots with 20 children each, 1,050
        // tags, so the loop below always finds three distinct picks.
        Lib->Commit([&] {
            std::vector<TTag::Ptr> pool;
            for (int r = 0; r < 50; ++r) {
                auto root = tags.CreateTag(nullptr, QStringLiteral("Area%1").arg(r));
                pool.push_back(root);
                for (int c = 0; c < 20; ++c)
                    pool.push_back(tags.CreateTag(root.get(), QStringLiteral("Topic%1x%2").arg(r).arg(c)));
            }
            Big = tags.CreateTag(nullptr, QStringLiteral("Big"));
            Target = tags.CreateTag(nullptr, QStringLiteral("Target"));
            std::vector<TNote::Ptr> all;
            all.reserve(size_t(ANotes));
            for (int i = 0; i < ANotes; ++i) {
                auto n = notes.CreateNote(nullptr, false);
                n->SetDocTitle(QStringLiteral("Note %1").arg(i));
                std::vector<TTag*> mine;
                // Notes 0, 5, 10, … get Big first, N/5 in all (20,000 at N = 100,000). Being
                // first, it becomes the primary note-tag below.
                if (i % 5 == 0)
                    mine.push_back(Big.get());
                while (mine.size() < 3) {
                    TTag* t = pool[rng() % pool.size()].get();
                    if (std::find(mine.begin(), mine.end(), t) == mine.end())
                        mine.push_back(t);
                }
                for (size_t k = 0; k < mine.size(); ++k)
                    notes.CreateNoteTag(n.get(), mine[k])->SetIsPrimaryTag(k == 0);
                all.push_back(n);
            }
            for (int i = 0; i < ANotes; ++i)
                for (int k = 1; k <= 2; ++k) {
                    // Target for link type k. At N = 25,000, with i = 0, k = 1 and a draw of 5, j
                    // = 7,924. When j equals i, no link of that type is made for that note.
                    const int j = int((i + k * 7919 + rng() % 1000) % uint32_t(ANotes));
                    if (j != i)
                        notes.CreateNoteLink(all[size_t(i)].get(), all[size_t(j)].get(), TNoteLinkType(k));
                }
        });
    }
};

// Builds each size once per process and hands the same library to every benchmark of that size.
// Since it is called before the timed loop, the build is never measured.
TBigLib& Lib(int ANotes) {
    static std::map<int, std::unique_ptr<TBigLib>> libs;
    auto& l = libs[ANotes];
    if (!l)
        l = std::make_unique<TBigLib>(ANotes);
    return *l;
}

void BM_NotePrimaryTagAll(benchmark::State& AState) {
    auto& lib = *Lib(int(AState.range(0))).Lib;
    for (auto _ : AState) {
        int found = 0;
        for (const auto& o : *lib.Notes().Notes)
            found += static_cast<TNote*>(o.get())->PrimaryTag() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NotePrimaryTagAll)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NoteCheckIntegrity(benchmark::State& AState) {
    auto& lib = *Lib(int(AState.range(0))).Lib;
    for (auto _ : AState)
        lib.Notes().CheckIntegrity();
}
BENCHMARK(BM_NoteCheckIntegrity)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The operation inside a transaction that is rolled back afterwards (outside the timing).
template <class F>
void TimedAndRolledBack(benchmark::State& AState, TNoteLibrary& ALib, F&& AOp) {
    // Time comes only from the QElapsedTimer around AOp, so each registration must use
    // UseManualTime. The rollback afterwards restores the library, so every iteration and the next
    // benchmark find Big and its note-tags again.
    for (auto _ : AState) {
        ALib.Notes().StartTransaction();
        QElapsedTimer t;
        t.start();
        AOp();
        AState.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        ALib.Notes().RollbackTransaction();
    }
}

void BM_NoteDeleteTagOnFifthOfNotes(benchmark::State& AState) {
    auto& big = Lib(int(AState.range(0)));
    TimedAndRolledBack(AState, *big.Lib, [&] { big.Lib->Tags().DeleteTag(big.Big.get()); });
    // Reports how many notes carry Big: 100,000 / 5 = 20,000.
    AState.counters["notes_with_tag"] = double(AState.range(0) / 5);
}
BENCHMARK(BM_NoteDeleteTagOnFifthOfNotes)
    ->Arg(25000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_NoteMergeTagsOnFifthOfNotes(benchmark::State& AState) {
    auto& big = Lib(int(AState.range(0)));
    // Because the merge is rolled back each time, Big and Target both exist again for the next
    // iteration.
    TimedAndRolledBack(AState, *big.Lib, [&] { big.Lib->Tags().MergeTags(big.Target.get(), big.Big.get()); });
    AState.counters["notes_with_tag"] = double(AState.range(0) / 5);
}
BENCHMARK(BM_NoteMergeTagsOnFifthOfNotes)
    ->Arg(25000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
