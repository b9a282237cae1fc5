/*
 * Runs TSQLiteDAL against throwaway SQLite files and checks its promises. Most tests cover the
 * number sequence kept in the vqm_seq table: rollback, reopen, CheckSequence, the 0xFFFFFFFF
 * ceiling and two connections drawing at once. The rest cover the SQLite lock scope, folder
 * creation, open errors, transaction and savepoint guards, query helpers, type-name mapping,
 * dataset widening, backup, and locale-free number text. Each TEST_F gets its own fixture and
 * temporary folder, so no database is shared between tests.
 */
#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"
#include "persistence/SQLiteOneThread.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <set>

namespace {

struct TDALFixture : ::testing::Test {
    // QTemporaryDir removes the folder and every database in it when the fixture is destroyed
    // after each test.
    QTemporaryDir Dir;
    QString Path(const QString& AName = QStringLiteral("vqmnotes.db")) const { return Dir.filePath(AName); }
    // Each call opens a new connection, so two calls on one path give two independent connections
    // to the same file, as the last test needs.
    std::unique_ptr<TSQLiteDAL> Open(const QString& APath) {
        auto dal = std::make_unique<TSQLiteDAL>();
        dal->SetDatabaseName(APath);
        dal->SetSeqTableName(QStringLiteral("vqm_seq"));
        return dal;
    }
};

} // namespace

// A fresh file gets the sequence row at 0, which QueryListValue renders as "name=seq"; so the
// first number drawn is 1.
TEST_F(TDALFixture, NewDatabaseGetsSequenceRowAndFirstNumberIsOne) {
    auto dal = Open(Path());
    EXPECT_TRUE(dal->TableExists(QStringLiteral("vqm_seq")));
    EXPECT_EQ(dal->QueryListValue(QStringLiteral("select name, seq from vqm_seq")),
              QStringList{QStringLiteral("vqm_seq=0")});
    EXPECT_EQ(dal->GetNextSequence(), 1u);
}

// Numbers 1, 2 and 3 drawn in a transaction are undone by the rollback, so drawing restarts at 1.
// The two later draws are stored by the empty commit, making seq 2 on disk and 3 the next number
// after reopening.
TEST_F(TDALFixture, RolledBackNumbersComeAgainCommittedOnesSurviveReopen) {
    {
        auto dal = Open(Path());
        dal->StartTransaction();
        EXPECT_EQ(dal->GetNextSequence(), 1u);
        dal->GetNextSequence();
        dal->GetNextSequence();
        dal->RollbackTransaction();
        EXPECT_EQ(dal->GetNextSequence(), 1u);
        EXPECT_EQ(dal->GetNextSequence(), 2u);
        dal->StartTransaction();
        dal->CommitTransaction();
        EXPECT_EQ(dal->QueryInt(QStringLiteral("select seq from vqm_seq where name='vqm_seq'")), 2);
    }
    auto dal = Open(Path());
    EXPECT_EQ(dal->GetNextSequence(), 3u);
}

// CheckSequence only raises the last number. 0 is below 1 and changes nothing; 40 is kept even
// though the rollback forgets the 2 drawn beside it, so the next number is 41.
TEST_F(TDALFixture, CheckSequenceRaisesOnlyAndSurvivesRollback) {
    auto dal = Open(Path());
    dal->GetNextSequence(); // 1
    dal->CheckSequence(0);  // below: nothing
    EXPECT_EQ(dal->SeqLast(), 1u);
    dal->StartTransaction();
    dal->GetNextSequence(); // 2, forgotten by the rollback
    dal->CheckSequence(40); // a key seen while loading stays taken
    dal->RollbackTransaction();
    EXPECT_EQ(dal->GetNextSequence(), 41u);
}

// 0xFFFFFFFE is committed through an empty transaction, then read back on a new connection. One
// more draw reaches 0xFFFFFFFF; the draw after that throws and leaves the last number there.
TEST_F(TDALFixture, SequenceIs64BitAndNeverWrapsPast32Bits) {
    {
        auto dal = Open(Path());
        dal->CheckSequence(0xFFFFFFFEull);
        dal->StartTransaction();
        dal->CommitTransaction();
    }
    auto dal = Open(Path()); // read back unsigned, not as a negative 32-bit value
    EXPECT_EQ(dal->SeqLast(), 0xFFFFFFFEull);
    EXPECT_EQ(dal->GetNextSequence(), 0xFFFFFFFFull);
    EXPECT_THROW(dal->GetNextSequence(), EvqError);
    EXPECT_EQ(dal->SeqLast(), 0xFFFFFFFFull);
}

