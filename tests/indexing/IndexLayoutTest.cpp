/*
 * Checks that an index file written with an earlier set of lookup indexes is brought to the
 * current layout, with the fixed tables, indexes and view kept statement for statement, and that
 * every query then answers as the SQL reference does. Files are built directly with TSQLiteDAL and
 * TIndexWriterRef, then opened through TIndexBench, and TIndexMgr answers are compared with
 * TIndexQueriesRef on a twin file or on the same file. The first test opens a small file with the
 * indexer running; the second opens a large one with the indexer stopped and expects the old
 * indexes to stay until the worker has run a job.
 */
#include "IndexFixture.h"

#include "indexing/IndexLayout.h"
#include "indexing/TermExtract.h"

#include <QRandomGenerator>

#include <map>

namespace {

// The lookup indexes of the layout that libraries indexed before the compact one carry.
const char* const OldLayoutIndexes[] = {
    "create index IDX_DOCSTATS_NOTEW on DOCSTATS ( NOTE_ID, TERM, CL_WEIGHT )",
    "create index IDX_TAGSTATS_TAG on TAGSTATS ( TAG_ID )",
    "create index IDX_DOCSTATS_FOCUS on DOCSTATS ( CL_FOCUS )",
    "create index IDX_DOCSTATS_POST on DOCSTATS ( TERM, NOTE_ID, CL_WEIGHT )",
    "create index IDX_TAGSTATS_POST on TAGSTATS ( TERM, TAG_ID, CL_FOCUS )",
};

// The objects other installations read and restore: their statements never change. In the
// order of creation.
const std::vector<std::pair<QString, QString>> FixedObjects = {
    {"DOCSTATS", "CREATE TABLE DOCSTATS (NOTE_ID uint64, TERM text, CL_WEIGHT int, CL_FOCUS double)"},
    {"IDX_DOCSTATS_TERM", "CREATE INDEX IDX_DOCSTATS_TERM on DOCSTATS ( TERM )"},
    {"TAGSTATS", "CREATE TABLE TAGSTATS (TAG_ID uint64, TERM text, CL_WEIGHT int, CL_FOCUS double)"},
    {"IDX_TAGSTATS_TERM", "CREATE INDEX IDX_TAGSTATS_TERM on TAGSTATS ( TERM )"},
    {"TERMSTATS", "CREATE TABLE TERMSTATS (TERM text, CL_WEIGHT int, CL_FOCUS double)"},
    {"IDX_TERMSTATS_TERM", "CREATE INDEX IDX_TERMSTATS_TERM on TERMSTATS ( TERM )"},
    {"VDOC", "CREATE VIEW VDOC as select distinct NOTE_ID from DOCSTATS"},
};

// Builds 5 to 44 words from 150 names whose number is a squared uniform draw, so low numbers
// repeat often, and extracts them at weight 16 one time in three, else at weight 1. A generator
// with the same seed yields the same terms, which is how two files receive identical notes.
TTermWeights RandomTerms(QRandomGenerator& ARand) {
    TTermWeights terms;
    QString text;
    const int words = 5 + int(ARand.bounded(40));
    for (int i = 0; i < words; ++i) {
        const double u = ARand.generateDouble();
        text += QStringLiteral("w%1q ").arg(int(u * u * 150));
    }
    VqExtractTerms(text, ARand.bounded(3) == 0 ? 16 : 1, terms);
    return terms;
}

// Every answer of the program's queries on AMgr against the reference on AOracle's file.
void ExpectSameAnswers(TIndexMgr& AMgr, TIndexQueriesRef& AOracle, uint64_t ANotes,
                       const std::vector<uint64_t>& ATags) {
    // Both ends and the middle are checked, plus the 70th percentile that serves as the focus
    // floor below.
    for (int p : {1, 50, 70, 100})
        EXPECT_EQ(AMgr.FocusPercentile(p), AOracle.FocusPercentile(p)) << p;
    // The floor is taken from the reference, so both sides filter with exactly the same value.
    const double p70 = AOracle.FocusPercentile(70);
    // IDs run one past the last note, so an ID with no rows at all is compared too.
    for (uint64_t id = 1; id <= ANotes + 1; ++id) {
        ASSERT_EQ(AMgr.TopNoteTermsByWeight(id), AOracle.TopNoteTermsByWeight(id)) << id;
        ASSERT_EQ(AMgr.TopNoteTermsByFocus(id), AOracle.TopNoteTermsByFocus(id)) << id;
        ASSERT_EQ(AMgr.TopNoteTermsByWeightMinFocus(id, p70),
                  AOracle.TopNoteTermsByWeightMinFocus(id, p70, true))
            << id;
        ASSERT_EQ(AMgr.SimilarNotes(id), AOracle.SimilarNotes(id)) << id;
        QStringList terms;
        for (const QString& line : AMgr.FrequentWords(id, 50))
            terms << TIndexMgr::TermOfLine(line);
        // Only the scores are compared position by position, so tags with equal scores may come in
        // a different order without failing.
        const std::vector<TTagScore> fast = AMgr.WKNN(terms), ref = AOracle.WKNN(terms);
        ASSERT_EQ(fast.size(), ref.size()) << id;
        for (std::size_t i = 0; i < fast.size(); ++i)
            EXPECT_NEAR(fast[i].Score, ref[i].Score, 1e-12) << id;
    }
    // Tag terms by focus are compared for each given tag id.
    for (uint64_t tag : ATags)
        ASSERT_EQ(AMgr.TopTagTermsByFocus(tag), AOracle.TopTagTermsByFocus(tag)) << tag;
}

TEST(IndexLayout, AnIndexOfTheOldLayoutOpensMigratesAndAnswersTheSame) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old_idx.db"));
    const QString refPath = dir.filePath(QStringLiteral("ref_idx.db"));
    // Drives the edits after migration and is kept apart from the seeded generators that make the
    // note texts.
    QRandomGenerator rand(41);
    constexpr uint64_t notes = 60;
    const std::vector<uint64_t> tags = {501, 502, 503};
    std::map<uint64_t, std::vector<uint64_t>> members;
    // Notes are spread over the three tags by id modulo 3; for example, note 4 goes to tag 502.
    for (uint64_t id = 1; id <= notes; ++id)
        members[tags[id % tags.size()]].push_back(id);
    // The library as the earlier layout left it: every object it created, filled the slow way.
    for (const QString& p : {path, refPath}) {
        TSQLiteDAL dal;
        dal.SetDatabaseName(p);
        // Both files are put in WAL mode before any object is created.
        dal.Query(QStringLiteral("PRAGMA journal_mode=wal"));
        for (const auto& [name, sql] : FixedObjects)
            dal.ExecSQL(sql);
        // Only the file to migrate gets the old lookup indexes; the reference file holds just the
        // fixed objects.
        if (p == path)
            for (const char* sql : OldLayoutIndexes)
                dal.ExecSQL(QString::fromLatin1(sql));
        TIndexWriterRef ref;
        // A new generator with seed 7 for each file, so both files receive the same terms for the
        // same notes in the same order.
        QRandomGenerator same(7);
        for (uint64_t id = 1; id <= notes; ++id)
            ref.WriteNote(dal, id, RandomTerms(same));
        for (const auto& [tag, list] : members)
            ref.WriteTag(dal, tag, list);
    }

