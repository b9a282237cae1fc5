/*
 * Tests the tag hierarchy kept by the tag manager, each test on a fresh library. Covered are the
 * system tags and their look-ups, creating tag lines level by level, splitting labels into words
 * and normalising names, and the folder each tag maps to under the document folder. Rename and
 * re-parenting must move that folder with the notes' files. Changes go through Commit, and Open
 * reloads the library so that a test can check what was stored. Ops.FailRename and Ops.FailCopy
 * make file moves fail, and every refused change must leave label, parent and files as they were.
 */
#include "NoteTestLib.h"

#include "core/Exception.h"

#include <QFileInfo>

using TagTest = TModelFixture;

// Lists the live system tags in collection order. Matching TTagMgr::SystemTags() before and after
// a reopen shows that each is created once and in the declared order.
TEST_F(TagTest, SystemTagsAreCreatedOnceInOrder) {
    auto systemTags = [&] {
        QStringList labels;
        for (const auto& o : *Tags().Tags)
            if (o->IsSystem() && !o->IsDeleted())
                labels << static_cast<TTag*>(o.get())->TagLabel();
        return labels;
    };
    QStringList expected;
    for (const auto& s : TTagMgr::SystemTags())
        expected << s.Label;
    EXPECT_EQ(systemTags(), expected);
    Open(); // a restart looks each one up before creating it
    EXPECT_EQ(systemTags(), expected);
    // The total is fixed, so any duplicate made by the reopen would show here.
    EXPECT_EQ(Tags().Tags->Count(), 24);

    EXPECT_TRUE(Tags().TagContent()->IsHidden());
    EXPECT_TRUE(Tags().TagDocType()->IsHidden());
    EXPECT_FALSE(Tags().TagUnclassified()->IsHidden());
    EXPECT_EQ(Tags().TagContentOf("GPSLat")->TagComment(), "Latitude");
    EXPECT_EQ(Tags().TagContentOf("GPSLat")->GetTagsLine(), "_Content.GPSLat");
    EXPECT_EQ(Tags().TagUnclassified()->TagColor(), 0xFFFF0000u);

    // Colour is inherited from the nearest coloured ancestor.
    TTag::Ptr child;
    Commit([&] { child = Tags().CreateTag(Tags().TagTODO().get(), "Errands"); });
    EXPECT_EQ(child->GetColor(), 0xFF00008Bu);
    EXPECT_EQ(Tags().TagContentOf("Album")->GetColor(), vqNoTagColor);
}

// Without creation a missing level gives nullptr, and an empty line gives nullptr even with
// creation. With creation only B and C are added, since A exists, hence before + 2.
TEST_F(TagTest, EnsureValidTagLineCreatesMissingLevels) {
    Commit([&] { Tags().CreateTag(nullptr, "A"); });
    EXPECT_EQ(Tags().EnsureValidTagLine("A.B.C", false), nullptr);
    EXPECT_EQ(Tags().EnsureValidTagLine("", true), nullptr);
    const int before = Tags().Tags->Count();
    TTag::Ptr c;
    Commit([&] { c = Tags().EnsureValidTagLine("A.B.C", true); });
    ASSERT_TRUE(c);
    EXPECT_EQ(Tags().Tags->Count(), before + 2);
    EXPECT_EQ(c->GetTagsLine(), "A.B.C");
    EXPECT_EQ(c->GetFullText(), "A > B > C");
    EXPECT_EQ(c->Level(), 3);
    // DisplayTags(n) shows the path from level n down. For C that is "B > C"; for A, at level 1,
    // it is empty.
    EXPECT_EQ(c->DisplayTags(2), "B > C");
    EXPECT_EQ(c->Parent()->Parent()->DisplayTags(2), "");
    // The line is followed as far as tags exist, and the deepest match, B, is returned.
    EXPECT_EQ(Tags().FindCommonRootTagLine("A.B.X.Y")->TagLabel(), "B");
    // Gives the line a sibling of C named D would have: C's parent line plus D.
    EXPECT_EQ(TTagMgr::FutureTagsLine(c.get(), "D"), "A.B.D");

    Open();
    auto again = Tags().EnsureValidTagLine("A.B.C", false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Key(), c->Key());
    EXPECT_EQ(Tags().Tags->TagByTagsLine("A.B.C")->Key(), c->Key());
    // A look-up by tag line needs the whole line from the root, so a tail such as B.C finds
    // nothing.
    EXPECT_EQ(Tags().Tags->TagByTagsLine("B.C"), nullptr);
    // "Tag.Childs" is read from the database.
    EXPECT_EQ(Tags().EnsureValidTagLine("A.B", false)->Childs()->Count(), 1);
}