// Only the connections opened inside the scope, on its thread, go without SQLite's lock; scopes
// nest, and the one outside is back in force when the inner one ends.
TEST_F(TDALFixture, OneThreadScopeAppliesToConnectionsOpenedInsideItOnly) {
    // Each name opens a new file, so each call shows the lock state at the moment of opening.
    // sqlite3_db_mutex returns null when SQLite opened the connection without its mutex.
    const auto locked = [&](const QString& AName) {
        TSQLiteDAL dal;
        dal.SetDatabaseName(Path(AName));
        return sqlite3_db_mutex(dal.Database().Handle()) != nullptr;
    };
    EXPECT_TRUE(locked(QStringLiteral("a.db")));
    {
        TSQLiteOneThreadScope outer;
        {
            TSQLiteOneThreadScope inner;
            EXPECT_FALSE(locked(QStringLiteral("b.db")));
        }
        EXPECT_FALSE(locked(QStringLiteral("c.db")));
    }
    EXPECT_TRUE(locked(QStringLiteral("d.db")));
}

// Three missing folder levels must be made before the file can be opened.
TEST_F(TDALFixture, MissingFolderIsCreated) {
    const QString p = Dir.filePath(QStringLiteral("a/b/c/lib.db"));
    auto dal = Open(p);
    EXPECT_TRUE(QFile::exists(p));
}

// A plain file stands where a folder is needed, so opening must fail with a message that begins
// with the path.
TEST_F(TDALFixture, OpenFailureNamesThePath) {
    QFile f(Dir.filePath(QStringLiteral("plainfile")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    TSQLiteDAL dal;
    try {
        dal.SetDatabaseName(Dir.filePath(QStringLiteral("plainfile/x.db")));
        FAIL() << "no error";
    } catch (const EvqError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Failed to open database \"")))
            << e.what();
    }
}

// Leaving the guard without Commit undoes both the insert and the drawn number, so the next draw
// is 1 again; after the commit that 1 is stored in vqm_seq.
TEST_F(TDALFixture, TransactionGuardRollsBackUnlessCommitted) {
    auto dal = Open(Path());
    dal->ExecSQL(QStringLiteral("create table t (x int)"));
    {
        TSQLiteTransaction tx(*dal);
        dal->ExecSQL(QStringLiteral("insert into t values (1)"));
        dal->GetNextSequence();
    }
    EXPECT_FALSE(dal->InTransaction());
    EXPECT_EQ(dal->QueryInt(QStringLiteral("select count(*) from t")), 0);
    EXPECT_EQ(dal->GetNextSequence(), 1u);
    {
        TSQLiteTransaction tx(*dal);
        dal->ExecSQL(QStringLiteral("insert into t values (2)"));
        tx.Commit();
    }
    EXPECT_EQ(dal->QueryInt(QStringLiteral("select count(*) from t")), 1);
    EXPECT_EQ(dal->QueryInt(QStringLiteral("select seq from vqm_seq")), 1);
    // Begun directly, outside the guard, so the test must roll it back itself.
    dal->Database().BeginTransaction();
    EXPECT_THROW(dal->Database().BeginTransaction(), EvqError); // transactions do not nest
    dal->RollbackTransaction();
}

// Both savepoints share a name; the first is undone without Release and the second is kept. The
// outer transaction stays open until tx.Commit, and only rows 1 and 3 are left.
TEST_F(TDALFixture, SavepointUndoesOnlyItsOwnWrites) {
    auto dal = Open(Path());
    dal->ExecSQL(QStringLiteral("create table t (x int)"));
    TSQLiteTransaction tx(*dal);
    dal->ExecSQL(QStringLiteral("insert into t values (1)"));
    {
        TSQLiteSavepoint sp(*dal, QStringLiteral("step"));
        dal->ExecSQL(QStringLiteral("insert into t values (2)"));
    } // left without Release: rolled back to the savepoint
    {
        TSQLiteSavepoint sp(*dal, QStringLiteral("step"));
        dal->ExecSQL(QStringLiteral("insert into t values (3)"));
        sp.Release();
    }
    EXPECT_TRUE(dal->InTransaction());
    tx.Commit();
    EXPECT_EQ(dal->QueryList(QStringLiteral("select x from t order by x")), (QStringList{"1", "3"}));
    // A savepoint name carrying SQL is rejected with EvqError before it reaches SQLite.
    EXPECT_THROW(TSQLiteSavepoint(*dal, QStringLiteral("x; drop table t")), EvqError);
}

