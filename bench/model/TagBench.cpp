// Tag look-ups with 10,000 tags, the size of a large library, as the tag line runs them on every
// keystroke. The baseline in the same run is the cheapest possible filter: a lower-case substring
// scan over a prepared list of the same 10,000 tags lines. Run:
//   build/relwithtests/bench/model/bench_model
// and compare BM_TagByTagsLine, BM_KeywordFilter and BM_AllChildsFiltered against
// BM_Baseline_LineScan (all in microseconds per query).

#include "model/NoteLibrary.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

constexpr int CRoots = 20, CChilds = 20, CLeaves = 24; // 20 + 400 + 9600 = 10,020 tags

struct TLib {
    QTemporaryDir Dir;
    std::unique_ptr<TNoteLibrary> Lib;
    QStringList Lines;
    TLib() {
        TNoteLibraryOptions o;
        o.DBPath = Dir.filePath("bench.db");
        o.DocFolder = Dir.filePath("Library");
        Lib = std::make_unique<TNoteLibrary>(o);
        Lib->Commit([&] {
            for (int r = 0; r < CRoots; ++r) {
                auto root = Lib->Tags().CreateTag(nullptr, QStringLiteral("Area%1").arg(r));
                for (int c = 0; c < CChilds; ++c) {
                    auto child =
                        Lib->Tags().CreateTag(root.get(), QStringLiteral("Project%1x%2").arg(r).arg(c));
                    for (int l = 0; l < CLeaves; ++l)
                        Lib->Tags().CreateTag(child.get(),
                                              QStringLiteral("Topic%1y%2z%3").arg(r).arg(c).arg(l));
                }
            }
        });
        for (const auto& o : *Lib->Tags().Tags)
            Lines << static_cast<TTag*>(o.get())->GetTagsLine();
    }
};

TLib& Lib() {
    static TLib lib;
    return lib;
}

void BM_Baseline_LineScan(benchmark::State& AState) {
    const QStringList& lines = Lib().Lines;
    const QString key = QStringLiteral("topic7y3");
    for (auto _ : AState) {
        int hits = 0;
        for (const QString& l : lines)
            hits += l.toLower().contains(key) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    AState.counters["tags"] = double(lines.size());
}
BENCHMARK(BM_Baseline_LineScan)->Unit(benchmark::kMicrosecond);

void BM_TagByTagsLine(benchmark::State& AState) {
    auto& tags = *Lib().Lib->Tags().Tags;
    const QString line = QStringLiteral("Area19.Project19x19.Topic19y19z23"); // among the last
    for (auto _ : AState)
        benchmark::DoNotOptimize(tags.TagByTagsLine(line));
}
BENCHMARK(BM_TagByTagsLine)->Unit(benchmark::kMicrosecond);

void BM_KeywordFilter(benchmark::State& AState) {
    auto& mgr = Lib().Lib->Tags();
    for (auto _ : AState) {
        TvqGarbageCollector gc;
        auto coll = TvqDOCollection::CreateQuery(mgr.Tags, &gc);
        benchmark::DoNotOptimize(mgr.KeywordFilter(QStringLiteral("topic7y3"), *coll));
    }
}
BENCHMARK(BM_KeywordFilter)->Unit(benchmark::kMicrosecond);

void BM_AllChildsFiltered(benchmark::State& AState) {
    auto& mgr = Lib().Lib->Tags();
    for (auto _ : AState) {
        QStringList list;
        mgr.AllChildsFiltered(nullptr, QStringLiteral("topic7y3"), 1, list);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_AllChildsFiltered)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Lib().Lib.reset();
    return 0;
}
