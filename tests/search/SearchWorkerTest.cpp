// The search worker on a small real library: two SQLite files with the index and link tables,
// the loaded notes held by a fake collection.

#include "SearchFakes.h"
#include "persistence/SQLiteDB.h"
#include "search/SearchSvc.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace VqFileTypes;

namespace {

using TKeys = std::vector<std::uint64_t>;

// A copy of what one result delivered to the handler, with Counts holding its count line.
struct TReceived {
    std::uint64_t Generation = 0;
    bool Failed = false;
    QString Error;
    TKeys Keys;
    std::vector<float> Ratings;
    QString Counts;
};

// Builds a real library in a temporary directory. The main database holds the DOCTAG link table,
// and the index database, in WAL mode, holds DOCSTATS and its term index. A TSearchMgr is then
// made over both paths, the active message pump and the fake sources.
class SearchWorker : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        FMainPath = FDir.filePath(QStringLiteral("vqmnotes.db"));
        FIndexPath = FDir.filePath(QStringLiteral("vqmnotes.db_idx.db"));
        FMain.Open(FMainPath);
        FMain.Exec(QStringLiteral(
            "create table DOCTAG (UUID uint64, NOTE_ID uint64, TAG_ID uint64, CL_WEIGHT double, "
            "NT_ATTR int)"));
        FIndex.Open(FIndexPath);
        FIndex.Exec(QStringLiteral("PRAGMA journal_mode=wal"));
        FIndex.Exec(QStringLiteral(
            "create table DOCSTATS (NOTE_ID uint64, TERM text, CL_WEIGHT int, CL_FOCUS double)"));
        FIndex.Exec(QStringLiteral("create index IDX_DOCSTATS_TERM on DOCSTATS ( TERM )"));
        FPump.SetActive(true);
        FMgr = std::make_unique<TSearchMgr>(FPump, FMainPath, FIndexPath, &FNotes, &FTags);
    }
    // The manager is released before the databases, pump and sources it was given.
    void TearDown() override { FMgr.reset(); }

    // Terms are put into the SQL by plain text substitution, so they must hold no quote.
    void Terms(std::uint64_t ANote, std::initializer_list<std::pair<const char*, int>> ATerms) {
        for (const auto& [term, weight] : ATerms)
            FIndex.Exec(QStringLiteral("insert into DOCSTATS values (%1, '%2', %3, 0)")
                            .arg(ANote)
                            .arg(term)
                            .arg(weight));
    }
    // Each link row takes a new key from FLinkKey, so the same tag given twice to a note makes two
    // rows.
    void Tag(std::uint64_t ANote, std::initializer_list<std::uint64_t> ATags) {
        for (std::uint64_t tag : ATags)
            FMain.Exec(QStringLiteral("insert into DOCTAG values (%1, %2, %3, 0, 0)")
                           .arg(++FLinkKey)
                           .arg(ANote)
                           .arg(tag));
    }

    // Starts a search and records what reaches the handler.
    std::uint64_t Start(const QString& AQuery) {
        // Search returns the generation of the search it started. The handler casts the message to
        // TSearchResult and copies its generation, failure, hits and count line into FReceived.
        return FMgr->Search(AQuery, TvqMsgHandler::Of([this](TObject* AResult) {
                                auto* r = dynamic_cast<TSearchResult*>(AResult);
                                ASSERT_NE(r, nullptr);
                                TReceived rec{r->Generation, r->Failed, r->Error, {}, {}, r->Counts.Line()};
                                for (const TSearchHit& h : r->Hits) {
                                    rec.Keys.push_back(h.Key);
                                    rec.Ratings.push_back(h.Rating);
                                }
                                FReceived.push_back(rec);
                            }));
    }
    // Clears earlier results, starts the search and waits for the first result. On timeout the
    // expectation fails and an empty TReceived is returned.
    TReceived Run(const QString& AQuery) {
        FReceived.clear();
        Start(AQuery);
        EXPECT_TRUE(VqWaitUntil([this] { return !FReceived.empty(); })) << AQuery.toStdString();
        return FReceived.empty() ? TReceived{} : FReceived.back();
    }
    TKeys Keys(const QString& AQuery) { return Run(AQuery).Keys; }

    QTemporaryDir FDir;
    QString FMainPath, FIndexPath;
    TSQLiteDatabase FMain, FIndex;
    TvqMessagePump FPump;
    TFakeNotes FNotes;
    TFakeTags FTags;
    std::unique_ptr<TSearchMgr> FMgr;
    std::vector<TReceived> FReceived;
    std::uint64_t FLinkKey = 0;
};