// A space goes before an uppercase letter that follows a lowercase letter or digit, and before a
// digit that follows a letter. "a1b22C" splits at a|1, b|2 and 2|C but not at 1|b, and uppercase
// runs such as "ABCD" stay whole.
TEST(TagWords, WordsInLabelAndNormalizeTagName) {
    const struct {
        const char* In;
        const char* Words;
    } words[] = {{"MyTag2014", "My Tag 2014"}, {"ABCDef", "ABCDef"},    {"my summer trip", "my summer trip"},
                 {"l'été", "l'été"},           {"a1b22C", "a 1b 22 C"}, {"", ""}};
    for (const auto& w : words)
        EXPECT_EQ(TTag::WordsInLabel(QString::fromUtf8(w.In)), QString::fromUtf8(w.Words)) << w.In;

    // Words are capitalised and joined, accents are dropped and other characters are replaced, as
    // the pairs show. "x / y" gives X_Y and "Ça va?" gives CaVa_.
    const struct {
        const char* In;
        const char* Out;
    } names[] = {{"my summer trip", "MySummerTrip"},
                 {"l'été", "L-ete"},
                 {"a  b", "AB"},
                 {"x / y", "X_Y"},
                 {"Ça va?", "CaVa_"},
                 {"2014 photos", "2014Photos"},
                 {"日本 x", "?_X"},
                 {"", ""}};
    for (const auto& n : names)
        EXPECT_EQ(TTagMgr::NormalizeTagName(QString::fromUtf8(n.In)), QString::fromUtf8(n.Out)) << n.In;
}

// Each label level becomes a folder under DocFolder, and RootFolder(true) gives the same path
// relative to it. Separators, colons and a bare ".." in a label become underscores, so no label
// leads out of the library. A tag with its own root folder value roots its children there instead.
TEST_F(TagTest, FolderOfATagStaysInsideTheLibrary) {
    TTag::Ptr projects, evil, dots, rooted;
    Commit([&] {
        projects = Tags().EnsureValidTagLine("Work.Projects", true);
        evil = Tags().CreateTag(projects.get(), "a/../../b\\c:d");
        dots = Tags().CreateTag(nullptr, "..");
        rooted = Tags().CreateTag(nullptr, "Ext");
        rooted->SetRootFolderValue(Dir.path() + "/External");
    });
    const QString doc = DocFolder();
    EXPECT_EQ(projects->RootFolder(), doc + "/Work/Projects");
    EXPECT_EQ(projects->RootFolder(true), "Work/Projects");
    EXPECT_EQ(Tags().TagRecent()->RootFolder(), doc + "/_Recent");
    // "a/../../b\c:d" keeps its ".." parts as text: once slash, backslash and colon are
    // underscores they are no longer path steps.
    EXPECT_EQ(evil->RootFolder(), doc + "/Work/Projects/a_.._.._b_c_d");
    EXPECT_EQ(dots->RootFolder(), doc + "/__");
    for (const auto& t : {projects, evil, dots})
        EXPECT_TRUE(VqIsPathInside(doc, t->RootFolder())) << t->RootFolder().toStdString();
    TTag::Ptr under;
    Commit([&] { under = Tags().CreateTag(rooted.get(), "In"); });
    EXPECT_EQ(under->RootFolder(), Dir.path() + "/External/In");
}

