/*
 * Tests the data-object layer on a real SQLite file. TTestMgr owns a primary collection of TTestDO
 * rows in table TESTDO, and TCollFixture gives each test a fresh database, a relation manager and
 * a manager whose keys carry stamp (1, 5). Objects are created and edited between StartTransaction
 * and SaveTransaction or inside a TvqCTTransaction guard. The save turns each object's pending
 * state into a statement through ObjDirect, while a rollback or a refused statement returns every
 * collection to the stored rows. Mgr->Reads records the condition of each read, so tests can see
 * what was read again.
 */
#include "TestMgr.h"

#include "persistence/GlobalMgrCT.h"
#include "persistence/NumText.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <clocale>
#include <cmath>

namespace {

// Each test gets a new temporary folder, so the database starts empty and no state passes between
// tests.
struct TCollFixture : ::testing::Test {
    QTemporaryDir Dir;
    TSQLiteDAL DAL;
    std::shared_ptr<TvqDORelMgr> RelMgr = std::make_shared<TvqDORelMgr>();
    std::unique_ptr<TTestMgr> Mgr;

    // The database file and the sequence table are set on the DAL before the manager is made. The
    // relationships are set before LoadObjects reads the rows.
    void SetUp() override {
        DAL.SetDatabaseName(Dir.filePath(QStringLiteral("vqmnotes.db")));
        DAL.SetSeqTableName(QStringLiteral("vqm_seq"));
        Mgr = std::make_unique<TTestMgr>(&DAL, VqMakeKeyStamp(1, 5));
        Mgr->SetRelationships(RelMgr);
        Mgr->LoadObjects();
    }

    // Creates and commits objects named by the list.
    std::vector<std::shared_ptr<TTestDO>> Stored(const QStringList& ANames) {
        std::vector<std::shared_ptr<TTestDO>> r;
        Mgr->StartTransaction();
        for (const QString& n : ANames)
            r.push_back(Mgr->Create(n));
        Mgr->SaveTransaction();
        return r;
    }

    // "key:name" of every stored row, and of every live member, in key order.
    QStringList DbRows() {
        return DAL.QueryList(QStringLiteral("select uuid || ':' || NAME from TESTDO order by uuid"));
    }
    // Uses the same "key:name" form as DbRows, built from the collection in memory and kept in key
    // order by the map, so the two lists compare directly. Deleted members are left out.
    QStringList Members() {
        std::map<uint64_t, QString> m;
        for (const auto& o : *Mgr->Items)
            if (!o->IsDeleted())
                m[o->Key()] = VqUIntToText(o->Key()) + QLatin1Char(':') + static_cast<TTestDO&>(*o).Name();
        QStringList r;
        for (const auto& [k, v] : m)
            r << v;
        return r;
    }
};

} // namespace

// A key keeps the stamp in its high half and the sequence in its low 32 bits. Stamp (1, 5) is
// 0x01000005 in the high half, with the first value in the top byte, as stamp (2, 0x123456) giving
// 0x02123456 shows.
TEST_F(TCollFixture, KeysCarryTheStampAndTheSequence) {
    EXPECT_EQ(VqMakeKeyStamp(1, 5), 0x0100000500000000ull);
    // After this call the next sequence drawn is 7, and a non-zero argument to MakeUUID is
    // returned unchanged.
    DAL.CheckSequence(6);
    EXPECT_EQ(Mgr->Items->MakeUUID(0), 0x0100000500000007ull);
    EXPECT_EQ(Mgr->Items->MakeUUID(42), 42u);
    EXPECT_EQ(TvqDOCollection::ExtractSequence(0x0100000500000007ull), 7u);

    Mgr->StartTransaction();
    auto o = Mgr->Create(QStringLiteral("a"));
    // The creation draws 8, and an insert marks only the key and the name in its update map.
    EXPECT_EQ(o->Key(), 0x0100000500000008ull);
    EXPECT_EQ(o->DOState(), dosInserted);
    EXPECT_EQ(o->UpdMap(), (1u << TvqDataObject::fiUUID) | (1u << TTestDO::fiName));
    // Creating another object under a key already in use throws.
    EXPECT_THROW(Mgr->Items->CreateObject(nullptr, o->Key()), EvqError);
    Mgr->SetKeyStamp(VqMakeKeyStamp(2, 0x123456)); // per installation, set at start-up
    // The new stamp affects only later keys, and the sequence goes on from 8 to 9 across stamps.
    EXPECT_EQ(Mgr->Create(QStringLiteral("b"))->Key(), 0x0212345600000009ull);
    Mgr->SaveTransaction();
    EXPECT_EQ(o->DOState(), dosLoaded);
    EXPECT_EQ(DbRows().first(), VqUIntToText(o->Key()) + QStringLiteral(":a"));
    // Once saved, the stored sequence is the highest number drawn, 9.
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select seq from vqm_seq")), 9);
}

// dorsHit with 3 asks for a refresh on every third call. A refresh resets the hit count and reads
// all rows (condition 1=1).
TEST_F(TCollFixture, RefreshStrategiesCountHits) {
    auto& items = *Mgr->Items;
    items.SetRefreshStrategy(dorsHit, 3);
    EXPECT_FALSE(items.NeedsRefresh());
    EXPECT_FALSE(items.NeedsRefresh());
    EXPECT_TRUE(items.NeedsRefresh());
    items.RefreshFromDatabase();
    EXPECT_EQ(items.RefreshHits(), 0);
    // That read satisfies LoadOnce, AlwaysLoad asks again, and DoNotLoad asks once after
    // SetRefreshRequired and then stops. TTL 3600 does not ask just after a read.
    EXPECT_EQ(Mgr->Reads.last(), QStringLiteral("(1=1)"));

    items.SetRefreshStrategy(dorsLoadOnce);
    EXPECT_FALSE(items.NeedsRefresh()); // read already
    items.SetRefreshStrategy(dorsAlwaysLoad);
    EXPECT_TRUE(items.NeedsRefresh());
    items.SetRefreshStrategy(dorsDoNotLoad);
    EXPECT_FALSE(items.NeedsRefresh());
    items.SetRefreshRequired(true);
    EXPECT_TRUE(items.NeedsRefresh());
    EXPECT_FALSE(items.NeedsRefresh());
    items.SetRefreshStrategy(dorsTTL, 3600);
    EXPECT_FALSE(items.NeedsRefresh());

    TvqGarbageCollector gc;
    auto q = TvqDOCollection::CreateQuery(Mgr->Items, &gc);
    // A query made from the base collection refuses a refresh strategy, and the base refuses a
    // filter for deleted objects; both throw.
    EXPECT_THROW(q->SetRefreshStrategy(dorsHit, 1), EvqError);
    EXPECT_THROW(Mgr->Items->Filtered(dofoDeleted), EvqError);
}

