// Moving the documents library from one file system to another: a library of VQ_BENCH_MB
// megabytes (default 2048) in 2,000 files, each the library file of a resource note, is moved by
// the note manager from a folder under VQ_BENCH_FROM (default /dev/shm, a tmpfs) to one under
// VQ_BENCH_TO (default the system temporary folder, on disk). The baseline is "cp -r" of the same
// tree between the same two file systems. Counters: MB/s of each, and the peak resident memory
// the move added (it must not grow with the library: files are streamed, never loaded). Run:
//   build/relwithtests/bench/model/bench_library_move
// and compare BM_MoveLibraryAcrossFileSystems's MBps against BM_Baseline_CpR's.

#include "model/NoteLibrary.h"

#include "support/CopyBaseline.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

constexpr int CFiles = 2000;

qint64 TotalBytes() {
    bool ok = false;
    const qint64 mb = qEnvironmentVariable("VQ_BENCH_MB").toLongLong(&ok);
    return (ok && mb > 0 ? mb : 2048) * 1024 * 1024;
}

QString EnvDir(const char* AName, const QString& ADefault) {
    const QString v = qEnvironmentVariable(AName);
    return v.isEmpty() ? ADefault : v;
}

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Writes the tree: 20 tag folders of 100 files each, the bytes spread evenly.
void MakeTree(const QString& ARoot, qint64 ATotal) {
    const qint64 perFile = ATotal / CFiles;
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + 7) & 0xFF);
    for (int f = 0; f < CFiles; ++f) {
        const QString dir = ARoot + QStringLiteral("/Tag%1").arg(f / 100);
        QDir().mkpath(dir);
        QFile out(dir + QStringLiteral("/file%1.bin").arg(f));
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the benchmark tree");
        block[0] = char(f);
        for (qint64 left = perFile; left > 0; left -= block.size())
            out.write(block.constData(), std::min<qint64>(left, block.size()));
    }
}

void BM_MoveLibraryAcrossFileSystems(benchmark::State& AState) {
    const qint64 total = TotalBytes();
    QTemporaryDir from(EnvDir("VQ_BENCH_FROM", QStringLiteral("/dev/shm")) +
                       QStringLiteral("/vqbench-XXXXXX"));
    QTemporaryDir to(EnvDir("VQ_BENCH_TO", QDir::tempPath()) + QStringLiteral("/vqbench-XXXXXX"));
    if (!from.isValid() || !to.isValid()) {
        AState.SkipWithError("no benchmark folders");
        return;
    }
    double seconds = 0;
    long added = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        const QString lib = from.filePath(QStringLiteral("Library"));
        const QString target = to.filePath(QStringLiteral("TallwynDocuments"));
        QDir(target).removeRecursively();
        MakeTree(lib, total);
        TNoteLibraryOptions o;
        o.DBPath = to.filePath(QStringLiteral("bench.db"));
        QFile::remove(o.DBPath);
        o.DocFolder = lib;
        TNoteLibrary nl(o);
        nl.Commit([&] {
            for (int f = 0; f < CFiles; ++f) {
                auto tag = nl.Tags().EnsureValidTagLine(QStringLiteral("Tag%1").arg(f / 100), true);
                auto n = nl.Notes().CreateNoteRes(QStringLiteral("http://example.com/%1").arg(f), nullptr, {},
                                                  {}, nltFact, tag->Key());
                n->SetLinkUrl(QStringLiteral("kbn:file%1.bin").arg(f));
            }
        });
        const long before = PeakRssKb();
        AState.ResumeTiming();

        QElapsedTimer t;
        t.start();
        QString msg;
        if (!nl.Notes().MoveLibraryFolder(lib, target, false, msg))
            AState.SkipWithError(msg.toStdString().c_str());
        seconds += t.nsecsElapsed() / 1e9;

        AState.PauseTiming();
        added = std::max(added, PeakRssKb() - before);
        QDir(target).removeRecursively();
        AState.ResumeTiming();
    }
    AState.counters["MBps"] = double(total) / (1024.0 * 1024.0) * double(AState.iterations()) / seconds;
    AState.counters["PeakRssAddedKB"] = double(added);
    AState.counters["MB"] = double(total / (1024 * 1024));
}

void BM_Baseline_CpR(benchmark::State& AState) {
    const qint64 total = TotalBytes();
    QTemporaryDir from(EnvDir("VQ_BENCH_FROM", QStringLiteral("/dev/shm")) +
                       QStringLiteral("/vqbench-XXXXXX"));
    QTemporaryDir to(EnvDir("VQ_BENCH_TO", QDir::tempPath()) + QStringLiteral("/vqbench-XXXXXX"));
    if (!from.isValid() || !to.isValid()) {
        AState.SkipWithError("no benchmark folders");
        return;
    }
    const QString lib = from.filePath(QStringLiteral("Library"));
    MakeTree(lib, total);
    const double seconds = VqTimeCopyTree(AState, lib, to.filePath(QStringLiteral("TallwynDocuments")));
    AState.counters["MBps"] = double(total) / (1024.0 * 1024.0) * double(AState.iterations()) / seconds;
    AState.counters["MB"] = double(total / (1024 * 1024));
}

} // namespace

BENCHMARK(BM_Baseline_CpR)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_MoveLibraryAcrossFileSystems)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