// Renaming a tag moves its folder on disk, so a note's kbn: file still resolves under the new path
// and the old folder is gone. Refused renames, whether for a tag name, a taken folder or a failed
// move, throw and restore the label. They also leave the files where they were.
TEST_F(TagTest, RenameMovesTheFolderAndReferencesStillResolve) {
    TTag::Ptr work, projects;
    TNote::Ptr note;
    Commit([&] {
        projects = Tags().EnsureValidTagLine("Work.Projects", true);
        work = projects->Parent();
        note = Notes().CreateNote(nullptr, false);
        note->SetDocTitle("Report");
        note->SetIsResource(true);
        note->SetLinkUrl("kbn:report.pdf");
        note->AddTag(false, projects.get());
    });
    Touch(DocFolder() + "/Work/Projects/report.pdf");
    ASSERT_TRUE(note->LocalResourceFound());

    work->RenameTag("Work"); // same label: nothing happens
    Commit([&] { work->RenameTag("Job"); });
    EXPECT_EQ(note->ResourceFilePath(), DocFolder() + "/Job/Projects/report.pdf");
    EXPECT_TRUE(note->LocalResourceFound());
    EXPECT_FALSE(QFileInfo::exists(DocFolder() + "/Work"));
    EXPECT_EQ(projects->GetTagsLine(), "Job.Projects");

    // Onto an existing tag path: refused by name.
    Commit([&] { Tags().CreateTag(nullptr, "Home"); });
    // The message shows that the refusal is about the tag name, before any folder is looked at.
    try {
        work->RenameTag("Home");
        FAIL() << "renamed onto an existing tag";
    } catch (const EvqError& e) {
        EXPECT_STREQ(e.what(), "A tag with the same name already exists.");
    }
    EXPECT_EQ(work->TagLabel(), "Job");

    // Onto a folder that exists without a tag: refused, label restored, files untouched.
    Touch(DocFolder() + "/Office/other.txt");
    EXPECT_THROW(work->RenameTag("Office"), EvqError);
    EXPECT_EQ(work->TagLabel(), "Job");
    // The label's bit in the update map is cleared too, so the tag keeps no pending change of its
    // label.
    EXPECT_FALSE((work->UpdMap() >> TTag::fiTagLabel) & 1);
    EXPECT_TRUE(note->LocalResourceFound());
    EXPECT_TRUE(QFileInfo::exists(DocFolder() + "/Office/other.txt"));

    // A move that fails half-way (other file system, copy fails): label restored, no copy left.
    Ops.FailRename = Ops.FailCopy = true;
    EXPECT_THROW(work->RenameTag("Elsewhere"), EvqError);
    EXPECT_EQ(work->TagLabel(), "Job");
    EXPECT_FALSE(QFileInfo::exists(DocFolder() + "/Elsewhere"));
    EXPECT_TRUE(note->LocalResourceFound());

    // Across file systems with working copies: moved.
    Ops.FailCopy = false;
    Commit([&] { work->RenameTag("Elsewhere"); });
    EXPECT_TRUE(note->LocalResourceFound());
    EXPECT_EQ(note->ResourceFilePath(), DocFolder() + "/Elsewhere/Projects/report.pdf");
    EXPECT_FALSE(QFileInfo::exists(DocFolder() + "/Job"));

    // After the reopen the label read from the database is the last rename that succeeded.
    Open();
    EXPECT_EQ(Tags().Tag(work->Key())->TagLabel(), "Elsewhere");
}