// RegisterRelationship builds SQLWhere from the foreign key, with [SELF.KEY] standing for the
// owner's key. Up to two property conditions are joined by AND or OR. A custom where clause is
// kept verbatim and flagged, and a name used twice throws. EvalFixedProps checks only the property
// conditions, against an object in memory.
TEST(TRelations, ConditionsAreBuiltAndEvaluated) {
    auto coll = TvqDOCollection::CreatePrimary(TTestDO::ClassInfo(), nullptr);
    TvqDORelMgr rm;
    auto childs =
        rm.RegisterRelationship(QStringLiteral("Tag.Childs"), coll, coll, QStringLiteral("PARENT_ID"));
    EXPECT_EQ(childs->SQLWhere, QStringLiteral("PARENT_ID=[SELF.KEY]"));
    EXPECT_FALSE(childs->CustomSQL);
    EXPECT_THROW(rm.RegisterRelationship(QStringLiteral("Tag.Childs"), coll, coll, QStringLiteral("X")),
                 EvqError);
    auto custom =
        rm.RegisterRelationship(QStringLiteral("C"), coll, coll, QString(), QStringLiteral("BIG < 0"));
    EXPECT_TRUE(custom->CustomSQL);
    EXPECT_EQ(custom->SQLWhere, QStringLiteral("BIG < 0"));

    const struct {
        const char* FK;
        const char* P1;
        TvqDORelationComp C1;
        uint64_t V1;
        TvqDORelationOp Op;
        const char* P2;
        TvqDORelationComp C2;
        uint64_t V2;
        const char* Where;
    } cases[] = {
        {"PARENT_ID", "ATTR", dorcAttr, 8, doroNone, "", dorcNull, 0,
         "PARENT_ID=[SELF.KEY] AND BIN_AND(ATTR,8)<>0"},
        {"PARENT_ID", "COUNT_", dorcGreater, 3, doroAND, "ATTR", dorcEqual, 1,
         "PARENT_ID=[SELF.KEY] AND ((COUNT_ > 3) AND (ATTR = 1))"},
        {"", "COUNT_", dorcLessEqual, 2, doroOR, "COUNT_", dorcNotEqual, 7,
         "((COUNT_ <= 2) OR (COUNT_ <> 7))"},
        {"PARENT_ID", "COUNT_", dorcNull, 0, doroNone, "", dorcNull, 0, "PARENT_ID=[SELF.KEY]"},
    };
    // COUNT_ is 5, and ATTR has bit 8 set but is not 1. Case 1 holds (bit 8). Case 2 fails, since
    // 5 > 3 holds but ATTR = 1 does not. Case 3 holds, since 5 <> 7. Case 4 has no property
    // condition, so it holds.
    TTestDO o;
    o.SetCount(5);
    o.SetAttrBits(0x80000009u);
    const bool expected[] = {true, false, true, true};
    int i = 0;
    for (const auto& c : cases) {
        auto r = rm.RegisterRelationship(QStringLiteral("R%1").arg(i), coll, coll, QString::fromLatin1(c.FK),
                                         QString::fromLatin1(c.P1), c.C1, c.V1, c.Op,
                                         QString::fromLatin1(c.P2), c.C2, c.V2);
        EXPECT_EQ(r->SQLWhere, QString::fromLatin1(c.Where));
        EXPECT_EQ(r->EvalFixedProps(o), expected[i]) << c.Where;
        ++i;
    }
}

// The children of an object are read once, by the relation's condition with its key filled in.
// Later calls return the same instance and count a cache hit, and an unknown relation name throws.
// Each cached instance is registered with the relation manager, which moves members between
// instances in memory when a foreign key changes.
TEST_F(TCollFixture, CachedCollectionsFollowForeignKeysAndUnregister) {
    auto objs =
        Stored({QStringLiteral("root"), QStringLiteral("other"), QStringLiteral("c1"), QStringLiteral("c2")});
    Mgr->StartTransaction();
    objs[2]->SetParentId(objs[0]->Key());
    objs[3]->SetParentId(objs[0]->Key());
    Mgr->SaveTransaction();

    // Taken first so the check below can show that exactly one cached instance was added.
    const int before = RelMgr->InstanceCount();
    bool cached = true;
    auto childs = objs[0]->GetCachedCollection(QStringLiteral("Test.Childs"), &cached);
    EXPECT_TRUE(cached); // read now
    EXPECT_EQ(Mgr->Reads.last(),
              QStringLiteral("(PARENT_ID=") + VqUIntToText(objs[0]->Key()) + QLatin1Char(')'));
    EXPECT_EQ(childs->Count(), 2);
    EXPECT_EQ(childs->Name(), QStringLiteral("Test.Childs"));
    EXPECT_EQ(childs->RelFromObj(), objs[0].get());
    EXPECT_EQ(objs[0]->GetCachedCollection(QStringLiteral("Test.Childs"), &cached), childs);
    EXPECT_TRUE(cached);
    EXPECT_EQ(childs->StatsCacheHits(), 1);
    EXPECT_THROW(objs[0]->GetCachedCollection(QStringLiteral("Nope")), EvqError);
    EXPECT_EQ(RelMgr->InstanceCount(), before + 1);
    EXPECT_EQ(RelMgr->FindRelationshipsToBaseColl(Mgr->Items.get(), QStringLiteral("PARENT_ID")).size(), 1u);

    auto others = objs[1]->GetCachedCollection(QStringLiteral("Test.Childs"));
    EXPECT_EQ(others->Count(), 0);
    objs[2]->SetParentId(objs[1]->Key()); // moves from one instance to the other, in memory
    EXPECT_EQ(childs->Count(), 1);
    EXPECT_EQ(others->Count(), 1);
    EXPECT_TRUE(others->Contains(objs[2]->Key()));

    // A cached collection that is freed leaves the relation manager.
    objs[1]->FreeCachedCollections();
    others.reset();
    // The count is back to before + 1 with only childs registered, so the key change below cannot
    // reach the freed instance.
    EXPECT_EQ(RelMgr->InstanceCount(), before + 1);
    objs[2]->SetParentId(objs[0]->Key()); // nothing stale is touched
    EXPECT_EQ(childs->Count(), 2);
    Mgr->RollbackTransaction();
}

