// The tag tree at library scale, each beside what a plain Qt model does with the same texts in
// the same run (the baseline of the ratio):
// - 10,000 tags: the model built and the first screen painted, against a QStandardItemModel of the
//   same tree built and painted;
// - a filter by one word, against a recursive QSortFilterProxyModel over that QStandardItemModel;
// - a tag with 5,000 children opened until painted, against a QStandardItemModel row with the
//   same 5,000 texts;
// - the model's memory for a fully opened tree, in bytes a tag (counted by the allocator);
// - the pictures of 20 result rows, cold and cached.
// The library comes from vqnotes-cli gen --notes 1000 --tags 10000 --wide-tag 5000.
// Runs offscreen: bench_tagtree [--benchmark_filter=...]

#include "AllocCounter.h"
#include "BenchLibrary.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "ui/TagTreeView.h"
#include "ui/vm/ImageVM.h"

#include <benchmark/benchmark.h>

#include <QStandardItemModel>
#include <QTreeView>

namespace {

constexpr int CTags = 10000;
constexpr int CWide = 5000;
const QSize CViewSize(400, 600);

class TBenchLibrary : public TBenchGenLibrary {
public:
    TBenchLibrary()
        : TBenchGenLibrary({QStringLiteral("--notes"), QStringLiteral("1000"), QStringLiteral("--tags"),
                            QString::number(CTags), QStringLiteral("--wide-tag"), QString::number(CWide)}) {
        for (const auto& o : *Tags->Tags) {
            auto* t = static_cast<TTag*>(o.get());
            if (t->ParentId() == 0 && t->TagLabel() == QLatin1String("Wide"))
                WideKey = t->Key();
            if (Words.size() < 2 && t->Level() >= 3 && t->TagLabel().size() >= 5)
                Words << t->TagLabel().left(5).toLower();
        }
    }

