// The editor control on screen (offscreen platform): geometry, keys, mouse, input methods,
// incremental layout, painting, accessibility and the idle watch.

#include "RTTestUtil.h"

#include "richtext/Clipboard.h"
#include "richtext/MemClipboard.h"
#include "richtext/RichTextEdit.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTest>
#include <QTextLine>

#include <cmath>

namespace {

// A shown control holding these paragraphs, every height measured.
class TEdit {
public:
    // Builds the control the way the application does: preset fonts on the control's document, a
    // size and show so widths exist, a body loaded from bytes made by VqEditDoc, then a full
    // layout so every height and top is known before a test reads them.
    explicit TEdit(std::initializer_list<TVqParaSpec> AParas, QSize ASize = {400, 300}) {
        TRichTextVM().RefreshDefaultFontsForEditor(&Edit.Doc());
        Edit.resize(ASize);
        Edit.show();
        Edit.LoadFromStream(VqEditDoc(AParas)->SaveToBytes());
        Edit.FinishLayout();
    }
    TvqRichTextEdit Edit;
    TvqRichText& Doc() { return Edit.Doc(); }

    // Viewport pixels of a point given in text-area coordinates of paragraph AIndex.
    QPoint At(int AIndex, qreal AX, qreal AY) {
        // ParaOrigin gives the paragraph's text-area origin in viewport coordinates; the offset is
        // truncated to whole pixels.
        return Edit.ParaOrigin(AIndex).toPoint() + QPoint(int(AX), int(AY));
    }
    // Viewport pixels of the middle of character APos of paragraph AIndex.
    QPoint AtChar(int AIndex, qint32 APos) {
        const QTextLayout* l = Edit.Layouts().At(AIndex).Layout.get();
        const QTextLine line = l->lineForTextPosition(APos);
        // The x midway between the cursor positions before and after APos lies inside the
        // character, so a click there hits the character rather than a boundary between two.
        const qreal x = (line.cursorToX(APos) + line.cursorToX(APos + 1)) / 2;
        return At(AIndex, x, line.y() + line.height() / 2);
    }
    void Focus() {
        // Activating the window and focusing the control lets the key events sent afterwards reach
        // it as the focused widget.
        QApplication::setActiveWindow(&Edit);
        Edit.setFocus();
    }
};

// Concatenates AWords ACount times; used to build paragraphs long enough to wrap.
QString Repeat(const QString& AWords, int ACount) {
    QString s;
    for (int i = 0; i < ACount; ++i)
        s += AWords;
    return s;
}

} // namespace

// ---------------------------------------------------------------- geometry

TEST(RichTextEditGeometry, ParagraphSpacesHiddenParagraphsAndChecklistWrap) {
    // Normal, empty, hidden and a long checklist item that must wrap, each checked for the
    // vertical room it takes.
    TEdit e({{"N0", "first"},
             {"N0", ""},
             {"N0", "third"},
             {"N0", "hidden", paHidden},
             {"N0", "after"},
             {"N0", Repeat(QStringLiteral("checklist words "), 40), paCheckboxVisible}});
    const TvqRTLayoutCache& c = e.Edit.Layouts();
    auto top = [&](int i) {
        return e.Doc().GetPara(i)->VPos();
    };
    EXPECT_EQ(top(0), 0.0f);
    // A paragraph's step is its text height plus 6 of space after.
    EXPECT_EQ(top(1) - top(0), c.At(0).TextHeight + 6);
    // An empty paragraph takes half of its line and the space after, rounded down.
    EXPECT_EQ(top(2) - top(1), std::floor((c.At(1).TextHeight + 6) / 2));
    EXPECT_GT(c.At(1).TextHeight, 0.0f);
    // A hidden paragraph takes no room.
    EXPECT_EQ(top(4), top(3));
    EXPECT_EQ(c.Step(3), 0.0f);
    // A checklist item wraps at the text area's width less its indent of 50.
    const QTextLayout* check = e.Edit.Layouts().At(5).Layout.get();
    ASSERT_GT(check->lineCount(), 1);
    EXPECT_EQ(check->lineAt(0).width(), e.Edit.InnerWidth() - 50);
    EXPECT_EQ(check->lineAt(0).x(), 50);
    // The scroll range ends with the last paragraph's bottom at the view's bottom.
    const int bottom = int(std::ceil(top(5) + c.Step(5)));
    EXPECT_EQ(e.Edit.verticalScrollBar()->maximum(), std::max(bottom - e.Edit.InnerHeight(), 0));
}