// A rollback reads the changed objects again by key list when there are at most 1000 of them. At
// 1001 it reads the whole table instead (1=1). Either way the stored name and the loaded state
// come back.
TEST_F(TCollFixture, RollbackRereadsByKeyListUpTo1000) {
    QStringList names;
    for (int i = 0; i < 1001; ++i)
        names << QStringLiteral("n%1").arg(i);
    auto objs = Stored(names);
    for (int n : {1000, 1001}) {
        Mgr->StartTransaction();
        for (int i = 0; i < n; ++i)
            objs[size_t(i)]->SetName(QStringLiteral("changed"));
        Mgr->Reads.clear();
        Mgr->RollbackTransaction();
        ASSERT_EQ(Mgr->Reads.size(), 1);
        if (n == 1000)
            EXPECT_TRUE(Mgr->Reads[0].startsWith(QStringLiteral("(UUID IN (") + VqUIntToText(objs[0]->Key()) +
                                                 QStringLiteral(", ")));
        else
            EXPECT_EQ(Mgr->Reads[0], QStringLiteral("(1=1)"));
        EXPECT_EQ(objs[5]->Name(), QStringLiteral("n5"));
        EXPECT_EQ(objs[5]->DOState(), dosLoaded);
    }
}

// A trigger refuses the insert of "boom", the third of five pending statements, after an update
// and a delete have already run. The commit must undo them and leave no transaction open. Rows,
// members, the name and the sequence must be restored, the deleted object put back as the same
// instance, and every object created in the transaction detached.
TEST_F(TCollFixture, AbortedStatementLeavesNothingAndRollsEveryCollectionBack) {
    auto objs = Stored({QStringLiteral("keep"), QStringLiteral("gone")});
    DAL.ExecSQL(QStringLiteral("create trigger no_boom before insert on TESTDO when new.NAME = 'boom' "
                               "begin select raise(abort, 'boom refused'); end"));
    const QStringList rowsBefore = DbRows();
    const uint64_t seqBefore = DAL.SeqLast();

    // The guard opens the transaction on the manager for the edits that follow.
    TvqCTTransaction txn(*Mgr);
    objs[0]->SetName(QStringLiteral("renamed"));            // 1: update
    Mgr->Items->DeleteObject(objs[1]->Key(), dodmPhysical); // 2: delete
    auto boom = Mgr->Create(QStringLiteral("boom"));        // 3: insert, refused
    auto a = Mgr->Create(QStringLiteral("a"));              // 4
    auto c = Mgr->Create(QStringLiteral("c"));              // 5
    try {
        txn.Commit();
        FAIL() << "no error";
    } catch (const EvqError& e) {
        const QString msg = QString::fromUtf8(e.what());
        // The message is fixed text followed by the database's own error message.
        EXPECT_TRUE(
            msg.startsWith(QString::fromUtf8("Error while saving updates.\xC2\xA4"
                                             "Changes have been cancelled to ensure data integrity.\xC2\xA4"
                                             "The error message was:\xC2\xA4")))
            << e.what();
        EXPECT_TRUE(msg.contains(QStringLiteral("boom refused")));
    }
    EXPECT_FALSE(DAL.InTransaction());
    EXPECT_FALSE(Mgr->InTransaction());
    EXPECT_EQ(DbRows(), rowsBefore);
    EXPECT_EQ(Members(), rowsBefore);
    EXPECT_EQ(objs[0]->Name(), QStringLiteral("keep"));
    EXPECT_EQ(Mgr->Items->GetItem(objs[1]->Key()), objs[1]); // re-indexed, not read again as a copy
    EXPECT_EQ(Mgr->Items->Count(), 2);
    EXPECT_EQ(DAL.SeqLast(), seqBefore);
    for (const auto& o : {a, boom, c}) {
        EXPECT_EQ(o->DOState(), dosDeletedVirtual);
        EXPECT_EQ(o->BaseCollection(), nullptr);
        EXPECT_FALSE(Mgr->Items->Contains(o->Key()));
    }

    // Numbers come again, but never onto a live object; the next save is clean.
    Mgr->StartTransaction();
    auto again = Mgr->Create(QStringLiteral("again"));
    // The sequence number given back by the rollback is handed out again, but to a new object and
    // not the detached one.
    EXPECT_EQ(again->Key(), boom->Key());
    EXPECT_NE(again, boom);
    Mgr->SaveTransaction();
    EXPECT_EQ(DbRows().size(), 3);
    EXPECT_EQ(Members(), DbRows());
}

// Leaving the guard's scope without Commit, here through an exception, rolls everything back. The
// edit and the new object vanish from memory and from the table.
TEST_F(TCollFixture, TransactionGuardLeftByAnErrorRollsBack) {
    auto objs = Stored({QStringLiteral("keep")});
    const QStringList rowsBefore = DbRows();
    try {
        TvqCTTransaction txn(*Mgr);
        objs[0]->SetName(QStringLiteral("renamed"));
        Mgr->Create(QStringLiteral("new"));
        throw EvqError("the work failed");
    } catch (const EvqError&) {
    }
    EXPECT_FALSE(Mgr->InTransaction());
    EXPECT_EQ(objs[0]->Name(), QStringLiteral("keep"));
    EXPECT_EQ(Members(), rowsBefore);
    EXPECT_EQ(DbRows(), rowsBefore);
    // A committed guard keeps its work, and a second Commit changes nothing.
    TvqCTTransaction txn(*Mgr);
    objs[0]->SetName(QStringLiteral("renamed"));
    txn.Commit();
    EXPECT_NO_THROW(txn.Commit());
    EXPECT_NE(DbRows(), rowsBefore);
    EXPECT_EQ(Members(), DbRows());
}

