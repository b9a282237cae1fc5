// Synchronisation manager benchmarks, each with its baseline in the same run:
//   build/relwithtests/bench/sync/bench_syncmgr
// BM_PublishSave10k/0 and /50000: a save of 10,000 objects through the file channel with the
// manager writing headers, with 0 or 50,000 headers of another device in the folder (ms per
// object; the two should stay within 1.5 times), against BM_PlainFiles10k (the same records
// written as plain files). BM_SyncDeltas10k: applying 10,000 packets (objects/s) against
// BM_LoadFromMemory10k (the same records read into a collection from memory). rss_MB of
// BM_LoadHeaders50k: the memory that 50,000 loaded headers take.

#include "TestMgr.h"

#include "persistence/GlobalMgrCT.h"
#include "persistence/SQLiteDAL.h"
#include "sync/DOFilerClient.h"
#include "sync/SyncMgr.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int vqObjects = 10000;

double RssMB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// A device: a database with a test controller, its global manager and a manager on a shared
// folder.
class TDevice : public IvqSyncHost {
public:
    TDevice(const QString& AFolder, const QString& AShared, int ANode) {
        QDir().mkpath(AFolder);
        Dal.SetDatabaseName(AFolder + "/b.db");
        Dal.SetSeqTableName("vqm_seq");
        Mgr = std::make_unique<TTestMgr>(&Dal, VqMakeKeyStamp(uint8_t(ANode), 1));
        Sync = std::make_unique<TSyncMgr>(AFolder + "/sync.cfg", this);
        Sync->Sleep = [](int) {
        };
        Mgr->SetObjFiler(std::make_unique<TvqDOFilerClient>(&Dal, QString(), ".sdo", Sync.get()));
        Mgr->SetRelationships(std::make_shared<TvqDORelMgr>());
        Mgr->LoadObjects();
        GlobalMgr = std::make_unique<TGlobalMgr>(&Dal);
        GlobalMgr->SetManagers({Mgr.get()});
        GlobalMgr->SetRelationships(Mgr->RelMgr());
        Reader = std::make_unique<TvqDOFilerClient>(nullptr, QString());
        Reader->RegisterCollection(*Mgr->Items);
        QDir().mkpath(AShared); // the user's shared folder exists before it is chosen
        Sync->SetSyncFolder(AShared);
        Sync->IdentifySelf(ANode, QString());
        QDir().mkpath(Sync->SyncFolder());
        Sync->Subscribe();
        GlobalMgr->EnableFilerDAL(Sync->SyncFolder());
    }
    TGlobalMgr* Global() override { return GlobalMgr.get(); }
    void EnableChannel(const QString& AFolder) override { GlobalMgr->EnableFilerDAL(AFolder); }
    void DisableChannel() override { GlobalMgr->DisableFilerDAL(); }
    QString PendingReason(const QByteArray&) override { return {}; }
    TvqDataObjectPtr ApplyDataFile(const QByteArray& AData) override { return Reader->ReadObjectFrom(AData); }
    void AfterApply(const TvqDataObjectPtr&) override {}
    void CheckIntegrity() override {}
    QString LibraryFolder() override { return {}; }
    void SetLibraryPath(const QString&) override {}
    void MoveLibrary(const QString&, const QString&, bool) override {}
    void EnsureFilesInLibrary() override {}
    QString InternalLibraryFolder() override { return {}; }
    void MakeArchive(const QString&, const QString&) override {}
    bool RestoreArchive(const QString&) override { return true; }
    void Restart() override {}

    void Save(int ACount) {
        Mgr->StartTransaction();
        for (int i = 0; i < ACount; ++i)
            Mgr->Create(QStringLiteral("Object %1").arg(i));
        Mgr->SaveTransaction();
    }

    TSQLiteDAL Dal;
    std::unique_ptr<TTestMgr> Mgr;
    std::unique_ptr<TSyncMgr> Sync;
    std::unique_ptr<TGlobalMgr> GlobalMgr;
    std::unique_ptr<TvqDOFilerClient> Reader;
};

// Headers of another device (node 3), each with a data file of its size.
void FillHeaders(const QString& AFolder, int ACount) {
    for (int i = 0; i < ACount; ++i) {
        TSyncFile h(AFolder + QStringLiteral("/%1.sdh").arg(9000000 + i));
        h.ProducerID = 3;
        h.ArchiveFileName = QStringLiteral("%1.sdo").arg(9000000 + i);
        h.CRC = i;
        h.FileSize = 0;
        h.AddConsumer(1);
        h.AddConsumer(2);
        h.Save(46000 + i / 100000.0);
        QFile(AFolder + "/" + h.ArchiveFileName).open(QIODevice::WriteOnly);
    }
}

