// Backup, restore and file-channel benchmarks, each with its baseline in the same run:
//   build/relwithtests/bench/sync/bench_sync [VQ_BENCH_DB_MB=1024]
// BM_Backup against BM_Zip6 (the "zip -6" program on the same two files) and BM_SQLiteBackupOnly
// (the online copies alone); BM_Restore against BM_Unzip; rss_MB is the growth of the peak
// resident memory during the run. BM_Save10k_FileChannel against BM_Save10k_NoChannel reports
// us_per_object of a save of 10,000 objects with and without the data files.

#include "TestMgr.h"

#include "persistence/SQLiteDAL.h"
#include "sync/BackupMgr.h"
#include "sync/DBRestore.h"
#include "sync/DOFilerClient.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>

namespace {

// Peak resident memory in MB since the last reset.
double PeakRssMB() {
    // VmHWM is given in kB, so dividing by 1024 gives MB; stod skips the spaces after the tag and
    // stops at the "kB" unit. If no such line is found, the result is 0.
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}
// Writing 5 to clear_refs sets the peak resident size back to the current one, so the next
// PeakRssMB measures growth from this point on.
void ResetPeakRss() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// Two databases of about the size asked for (three quarters main, one quarter index), filled with
// text that compresses as notes do: words from a vocabulary, some random, some repeated.
class TDatabases {
public:
    // VQ_BENCH_DB_MB is used when it is set and positive; otherwise the size is 1024, which is
    // split as 768 MB for the main database and 256 MB for the index.
    TDatabases() {
        const qint64 mb = qEnvironmentVariableIntValue("VQ_BENCH_DB_MB") > 0
                              ? qEnvironmentVariableIntValue("VQ_BENCH_DB_MB")
                              : 1024;
        Places.MainDB = Dir.filePath("db/vqmnotes.db");
        Places.IndexDB = Dir.filePath("db/vqmnotes_idx.db");
        Places.BackupFolder = Dir.filePath("backup");
        Places.TempFolder = Dir.filePath("Temp");
        Fill(Places.MainDB, mb * 3 / 4, true);
        Fill(Places.IndexDB, mb / 4, false);
    }
    QTemporaryDir Dir;
    TBackupPlaces Places;
    QString Archive;

private:
    // The fixed seed 7 makes the 4,000-word vocabulary (3 to 9 letters each, from bounded(7) plus
    // 3) and the rows the same on every run. The main database gets the sequence table and DELETE
    // journaling, the index gets WAL, and synchronous=OFF speeds up the fill.
    static void Fill(const QString& APath, qint64 AMB, bool AMain) {
        TSQLiteDAL dal;
        dal.SetDatabaseName(APath);
        dal.QueryList("pragma journal_mode=" + QString(AMain ? "DELETE" : "WAL"));
        dal.QueryList("pragma synchronous=OFF");
        if (AMain)
            dal.SetSeqTableName("vqm_seq");
        dal.ExecSQL("create table DOCINS (uuid integer, body text)");
        QStringList words;
        QRandomGenerator rng(7);
        for (int i = 0; i < 4000; ++i) {
            QString w;
            for (int c = 0, n = 3 + int(rng.bounded(7)); c < n; ++c)
                w += QChar('a' + rng.bounded(26));
            words << w;
        }
        const qint64 target = AMB * 1024 * 1024;
        qint64 uuid = 0;
        // The size is checked only between batches of 2,000 rows, each row holding 400 words, so a
        // file can end up to one batch above its target.
        while (QFileInfo(APath).size() < target) {
            // Each batch has one transaction and one prepared statement, which Reset reuses for
            // every row. The uuid keeps counting up from 1 across batches.
            TSQLiteTransaction tx(dal);
            TSQLiteStatement st = dal.Database().Prepare("insert into DOCINS values (?, ?)");
            for (int r = 0; r < 2000; ++r) {
                QString body;
                for (int w = 0; w < 400; ++w)
                    body += words[int(rng.bounded(words.size()))] + QLatin1Char(' ');
                st.BindInt64(1, ++uuid);
                st.BindText(2, body);
                st.Step();
                st.Reset();
            }
            tx.Commit();
        }
    }
};

// Built on its first call and then shared by every benchmark. Archive carries the newest backup
// from BM_Backup to BM_Restore and BM_Unzip.
TDatabases& Dbs() {
    static TDatabases d;
    return d;
}

// The bytes are the two databases' combined size for each iteration, so each pair compares
// throughput on the same input; for example, 1,024 MB over one iteration counts as 1,024 MB
// processed.
void Report(benchmark::State& AState, double AStartRss) {
    AState.counters["rss_MB"] = PeakRssMB() - AStartRss;
    const double bytes =
        double(QFileInfo(Dbs().Places.MainDB).size() + QFileInfo(Dbs().Places.IndexDB).size());
    AState.SetBytesProcessed(int64_t(bytes) * AState.iterations());
}

// The peak is reset before the loop, so rss_MB counts only what the backup adds. ratio_size is the
// archive size divided by both databases together; for example, a 300 MB archive of 1,024 MB gives
// about 0.29.
void BM_Backup(benchmark::State& AState) {
    TBackupMgr mgr(Dbs().Places);
    ResetPeakRss();
    const double rss = PeakRssMB();
    for (auto _ : AState) {
        const QString path = mgr.PerformBackup("bench").FPath;
        AState.PauseTiming();
        AState.counters["ratio_size"] =
            double(QFileInfo(path).size()) /
            double(QFileInfo(Dbs().Places.MainDB).size() + QFileInfo(Dbs().Places.IndexDB).size());
        // Only the newest archive is kept, and its path becomes the input of BM_Restore and
        // BM_Unzip.
        if (!Dbs().Archive.isEmpty())
            QFile::remove(Dbs().Archive);
        Dbs().Archive = path;
        AState.ResumeTiming();
    }
    Report(AState, rss);
}

void BM_SQLiteBackupOnly(benchmark::State& AState) {
    for (auto _ : AState)
        for (const QString& db : {Dbs().Places.MainDB, Dbs().Places.IndexDB}) {
            TSQLiteDAL dal;
            dal.SetDatabaseName(db);
            dal.BackupTo(Dbs().Dir.filePath("copy.db"));
        }
    QFile::remove(Dbs().Dir.filePath("copy.db"));
    Report(AState, PeakRssMB());
}

void RunTool(benchmark::State& AState, const QString& AProgram, const QStringList& AArgs) {
    QProcess p;
    p.start(AProgram, AArgs);
    // Waits with no time limit. A run that does not finish, or that exits non-zero, skips the
    // benchmark and reports the tool's stderr.
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        AState.SkipWithError((AProgram + " failed: " + p.readAllStandardError()).toUtf8().constData());
}

void BM_Zip6(benchmark::State& AState) {
    const QString out = Dbs().Dir.filePath("zip6.zip");
    for (auto _ : AState) {
        // The old archive is removed first, because zip would otherwise update an existing archive
        // instead of writing a new one. The -j flag stores the files without their folders.
        QFile::remove(out);
        RunTool(AState, "zip", {"-6", "-j", "-q", out, Dbs().Places.MainDB, Dbs().Places.IndexDB});
    }
    QFile::remove(out);
    Report(AState, PeakRssMB());
}

void BM_Restore(benchmark::State& AState) {
    // Run by itself (for example, under a filter), this benchmark has no archive and skips.
    if (Dbs().Archive.isEmpty()) {
        AState.SkipWithError("no archive: BM_Backup runs first");
        return;
    }
    ResetPeakRss();
    const double rss = PeakRssMB();
    for (auto _ : AState) {
        TDBRestore restore(Dbs().Places.MainDB, Dbs().Places.IndexDB);
        if (!restore.Perform(Dbs().Archive))
            AState.SkipWithError(restore.Error().toUtf8().constData());
    }
    Report(AState, rss);
}

void BM_Unzip(benchmark::State& AState) {
    if (Dbs().Archive.isEmpty()) {
        AState.SkipWithError("no archive: BM_Backup runs first");
        return;
    }
    const QString out = Dbs().Dir.filePath("unzipped");
    for (auto _ : AState)
        RunTool(AState, "unzip", {"-o", "-q", Dbs().Archive, "-d", out});
    QDir(out).removeRecursively();
    Report(AState, PeakRssMB());
}

// A save of 10,000 new objects, with or without the file channel.
void Save10k(benchmark::State& AState, bool AChannel) {
    // Setup and teardown run with the timer paused, so only SaveTransaction is timed. With the
    // channel on, the filer client is set before LoadObjects and the file DAL is enabled after it.
    for (auto _ : AState) {
        AState.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto dal = std::make_unique<TSQLiteDAL>();
        dal->SetDatabaseName(dir->filePath("b.db"));
        dal->SetSeqTableName("vqm_seq");
        auto mgr = std::make_unique<TTestMgr>(dal.get());
        if (AChannel)
            mgr->SetObjFiler(std::make_unique<TvqDOFilerClient>(dal.get(), QString()));
        mgr->SetRelationships(std::make_shared<TvqDORelMgr>());
        mgr->LoadObjects();
        if (AChannel)
            mgr->EnableFilerDAL(dir->filePath("sync"));
        mgr->StartTransaction();
        for (int i = 0; i < 10000; ++i)
            mgr->Create(QStringLiteral("Object %1").arg(i));
        AState.ResumeTiming();
        mgr->SaveTransaction();
        AState.PauseTiming();
        // The reset order follows the dependencies: the manager holds a raw pointer to the DAL,
        // and the DAL's file lives in the temporary folder.
        mgr.reset();
        dal.reset();
        dir.reset();
        AState.ResumeTiming();
    }
    // An inverted rate is the measured time divided by the object count; for example, 1.5 s over 3
    // × 10,000 objects gives 50 µs per object.
    AState.counters["us_per_object"] = benchmark::Counter(
        double(AState.iterations()) * 10000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_Save10k_NoChannel(benchmark::State& AState) {
    Save10k(AState, false);
}
void BM_Save10k_FileChannel(benchmark::State& AState) {
    Save10k(AState, true);
}

} // namespace

// Benchmarks run in the order they are registered: BM_Backup must come before BM_Restore and
// BM_Unzip, and the save benchmarks run before the databases are filled. One iteration each is
// enough for the gigabyte runs.
BENCHMARK(BM_Save10k_NoChannel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Save10k_FileChannel)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SQLiteBackupOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Zip6)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