// A query copied while the created object was a member must drop it after the rollback instead of
// keeping it.
TEST_F(TCollFixture, OldReferencesStaySafeAfterRollback) {
    Mgr->StartTransaction();
    auto first = Mgr->Create(QStringLiteral("first"));
    TvqGarbageCollector gc;
    auto q = Mgr->Items->CopyAsQuery(gc);
    Mgr->RollbackTransaction();
    Mgr->StartTransaction();
    auto second = Mgr->Create(QStringLiteral("second"));
    Mgr->SaveTransaction();
    // The rolled-back object is detached: reading and setting it is harmless and never saved.
    first->SetName(QStringLiteral("touched"));
    first->SaveImmediate();
    EXPECT_EQ(first->Name(), QStringLiteral("touched"));
    // Edits on the detached object change it in memory only; the table holds the saved object
    // alone.
    EXPECT_EQ(q->Count(), 0); // the view drops it as deleted
    EXPECT_EQ(DbRows(), QStringList{VqUIntToText(second->Key()) + QStringLiteral(":second")});
    // Objects outlive their collections safely too.
    std::weak_ptr<TvqDOCollection> weakItems = Mgr->Items;
    auto keep = second;
    auto view = TvqDOCollection::CreateQuery(Mgr->Items, nullptr);
    view->Add(keep->Key(), keep);
    // Destroying the manager frees the base collection and detaches the surviving object. The view
    // keeps its member but throws on FindOrAdd.
    Mgr.reset();
    EXPECT_TRUE(weakItems.expired());
    EXPECT_EQ(keep->BaseCollection(), nullptr);
    keep->SetName(QStringLiteral("after"));
    EXPECT_THROW(view->FindOrAdd(1, false), EvqError);
    EXPECT_EQ(view->Items().size(), 1u);
}

// A virtual deletion undone by rollback leaves nothing for the next save to write. Deletions that
// were committed stay deleted through a later rollback: the physical one out of the collection,
// and the virtual one as a flag on its row.
TEST_F(TCollFixture, DeletionsRollBackCleanlyAndCommittedOnesStayDeleted) {
    auto objs = Stored({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // A cancelled virtual deletion is not written by the next save.
    Mgr->StartTransaction();
    objs[0]->Delete(dodmVirtual);
    Mgr->RollbackTransaction();
    EXPECT_EQ(objs[0]->DOState(), dosLoaded);
    EXPECT_FALSE(objs[0]->IsDeleted());
    Mgr->StartTransaction();
    // An unchanged statement count shows that the save after the rollback found nothing pending.
    const int run = Mgr->ObjDirect().StatementsRun();
    Mgr->SaveTransaction();
    EXPECT_EQ(Mgr->ObjDirect().StatementsRun(), run);
    // No row has a non-zero ATTR, so no deleted flag reached the table.
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select count(*) from TESTDO where ATTR <> 0")), 0);

    // Committed deletions are never resurrected by a later rollback.
    Mgr->StartTransaction();
    Mgr->Items->DeleteObject(objs[1]->Key(), dodmPhysical);
    objs[2]->Delete(dodmVirtual);
    Mgr->SaveTransaction();
    EXPECT_EQ(DbRows().size(), 2);
    Mgr->StartTransaction();
    objs[0]->SetName(QStringLiteral("z"));
    Mgr->RollbackTransaction();
    EXPECT_EQ(Mgr->Items->GetItem(objs[1]->Key()), nullptr);
    EXPECT_EQ(Mgr->Items->Count(), 2);
    EXPECT_EQ(objs[2]->DOState(), dosDeletedVirtual);
    EXPECT_TRUE(objs[2]->IsDeleted());
    // ATTR is compared as a sign-extended 32-bit value of the deleted flag.
    EXPECT_EQ(
        DAL.QueryInt(QStringLiteral("select ATTR from TESTDO where uuid=") + VqUIntToText(objs[2]->Key())),
        int64_t(int32_t(doaDeleted)));
}

// BuildStatement turns an object state and an update map into SQL. Floats and texts are written as
// literals, with quotes doubled, blobs as named parameters, deletes by key, and inserts and
// replace-inserts with only the mapped columns. An update with an empty map or a loaded state
// gives no SQL.
TEST_F(TCollFixture, StatementsUseFloatLiteralsNamesAndParameters) {
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // the separator must stay "."
    auto o = Stored({QStringLiteral("x")})[0];
    const QString k = VqUIntToText(o->Key());
    TvqDODirectObj& ch = Mgr->ObjDirect();
    auto& items = *Mgr->Items;
    const auto bit = [](int i) {
        return uint64_t(1) << i;
    };

    o->SetRatio(0.5);
    EXPECT_EQ(ch.BuildStatement(items, *o, dosUpdated, bit(TTestDO::fiRatio)).SQL,
              QStringLiteral("update TESTDO set RATIO=0.5 where (uuid=") + k + QLatin1Char(')'));
    o->SetName(QStringLiteral("it's"));
    EXPECT_EQ(ch.BuildStatement(items, *o, dosUpdated, bit(TTestDO::fiName)).SQL,
              QStringLiteral("update TESTDO set NAME='it''s' where (uuid=") + k + QLatin1Char(')'));
    o->SetData(QByteArray("\x01\x02", 2));
    const TvqDOStatement blob = ch.BuildStatement(items, *o, dosUpdated, bit(TTestDO::fiData));
    EXPECT_EQ(blob.SQL, QStringLiteral("update TESTDO set DATA=:pBlob8 where (uuid=") + k + QLatin1Char(')'));
    ASSERT_EQ(blob.Params.size(), 1u);
    EXPECT_EQ(std::get<QByteArray>(blob.Params[0].Value), QByteArray("\x01\x02", 2));
    EXPECT_EQ(ch.BuildStatement(items, *o, dosDeletedPhysical, 0).SQL,
              QStringLiteral("delete from TESTDO where (uuid=") + k + QLatin1Char(')'));
    EXPECT_EQ(ch.BuildStatement(items, *o, dosInserted, bit(TTestDO::fiCount)).SQL,
              QStringLiteral("insert into TESTDO (uuid,COUNT_) values (") + k + QStringLiteral(", 0);"));
    EXPECT_EQ(ch.BuildStatement(items, *o, dosInsertUpdate, bit(TTestDO::fiFlag)).SQL,
              QStringLiteral("replace into TESTDO (uuid,FLAG) values (") + k + QStringLiteral(", 0)"));
    EXPECT_TRUE(ch.BuildStatement(items, *o, dosUpdated, 0).SQL.isEmpty()); // nothing to assign: skipped
    EXPECT_TRUE(ch.BuildStatement(items, *o, dosLoaded, ~0ull).SQL.isEmpty());
    // Restores the locale from the environment so that later tests do not run under the German
    // one.
    std::setlocale(LC_ALL, "");
}

// NaN is stored as NULL and minus infinity as a number below zero. The name built with a NUL in
// the middle reads back as "inf".
TEST_F(TCollFixture, OddValuesNeverBreakASave) {
    Mgr->StartTransaction();
    auto nan = Mgr->Create(QStringLiteral("nan"));
    nan->SetRatio(std::nan(""));
    // The NUL character sits inside the name, between "in" and "f".
    auto inf = Mgr->Create(QString(QStringLiteral("in")) + QChar(0) + QStringLiteral("f"));
    inf->SetRatio(-HUGE_VAL);
    Mgr->SaveTransaction();
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select count(*) from TESTDO where RATIO is null")), 1);
    EXPECT_EQ(DAL.Query(QStringLiteral("select NAME from TESTDO where RATIO < 0")), QStringLiteral("inf"));
    // NULL blobs and NULL texts read as empty values.
    DAL.ExecSQL(QStringLiteral("insert into TESTDO (uuid) values (99)"));
    Mgr->Items->RefreshFromDatabase();
    auto o = Mgr->Get(99);
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->Data().isEmpty());
    EXPECT_TRUE(o->Name().isEmpty());
    EXPECT_EQ(o->Count(), 0);
    EXPECT_GE(DAL.SeqLast(), 99u); // keys read never come again
}

// The table is rebuilt with its columns in another order and without some of the class's fields.
// Values are matched to columns by name when writing and when a new manager reads the row back.
// BIG, RATIO and the added COUNT_ therefore all come back intact.
TEST_F(TCollFixture, ColumnsAreFoundByNameInAnyOrder) {
    Mgr.reset();
    DAL.ExecSQL(QStringLiteral("drop table TESTDO"));
    DAL.ExecSQL(
        QStringLiteral("create table TESTDO (BIG uint64, NAME text, DATA blob, uuid uint64 primary key, "
                       "RATIO double, CODE text)"));
    Mgr = std::make_unique<TTestMgr>(&DAL);
    Mgr->SetRelationships(std::make_shared<TvqDORelMgr>());
    Mgr->LoadObjects(); // adds the missing columns at the end
    Mgr->StartTransaction();
    auto o = Mgr->Create(QStringLiteral("named"));
    o->SetBig(-7);
    o->SetRatio(2.5);
    o->SetCount(12);
    Mgr->SaveTransaction();
    // QueryListValue joins the two selected columns as "name=value".
    EXPECT_EQ(DAL.QueryListValue(QStringLiteral("select NAME, BIG from TESTDO")), QStringList{"named=-7"});
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select COUNT_ from TESTDO")), 12);
    Mgr = std::make_unique<TTestMgr>(&DAL);
    Mgr->SetRelationships(std::make_shared<TvqDORelMgr>());
    Mgr->LoadObjects();
    auto r = Mgr->Items->ItemAs<TTestDO>(o->Key());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Name(), QStringLiteral("named"));
    EXPECT_EQ(r->Big(), -7);
    EXPECT_EQ(r->Ratio(), 2.5);
    EXPECT_EQ(r->Count(), 12);
}

