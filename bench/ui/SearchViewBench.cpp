// The search view's result list at 100,000 notes, each beside what a plain QListView over a
// QStringListModel of the same titles does in the same run (the baseline of the ratio):
// - a result of every note: the filter and sort of the search service (BuildResult), the model
//   reset with the counts, and the first paint of the list, against the titles set into a
//   QStringListModel and painted;
// - scrolling: one page down per frame through the whole list, the viewport painted, against the
//   same paging of the plain list; the 99th percentile of a frame is a counter (p99_ms);
// - the three sorts of the whole result (the title sort with its collation keys made);
// - the bytes a hit costs in the model, and the rows' display data once every row was shown.
// The library comes from vqnotes-cli gen --notes 100000.
// Runs offscreen: bench_searchview [--benchmark_filter=...]

#include "AllocCounter.h"
#include "BenchLibrary.h"
#include "model/NoteCT.h"
#include "search/SearchModelSource.h"
#include "search/SearchSvc.h"
#include "ui/DocResults.h"
#include "ui/vm/ResultListModel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include <algorithm>

namespace {

constexpr int CNotes = 100000;
const QSize CViewSize(800, 600);

class TBenchLibrary : public TBenchGenLibrary {
public:
    TBenchLibrary() : TBenchGenLibrary({QStringLiteral("--notes"), QString::number(CNotes)}) {
        Source = std::make_unique<TSearchModelSource>(*Notes, *Tags);
        Found.Kind = TSearchThreadResult::skAllNotes;
        Found.Request.OriginNote = Found.Request.OriginWeb = Found.Request.OriginFile = true;
        TSearchResult all;
        TSearchMgr::BuildResult(Found, *Source, all);
        Hits = all.Hits;
        Counts = all.Counts;
        for (const TSearchHit& h : Hits)
            Titles << Notes->Note(h.Key)->DisplayName();
    }

    std::unique_ptr<TSearchModelSource> Source;
    TSearchThreadResult Found;
    std::vector<TSearchHit> Hits;
    TSearchResultCounts Counts;
    QStringList Titles;
};

std::unique_ptr<TBenchLibrary> GLib;
TBenchLibrary& Lib() {
    if (!GLib)
        GLib = std::make_unique<TBenchLibrary>();
    return *GLib;
}

// The result list as the search view shows it.
struct TResultsView {
    TNoteResultSource Source;
    TResultListModel Model{Source};
    TfDocResults View{Model};
    explicit TResultsView(TNoteMgr& ANotes) : Source(ANotes) {
        View.resize(CViewSize);
        View.show();
    }
};

void BM_Results_AllNotesShown(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TResultsView results(*lib.Notes);
    TResultListModel& model = results.Model;
    TfDocResults& view = results.View;
    for (auto _ : AState) {
        TSearchResult result;
        TSearchMgr::BuildResult(lib.Found, *lib.Source, result);
        model.SetHits(result.Hits, result.Counts);
        benchmark::DoNotOptimize(view.List()->viewport()->grab());
        AState.PauseTiming();
        AState.counters["rows"] = model.rowCount();
        model.Clear();
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_Results_AllNotesShown)->Unit(benchmark::kMillisecond);

void BM_Baseline_StringListShown(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    QStringListModel model;
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(CViewSize);
    view.show();
    for (auto _ : AState) {
        model.setStringList(lib.Titles);
        benchmark::DoNotOptimize(view.viewport()->grab());
        AState.PauseTiming();
        model.setStringList({});
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_Baseline_StringListShown)->Unit(benchmark::kMillisecond);

// One page a frame, wrapping at the end; each frame's time is kept for the percentile.
void PageThrough(benchmark::State& AState, QAbstractItemView& AView) {
    QScrollBar* bar = AView.verticalScrollBar();
    std::vector<double> frames;
    QElapsedTimer timer;
    for (auto _ : AState) {
        timer.start();
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        benchmark::DoNotOptimize(AView.viewport()->grab());
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (!frames.empty()) {
        std::sort(frames.begin(), frames.end());
        AState.counters["p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
    }
}

void BM_Results_ScrollPage(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TResultsView results(*lib.Notes);
    results.Model.SetHits(lib.Hits, lib.Counts);
    PageThrough(AState, *results.View.List());
}
BENCHMARK(BM_Results_ScrollPage)->Unit(benchmark::kMillisecond)->Iterations(2000);

void BM_Baseline_StringListScrollPage(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    QStringListModel model(lib.Titles);
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(CViewSize);
    view.show();
    PageThrough(AState, view);
}
BENCHMARK(BM_Baseline_StringListScrollPage)->Unit(benchmark::kMillisecond)->Iterations(2000);

void BM_Results_Sort(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TNoteResultSource source(*lib.Notes);
    TResultListModel model(source);
    const auto sort = TResultListModel::TSort(AState.range(0));
    for (auto _ : AState) {
        AState.PauseTiming();
        model.SetHits(lib.Hits, lib.Counts); // the title keys are made again
        AState.ResumeTiming();
        model.SetSort(sort);
    }
}
BENCHMARK(BM_Results_Sort)
    ->Arg(TResultListModel::rsTitle)
    ->Arg(TResultListModel::rsDate)
    ->Arg(TResultListModel::rsRelevance)
    ->Unit(benchmark::kMillisecond);

void BM_Results_Memory(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TNoteResultSource source(*lib.Notes);
    for (auto _ : AState) {
        TResultListModel model(source);
        GBytes = 0;
        GCounting = true;
        model.SetHits(lib.Hits, lib.Counts);
        GCounting = false;
        AState.counters["bytes_per_hit"] = double(GBytes.load()) / double(lib.Hits.size());
        GBytes = 0;
        GCounting = true;
        for (int r = 0; r < model.rowCount(); ++r)
            benchmark::DoNotOptimize(model.RowAt(r));
        GCounting = false;
        AState.counters["row_data_bytes_per_hit"] = double(GBytes.load()) / double(lib.Hits.size());
    }
}
BENCHMARK(BM_Results_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return VqRunViewBenchmarks(argc, argv, [] { GLib.reset(); });
}