TEST(RichTextEditGeometry, PageDownStopsAtTheEndAndNeverGoesBelowZero) {
    // A note shorter than the view has nothing to scroll, so Page Down keeps the position at 0.
    TEdit shortNote({{"N0", "one line"}});
    QTest::keyClick(&shortNote.Edit, Qt::Key_PageDown);
    EXPECT_EQ(shortNote.Edit.Scrollpos(), 0.0f);

    std::initializer_list<TVqParaSpec> none{};
    TEdit e(none);
    // 200 paragraphs are inserted after showing so the note is far taller than the view.
    for (int i = 0; i < 200; ++i)
        e.Doc().InsertPara(QStringLiteral("paragraph ") + QString::number(i), QStringLiteral("N0"));
    e.Edit.FinishLayout();
    e.Edit.SetScrollpos(0);
    // One page is the control's height less a margin at the top and at the bottom.
    const int page = e.Edit.height() - 2 * TvqRichTextEdit::FMarging;
    QTest::keyClick(&e.Edit, Qt::Key_PageDown);
    EXPECT_EQ(e.Edit.Scrollpos(), float(page));
    // A hundred more pages overshoot; the position is held where the last page ends at
    // MaxParaVisiblePos, with the last paragraph visible.
    for (int i = 0; i < 100; ++i)
        QTest::keyClick(&e.Edit, Qt::Key_PageDown);
    EXPECT_FLOAT_EQ(e.Edit.Scrollpos(), e.Edit.MaxParaVisiblePos() - float(page));
    EXPECT_EQ(e.Edit.LastVisiblePara(), 199);
    QTest::keyClick(&e.Edit, Qt::Key_PageUp);
    // Page Up from that end goes back exactly one page.
    EXPECT_FLOAT_EQ(e.Edit.Scrollpos(), e.Edit.MaxParaVisiblePos() - float(2 * page));
}

// ---------------------------------------------------------------- keys

struct TKeyCase {
    const char* Name;
    std::initializer_list<TVqParaSpec> Paras;
    // The paragraph and the character index where the caret is placed before the key.
    int Para;
    qint32 Caret;
    Qt::Key Key;
    Qt::KeyboardModifiers Mods;
    QString Text; // what the key event carries
    // The paragraph texts expected after the key, followed by the caret's paragraph and position.
    QStringList Texts;
    int CaretPara;
    qint32 CaretPos;
    // The selection as (anchor para, anchor index, moving para, moving index); none when empty.
    std::vector<int> Selection;
    int Special = 0; // the key OnSpecialKeyPressed reported
};

TEST(RichTextEditKeys, KeyMap) {
    // Ctrl+Alt is how AltGr arrives on some platforms, so this combination must type while Ctrl
    // alone must not.
    const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    // For example, Shift+Right at the end of "ab" selects from (0,2) to (1,0); Ctrl+Enter at 2 in
    // "abcd" inserts a \r and leaves the caret at 3; Right from 1 passes both halves of a
    // surrogate pair to reach 3.
    const TKeyCase cases[] = {
        {"Ctrl+S raises the event, types nothing",
         {{"N0", "abc"}},
         0,
         1,
         Qt::Key_S,
         Qt::ControlModifier,
         "\x13",
         {"abc"},
         0,
         1,
         {},
         Qt::Key_S},
        {"Alt+Left raises the event",
         {{"N0", "abc"}},
         0,
         1,
         Qt::Key_Left,
         Qt::AltModifier,
         "",
         {"abc"},
         0,
         1,
         {},
         Qt::Key_Left},
        {"Ctrl alone refuses a character",
         {{"N0", "abc"}},
         0,
         1,
         Qt::Key_Q,
         Qt::ControlModifier,
         "q",
         {"abc"},
         0,
         1,
         {}},
        {"Ctrl+Alt (AltGr) types", {{"N0", "abc"}}, 0, 1, Qt::Key_At, ctrlAlt, "@", {"a@bc"}, 0, 2, {}},
        {"Ctrl+Alt+E types the euro", {{"N0", "abc"}}, 0, 3, Qt::Key_E, ctrlAlt, "€", {"abc€"}, 0, 4, {}},
        {"Tab toggles the box",
         {{"N0", "item"}},
         0,
         0,
         Qt::Key_Tab,
         Qt::NoModifier,
         "\t",
         {"item"},
         0,
         0,
         {}},
        {"Shift+Right crosses a paragraph end",
         {{"N0", "ab"}, {"N0", "cd"}},
         0,
         2,
         Qt::Key_Right,
         Qt::ShiftModifier,
         "",
         {"ab", "cd"},
         1,
         0,
         {0, 2, 1, 0}},
        {"Shift+Down selects into the next paragraph",
         {{"N0", "ab"}, {"N0", "cd"}},
         0,
         0,
         Qt::Key_Down,
         Qt::ShiftModifier,
         "",
         {"ab", "cd"},
         1,
         0,
         {0, 0, 1, 0}},
        {"Shift+Up from the second paragraph",
         {{"N0", "ab"}, {"N0", "cd"}},
         1,
         0,
         Qt::Key_Up,
         Qt::ShiftModifier,
         "",
         {"ab", "cd"},
         0,
         0,
         {1, 0, 0, 0}},
        {"Ctrl+Left to the previous token",
         {{"N0", "one two"}},
         0,
         7,
         Qt::Key_Left,
         Qt::ControlModifier,
         "",
         {"one two"},
         0,
         4,
         {}},
        {"Ctrl+Right to the token's end",
         {{"N0", "one two"}},
         0,
         0,
         Qt::Key_Right,
         Qt::ControlModifier,
         "",
         {"one two"},
         0,
         3,
         {}},
        {"Ctrl+Down to the next paragraph",
         {{"N0", "ab"}, {"N0", "cd"}},
         0,
         1,
         Qt::Key_Down,
         Qt::ControlModifier,
         "",
         {"ab", "cd"},
         1,
         0,
         {}},
        {"Enter splits",
         {{"N0", "abcd"}},
         0,
         2,
         Qt::Key_Return,
         Qt::NoModifier,
         "\r",
         {"ab", "cd"},
         1,
         0,
         {}},
        {"Ctrl+Enter breaks the line",
         {{"N0", "abcd"}},
         0,
         2,
         Qt::Key_Return,
         Qt::ControlModifier,
         "\r",
         {"ab\rcd"},
         0,
         3,
         {}},
        {"Backspace joins",
         {{"N0", "ab"}, {"N0", "cd"}},
         1,
         0,
         Qt::Key_Backspace,
         Qt::NoModifier,
         "\b",
         {"abcd"},
         0,
         2,
         {}},
        {"Delete", {{"N0", "abc"}}, 0, 0, Qt::Key_Delete, Qt::NoModifier, "\x7f", {"bc"}, 0, 0, {}},
        {"Insert does nothing", {{"N0", "abc"}}, 0, 1, Qt::Key_Insert, Qt::NoModifier, "", {"abc"}, 0, 1, {}},
        {"End goes to the last paragraph",
         {{"N0", "ab"}, {"N0", "cd"}},
         0,
         1,
         Qt::Key_End,
         Qt::NoModifier,
         "",
         {"ab", "cd"},
         1,
         0,
         {}},
        {"A surrogate pair is one step",
         {{"N0", "a\U0001F600b"}},
         0,
         1,
         Qt::Key_Right,
         Qt::NoModifier,
         "",
         {"a\U0001F600b"},
         0,
         3,
         {}},
    };
    for (const TKeyCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEdit e(c.Paras);
        e.Focus();
        int special = 0;
        // Records which key the control passed to the host; 0 means none was passed.
        e.Edit.OnSpecialKeyPressed = [&](TvqRichTextEdit*, int AKey, Qt::KeyboardModifiers) {
            special = AKey;
        };
        // ASSERT so that a caret that could not be placed stops the case before the key acts on
        // the wrong position.
        ASSERT_TRUE(e.Doc().MoveCaretToCharPos(c.Para, c.Caret));
        QKeyEvent press(QEvent::KeyPress, c.Key, c.Mods, c.Text);
        QApplication::sendEvent(&e.Edit, &press);
        // Every case expects the press to be accepted, including Insert and the keys reported to
        // the host, so none of them propagates to a parent widget.
        EXPECT_TRUE(press.isAccepted());
        EXPECT_EQ(VqTexts(e.Doc()), c.Texts);
        EXPECT_EQ(e.Doc().CurParaIdx(), c.CaretPara);
        EXPECT_EQ(e.Doc().CaretPos(), c.CaretPos);
        // An empty vector stands for no selection, matching the {} in the table.
        std::vector<int> sel;
        if (e.Doc().HasSelectedText())
            sel = {e.Doc().SelAnchorPara(), e.Doc().SelAnchorIndex(), e.Doc().SelMovingPara(),
                   e.Doc().SelMovingIndex()};
        EXPECT_EQ(sel, c.Selection);
        EXPECT_EQ(special, c.Special);
        EXPECT_TRUE(e.Edit.hasFocus()) << "a key moved the focus away";
        // Tab must toggle the checkbox and, as checked above, keep the focus in the control.
        if (c.Key == Qt::Key_Tab)
            EXPECT_TRUE(e.Doc().GetPara(0)->CheckboxVisible());
    }
}

