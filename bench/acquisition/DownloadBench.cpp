// Downloads of one large file through the download service against the programs that do the
// same in the same run: from a loopback web server against "curl -o", and from a local file
// against "cp". Each benchmark runs its baseline first and reports both times, their ratio
// (service / program, 1.0 = as fast) and how far the resident memory grew while the service
// worked (it streams: the figure must stay far below the file's size). The service writes its
// copy to disk before renaming it over the library file, so the local copy is also compared with
// "cp" followed by "sync" of the copy (ratio_sync).
//
//   bench_download [--mb 1024] [benchmark options]

#include "acquisition/DownloadSvc.h"
#include "support/ResidentPeak.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include <unistd.h>

namespace {

qint64 gMegabytes = 1024;

// The source file and the server that streams it, made once for every benchmark.
struct TFixture {
    QTemporaryDir Dir;
    QString Source;
    httplib::Server Server;
    std::thread Thread;
    int Port = 0;

    TFixture() {
        Source = Dir.filePath(QStringLiteral("source.bin"));
        QFile f(Source);
        f.open(QIODevice::WriteOnly);
        std::mt19937_64 rng(7);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 i = 0; i < gMegabytes; ++i) {
            for (qsizetype k = 0; k + 8 <= block.size(); k += 8) {
                const uint64_t v = rng();
                std::memcpy(block.data() + k, &v, 8);
            }
            f.write(block);
        }
        f.close();
        const std::string path = Source.toStdString();
        const size_t size = size_t(gMegabytes) << 20;
        Server.Get("/source.bin", [path, size](const httplib::Request&, httplib::Response& r) {
            auto file = std::make_shared<QFile>(QString::fromStdString(path));
            file->open(QIODevice::ReadOnly);
            r.set_content_provider(size, "application/octet-stream",
                                   [file](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                       static thread_local QByteArray buffer(1 << 20, Qt::Uninitialized);
                                       file->seek(qint64(AOffset));
                                       const qint64 n = file->read(
                                           buffer.data(), qint64(std::min<size_t>(ALength, 1 << 20)));
                                       return n > 0 && ASink.write(buffer.constData(), size_t(n));
                                   });
        });
        Port = Server.bind_to_any_port("127.0.0.1");
        Thread = std::thread([this] { Server.listen_after_bind(); });
    }
    ~TFixture() {
        Server.stop();
        Thread.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/source.bin").arg(Port); }
};

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

double TimeProgram(const QString& AProgram, const QStringList& AArgs) {
    QElapsedTimer timer;
    timer.start();
    QProcess p;
    p.start(AProgram, AArgs);
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(AProgram), p.readAllStandardError().constData());
    return double(timer.nsecsElapsed()) / 1e9;
}

void Report(benchmark::State& AState, double ABaseline, double AService, double AGrowthMB) {
    AState.SetIterationTime(AService);
    AState.counters["baseline_s"] = ABaseline;
    AState.counters["service_s"] = AService;
    AState.counters["ratio"] = AService / ABaseline;
    AState.counters["rss_growth_MB"] = AGrowthMB;
}

void BM_HttpDownloadVsCurl(benchmark::State& AState) {
    TFixture& fx = Fixture();
    TDownloadLimits limits;
    limits.MaxBytes = qint64(64) << 30;
    for (auto _ : AState) {
        const QString target = fx.Dir.filePath(QStringLiteral("curl.bin"));
        const double curl = TimeProgram(QStringLiteral("curl"),
                                        {QStringLiteral("-s"), QStringLiteral("-o"), target, fx.Url()});
        QFile::remove(target);
        TResidentPeak peak;
        QElapsedTimer timer;
        timer.start();
        auto svc = TDownloadSvc::Construct(fx.Url(), fx.Dir.path(), QStringLiteral("http"));
        svc->SetLimits(limits);
        if (!svc->Download())
            qFatal("download failed: %s", qPrintable(svc->ErrorMessage()));
        const double service = double(timer.nsecsElapsed()) / 1e9;
        Report(AState, curl, service, peak.GrowthMB());
        QFile::remove(svc->DownloadResult().DownloadedFilePath);
    }
}

void BM_LocalCopyVsCp(benchmark::State& AState) {
    TFixture& fx = Fixture();
    TDownloadLimits limits;
    limits.MaxBytes = qint64(64) << 30;
    for (auto _ : AState) {
        const QString target = fx.Dir.filePath(QStringLiteral("cp.bin"));
        const double cp = TimeProgram(QStringLiteral("cp"), {fx.Source, target});
        QFile::remove(target);
        // The service puts the copy on disk before it replaces the library file: "cp" followed
        // by "sync" of the copy does the same work.
        QElapsedTimer synced;
        synced.start();
        TimeProgram(QStringLiteral("cp"), {fx.Source, target});
        TimeProgram(QStringLiteral("sync"), {target});
        const double cpSync = double(synced.nsecsElapsed()) / 1e9;
        QFile::remove(target);
        TResidentPeak peak;
        QElapsedTimer timer;
        timer.start();
        auto svc = TDownloadSvc::Construct(fx.Source, fx.Dir.path(), QStringLiteral("local"));
        svc->SetLimits(limits);
        if (!svc->Download())
            qFatal("copy failed: %s", qPrintable(svc->ErrorMessage()));
        const double service = double(timer.nsecsElapsed()) / 1e9;
        Report(AState, cp, service, peak.GrowthMB());
        AState.counters["baseline_sync_s"] = cpSync;
        AState.counters["ratio_sync"] = service / cpSync;
        QFile::remove(svc->DownloadResult().DownloadedFilePath);
    }
}

BENCHMARK(BM_HttpDownloadVsCurl)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_LocalCopyVsCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc)
            gMegabytes = std::atoll(argv[++i]);
        else
            args.push_back(argv[i]);
    }
    int count = int(args.size());
    QCoreApplication app(count, args.data());
    TDownloadSvc::GlobalInit();
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
