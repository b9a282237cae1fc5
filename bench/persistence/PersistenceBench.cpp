// Persistence benchmarks. Each figure has its baseline in the same run: raw sqlite3_step over
// the same rows. Run:
//   build/relwithtests/bench/persistence/bench_persistence
// and compare the pairs (DAL vs Raw).

#include "TestDO.h"

#include "persistence/NumText.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

constexpr int CRows = 100000;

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

QString CreateSQL() {
    return QStringLiteral("create table T (uuid uint64 primary key, NAME text, CODE text, COUNT_ int, ATTR int, "
                          "FLAG int, PARENT_ID uint64, RATIO double, DATA blob, BIG uint64)");
}

// Rows written through the DAL: a dataset's prepared statement bound from each object's
// properties through the class description, in one DAL transaction.
void BM_DAL_Insert100k(benchmark::State& AState) {
    const auto objs = MakeObjects(CRows, 0);
    for (auto _ : AState) {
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
        const TvqDOClassInfo& ci = TTestDO::ClassInfo();
        QStringList cols, params;
        for (const auto& p : ci.Props()) {
            cols << p.Name;
            params << QStringLiteral("?");
        }
        {
        TSQLiteTransaction tx(dal);
        TSQLiteStatement& st = ds.Prepare(QStringLiteral("insert into T (") + cols.join(QLatin1Char(',')) +
                                          QStringLiteral(") values (") + params.join(QLatin1Char(',')) +
                                          QStringLiteral(")"));
        for (const auto& o : objs) {
            for (int i = 0; i < ci.PropCount(); ++i) {
                const TvqValue v = o->GetPropValue(i);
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
        AState.PauseTiming();
        dalHolder.reset();
        dirHolder.reset();
        AState.ResumeTiming();
    }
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
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "insert into T (uuid,NAME,CODE,COUNT_,ATTR,FLAG,PARENT_ID,RATIO,DATA,BIG) values "
                           "(?,?,?,?,?,?,?,?,?,?)",
                           -1, &st, nullptr);
        for (const auto& o : objs) {
            const QByteArray name = o->Name().toUtf8(), code = o->Code().toUtf8();
            sqlite3_bind_int64(st, 1, int64_t(o->Key()));
            sqlite3_bind_text(st, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, code.constData(), int(code.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 4, o->Count());
            sqlite3_bind_int(st, 5, int(o->AttrBits()));
            sqlite3_bind_int(st, 6, o->Flag());
            sqlite3_bind_int64(st, 7, int64_t(o->ParentId()));
            sqlite3_bind_double(st, 8, o->Ratio());
            sqlite3_bind_blob(st, 9, "", 0, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 10, o->Big());
            sqlite3_step(st);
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

} // namespace

BENCHMARK_MAIN();
