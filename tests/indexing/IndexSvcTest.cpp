#include "IndexFixture.h"

#include "richtext/RTPara.h"
#include "richtext/RichText.h"

namespace {

class IndexSvcTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path() const { return Dir.filePath(QStringLiteral("vqmnotes.db_idx.db")); }
};

TEST_F(IndexSvcTest, NoteAndTagJobsWriteStatisticsAndReport) {
    TIndexBench b(Path());
    b.Note(1, QStringLiteral("Alpha beta gamma"));
    b.Note(2, QStringLiteral("beta delta"));
    ASSERT_TRUE(b.Svc->IndexTag(10, {1, 2}, b.Handler));
    ASSERT_TRUE(b.Svc->IndexTag(11, {}, b.Handler));
    b.Settle();
    {
        TSQLiteDAL other; // write-ahead logging is a property of the file now
        other.SetDatabaseName(Path());
        EXPECT_EQ(other.Query(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    }
    EXPECT_EQ(b.Mgr->TopNoteTermsByWeight(1), QStringList({"alpha=2", "beta=1", "gamma=1"}));
    // beta: 1 / (2 + 0.01)
    EXPECT_EQ(b.Mgr->TopNoteTermsByFocus(2).first(), QStringLiteral("delta=0.99009900990099"));
    EXPECT_EQ(b.Mgr->TopTagTermsByFocus(10).size(), 4);
    EXPECT_TRUE(b.Mgr->TopTagTermsByFocus(11).isEmpty());
    EXPECT_EQ(b.Results, (std::vector<std::pair<uint64_t, TIndexObjClass>>{
                             {1, iocNote}, {2, iocNote}, {10, iocTag}, {11, iocTag}}));

    // A re-index with the same body changes nothing; deleting lowers the totals of its terms.
    b.Note(1, QStringLiteral("Alpha beta gamma"));
    ASSERT_TRUE(b.Svc->DeleteNoteIndex(2));
    ASSERT_TRUE(b.Svc->DeleteTagIndex(10));
    b.Settle();
    EXPECT_EQ(b.Mgr->TopNoteTermsByWeight(1), QStringList({"alpha=2", "beta=1", "gamma=1"}));
    EXPECT_EQ(b.Mgr->TopNoteTermsByFocus(1).last(), QStringLiteral("gamma=0.99009900990099"));
    EXPECT_TRUE(b.Mgr->TopNoteTermsByWeight(2).isEmpty());
    EXPECT_TRUE(b.Mgr->TopTagTermsByFocus(10).isEmpty());
    EXPECT_EQ(b.Results.size(), 5u); // deletes report nothing
}

TEST_F(IndexSvcTest, ForcedDatabaseErrorRollsBackAndPostsNothing) {
    TIndexBench b(Path());
    b.Note(1, QStringLiteral("alpha beta"));
    b.Settle();
    b.Mgr->ExecCmd(QStringLiteral("create trigger boom before insert on DOCSTATS when new.TERM='boom' "
                                  "begin select raise(abort, 'forced'); end"));
    b.Results.clear();
    b.Note(1, QStringLiteral("alpha gamma boom"));
    b.Settle();
    EXPECT_TRUE(b.Results.empty());
    EXPECT_EQ(b.Svc->JobsFailed(), 1);
    EXPECT_EQ(b.Mgr->TopNoteTermsByWeight(1), QStringList({"alpha=1", "beta=1"}));
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select CL_WEIGHT from TERMSTATS where TERM='gamma'")), 0);
    // The worker goes on with the next job.
    b.Note(2, QStringLiteral("delta"));
    b.Settle();
    EXPECT_EQ(b.Results.size(), 1u);
}

TEST_F(IndexSvcTest, FailingJobInABatchRollsBackAloneAndReportsNothing) {
    TIndexBench b(Path(), nullptr, false); // queued first, so the worker takes them together
    b.Mgr->ExecCmd(QStringLiteral("create trigger boom before insert on DOCSTATS when new.TERM='boom' "
                                  "begin select raise(abort, 'forced'); end"));
    b.Note(1, QStringLiteral("alpha"));
    b.Note(2, QStringLiteral("beta boom"));
    ASSERT_TRUE(b.Svc->IndexTag(9, {1, 2}, b.Handler));
    b.Note(3, QStringLiteral("gamma"));
    b.Svc->StartIndexer();
    b.Settle();
    EXPECT_EQ(b.Results,
              (std::vector<std::pair<uint64_t, TIndexObjClass>>{{1, iocNote}, {9, iocTag}, {3, iocNote}}));
    EXPECT_EQ(b.ReadDAL.QueryList(QStringLiteral("select TERM from DOCSTATS order by TERM")),
              QStringList({"alpha", "gamma"}));
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select count(*) from TERMSTATS where TERM='beta'")), 0);
    EXPECT_EQ(b.Mgr->TopTagTermsByFocus(9), QStringList({"alpha=0.99009900990099"}));
}

// Many notes waiting for an empty index are written in one bulk load: nothing is visible or
// reported until the load is committed, a failing note still rolls back alone, and the
// indexes the load rebuilt are all there afterwards.
TEST_F(IndexSvcTest, BulkLoadReportsOnCommitAndIsolatesAFailingNote) {
    TIndexBench b(Path(), nullptr, false);
    b.Mgr->ExecCmd(QStringLiteral("create trigger boom before insert on DOCSTATS when new.TERM='boom' "
                                  "begin select raise(abort, 'forced'); end"));
    for (uint64_t id = 1; id <= 150; ++id)
        b.Note(id, id == 77 ? QStringLiteral("boom shared") : QStringLiteral("Shared word%1").arg(id));
    ASSERT_TRUE(b.Svc->IndexTag(9, {1, 2, 77}, b.Handler));
    b.Svc->StartIndexer();
    b.Settle();
    EXPECT_EQ(b.Svc->BulkLoads(), 1);
    EXPECT_EQ(b.Svc->JobsFailed(), 1);
    EXPECT_EQ(b.Results.size(), 150u); // 149 notes and the tag
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select count(distinct NOTE_ID) from DOCSTATS")), 149);
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select CL_WEIGHT from TERMSTATS where TERM='shared'")), 298);
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select count(*) from TERMSTATS where TERM='boom'")), 0);
    // Every focus is final, the tag's too (it was written inside the load, from its totals).
    EXPECT_EQ(b.Mgr->TopNoteTermsByFocus(5),
              QStringList({"word5=0.99009900990099", "shared=0.00671118418845005"}));
    EXPECT_EQ(b.Mgr->TopTagTermsByFocus(9).size(), 3);
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select count(*) from sqlite_master where name in "
                                                "('IDX_DOCSTATS_TERM', 'IDX_DOCSTATS_FOCUS', "
                                                "'IDX_DOCSTATS_POST', 'IDX_DOCSTATS_NOTE')")),
              4);
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select count(*) from sqlite_master where sql="
                                                "'CREATE INDEX IDX_DOCSTATS_TERM on DOCSTATS ( TERM )'")),
              1);
}