    // Opened by this version: only the fixed objects and this layout's own indexes remain.
    TIndexBench fast(path);
    // The indexer started by the bench is allowed to finish with the file before its schema is
    // read.
    fast.Settle();
    {
        // Objects with no statement text, such as SQLite's automatic indexes, are left out of the
        // comparison.
        TSQLiteStatement st = fast.ReadDAL.Database().Prepare(
            QStringLiteral("select name, sql from sqlite_schema where sql is not null"));
        std::map<QString, QString> schema;
        while (st.Step())
            schema[st.ColumnText(0)] = st.ColumnText(1);
        // Each fixed object's statement must be unchanged, text for text.
        for (const auto& [name, sql] : FixedObjects)
            EXPECT_EQ(schema[name], sql) << name.toStdString();
        for (const TIndexLookupDef& d : VqIndexLookupIndexes())
            EXPECT_EQ(schema.count(QString::fromLatin1(d.Name)), 1u) << d.Name;
        // The migrated file must also pass SQLite's quick integrity check.
        EXPECT_EQ(fast.ReadDAL.Query(QStringLiteral("PRAGMA quick_check")), QStringLiteral("ok"));
        for (const char* sql : OldLayoutIndexes) {
            // The index name is the third space-separated word; for example, IDX_DOCSTATS_NOTEW
            // from "create index IDX_DOCSTATS_NOTEW on ...".
            const QString name = QString::fromLatin1(sql).section(QLatin1Char(' '), 2, 2);
            // Old indexes that the current layout keeps may remain; every other one must be gone.
            if (!VqIndexLayoutKeeps(name))
                EXPECT_EQ(schema.count(name), 0u) << name.toStdString();
        }
    }
    TSQLiteDAL refDAL;
    refDAL.SetDatabaseName(refPath);
    // The oracle reads the reference file, which the migrated file must match answer for answer.
    TIndexQueriesRef oracle(refDAL);
    ExpectSameAnswers(*fast.Mgr, oracle, notes, tags);