    uint64_t WideKey = 0;
    QStringList Words;
};

// Made on first use, freed before the application goes.
std::unique_ptr<TBenchLibrary> GLib;
TBenchLibrary& Lib() {
    if (!GLib)
        GLib = std::make_unique<TBenchLibrary>();
    return *GLib;
}

// The same tree as plain items with the same texts.
void FillStandard(QStandardItemModel& AModel, TTagMgr& ATags) {
    QHash<uint64_t, QStandardItem*> items;
    std::vector<std::pair<uint64_t, QStandardItem*>> pending;
    for (const auto& o : *ATags.Tags) {
        auto* t = static_cast<TTag*>(o.get());
        if (!t->IsLive())
            continue;
        auto* item = new QStandardItem(t->DisplayName());
        item->setData(t->GetTagsLine().toLower(), Qt::UserRole + 1);
        items.insert(t->Key(), item);
        pending.emplace_back(t->ParentId(), item);
    }
    for (auto& [parent, item] : pending) {
        QStandardItem* p = parent ? items.value(parent) : nullptr;
        (p ? p : AModel.invisibleRootItem())->appendRow(item);
    }
}

void BM_TagTree_BuildAndPaint(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TvqTagTreeView view(*lib.Tags, lib.Notes);
    view.resize(CViewSize);
    view.show();
    for (auto _ : AState) {
        TTagVM::Instance().BuildTree(view.Tree(), nullptr, false);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_TagTree_BuildAndPaint)->Unit(benchmark::kMillisecond);

void BM_Baseline_StandardBuildAndPaint(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    QTreeView view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.resize(CViewSize);
    view.show();
    for (auto _ : AState) {
        auto model = std::make_unique<QStandardItemModel>();
        FillStandard(*model, *lib.Tags);
        view.setModel(model.get());
        benchmark::DoNotOptimize(view.grab());
        AState.PauseTiming();
        view.setModel(nullptr);
        model.reset();
        AState.ResumeTiming();
    }
}
BENCHMARK(BM_Baseline_StandardBuildAndPaint)->Unit(benchmark::kMillisecond);

void BM_TagTree_FilterOneWord(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TvqTagTreeView view(*lib.Tags, lib.Notes);
    view.resize(CViewSize);
    view.show();
    TTagVM::Instance().BuildTree(view.Tree(), nullptr, false);
    int i = 0;
    for (auto _ : AState) {
        TTagVM::Instance().FilterTree(view.Tree(), lib.Words.value(i++ % 2));
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_TagTree_FilterOneWord)->Unit(benchmark::kMillisecond);

// The filter cleared: every node shown and opened (the search view does it when its query box is
// emptied), from a filtered tree.
void BM_TagTree_FilterCleared(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TvqTagTreeView view(*lib.Tags, lib.Notes);
    view.resize(CViewSize);
    view.show();
    TTagVM::Instance().BuildTree(view.Tree(), nullptr, false);
    for (auto _ : AState) {
        AState.PauseTiming();
        TTagVM::Instance().FilterTree(view.Tree(), lib.Words.value(0));
        AState.ResumeTiming();
        TTagVM::Instance().FilterTree(view.Tree(), QString());
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_TagTree_FilterCleared)->Unit(benchmark::kMillisecond);

void BM_Baseline_StandardFilterOneWord(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    QStandardItemModel model;
    FillStandard(model, *lib.Tags);
    QSortFilterProxyModel proxy;
    proxy.setRecursiveFilteringEnabled(true);
    proxy.setFilterRole(Qt::UserRole + 1);
    proxy.setSourceModel(&model);
    QTreeView view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.setModel(&proxy);
    view.resize(CViewSize);
    view.show();
    int i = 0;
    for (auto _ : AState) {
        proxy.setFilterFixedString(lib.Words.value(i++ % 2));
        view.expandAll();
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_Baseline_StandardFilterOneWord)->Unit(benchmark::kMillisecond);

void BM_TagTree_OpenWideTag(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    TvqTagTreeView view(*lib.Tags, lib.Notes);
    view.resize(CViewSize);
    view.show();
    for (auto _ : AState) {
        AState.PauseTiming();
        TTagVM::Instance().BuildTree(view.Tree(), nullptr, false);
        QModelIndex index;
        {
            // Find the node without opening it: the root list is made at the fill.
            QAbstractItemModel& m = view.Tree().Proxy();
            for (int r = 0; r < m.rowCount(); ++r)
                if (m.index(r, 0).data(TTagTreeModel::KeyRole).toULongLong() == lib.WideKey)
                    index = m.index(r, 0);
        }
        view.scrollTo(index, QAbstractItemView::PositionAtTop);
        AState.ResumeTiming();
        view.expand(index);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_TagTree_OpenWideTag)->Unit(benchmark::kMillisecond);

void BM_Baseline_StandardOpenWideTag(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    QStandardItemModel model;
    auto* wide = new QStandardItem(QStringLiteral("Wide"));
    for (const auto& o : *lib.Tags->Tags) {
        auto* t = static_cast<TTag*>(o.get());
        if (t->ParentId() == lib.WideKey)
            wide->appendRow(new QStandardItem(t->DisplayName()));
    }
    model.appendRow(wide);
    QTreeView view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.setModel(&model);
    view.resize(CViewSize);
    view.show();
    for (auto _ : AState) {
        AState.PauseTiming();
        view.collapseAll();
        view.grab();
        AState.ResumeTiming();
        view.expand(model.index(0, 0));
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_Baseline_StandardOpenWideTag)->Unit(benchmark::kMillisecond);

// Memory: every node made (the whole tree walked), in bytes a tag.
void BM_TagTree_MemoryPerTag(benchmark::State& AState) {
    TBenchLibrary& lib = Lib();
    size_t bytes = 0;
    int nodes = 0;
    for (auto _ : AState) {
        GBytes = 0;
        GCounting = true;
        auto model = std::make_unique<TTagTreeModel>(*lib.Tags, nullptr);
        model->Fill(0, true);
        std::vector<QModelIndex> stack{QModelIndex()};
        while (!stack.empty()) {
            const QModelIndex i = stack.back();
            stack.pop_back();
            for (int r = 0; r < model->rowCount(i); ++r)
                stack.push_back(model->index(r, 0, i));
        }
        GCounting = false;
        bytes = GBytes;
        nodes = model->NodeCount();
    }
    AState.counters["nodes"] = nodes;
    AState.counters["bytes_per_tag"] = nodes ? double(bytes) / nodes : 0;
}
BENCHMARK(BM_TagTree_MemoryPerTag)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<TNote::Ptr> TwentyNotes() {
    std::vector<TNote::Ptr> notes;
    for (const auto& o : *Lib().Notes->Notes) {
        notes.push_back(std::static_pointer_cast<TNote>(o));
        if (notes.size() == 20)
            break;
    }
    return notes;
}

void BM_NotePictures_Cold(benchmark::State& AState) {
    const auto notes = TwentyNotes();
    TImageVM images;
    for (auto _ : AState) {
        images.ClearCache();
        for (const auto& n : notes)
            benchmark::DoNotOptimize(images.InitFromNote(QSize(32, 32), *n, 2.0));
    }
}
BENCHMARK(BM_NotePictures_Cold)->Unit(benchmark::kMicrosecond);

void BM_NotePictures_Cached(benchmark::State& AState) {
    const auto notes = TwentyNotes();
    TImageVM images;
    for (const auto& n : notes)
        images.InitFromNote(QSize(32, 32), *n, 2.0);
    for (auto _ : AState)
        for (const auto& n : notes)
            benchmark::DoNotOptimize(images.InitFromNote(QSize(32, 32), *n, 2.0));
}
BENCHMARK(BM_NotePictures_Cached)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return VqRunViewBenchmarks(argc, argv, [] { GLib.reset(); });
}