// A load that fails at its end leaves the index as it was and reports nothing; the notes, queued
// again, then go in one by one, in this run and the next.
TEST_F(IndexSvcTest, AFailedBulkLoadIsNotTriedAgain) {
    TIndexBench b(Path(), nullptr, false);
    b.Mgr->ExecCmd(QStringLiteral("create trigger boom before update of CL_FOCUS on DOCSTATS "
                                  "begin select raise(abort, 'forced'); end"));
    for (uint64_t id = 1; id <= 150; ++id)
        b.Note(id, QStringLiteral("word%1").arg(id));
    b.Svc->StartIndexer();
    b.Settle();
    EXPECT_EQ(b.Svc->BulkLoads(), 0);
    EXPECT_TRUE(b.Results.empty());
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select count(*) from DOCSTATS")), 0);
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select count(*) from sqlite_master where "
                                                "name='IDX_DOCSTATS_TERM'")),
              1);
    b.Mgr->ExecCmd(QStringLiteral("drop trigger boom"));
    b.Svc->StopIndexer();
    b.Svc = std::make_unique<TIndexSvc>(Path(), &b.Pump);
    for (uint64_t id = 1; id <= 150; ++id)
        b.Note(id, QStringLiteral("word%1").arg(id));
    b.Svc->StartIndexer();
    b.Settle();
    EXPECT_EQ(b.Svc->BulkLoads(), 0);
    EXPECT_EQ(b.Results.size(), 150u);
}

