// Body stream throughput: a 1 MB body of 5,000 paragraphs with runs and metas, read and written,
// against a plain copy of the same bytes; and one paragraph of many runs, whose reading must stay
// near linear in the number of runs.

#include "BenchBody.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

std::unique_ptr<TvqRichText> NewDoc() {
    return VqBenchDoc();
}

// About 1 MB: 5,000 paragraphs of ~90 characters, three runs and two metas each.
const QByteArray& LargeBody() {
    static const QByteArray bytes = VqBenchBody(5000);
    return bytes;
}

QByteArray ManyRunsBody(int ARuns) {
    auto doc = NewDoc();
    TvqRTPara* p = doc->InsertPara(QString(ARuns * 2, QLatin1Char('x')), QStringLiteral("N0"));
    for (int i = 0; i < ARuns; ++i)
        p->ApplyFontStyle(vqFontStyleBit(TvqFontStyle(1 + i % 3)), TvqVector::FromPosLen(i * 2, 1));
    return doc->SaveToBytes();
}

// The same body with its run records written last to first, as no writer of ours does: the
// reader must not turn that into quadratic work.
QByteArray ReversedRunsBody(int ARuns) {
    QByteArray bytes = ManyRunsBody(ARuns);
    const qsizetype first = bytes.size() - 21 - 4 - qsizetype(ARuns) * 12; // runs, meta count, marker
    for (int i = 0, j = ARuns - 1; i < j; ++i, --j) {
        const QByteArray a = bytes.mid(first + i * 12, 12);
        bytes.replace(first + i * 12, 12, bytes.mid(first + j * 12, 12));
        bytes.replace(first + j * 12, 12, a);
    }
    return bytes;
}

void BM_Baseline_CopyBytes(benchmark::State& S) {
    const QByteArray& src = LargeBody();
    for (auto _ : S) {
        QByteArray copy(src.size(), Qt::Uninitialized);
        std::memcpy(copy.data(), src.constData(), size_t(src.size()));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    S.SetBytesProcessed(S.iterations() * src.size());
    S.counters["body_bytes"] = double(src.size());
}

void BM_LoadBody(benchmark::State& S) {
    const QByteArray& src = LargeBody();
    for (auto _ : S) {
        auto doc = NewDoc();
        doc->LoadFromStream(src, false, true);
        benchmark::DoNotOptimize(doc->ParaCount());
    }
    S.SetBytesProcessed(S.iterations() * src.size());
}

void BM_SaveBody(benchmark::State& S) {
    auto doc = NewDoc();
    doc->LoadFromStream(LargeBody(), false, true);
    for (auto _ : S) {
        QByteArray out;
        doc->SaveToStream(out);
        benchmark::DoNotOptimize(out.data());
    }
    S.SetBytesProcessed(S.iterations() * LargeBody().size());
}

void BM_LoadManyRuns(benchmark::State& S) {
    const QByteArray src = ManyRunsBody(int(S.range(0)));
    for (auto _ : S) {
        auto doc = NewDoc();
        doc->LoadFromStream(src, false, true);
        benchmark::DoNotOptimize(doc->GetPara(0)->RunCount());
    }
    S.SetBytesProcessed(S.iterations() * src.size());
    S.SetComplexityN(S.range(0));
}

void BM_LoadReversedRuns(benchmark::State& S) {
    const QByteArray src = ReversedRunsBody(int(S.range(0)));
    for (auto _ : S) {
        auto doc = NewDoc();
        doc->LoadFromStream(src, false, true);
        if (doc->GetPara(0)->RunCount() != S.range(0))
            S.SkipWithError("runs lost");
    }
    S.SetBytesProcessed(S.iterations() * src.size());
    S.SetComplexityN(S.range(0));
}

void BM_SaveManyRuns(benchmark::State& S) {
    auto doc = NewDoc();
    doc->LoadFromStream(ManyRunsBody(int(S.range(0))), false, true);
    for (auto _ : S) {
        QByteArray out;
        doc->SaveToStream(out);
        benchmark::DoNotOptimize(out.data());
    }
    S.SetComplexityN(S.range(0));
}

} // namespace

BENCHMARK(BM_Baseline_CopyBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBody)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadManyRuns)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadReversedRuns)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveManyRuns)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
