/*
 * Tests the bridge between the note library and the indexer service: TModelIndexer turns notes and
 * tags into index jobs, takes the managers' start-up requests and feeds them to the service. Each
 * test builds a library in a temporary folder. The first runs the service to completion and checks
 * the cleared flags and the index's answers. The other two look only at whether note bodies stay
 * loaded and at how many requests reach the service's queue.
 */
#include "IndexFixture.h"

#include "indexing/IndexSvcModel.h"
#include "model/NoteDO.h"
#include "model/NoteLibrary.h"
#include "model/NoteTagDO.h"
#include "model/TagDO.h"

#include <algorithm>

namespace {

// The database and the document folder both live inside the given temporary folder, so each test
// starts from an empty library.
TNoteLibraryOptions LibraryIn(const QTemporaryDir& ADir) {
    TNoteLibraryOptions o;
    o.DBPath = ADir.filePath(QStringLiteral("vqmnotes.db"));
    o.DocFolder = ADir.filePath(QStringLiteral("Library"));
    return o;
}

// The managers' index requests reach the indexer; results clear the flags, which are saved.
TEST(IndexModel, LibraryIndexedThroughTheManagersRequests) {
    QTemporaryDir dir;
    const QString idx = dir.filePath(QStringLiteral("vqmnotes_idx.db"));
    TNoteLibrary lib(LibraryIn(dir));
    TNote::Ptr pie, crumble;
    // Both notes are created, given the same tag line and flagged for indexing inside one commit.
    lib.Commit([&] {
        pie = lib.Notes().CreateNote(nullptr, false);
        pie->SetBodyText(QStringLiteral("Apple pie"), {QStringLiteral("Apples and cinnamon")});
        pie->AddTagFromTagLine(QStringLiteral("Cooking.HomeBaking"), false);
        pie->SetAttrBit(naIndexNeeded, true);
        crumble = lib.Notes().CreateNote(nullptr, false);
        crumble->SetBodyText(QStringLiteral("Apple crumble"), {QStringLiteral("Apples and oats")});
        crumble->AddTagFromTagLine(QStringLiteral("Cooking.HomeBaking"), false);
        crumble->SetAttrBit(naIndexNeeded, true);
    });
    // Looks up the tag that the tag lines created and flags it for indexing in a separate commit.
    auto baking = lib.Tags().EnsureValidTagLine(QStringLiteral("Cooking.HomeBaking"), false);
    ASSERT_TRUE(baking);
    lib.Commit([&] { baking->SetIndexNeeded(true); });

    // The bench's first service is replaced before anything is queued; the bench was made with the
    // indexer off.
    TIndexBench b(idx, nullptr, false);
    b.Svc = std::make_unique<TIndexSvc>(idx, &b.Pump, nullptr, 1); // one slot: requests wait in the backlog
    // Building the indexer makes it the one the tag manager reports, as the next check shows.
    TModelIndexer indexer(*b.Svc, lib.Notes());
    EXPECT_EQ(&lib.Tags().Indexer(), &indexer);
    // The last piece of a note's data is its tag's name as text, here "Home Baking" for the tag
    // line ending in HomeBaking.
    const TIndexNoteData data = indexer.BuildNoteData(*pie);
    ASSERT_FALSE(data.Pieces.empty());
    EXPECT_EQ(data.Pieces.back().Text, QStringLiteral("Home Baking"));
    // A tag's member keys come back in creation order, pie then crumble.
    EXPECT_EQ(indexer.TagNoteKeys(baking->Key()), (std::vector<uint64_t>{pie->Key(), crumble->Key()}));

    // Both start-up passes queue their requests while the service is stopped; with a single slot,
    // at least two wait in the indexer's backlog.
    lib.Notes().IndexNotesAtStartup();
    lib.Tags().IndexTagsAtStartup();
    EXPECT_GE(indexer.Backlog(), 2u); // the first request took the one slot
    b.Svc->StartIndexer();
    // Waits up to 30 seconds until the backlog, the worker and the pump are all empty and every
    // flag has been cleared; the pump must be drained because flags clear as results are handled.
    ASSERT_TRUE(VqWaitUntil(
        [&] {
            return indexer.Backlog() == 0 && b.Svc->IsIdle() && b.Pump.GetQueueSizeP() == 0 &&
                   !pie->HasAttrBit(naIndexNeeded) && !crumble->HasAttrBit(naIndexNeeded) &&
                   !baking->IndexNeeded();
        },
        30000));
    // "baking" heads the pie's terms with weight 255, above the words of its own text.
    EXPECT_EQ(b.Mgr->TopNoteTermsByWeight(pie->Key()).first(), QStringLiteral("baking=255"));
    // With at most one tag allowed, classifying the pie picks the baking tag.
    EXPECT_EQ(b.Mgr->AutomaticClassification(pie->Key(), 1), (std::vector<uint64_t>{baking->Key()}));
    EXPECT_EQ(lib.DAL().QueryInt(QStringLiteral("select count(*) from DOCINS where (DOC_ATTR & 128) <> 0")),
              0);
    b.Svc->StopIndexer();
}

// A whole-library re-index reads each body once and leaves it unread again, so the library does
// not end up holding every body; a body read before stays.
TEST(IndexModel, BuildingANoteForTheIndexLeavesItsBodyAsItWas) {
    QTemporaryDir dir;
    const TNoteLibraryOptions options = LibraryIn(dir);
    uint64_t key = 0, other = 0;
    {
        // The notes are written by a first library object that is then destroyed, so the second
        // one opens with no body read yet.
        TNoteLibrary lib(options);
        lib.Commit([&] {
            auto n = lib.Notes().CreateNote(nullptr, false);
            n->SetBodyText(QStringLiteral("Apple pie"), {QStringLiteral("Apples and cinnamon")});
            key = n->Key();
            n = lib.Notes().CreateNote(nullptr, false);
            n->SetBodyText(QStringLiteral("Plum cake"), {QStringLiteral("Plums")});
            other = n->Key();
        });
    }
    TNoteLibrary lib(options);
    // The service is never started; only BuildNoteData is exercised.
    TIndexSvc svc(dir.filePath(QStringLiteral("vqmnotes_idx.db")), nullptr);
    TModelIndexer indexer(svc, lib.Notes());
    auto pie = lib.Notes().Note(key);
    ASSERT_TRUE(pie);
    EXPECT_FALSE(pie->BodyLoaded());
    // Building the data reads the body for its text, yet leaves the note unloaded afterwards.
    TIndexNoteData data = indexer.BuildNoteData(*pie);
    EXPECT_TRUE(std::any_of(data.Pieces.begin(), data.Pieces.end(), [](const TIndexPiece& APiece) {
        return APiece.Text == QStringLiteral("Apples and cinnamon");
    }));
    EXPECT_FALSE(pie->BodyLoaded());
    // Asking for the body text afterwards still returns it.
    EXPECT_TRUE(pie->BodyText().contains(QStringLiteral("Apples and cinnamon")));

    auto cake = lib.Notes().Note(other);
    ASSERT_TRUE(cake);
    // DocBody has read this body before the build, so the note stays loaded after BuildNoteData.
    EXPECT_FALSE(cake->DocBody().isEmpty());
    data = indexer.BuildNoteData(*cake);
    EXPECT_TRUE(cake->BodyLoaded());
}

// A burst of requests in one turn of the event loop (the start-up re-index) prepares only the
// first few notes at once; the rest are fed from the backlog in later turns, and none is lost.
TEST(IndexModel, ABurstOfRequestsIsFedInLaterTurns) {
    QTemporaryDir dir;
    TNoteLibrary lib(LibraryIn(dir));
    std::vector<uint64_t> keys;
    lib.Commit([&] {
        for (int i = 0; i < 60; ++i) {
            auto n = lib.Notes().CreateNote(nullptr, false);
            n->SetBodyText(QStringLiteral("Note %1").arg(i), {QStringLiteral("Apples and pears")});
            keys.push_back(n->Key());
        }
    });
    TIndexSvc svc(dir.filePath(QStringLiteral("vqmnotes_idx.db")), nullptr); // not started
    TModelIndexer indexer(svc, lib.Notes());
    // All 60 requests are made in one turn, without returning to the event loop.
    for (uint64_t key : keys)
        indexer.QueueNote(key);
    // Only some reach the service at once; the service queue and the backlog together hold all 60.
    EXPECT_LT(svc.QueueCount(), 60);
    EXPECT_EQ(std::size_t(svc.QueueCount()) + indexer.Backlog(), 60u);
    // While waiting, later turns run and feed the backlog to the service until it is empty; the
    // limit is 120 seconds.
    ASSERT_TRUE(VqWaitUntil([&] { return indexer.Backlog() == 0; }, 120000));
    // The service is not started, so every request stays queued, and a count of 60 shows that none
    // was lost.
    EXPECT_EQ(svc.QueueCount(), 60);
}

} // namespace