TEST_F(IndexSvcTest, StoppingDuringABulkLoadKeepsTheIndexAsItWas) {
    TIndexBench b(Path(), nullptr, false);
    b.Note(1000, QStringLiteral("before"));
    b.Svc->StartIndexer();
    b.Settle();
    b.Svc->StopIndexer();
    b.Results.clear();
    for (uint64_t id = 1; id <= 300; ++id)
        b.Note(id, QStringLiteral("word%1").arg(id));
    b.Svc->StartIndexer();
    b.Svc->StopIndexer(); // whatever the worker took, the load is not committed
    b.Pump.ProcessMessages(-1);
    EXPECT_TRUE(b.Results.empty());
    EXPECT_EQ(b.ReadDAL.QueryList(QStringLiteral("select TERM from DOCSTATS")), QStringList({"before"}));
    EXPECT_EQ(b.ReadDAL.QueryInt(QStringLiteral("select count(*) from sqlite_master where "
                                                "name='IDX_DOCSTATS_TERM'")),
              1);
}

// The focus refreshes owed when the program stops abruptly are not lost with its memory: the
// next start finds them marked and refreshes the table.
TEST_F(IndexSvcTest, FocusOwedAtACrashIsRefreshedAtTheNextStart) {
    TSQLiteDAL dal;
    dal.SetDatabaseName(Path());
    TIndexMgr(dal).CreateDefaultDBObjects();
    const auto focusOfAlpha = [&](uint64_t ANote) {
        TSQLiteStatement st = dal.Database().Prepare(
            QStringLiteral("select CL_FOCUS from DOCSTATS where NOTE_ID=?1 and TERM='alpha'"));
        st.BindInt64(1, int64_t(ANote));
        return st.Step() ? st.ColumnDouble(0) : -1.0;
    };
    {
        TIndexWriter writer;
        writer.Open(dal);
        writer.WriteNote(dal, 1, {{QStringLiteral("alpha"), 3}});
        writer.FlushPending(dal);
        writer.WriteNote(dal, 2, {{QStringLiteral("alpha"), 1}});
        // Gone without its idle work: note 1 still divides by the old total.
        EXPECT_DOUBLE_EQ(focusOfAlpha(1), 3 / 3.01);
    }
    TIndexWriter next;
    next.Open(dal);
    EXPECT_TRUE(next.HasIdleWork());
    next.FlushPending(dal);
    EXPECT_DOUBLE_EQ(focusOfAlpha(1), 3 / 4.01);
    EXPECT_DOUBLE_EQ(focusOfAlpha(2), 1 / 4.01);
    EXPECT_EQ(dal.QueryInt(QStringLiteral("select VALUE from IDXSTATE where NAME='FocusPending'")), 0);
    TIndexWriter settled;
    settled.Open(dal);
    EXPECT_FALSE(settled.HasIdleWork());
}