TEST(RichTextEditKeys, UndoRedoAndSelectAllBelongToTheControl) {
    TEdit e({{"N0", "ab"}});
    e.Focus();
    e.Doc().MoveCaretToCharPos(0, 2);
    QTest::keyClicks(&e.Edit, QStringLiteral("cd"));
    EXPECT_EQ(e.Doc().GetText(0), "abcd");
    // Ctrl+Z removes both typed characters in one step; Ctrl+Shift+Z and Ctrl+Y each redo it.
    QTest::keyClick(&e.Edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.Doc().GetText(0), "ab");
    QTest::keyClick(&e.Edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e.Doc().GetText(0), "abcd");
    QTest::keyClick(&e.Edit, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&e.Edit, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(e.Doc().GetText(0), "abcd");
    QTest::keyClick(&e.Edit, Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A selects all of the single paragraph, 0 to 4.
    EXPECT_EQ(e.Doc().SelIndexEnd(), 4);
    EXPECT_EQ(e.Doc().SelIndexStart(), 0);
    // Escape cancels the selection; without one it goes on to the host.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&e.Edit, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_FALSE(e.Doc().HasSelectedText());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&e.Edit, &again);
    // Not accepted, so the key goes on to the parent widget.
    EXPECT_FALSE(again.isAccepted());

    // In read-only mode, undo and typing both leave "abcd" unchanged.
    e.Edit.SetReadOnly(true);
    QTest::keyClick(&e.Edit, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClicks(&e.Edit, QStringLiteral("x"));
    EXPECT_EQ(e.Doc().GetText(0), "abcd");
}

// ---------------------------------------------------------------- mouse

TEST(RichTextEditMouse, TheTickZoneLiesStrictlyBetween10And40) {
    // X is measured from the paragraph's text-area origin. The box toggles only for 11 to 39, and
    // not when the control or the paragraph is read-only.
    struct {
        int X;
        bool ReadOnlyControl, ReadOnlyPara;
        bool Toggles;
    } cases[] = {{10, false, false, false}, {11, false, false, true}, {39, false, false, true},
                 {40, false, false, false}, {20, true, false, false}, {20, false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "x=" << c.X << " ro=" << c.ReadOnlyControl << c.ReadOnlyPara);
        TEdit e({{"N0", "text"}, {"N0", "item", paCheckboxVisible | (c.ReadOnlyPara ? paReadOnly : 0)}});
        e.Edit.SetReadOnly(c.ReadOnlyControl);
        // y 5 keeps the click inside the item's first line.
        QTest::mouseClick(e.Edit.viewport(), Qt::LeftButton, {}, e.At(1, c.X, 5));
        EXPECT_EQ(e.Doc().GetPara(1)->IsChecked(), c.Toggles);
        EXPECT_EQ(e.Doc().CurParaIdx(), 1) << "the press places the caret in any case";
    }
}

TEST(RichTextEditMouse, ClicksDragsAndDoubleClicks) {
    TEdit e({{"N0", "alpha beta"}, {"N0", "hidden", paHidden}, {"N0", "gamma delta"}});
    // Where the hidden paragraph would be: the caret lands in the visible one there.
    QTest::mouseClick(e.Edit.viewport(), Qt::LeftButton, {}, e.At(1, 2, 2));
    EXPECT_EQ(e.Doc().CurParaIdx(), 2);
    // Below the text: the last paragraph.
    QTest::mouseClick(e.Edit.viewport(), Qt::LeftButton, {}, QPoint(60, 280));
    EXPECT_EQ(e.Doc().CurParaIdx(), 2);

    // A drag from "beta" into "gamma".
    const QPoint from = e.AtChar(0, 6), to = e.AtChar(2, 3);
    QTest::mousePress(e.Edit.viewport(), Qt::LeftButton, {}, from);
    // The move event is built by hand so that it carries the held left button in its buttons.
    QMouseEvent move(QEvent::MouseMove, to, e.Edit.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(e.Edit.viewport(), &move);
    QTest::mouseRelease(e.Edit.viewport(), Qt::LeftButton, {}, to);
    ASSERT_TRUE(e.Doc().HasSelectedText());
    EXPECT_EQ(e.Doc().SelParaStart(), 0);
    EXPECT_EQ(e.Doc().SelIndexStart(), 6);
    EXPECT_EQ(e.Doc().SelParaEnd(), 2);
    EXPECT_EQ(e.Doc().SelIndexEnd(), 3);
    // The blue rectangles cover the selected text: from "beta" to the paragraph's end, then "gam".
    const QList<QRectF> region = e.Edit.GetSelectedRegion();
    // The hidden paragraph between the ends contributes no rectangle.
    ASSERT_EQ(region.size(), 2);
    const QTextLayout* first = e.Edit.Layouts().At(0).Layout.get();
    // The first rectangle spans from the x of index 6 to the x of index 10, the end of "alpha
    // beta".
    EXPECT_EQ(region[0].left(), first->lineAt(0).cursorToX(6));
    EXPECT_EQ(region[0].right(), first->lineAt(0).cursorToX(10));

    // Shift+click extends.
    QTest::mouseClick(e.Edit.viewport(), Qt::LeftButton, Qt::ShiftModifier, e.AtChar(2, 8));
    EXPECT_EQ(e.Doc().SelIndexEnd(), 8);

    // A double click selects the word.
    QTest::mouseDClick(e.Edit.viewport(), Qt::LeftButton, {}, e.AtChar(2, 8));
    ASSERT_TRUE(e.Doc().HasSelectedText());
    EXPECT_EQ(e.Doc().SelParaStart(), 2);
    // Double-clicking index 8 of "gamma delta" selects "delta", [6,11).
    EXPECT_EQ(e.Doc().SelIndexStart(), 6);
    EXPECT_EQ(e.Doc().SelIndexEnd(), 11);
}

TEST(RichTextEditMouse, TheContextMenuOpensAfterThePressAndTheReleaseCancelsTheSelection) {
    TEdit e({{"N0", "alpha beta"}});
    // "alpha" is selected first so the release can be seen to cancel it.
    e.Doc().SelectRange(0, 0, 0, 5);
    // inPress is true only while the press is being delivered, so the callback can tell whether it
    // ran inside that handler.
    bool inPress = false;
    int menus = 0;
    bool menuInsidePress = false;
    e.Edit.OnPopupMenu = [&](TvqRichTextEdit*, const QPoint&) {
        ++menus;
        menuInsidePress = inPress;
    };
    inPress = true;
    QTest::mousePress(e.Edit.viewport(), Qt::RightButton, {}, e.AtChar(0, 2));
    inPress = false;
    EXPECT_EQ(menus, 0) << "the menu must not open inside the press handler";
    // The menu must still arrive exactly once afterwards, from queued events.
    ASSERT_TRUE(VqWaitUntil([&] { return menus == 1; }));
    EXPECT_FALSE(menuInsidePress);
    // The right-button release then clears the selection, even though a menu has opened.
    QTest::mouseRelease(e.Edit.viewport(), Qt::RightButton, {}, e.AtChar(0, 2));
    EXPECT_FALSE(e.Doc().HasSelectedText());
}

// The keyboard's ways to the menu open it once, after the key's handler, just under the caret; a
// platform's own context-menu event following the Menu key does not open a second one.
TEST(RichTextEditKeys, TheMenuKeyAndShiftF10OpenTheMenuAtTheCaret) {
    struct TCase {
        const char* Name;
        std::function<void(TvqRichTextEdit&)> Open;
        int Menus;
    };
    const auto keyboardEvent = [](TvqRichTextEdit& AEdit) {
        // A context-menu event with the keyboard reason, like the one a platform sends after the
        // Menu key.
        QContextMenuEvent ev(QContextMenuEvent::Keyboard, QPoint(0, 0), AEdit.mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(&AEdit, &ev);
    };
    const std::vector<TCase> cases = {
        {"Shift+F10", [](TvqRichTextEdit& E) { QTest::keyClick(&E, Qt::Key_F10, Qt::ShiftModifier); }, 1},
        {"Menu key", [](TvqRichTextEdit& E) { QTest::keyClick(&E, Qt::Key_Menu); }, 1},
        {"Menu key, then the platform's event",
         [&](TvqRichTextEdit& E) {
             // Press, platform event, release: the platform's event must not add a second menu to
             // the one the key opens.
             QTest::keyPress(&E, Qt::Key_Menu);
             keyboardEvent(E);
             QTest::keyRelease(&E, Qt::Key_Menu);
         },
         1},
        {"the platform's event alone", keyboardEvent, 1},
        {"F10 alone", [](TvqRichTextEdit& E) { QTest::keyClick(&E, Qt::Key_F10); }, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TEdit e({{"N0", "alpha"}, {"N0", "beta gamma"}});
        e.Doc().MoveCaretToCharPos(1, 4);
        // The caret was moved on the document directly; the control is told before its caret
        // rectangle is read.
        e.Edit.ContentChanged();
        int menus = 0;
        QPoint at;
        e.Edit.OnPopupMenu = [&](TvqRichTextEdit*, const QPoint& APos) {
            ++menus;
            at = APos;
        };
        c.Open(e.Edit);
        EXPECT_EQ(menus, 0) << "the menu must not open inside the key's handler";
        // The event loop is run so that the queued opening is delivered before the menus are
        // counted.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(menus, c.Menus);
        if (c.Menus == 0)
            continue;
        // The menu point, mapped back from global coordinates, must lie inside the control, at the
        // caret's left edge and below its top.
        const QRect caret = e.Edit.CaretViewportRect();
        const QPoint local = e.Edit.mapFromGlobal(at);
        EXPECT_TRUE(e.Edit.rect().contains(local));
        EXPECT_EQ(local.x(), caret.left());
        EXPECT_GT(local.y(), caret.top());
        // Opening the menu from the keyboard must neither move the caret nor insert text.
        EXPECT_EQ(e.Doc().CurParaIdx(), 1) << "the key moved or typed nothing";
        EXPECT_EQ(e.Doc().CaretPos(), 4);
        EXPECT_EQ(e.Doc().GetText(1), QStringLiteral("beta gamma"));
    }
}

TEST(RichTextEditMouse, MetasSetTheCursorAndReportHoverAndClicks) {
    TEdit e({{"N0", "see the link and some marked text"}});
    TvqRTPara* p = e.Doc().GetPara(0);
    // The link covers "link", [8,12), and the highlight covers "marked", [22,28).
    TvqRTMeta* link = p->AddMeta(smtLink, 8, 4, QStringLiteral("kbn:1"));
    TvqRTMeta* mark = p->AddMeta(smtHighlight, 22, 6, QString());
    e.Edit.ContentChanged();
    QList<TvqRTMeta*> hovered, clicked;
    e.Edit.OnMouseOverMeta = [&](TvqRichTextEdit*, TvqRTMeta* M, int, int, Qt::KeyboardModifiers) {
        hovered << M;
    };
    e.Edit.OnClickedMeta = [&](TvqRichTextEdit*, TvqRTMeta* M, int, int, Qt::KeyboardModifiers) {
        clicked << M;
    };
    QTest::mouseMove(e.Edit.viewport(), e.AtChar(0, 9));
    EXPECT_EQ(e.Edit.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(e.Edit.viewport(), e.AtChar(0, 24));
    EXPECT_EQ(e.Edit.viewport()->cursor().shape(), Qt::WhatsThisCursor);
    QTest::mouseMove(e.Edit.viewport(), e.AtChar(0, 1));
    EXPECT_EQ(e.Edit.viewport()->cursor().shape(), Qt::IBeamCursor);
    // Hover reports once on each change: entering the link, entering the highlight, then nullptr
    // for plain text.
    EXPECT_EQ(hovered, (QList<TvqRTMeta*>{link, mark, nullptr}));
    // A hovered meta that is deleted is forgotten, not kept as a freed pointer.
    QTest::mouseMove(e.Edit.viewport(), e.AtChar(0, 9));
    EXPECT_EQ(e.Edit.HoveredMeta(), link);
    p->DeleteMeta(link);
    e.Edit.ContentChanged();
    EXPECT_EQ(e.Edit.HoveredMeta(), nullptr);
    link = p->AddMeta(smtLink, 8, 4, QStringLiteral("kbn:1"));
    e.Edit.ContentChanged();
    hovered.clear();

    // Clicking the link reports it once; the following highlight click adds nothing.
    QTest::mouseClick(e.Edit.viewport(), Qt::LeftButton, {}, e.AtChar(0, 9));
    EXPECT_EQ(clicked, QList<TvqRTMeta*>{link});
    QTest::mouseClick(e.Edit.viewport(), Qt::LeftButton, {}, e.AtChar(0, 24));
    EXPECT_EQ(clicked.size(), 1) << "a highlight is not clickable";
}

// ---------------------------------------------------------------- input methods

TEST(RichTextEditInputMethod, PreeditThenCommitTypesOnceAsOneStep) {
    // A one-character accent and a three-character CJK string cover a short and a longer
    // composition.
    for (const QString& text : {QStringLiteral("é"), QStringLiteral("漢字語")}) {
        SCOPED_TRACE(text.toStdString());
        TEdit e({{"N0", "ab"}});
        e.Focus();
        e.Doc().MoveCaretToCharPos(0, 1);
        const QByteArray before = e.Doc().SaveToBytes();
        const int undo = e.Doc().UndoCount();
        // Outside a composition, the input method's cursor rectangle equals the control's caret
        // rectangle.
        const QRect caretBefore = e.Edit.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        EXPECT_EQ(caretBefore, e.Edit.CaretViewportRect());

        // The Cursor attribute places the pre-edit cursor after the whole pre-edit text.
        QInputMethodEvent preedit(text, {{QInputMethodEvent::Cursor, int(text.size()), 1, QVariant()}});
        QApplication::sendEvent(&e.Edit, &preedit);
        EXPECT_EQ(e.Doc().SaveToBytes(), before) << "the pre-edit never reaches the document";
        EXPECT_EQ(e.Doc().GetText(0), "ab");
        const QRect caretInPreedit = e.Edit.inputMethodQuery(Qt::ImCursorRectangle).toRect();
        EXPECT_GT(caretInPreedit.x(), caretBefore.x()) << "the caret sits behind the pre-edit";

        QInputMethodEvent commit;
        commit.setCommitString(text);
        // The commit inserts the text once at the caret, leaves the caret after it and adds one
        // undo step that removes it.
        QApplication::sendEvent(&e.Edit, &commit);
        EXPECT_EQ(e.Doc().GetText(0), QStringLiteral("a") + text + QStringLiteral("b"));
        EXPECT_EQ(e.Doc().CaretPos(), 1 + text.size());
        EXPECT_EQ(e.Doc().UndoCount(), undo + 1);
        EXPECT_EQ(e.Edit.inputMethodQuery(Qt::ImCursorRectangle).toRect(), e.Edit.CaretViewportRect());
        // Surrounding text and cursor position are both given relative to the current paragraph.
        EXPECT_EQ(e.Edit.inputMethodQuery(Qt::ImSurroundingText).toString(), e.Doc().GetText(0));
        EXPECT_EQ(e.Edit.inputMethodQuery(Qt::ImCursorPosition).toInt(), e.Doc().CaretPos());
        e.Doc().UndoPerform();
        EXPECT_EQ(e.Doc().GetText(0), "ab");
    }
}

TEST(RichTextEditInputMethod, ACommitReplacesTheRangeItNames) {
    TEdit e({{"N0", "abcd"}});
    e.Doc().MoveCaretToCharPos(0, 3);
    QInputMethodEvent ev;
    // The replacement start of -2 is relative to the caret at 3, so the replaced range is [1,3).
    ev.setCommitString(QStringLiteral("X"), -2, 2); // replaces "bc"
    QApplication::sendEvent(&e.Edit, &ev);
    EXPECT_EQ(e.Doc().GetText(0), "aXd");
    // The replacement undoes as one step.
    e.Doc().UndoPerform();
    EXPECT_EQ(e.Doc().GetText(0), "abcd");
}

// ---------------------------------------------------------------- incremental layout

TEST(RichTextEditLayout, AKeystrokeLaysOutOneParagraphAndAWidthChangeTheVisibleOnes) {
    std::initializer_list<TVqParaSpec> none{};
    TEdit e(none);
    {
        // A TvqRTUpdate spans the inserts so the 5000 paragraphs are added as one update.
        TvqRTUpdate update(e.Doc());
        for (int i = 0; i < 5000; ++i)
            e.Doc().InsertPara(QStringLiteral("Lorem ipsum dolor sit amet ") + QString::number(i),
                               QStringLiteral("N0"));
    }
    e.Edit.ContentChanged();
    EXPECT_FALSE(e.Edit.LayoutComplete()) << "opening lays out only what is in view";
    // Builds counts the layouts made so far; fewer than 100 for 5000 paragraphs shows that only
    // the part in view was built.
    EXPECT_LT(e.Edit.Layouts().Builds(), 100u);
    e.Edit.FinishLayout();
    EXPECT_TRUE(e.Edit.LayoutComplete());
    EXPECT_LT(e.Edit.Layouts().LiveLayouts(), 500) << "layouts far from the view are dropped";

    e.Focus();
    // The caret is placed mid-note, far from both ends.
    e.Doc().MoveCaretToCharPos(2500, 5);
    e.Edit.ContentChanged();
    e.Edit.repaint();
    // The top of a paragraph 100 below the caret's, kept to see whether later tops move.
    const float below = e.Doc().GetPara(2600)->VPos();
    const quint64 builds = e.Edit.Layouts().Builds();
    QTest::keyClick(&e.Edit, Qt::Key_X);
    e.Edit.repaint();
    // A keystroke that adds no line rebuilds exactly one layout and leaves later tops in place.
    EXPECT_EQ(e.Edit.Layouts().Builds() - builds, 1u);
    EXPECT_EQ(e.Doc().GetPara(2600)->VPos(), below);

    // A paragraph that grows a line moves the tops after it.
    QTest::keyClicks(&e.Edit, Repeat(QStringLiteral("more words "), 20));
    EXPECT_GT(e.Doc().GetPara(2600)->VPos(), below);

    // A width change lays out what is in view at once.
    const quint64 beforeResize = e.Edit.Layouts().Builds();
    // Narrowing rebuilds at most the visible paragraphs plus two, all measured at once, and the
    // caret stays within the scrolled window.
    e.Edit.resize(300, 300);
    const int visible = e.Edit.LastVisiblePara() - e.Edit.FirstVisiblePara() + 1;
    EXPECT_LE(e.Edit.Layouts().Builds() - beforeResize, quint64(visible + 2));
    for (int i = e.Edit.FirstVisiblePara(); i <= e.Edit.LastVisiblePara(); ++i)
        EXPECT_TRUE(e.Edit.Layouts().At(i).Measured);
    EXPECT_LE(e.Edit.CaretRect().top(), e.Edit.Scrollpos() + e.Edit.InnerHeight());
    EXPECT_GE(e.Edit.CaretRect().top(), e.Edit.Scrollpos()) << "the caret stays in view";
}

// ---------------------------------------------------------------- painting

TEST(RichTextEditPainting, PixelsOfHighlightSelectionCheckboxAndPlaceholder) {
    TEdit e({{"N0", "plain      marked      text"},
             {"N0", "item", paCheckboxVisible},
             {"N0", "selected      words"},
             {"N0", ""}});
    // Highlight over [6,10) of the first paragraph, selection (2,9) to (2,12), and a placeholder
    // text on the empty last paragraph.
    e.Doc().GetPara(0)->AddMeta(smtHighlight, 6, 4, QString());
    e.Doc().GetPara(3)->SetBackText(QStringLiteral("Title"));
    e.Doc().SelectRange(2, 9, 2, 12);
    e.Edit.ContentChanged();
    e.Edit.FinishLayout();
    // grab renders the control into a pixmap; the image is also saved under test-output for
    // inspection.
    const QImage shot = e.Edit.grab().toImage();
    const QString out = QDir(VqBuildPath(QStringLiteral("test-output"))).absolutePath();
    QDir().mkpath(out);
    shot.save(out + QStringLiteral("/rtedit-painting.png"));
    // Probe points are in logical pixels; scaling them by the device pixel ratio reaches the
    // image's physical pixels.
    const qreal dpr = shot.devicePixelRatio();
    auto pixel = [&](QPointF APoint) {
        return shot.pixelColor((APoint * dpr).toPoint());
    };

    // The highlight fills its rectangle yellow (spaces: no glyph on the probe).
    const TvqRTMeta* mark = e.Doc().GetPara(0)->GetMeta(0);
    // FMetric holds the meta's rectangles in text-area coordinates; adding the margin on both axes
    // turns them into control pixels.
    ASSERT_EQ(mark->FMetric.size(), 1);
    const QPointF inMark =
        mark->FMetric[0].center() + QPointF(TvqRichTextEdit::FMarging, TvqRichTextEdit::FMarging);
    EXPECT_EQ(pixel(inMark).rgb(), QColor(0xFF, 0xFF, 0x00).rgb());

    // The selection is tinted blue over the white text area.
    const QList<QRectF> region = e.Edit.GetSelectedRegion();
    ASSERT_EQ(region.size(), 1);
    const QColor tint =
        pixel(region[0].center() + QPointF(TvqRichTextEdit::FMarging, TvqRichTextEdit::FMarging));
    // Blue must exceed red by more than 20 and red must drop below 0xF0, which a white pixel
    // cannot satisfy.
    EXPECT_GT(tint.blue(), tint.red() + 20);
    EXPECT_LT(tint.red(), 0xF0);

    // The checklist box's border at (25, top + 6).
    const QPointF box = e.Edit.ParaOrigin(1) + QPointF(25, 10);
    EXPECT_LT(pixel(box).red(), 0xC0);
    EXPECT_EQ(pixel(box + QPointF(4.5, 0)).rgb(), QColor(Qt::white).rgb()) << "inside the box is empty";

    // The placeholder's dashed frame: some of its top edge is painted.
    const QPointF frame = e.Edit.ParaOrigin(3);
    int painted = 0;
    // Counts the non-white pixels along the frame's top edge from x 10 to 199; a dashed line
    // paints some of these 190 but not all.
    for (int x = 10; x < 200; ++x)
        if (pixel(frame + QPointF(x, 0)).rgb() != QColor(Qt::white).rgb())
            ++painted;
    EXPECT_GT(painted, 40);
    EXPECT_LT(painted, 190) << "the frame is dashed";

    // A repaint inside an update that removed paragraphs paints no stale range.
    e.Doc().SelectAll();
    // The first grab runs while the update is still open and two paragraphs are already gone;
    // after EndUpdate only paragraphs 0 and 1 remain.
    e.Doc().BeginUpdate();
    e.Doc().DeletePara(3);
    e.Doc().DeletePara(2);
    e.Edit.grab();
    e.Doc().EndUpdate(true);
    e.Edit.grab();
    EXPECT_EQ(e.Edit.LastVisiblePara(), 1);
}

// ---------------------------------------------------------------- accessibility and idle watch

TEST(RichTextEditAccessibility, EditableTextOverTheCurrentParagraph) {
    TEdit e({{"N0", "first"}, {"N0", "second line"}});
    e.Doc().MoveCaretToCharPos(1, 3);
    // The interface presents only the current paragraph as its text, with the caret position
    // inside it and a read-only state that follows the control.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&e.Edit);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    ASSERT_NE(a->textInterface(), nullptr);
    EXPECT_EQ(a->textInterface()->text(0, -1), "second line");
    EXPECT_EQ(a->textInterface()->cursorPosition(), 3);
    EXPECT_FALSE(a->state().readOnly);
    e.Edit.SetReadOnly(true);
    EXPECT_TRUE(a->state().readOnly);
    e.Doc().SelectRange(1, 0, 1, 6);
    int from = -1, to = -1;
    // The selection (1,0) to (1,6) is read as 0 to 6 in the paragraph's own indexes.
    a->textInterface()->selection(0, &from, &to);
    EXPECT_EQ(from, 0);
    EXPECT_EQ(to, 6);
}

TEST(RichTextEditIdle, ExitOnTheFirstChangeEnterAfterTheInterval) {
    TEdit e({{"N0", "ab"}});
    e.Focus();
    int exits = 0, enters = 0;
    e.Edit.OnExitIdle = [&](TvqRichTextEdit*) {
        ++exits;
    };
    e.Edit.OnEnterIdle = [&](TvqRichTextEdit*) {
        ++enters;
    };
    e.Edit.SetIdleWatch(true);
    // An interval of an hour keeps the timer from firing during the typing, so only the exit is
    // seen.
    e.Edit.SetIdleInterval(60 * 60 * 1000);
    QTest::keyClicks(&e.Edit, QStringLiteral("xyz"));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(enters, 0);
    // While the control is not idle, the edited paragraph's spell check is marked as updating;
    // entering idle marks it as needing a check.
    EXPECT_EQ(e.Doc().GetPara(0)->GetSpellCheckStatus(), pscUpdating);
    // Interval 0 and a restart let the idle entry fire on a following turn of the event loop.
    e.Edit.SetIdleInterval(0);
    e.Edit.RestartIdleTimer();
    ASSERT_TRUE(VqWaitUntil([&] { return enters == 1; }));
    EXPECT_EQ(e.Doc().GetPara(0)->GetSpellCheckStatus(), pscNeedsSpellCheck);
    EXPECT_FALSE(e.Edit.IsIdleTimerActive());
    // Moving the caret is no change.
    QTest::keyClick(&e.Edit, Qt::Key_Left);
    EXPECT_EQ(exits, 1);
}

// ---------------------------------------------------------------- system clipboard

TEST(RichTextEditClipboard, CopyInOneControlPasteInAnotherThroughQClipboard) {
    TEdit source({{"N0", "hello world"}, {"N0", "second"}});
    TEdit target({{"N0", "[]"}});
    // Selection from "world" to "sec": (0,6) to (1,3).
    source.Doc().SelectRange(0, 6, 1, 3);
    QTest::keyClick(&source.Edit, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // Every flavour of the copy in one QMimeData; the text with this platform's line ends.
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/html")));
    TvqMemClipboard names;
    // Only the private format's MIME name is needed, so TvqClipboard is built over a memory
    // clipboard to obtain it.
    EXPECT_TRUE(data->hasFormat(TvqClipboard(names).MimeType(QLatin1String(vqClipFmtPrivate))));
    EXPECT_EQ(data->data(QStringLiteral("text/plain")), QByteArray("world\nsec"));

    target.Doc().MoveCaretToCharPos(0, 1);
    // Pasting at 1 in "[]" splits it: "[" joins "world", and "sec" joins "]".
    QTest::keyClick(&target.Edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(VqTexts(target.Doc()), (QStringList{"[world", "sec]"}));
    // The whole two-paragraph paste undoes with one Ctrl+Z.
    QTest::keyClick(&target.Edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(VqTexts(target.Doc()), QStringList{"[]"});

    // Cut takes the selection away; a read-only control neither cuts nor pastes.
    source.Edit.SetReadOnly(true);
    QTest::keyClick(&source.Edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(source.Doc().GetText(0), "hello world");
    source.Edit.SetReadOnly(false);
    // Cut removes (0,6) to (1,3), joining "hello " with "ond".
    QTest::keyClick(&source.Edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(VqTexts(source.Doc()), QStringList{"hello ond"});
}

TEST(RichTextEditClipboard, HTMLIsReadByItsByteOrderMarkOrAsUtf8) {
    const QString html = QStringLiteral("<p>caf\u00e9 <b>\u6f22</b></p>");
    // The same HTML as UTF-16 little endian with a byte order mark and as UTF-8 without one; both
    // must paste the same text.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    for (const QByteArray& bytes : {QByteArray(utf16(html)), html.toUtf8()}) {
        TEdit e({{"N0", ""}});
        // QClipboard takes ownership of the QMimeData passed to setMimeData.
        auto* data = new QMimeData;
        data->setData(QStringLiteral("text/html"), bytes);
        QGuiApplication::clipboard()->setMimeData(data);
        QTest::keyClick(&e.Edit, Qt::Key_V, Qt::ControlModifier);
        // Joined with | so that any extra paragraph would show up in the single compared string.
        EXPECT_EQ(VqTexts(e.Doc()).join(QLatin1Char('|')), QStringLiteral("caf\u00e9 \u6f22"));
    }
}