TEST_F(SearchWorker, KeywordsMatchPrefixesUpToTwoMoreLetters) {
    // Notes 6 to 8 are hidden, a template and deleted, and 999 is indexed but not loaded. All
    // carry 'note' at weight 9, yet none is expected. 'notebook' is four letters past 'note' and
    // misses, and the rest come in rating order 5, 3, 2, 1.
    FNotes.Add(1);
    FNotes.Add(2);
    FNotes.Add(3);
    FNotes.Add(4);
    FNotes.Add(5, ftHTML);
    FNotes.Add(6).Hidden = true;
    FNotes.Add(7).Template = true;
    FNotes.Add(8).Deleted = true;
    Terms(1, {{"note", 5}});
    Terms(2, {{"notes", 3}, {"other", 50}});
    Terms(3, {{"noted", 2}});
    Terms(4, {{"notebook", 9}});
    Terms(5, {{"notes", 1}});
    Terms(6, {{"note", 9}});
    Terms(7, {{"note", 9}});
    Terms(8, {{"note", 9}});
    Terms(999, {{"note", 9}}); // not loaded

    const TReceived r = Run(QStringLiteral("Note origin=*"));
    EXPECT_FALSE(r.Failed);
    EXPECT_EQ(r.Keys, TKeys({1, 2, 3, 5}));
    EXPECT_EQ(r.Ratings, std::vector<float>({5, 3, 2, 1}));
    EXPECT_EQ(r.Counts, QStringLiteral("4 results (3 notes, 1 web pages, 0 documents)"));
    // The rating is also written back to the note source.
    EXPECT_EQ(FNotes.Ratings.at(2), 3.0f);

    // Keywords are alternatives: a note matching both ranks by the sum.
    EXPECT_EQ(Keys(QStringLiteral("other noted origin=*")), TKeys({2, 3}));
    // An apostrophe finds nothing (terms are letters and digits) and breaks nothing.
    const TReceived q = Run(QStringLiteral("o'brien origin=*"));
    EXPECT_FALSE(q.Failed) << q.Error.toStdString();
    EXPECT_TRUE(q.Keys.empty());
}

// A quoted phrase needs both words on one note, and only 5 has solar and panels. Unquoted, the
// words are alternatives ranked by summed weight: 5 has 8, 7 has 3 and 6 has 2.
TEST_F(SearchWorker, PhraseNeedsAllItsWords) {
    FNotes.Add(5, ftHTML);
    FNotes.Add(6, ftPDF);
    FNotes.Add(7, ftText);
    Terms(5, {{"solar", 4}, {"panels", 4}});
    Terms(6, {{"solar", 2}});
    Terms(7, {{"panel", 3}});
    EXPECT_EQ(Keys(QStringLiteral("\"Solar Panel\" origin=*")), TKeys({5}));
    EXPECT_EQ(Keys(QStringLiteral("solar panel origin=*")), TKeys({5, 7, 6}));
    EXPECT_EQ(Keys(QStringLiteral("\"solar panel\" other origin=*")), TKeys({5}));
}

// Links: 1 and 5 to tag 100, 2 to both tags, and 6 to 200 twice. All-of keeps only 2. Any-of
// without keywords keeps all four, newest first, since Add sets update times to 45000 plus the
// key.
TEST_F(SearchWorker, TagsAllOrAny) {
    for (std::uint64_t k : {1, 2, 5, 6})
        FNotes.Add(k, ftNote, 45000 + double(k));
    Tag(1, {100});
    Tag(2, {100, 200});
    Tag(5, {100});
    Tag(6, {200, 200}); // a link stored twice still counts once
    Terms(1, {{"alpha", 5}});
    Terms(2, {{"alpha", 9}});
    Terms(6, {{"alpha", 7}});

    EXPECT_EQ(Keys(QStringLiteral("tag=100,200 origin=*")), TKeys({2}));
    // Without keywords, the most recently updated first.
    EXPECT_EQ(Keys(QStringLiteral("tag=100,200 anytag=yes origin=*")), TKeys({6, 5, 2, 1}));
    // Tag and keyword together: note 6 lacks tag 100, and 2 (weight 9) ranks before 1 (weight 5).
    EXPECT_EQ(Keys(QStringLiteral("tag=100 alpha origin=*")), TKeys({2, 1}));
    // -1 matches no tag, so no note is found.
    EXPECT_TRUE(Keys(QStringLiteral("tag=-1 origin=*")).empty());
}

