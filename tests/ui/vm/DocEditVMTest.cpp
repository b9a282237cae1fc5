/*
 * Tests the note editor's view model over a temporary library. They cover the title derived from
 * the body, saving with counts and commit failure, unreadable bodies, the styles of new
 * paragraphs, checklist sorting, chapter and search navigation, deleting ticked items, opening
 * addresses, and the comment strip and note links. Each test loads a note with SetCurNote and
 * edits the shared document Doc as the editor would. It then checks both the document and what the
 * library stored, while the scripted dialog service supplies the confirm answers.
 */
#include "DocEditFixture.h"

namespace {

// TitleFromBody is called on a standalone document. A non-empty paragraph of the title content
// type wins. Otherwise the title is the first paragraph with text, trimmed, skipping paragraphs
// flagged as headings. CR, CRLF and LF become single blanks, so "One\rTwo\r\nThree\n" gives "One
// Two Three".
TEST_F(DocEditVMTest, TitleComesFromTheTitleParagraphElseTheFirstTextThatIsNoHeading) {
    const uint64_t titleType = VM.TitleContentType();
    ASSERT_NE(titleType, 0u);
    struct TCase {
        const char* Name;
        std::vector<TPara> Paras;
        int TypedPara; // the paragraph given the "Title" content type, -1 none
        int HeadingPara;
        QString Title;
    } cases[] = {
        {"typed paragraph wins", {{"H1", "First"}, {"N0", "Typed"}}, 1, -1, "Typed"},
        {"empty typed paragraph is skipped", {{"N0", ""}, {"N0", "Body"}}, 0, -1, "Body"},
        {"first paragraph with text", {{"H1", ""}, {"N0", "  Second  "}}, -1, -1, "Second"},
        {"role heading skipped", {{"H0", "Heading"}, {"N0", "Text"}}, -1, 0, "Text"},
        {"line breaks become blanks", {{"H1", "One\rTwo\r\nThree\n"}}, -1, -1, "One Two Three"},
        {"nothing with text", {{"H1", ""}}, -1, -1, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TvqRichText doc;
        TRichTextVM().RefreshDefaultFontsForEditor(&doc);
        for (const TPara& p : c.Paras)
            doc.InsertPara(p.Text, p.Style);
        if (c.TypedPara >= 0)
            doc.GetPara(c.TypedPara)->SetContentType(titleType);
        if (c.HeadingPara >= 0)
            doc.GetPara(c.HeadingPara)->SetIsHeading(true);
        EXPECT_EQ(TDocEditVM::TitleFromBody(doc, titleType), c.Title);
    }
}

// The title becomes "Old" with "er" typed at char 3, so "Older". There are 300 checkbox items, 260
// of them ticked, and both counts are stored as 255. DelegateNoteSaved fires once for the real
// save and not for the save with nothing changed.
TEST_F(DocEditVMTest, SavingWritesBodyTitleAndCappedCountsOnceCommitted) {
    TNote::Ptr note = NoteWith({{"H1", "Old"}, {"N0", "text"}});
    int saved = 0;
    VM.DelegateNoteSaved = [&](TNote&) {
        ++saved;
    };
    VM.SetCurNote(note.get());
    ASSERT_EQ(Texts(), (QStringList{"Old", "text"}));
    // Loading a note leaves no undo steps.
    EXPECT_EQ(Doc.UndoCount(), 0);

    Doc.MoveCaretToCharPos(0, 3);
    Doc.KeyChar("er");
    for (int i = 0; i < 300; ++i) {
        TvqRTPara* p = Doc.InsertPara(QString("item %1").arg(i), "N0");
        p->SetCheckboxVisible(true);
        p->SetIsChecked(i < 260);
    }
    ASSERT_TRUE(Doc.ContentUpdated());
    EXPECT_TRUE(VM.SaveNote());
    EXPECT_FALSE(Doc.ContentUpdated());
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(note->DocTitle(), "Older");
    EXPECT_EQ(note->CheckedDocItems(), 255);
    EXPECT_EQ(note->TotalDocItem(), 255);
    EXPECT_EQ(StoredTexts(*note).first(), "Older");
    // After the commit the note object holds no unwritten change.
    EXPECT_FALSE(note->IsUpdated());

    // Nothing changed: nothing saved again.
    EXPECT_TRUE(VM.SaveNote());
    EXPECT_EQ(saved, 1);
}

// For a template, the stored title stays the note's own name although the body's first paragraph
// changed; the body itself is saved.
TEST_F(DocEditVMTest, TemplateKeepsItsTitle) {
    TNote::Ptr tmpl = NoteWith({{"H1", "Body title"}}, "Template name");
    {
        TvqCTTransaction txn(Lib.Notes());
        tmpl->SetIsTemplate(true);
        txn.Commit();
    }
    VM.SetCurNote(tmpl.get());
    Doc.MoveCaretToCharPos(0, 0);
    Doc.KeyChar("New ");
    EXPECT_TRUE(VM.SaveNote());
    EXPECT_EQ(tmpl->DocTitle(), "Template name");
    EXPECT_EQ(StoredTexts(*tmpl).first(), "New Body title");
}

// The trigger aborts updates of DOCINS. SaveNote returns false, shows one error and keeps the
// change pending, while the title and stored body stay as they were.
TEST_F(DocEditVMTest, FailedCommitKeepsTheEditMarkedAndShowsTheError) {
    TNote::Ptr note = NoteWith({{"H1", "Kept"}}, "Kept");
    VM.SetCurNote(note.get());
    Doc.MoveCaretToCharPos(0, 4);
    Doc.KeyChar(" edit");
    Lib.DAL().ExecSQL("CREATE TRIGGER fail_note BEFORE UPDATE ON DOCINS BEGIN SELECT RAISE(ABORT, 'disk "
                      "full'); END");

    EXPECT_FALSE(VM.SaveNote());
    ASSERT_EQ(Dialogs.Errors().size(), 1);
    EXPECT_TRUE(Dialogs.Errors().first().contains("disk full"));
    EXPECT_TRUE(Doc.ContentUpdated());
    EXPECT_EQ(note->DocTitle(), "Kept");
    EXPECT_EQ(StoredTexts(*note), QStringList{"Kept"});

    // The next save (here: switching notes) writes the edit once the database takes it.
    Lib.DAL().ExecSQL("DROP TRIGGER fail_note");
    // Switching notes saves the previous note's pending edit first. With the trigger dropped, the
    // title and body become "Kept edit".
    TNote::Ptr other = NoteWith({{"H1", "Other"}});
    VM.SetCurNote(other.get());
    EXPECT_EQ(note->DocTitle(), "Kept edit");
    EXPECT_EQ(StoredTexts(*note), QStringList{"Kept edit"});
}

// A body that cannot be read shows one error, sets BodyUnreadable, and loads an empty, read-only
// document. Neither SaveNote nor switching away writes to it, so the stored bytes and the title
// stay.
TEST_F(DocEditVMTest, UnreadableBodyIsShownEmptyReadOnlyAndNeverOverwritten) {
    TNote::Ptr note = Lib.AddNote("Broken");
    const QByteArray garbage = QByteArray("BrevokNotesStreamFormat") + QByteArray(5, '\x07');
    {
        TvqCTTransaction txn(Lib.Notes());
        note->SetDocBody(garbage);
        txn.Commit();
    }
    VM.SetCurNote(note.get());
    EXPECT_EQ(Dialogs.Errors().size(), 1);
    EXPECT_TRUE(VM.BodyUnreadable());
    EXPECT_TRUE(Doc.ReadOnly());
    EXPECT_EQ(Doc.ParaCount(), 0);

    Doc.SetContentUpdated(true); // whatever marks it changed, nothing is written
    EXPECT_TRUE(VM.SaveNote());
    VM.SetCurNote(nullptr);
    EXPECT_EQ(note->DocBody(), garbage);
    EXPECT_EQ(note->DocTitle(), "Broken");
}

// In an empty note, the first typed paragraph gets style H1, critical index weight and the title
// content type. The paragraph after Enter gets N0, and saving takes the title from the first.
TEST_F(DocEditVMTest, NewParagraphsBecomeTitleThenText) {
    TNote::Ptr note = Lib.AddNote("");
    VM.SetCurNote(note.get());
    ASSERT_FALSE(Doc.ReadOnly());
    Doc.KeyChar("My title");
    ASSERT_EQ(Doc.ParaCount(), 1);
    const TvqRTPara* title = Doc.GetPara(0);
    EXPECT_EQ(title->StyleName(), "H1");
    EXPECT_EQ(title->IndexWeight(), pcwCritical);
    EXPECT_EQ(title->ContentType(), VM.TitleContentType());
    Doc.KeyEnter();
    Doc.KeyChar("text");
    ASSERT_EQ(Doc.ParaCount(), 2);
    EXPECT_EQ(Doc.GetPara(1)->StyleName(), "N0");
    EXPECT_TRUE(VM.SaveNote());
    EXPECT_EQ(note->DocTitle(), "My title");
}

// Items before the first heading keep their order ("z" before "a"). Chapter 1 becomes critical,
// normal, ticked, then the comment without a box. Chapter 2 becomes hidden index, alpha, Beta.
TEST_F(DocEditVMTest, SortOrdersChecklistItemsInEachChapter) {
    TNote::Ptr note = NoteWith({
        {"N0", "z before chapters", 0},
        {"N0", "a before chapters", 0},
        {"H2", "Chapter 1"},
        {"N0", "normal", 0},
        {"N0", "ticked", 1},
        {"N1", "a comment"},
        {"N0", "critical", 0, pcwCritical},
        {"H2", "Chapter 2"},
        {"N0", "Beta", 0},
        {"N0", "alpha", 0},
        {"N0", "hidden index", 0, pcwDoNotIndex},
    });
    VM.SetCurNote(note.get());
    // A declined confirm leaves the order unchanged.
    Dialogs.ExpectConfirm("%s?", false);
    EXPECT_FALSE(VM.SortChecklists());
    EXPECT_EQ(Texts().at(3), "normal");

    Dialogs.ExpectConfirm("Sort list items in each chapter?", true);
    EXPECT_TRUE(VM.SortChecklists());
    EXPECT_EQ(Texts(),
              (QStringList{"z before chapters", "a before chapters", "Chapter 1", "critical", "normal",
                           "ticked", "a comment", "Chapter 2", "hidden index", "alpha", "Beta"}));
    // The whole sort is one undo step: a single UndoPerform restores the order and leaves no
    // steps.
    EXPECT_TRUE(Doc.UndoPerform());
    EXPECT_EQ(Texts().at(3), "normal");
    EXPECT_EQ(Doc.UndoCount(), 0);
}

// From no current paragraph (-1), NextChapter lands on the first H2 at 1, not on the H1 at 0, then
// on 3, and stays at 3. PreviousChapter goes back to 1 and stays there. From -1 it lands on the
// last chapter, 3.
TEST_F(DocEditVMTest, ChaptersStepBetweenHeadings) {
    TNote::Ptr note = NoteWith({{"H1", "T"}, {"H2", "A"}, {"N0", "x"}, {"H2", "B"}, {"N0", "y"}});
    VM.SetCurNote(note.get());
    Doc.SetCurPara(-1);
    VM.NextChapter();
    EXPECT_EQ(Doc.CurParaNo(), 1);
    VM.NextChapter();
    EXPECT_EQ(Doc.CurParaNo(), 3);
    VM.NextChapter();
    EXPECT_EQ(Doc.CurParaNo(), 3);
    VM.PreviousChapter();
    EXPECT_EQ(Doc.CurParaNo(), 1);
    VM.PreviousChapter();
    EXPECT_EQ(Doc.CurParaNo(), 1);
    Doc.SetCurPara(-1);
    VM.PreviousChapter();
    EXPECT_EQ(Doc.CurParaNo(), 3);
}

// Case-insensitive "ab" finds 3 hits and case-sensitive finds 1. "aa" in "aaaa" gives hits at 0
// and 2, which do not overlap. "ß" and "SS" match only themselves, and "GRÖSSE" does not find
// "Größe". An empty search finds nothing, and every hit is as long as the search text.
TEST_F(DocEditVMTest, SearchMarksEveryOccurrenceWithoutChangingLengths) {
    struct TCase {
        QString Para, Search;
        bool CaseSensitive;
        std::vector<int> Hits;
    } cases[] = {
        {"ab AB aB", "ab", false, {0, 3, 6}}, {"ab AB aB", "ab", true, {0}},
        {"aaaa", "aa", false, {0, 2}},        {"a", "a", false, {0}},
        {"Straße STRASSE", "ß", false, {4}},  {"Straße STRASSE", "SS", false, {11}},
        {"Größe", "GRÖSSE", false, {}},       {"text", "", false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Search.toStdString() + " in " + c.Para.toStdString());
        TNote::Ptr note = NoteWith({{"N0", c.Para}});
        VM.SetCurNote(note.get());
        // An earlier search for "a" shows that each search replaces the previous marks.
        VM.Search("a", false); // earlier hits are replaced
        EXPECT_EQ(VM.Search(c.Search, c.CaseSensitive), int(c.Hits.size()));
        std::vector<int> found;
        const TvqRTPara* p = Doc.GetPara(0);
        for (int i = 0; i < p->MetaCount(); ++i) {
            ASSERT_EQ(p->GetMeta(i)->FMetaType, smtSearchResult);
            EXPECT_EQ(p->GetMeta(i)->FLength, c.Search.size());
            found.push_back(p->GetMeta(i)->FPos);
        }
        EXPECT_EQ(found, c.Hits);
        EXPECT_FALSE(Doc.ContentUpdated()) << "search hits are no edit";
    }
}

// The hits are at (0,4), (2,0) and (2,6), and Search puts the caret on the first one. After the
// last hit, SearchNext wraps to (0,0). With no hit before (0,0), SearchPrevious goes to the
// document's end (2,7) and then to (2,6).
TEST_F(DocEditVMTest, SearchStepsThroughHitsAndWraps) {
    TNote::Ptr note = NoteWith({{"N0", "one x"}, {"N0", "none"}, {"N0", "x and x"}});
    VM.SetCurNote(note.get());
    EXPECT_EQ(VM.Search("x", true), 3);
    EXPECT_EQ(std::pair(Doc.CurParaNo(), Doc.CaretPos()), std::pair(0, 4));
    VM.SearchNext();
    EXPECT_EQ(std::pair(Doc.CurParaNo(), Doc.CaretPos()), std::pair(2, 0));
    VM.SearchNext();
    EXPECT_EQ(std::pair(Doc.CurParaNo(), Doc.CaretPos()), std::pair(2, 6));
    VM.SearchNext();
    EXPECT_EQ(std::pair(Doc.CurParaNo(), Doc.CaretPos()), std::pair(0, 0));
    VM.SearchPrevious();
    EXPECT_EQ(std::pair(Doc.CurParaNo(), Doc.CaretPos()), std::pair(2, 7)) << "none before: the end";
    VM.SearchPrevious();
    EXPECT_EQ(std::pair(Doc.CurParaNo(), Doc.CaretPos()), std::pair(2, 6));
    VM.ClearSearch();
    EXPECT_EQ(Doc.GetPara(2)->MetaCount(), 0);
}

// Declining keeps all 4 paragraphs. Accepting removes "a" and "c" in one undo step, and after
// saving the note counts 1 item, 0 ticked.
TEST_F(DocEditVMTest, DeleteCheckedItemsAsksAndIsOneUndoStep) {
    TNote::Ptr note = NoteWith({{"H1", "T"}, {"N0", "a", 1}, {"N0", "b", 0}, {"N0", "c", 1}});
    VM.SetCurNote(note.get());
    Dialogs.ExpectConfirm("Delete all checked items?", false);
    EXPECT_FALSE(VM.DeleteCheckedItems());
    EXPECT_EQ(Doc.ParaCount(), 4);
    Dialogs.ExpectConfirm("Delete all checked items?", true);
    EXPECT_TRUE(VM.DeleteCheckedItems());
    EXPECT_EQ(Texts(), (QStringList{"T", "b"}));
    EXPECT_EQ(Doc.UndoCount(), 1);
    EXPECT_TRUE(VM.SaveNote());
    EXPECT_EQ(note->TotalDocItem(), 1);
    EXPECT_EQ(note->CheckedDocItems(), 0);
}

TEST_F(DocEditVMTest, AddressesOtherThanWebAndMailAreOpenedOnlyWhenConfirmed) {
    Dialogs.ExpectConfirm("Open %s?", false).ExpectConfirm("Open %s?", false).ExpectConfirm("Open %s?", true);
    VM.OpenAddress("https://example.org/a?b=1");
    VM.OpenAddress("mailto:me@example.org");
    VM.OpenAddress("www.example.org");
    VM.OpenAddress("javascript:alert(1)");
    VM.OpenAddress("/usr/share/applications/evil.desktop");
    VM.OpenAddress("/home/me/report.pdf");
    VM.OpenAddress("   ");
    EXPECT_EQ(Host.Recorder.Opened, (QStringList{"https://example.org/a?b=1", "mailto:me@example.org",
                                                 "http://www.example.org", "file:///home/me/report.pdf"}));
}

// Chars 5 to 10 cover "words". EditMetaButton shows an empty strip for a new comment, and
// AcceptMeta stores "a remark" over position 6 and saves. The link at 0 to 4 hovers with the
// target's title and opens the target only when ClickMeta's flag is false. After the target is
// deleted, hover gives nothing.
TEST_F(DocEditVMTest, MetaStripEditsTheCommentAndLinksOpenTheirTarget) {
    TNote::Ptr target = Lib.AddNote("Target note");
    TNote::Ptr note = NoteWith({{"H1", "T"}, {"N0", "some words here"}});
    VM.SetCurNote(note.get());
    Doc.SelectRange(1, 5, 1, 10);
    Doc.MoveCaretToCharPos(1, 10);
    VM.EditMetaButton(smtComment);
    ASSERT_TRUE(Host.StripShown);
    EXPECT_EQ(Host.Strip, "");
    VM.AcceptMeta("a remark");
    const TvqRTMeta* m = Doc.GetPara(1)->MetaAtPos(6, smtComment);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->FText, "a remark");
    EXPECT_FALSE(Doc.ContentUpdated()) << "accepting saves";
    EXPECT_TRUE(StoredTexts(*note).size() == 2);

    TvqRTMeta* link = Doc.GetPara(1)->AddMeta(smtLink, 0, 4, QString::number(target->Key()));
    EXPECT_EQ(VM.HoverText(link), std::optional<QString>("Target note"));
    VM.ClickMeta(link, true);
    EXPECT_TRUE(Host.OpenedNotes.empty());
    VM.ClickMeta(link, false);
    EXPECT_EQ(Host.OpenedNotes, std::vector<uint64_t>{target->Key()});
    {
        TvqCTTransaction txn(Lib.Notes());
        Lib.Notes().DeleteNote(target.get());
        txn.Commit();
    }
    EXPECT_EQ(VM.HoverText(link), std::nullopt);
}

} // namespace
