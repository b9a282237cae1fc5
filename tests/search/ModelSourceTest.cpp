// The search against the real note and tag managers: what the filter reads of a note, the tag
// lines the composition matches, and a search on a real library.

#include "model/NoteLibrary.h"
#include "search/SearchModelSource.h"
#include "search/SearchSvc.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <algorithm>
#include <map>

#include <gtest/gtest.h>

using namespace VqFileTypes;

namespace {

using TKeys = std::vector<std::uint64_t>;

// Each test gets a new temporary folder holding a real note library, plus a search source built
// over that library's note and tag managers.
class SearchModel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        TNoteLibraryOptions o;
        o.DBPath = FDir.filePath(QStringLiteral("vqmnotes.db"));
        o.DocFolder = FDir.filePath(QStringLiteral("Library"));
        FLib = std::make_unique<TNoteLibrary>(o);
        // Built after the library because it takes the library's managers; members are destroyed
        // in reverse order, so the source goes first, then the library, and the folder is removed
        // last.
        FSource = std::make_unique<TSearchModelSource>(FLib->Notes(), FLib->Tags());
    }
    // Creates one note inside a single commit; an empty tag line adds no tag, and ASet, when
    // given, makes further changes before the commit ends.
    TNote::Ptr Add(const QString& ATitle, const QString& ATagLine,
                   const std::function<void(TNote&)>& ASet = {}) {
        TNote::Ptr n;
        FLib->Commit([&] {
            n = FLib->Notes().CreateNote(nullptr, true);
            n->SetDocTitle(ATitle);
            if (!ATagLine.isEmpty())
                n->AddTagFromTagLine(ATagLine, false);
            if (ASet)
                ASet(*n);
        });
        return n;
    }
    // Runs one typed query end to end and returns the hit keys in the order the result lists them.
    TKeys Search(const QString& ATyped) {
        TvqMessagePump pump;
        pump.SetActive(true);
        // A new pump and manager are made for each call, given the library database, a separate
        // index path and the source in both roles.
        TSearchMgr mgr(pump, FDir.filePath(QStringLiteral("vqmnotes.db")),
                       FDir.filePath(QStringLiteral("none_idx.db")), FSource.get(), FSource.get());
        TKeys keys;
        bool done = false;
        // The typed text becomes the final query through the query view model over the same
        // source.
        mgr.Search(TSearchQueryVM(FSource.get()).BuildFinalQuery(ATyped),
                   TvqMsgHandler::Of([&](TObject* AResult) {
                       for (const TSearchHit& h : static_cast<TSearchResult*>(AResult)->Hits)
                           keys.push_back(h.Key);
                       done = true;
                   }));
        // If the wait fails the test is marked failed, and whatever keys arrived are still
        // returned.
        EXPECT_TRUE(VqWaitUntil([&] { return done; }));
        return keys;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TNoteLibrary> FLib;
    std::unique_ptr<TSearchModelSource> FSource;
};

// Three notes with different flags show which note fields reach TSearchNoteInfo.
TEST_F(SearchModel, ReadsNotesAsTheFilterNeedsThem) {
    const TNote::Ptr plain = Add(QStringLiteral("Plan"), QStringLiteral("Projects.Alpha"), [](TNote& n) {
        n.SetTotalDocItem(5);
        n.SetCheckedDocItems(2);
    });
    const TNote::Ptr hidden = Add(QStringLiteral("Old"), QString(), [](TNote& n) {
        n.SetIsHidden(true);
        n.SetIsElement(true);
    });
    const TNote::Ptr pdf = Add(QStringLiteral("Paper"), QString(), [](TNote& n) {
        n.SetIsResource(true);
        n.SetLinkUrl(QStringLiteral("kbn:paper.pdf"));
    });
    TSearchNoteInfo info;
    ASSERT_TRUE(FSource->FindNote(plain->Key(), info));
    EXPECT_EQ(info.FileType, ftNote);
    EXPECT_EQ(info.TotalItems, 5);
    EXPECT_EQ(info.CheckedItems, 2);
    EXPECT_EQ(info.DisplayName, QStringLiteral("Plan"));
    // The plain note sets none of these flags, so all must read false.
    EXPECT_FALSE(info.Hidden || info.Template || info.Deleted || info.Element);
    ASSERT_TRUE(FSource->FindNote(hidden->Key(), info));
    EXPECT_TRUE(info.Hidden);
    EXPECT_TRUE(info.Element);
    ASSERT_TRUE(FSource->FindNote(pdf->Key(), info));
    // The link address ending in .pdf gives the PDF file type.
    EXPECT_EQ(info.FileType, ftPDF);
    // A key not given to any note here must report false.
    EXPECT_FALSE(FSource->FindNote(12345, info));

    // A rating set through the source must be visible on the note itself.
    FSource->SetSearchRating(plain->Key(), 2.5f);
    EXPECT_EQ(plain->SearchRating, 2.5f);
    const TKeys recent = FSource->RecentNotes();
    EXPECT_NE(std::find(recent.begin(), recent.end(), plain->Key()), recent.end());
}

