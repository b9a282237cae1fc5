/*
 * Drives the note editor view through real key and button clicks, and through direct calls into
 * its editor's callbacks, then checks the rich-text document and the toolbar state that follow.
 * The DocEditView fixture builds a temporary library with one note: a title paragraph and two body
 * lines. It shows a view bound to scripted dialogs and a recording URL opener, loads the note and
 * waits until the editor has focus, so each such test starts with key input going to the editor.
 * Dialog answers are queued on the scripted service before the action that asks for them. One test
 * instead places the view in the main tabbed window and follows a new note through saving, the
 * recent-notes bar and closing.
 */
#include "ui/DocEdit.h"
#include "ui/MainTabs.h"

#include "support/ScriptedDialogService.h"
#include "support/TempLibrary.h"
#include "support/TestUtil.h"

#include "core/MessagePump.h"
#include "core/Prefs.h"
#include "persistence/BaseCT.h"
#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"
#include "richtext/RTMeta.h"
#include "richtext/RichTextEdit.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Stands in for the system URL opener. Each requested address is kept as text in Opened, so a test
// can check which links reached it and in what order.
class TRecordingOpener : public IvqUrlOpener {
public:
    void OpenUrl(const QUrl& AUrl) override { Opened << AUrl.toString(); }
    QStringList Opened;
};

class DocEditView : public ::testing::Test {
protected:
    // The order matters here. The body is written in a committed transaction before the view
    // exists. The window must be active before focus can be given. SetCurNote comes before
    // TakeFocus so that focus lands in an editor already showing this note, and the final wait
    // asserts that.
    void SetUp() override {
        Note = Lib.AddNote("Plan");
        TvqCTTransaction txn(Lib.Notes());
        Note->SetBodyText("Plan", {"first line", "second line"});
        txn.Commit();
        View = std::make_unique<TfDocEdit>(&Dialogs, &Lib.Notes());
        View->SetOpener(&Opener);
        View->resize(900, 600);
        View->show();
        View->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(View.get()));
        View->SetCurNote(Note.get());
        View->TakeFocus();
        ASSERT_TRUE(VqWaitUntil([&] { return Editor().hasFocus(); }));
    }
    // Destroys the view explicitly before the library, dialogs and opener it was given pointers
    // to.
    void TearDown() override { View.reset(); }

    TvqRichTextEdit& Editor() { return *View->Editor(); }
    TvqRichText& Doc() { return View->Editor()->Doc(); }
    // Paragraph 0 is the title "Plan"; paragraphs 1 and 2 are "first line" and "second line".
    QString StyleOf(int AIndex) { return Doc().GetPara(AIndex)->StyleName(); }

    TVqTempLibrary Lib;
    TScriptedDialogService Dialogs;
    TRecordingOpener Opener;
    TNote::Ptr Note;
    std::unique_ptr<TfDocEdit> View;
};

// Covers the five paragraph styles in TDocEditVM::ParaStyles order. F1+i styles every paragraph in
// a selection, while the button at index (i + 1) % 5 restyles only the caret's paragraph. For i =
// 4 that index wraps to 0. Each pass therefore leaves paragraphs 1 and 2 on different styles, and
// the checks can tell the two routes apart.
TEST_F(DocEditView, FunctionKeysStyleTheSelectionButtonsTheCurrentParagraph) {
    // Listed in the same order as ParaStyles, because the checks pair buttons[k] with
    // ParaStyles[k].
    const TfDocEdit::TCommand buttons[] = {TfDocEdit::cmStyleH1, TfDocEdit::cmStyleH2, TfDocEdit::cmStyleN0,
                                           TfDocEdit::cmStyleN1, TfDocEdit::cmStyleC1};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QString style = TDocEditVM::ParaStyles[i];
        // F1..F5 over a selection of paragraphs 1 and 2.
        Doc().SelectRange(1, 0, 2, 3);
        // The selection runs from the start of paragraph 1 to character 3 of paragraph 2, so both
        // paragraphs take the style even though paragraph 2 is only partly selected.
        QTest::keyClick(&Editor(), Qt::Key(Qt::Key_F1 + i));
        EXPECT_EQ(StyleOf(1), style);
        EXPECT_EQ(StyleOf(2), style);
        // The button: the current paragraph only.
        Doc().CancelSelect();
        Doc().MoveCaretToCharPos(1, 0);
        View->Button(buttons[(i + 1) % 5])->click();
        EXPECT_EQ(StyleOf(1), TDocEditVM::ParaStyles[(i + 1) % 5]);
        EXPECT_EQ(StyleOf(2), style);
        // The toolbar should follow the change, so the clicked style button is checked afterwards.
        EXPECT_TRUE(View->Button(buttons[(i + 1) % 5])->isChecked()) << "the toolbar follows";
    }
}