// The folders of a run go after its timing: removing tens of thousands of files (slow where the
// file system discards freed blocks at once) is no part of a save.
struct TRunFolder {
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TDevice> Device;
    void Fresh() {
        Device.reset();
        Dir = std::make_unique<QTemporaryDir>();
        Device = std::make_unique<TDevice>(Dir->filePath("one"), Dir->filePath("shared"), 1);
    }
};

void BM_PublishSave10k(benchmark::State& AState) {
    TRunFolder run;
    for (auto _ : AState) {
        AState.PauseTiming();
        run.Fresh();
        TDevice& device = *run.Device;
        FillHeaders(device.Sync->SyncFolder(), int(AState.range(0)));
        device.Sync->LoadHeaderFiles(); // the program has them from its start
        // The headers of the others reached the disk long ago: the save's one flush of the file
        // system must not be charged with writing them.
        ::sync();
        device.Mgr->StartTransaction();
        for (int i = 0; i < vqObjects; ++i)
            device.Mgr->Create(QStringLiteral("Object %1").arg(i));
        AState.ResumeTiming();
        device.Mgr->SaveTransaction();
    }
    run = {}; // the loop has stopped the timer
    AState.counters["ms_per_object"] =
        benchmark::Counter(double(AState.iterations()) * vqObjects / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_PlainFiles10k(benchmark::State& AState) {
    TRunFolder run;
    for (auto _ : AState) {
        AState.PauseTiming();
        run.Fresh();
        TDevice& device = *run.Device;
        QTemporaryDir& dir = *run.Dir;
        QByteArray record;
        TvqStreamWriter writer(record);
        std::vector<QByteArray> records;
        device.Mgr->StartTransaction();
        for (int i = 0; i < vqObjects; ++i) {
            auto o = device.Mgr->Create(QStringLiteral("Object %1").arg(i));
            record.clear();
            writer.WriteText("TESTDO");
            o->SaveToStream(writer, dosInserted, ~uint64_t(0));
            records.push_back(record);
        }
        ::sync();
        AState.ResumeTiming();
        for (int i = 0; i < vqObjects; ++i) {
            QFile f(dir.filePath(QStringLiteral("plain_%1.sdo").arg(i)));
            f.open(QIODevice::WriteOnly);
            f.write(records[size_t(i)]);
        }
    }
    run = {}; // the loop has stopped the timer
    AState.counters["ms_per_object"] =
        benchmark::Counter(double(AState.iterations()) * vqObjects / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SyncDeltas10k(benchmark::State& AState) {
    for (auto _ : AState) {
        AState.PauseTiming();
        QTemporaryDir dir;
        TDevice one(dir.filePath("one"), dir.filePath("shared"), 1);
        TDevice two(dir.filePath("two"), dir.filePath("shared"), 2);
        one.Save(vqObjects);
        AState.ResumeTiming();
        if (!two.Sync->SyncDeltas() || two.Sync->LastStats().Applied != vqObjects)
            AState.SkipWithError("not every packet was applied");
    }
    AState.counters["objects_per_s"] =
        benchmark::Counter(double(AState.iterations()) * vqObjects, benchmark::Counter::kIsRate);
}

void BM_LoadFromMemory10k(benchmark::State& AState) {
    for (auto _ : AState) {
        AState.PauseTiming();
        QTemporaryDir dir;
        TDevice one(dir.filePath("one"), dir.filePath("shared"), 1);
        TDevice two(dir.filePath("two"), dir.filePath("shared"), 2);
        two.GlobalMgr->DisableFilerDAL();
        QByteArray stream;
        TvqStreamWriter writer(stream);
        one.Mgr->StartTransaction();
        for (int i = 0; i < vqObjects; ++i)
            one.Mgr->Create(QStringLiteral("Object %1").arg(i))
                ->SaveToStream(writer, dosInserted, ~uint64_t(0));
        AState.ResumeTiming();
        two.GlobalMgr->StartTransaction();
        TvqStreamReader reader(stream);
        for (int i = 0; i < vqObjects; ++i)
            two.Mgr->Items->LoadFromStream(reader, true, true);
        two.GlobalMgr->SaveTransaction();
    }
    AState.counters["objects_per_s"] =
        benchmark::Counter(double(AState.iterations()) * vqObjects, benchmark::Counter::kIsRate);
}

void BM_LoadHeaders50k(benchmark::State& AState) {
    QTemporaryDir dir;
    TDevice device(dir.filePath("one"), dir.filePath("shared"), 1);
    FillHeaders(device.Sync->SyncFolder(), 50000);
    double grown = 0;
    for (auto _ : AState) {
        const double before = RssMB();
        device.Sync->LoadHeaderFiles();
        grown = RssMB() - before;
    }
    AState.counters["rss_MB"] = grown;
}

} // namespace

// Wall time: what a save costs the user is mostly waiting for the disk, which CPU time hides.
BENCHMARK(BM_PlainFiles10k)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PublishSave10k)->Arg(0)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_LoadFromMemory10k)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SyncDeltas10k)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadHeaders50k)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