// Recomputing a tag writes only the rows that differ: an unchanged tag (a re-index) writes
// nothing, a changed one its changes.
TEST_F(IndexSvcTest, RewritingATagWritesOnlyItsChanges) {
    TIndexBench b(Path());
    b.Note(1, QStringLiteral("alpha beta"));
    b.Note(2, QStringLiteral("beta gamma"));
    ASSERT_TRUE(b.Svc->IndexTag(9, {1, 2}, b.Handler));
    b.Settle();
    const QStringList before = b.Mgr->TopTagTermsByFocus(9);
    b.Mgr->ExecCmd(QStringLiteral("create table WRITES (N int)"));
    b.Mgr->ExecCmd(QStringLiteral("insert into WRITES values (0)"));
    for (const char* event : {"insert", "update", "delete"})
        b.Mgr->ExecCmd(QStringLiteral("create trigger count_%1 after %1 on TAGSTATS begin update WRITES set "
                                      "N=N+1; end")
                           .arg(QLatin1String(event)));
    const auto writes = [&] {
        return b.ReadDAL.QueryInt(QStringLiteral("select N from WRITES"));
    };

    ASSERT_TRUE(b.Svc->IndexTag(9, {1, 2}, b.Handler));
    b.Settle();
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(b.Mgr->TopTagTermsByFocus(9), before);

    b.Note(2, QStringLiteral("beta delta")); // gamma goes, delta comes; beta's total stays
    ASSERT_TRUE(b.Svc->IndexTag(9, {1, 2}, b.Handler));
    b.Settle();
    EXPECT_EQ(writes(), 2);
    EXPECT_EQ(b.Mgr->TopTagTermsByFocus(9),
              QStringList({"alpha=0.99009900990099", "delta=0.99009900990099", "beta=0.497512437810945"}));
}

TEST_F(IndexSvcTest, RefusedNoteIsRefusedWholeAndCountsNothing) {
    TIndexSvc svc(Path(), nullptr, nullptr, 1); // not started: the one slot stays taken
    TIndexNoteData a{1, {{QStringLiteral("alpha"), 1}}, {}};
    TIndexNoteData b{2, {{QStringLiteral("beta"), 1}}, {}};
    EXPECT_TRUE(svc.IndexNote(a));
    EXPECT_FALSE(svc.IndexNote(b));
    EXPECT_EQ(svc.StatsReadP(), 1);
    EXPECT_EQ(svc.QueueCount(), 1);
}

TEST_F(IndexSvcTest, FeederQueuesGraduallyAndRetriesRefusals) {
    TSQLiteDAL dal;
    dal.SetDatabaseName(Path());
    TIndexMgr mgr(dal);
    mgr.CreateDefaultDBObjects();
    TIndexSvc svc(Path(), nullptr, nullptr, 4);
    std::vector<uint64_t> ids;
    for (uint64_t i = 1; i <= 50; ++i)
        ids.push_back(i);
    TIndexFeeder feeder(
        svc, ids,
        [](uint64_t AID, TIndexNoteData& AData) {
            if (AID == 7)
                return false; // no longer loaded
            AData.NoteID = AID;
            AData.Pieces.push_back({QStringLiteral("common word%1").arg(AID), 1});
            return true;
        },
        {}, 3);
    feeder.Start();
    EXPECT_EQ(svc.QueueCount(), 3); // no more than asked for, before the worker runs
    svc.StartIndexer();
    ASSERT_TRUE(VqWaitUntil([&] { return feeder.Done() && svc.IsIdle(); }, 30000));
    EXPECT_EQ(feeder.Queued(), 49u);
    EXPECT_EQ(dal.QueryInt(QStringLiteral("select CL_WEIGHT from TERMSTATS where TERM='common'")), 49);
}

TEST_F(IndexSvcTest, NotePiecesFollowTheWeightsTable) {
    TvqRichText doc;
    doc.InsertPara(QStringLiteral("Heading"), QStringLiteral("H1"));
    TvqRTPara* p = doc.InsertPara(QStringLiteral("body text"), QStringLiteral("N0"));
    p->AddMeta(smtComment, 0, 4, QStringLiteral("remark"));
    p->AddMeta(smtComment, 0, 4, QString());
    doc.InsertPara(QStringLiteral("important"), QStringLiteral("N0"))->SetContentWeight(pcwImportant);
    doc.InsertPara(QStringLiteral("hidden"), QStringLiteral("N0"))->SetContentWeight(pcwDoNotIndex);
    doc.InsertPara(QStringLiteral("critical"), QStringLiteral("N0"))->SetContentWeight(pcwCritical);

    auto texts = [](const TIndexNoteData& AData) {
        std::vector<std::pair<QString, int>> r;
        for (const TIndexPiece& p : AData.Pieces)
            r.emplace_back(p.Text, p.Weight);
        return r;
    };
    using V = std::vector<std::pair<QString, int>>;
    // The title equals the first paragraph: not counted twice.
    EXPECT_EQ(texts(VqBuildNoteIndexData(1, QStringLiteral("Heading"), doc, inkNote,
                                         {QStringLiteral("Home Office")})),
              (V{{"Heading", 1},
                 {"body text", 1},
                 {"remark", 1},
                 {"important", 16},
                 {"critical", 128},
                 {"Home Office", 128}}));
    // A web page: weights shifted by 2, so normal paragraphs (and their metas) vanish.
    EXPECT_EQ(texts(VqBuildNoteIndexData(1, QStringLiteral("Page"), doc, inkResourceHTML, {})),
              (V{{"Page", 128}, {"important", 4}, {"critical", 32}}));
    EXPECT_EQ(texts(VqBuildNoteIndexData(1, QStringLiteral("Heading"), doc, inkResourceOther, {})),
              (V{{"important", 8}, {"critical", 64}}));
}