// Query returns the first column of the first row ("x" by the ordering) and an empty QString when
// no row matches. Malformed SQL and a missing table both raise EvqSQLiteError.
TEST_F(TDALFixture, QueriesAndErrors) {
    auto dal = Open(Path());
    dal->ExecSQL(QStringLiteral("create table t (a text, b double)"));
    dal->ExecSQL(QStringLiteral("insert into t values ('x', 1.5), ('y', 2.5)"));
    EXPECT_EQ(dal->Query(QStringLiteral("select a from t order by a")), QStringLiteral("x"));
    EXPECT_EQ(dal->Query(QStringLiteral("select a from t where 0")), QString());
    EXPECT_DOUBLE_EQ(dal->QueryDouble(QStringLiteral("select b from t where a='y'")), 2.5);
    EXPECT_EQ(dal->QueryList(QStringLiteral("select a from t order by a")), (QStringList{"x", "y"}));
    EXPECT_TRUE(dal->QueryHashList(QStringLiteral("select a from t")).contains(QStringLiteral("y")));
    EXPECT_FALSE(dal->ViewExists(QStringLiteral("t")));
    EXPECT_THROW(dal->ExecSQL(QStringLiteral("selec nonsense")), EvqSQLiteError);
    EXPECT_THROW(dal->ExecSQL(QStringLiteral("insert into missing values (1)")), EvqSQLiteError);
}

// Declared names map regardless of case and ignore a length such as "(40)"; datetime maps to
// ftFloat. An unmapped name raises an error that quotes it, and ftUnknown maps back to an empty
// name.
TEST(TFieldTypes, NamesMapBothWays) {
    const struct {
        const char* Decl;
        TvqFieldType Type;
    } cases[] = {{"uint64", ftLargeint},  {"BIGINT", ftLargeint},        {"int", ftInteger},
                 {"Cardinal", ftInteger}, {"VARCHAR(40)", ftWideString}, {"text", ftWideString},
                 {"datetime", ftFloat},   {"double", ftFloat},           {"blob", ftBlob}};
    for (const auto& c : cases)
        EXPECT_EQ(TranscodeFieldTypeFromName(QString::fromLatin1(c.Decl)), c.Type) << c.Decl;
    try {
        TranscodeFieldTypeFromName(QStringLiteral("numeric"));
        FAIL() << "no error";
    } catch (const EvqError& e) {
        EXPECT_STREQ(e.what(), "Unmapped sqlite data type: numeric");
    }
    EXPECT_EQ(TranscodeFieldTypeToName(ftLargeint), QStringLiteral("uint64"));
    EXPECT_EQ(TranscodeFieldTypeToName(ftInteger), QStringLiteral("int"));
    EXPECT_EQ(TranscodeFieldTypeToName(ftWideString), QStringLiteral("text"));
    EXPECT_EQ(TranscodeFieldTypeToName(ftFloat), QStringLiteral("double"));
    EXPECT_EQ(TranscodeFieldTypeToName(ftBlob), QStringLiteral("blob"));
    EXPECT_EQ(TranscodeFieldTypeToName(ftUnknown), QString());
}

// A new dataset holds only the uuid key as ftLargeint, and asking again by name returns the same
// object.
TEST_F(TDALFixture, DatasetCreatesAndWidensTables) {
    auto dal = Open(Path());
    TSQLiteDataset& ds = dal->GetDataset(QStringLiteral("TAGDEF"));
    ASSERT_EQ(ds.FieldsCount(), 1);
    EXPECT_EQ(ds.GetFieldDef(0).FieldName, QStringLiteral("uuid"));
    EXPECT_EQ(ds.GetFieldDef(0).DataType, ftLargeint);
    EXPECT_EQ(&dal->GetDataset(QStringLiteral("TAGDEF")), &ds);

    // Added definitions reach the table only through CreateFields, and FieldsCount only counts
    // them after UpdateFieldsDefs reads the table again.
    ds.AddFieldDef(QStringLiteral("TAG_LABEL"), ftWideString);
    ds.AddFieldDef(QStringLiteral("TAG_ATTR"), ftInteger);
    ds.CreateFields();
    ds.UpdateFieldsDefs();
    ASSERT_EQ(ds.FieldsCount(), 3);
    EXPECT_EQ(ds.GetFieldDef(1).DeclType.toLower(), QStringLiteral("text"));
    EXPECT_EQ(ds.GetFieldDef(2).DataType, ftInteger);

    // Widening again: the existing columns are skipped silently.
    ds.AddFieldDef(QStringLiteral("TAG_COLOR"), ftInteger);
    EXPECT_NO_THROW(ds.CreateFields());
    ds.UpdateFieldsDefs();
    EXPECT_EQ(ds.FieldsCount(), 4);

    // Any other failure is reported.
    dal->ExecSQL(QStringLiteral("drop table TAGDEF"));
    // With the table dropped, adding a column fails inside SQLite, which is not the skipped
    // already-exists case.
    ds.AddFieldDef(QStringLiteral("MORE"), ftFloat);
    EXPECT_THROW(ds.CreateFields(), EvqSQLiteError);
    EXPECT_THROW(dal->GetDataset(QStringLiteral("bad name; drop")), EvqError);
}