    // It goes on working: edits, deletions and tag writes after the migration.
    TIndexWriterRef ref;
    for (int step = 0; step < 40; ++step) {
        // IDs reach notes + 5, so some edits create new notes and some deletions hit IDs that were
        // never written.
        const uint64_t id = 1 + rand.bounded(quint32(notes + 5));
        if (rand.bounded(5) == 0) {
            ASSERT_TRUE(fast.Svc->DeleteNoteIndex(id));
            ref.DeleteNote(refDAL, id);
            for (auto& [tag, list] : members)
                std::erase(list, id);
        } else {
            // Seeding by step gives each edit a reproducible text.
            QRandomGenerator one(quint32(1000 + step));
            const TTermWeights terms = RandomTerms(one);
            // Each term is written once into plain text and extracted again at weight 1, so the
            // reference receives exactly the terms that the bench's indexer extracts from that
            // text.
            QString text;
            for (auto it = terms.cbegin(); it != terms.cend(); ++it)
                text += it.key() + QLatin1Char(' ');
            TTermWeights flat;
            VqExtractTerms(text, 1, flat);
            fast.Note(id, text);
            ref.WriteNote(refDAL, id, flat);
        }
    }
    // A last note write refreshes the reference's totals, then every tag is rebuilt from them.
    fast.Note(1, QStringLiteral("closing words"));
    // The reference needs the closing note's terms extracted the same way the indexer extracts
    // them from the same text.
    TTermWeights closing;
    VqExtractTerms(QStringLiteral("closing words"), 1, closing);
    ref.WriteNote(refDAL, 1, closing);
    // Tag lists keep their first members minus deleted notes; notes 61 to 65 never join a tag.
    for (const auto& [tag, list] : members) {
        ASSERT_TRUE(fast.Svc->IndexTag(tag, list, fast.Handler));
        ref.WriteTag(refDAL, tag, list);
    }
    fast.Settle();
    // notes + 5 widens the checked IDs to cover the notes created during the edits.
    ExpectSameAnswers(*fast.Mgr, oracle, notes + 5, tags);
}

} // namespace

namespace {

// A large file of the earlier layout is not rebuilt while the window waits: it opens as it is
// (the queries use the indexes it has) and the indexer brings it to this layout when it starts.
TEST(IndexLayout, ALargeIndexMigratesInTheIndexerNotAtOpening) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large_idx.db"));
    {
        TSQLiteDAL dal;
        dal.SetDatabaseName(path);
        // Built by hand, with every old index present, so that opening this file meets the earlier
        // layout at full size.
        dal.Query(QStringLiteral("PRAGMA journal_mode=wal"));
        for (const auto& [name, sql] : FixedObjects)
            dal.ExecSQL(sql);
        for (const char* sql : OldLayoutIndexes)
            dal.ExecSQL(QString::fromLatin1(sql));
        // 250 notes of 100 terms, enough rows to count as large.
        dal.ExecSQL(QStringLiteral(
            "with recursive N(n) as (select 1 union all select n+1 from N where n<250), "
            "T(t) as (select 1 union all select t+1 from T where t<100) "
            "insert into DOCSTATS select n, 'term' || ((n*7+t*13) % 400), 1 + (n+t) % 9, 0 from N, T"));
        // Totals are summed from the rows just inserted, so each term has a TERMSTATS row before
        // focus is computed.
        dal.ExecSQL(QStringLiteral(
            "insert into TERMSTATS select TERM, sum(CL_WEIGHT), 0 from DOCSTATS group by TERM"));
        // Focus is weight over total plus 0.01, the same formula the reference writer uses;
        // without the TERMSTATS rows the subquery would give null.
        dal.ExecSQL(QStringLiteral(
            "update DOCSTATS set CL_FOCUS=(select DOCSTATS.CL_WEIGHT / (TERMSTATS.CL_WEIGHT+0.01) "
            "from TERMSTATS where TERMSTATS.TERM=DOCSTATS.TERM)"));
    }
    // The indexer is not started, so the file is read as it was written.
    TIndexBench b(path, nullptr, false);
    // Opening alone has not migrated the file: the old index is still there.
    EXPECT_TRUE(b.ReadDAL.IndexExists(QStringLiteral("IDX_DOCSTATS_NOTEW")));
    TIndexQueriesRef oracle(b.ReadDAL);
    // This answer is read through the old indexes and kept for comparison after the migration.
    const QStringList before = b.Mgr->TopNoteTermsByFocus(17);
    EXPECT_EQ(before, oracle.TopNoteTermsByFocus(17));
    // Each note has 100 distinct terms, since 13·t modulo 400 differs for every t from 1 to 100,
    // and every focus is positive because every weight is at least 1.
    EXPECT_EQ(before.size(), 100);
    b.Svc->StartIndexer();
    ASSERT_TRUE(b.Svc->DeleteNoteIndex(99999)); // a job: the worker has opened the file once it is done
    b.Settle();
    // After the worker has run, every current lookup index exists, the old one is gone, and the
    // answers are the same as before the migration.
    for (const TIndexLookupDef& d : VqIndexLookupIndexes())
        EXPECT_TRUE(b.ReadDAL.IndexExists(QString::fromLatin1(d.Name))) << d.Name;
    EXPECT_FALSE(b.ReadDAL.IndexExists(QStringLiteral("IDX_DOCSTATS_NOTEW")));
    EXPECT_EQ(b.Mgr->TopNoteTermsByFocus(17), before);
    EXPECT_EQ(b.Mgr->SimilarNotes(17), oracle.SimilarNotes(17));
}

} // namespace
