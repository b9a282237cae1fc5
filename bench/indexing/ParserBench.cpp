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
// spent applying each result (median and 95th percentile) and the peak resident size.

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

// Forwards the notes' parse requests to the service with a handler that times the applier.
class TTimedParser : public IResourceParser {
public:
    TTimedParser(TParserService& ASvc, TModelResourceParser& AModel) : FSvc(ASvc), FModel(AModel) {}
    void RequestParse(TNote& ANote, const TResourceCallbacks&, bool AFromAssign) override {
        FSvc.ParseContent(
            ANote, [](uint64_t) {}, TvqMsgHandler::Of([this](TObject* AResult) {
                const auto start = TClock::now();
                if (auto* r = dynamic_cast<TParseResultMessage*>(AResult))
                    Failed += FModel.Applier().ApplyParseResult(*r) == pasApplied ? 0 : 1;
                ApplyMs.push_back(SecondsSince(start) * 1000.0);
            }),
            AFromAssign);
    }
    void RequestCheck(TNote&, const TResourceCallbacks&) override {}

    std::vector<double> ApplyMs;
    int Failed = 0;

private:
    TParserService& FSvc;
    TModelResourceParser& FModel;
};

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
    TTimedParser timed(svc, model);
    lib.Notes().SetResourceParser(&timed);

    TResidentPeak peak;
    const auto start = TClock::now();
    QElapsedTimer progress;
    progress.start();
    lib.Commit([&] {
        auto tag = lib.Tags().EnsureValidTagLine(QStringLiteral("Bench"), true);
        for (const QString& path : paths)
            lib.Notes().CreateNoteRes(path, nullptr, {}, {}, nltFact, tag->Key());
    });
    while (int(timed.ApplyMs.size()) < files || indexed < files || svc.StatsReadP() > 0 ||
           pump.GetQueueSizeP() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (progress.elapsed() > 5000) {
            progress.restart();
            std::fprintf(stderr, "applied %d, indexed %d, pending %d\n", int(timed.ApplyMs.size()), indexed,
                         svc.StatsReadP());
        }
        if (!indexSvc.OpenError().isEmpty())
            qFatal("index: %s", qPrintable(indexSvc.OpenError()));
        if (int(timed.ApplyMs.size()) >= files && svc.StatsReadP() == 0 && indexSvc.IsIdle() &&
            indexer.IsSettled() && indexed < files && timed.Failed > 0)
            break;
    }
    const double service = SecondsSince(start);
    const double peakMB = peak.PeakMB();
    lib.Notes().SetResourceParser(&model);
    indexer.FlushIndexed();
    indexSvc.StopIndexer();

    std::printf("| files | MB | workers | baseline notes/s | service notes/s | ratio | apply median ms | "
                "apply p95 ms "
                "| peak RSS MB | failed |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf("| %d | %.1f | %d | %.1f | %.1f | %.2f | %.2f | %.2f | %.0f | %d |\n", files,
                double(bytes) / (1 << 20), workers, files / baseline, files / service, baseline / service,
                Percentile(timed.ApplyMs, 0.5), Percentile(timed.ApplyMs, 0.95), peakMB, timed.Failed);
    return timed.Failed == 0 && indexed >= files ? 0 : 1;
}