// A read of the table during a transaction leaves an object with pending edits as it is, while
// rows new to the collection are still added. After the rollback the read brings in the outside
// change.
TEST_F(TCollFixture, ReadsSkipObjectsBeingEdited) {
    auto o = Stored({QStringLiteral("mine")})[0];
    DAL.ExecSQL(QStringLiteral("update TESTDO set NAME='theirs'"));
    DAL.ExecSQL(QStringLiteral("insert into TESTDO (uuid, NAME) values (500, 'new')"));
    Mgr->StartTransaction();
    o->SetCount(3);
    // The outside change of NAME reaches every row, including the object being edited.
    Mgr->Items->RefreshFromDatabase();
    EXPECT_EQ(o->Name(), QStringLiteral("mine"));
    EXPECT_TRUE(Mgr->Items->Contains(500)); // new rows still arrive
    Mgr->RollbackTransaction();
    EXPECT_EQ(o->Name(), QStringLiteral("theirs"));
}

// Codes are looked up regardless of case, and an empty code finds nothing. When two objects share
// a code, deleting the one found lets the other be found. Changing its code with SetMCode moves it
// in the index, and the rollback undoes both changes.
TEST_F(TCollFixture, CodeIndexToleratesEmptyAndDuplicateCodes) {
    Mgr->StartTransaction();
    auto a = Mgr->Create(QStringLiteral("a"));
    auto b = Mgr->Create(QStringLiteral("b"));
    auto c = Mgr->Create(QStringLiteral("c"));
    a->SetCode(QStringLiteral("http://X.org"));
    b->SetCode(QStringLiteral("http://x.ORG"));
    Mgr->SaveTransaction();
    EXPECT_EQ(Mgr->Items->GetItemByCode(QString()), nullptr);
    auto found = Mgr->Items->GetItemByCode(QStringLiteral("HTTP://x.org"));
    ASSERT_TRUE(found == a || found == b);
    Mgr->StartTransaction();
    // The virtual deletion takes the found object out of the code index, so the look-up below
    // returns the other.
    Mgr->Items->DeleteObject(found->Key(), dodmVirtual);
    auto other = Mgr->Items->GetItemByCode(QStringLiteral("http://x.org"));
    EXPECT_TRUE(other && other != found);
    other->SetMCode(QStringLiteral("elsewhere"));
    EXPECT_EQ(Mgr->Items->GetItemByCode(QStringLiteral("http://x.org")), nullptr);
    EXPECT_EQ(Mgr->Items->GetItemByCode(QStringLiteral("ELSEWHERE")), other);
    Mgr->RollbackTransaction();
    EXPECT_EQ(Mgr->Items->GetItemByCode(QStringLiteral("elsewhere")), nullptr);
    EXPECT_TRUE(Mgr->Items->GetItemByCode(QStringLiteral("http://x.org")));
    (void)c;
}

