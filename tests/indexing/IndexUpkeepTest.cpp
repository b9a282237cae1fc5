// The index follows the library whatever path a change took: deletions made while no indexer
// ran are removed at the next start, edits rebuild the statistics of the note's tags, and the
// indexer's bookkeeping never passes for an edit.

#include "LibraryIndexFixture.h"

#include "indexing/IndexSvcModel.h"
#include "model/ModelIndexMarks.h"
#include "model/NoteDO.h"
#include "model/NoteLibrary.h"
#include "model/NoteTagDO.h"
#include "model/TagDO.h"

namespace {

int RowsOf(TSQLiteDAL& ADAL, const QString& ATable, const QString& AColumn, uint64_t AKey) {
    return int(ADAL.QueryInt(QStringLiteral("select count(*) from ") + ATable + QStringLiteral(" where ") +
                             AColumn + QStringLiteral("=") + QString::number(AKey)));
}

struct TUpkeepFixture : ::testing::Test {
    QTemporaryDir Dir;
    TNoteLibraryOptions Options{.DBPath = Dir.filePath(QStringLiteral("vqmnotes.db")),
                                .DocFolder = Dir.filePath(QStringLiteral("Library"))};
    QString IndexPath = Dir.filePath(QStringLiteral("vqmnotes_idx.db"));