// 200 rows of 3000 random bytes, about 600 KB, written in one transaction. The copy goes into a
// folder that does not exist yet, must pass integrity_check with every row, and must leave no
// ".part" file behind.
TEST_F(TDALFixture, BackupIsACompleteDatabase) {
    auto dal = Open(Path());
    dal->ExecSQL(QStringLiteral("create table t (x blob)"));
    {
        TSQLiteTransaction tx(*dal);
        for (int i = 0; i < 200; ++i)
            dal->ExecSQL(QStringLiteral("insert into t values (randomblob(3000))"));
        tx.Commit();
    }
    const QString target = Dir.filePath(QStringLiteral("backups/copy.db"));
    dal->BackupTo(target);
    auto copy = Open(target);
    EXPECT_EQ(copy->Query(QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(copy->QueryInt(QStringLiteral("select count(*) from t")), 200);
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
}

// The folder is not empty, so the finished copy cannot take its name. The folder's contents must
// survive and no ".part" file may remain.
TEST_F(TDALFixture, FailingBackupRaisesAndLeavesTargetAlone) {
    auto dal = Open(Path());
    dal->ExecSQL(QStringLiteral("create table t (x int)"));
    // The target is a folder holding a file: the finished copy cannot replace it.
    const QString target = Dir.filePath(QStringLiteral("occupied"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/inner")));
    EXPECT_THROW(dal->BackupTo(target), EvqError);
    EXPECT_TRUE(QDir(target + QStringLiteral("/inner")).exists());
    EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
    // A target whose folder cannot be made.
    QFile f(Dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(dal->BackupTo(Dir.filePath(QStringLiteral("file/sub/copy.db"))), EvqError);
}

// 1/3 comes out with 15 significant digits and 1e20 in exponent form, always with a dot.
TEST(TNumText, FloatLiteralsIgnoreTheLocale) {
    // Under LC_ALL=de_DE.UTF-8 (see CMakeLists.txt) the C library's separator is ",".
    const struct {
        double Value;
        const char* Text;
    } cases[] = {{0.5, "0.5"},    {-2.25, "-2.25"},
                 {1e20, "1e+20"}, {45000.125, "45000.125"},
                 {0.1, "0.1"},    {1.0 / 3.0, "0.333333333333333"},
                 {0, "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(VqFloatToText(c.Value), QString::fromLatin1(c.Text));
    // Proof that the locale run is one: the C library itself writes a comma there.
    if (qgetenv("LC_ALL").startsWith("de_DE")) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 0.5);
        EXPECT_STREQ(buf, "0,5");
    }
    // Both 64-bit extremes must print exactly. "4x" is refused rather than read as 4, and quoting
    // doubles the apostrophe and drops the NUL character.
    EXPECT_EQ(VqIntToText(-9223372036854775807LL - 1), QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(VqUIntToText(18446744073709551615ULL), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(VqTextToInt(QStringLiteral("-42")), -42);
    EXPECT_FALSE(VqTextToInt(QStringLiteral("4x")).has_value());
    EXPECT_EQ(VqSqlQuote(QStringLiteral("it's") + QChar(0) + QStringLiteral("x")),
              QStringLiteral("'it''sx'"));
}

// Two connections on one database (two processes writing one library) never draw the same
// number, whichever commits first and whether or not they roll back.
TEST_F(TDALFixture, TwoConnectionsNeverHandOutTheSameNumber) {
    // Every number handed out goes into seen; a repeat makes insert return false and fails the
    // test.
    auto a = Open(Path()), b = Open(Path());
    std::set<uint64_t> seen;
    auto take = [&](TSQLiteDAL& ADal, int ACount) {
        std::vector<uint64_t> got;
        for (int i = 0; i < ACount; ++i) {
            got.push_back(ADal.GetNextSequence());
            EXPECT_TRUE(seen.insert(got.back()).second) << got.back();
        }
        return got;
    };
    // Numbers drawn outside a transaction (as the model makes its objects) and inside one; a
    // rollback gives back what was drawn since the last commit, to its own connection only.
    for (int round = 0; round < 4; ++round) {
        take(*a, 70); // past one reserved block
        {
            TSQLiteTransaction tx(*b);
            const auto got = take(*b, 40);
            // Odd rounds commit b's 40 numbers. Even rounds roll them back, so they may legally be
            // drawn again and are taken out of seen.
            if (round % 2) {
                tx.Commit();
            } else {
                for (uint64_t n : got)
                    seen.erase(n);
            }
        }
        // Drawing on a after b's commit or rollback checks that a never hands out a number b still
        // holds.
        TSQLiteTransaction tx(*a);
        take(*a, 3);
        tx.Commit();
    }
    // The table stays ahead of every number committed.
    EXPECT_GE(uint64_t(a->QueryInt(QStringLiteral("select seq from vqm_seq"))), *seen.rbegin());
}