// Shows how queries made from the base collection follow its changes, how keys are read from text,
// and that a query held by a garbage collector is freed with it.
TEST_F(TCollFixture, MembershipAndSelections) {
    auto objs = Stored({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c")});
    auto& items = *Mgr->Items;
    // Adding another object under a used key lets the first go (detached).
    auto twin = std::make_shared<TTestDO>();
    items.Add(objs[0]->Key(), twin);
    EXPECT_EQ(objs[0]->BaseCollection(), nullptr);
    EXPECT_EQ(items.GetItem(objs[0]->Key()), twin);
    EXPECT_EQ(items.Count(), 3);

    TvqGarbageCollector gc;
    // The copy is owned by gc, which now holds one collection.
    auto q = items.CopyAsQuery(gc);
    EXPECT_EQ(gc.Count(), 1u);
    Mgr->StartTransaction();
    objs[1]->SetIsInactive(true);
    objs[2]->Delete(dodmVirtual);
    // The copy follows the base. The inactive member stays and the deleted one leaves, 3 → 2,
    // while WhereActive keeps only the twin.
    EXPECT_EQ(q->Count(), 2);
    auto active = items.WhereActive(gc);
    EXPECT_EQ(active->Count(), 1);
    Mgr->RollbackTransaction();

    auto q2 = TvqDOCollection::CreateQuery(Mgr->Items, &gc);
    // Keys are read from comma-separated text in order; "junk", which is no key, is skipped.
    q2->AddObjectsFromKeys(VqUIntToText(objs[2]->Key()) + QStringLiteral(",junk,") +
                               VqUIntToText(objs[1]->Key()),
                           QLatin1Char(','), false);
    EXPECT_EQ(q2->AsListOfIDs(),
              VqUIntToText(objs[2]->Key()) + QStringLiteral(", ") + VqUIntToText(objs[1]->Key()));
    // By name, "a" (objs[1]) comes before "c".
    q2->SortByName();
    EXPECT_EQ(q2->First(), objs[1]);
    // AsList by UUID with false puts the largest key first.
    EXPECT_EQ(q2->AsList(QStringLiteral("UUID"), false).front()->Key(),
              std::max(objs[1]->Key(), objs[2]->Key()));
    q2->Clear();
    EXPECT_EQ(q2->Count(), 0);
    std::weak_ptr<TvqDOCollection> temp;
    {
        TvqGarbageCollector scope;
        temp = items.CopyAsQuery(scope);
        EXPECT_FALSE(temp.expired());
    }
    EXPECT_TRUE(temp.expired()); // freed with its scope; the members live on in the base
    EXPECT_EQ(items.Count(), 3);
    items.Clear(); // not forced: a base collection keeps its members
    EXPECT_EQ(items.Count(), 3);
}

// The stream holds an update of a stored key, an insert under a key with another stamp, a physical
// deletion of an unknown key and a closing 0. Merging turns each record into a pending change of
// the base collection that the save then writes. The sequence moves past the inserted key's 70.
TEST_F(TCollFixture, MergedRecordsBecomePendingChanges) {
    auto objs = Stored({QStringLiteral("a")});
    QByteArray buf;
    TvqStreamWriter w(buf);
    TTestDO incoming;
    incoming.SetKey(objs[0]->Key());
    incoming.SetName(QStringLiteral("merged"));
    incoming.SaveToStream(w, dosUpdated, uint64_t(1) << TTestDO::fiName);
    TTestDO fresh;
    fresh.SetKey(VqMakeKeyStamp(1, 9) | 70);
    fresh.SetName(QStringLiteral("fresh"));
    fresh.SaveToStream(w, dosInserted, ~0ull);
    TTestDO unknown;
    unknown.SetKey(12345);
    unknown.SaveToStream(w, dosDeletedPhysical, 0);
    // A zero integer ends the stream, and reading it gives nullptr.
    w.WriteInteger(0);

    Mgr->StartTransaction();
    TvqStreamReader r(buf);
    // The update is applied to the stored instance itself, which is returned marked updated.
    EXPECT_EQ(Mgr->Items->LoadFromStream(r, true, true), objs[0]);
    EXPECT_EQ(objs[0]->DOState(), dosUpdated);
    auto f = Mgr->Items->LoadFromStream(r, true, true);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->DOState(), dosInserted);
    EXPECT_EQ(Mgr->Items->LoadFromStream(r, true, true), nullptr); // unknown deletion: nothing
    EXPECT_EQ(Mgr->Items->LoadFromStream(r, true, true), nullptr); // end
    Mgr->SaveTransaction();
    EXPECT_EQ(DbRows().size(), 2);
    EXPECT_EQ(DAL.Query(QStringLiteral("select NAME from TESTDO where uuid=") + VqUIntToText(objs[0]->Key())),
              QStringLiteral("merged"));
    EXPECT_GE(DAL.SeqLast(), 70u);

    // Not merging: a detached copy that no save sees.
    TvqStreamReader r2(buf);
    auto copy = Mgr->Items->LoadFromStream(r2, false, false);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->LinkToColl());
    EXPECT_EQ(copy->DOState(), dosLoaded);
    EXPECT_NE(copy, objs[0]);
}