// Rows written straight into the tables, for the queries' own edge cases.
class IndexQueryTest : public IndexSvcTest {
protected:
    void SetUp() override {
        DAL.SetDatabaseName(Path());
        Mgr = std::make_unique<TIndexMgr>(DAL);
        Mgr->CreateDefaultDBObjects();
    }
    void Row(uint64_t ANote, const char* ATerm, int AWeight, double AFocus) {
        TSQLiteStatement st = DAL.Database().Prepare(QStringLiteral(
            "insert into DOCSTATS (NOTE_ID, TERM, CL_WEIGHT, CL_FOCUS) values (?1, ?2, ?3, ?4)"));
        st.BindInt64(1, int64_t(ANote));
        st.BindText(2, QString::fromUtf8(ATerm));
        st.BindInt64(3, AWeight);
        st.BindDouble(4, AFocus);
        st.Execute();
    }
    TSQLiteDAL DAL;
    std::unique_ptr<TIndexMgr> Mgr;
};

TEST_F(IndexQueryTest, FocusPercentileRanks) {
    TIndexQueriesRef ref(DAL);
    EXPECT_EQ(Mgr->FocusPercentile(70), 0.0);
    Row(1, "only", 1, 0.5);
    EXPECT_EQ(Mgr->FocusPercentile(70), 0.5); // offset -1 counts as 0
    for (int i = 2; i <= 10; ++i)
        Row(uint64_t(i), "t", 1, i / 100.0);
    // Focus values from the top: 0.5, 0.10, 0.09, ..., 0.02; the 7th is 0.05.
    for (int p : {1, 10, 50, 70, 90, 100, 150})
        EXPECT_EQ(Mgr->FocusPercentile(p), ref.FocusPercentile(p)) << p;
    EXPECT_EQ(Mgr->FocusPercentile(70), 0.05);
    // The remembered value goes when the table changes.
    Mgr->ExecCmd(QStringLiteral("delete from DOCSTATS where NOTE_ID=1"));
    EXPECT_EQ(Mgr->FocusPercentile(70), ref.FocusPercentile(70));
}

TEST_F(IndexQueryTest, MinFocusIsBoundAtFullPrecision) {
    // 2/3.01 printed with 15 digits rounds up, past the row's own value.
    DAL.ExecSQL(QStringLiteral("insert into DOCSTATS values (1, 'x', 2, 2/3.01)"));
    TIndexQueriesRef ref(DAL);
    const double p = Mgr->FocusPercentile(100);
    EXPECT_TRUE(ref.TopNoteTermsByWeightMinFocus(1, p, false).isEmpty()); // the old way loses it
    EXPECT_EQ(Mgr->TopNoteTermsByWeightMinFocus(1, p), QStringList({"x=2"}));
}