// Every note is tagged 100, so only the filters differ between cases. ftUnknown passes every
// origin filter but not a file filter, and when both an origin and a file filter are given, a note
// must pass both.
TEST_F(SearchWorker, OriginAndFileTypeFilters) {
    FNotes.Add(1, ftNote);
    FNotes.Add(5, ftHTML);
    FNotes.Add(6, ftPDF);
    FNotes.Add(7, ftPicture);
    FNotes.Add(9, ftUnknown);
    for (std::uint64_t k : {1, 5, 6, 7, 9})
        Tag(k, {100});
    const std::vector<std::pair<const char*, TKeys>> cases = {
        {"", {9}}, // no origin item: only notes of unknown type
        {"origin=note", {1, 9}},
        {"origin=http", {5, 9}},
        {"origin=file", {6, 7, 9}},
        {"origin=note,http", {1, 5, 9}},
        {"origin=*", {1, 5, 6, 7, 9}},
        {"origin=* file=pdf", {6}},
        {"origin=* file=pdf,8", {6, 7}},
        {"origin=note file=pdf", {}},
    };
    for (const auto& [filter, expected] : cases) {
        TKeys got = Keys(QStringLiteral("tag=100 ") + QString::fromUtf8(filter));
        // Sorted, since hit order is not what this test checks.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << filter;
    }
}

TEST_F(SearchWorker, AgeTypeAndEveryNote) {
    // Update times count back from VqNowDays, so age=7 keeps 4 and 1 (2 and 3 days old) and drops
    // 2 at 10 days, newest first.
    const double now = VqNowDays();
    FNotes.Add(1, ftNote, now - 3).DocType = 11;
    FNotes.Add(2, ftNote, now - 10);
    FNotes.Add(3, ftNote, now - 1).Hidden = true;
    FNotes.Add(4, ftHTML, now - 2);
    FTags.Add(11, QStringLiteral("Article"), QStringLiteral("_Type.Article"), 0, true);
    // No tags and no keywords: every visible note that passes the filter, newest first.
    EXPECT_EQ(Keys(QStringLiteral("origin=note")), TKeys({1, 2}));
    EXPECT_EQ(Keys(QStringLiteral("origin=* age=7")), TKeys({4, 1}));
    // A bad age after a good one leaves the good one in force, as in the parser.
    EXPECT_EQ(Keys(QStringLiteral("origin=* age=7 age=x")), TKeys({4, 1}));
    // type=art matches note 1 through its DocType 11, the Article tag.
    EXPECT_EQ(Keys(QStringLiteral("origin=* type=art")), TKeys({1}));
}

TEST_F(SearchWorker, ToDoAndRecentLists) {
    FNotes.Add(1).TotalItems = 5;
    FNotes.FNotes[1].CheckedItems = 2;
    FNotes.Add(2).TotalItems = 5;
    FNotes.Add(3).TotalItems = 5;
    FNotes.FNotes[3].CheckedItems = 5;
    FNotes.Add(4, ftHTML).TotalItems = 3;
    FNotes.FNotes[4].CheckedItems = 1;
    FNotes.Add(5).TotalItems = 5;
    FNotes.FNotes[5].CheckedItems = 2;
    FNotes.FNotes[5].Hidden = true;
    // Only visible notes with some but not all items checked are listed: 2 has none checked, 3 has
    // all five, and 5 is hidden. Note 4 is HTML yet kept, since origin does not filter this list.
    TKeys todo = Keys(QStringLiteral("special=todo origin=note"));
    EXPECT_EQ(todo, TKeys({1, 4})); // no other filter applies

    FNotes.Recent = {3, 2, 4};
    FNotes.Research = 4;
    // The research note comes first and then the recent list in its own order. Note 4 appears once
    // although it is in both, and once hidden it is dropped from both.
    EXPECT_EQ(Keys(QStringLiteral("special=recent")), TKeys({4, 3, 2}));
    FNotes.FNotes[4].Hidden = true;
    EXPECT_EQ(Keys(QStringLiteral("special=recent")), TKeys({3, 2}));
}

// After the index file is deleted, the search still delivers a result, marked failed, with an
// error and no hits, and SearchStatus reports that nothing is running.
TEST_F(SearchWorker, FailureStillAnswers) {
    FNotes.Add(1);
    Terms(1, {{"alpha", 1}});
    EXPECT_EQ(Keys(QStringLiteral("alpha origin=*")), TKeys({1}));
    // Removed under the service's idle connection, as a restore would.
    FIndex.Close();
    ASSERT_TRUE(QFile::remove(FIndexPath));
    const TReceived r = Run(QStringLiteral("alpha origin=*"));
    EXPECT_TRUE(r.Failed);
    EXPECT_TRUE(r.Keys.empty());
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_FALSE(FMgr->SearchStatus());
    EXPECT_FALSE(QFile::exists(FIndexPath)); // a search never creates the database
}

