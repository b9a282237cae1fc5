// Changing the local files policy of a library of VQ_BENCH_NOTES resource notes (default 10,000),
// each recorded from an original file of VQ_BENCH_KB kilobytes (default 16) under policy 0, in
// 20 tags: policy 0 -> 1 copies every original into its tag folder, 0 -> 2 moves it there (the
// same file system, so a rename). Notes share transactions, 64 at a time, each file action
// flushed to the journal first, so the cost that matters is per note. The baseline is "cp -r" of the same
// originals into a folder of the same file system. Counters: microseconds per note (per file for cp -r). Run:
//   build/relwithtests/bench/model/bench_file_policy
// and compare the UsPerNote of BM_Policy0To1 / BM_Policy0To2 against BM_Baseline_CpR's.

#include "model/NoteLibrary.h"

#include "support/CopyBaseline.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

int NoteCount() {
    bool ok = false;
    const int n = qEnvironmentVariable("VQ_BENCH_NOTES").toInt(&ok);
    return ok && n > 0 ? n : 10000;
}

qint64 FileBytes() {
    bool ok = false;
    const qint64 kb = qEnvironmentVariable("VQ_BENCH_KB").toLongLong(&ok);
    return (ok && kb > 0 ? kb : 16) * 1024;
}

// The originals: one folder, file0.bin ... fileN.bin, each a little different.
void MakeOriginals(const QString& ADir, int ACount, qint64 ABytes) {
    QDir().mkpath(ADir);
    QByteArray block(int(ABytes), '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + 7) & 0xFF);
    for (int f = 0; f < ACount; ++f) {
        QFile out(ADir + QStringLiteral("/file%1.bin").arg(f));
        block[0] = char(f);
        if (!out.open(QIODevice::WriteOnly) || out.write(block) != block.size())
            throw std::runtime_error("cannot write the benchmark originals");
    }
}

void RunPolicyChange(benchmark::State& AState, int ANewPolicy) {
    const int count = NoteCount();
    double seconds = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vqpolicy-XXXXXX"));
        if (!dir.isValid()) {
            AState.SkipWithError("no benchmark folder");
            return;
        }
        const QString orig = dir.filePath(QStringLiteral("orig"));
        MakeOriginals(orig, count, FileBytes());
        TNoteLibraryOptions o;
        o.DBPath = dir.filePath(QStringLiteral("bench.db"));
        o.DocFolder = dir.filePath(QStringLiteral("Library"));
        TNoteLibrary nl(o);
        std::vector<TNote::Ptr> notes;
        notes.reserve(size_t(count));
        nl.Commit([&] {
            for (int f = 0; f < count; ++f) {
                auto tag = nl.Tags().EnsureValidTagLine(QStringLiteral("Files.T%1").arg(f % 20), true);
                notes.push_back(nl.Notes().CreateNoteRes(orig + QStringLiteral("/file%1.bin").arg(f), nullptr,
                                                         {}, {}, nltFact, tag->Key()));
            }
        });
        AState.ResumeTiming();

        QElapsedTimer t;
        t.start();
        nl.Notes().UpdateFilePolicy(0, ANewPolicy, {}, notes);
        seconds += t.nsecsElapsed() / 1e9;

        AState.PauseTiming();
        const int inLibrary =
            int(QDir(o.DocFolder + QStringLiteral("/Files/T0")).entryList(QDir::Files).size()) * 20;
        if (inLibrary < count - 20)
            AState.SkipWithError("the files did not reach the library");
        AState.ResumeTiming();
    }
    AState.counters["UsPerNote"] = seconds * 1e6 / (double(count) * double(AState.iterations()));
    AState.counters["Notes"] = count;
}

void BM_Policy0To1(benchmark::State& AState) {
    RunPolicyChange(AState, 1);
}

void BM_Policy0To2(benchmark::State& AState) {
    RunPolicyChange(AState, 2);
}

void BM_Baseline_CpR(benchmark::State& AState) {
    const int count = NoteCount();
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vqpolicy-XXXXXX"));
    if (!dir.isValid()) {
        AState.SkipWithError("no benchmark folder");
        return;
    }
    const QString orig = dir.filePath(QStringLiteral("orig"));
    MakeOriginals(orig, count, FileBytes());
    const double seconds = VqTimeCopyTree(AState, orig, dir.filePath(QStringLiteral("copy")));
    AState.counters["UsPerNote"] = seconds * 1e6 / (double(count) * double(AState.iterations()));
    AState.counters["Notes"] = count;
}

} // namespace

BENCHMARK(BM_Baseline_CpR)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Policy0To1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Policy0To2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