TEST_F(IndexQueryTest, SimilarNotesAndSuggestions) {
    // Note 1: a=10 b=20; note 2 the same (distance 0); note 3 a=4 (a:6 + b:40 = 46);
    // note 4 shares nothing (2*30 = 60, beyond the threshold 41).
    Row(1, "a", 10, 0.1);
    Row(1, "b", 20, 0.2);
    Row(2, "a", 10, 0.1);
    Row(2, "b", 25, 0.2);
    Row(3, "a", 4, 0.3);
    Row(4, "z", 9, 0.9);
    TIndexQueriesRef ref(DAL);
    const QStringList terms = {QStringLiteral("a=10"), QStringLiteral("b=20")};
    const std::vector<TKNNResult> expected = {{1, 0}, {2, 0}};
    EXPECT_EQ(Mgr->SimilarNotesSQL(terms, 1), expected);
    EXPECT_EQ(ref.SimilarNotesSQL(terms, 1), expected);
    Mgr->SetDistanceFactor(1.6f); // threshold 48: note 3 joins
    EXPECT_EQ(Mgr->SimilarNotesSQL(terms, 1), (std::vector<TKNNResult>{{1, 0}, {2, 0}, {3, 46}}));
    Mgr->SetDistanceFactor(2.0f); // 60: even the note sharing nothing
    EXPECT_EQ(Mgr->SimilarNotesSQL(terms, 1), ref.SimilarNotesSQL(terms, 1, 2.0f));
    EXPECT_EQ(Mgr->SimilarNotesSQL(terms, 1).size(), 4u);
    // No rows, and terms that would break a literal.
    EXPECT_TRUE(Mgr->SimilarNotesSQL(terms, 99).empty());
    EXPECT_TRUE(
        Mgr->SimilarNotesSQL({QStringLiteral("o'neil=1"), QStringLiteral("%=1"), QStringLiteral("_=1")}, 1)
            .empty());
    EXPECT_TRUE(Mgr->AutomaticClassification(99, 0).empty());
    EXPECT_EQ(TIndexMgr::DistanceThreshold(100, 1.4f), 139);

    DAL.ExecSQL(QStringLiteral("insert into TAGSTATS values (7, 'a', 10, 0.5), (7, 'b', 20, 0.25), "
                               "(8, 'b', 25, 0.9), (9, 'z', 9, 1.0), (6, 'a', 1, 0.1)"));
    EXPECT_EQ(Mgr->AutomaticClassification(1, 0), (std::vector<uint64_t>{8, 7, 6}));
    EXPECT_EQ(Mgr->AutomaticClassification(1, 0), ref.AutomaticClassification(1, 0));
    EXPECT_EQ(Mgr->AutomaticClassification(1, 2, [](uint64_t AID) { return AID != 8; }),
              (std::vector<uint64_t>{7, 6}));
    EXPECT_TRUE(Mgr->TopTagTermsByFocus(42).isEmpty());
}

} // namespace

namespace {

// A reader that holds the index while a bulk load ends keeps the load's log from being cut
// back; the log is cut once the reader lets go, rather than staying the size of the whole load
// for as long as the program runs.
TEST(IndexSvcLog, TheLogOfABulkLoadIsCutOnceNoReaderHoldsIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vqmnotes_idx.db"));
    TIndexBench b(path, nullptr, false);
    for (uint64_t id = 1; id <= 150; ++id)
        b.Note(id, QStringLiteral("Alpha beta gamma delta"));
    TSQLiteDAL reader;
    reader.SetDatabaseName(path);
    reader.Query(QStringLiteral("PRAGMA journal_mode=wal")); // as the program's reader does
    reader.StartTransaction();
    EXPECT_EQ(reader.QueryInt(QStringLiteral("select count(*) from DOCSTATS")), 0);
    b.Svc->StartIndexer();
    b.Settle();
    EXPECT_EQ(b.Svc->BulkLoads(), 1);
    const QString wal = path + QStringLiteral("-wal");
    EXPECT_GT(QFileInfo(wal).size(), 0);
    reader.CommitTransaction();
    EXPECT_TRUE(VqWaitUntil([&] { return QFileInfo(wal).size() == 0; }, 120000)) << QFileInfo(wal).size();
    EXPECT_EQ(reader.QueryInt(QStringLiteral("select count(distinct NOTE_ID) from DOCSTATS")), 150);
}

} // namespace