// With no selection, Ctrl+B sets the pen (the style for the next typed text) rather than restyling
// existing text. The X typed at position 5 must therefore carry bold alone. Turning bold off and
// then clicking italic must leave the pen at exactly italic.
TEST_F(DocEditView, CtrlBAndTheBoldButtonSetThePen) {
    Doc().MoveCaretToCharPos(1, 5);
    Doc().LoadAttributesFromCaret(); // as a click or an arrow key does
    ASSERT_FALSE(View->Button(TfDocEdit::cmBold)->isChecked());
    QTest::keyClick(&Editor(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(Doc().PenStyle() & vqFontStyleBit(fsBold));
    EXPECT_TRUE(View->Button(TfDocEdit::cmBold)->isChecked());
    QTest::keyClicks(&Editor(), "X");
    EXPECT_EQ(Doc().GetPara(1)->GetCurrentStyleAtPos(5), vqFontStyleBit(fsBold));
    View->Button(TfDocEdit::cmBold)->click();
    EXPECT_FALSE(Doc().PenStyle() & vqFontStyleBit(fsBold));
    EXPECT_FALSE(View->Button(TfDocEdit::cmBold)->isChecked());
    View->Button(TfDocEdit::cmItalic)->click();
    // This is an equality check, not a bit test, so a bold bit that lingered after the previous
    // click would fail it.
    EXPECT_EQ(Doc().PenStyle(), vqFontStyleBit(fsItalic));
}

// Weight and alignment are set directly on paragraph 2. Two Ctrl+Down presses then move the caret
// there from the title, and the buttons must switch from the title's H1 state to paragraph 2's N0
// style, importance and trailing alignment. The trailing alignment is expected to show as the
// right-align button.
TEST_F(DocEditView, ToolbarFollowsTheCaret) {
    Doc().GetPara(2)->SetAlignment(taTrailing);
    Doc().GetPara(2)->SetContentWeight(pcwImportant);
    Doc().MoveCaretToCharPos(0, 0);
    EXPECT_TRUE(View->Button(TfDocEdit::cmStyleH1)->isChecked());
    EXPECT_FALSE(View->Button(TfDocEdit::cmImportant)->isChecked());
    QTest::keyClick(&Editor(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(&Editor(), Qt::Key_Down, Qt::ControlModifier);
    // Asserted rather than expected, so the button checks below cannot pass while the caret is on
    // the wrong paragraph.
    ASSERT_EQ(Doc().CurParaNo(), 2);
    EXPECT_TRUE(View->Button(TfDocEdit::cmStyleN0)->isChecked());
    EXPECT_FALSE(View->Button(TfDocEdit::cmStyleH1)->isChecked());
    EXPECT_TRUE(View->Button(TfDocEdit::cmImportant)->isChecked());
    EXPECT_TRUE(View->Button(TfDocEdit::cmAlignRight)->isChecked());
    EXPECT_FALSE(View->Button(TfDocEdit::cmAlignLeft)->isChecked());
    // The critical button releases the important one.
    View->Button(TfDocEdit::cmCritical)->click();
    EXPECT_EQ(Doc().GetPara(2)->IndexWeight(), pcwCritical);
    EXPECT_TRUE(View->Button(TfDocEdit::cmCritical)->isChecked());
    EXPECT_FALSE(View->Button(TfDocEdit::cmImportant)->isChecked());
}

// Sets the separator rule on paragraph 1 first through toolbar buttons, then through the menu
// actions of the same commands. Both routes must write the same SeparatorStyle. Choosing dot must
// uncheck the dash button.
TEST_F(DocEditView, DashAndDotButtonsSetTheRuleAsTheMenuDoes) {
    Doc().MoveCaretToCharPos(1, 0);
    View->Button(TfDocEdit::cmSepDash)->click();
    EXPECT_EQ(Doc().GetPara(1)->SeparatorStyle(), pssDash);
    EXPECT_TRUE(View->Button(TfDocEdit::cmSepDash)->isChecked());
    View->Button(TfDocEdit::cmSepDot)->click();
    EXPECT_EQ(Doc().GetPara(1)->SeparatorStyle(), pssDot);
    EXPECT_FALSE(View->Button(TfDocEdit::cmSepDash)->isChecked());
    View->Action(TfDocEdit::cmSepDash)->trigger();
    EXPECT_EQ(Doc().GetPara(1)->SeparatorStyle(), pssDash);
    View->Action(TfDocEdit::cmSepNone)->trigger();
    EXPECT_EQ(Doc().GetPara(1)->SeparatorStyle(), pssNone);
}

// Selecting the first five characters of paragraph 1 and clicking the comment button opens the
// meta strip with focus in its box. Return must store the typed text as a comment meta over the
// selection, give focus back to the editor, clear the selection and save the note; the save is
// read from ContentUpdated being false.
TEST_F(DocEditView, MetaStripAcceptsWithEnterAndCancelsWithEscape) {
    Doc().SelectRange(1, 0, 1, 5);
    View->Button(TfDocEdit::cmComment)->click();
    ASSERT_TRUE(View->MetaStrip()->isVisible());
    EXPECT_TRUE(VqWaitUntil([&] { return View->MetaBox()->hasFocus(); }));
    QTest::keyClicks(View->MetaBox(), "check this");
    QTest::keyClick(View->MetaBox(), Qt::Key_Return);
    // Position 2 lies inside the 0..4 range that was commented.
    const TvqRTMeta* m = Doc().GetPara(1)->MetaAtPos(2, smtComment);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->FText, "check this");
    EXPECT_TRUE(VqWaitUntil([&] { return Editor().hasFocus(); }));
    EXPECT_FALSE(Doc().ContentUpdated()) << "accepting saves the note";
    EXPECT_FALSE(Doc().HasSelectedText());

    // The caret on the comment shows it again; Escape leaves it as it was.
    Doc().MoveCaretToCharPos(1, 2);
    // Loading the attributes at the caret is what brings the strip back for an existing comment.
    Doc().LoadAttributesFromCaret();
    ASSERT_TRUE(View->MetaStrip()->isVisible());
    EXPECT_EQ(View->MetaBox()->text(), "check this");
    View->MetaBox()->setFocus();
    QTest::keyClicks(View->MetaBox(), " twice");
    QTest::keyClick(View->MetaBox(), Qt::Key_Escape);
    EXPECT_FALSE(View->MetaStrip()->isVisible());
    // m is the meta found earlier, so its unchanged text shows that Escape discarded the " twice"
    // typed into the box.
    EXPECT_EQ(m->FText, "check this");
}

// Each of the six extended submenus is found by object name in the context menu. With the
// preference at "Y" their menu actions must be visible, and with "N" hidden. Running "Y" and then
// "N" on the same view checks that SetPrefs applies each new value, not only the first.
TEST_F(DocEditView, ExtendedMenusFollowThePreference) {
    const QStringList extended = {"miEdit", "miStyle", "miContent", "miDecorators", "miAlign", "miSeparator"};
    TMemPrefStore prefs;
    for (const char* value : {"Y", "N"}) {
        prefs.SetString(TfDocEdit::PrefExtendedMenus, value);
        View->SetPrefs(&prefs);
        for (const QString& name : extended) {
            auto* menu = View->ContextMenu()->findChild<QMenu*>(name);
            ASSERT_NE(menu, nullptr) << name.toStdString();
            EXPECT_EQ(menu->menuAction()->isVisible(), QString(value) == "Y") << name.toStdString();
        }
    }
}

// Shift+F10 must open the context menu with its top-left corner inside the editor's global
// rectangle. After Escape closes it, the title text and the current note must be unchanged.
TEST_F(DocEditView, ShiftF10OpensTheEditMenuWithoutLeavingTheNote) {
    const QString first = Doc().GetText(0);
    QTest::keyClick(&Editor(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(VqWaitUntil([&] { return View->ContextMenu()->isVisible(); }));
    const QRect menu = View->ContextMenu()->geometry();
    // The editor's rectangle is mapped to global coordinates because the menu's geometry is that
    // of a top-level popup.
    EXPECT_TRUE(QRect(Editor().mapToGlobal(QPoint(0, 0)), Editor().size()).contains(menu.topLeft()));
    QTest::keyClick(View->ContextMenu(), Qt::Key_Escape);
    ASSERT_TRUE(VqWaitUntil([&] { return !View->ContextMenu()->isVisible(); }));
    EXPECT_EQ(Doc().GetText(0), first);
    EXPECT_EQ(View->GetCurNote(), Note);
}

// Link clicks are sent by calling the editor's OnClickedMeta directly, so the view must have set
// that callback. Paragraph 1 gets three metas: a note link whose text is the target note's key, a
// web address, and a file path.
TEST_F(DocEditView, LinkClicksOpenNotesInTheHostAndAddressesThroughTheOpener) {
    auto target = Lib.AddNote("Target");
    std::vector<uint64_t> opened;
    View->OnOpenNote = [&](uint64_t AKey) {
        opened.push_back(AKey);
    };
    TvqRTPara* p = Doc().GetPara(1);
    // On "first line", start 0 length 5 covers "first", and start 6 length 4 on the next line
    // covers "line".
    TvqRTMeta* link = p->AddMeta(smtLink, 0, 5, VqUIntToText(target->Key()));
    TvqRTMeta* web = p->AddMeta(smtURL, 6, 4, "https://example.org");
    TvqRTMeta* file = p->AddMeta(smtURL, 0, 2, "/tmp/run.desktop");
    ASSERT_TRUE(Editor().OnClickedMeta);
    Editor().OnClickedMeta(&Editor(), link, 1, 1, Qt::ControlModifier);
    Editor().OnClickedMeta(&Editor(), web, 1, 1, Qt::ControlModifier);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(Opener.Opened.isEmpty()) << "with Ctrl a click only places the caret";
    Editor().OnClickedMeta(&Editor(), link, 1, 1, Qt::NoModifier);
    Editor().OnClickedMeta(&Editor(), web, 1, 1, Qt::NoModifier);
    // The file path asks for confirmation first. Answering false keeps it from the opener, which
    // is why only the web address is recorded below.
    Dialogs.ExpectConfirm("Open %s?", false);
    Editor().OnClickedMeta(&Editor(), file, 1, 1, Qt::NoModifier);
    EXPECT_EQ(opened, std::vector<uint64_t>{target->Key()});
    EXPECT_EQ(Opener.Opened, QStringList{"https://example.org"});

    // The hover callout names the linked note.
    ASSERT_TRUE(Editor().OnMouseOverMeta);
    // Hovering the link must show a callout naming the target note. A null meta must hide it
    // again.
    Editor().OnMouseOverMeta(&Editor(), link, 40, 80, Qt::NoModifier);
    EXPECT_TRUE(View->HintCallout()->isVisible());
    EXPECT_EQ(View->HintCallout()->text(), "Target");
    // With the pointer at y = 80, the callout's top is expected at 96 minus its height, so its
    // bottom edge sits 16 pixels below the pointer.
    EXPECT_EQ(View->HintCallout()->y(), 80 + 16 - View->HintCallout()->height());
    Editor().OnMouseOverMeta(&Editor(), nullptr, 40, 80, Qt::NoModifier);
    EXPECT_FALSE(View->HintCallout()->isVisible());
}

// Ctrl+F must switch the toolbar to page 3 and focus its search box. Return finds "line" first at
// position 6 of "first line". F8 steps on to position 7 of "second line", where "second " ends,
// and F7 steps back.
TEST_F(DocEditView, CtrlFOpensTheSearchTabAndF8StepsThroughHits) {
    QTest::keyClick(&Editor(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(View->Toolbar()->currentIndex(), 3);
    EXPECT_TRUE(VqWaitUntil([&] { return View->SearchBox()->hasFocus(); }));
    QTest::keyClicks(View->SearchBox(), "line");
    QTest::keyClick(View->SearchBox(), Qt::Key_Return);
    EXPECT_EQ(std::pair(Doc().CurParaNo(), Doc().CaretPos()), std::pair(1, 6));
    QTest::keyClick(&Editor(), Qt::Key_F8);
    EXPECT_EQ(std::pair(Doc().CurParaNo(), Doc().CaretPos()), std::pair(2, 7));
    QTest::keyClick(&Editor(), Qt::Key_F7);
    EXPECT_EQ(std::pair(Doc().CurParaNo(), Doc().CaretPos()), std::pair(1, 6));
}

// Places a note view in a main window, creates a blank note through the presenter and types a
// title and one body line. Switching to the search view must save the note; this is checked on the
// note object and on its DOCINS row, found by UUID. The recent-notes click is delivered through
// the message pump. The last edit is saved only by closing the window, and is checked after the
// window's scope ends by reloading the note from the library.
TEST(DocEditMainWindow, ANewNoteIsTypedSavedOnLeavingAndShownAgain) {
    TVqTempLibrary lib;
    TvqMessagePump pump;
    pump.SetActive(true);
    TScriptedDialogService dialogs;
    uint64_t key = 0;
    {
        TfMainTabs w(&lib.Notes(), &pump, &dialogs);
        auto* edit = new TfDocEdit(&dialogs, &lib.Notes());
        w.SetView(TfMainTabs::vwNote, edit, edit);
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

        TNote::Ptr note = w.Presenter().CreateNoteFrom(nullptr);
        ASSERT_NE(note, nullptr);
        key = note->Key();
        EXPECT_EQ(w.TabIndex(), TfMainTabs::vwNote);
        EXPECT_EQ(edit->GetCurNote(), note);
        ASSERT_TRUE(VqWaitUntil([&] { return edit->Editor()->hasFocus(); }));
        QTest::keyClicks(edit->Editor(), "Groceries");
        QTest::keyClick(edit->Editor(), Qt::Key_Return);
        QTest::keyClicks(edit->Editor(), "milk");

        w.SwitchView(TfMainTabs::vwSearch, false);
        EXPECT_EQ(note->DocTitle(), "Groceries");
        EXPECT_EQ(lib.DAL().Query("select DOC_TITLE from DOCINS where UUID = " + VqUIntToText(key)),
                  "Groceries");

        // Back through the recent-notes bar.
        w.SwitchView(TfMainTabs::vwNote, false);
        w.Presenter().OnMRUClick(key);
        // Processes the queued messages so the recent-notes click has acted before the editor is
        // read.
        pump.ProcessMessages(-1);
        EXPECT_EQ(edit->Editor()->Doc().GetText(1), "milk");

        // Closing the window saves what was typed since.
        edit->Editor()->Doc().MoveCaretToCharPos(1, 4);
        edit->Editor()->setFocus();
        QTest::keyClicks(edit->Editor(), " and eggs");
        w.close();
        // False after close shows the closing path saved the edit.
        EXPECT_FALSE(edit->Editor()->Doc().ContentUpdated());
    }
    // The window and view are gone by now, so this reads what was stored.
    TNote::Ptr note = lib.Notes().Note(key);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->BodyText(), "Groceries\nmilk and eggs");
    EXPECT_EQ(dialogs.Errors(), QStringList{});
}

// The group button starts disabled because nothing is selected. After selecting from paragraph 1
// into paragraph 2, UpdateActions is called by hand to refresh it. With the confirmation answered
// yes, Ctrl+G merges the two into one grouped paragraph, leaving 2. Ctrl+E, also confirmed,
// expands it back to 3: paragraph 1 becomes an H2 heading and the second line is its own paragraph
// again. A PendingCount of 0 shows that both queued answers were used.
TEST_F(DocEditView, CtrlGGroupsAndCtrlEExpandsFromTheKeyboard) {
    EXPECT_FALSE(View->Button(TfDocEdit::cmGroup)->isEnabled()) << "nothing selected";
    Doc().SelectRange(1, 0, 2, 2);
    View->UpdateActions();
    EXPECT_TRUE(View->Button(TfDocEdit::cmGroup)->isEnabled());
    Dialogs.ExpectConfirm(TDocEditVM::MsgGroup, true);
    QTest::keyClick(&Editor(), Qt::Key_G, Qt::ControlModifier);
    ASSERT_EQ(Doc().ParaCount(), 2);
    EXPECT_TRUE(Doc().GetPara(1)->IsGrouped());
    EXPECT_TRUE(View->Button(TfDocEdit::cmExpand)->isEnabled());

    Dialogs.ExpectConfirm(TDocEditVM::MsgExpand, true);
    QTest::keyClick(&Editor(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(Doc().ParaCount(), 3);
    EXPECT_EQ(StyleOf(1), "H2");
    EXPECT_EQ(Doc().GetText(2), "second line");
    EXPECT_EQ(Dialogs.PendingCount(), 0);
}

// No spell checker is installed, so the spell-check button is disabled. An error meta added by
// hand over "first", with suggestions separated by ';', is still enough for FillSpellingMenu. With
// the caret at 2 inside it, the menu lists each suggestion, a separator and the add-to-dictionary
// item tagged "ADD". Choosing the first suggestion replaces "first" with "fist". With the caret on
// the title, outside any error, the menu is hidden.
TEST_F(DocEditView, SpellingMenuOffersTheSuggestionsThenAddToDictionary) {
    EXPECT_FALSE(View->Button(TfDocEdit::cmSpellCheck)->isEnabled()) << "no checker";
    Doc().GetPara(1)->AddMeta(smtError, 0, 5, "fist;frist");
    Doc().MoveCaretToCharPos(1, 2);
    View->FillSpellingMenu();
    QMenu* menu = View->SpellingMenu();
    EXPECT_TRUE(menu->menuAction()->isVisible());
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"fist", "frist", "-", "Add to dictionary"}));
    EXPECT_EQ(menu->actions().last()->data().toString(), "ADD");
    menu->actions().first()->trigger();
    EXPECT_EQ(Doc().GetText(1), "fist line");

    Doc().MoveCaretToCharPos(0, 0);
    View->FillSpellingMenu();
    EXPECT_FALSE(menu->menuAction()->isVisible());
}

} // namespace
