// Resources from recorded to indexed through the parser service, against the file parser alone.
//
//   bench_parser [--files 1000] [--workers 6]
//
// Builds FILES local web pages of 10 to 100 KB (deterministic words), then:
//   baseline: the file parser alone on every file, one after the other on one thread;
//   service:  the files recorded as resource notes in one batch (local files policy 1, so each
//             is copied into the library), fetched and parsed by the workers, applied on this
//             thread and indexed by the indexer service, until every note is indexed.
// Printed: both rates in notes/s and their ratio (service / baseline), the time this thread
// spent applying each result (median and 95th percentile; results are applied and saved in
// batches, each charged its share, the longest batch shown too) and the peak resident size.

#include "indexing/IndexCT.h"
#include "indexing/IndexSvc.h"
#include "indexing/IndexSvcModel.h"
#include "indexing/ParserSvc.h"
#include "indexing/ParserSvcModel.h"
#include "model/NoteDO.h"
#include "model/NoteLibrary.h"
#include "persistence/SQLiteDAL.h"
#include "support/ResidentPeak.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point AStart) {
    return std::chrono::duration<double>(TClock::now() - AStart).count();
}

QByteArray MakePage(int AIndex, uint64_t& ASeed) {
    static const char* words[] = {"apple",  "river",   "stone",   "garden", "window", "market",
                                  "signal", "harbour", "lantern", "meadow", "copper", "thunder",
                                  "violet", "canyon",  "ember",   "falcon"};
    auto next = [&ASeed] {
        ASeed = ASeed * 6364136223846793005ull + 1442695040888963407ull;
        return ASeed >> 33;
    };
    const int target = 10 * 1024 + int(next() % (90 * 1024));
    QByteArray page = "<html><head><title>Page " + QByteArray::number(AIndex) +
                      "</title><meta name=\"author\" content=\"Writer " + QByteArray::number(AIndex % 37) +
                      "\"></head><body>\n";
    while (page.size() < target) {
        page += "<p>";
        for (int w = 0; w < 40; ++w) {
            page += words[next() % std::size(words)];
            page += w % 7 == 6 ? ". " : " ";
        }
        page += "</p>\n";
    }
    return page + "</body></html>\n";
}

double Percentile(std::vector<double> AValues, double AP) {
    if (AValues.empty())
        return 0;
    std::sort(AValues.begin(), AValues.end());
    return AValues[std::min(AValues.size() - 1, std::size_t(AP * double(AValues.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int files = 1000;
    int workers = TParserService::DefaultPipelines;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--files") && i + 1 < args.size())
            files = args[++i].toInt();
        else if (args[i] == QLatin1String("--workers") && i + 1 < args.size())
            workers = args[++i].toInt();
        else {
            std::fprintf(stderr, "usage: bench_parser [--files N] [--workers N]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    QDir().mkpath(source);
    QStringList paths;
    uint64_t seed = 42;
    qint64 bytes = 0;
    for (int i = 0; i < files; ++i) {
        const QString path = source + QStringLiteral("/page%1.html").arg(i);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        const QByteArray page = MakePage(i, seed);
        bytes += page.size();
        f.write(page);
        paths << path;
    }

    TFileParserSvc factory;
    const auto baseStart = TClock::now();
    for (const QString& path : paths) {
        auto parser = factory.Construct(path);
        parser->Parse();
        if (parser->TakeResult()->ContentRegular.isEmpty())
            qFatal("the file parser read nothing from %s", qPrintable(path));
    }
    const double baseline = SecondsSince(baseStart);
    std::fprintf(stderr, "baseline: %d files in %.2f s\n", files, baseline);

    TNoteLibraryOptions o;
    o.DBPath = dir.filePath(QStringLiteral("vqmnotes.db"));
    o.DocFolder = dir.filePath(QStringLiteral("Library"));
    TNoteLibrary lib(o);
    lib.Prefs().SetString(vqPrefLocalFilesPolicy, QString::number(nfpCopy));
    TvqMessagePump pump;
    pump.SetActive(true);
    const QString indexPath = dir.filePath(QStringLiteral("vqmnotes_idx.db"));
    TSQLiteDAL indexDAL;
    indexDAL.SetDatabaseName(indexPath);
    indexDAL.SetSeqTableName(QStringLiteral("vqm_seq"));
    TIndexMgr indexMgr(indexDAL);
    indexMgr.CreateDefaultDBObjects();
    TIndexSvc indexSvc(indexPath, &pump);
    TModelIndexer indexer(indexSvc, lib.Notes());
    int indexed = 0;
    indexer.OnIndexed = [&](uint64_t, TIndexObjClass AClass) {
        indexed += AClass == iocNote ? 1 : 0;
    };
    indexSvc.StartIndexer();
    TParserService svc(pump, [&factory](const QString& APath) { return factory.Construct(APath); });
    svc.Create(workers);
    svc.StartParsers();
    TModelResourceParser model(svc, lib.Notes());
    // Results are applied in batches: each result is charged its share of its batch, and the
    // longest batch is how long the user interface waited at most.
    std::vector<double> applyMs;
    double longestBatch = 0;
    int applied = 0, failed = 0;
    model.OnBatchApplied = [&](int ACount, double AMs) {
        applyMs.insert(applyMs.end(), std::size_t(ACount), AMs / ACount);
        longestBatch = std::max(longestBatch, AMs);
    };
    model.OnParsed = [&](uint64_t, TParseApplyStatus AStatus, const QString&) {
        (AStatus == pasApplied ? applied : failed)++;
    };

    TResidentPeak peak;
    const auto start = TClock::now();
    QElapsedTimer progress;
    progress.start();
    lib.Commit([&] {
        auto tag = lib.Tags().EnsureValidTagLine(QStringLiteral("Bench"), true);
        for (const QString& path : paths)
            lib.Notes().CreateNoteRes(path, nullptr, {}, {}, nltFact, tag->Key());
    });
    while ((applied + failed) < files || indexed < files || svc.StatsReadP() > 0 ||
           pump.GetQueueSizeP() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (progress.elapsed() > 5000) {
            progress.restart();
            std::fprintf(stderr, "applied %d, indexed %d, pending %d\n", (applied + failed), indexed,
                         svc.StatsReadP());
        }
        if (!indexSvc.OpenError().isEmpty())
            qFatal("index: %s", qPrintable(indexSvc.OpenError()));
        if ((applied + failed) >= files && svc.StatsReadP() == 0 && indexSvc.IsIdle() &&
            indexer.IsSettled() && indexed < files && failed > 0)
            break;
    }
    const double service = SecondsSince(start);
    const double peakMB = peak.PeakMB();
    indexer.FlushIndexed();
    indexSvc.StopIndexer();

    std::printf("| files | MB | workers | baseline notes/s | service notes/s | ratio | apply median ms | "
                "apply p95 ms | longest batch ms | peak RSS MB | failed |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf("| %d | %.1f | %d | %.1f | %.1f | %.2f | %.2f | %.2f | %.1f | %.0f | %d |\n", files,
                double(bytes) / (1 << 20), workers, files / baseline, files / service, baseline / service,
                Percentile(applyMs, 0.5), Percentile(applyMs, 0.95), longestBatch, peakMB, failed);
    return failed == 0 && indexed >= files ? 0 : 1;
}