TEST_F(SearchWorker, LatestSearchWins) {
    FNotes.Add(1);
    FNotes.Add(2);
    Tag(1, {100});
    Terms(2, {{"alpha", 1}});
    // The main database is locked: the tag search waits for it.
    TSQLiteDatabase locker;
    locker.Open(FMainPath);
    locker.Exec(QStringLiteral("begin exclusive"));

    // The tag search blocks on the exclusive lock of the main database while the keyword search on
    // the index completes.
    const std::uint64_t first = Start(QStringLiteral("tag=100 origin=*"));
    EXPECT_TRUE(FMgr->SearchStatus());
    const std::uint64_t second = Start(QStringLiteral("alpha origin=*"));
    EXPECT_GT(second, first);
    // The second answer arrives while the first search is still blocked.
    ASSERT_TRUE(VqWaitUntil([this] { return !FReceived.empty(); }));
    locker.Exec(QStringLiteral("commit"));
    ASSERT_TRUE(VqWaitUntil([this] { return FMgr->RunningWorkers() == 0; }));
    // Delivers anything left over from the first search before counting. Only the newer generation
    // may have reached the handler.
    FPump.ProcessMessages(-1);
    ASSERT_EQ(FReceived.size(), 1u);
    EXPECT_EQ(FReceived[0].Generation, second);
    EXPECT_EQ(FReceived[0].Keys, TKeys({2}));
}

TEST_F(SearchWorker, CancelInterruptsTheWaitingWorker) {
    FNotes.Add(1);
    Tag(1, {100});
    TSQLiteDatabase locker;
    locker.Open(FMainPath);
    locker.Exec(QStringLiteral("begin exclusive"));
    Start(QStringLiteral("tag=100 origin=*"));
    // CancelSearch returns with no worker running, and after the lock is released no result from
    // the cancelled search is delivered.
    FMgr->CancelSearch();
    EXPECT_EQ(FMgr->RunningWorkers(), 0);
    EXPECT_FALSE(FMgr->SearchStatus());
    locker.Exec(QStringLiteral("commit"));
    FPump.ProcessMessages(-1);
    EXPECT_TRUE(FReceived.empty());
    // The service goes on serving.
    EXPECT_EQ(Keys(QStringLiteral("tag=100 origin=*")), TKeys({1}));
}

TEST_F(SearchWorker, EmptyQueryDoesNothingAndBadQueryRaises) {
    // A blank query returns generation 0 and starts nothing. A bad tag list throws from Search
    // itself, so no worker is started.
    EXPECT_EQ(FMgr->Search(QStringLiteral("  "), {}), 0u);
    EXPECT_THROW(FMgr->Search(QStringLiteral("tag=x"), {}), EvqSearchQueryError);
    EXPECT_EQ(FMgr->RunningWorkers(), 0);
}

} // namespace

// The list shows what the search read of each note; it does not look 100,000 notes up again.
TEST(SearchBuildResult, HitsCarryWhatTheListNeeds) {
    // BuildResult is called directly. skAllNotes takes every visible note from the source, newest
    // update first, so web page 2 (45020) comes before note 1 (45010), and hidden note 3 is left
    // out.
    TFakeNotes notes;
    notes.Add(1, ftNote, 45010).Element = true;
    notes.Add(2, ftHTML, 45020);
    notes.Add(3, ftPDF, 45030).Hidden = true;
    TSearchThreadResult found;
    found.Kind = TSearchThreadResult::skAllNotes;
    found.Request.OriginNote = found.Request.OriginWeb = found.Request.OriginFile = true;
    TSearchResult all;
    TSearchMgr::BuildResult(found, notes, all);
    ASSERT_EQ(all.Hits.size(), 2u);
    const TSearchHit& web = all.Hits[0];
    EXPECT_EQ(web.Key, 2u);
    EXPECT_TRUE(web.Known && web.Visible && !web.Element);
    EXPECT_EQ(web.FileType, ftHTML);
    EXPECT_EQ(web.UpdatedOn, 45020);
    EXPECT_TRUE(all.Hits[1].Element);
    EXPECT_EQ(all.Counts.Line(), QStringLiteral("2 results (1 notes, 1 web pages, 0 documents)"));

    // A hidden note among the recent ones comes with its visibility, for the list to filter.
    found.Kind = TSearchThreadResult::skRecent;
    // Key 3 is repeated in the recent list, but the hits hold it once, as invisible and with its
    // file type.
    notes.Recent = {3, 1, 3};
    TSearchResult recent;
    TSearchMgr::BuildResult(found, notes, recent);
    ASSERT_EQ(recent.Hits.size(), 2u);
    EXPECT_EQ(recent.Hits[0].Key, 3u);
    EXPECT_FALSE(recent.Hits[0].Visible);
    EXPECT_EQ(recent.Hits[0].FileType, ftPDF);
    EXPECT_TRUE(recent.Hits[1].Visible);
}
