// Persistence benchmarks. Each figure has its baseline in the same run: raw sqlite3_step over
// the same rows. Run:
//   build/relwithtests/bench/persistence/bench_persistence
// and compare the pairs: BM_DAL_Insert100k and BM_Ctl_Insert100k against BM_Raw_Insert100k,
// BM_Ctl_Load100k against BM_Raw_Load100k (time and peak_MB); BM_Ctl_SaveImmediate500k reports
// median_ms and p99_ms of one SaveImmediate with 500,000 objects loaded (synchronous=off).

#include "TestMgr.h"

#include "persistence/NumText.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <malloc.h>
#include <string>

#include <sqlite3.h>

#include <map>
#include <random>

namespace {

// Row count shared by the insert and load benchmarks.
constexpr int CRows = 100000;

// Builds the objects once, outside any timed loop. Each key ORs i into a fixed high part, so the
// keys are distinct. ParentId is i / 10: objects 1 to 9 get 0 and 10 to 19 get 1. Every object
// gets the same blob, empty when ABlobSize is 0.
std::vector<std::shared_ptr<TTestDO>> MakeObjects(int ACount, int ABlobSize) {
    std::vector<std::shared_ptr<TTestDO>> r;
    r.reserve(size_t(ACount));
    const QByteArray blob(ABlobSize, 'b');
    for (int i = 1; i <= ACount; ++i) {
        auto o = std::make_shared<TTestDO>();
        o->SetKey(0x0100000100000000ull | uint64_t(i));
        o->SetName(QStringLiteral("Object name %1").arg(i));
        o->SetCodeRaw(QStringLiteral("http://example.org/%1").arg(i));
        o->SetCount(i);
        o->SetAttrBits(uint32_t(i) & 0xFF);
        o->SetFlag(i % 2);
        o->SetParentId(uint64_t(i / 10));
        o->SetRatio(i * 0.25);
        o->SetData(blob);
        o->SetBig(-int64_t(i));
        r.push_back(std::move(o));
    }
    return r;
}

// Table T for the two insert benchmarks. The DAL insert takes its column names from TTestDO's
// property names, so these columns must carry those names.
QString CreateSQL() {
    return QStringLiteral(
        "create table T (uuid uint64 primary key, NAME text, CODE text, COUNT_ int, ATTR int, "
        "FLAG int, PARENT_ID uint64, RATIO double, DATA blob, BIG uint64)");
}

// Rows written through the DAL: a dataset's prepared statement bound from each object's
// properties through the class description, in one DAL transaction.
void BM_DAL_Insert100k(benchmark::State& AState) {
    const auto objs = MakeObjects(CRows, 0);
    for (auto _ : AState) {
        // Each iteration gets a fresh folder, database and table, so every run inserts into an
        // empty table. The setup is left out of the time.
        AState.PauseTiming();
        auto dirHolder = std::make_unique<QTemporaryDir>();
        auto dalHolder = std::make_unique<TSQLiteDAL>();
        QTemporaryDir& dir = *dirHolder;
        TSQLiteDAL& dal = *dalHolder;
        dal.SetDatabaseName(dir.filePath(QStringLiteral("b.db")));
        dal.SetSeqTableName(QStringLiteral("vqm_seq"));
        dal.ExecSQL(CreateSQL());
        TSQLiteDataset& ds = dal.GetDataset(QStringLiteral("T"));
        AState.ResumeTiming();
        // Building the column and parameter lists is timed together with the inserts.
        const TvqDOClassInfo& ci = TTestDO::ClassInfo();
        QStringList cols, params;
        for (const auto& p : ci.Props()) {
            cols << p.Name;
            params << QStringLiteral("?");
        }
        {
            // The transaction lives in this block, so it ends before the DAL is torn down.
            TSQLiteTransaction tx(dal);
            TSQLiteStatement& st = ds.Prepare(QStringLiteral("insert into T (") +
                                              cols.join(QLatin1Char(',')) + QStringLiteral(") values (") +
                                              params.join(QLatin1Char(',')) + QStringLiteral(")"));
            for (const auto& o : objs) {
                // SQLite parameters are 1-based, so property i binds at i + 1. The order of
                // ci.Props() fixes both the column list and the bind order.
                for (int i = 0; i < ci.PropCount(); ++i) {
                    const TvqValue v = o->GetPropValue(i);
                    // Strings, floats and blobs get their own binders. Every other type is read as
                    // int64_t from the value; std::get throws if the value holds another
                    // alternative.
                    switch (ci.Prop(i).DataType) {
                    case ftWideString:
                        st.BindText(i + 1, std::get<QString>(v));
                        break;
                    case ftFloat:
                        st.BindDouble(i + 1, std::get<double>(v));
                        break;
                    case ftBlob:
                        st.BindBlob(i + 1, std::get<QByteArray>(v));
                        break;
                    default:
                        st.BindInt64(i + 1, std::get<int64_t>(v));
                    }
                }
                ds.ExecPreparedStatement();
            }
            tx.Commit();
        }
        // The holders are unique_ptrs so teardown can run while timing is paused, instead of being
        // timed at the end of the scope. The DAL goes first, closing the file before its folder is
        // removed.
        AState.PauseTiming();
        dalHolder.reset();
        dirHolder.reset();
        AState.ResumeTiming();
    }
    // The items count gives rows per second: iterations × 100,000.
    AState.SetItemsProcessed(AState.iterations() * CRows);
}
BENCHMARK(BM_DAL_Insert100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the same rows with the C API alone.
void BM_Raw_Insert100k(benchmark::State& AState) {
    const auto objs = MakeObjects(CRows, 0);
    for (auto _ : AState) {
        AState.PauseTiming();
        auto dirHolder = std::make_unique<QTemporaryDir>();
        QTemporaryDir& dir = *dirHolder;
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath(QStringLiteral("b.db")).toUtf8().constData(), &db);
        sqlite3_exec(db, CreateSQL().toUtf8().constData(), nullptr, nullptr, nullptr);
        AState.ResumeTiming();
        // An explicit BEGIN/COMMIT puts all rows in one transaction, as the DAL benchmark does.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into T (uuid,NAME,CODE,COUNT_,ATTR,FLAG,PARENT_ID,RATIO,DATA,BIG) values "
                           "(?,?,?,?,?,?,?,?,?,?)",
                           -1, &st, nullptr);
        for (const auto& o : objs) {
            // Converted to UTF-8 once per row. SQLITE_TRANSIENT makes SQLite copy the bytes, so
            // the arrays only need to live until the bind returns.
            const QByteArray name = o->Name().toUtf8(), code = o->Code().toUtf8();
            sqlite3_bind_int64(st, 1, int64_t(o->Key()));
            sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, code.constData(), int(code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 4, o->Count());
            sqlite3_bind_int(st, 5, int(o->AttrBits()));
            sqlite3_bind_int(st, 6, o->Flag());
            sqlite3_bind_int64(st, 7, int64_t(o->ParentId()));
            sqlite3_bind_double(st, 8, o->Ratio());
            // An empty blob matches the zero-size blobs MakeObjects was given.
            sqlite3_bind_blob(st, 9, "", 0, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 10, o->Big());
            sqlite3_step(st);
            // The reset lets the same prepared statement run again for the next row. Every
            // parameter is bound again each time.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        AState.PauseTiming();
        sqlite3_close(db);
        dirHolder.reset();
        AState.ResumeTiming();
    }
    AState.SetItemsProcessed(AState.iterations() * CRows);
}
BENCHMARK(BM_Raw_Insert100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- loading --------------------------------------------------------------------------------

long StatusKB(const char* AField) {
    // Scans the status file for the line that starts with the field name and a colon. For a line
    // such as "VmRSS:   12345 kB", std::stol skips the spaces and stops at " kB", giving 12345.
    // The result is 0 if the field or file is missing.
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(AField) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

// Gives freed heap back to the system and resets the peak resident size, so VmHWM afterwards
// is the peak of what follows and neither run feeds on pages the other left behind.
void ResetPeak() {
    // malloc_trim(0) trims as much of the heap as it can.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A database of ACount TTestDO rows (10 columns, ABlob bytes of blob each), made once.
QString Database(int ACount, int ABlob) {
    // Cached by (row count, blob size) for the whole process. The static map keeps each folder,
    // and so its file, alive. Both load benchmarks share (100,000, 5,000), and the save benchmark
    // uses (500,000, 0).
    static std::map<std::pair<int, int>, std::unique_ptr<QTemporaryDir>> made;
    auto& dir = made[{ACount, ABlob}];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        TSQLiteDAL dal;
        dal.SetDatabaseName(dir->filePath(QStringLiteral("b.db")));
        dal.SetSeqTableName(QStringLiteral("vqm_seq"));
        TTestMgr mgr(&dal);
        mgr.SetRelationships(std::make_shared<TvqDORelMgr>());
        mgr.LoadObjects();
        // Turned off only to speed up this one-time fill.
        dal.ExecSQL(QStringLiteral("pragma synchronous=off"));
        const QByteArray blob(ABlob, 'b');
        // Rows go straight through the raw handle into TESTDO, so no objects are created while
        // filling.
        sqlite3* db = dal.Database().Handle();
        TSQLiteTransaction tx(dal);
        TSQLiteStatement st(
            db, QStringLiteral("insert into TESTDO (uuid,NAME,CODE,COUNT_,ATTR,FLAG,PARENT_ID,RATIO,DATA,"
                               "BIG) values (?,?,?,?,?,?,?,?,?,?)"));
        for (int i = 1; i <= ACount; ++i) {
            st.BindInt64(1, int64_t(VqMakeKeyStamp(1, 1) | uint64_t(i)));
            st.BindText(2, QStringLiteral("Object name %1").arg(i));
            st.BindText(3, QStringLiteral("http://example.org/%1").arg(i));
            st.BindInt64(4, i);
            st.BindInt64(5, i & 0xFF);
            st.BindInt64(6, i % 2);
            st.BindInt64(7, i / 10);
            st.BindDouble(8, i * 0.25);
            st.BindBlob(9, blob);
            st.BindInt64(10, -i);
            st.Execute();
            st.Reset();
        }
        // Called with ACount, the largest i ORed into the keys, inside the same transaction as the
        // rows.
        dal.CheckSequence(uint64_t(ACount));
        tx.Commit();
    }
    return dir->filePath(QStringLiteral("b.db"));
}

void BM_Ctl_Load100k(benchmark::State& AState) {
    // 100,000 rows with 5,000-byte blobs carry about 500,000,000 bytes of blob data.
    const QString path = Database(CRows, 5000);
    long peak = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        // The trim and reset come before the VmRSS reading, so the peak is measured from a settled
        // baseline.
        ResetPeak();
        const long before = StatusKB("VmRSS");
        auto dal = std::make_unique<TSQLiteDAL>();
        dal->SetDatabaseName(path);
        dal->SetSeqTableName(QStringLiteral("vqm_seq"));
        auto mgr = std::make_unique<TTestMgr>(dal.get());
        mgr->SetRelationships(std::make_shared<TvqDORelMgr>());
        AState.ResumeTiming();
        // Only LoadObjects is timed; creating the DAL and the manager is not.
        mgr->LoadObjects();
        AState.PauseTiming();
        if (mgr->Items->Count() != CRows)
            AState.SkipWithError("wrong count");
        // The peak over the iterations, in kB above the resident size before loading. It is
        // converted to MB below: 600,000 kB becomes about 586 MB.
        peak = std::max(peak, StatusKB("VmHWM") - before);
        // The manager is released before the DAL it was built with.
        mgr.reset();
        dal.reset();
        AState.ResumeTiming();
    }
    AState.counters["peak_MB"] = double(peak) / 1024.0;
    AState.SetItemsProcessed(AState.iterations() * CRows);
}
BENCHMARK(BM_Ctl_Load100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: the same rows stepped with the C API into plain structs.
struct TRawRow {
    int64_t Key;
    QString Name, Code;
    int Count, Attr, Flag;
    int64_t Parent;
    double Ratio;
    QByteArray Data;
    int64_t Big;
};

void BM_Raw_Load100k(benchmark::State& AState) {
    const QString path = Database(CRows, 5000);
    long peak = 0;
    for (auto _ : AState) {
        AState.PauseTiming();
        ResetPeak();
        const long before = StatusKB("VmRSS");
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        AState.ResumeTiming();
        std::vector<TRawRow> rows;
        // Reserving first keeps vector growth and re-copying out of both the time and the peak.
        rows.reserve(CRows);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(
            db, "select uuid,NAME,CODE,COUNT_,ATTR,FLAG,PARENT_ID,RATIO,DATA,BIG from TESTDO where (1=1)", -1,
            &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            TRawRow r;
            r.Key = sqlite3_column_int64(st, 0);
            // sqlite3_column_bytes, read after sqlite3_column_text, gives the UTF-8 length, so no
            // terminator scan is needed.
            r.Name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                                       sqlite3_column_bytes(st, 1));
            r.Code = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)),
                                       sqlite3_column_bytes(st, 2));
            r.Count = sqlite3_column_int(st, 3);
            r.Attr = sqlite3_column_int(st, 4);
            r.Flag = sqlite3_column_int(st, 5);
            r.Parent = sqlite3_column_int64(st, 6);
            r.Ratio = sqlite3_column_double(st, 7);
            r.Data =
                QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 8)), sqlite3_column_bytes(st, 8));
            r.Big = sqlite3_column_int64(st, 9);
            rows.push_back(std::move(r));
        }
        sqlite3_finalize(st);
        AState.PauseTiming();
        peak = std::max(peak, StatusKB("VmHWM") - before);
        // shrink_to_fit frees the row storage itself, so the next ResetPeak can hand it back.
        rows.clear();
        rows.shrink_to_fit();
        sqlite3_close(db);
        AState.ResumeTiming();
    }
    AState.counters["peak_MB"] = double(peak) / 1024.0;
    AState.SetItemsProcessed(AState.iterations() * CRows);
}
BENCHMARK(BM_Raw_Load100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- saving one change among 500,000 -------------------------------------------------------

void BM_Ctl_SaveImmediate500k(benchmark::State& AState) {
    constexpr int CLoaded = 500000;
    // 500,000 rows without blobs. They are loaded once, outside the timed loop, and reused by all
    // 2,000 iterations.
    const QString path = Database(CLoaded, 0);
    TSQLiteDAL dal;
    dal.SetDatabaseName(path);
    dal.SetSeqTableName(QStringLiteral("vqm_seq"));
    dal.ExecSQL(QStringLiteral("pragma synchronous=off")); // the figure excludes fsync
    TTestMgr mgr(&dal);
    mgr.SetRelationships(std::make_shared<TvqDORelMgr>());
    mgr.LoadObjects();
    std::vector<double> ms;
    std::mt19937 rng(7);
    int n = 0;
    for (auto _ : AState) {
        // A random object is picked outside the timer. Seed 7 repeats the same sequence of picks
        // on every run.
        auto o = std::static_pointer_cast<TTestDO>(mgr.Items->GetItemByIndex(int(rng() % CLoaded)));
        QElapsedTimer t;
        t.start();
        // ++n gives the count a new value on every iteration, so each save carries a real change.
        o->SetCount(++n);
        o->SaveImmediate();
        const double e = double(t.nsecsElapsed()) / 1e6;
        // e is in milliseconds, while SetIterationTime takes seconds.
        AState.SetIterationTime(e / 1000.0);
        ms.push_back(e);
    }
    std::sort(ms.begin(), ms.end());
    // With 2,000 samples sorted, the median is ms[1000] and the p99 is ms[1980]. The min keeps the
    // p99 index within bounds for small counts.
    AState.counters["median_ms"] = ms[ms.size() / 2];
    AState.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_Ctl_SaveImmediate500k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

// --- 100,000 inserts in one controller transaction ------------------------------------------

void BM_Ctl_Insert100k(benchmark::State& AState) {
    // Each iteration starts from a fresh, empty database loaded into a new manager. Only the
    // creation and the single save are timed.
    for (auto _ : AState) {
        AState.PauseTiming();
        auto dir = std::make_unique<QTemporaryDir>();
        auto dal = std::make_unique<TSQLiteDAL>();
        dal->SetDatabaseName(dir->filePath(QStringLiteral("b.db")));
        dal->SetSeqTableName(QStringLiteral("vqm_seq"));
        auto mgr = std::make_unique<TTestMgr>(dal.get());
        mgr->SetRelationships(std::make_shared<TvqDORelMgr>());
        mgr->LoadObjects();
        AState.ResumeTiming();
        // All 100,000 objects are created inside one controller transaction and written by the
        // single SaveTransaction below.
        mgr->StartTransaction();
        for (int i = 1; i <= CRows; ++i) {
            auto o = mgr->Items->CreateObjectAs<TTestDO>();
            o->SetName(QStringLiteral("Object name %1").arg(i));
            o->SetCode(QStringLiteral("http://example.org/%1").arg(i));
            o->SetCount(i);
            o->SetAttrBits(uint32_t(i) & 0xFF);
            o->SetFlag(i % 2);
            o->SetParentId(uint64_t(i / 10));
            o->SetRatio(i * 0.25);
            o->SetData(QByteArray());
            o->SetBig(-int64_t(i));
        }
        mgr->SaveTransaction();
        AState.PauseTiming();
        // Released in reverse order of creation: the manager, then the DAL, then the folder.
        mgr.reset();
        dal.reset();
        dir.reset();
        AState.ResumeTiming();
    }
    AState.SetItemsProcessed(AState.iterations() * CRows);
}
BENCHMARK(BM_Ctl_Insert100k)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
