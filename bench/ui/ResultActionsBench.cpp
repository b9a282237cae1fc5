// The result list's actions on a library from vqnotes-cli gen (100,000 notes by default; the
// VQ_BENCH_NOTES variable takes another count), each beside the same model calls made without
// the view in the same run (the baseline of the ratio):
// - "Add a tag" on 1,000 selected rows of a list of every note: the action triggered on the
//   list (its states, the transaction, the rows refreshed, the tree node), against a transaction
//   of the 1,000 AddTag calls;
// - "Delete" of 1,000 selected rows, the question answered, the rows removed, against a
//   transaction of the 1,000 DeleteNote calls;
// - 200 files dropped on the list under the current tag (local files policy "keep originals"),
//   with the time per note as a counter, against the 200 CreateNoteRes calls in a transaction.
// Runs offscreen: bench_resultactions [--benchmark_filter=...]

#include "BenchLibrary.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "persistence/BaseCT.h"
#include "search/SearchModelSource.h"
#include "search/SearchSvc.h"
#include "support/ScriptedDialogService.h"
#include "ui/DialogService.h"
#include "ui/DocResults.h"
#include "ui/ResultActions.h"
#include "ui/vm/ResultListModel.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>

namespace {

constexpr int CSelected = 1000;
constexpr int CDropped = 200;

int NoteCount() {
    const int n = qEnvironmentVariableIntValue("VQ_BENCH_NOTES");
    return n > 0 ? n : 100000;
}

class TBenchLibrary : public TBenchGenLibrary {
public:
    TBenchLibrary() : TBenchGenLibrary({QStringLiteral("--notes"), QString::number(NoteCount())}) {
        // "Keep originals": a dropped file stays where it is (read for the preference only).
        Notes->Prefs().SetString(vqPrefLocalFilesPolicy, QStringLiteral("0"));
    }
    // Live notes not yet used by a benchmark, in key order, from one of two pools: the action
    // takes the notes at even places, its baseline those at odd places. The first notes of a
    // generated library are the most linked (each note links to earlier ones), so drawing both
    // from the front in turn would hand the action the costlier deletions.
    enum TPool { plAction, plBaseline };
    std::vector<uint64_t> TakeNotes(int ACount, TPool APool) {
        if (FPools[0].empty() && FPools[1].empty()) {
            int place = 0;
            for (const auto& o : Notes->Notes->Items())
                if (!o->IsDeleted())
                    FPools[place++ % 2].push_back(o->Key());
        }
        std::vector<uint64_t> keys;
        std::vector<uint64_t>& pool = FPools[APool];
        while (int(keys.size()) < ACount && FNext[APool] < pool.size()) {
            const uint64_t k = pool[FNext[APool]++];
            if (const TNote::Ptr n = Notes->Note(k); n && !n->IsDeleted())
                keys.push_back(k);
        }
        return keys;
    }
    TTag::Ptr NewTag() {
        TvqCTTransaction txn(*Notes);
        TTag::Ptr tag = Tags->CreateTag(nullptr, QStringLiteral("Bench %1").arg(++FTagNo));
        txn.Commit();
        return tag;
    }

private:
    std::vector<uint64_t> FPools[2];
    size_t FNext[2] = {0, 0};
    int FTagNo = 0;
};

std::unique_ptr<TBenchLibrary> GLib;
TBenchLibrary& Lib() {
    if (!GLib)
        GLib = std::make_unique<TBenchLibrary>();
    return *GLib;
}

// The result list of every live note, with its actions.
struct TResultsView {
    TNoteResultSource Source;
    TResultListModel Model{Source};
    TfDocResults View{Model};
    TScriptedDialogService Dialogs; // every question Yes, every error thrown
    TvqResultActions Actions;
    uint64_t Tag = 0;
    explicit TResultsView(TNoteMgr& ANotes)
        : Source(ANotes), Actions(View, nullptr, ANotes, nullptr, &Dialogs) {
        Dialogs.AnswerUnscripted(true).RaiseErrors();
        std::vector<TSearchHit> hits;
        for (const auto& o : ANotes.Notes->Items())
            if (!o->IsDeleted())
                hits.push_back({o->Key(), 0.f});
        Model.SetHits(hits);
        Actions.MainTag = [this] {
            return Tag;
        };
        View.resize(800, 600);
        View.show();
        QCoreApplication::processEvents();
    }
    void Select(const std::vector<uint64_t>& AKeys) {
        QItemSelection sel;
        for (uint64_t k : AKeys) {
            const QModelIndex i = Model.index(Model.RowOfKey(k));
            sel.select(i, i);
        }
        QItemSelectionModel* m = View.List()->selectionModel();
        m->select(sel, QItemSelectionModel::ClearAndSelect);
        m->setCurrentIndex(Model.index(Model.RowOfKey(AKeys.front())), QItemSelectionModel::NoUpdate);
        QCoreApplication::processEvents();
    }
};

void BM_Action_AddTag(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TResultsView results(*lib.Notes);
    const std::vector<uint64_t> keys = lib.TakeNotes(CSelected, TBenchLibrary::plAction);
    results.Select(keys);
    for (auto _ : AState) {
        AState.PauseTiming();
        const TTag::Ptr tag = lib.NewTag();
        results.Actions.AskTagOverride = [tag] {
            return tag;
        };
        AState.ResumeTiming();
        results.Actions.Action(raAddTag)->trigger();
        AState.PauseTiming();
        if (!lib.Notes->Note(keys.back())->HasTag(tag->Key()))
            AState.SkipWithError("the tag was not added");
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_Action_AddTag)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Baseline_AddTag(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    const std::vector<uint64_t> keys = lib.TakeNotes(CSelected, TBenchLibrary::plBaseline);
    for (auto _ : AState) {
        AState.PauseTiming();
        const TTag::Ptr tag = lib.NewTag();
        AState.ResumeTiming();
        TvqCTTransaction txn(*lib.Notes);
        for (uint64_t k : keys)
            lib.Notes->Note(k)->AddTag(true, tag.get());
        txn.Commit();
    }
}
BENCHMARK(BM_Baseline_AddTag)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Action_Delete(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TResultsView results(*lib.Notes);
    for (auto _ : AState) {
        AState.PauseTiming();
        const std::vector<uint64_t> keys = lib.TakeNotes(CSelected, TBenchLibrary::plAction);
        results.Select(keys);
        AState.ResumeTiming();
        results.Actions.Action(raDelete)->trigger();
        AState.PauseTiming();
        if (results.Model.RowOfKey(keys.front()) >= 0)
            AState.SkipWithError("the rows are still listed");
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_Action_Delete)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Baseline_Delete(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    for (auto _ : AState) {
        AState.PauseTiming();
        const std::vector<uint64_t> keys = lib.TakeNotes(CSelected, TBenchLibrary::plBaseline);
        AState.ResumeTiming();
        TvqCTTransaction txn(*lib.Notes);
        for (uint64_t k : keys)
            lib.Notes->DeleteNote(lib.Notes->Note(k).get());
        txn.Commit();
    }
}
BENCHMARK(BM_Baseline_Delete)->Unit(benchmark::kMillisecond)->Iterations(3);

// Fresh files each time: a file dropped twice finds the note made the first time.
QStringList MakeFiles(QTemporaryDir& ADir, int ARound) {
    QStringList paths;
    for (int i = 0; i < CDropped; ++i) {
        QFile f(ADir.filePath(QStringLiteral("r%1-file%2.txt").arg(ARound).arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(f.fileName()));
        f.write("Some text of a dropped file.\n");
        paths << f.fileName();
    }
    return paths;
}

void BM_Action_Drop200(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TResultsView results(*lib.Notes);
    QTemporaryDir dir;
    int round = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        const QStringList paths = MakeFiles(dir, ++round);
        results.Tag = lib.NewTag()->Key();
        AState.ResumeTiming();
        const auto made = results.Actions.Presenter().Drop(paths, QString());
        AState.PauseTiming();
        if (made.size() != size_t(CDropped))
            AState.SkipWithError("not every file was imported");
        AState.ResumeTiming();
    }
    AState.counters["per_note"] = benchmark::Counter(
        double(AState.iterations()) * CDropped, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Action_Drop200)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Baseline_Drop200(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    QTemporaryDir dir;
    int round = 100;
    for (auto _ : AState) {
        AState.PauseTiming();
        const QStringList paths = MakeFiles(dir, ++round);
        const uint64_t tag = lib.NewTag()->Key();
        AState.ResumeTiming();
        TvqCTTransaction txn(*lib.Notes);
        for (const QString& p : paths)
            lib.Notes->CreateNoteRes(p, nullptr, QString(), {}, nltFact, tag);
        txn.Commit();
    }
    AState.counters["per_note"] = benchmark::Counter(
        double(AState.iterations()) * CDropped, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Baseline_Drop200)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return VqRunViewBenchmarks(argc, argv, [] { GLib.reset(); });
}