// Refusals return false instead of throwing. A tag cannot go under itself or a descendant, into or
// out of a system tag, onto an existing folder, or where the file move fails. Each refusal leaves
// parent, tag lines and files unchanged. Only the last, allowed move changes the lines of B's
// whole subtree.
TEST_F(TagTest, UpdateParentRefusesLoopsSystemTagsAndTakenFolders) {
    TTag::Ptr a, b, c, other;
    Commit([&] {
        c = Tags().EnsureValidTagLine("A.B.C", true);
        b = c->Parent();
        a = b->Parent();
        other = Tags().CreateTag(nullptr, "Other");
    });
    Touch(DocFolder() + "/A/B/file.txt");

    EXPECT_FALSE(a->UpdateParent(a.get()));
    EXPECT_FALSE(a->UpdateParent(c.get())); // under its own descendant
    EXPECT_FALSE(a->UpdateParent(Tags().TagRecent().get()));
    EXPECT_FALSE(Tags().TagRecent()->UpdateParent(a.get()));
    EXPECT_EQ(a->ParentId(), 0u);
    EXPECT_EQ(c->GetTagsLine(), "A.B.C");

    // Other/B exists on disk though no tag B is under Other, so moving B there would mix two
    // folders.
    Touch(DocFolder() + "/Other/B/taken.txt");
    EXPECT_FALSE(b->UpdateParent(other.get()));
    EXPECT_EQ(b->ParentId(), a->Key());

    // The blocking folder is removed so that this attempt fails only through the failing rename
    // and copy.
    QDir(DocFolder() + "/Other/B").removeRecursively();
    Ops.FailRename = Ops.FailCopy = true;
    EXPECT_FALSE(b->UpdateParent(other.get()));
    EXPECT_EQ(b->ParentId(), a->Key());
    EXPECT_TRUE(QFileInfo::exists(DocFolder() + "/A/B/file.txt"));
    Ops.FailRename = Ops.FailCopy = false;

    Commit([&] { EXPECT_TRUE(b->UpdateParent(other.get())); });
    EXPECT_EQ(c->GetTagsLine(), "Other.B.C");
    EXPECT_TRUE(QFileInfo::exists(DocFolder() + "/Other/B/file.txt"));
    EXPECT_EQ(a->Childs()->Count(), 0);
    EXPECT_EQ(other->Childs()->Count(), 1);
    // A has no children left and can be deleted. Other now has one, so CanDelete fails and leaves
    // its reason in ErrMsg.
    EXPECT_TRUE(a->CanDelete());
    EXPECT_FALSE(other->CanDelete());
    EXPECT_EQ(other->ErrMsg, "Other tags are linked under this tag");
}

// X and Y each name the other as parent, and every walk through the hierarchy must still end.
// Level and line stop at two steps (Y.X), the folder stays inside the library, the child list
// stays small and a re-parenting that closes the loop again is refused.
TEST_F(TagTest, ImportedCycleInTheHierarchyDoesNotHang) {
    TTag::Ptr x, y;
    Commit([&] {
        x = Tags().CreateTag(nullptr, "X");
        y = Tags().CreateTag(x.get(), "Y");
        x->SetParentId(y->Key()); // as a broken package or sync file could leave it
    });
    EXPECT_EQ(x->Level(), 2);
    EXPECT_EQ(x->GetTagsLine(), "Y.X");
    EXPECT_TRUE(VqIsPathInside(DocFolder(), x->RootFolder()));
    EXPECT_TRUE(x->AllChilds().size() <= 1);
    EXPECT_FALSE(y->UpdateParent(x.get()));
    QStringList list;
    Tags().AllChildsFiltered(nullptr, "", 1, list); // the cycle hangs under no root
    EXPECT_FALSE(list.contains("Y > X"));
    // A lookup that would run round the cycle finds nothing, even with the levels named in order.
    EXPECT_EQ(Tags().EnsureValidTagLine("X.Y.X.Y", false), nullptr);
}