    static TNote::Ptr AddNote(TNoteLibrary& ALib, const QString& ATitle, const QString& AText,
                              const QStringList& ATags) {
        TNote::Ptr n = ALib.Notes().CreateNote(nullptr, false);
        n->SetBodyText(ATitle, {AText});
        for (const QString& t : ATags)
            n->AddTagFromTagLine(t, false);
        n->IndexDocument();
        return n;
    }
};

// A note deleted, a tag deleted and a tag merged while no indexer runs (the cli, or a program
// killed before its worker got there): the next start removes their rows, and the index then
// equals a fresh one of the same library, totals and focus included.
TEST_F(TUpkeepFixture, ChangesMadeWithoutAnIndexerReachItAtTheNextStart) {
    uint64_t salad = 0, veg = 0, fruit = 0;
    {
        TNoteLibrary lib(Options);
        lib.Commit([&] {
            AddNote(lib, QStringLiteral("Apple pie"), QStringLiteral("Apples and cinnamon"), {"Baking"});
            AddNote(lib, QStringLiteral("Crumble"), QStringLiteral("Apples and oats"), {"Baking", "Fruit"});
            salad = AddNote(lib, QStringLiteral("Fruit salad"), QStringLiteral("Melon and grapes"), {"Fruit"})
                        ->Key();
            AddNote(lib, QStringLiteral("Leek soup"), QStringLiteral("Leeks and potatoes"), {"Vegetables"});
        });
        fruit = lib.Tags().EnsureValidTagLine(QStringLiteral("Fruit"), false)->Key();
        veg = lib.Tags().EnsureValidTagLine(QStringLiteral("Vegetables"), false)->Key();
        TLibraryIndexer ix(lib, IndexPath);
        ix.Indexer.QueueLibrary(true);
        ix.Settle();
    }
    {
        TNoteLibrary lib(Options); // no indexer: the requests of these changes go nowhere
        lib.Commit([&] { lib.Notes().DeleteNote(lib.Notes().Note(salad).get()); });
        lib.Commit([&] { lib.Tags().DeleteTag(lib.Tags().Tag(veg).get()); });
        auto baking = lib.Tags().EnsureValidTagLine(QStringLiteral("Baking"), false);
        lib.Commit([&] { lib.Tags().MergeTags(baking.get(), lib.Tags().Tag(fruit).get()); });
        const std::vector<TIndexDrop> owed = VqPendingIndexDrops(lib.DAL());
        EXPECT_EQ(owed, (std::vector<TIndexDrop>{{salad, imcNote}, {fruit, imcTag}, {veg, imcTag}}));
    }
    TSQLiteDAL index;
    index.SetDatabaseName(IndexPath);
    ASSERT_GT(RowsOf(index, QStringLiteral("DOCSTATS"), QStringLiteral("NOTE_ID"), salad), 0);

    TNoteLibrary lib(Options);
    {
        TLibraryIndexer ix(lib, IndexPath);
        lib.Notes().IndexNotesAtStartup(); // the program's start-up path
        ix.Settle();
    }
    EXPECT_EQ(RowsOf(index, QStringLiteral("DOCSTATS"), QStringLiteral("NOTE_ID"), salad), 0);
    EXPECT_EQ(RowsOf(index, QStringLiteral("TAGSTATS"), QStringLiteral("TAG_ID"), veg), 0);
    EXPECT_EQ(RowsOf(index, QStringLiteral("TAGSTATS"), QStringLiteral("TAG_ID"), fruit), 0);
    EXPECT_TRUE(VqPendingIndexDrops(lib.DAL()).empty()) << "the removals were made: their marks go";

    const QString freshPath = Dir.filePath(QStringLiteral("fresh_idx.db"));
    {
        TLibraryIndexer ref(lib, freshPath, std::make_unique<TIndexWriterRef>());
        ref.Indexer.QueueLibrary(true);
        ref.Settle();
    }
    TSQLiteDAL fresh;
    fresh.SetDatabaseName(freshPath);
    EXPECT_EQ(IndexRows(index), IndexRows(fresh));
}

// Editing a note rebuilds the statistics of its tags, except where its link says the note does
// not count for the tag; clearing the indexer's mark leaves the note's update date alone.
TEST_F(TUpkeepFixture, AnEditRebuildsTheTagsItCountsFor) {
    TNoteLibrary lib(Options);
    TNote::Ptr note;
    lib.Commit([&] {
        note = AddNote(lib, QStringLiteral("Garden plan"), QStringLiteral("Tomatoes and beans"), {"Garden"});
        note->AddTagFromTagLine(QStringLiteral("Archive"), false);
        for (const auto& nt : note->LiveNoteTags())
            if (nt->Tag()->TagLabel() == QLatin1String("Archive"))
                nt->SetNtAttr(nt->NtAttr() | ntaDontIndex);
    });
    auto garden = lib.Tags().EnsureValidTagLine(QStringLiteral("Garden"), false);
    auto archive = lib.Tags().EnsureValidTagLine(QStringLiteral("Archive"), false);
    TLibraryIndexer ix(lib, IndexPath);
    ix.Indexer.QueueLibrary(true);
    ix.Settle();
    TSQLiteDAL& index = ix.Bench.ReadDAL;
    const QString hasZucchini =
        QStringLiteral("select count(*) from TAGSTATS where TERM='zucchini' and TAG_ID=");
    EXPECT_EQ(index.QueryInt(hasZucchini + QString::number(garden->Key())), 0);

    lib.Commit([&] {
        note->SetBodyText(QStringLiteral("Garden plan"), {QStringLiteral("Tomatoes and zucchini")});
        note->IndexDocument();
    });
    EXPECT_TRUE(garden->IndexNeeded());
    EXPECT_FALSE(archive->IndexNeeded()) << "a link marked not to index leaves the tag alone";
    const double edited = note->DocUpdatedOn();
    ix.Settle();
    EXPECT_EQ(index.QueryInt(hasZucchini + QString::number(garden->Key())), 1);
    EXPECT_EQ(index.QueryInt(hasZucchini + QString::number(archive->Key())), 0);
    EXPECT_FALSE(garden->IndexNeeded());
    EXPECT_FALSE(note->HasAttrBit(naIndexNeeded));
    EXPECT_EQ(note->DocUpdatedOn(), edited) << "indexing is no edit";
    TSQLiteStatement stored = lib.DAL().Database().Prepare(
        QStringLiteral("select DOC_UPDATED_ON from DOCINS where UUID=") + QString::number(note->Key()));
    ASSERT_TRUE(stored.Step());
    EXPECT_NEAR(stored.ColumnDouble(0), edited, 1e-8); // 1e-8 days: under a millisecond
}

// At start-up the notes waiting for the indexer go before their tags: a tag is computed from its
// notes' statistics, so one computed first would stay empty once its mark is cleared.
TEST_F(TUpkeepFixture, StartUpIndexesNotesBeforeTheirTags) {
    TNoteLibrary lib(Options);
    lib.Commit([&] { AddNote(lib, QStringLiteral("Roses"), QStringLiteral("Pruning roses"), {"Garden"}); });
    auto garden = lib.Tags().EnsureValidTagLine(QStringLiteral("Garden"), false);
    ASSERT_TRUE(garden->IndexNeeded());
    TLibraryIndexer ix(lib, IndexPath);
    lib.Notes().IndexNotesAtStartup();
    ix.Settle();
    EXPECT_GT(RowsOf(ix.Bench.ReadDAL, QStringLiteral("TAGSTATS"), QStringLiteral("TAG_ID"), garden->Key()),
              0);
    EXPECT_FALSE(garden->IndexNeeded());
}

} // namespace