TEST_F(SearchModel, TagsForTheComposition) {
    // Adding one note with a three-level tag line creates all three tags, which are then fetched
    // back by line.
    Add(QStringLiteral("Plan"), QStringLiteral("Projects.Alpha.Beta"));
    const TTag::Ptr projects = FLib->Tags().EnsureValidTagLine(QStringLiteral("Projects"), false);
    const TTag::Ptr alpha = FLib->Tags().EnsureValidTagLine(QStringLiteral("Projects.Alpha"), false);
    const TTag::Ptr beta = FLib->Tags().EnsureValidTagLine(QStringLiteral("Projects.Alpha.Beta"), false);
    ASSERT_TRUE(projects && alpha && beta);
    // Descendants include the grandchild as well as the direct child, in the order shown.
    EXPECT_EQ(FSource->DescendantTags(projects->Key()), TKeys({alpha->Key(), beta->Key()}));
    bool found = false;
    for (const TSearchTagInfo& t : FSource->AllTags())
        found = found || (t.Key == beta->Key() && t.TagLine == QStringLiteral("Projects.Alpha.Beta"));
    EXPECT_TRUE(found);
    ASSERT_NE(FLib->Tags().TagRecent(), nullptr);
    EXPECT_EQ(FSource->RecentTag(), FLib->Tags().TagRecent()->Key());
    // The to-do tag turns into a special query term instead of a tag term.
    EXPECT_EQ(TSearchQueryVM(FSource.get()).QueryForTag(FSource->ToDoTag(), true),
              QStringLiteral("special=todo"));
    // Every document type tag must sit under the _Type. line.
    for (const TSearchTagInfo& t : FSource->DocumentTypeTags())
        EXPECT_TRUE(t.TagLine.startsWith(QStringLiteral("_Type."))) << t.TagLine.toStdString();
}

TEST_F(SearchModel, SearchesTheLoadedNotes) {
    const TNote::Ptr plan = Add(QStringLiteral("Plan"), QStringLiteral("Projects.Alpha"));
    const TNote::Ptr other = Add(QStringLiteral("Other"), QStringLiteral("Home"));
    // The hidden note and the template share Plan's tag, so the first search shows both are left
    // out.
    Add(QStringLiteral("Hidden"), QStringLiteral("Projects.Alpha"), [](TNote& n) { n.SetIsHidden(true); });
    TNote::Ptr tpl;
    FLib->Commit([&] {
        tpl = FLib->Notes().CreateTemplate();
        tpl->SetDocTitle(QStringLiteral("Template"));
        tpl->AddTagFromTagLine(QStringLiteral("Projects.Alpha"), false);
    });
    EXPECT_EQ(Search(QStringLiteral("!alpha")), TKeys({plan->Key()}));
    // The comma joins two tag terms, so both Plan and Other match.
    EXPECT_EQ(Search(QStringLiteral("!alpha,home")).size(), 2u);
    // This result must include Other and must not include the template.
    const TKeys all = Search(QStringLiteral("<1"));
    EXPECT_NE(std::find(all.begin(), all.end(), other->Key()), all.end());
    EXPECT_EQ(std::find(all.begin(), all.end(), tpl->Key()), all.end());
}

// Each case creates a resource note, checks its type against both the note and the parser table,
// and groups keys by type for the searches at the end.
TEST_F(SearchModel, NoteTypeAndFileFilterFollowTheParsersTable) {
    struct TCase {
        const char* Url;
        TResFileType Type;
    };
    // Extension case does not matter, the .php address with a query and the address with no
    // extension both count as HTML, and .flac has no known type.
    const TCase cases[] = {
        {"kbn:report.docx", ftXDOC},
        {"kbn:Report.PDF", ftPDF},
        {"http://h/p.php?x=a.b", ftHTML},
        {"http://example.com", ftHTML},
        {"kbn:song.flac", VqFileTypes::ftUnknown},
        {"kbn:page.xhtml", ftHTML},
    };
    std::map<TResFileType, TKeys> byType;
    for (const TCase& c : cases) {
        const TNote::Ptr n = Add(QString::fromLatin1(c.Url), QString(), [&](TNote& ANote) {
            ANote.SetIsResource(true);
            ANote.SetLinkUrl(QString::fromLatin1(c.Url));
        });
        TSearchNoteInfo info;
        ASSERT_TRUE(FSource->FindNote(n->Key(), info));
        EXPECT_EQ(n->ResourceFileType(), c.Type) << c.Url;
        // The type the source reports must equal the parser table's result for the same address.
        EXPECT_EQ(info.FileType, TFileParserSvc::FileType(QString::fromLatin1(c.Url))) << c.Url;
        byType[c.Type].push_back(n->Key());
    }
    // The query's extensions go through the same table as the notes' addresses.
    EXPECT_EQ(Search(QStringLiteral(":docx <1")), byType[ftXDOC]);
    // The numeric form 6 is expected to select the same notes as :docx.
    EXPECT_EQ(Search(QStringLiteral(":6 <1")), byType[ftXDOC]);
    EXPECT_EQ(Search(QStringLiteral(":pdf <1")), byType[ftPDF]);
    // Sorted first because three notes share the HTML type, so only the set of keys is compared,
    // not hit order.
    TKeys pages = Search(QStringLiteral(":xhtml <1"));
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, byType[ftHTML]);
}

} // namespace
