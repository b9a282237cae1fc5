// Note packages: export and import of VQ_BENCH_NOTES resource notes (default 1,000) whose library
// files make VQ_BENCH_MB megabytes in all (default 1,024), against "tar cf" of the same library
// folder in the same run; and notes per second for VQ_BENCH_PLAIN written notes without files
// (default 10,000). The exports and imports report the growth of the resident size while they
// run (MBPeak): files are streamed, so it stays flat whatever their sizes.
// Run:
//   build/relwithtests/bench/sharing/bench_package
// and compare the Seconds of BM_ExportFiles / BM_ImportFiles against BM_Baseline_TarCf's, and
// BM_ImportPlain's against BM_Baseline_CreatePlain's (the same notes made through the model). On a
// loaded machine compare the CPU column too: the wall time then mostly measures the waiting.

#include "model/NoteLibrary.h"
#include "sharing/PkgMgr.h"
#include "support/ResidentPeak.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include <sys/resource.h>

namespace {

// User and system CPU seconds of this process (RUSAGE_SELF) or of its waited-for children: on a
// loaded machine the figure that compares, since the wall time then mostly measures the waiting.
double CPUSeconds(int AWho) {
    // getrusage returns user and system time each as seconds plus microseconds, so the two parts
    // are summed separately and the microseconds scaled: 1 s 500000 µs user plus 0 s 250000 µs
    // system gives 1.75.
    rusage u{};
    getrusage(AWho, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Only a positive integer is accepted; unset, non-numeric, zero or negative values fall back to
// ADefault, so VQ_BENCH_NOTES=0 still gives 1000 and the division in TFileSet never divides by
// zero.
int EnvInt(const char* AName, int ADefault) {
    bool ok = false;
    const int n = qEnvironmentVariable(AName).toInt(&ok);
    return ok && n > 0 ? n : ADefault;
}

// The member order matters: Dir must exist before the constructor builds paths in it, and Prefs
// before Lib takes its address. Destruction runs in reverse, so Lib goes first and the temporary
// folder is removed last.
struct TBenchLibrary {
    QTemporaryDir Dir{QDir::tempPath() + QStringLiteral("/vqpkg-XXXXXX")};
    TMemPrefStore Prefs;
    std::unique_ptr<TNoteLibrary> Lib;
    // Keys of the notes MakeSource created, in creation order; Export passes them all, and target
    // libraries leave this empty.
    std::vector<uint64_t> Keys;

    explicit TBenchLibrary(const QString& AName) {
        TNoteLibraryOptions o;
        o.DBPath = Dir.filePath(AName + QStringLiteral(".db"));
        o.DocFolder = Dir.filePath(QStringLiteral("Library"));
        o.Prefs = &Prefs;
        Lib = std::make_unique<TNoteLibrary>(o);
    }
    // Must name the same folder as DocFolder in the constructor, since the tar baseline archives
    // exactly this folder.
    QString Library() const { return Dir.filePath(QStringLiteral("Library")); }
    // A new TPkgMgr over this library on each call; it holds parts of Lib, so the TBenchLibrary
    // must outlive it.
    TPkgMgr Pkg() { return TPkgMgr(Lib->Notes(), Lib->Authors(), Lib->Infra()); }
};

// Resource notes with library files (AFileBytes > 0) or written notes, in 20 tags.
std::unique_ptr<TBenchLibrary> MakeSource(int ACount, qint64 AFileBytes) {
    // The notes are created in one Commit; the resource files are written only afterwards, outside
    // the transaction, at each note's ResourceFilePath.
    auto b = std::make_unique<TBenchLibrary>(QStringLiteral("source"));
    std::vector<TNote::Ptr> notes;
    b->Lib->Commit([&] {
        for (int i = 0; i < ACount; ++i) {
            auto n = b->Lib->Notes().CreateNote(nullptr, false);
            n->SetDocTitle(QStringLiteral("Note %1").arg(i));
            // Notes are spread over 20 tags by i % 20, so 1000 notes give 50 a tag.
            n->AddTagFromTagLine(QStringLiteral("Bench.T%1").arg(i % 20), false);
            if (AFileBytes > 0) {
                n->SetIsResource(true);
                n->SetIsInternalized(true);
                n->SetLinkUrl(QStringLiteral("kbn:file%1.bin").arg(i));
            } else {
                n->SetBodyText(n->DocTitle(), {QStringLiteral("A line of text for note %1.").arg(i)});
            }
            notes.push_back(n);
            b->Keys.push_back(n->Key());
        }
    });
    if (AFileBytes > 0) {
        // One block of at most 1 MiB is built once and written repeatedly. With the defaults a
        // file is 1,073,741 bytes: one full 1,048,576-byte block, then 25,165 bytes.
        QByteArray block(int(std::min<qint64>(AFileBytes, 1 << 20)), '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 131 + 7) & 0xFF);
        for (const auto& n : notes) {
            const QString path = n->ResourceFilePath();
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write the benchmark files");
            // The last write is cut to what is left, so each file ends at exactly AFileBytes.
            for (qint64 left = AFileBytes; left > 0; left -= block.size())
                f.write(block.constData(), std::min<qint64>(left, block.size()));
        }
    }
    return b;
}

struct TFileSet {
    // Integer division: 1024 × 1,048,576 / 1000 = 1,073,741 bytes a note, so the total falls a few
    // hundred bytes short of VQ_BENCH_MB.
    std::unique_ptr<TBenchLibrary> Source =
        MakeSource(EnvInt("VQ_BENCH_NOTES", 1000),
                   qint64(EnvInt("VQ_BENCH_MB", 1024)) * (1 << 20) / EnvInt("VQ_BENCH_NOTES", 1000));
    QString Package = Source->Dir.filePath(QStringLiteral("files.kbn"));
};
// Built on the first call and kept for the run, so the tar baseline, the export and the import
// share one source; each benchmark calls this before its timed loop, so creating it is never
// measured.
TFileSet& Files() {
    static TFileSet s;
    return s;
}

struct TPlainSet {
    // AFileBytes 0 selects the written-note branch: body text and no files.
    std::unique_ptr<TBenchLibrary> Source = MakeSource(EnvInt("VQ_BENCH_PLAIN", 10000), 0);
    QString Package = Source->Dir.filePath(QStringLiteral("plain.kbn"));
};
TPlainSet& Plain() {
    static TPlainSet s;
    return s;
}

void BM_Baseline_TarCf(benchmark::State& AState) {
    TFileSet& s = Files();
    const QString tar = s.Source->Dir.filePath(QStringLiteral("library.tar"));
    double seconds = 0, cpu = 0;
    for (auto _ : AState) {
        QElapsedTimer t;
        t.start();
        // RUSAGE_CHILDREN counts only children already waited for; QProcess::execute waits for tar
        // to finish, so the difference is tar's CPU.
        const double cpu0 = CPUSeconds(RUSAGE_CHILDREN);
        if (QProcess::execute(QStringLiteral("tar"), {QStringLiteral("cf"), tar, QStringLiteral("-C"),
                                                      s.Source->Library(), QStringLiteral(".")}) != 0)
            AState.SkipWithError("tar cf failed");
        seconds += t.nsecsElapsed() / 1e9;
        cpu += CPUSeconds(RUSAGE_CHILDREN) - cpu0;
        // Removed after the time is read, so each iteration archives into a fresh file and the
        // removal is not timed.
        QFile::remove(tar);
    }
    // Averages over iterations; with Iterations(1) they equal the single run.
    AState.counters["Seconds"] = seconds / double(AState.iterations());
    AState.counters["CPUSeconds"] = cpu / double(AState.iterations());
}

void Export(benchmark::State& AState, TBenchLibrary& ASource, const QString& APackage, uint32_t AOptions) {
    double seconds = 0, peak = 0, cpu = 0;
    for (auto _ : AState) {
        // Created just before the export so GrowthMB covers only its run; peak keeps the largest
        // growth over the iterations.
        TResidentPeak rss;
        QElapsedTimer t;
        t.start();
        const double cpu0 = CPUSeconds(RUSAGE_SELF);
        ASource.Pkg().ExportKBNFile(QStringLiteral("Bench"), ASource.Keys, APackage, AOptions);
        cpu += CPUSeconds(RUSAGE_SELF) - cpu0;
        seconds += t.nsecsElapsed() / 1e9;
        peak = std::max(peak, rss.GrowthMB());
    }
    AState.counters["Seconds"] = seconds / double(AState.iterations());
    AState.counters["CPUSeconds"] = cpu / double(AState.iterations());
    AState.counters["MBPeak"] = peak;
    // Total notes over total seconds: 1000 notes in 4 s gives 250.
    AState.counters["NotesPerSecond"] = double(ASource.Keys.size()) * double(AState.iterations()) / seconds;
}

void Import(benchmark::State& AState, const QString& APackage, size_t ACount) {
    double seconds = 0, peak = 0, cpu = 0;
    for (auto _ : AState) {
        // A fresh empty target each iteration is built with timing paused, and is destroyed with
        // its folder at the end of the iteration.
        AState.PauseTiming();
        TBenchLibrary target(QStringLiteral("target"));
        TPkgMgr pkg = target.Pkg();
        AState.ResumeTiming();
        TResidentPeak rss;
        QElapsedTimer t;
        t.start();
        const double cpu0 = CPUSeconds(RUSAGE_SELF);
        pkg.ImportKBNFile(APackage, {});
        cpu += CPUSeconds(RUSAGE_SELF) - cpu0;
        seconds += t.nsecsElapsed() / 1e9;
        peak = std::max(peak, rss.GrowthMB());
        AState.PauseTiming();
        // Checked with timing paused; only fewer notes than the source counts as a failure.
        if (target.Lib->Notes().Notes->Count() < int(ACount))
            AState.SkipWithError("notes missing after the import");
        AState.ResumeTiming();
    }
    AState.counters["Seconds"] = seconds / double(AState.iterations());
    AState.counters["CPUSeconds"] = cpu / double(AState.iterations());
    AState.counters["MBPeak"] = peak;
    AState.counters["NotesPerSecond"] = double(ACount) * double(AState.iterations()) / seconds;
}

// The same written notes made through the model in an empty library, in one transaction: the
// writes every import of them costs at least (the statements of the object channel).
void BM_Baseline_CreatePlain(benchmark::State& AState) {
    // Same variable and default as TPlainSet, and the loop repeats MakeSource's written-note
    // branch, so the count and content match BM_ImportPlain's package.
    const int count = EnvInt("VQ_BENCH_PLAIN", 10000);
    double seconds = 0, cpu = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        TBenchLibrary target(QStringLiteral("target"));
        AState.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const double cpu0 = CPUSeconds(RUSAGE_SELF);
        target.Lib->Commit([&] {
            for (int i = 0; i < count; ++i) {
                auto n = target.Lib->Notes().CreateNote(nullptr, false);
                n->SetDocTitle(QStringLiteral("Note %1").arg(i));
                n->AddTagFromTagLine(QStringLiteral("Bench.T%1").arg(i % 20), false);
                n->SetBodyText(n->DocTitle(), {QStringLiteral("A line of text for note %1.").arg(i)});
            }
        });
        cpu += CPUSeconds(RUSAGE_SELF) - cpu0;
        seconds += t.nsecsElapsed() / 1e9;
    }
    AState.counters["Seconds"] = seconds / double(AState.iterations());
    AState.counters["CPUSeconds"] = cpu / double(AState.iterations());
    AState.counters["NotesPerSecond"] = double(count) * double(AState.iterations()) / seconds;
}

void BM_ExportFiles(benchmark::State& AState) {
    // The files variant exports with eoIncludeFiles, the plain one with no options.
    Export(AState, *Files().Source, Files().Package, eoIncludeFiles);
}
void BM_ImportFiles(benchmark::State& AState) {
    // When this benchmark runs without BM_ExportFiles before it, the package is written here,
    // before Import's timing starts; otherwise the exported file is reused.
    if (!QFile::exists(Files().Package))
        Files().Source->Pkg().ExportKBNFile(QStringLiteral("Bench"), Files().Source->Keys, Files().Package,
                                            eoIncludeFiles);
    Import(AState, Files().Package, Files().Source->Keys.size());
}
void BM_ExportPlain(benchmark::State& AState) {
    Export(AState, *Plain().Source, Plain().Package, 0);
}
void BM_ImportPlain(benchmark::State& AState) {
    if (!QFile::exists(Plain().Package))
        Plain().Source->Pkg().ExportKBNFile(QStringLiteral("Bench"), Plain().Source->Keys, Plain().Package,
                                            0);
    Import(AState, Plain().Package, Plain().Source->Keys.size());
}

} // namespace

// Each benchmark runs once in registration order, reported in seconds of real time; the import
// benchmarks follow their exports so they can reuse the package.
BENCHMARK(BM_Baseline_TarCf)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ExportFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ImportFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Baseline_CreatePlain)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ExportPlain)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ImportPlain)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    // The application object exists for the whole run; benchmark::Initialize then reads its own
    // flags, such as --benchmark_filter, from the arguments.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