// A save with nothing pending runs no statement but still ends the transaction. One invalid object
// fails the whole save, leaving the table and the other objects' edits undone. SaveImmediate
// writes at once only outside a transaction.
TEST_F(TCollFixture, SavesValidateAndCostWhatChanged) {
    auto objs = Stored({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    TvqDODirectObj& ch = Mgr->ObjDirect();
    // Nothing pending: no statement, the transaction still ends.
    Mgr->StartTransaction();
    int run = ch.StatementsRun();
    Mgr->SaveTransaction();
    EXPECT_EQ(ch.StatementsRun(), run);
    EXPECT_FALSE(Mgr->Items->InTransaction());

    // The second of three invalid: nothing written, its message on the last line.
    Mgr->StartTransaction();
    for (auto& o : objs)
        o->SetCount(9);
    // The invalid object is the second of three, so the first has already been checked and must be
    // undone too.
    objs[1]->Invalid = true;
    try {
        Mgr->SaveTransaction();
        FAIL() << "no error";
    } catch (const EvqError& e) {
        EXPECT_TRUE(
            QString::fromUtf8(e.what()).endsWith(QString::fromUtf8("\xC2\xA4Test object is invalid")));
    }
    objs[1]->Invalid = false;
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select count(*) from TESTDO where COUNT_ = 9")), 0);
    EXPECT_EQ(objs[0]->Count(), 0);

    // Outside a transaction a single edit is saved at once, and only that object is written.
    run = ch.StatementsRun();
    objs[2]->SetCount(4);
    objs[2]->SaveImmediate();
    EXPECT_EQ(ch.StatementsRun(), run + 1);
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select count(*) from TESTDO where COUNT_ = 4")), 1);
    // Inside one it waits for the save.
    Mgr->StartTransaction();
    objs[0]->SetCount(5);
    objs[0]->SaveImmediate();
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select count(*) from TESTDO where COUNT_ = 5")), 0);
    Mgr->SaveTransaction();
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select count(*) from TESTDO where COUNT_ = 5")), 1);
    // Registering a null data set throws.
    EXPECT_THROW(Mgr->RegisterDSInTransaction(nullptr), EvqError);
}

namespace {

// Records every channel call, and for writes the number of collections and whether the database
// transaction is still open, so the test can check the order. Setting Fail makes the write throw.
struct TFakeFiler : IvqFilerChannel {
    QStringList Log;
    bool Fail = false;
    TSQLiteDAL* DAL = nullptr;
    void SetStorageFolder(const QString& AFolder) override { Log << QStringLiteral("folder ") + AFolder; }
    void RegisterCollection(TvqDOCollection&) override {}
    void WriteTransaction(const std::vector<TvqDOCollection*>& ACollections) override {
        Log << QStringLiteral("write %1 open=%2").arg(ACollections.size()).arg(DAL->InTransaction());
        if (Fail)
            throw EvqError("disk full");
    }
    void CommitTransaction() override { Log << QStringLiteral("commit"); }
    void RollbackTransaction() override { Log << QStringLiteral("rollback"); }
};

// Reports synchronisation as on, with a fixed folder.
struct TFakeSync : IvqSyncState {
    bool IsSynchronised() const override { return true; }
    QString SyncFolder() const override { return QStringLiteral("/sync"); }
};

} // namespace

// While the channel is not enabled a save does not call it. Once enabled with a folder, each save
// writes to it while the database transaction is still open and then commits it. A write that
// throws rolls the channel back, and nothing is stored (2 rows). Disabled again, the channel is
// not called.
TEST_F(TCollFixture, FileChannelWritesBeforeTheDatabaseCommitsAndUndoesOnFailure) {
    auto filer = std::make_unique<TFakeFiler>();
    TFakeFiler* f = filer.get();
    f->DAL = &DAL;
    Mgr->SetObjFiler(std::move(filer));
    Mgr->StartTransaction();
    Mgr->Create(QStringLiteral("a"));
    Mgr->SaveTransaction();
    EXPECT_TRUE(f->Log.isEmpty()); // synchronisation off

    Mgr->EnableFilerDAL(QStringLiteral("/shared"));
    Mgr->StartTransaction();
    Mgr->Create(QStringLiteral("b"));
    Mgr->SaveTransaction();
    EXPECT_EQ(f->Log, (QStringList{"folder /shared", "write 1 open=1", "commit"}));

    f->Log.clear();
    f->Fail = true;
    Mgr->StartTransaction();
    Mgr->Create(QStringLiteral("c"));
    EXPECT_THROW(Mgr->SaveTransaction(), EvqError);
    // The row for "c" is not stored, because the channel failed before the database commit.
    EXPECT_EQ(f->Log, (QStringList{"write 1 open=1", "rollback"}));
    EXPECT_EQ(DbRows().size(), 2);

    f->Log.clear();
    Mgr->DisableFilerDAL();
    Mgr->StartTransaction();
    Mgr->Create(QStringLiteral("d"));
    Mgr->SaveTransaction();
    EXPECT_TRUE(f->Log.isEmpty());
}

// A second manager on table OTHERDO is set up by hand: field map, table, special fields, then
// registration. TGlobalMgr spans both managers' collections, so one StartTransaction and
// SaveTransaction writes a row to each table. Disabling its filer clears dtFile in the managers
// too.
TEST_F(TCollFixture, GlobalManagerSpansEveryController) {
    TTestMgr second(&DAL);
    second.Items->BuildFieldsMap(QStringLiteral("OTHERDO"));
    second.CreateTableInDatabase(*second.Items);
    second.Items->DefineSpecialFields(QStringLiteral("UUID"), QString());
    second.RegisterDSInTransaction(second.Items);
    TFakeSync sync;
    TGlobalMgr global(&DAL, &sync);
    // With the sync state reporting synchronisation on, the global manager includes the file
    // channel in its DAL types.
    EXPECT_TRUE(global.DALTypes() & dtFile);
    global.SetManagers({Mgr.get(), &second});
    global.SetRelationships(RelMgr);
    ASSERT_EQ(global.DOCollections().size(), 2u);
    global.DisableFilerDAL();
    EXPECT_FALSE(Mgr->DALTypes() & dtFile);

    global.StartTransaction();
    Mgr->Create(QStringLiteral("one"));
    second.Items->CreateObject()->SetPropValue(TTestDO::fiName, QStringLiteral("two"));
    global.SaveTransaction();
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select count(*) from TESTDO")), 1);
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select count(*) from OTHERDO")), 1);
    EXPECT_EQ(global.ExecQueryList(QStringLiteral("select NAME from OTHERDO")), QStringList{"two"});
}

namespace {

// The same table with its blob read on first use.
class TLazyDO : public TTestDO {
public:
    VQ_DO_CLASS(TLazyDO)
};

// Derives the class info from TTestDO's and marks DATA as deferred, so a read leaves that column
// out until the property is used.
const TvqDOClassInfo& TLazyDO::ClassInfo() {
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TLazyDO>(QStringLiteral("TLazyDO"), TTestDO::ClassInfo())
            .Defer(QStringLiteral("DATA"));
    return info;
}

} // namespace

// A TLazyDO collection over the same table reads rows without DATA and flags the blob in
// UnloadedMap. The first Data() call reads it and clears the flag, while the object stays loaded.
// A later read unloads it again, and saving another column writes only that column, keeping the
// stored blob.
TEST_F(TCollFixture, DeferredColumnsAreReadOnFirstUse) {
    Mgr->StartTransaction();
    auto o = Mgr->Create(QStringLiteral("lazy"));
    o->SetData(QByteArray(3000, 'z'));
    Mgr->SaveTransaction();

    TBaseCT2 ctl(&DAL);
    auto lazy = TvqDOCollection::CreatePrimary(TLazyDO::ClassInfo(), &ctl);
    lazy->BuildFieldsMap(QStringLiteral("TESTDO"));
    ctl.CreateTableInDatabase(*lazy);
    lazy->DefineSpecialFields(QStringLiteral("UUID"), QString());
    ctl.RegisterDSInTransaction(lazy);
    lazy->RefreshFromDatabase();
    // LastQuery is the read just made, which must not name the deferred column.
    EXPECT_FALSE(ctl.ObjDirect().LastQuery().contains(QStringLiteral("DATA")));
    auto l = lazy->ItemAs<TLazyDO>(o->Key());
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Name(), QStringLiteral("lazy"));
    EXPECT_TRUE(l->UnloadedMap() & (uint64_t(1) << TTestDO::fiData));
    EXPECT_EQ(l->Data(), QByteArray(3000, 'z')); // callers never notice
    EXPECT_EQ(l->UnloadedMap(), 0u);
    EXPECT_EQ(l->DOState(), dosLoaded);
    // Read again, the blob is unread again; saving another column leaves it alone.
    lazy->RefreshFromDatabase();
    EXPECT_TRUE(l->UnloadedMap() & (uint64_t(1) << TTestDO::fiData));
    ctl.StartTransaction();
    // Only COUNT_ is changed; the blob is still unloaded and must not be written over.
    l->SetCount(8);
    ctl.SaveTransaction();
    EXPECT_TRUE(l->UnloadedMap() & (uint64_t(1) << TTestDO::fiData));
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select length(DATA) from TESTDO")), 3000);
    EXPECT_EQ(DAL.QueryInt(QStringLiteral("select COUNT_ from TESTDO")), 8);
}

// Codes of rows read from the table are indexed regardless of case, and a read after an outside
// change indexes them again. An object created and physically deleted within one rolled-back
// transaction is not restored: it leaves the collection and its code leaves the index.
TEST_F(TCollFixture, CodesOfReadRowsAreIndexedAndNewDeletedObjectsVanishOnRollback) {
    Mgr->StartTransaction();
    Mgr->Create(QStringLiteral("r"))->SetCode(QStringLiteral("C:/Docs/File.pdf"));
    Mgr->SaveTransaction();
    Mgr = std::make_unique<TTestMgr>(&DAL);
    Mgr->SetRelationships(std::make_shared<TvqDORelMgr>());
    Mgr->LoadObjects();
    auto r = Mgr->Items->GetItemByCode(QStringLiteral("c:/docs/file.PDF"));
    ASSERT_TRUE(r);
    // Another program changes the code: a refresh re-indexes it.
    DAL.ExecSQL(QStringLiteral("update TESTDO set CODE='elsewhere'"));
    Mgr->Items->RefreshFromDatabase();
    EXPECT_EQ(Mgr->Items->GetItemByCode(QStringLiteral("C:/Docs/File.pdf")), nullptr);
    EXPECT_EQ(Mgr->Items->GetItemByCode(QStringLiteral("ELSEWHERE")), r);

    // The object is never saved, so the rollback has no row to bring back.
    Mgr->StartTransaction();
    auto x = Mgr->Create(QStringLiteral("x"));
    x->SetCode(QStringLiteral("x"));
    Mgr->Items->DeleteObject(x->Key(), dodmPhysical);
    Mgr->RollbackTransaction(); // never stored: not brought back as if it were
    EXPECT_EQ(Mgr->Items->Count(), 1);
    EXPECT_EQ(x->BaseCollection(), nullptr);
    EXPECT_EQ(Mgr->Items->GetItemByCode(QStringLiteral("x")), nullptr);
}

// Views cache what they computed from a collection while its change stamp stays: every kind of
// change must move it, and no two collections may share one.
TEST_F(TCollFixture, EveryChangeMovesTheChangeStamp) {
    auto objs = Stored({QStringLiteral("a"), QStringLiteral("b")});
    TvqDOCollection& items = *Mgr->Items;
    uint64_t last = items.ChangeStamp();
    // Each step must change the stamp from the value seen after the previous step, not just from
    // the one at the start.
    auto moved = [&](const char* AWhat) {
        const uint64_t now = items.ChangeStamp();
        EXPECT_NE(now, last) << AWhat;
        last = now;
    };
    Mgr->StartTransaction();
    objs[0]->SetName(QStringLiteral("c"));
    moved("first change in a transaction");
    Mgr->SaveTransaction();
    moved("commit");
    Mgr->StartTransaction();
    Mgr->Create(QStringLiteral("d"));
    moved("creation");
    Mgr->RollbackTransaction();
    moved("rollback");
    items.Remove(objs[1]->Key());
    moved("removal");
    items.RefreshFromDatabase();
    moved("re-read");
    // The new collection's stamp is non-zero and differs from this one, so a view cannot take one
    // collection's cache for another's.
    const uint64_t other = TvqDOCollection::CreatePrimary(TTestDO::ClassInfo(), nullptr)->ChangeStamp();
    EXPECT_NE(other, items.ChangeStamp());
    EXPECT_NE(other, 0u);
}