// Listing, keyword filtering, comma splitting, the MRU list and the research tag, checked on a
// small tree of tags.
TEST_F(TagTest, FilteringCandidates) {
    Commit([&] {
        Tags().EnsureValidTagLine("Work.Projects.Alpha", true);
        Tags().EnsureValidTagLine("Work.Meetings", true);
        Tags().EnsureValidTagLine("Home.Garden", true);
        Tags().EnsureValidTagLine("_Type.Quote", true);
    });
    QStringList list;
    Tags().AllChildsFiltered(nullptr, "", 1, list);
    // Root tags in collection order (the system tags come first); hidden and system tags are walked
    // but not listed.
    EXPECT_EQ(list, QStringList({"_Type > Quote", "Work", "Work > Projects", "Work > Projects > Alpha",
                                 "Work > Meetings", "Home", "Home > Garden"}));
    list.clear();
    // With this filter and mode only Projects matches, and it is listed by its label alone. The
    // match ignores case ("PRO").
    Tags().AllChildsFiltered(nullptr, "PRO", 2, list);
    EXPECT_EQ(list, QStringList({"Projects"}));

    TvqGarbageCollector gc;
    auto coll = TvqDOCollection::CreateQuery(Tags().Tags, &gc);
    // Narrows the query to tags matching any of the comma-separated words, in collection order,
    // and returns true. An empty text returns false and leaves the query empty.
    EXPECT_TRUE(Tags().KeywordFilter("garden, alpha", *coll));
    QStringList lines;
    for (const auto& o : *coll)
        lines << static_cast<TTag*>(o.get())->GetTagsLine();
    EXPECT_EQ(lines, QStringList({"Work.Projects.Alpha", "Home.Garden"}));
    EXPECT_FALSE(Tags().KeywordFilter("", *coll));
    EXPECT_EQ(coll->Count(), 0);
    // Splits at commas and blanks, keeps a quoted phrase whole and keeps the empty field between
    // two commas.
    EXPECT_EQ(TTagMgr::SplitCommaText(R"(a,b c,"d e",,f)"), QStringList({"a", "b", "c", "d e", "", "f"}));

    // Garden is the last tag created outside _Type, whose tags the MRU list leaves out, so it
    // comes first.
    auto mru = Tags().GetMRUCollection(gc);
    ASSERT_GT(mru->Count(), 0);
    EXPECT_EQ(static_cast<TTag*>(mru->First().get())->TagLabel(), "Garden");
    for (const auto& o : *mru)
        EXPECT_NE(static_cast<TTag*>(o.get())->TagLabel(), "Quote"); // note types stay out

    // The research tag is stored, so it is found again after the reopen.
    Tags().SetResearchTag(Tags().EnsureValidTagLine("Home", false).get());
    Open();
    ASSERT_TRUE(Tags().GetResearchTag());
    EXPECT_EQ(Tags().GetResearchTag()->TagLabel(), "Home");
}

// A label longer than a file name may be gets a folder cut to 255 bytes, never inside a
// character; the label itself keeps every character.
TEST(TagFolderName, LongLabelsAreCutOnACharacterBoundary) {
    // 300 one-byte characters are cut at 255 bytes. Two-byte characters fit 127 times (254 bytes),
    // since a 128th would need 256. Four-byte characters fit 63 times, because 255 / 4 gives 63
    // and 63 × 4 is 252.
    const struct {
        QString Label;
        qsizetype Bytes;
    } cases[] = {
        {QString(300, QChar(u'e')), 255},
        {QString(300, QChar(0xE9)), 254},                          // two bytes each: 127 whole characters
        {QString::fromUtf8("\xF0\x9F\x98\x80").repeated(70), 252}, // four bytes, a surrogate pair each
        {QStringLiteral("short"), 5},
    };
    for (const auto& c : cases) {
        const QString folder = TTag::FolderName(c.Label);
        EXPECT_EQ(folder.toUtf8().size(), c.Bytes);
        EXPECT_TRUE(c.Label.startsWith(folder));
        // A round trip through UTF-8 shows that no character and no surrogate pair was split,
        // which startsWith alone would not catch.
        EXPECT_EQ(QString::fromUtf8(folder.toUtf8()), folder); // no half character
    }
}
