/*
 * Checks the main tabbed window: its view buttons, the stacked content area, and switching views
 * by click, key and SwitchView. It also covers the F11 maximise toggle, the timer that moves focus
 * into the search box, Ctrl+wheel zoom, the recent-notes bar, and creating and deleting notes
 * through actions. A last test covers the splash form's window shape. The MainTabsWindow fixture
 * builds the window on a temporary library with an active message pump and scripted dialogs. It
 * waits for the window to be active so key clicks reach it. The first test uses a window built
 * with no arguments and never shown until DisplayGUI.
 */
#include "ui/MainTabs.h"
#include "ui/SplashForm.h"

#include "support/ScriptedDialogService.h"
#include "support/TempLibrary.h"
#include "support/TestUtil.h"

#include "core/MessagePump.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

// Captions are checked in view order through accessible names. ViewButton must return null past
// the last index. The back button must be parented to the note view's button.
TEST(MainTabs, SixViewButtonsOverTheContentArea) {
    TfMainTabs w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tallwyn Notes"));
    const QStringList captions = {"Tags", "1. Search", "2. Note", "3. Grab", "4. Share", "Options"};
    for (int i = 0; i < TfMainTabs::ViewCount; ++i) {
        ASSERT_NE(w.ViewButton(i), nullptr);
        EXPECT_EQ(w.ViewButton(i)->accessibleName(), captions[i]);
        // The hint manager explains the buttons; tool tips would show a second, plainer hint.
        EXPECT_FALSE(w.ViewButton(i)->accessibleDescription().isEmpty());
        EXPECT_TRUE(w.ViewButton(i)->toolTip().isEmpty());
        ASSERT_NE(w.ViewContainer(i), nullptr);
    }
    EXPECT_EQ(w.ViewButton(6), nullptr);
    EXPECT_EQ(w.NavButton(false)->parentWidget(), w.ViewButton(TfMainTabs::vwNote));
    EXPECT_EQ(w.NavButton(true)->accessibleName(), QStringLiteral("Forward"));

    // Starts on the search view; only the current view's button is pressed.
    EXPECT_EQ(w.TabIndex(), TfMainTabs::vwSearch);
    auto* content = w.findChild<QStackedWidget*>(QStringLiteral("pnContent"));
    ASSERT_NE(content, nullptr);
    // Container 1 is the search view's, the view the window starts on.
    EXPECT_EQ(content->currentWidget(), w.ViewContainer(1));

    w.ViewButton(TfMainTabs::vwShare)->click();
    EXPECT_EQ(w.TabIndex(), TfMainTabs::vwShare);
    EXPECT_EQ(content->currentWidget(), w.ViewContainer(4));
    for (int i = 0; i < TfMainTabs::ViewCount; ++i)
        EXPECT_EQ(w.ViewButton(i)->isChecked(), i == 4);
    // A click on the pressed button leaves it pressed.
    w.ViewButton(TfMainTabs::vwShare)->click();
    EXPECT_TRUE(w.ViewButton(TfMainTabs::vwShare)->isChecked());

    // An index past the views must leave the current view as it is.
    w.SwitchView(99, true);
    EXPECT_EQ(w.TabIndex(), TfMainTabs::vwShare);

    // DisplayGUI shows a hidden window.
    EXPECT_TRUE(w.isHidden());
    // DisplayGUI both shows the hidden window and selects the view it is given.
    w.DisplayGUI(TfMainTabs::vwTags, true);
    EXPECT_FALSE(w.isHidden());
    EXPECT_EQ(w.TabIndex(), TfMainTabs::vwTags);
}

class MainTabsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Pump.SetActive(true);
        W = std::make_unique<TfMainTabs>(&Lib.Notes(), &Pump, &Dialogs);
        W->show();
        W->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    }
    void TearDown() override { W.reset(); }

    TVqTempLibrary Lib;
    TvqMessagePump Pump;
    TScriptedDialogService Dialogs;
    std::unique_ptr<TfMainTabs> W;
};

// Ctrl+2 and Ctrl+4 select the note and share views. Maximising is applied by the window system,
// so each F11 check waits rather than reading the state at once.
TEST_F(MainTabsWindow, KeysSwitchViewsAndF11Maximises) {
    QTest::keyClick(W.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(W->TabIndex(), TfMainTabs::vwNote);
    QTest::keyClick(W.get(), Qt::Key_4, Qt::ControlModifier);
    EXPECT_EQ(W->TabIndex(), TfMainTabs::vwShare);

    EXPECT_FALSE(W->isMaximized());
    QTest::keyClick(W.get(), Qt::Key_F11);
    EXPECT_TRUE(VqWaitUntil([&] { return W->isMaximized(); }));
    QTest::keyClick(W.get(), Qt::Key_F11);
    EXPECT_TRUE(VqWaitUntil([&] { return !W->isMaximized(); }));
}

// Focus is first parked on a view button. Switching to search with focus requested must start the
// tiForceCaret timer. Once the search box has focus the timer must have stopped.
TEST_F(MainTabsWindow, TheCaretGoesIntoTheSearchBox) {
    W->SwitchView(TfMainTabs::vwTags, false);
    W->ViewButton(TfMainTabs::vwTags)->setFocus();
    W->SwitchView(TfMainTabs::vwSearch, true);
    auto* caret = W->findChild<QTimer*>(QStringLiteral("tiForceCaret"));
    ASSERT_NE(caret, nullptr);
    EXPECT_TRUE(caret->isActive());
    EXPECT_TRUE(VqWaitUntil([&] { return W->SearchBox()->hasFocus(); }));
    EXPECT_FALSE(caret->isActive());
}

// One wheel notch (120 units) with Ctrl, sent to a child widget, must raise the zoom from 100 to
// 105 percent. The status line must show it and the child's font must grow by the same factor of
// 1.05, while the window keeps its size. The same notch without Ctrl must leave the zoom alone.
TEST_F(MainTabsWindow, CtrlWheelOverAChildZoomsTheContent) {
    const QSize size = W->size();
    QWidget* child = W->SearchBox();
    const qreal before = child->font().pointSizeF();
    const QPointF at(5, 5);
    QWheelEvent up(at, child->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(child, &up);
    EXPECT_EQ(W->Presenter().ZoomPercent(), 105);
    EXPECT_EQ(W->StatusText(), QStringLiteral("Zoom: 105 %"));
    EXPECT_NEAR(child->font().pointSizeF(), before * 1.05, 0.01);
    EXPECT_EQ(W->size(), size);

    // Without Ctrl the wheel is the child's.
    QWheelEvent plain(at, child->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(child, &plain);
    EXPECT_EQ(W->Presenter().ZoomPercent(), 105);
}

// A note placed in the recent list appears as a tile named "tile" followed by its key. The tile is
// TopBarWidth - 2 wide and 14 pixels taller than that. A click must not open the note until the
// pump's messages are processed. Leaving the note view must hide the bar.
TEST_F(MainTabsWindow, ARecentNoteTileActsOnceThePumpHasDrained) {
    auto plan = Lib.AddNote("Plan");
    Lib.Notes().Prefs().AddToMRU(TNoteMgr::MRUList, plan->Key());
    W->SwitchView(TfMainTabs::vwNote, false);
    ASSERT_TRUE(W->RecentNotesBar()->isVisible());
    auto* tile = W->RecentNotesBar()->findChild<QWidget*>(QStringLiteral("tile%1").arg(plan->Key()));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->accessibleName(), QStringLiteral("Plan"));
    EXPECT_EQ(tile->size(), QSize(TfMainTabs::TopBarWidth - 2, TfMainTabs::TopBarWidth - 2 + 14));

    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_EQ(W->Presenter().CurNote(), nullptr);
    Pump.ProcessMessages(-1);
    EXPECT_EQ(W->Presenter().CurNote(), plan);
    EXPECT_EQ(W->TabIndex(), TfMainTabs::vwNote);

    // Leaving the note view hides the bar.
    W->SwitchView(TfMainTabs::vwSearch, false);
    EXPECT_FALSE(W->RecentNotesBar()->isVisible());
}

// With a tag current in the search view, the create action must make a note titled "New note" and
// switch to the note view, where deleting is disabled. Ctrl+1 returns to search and enables
// delete. With the confirmation answered yes, the note must be marked deleted and the action
// disabled again.
TEST_F(MainTabsWindow, ANewNoteFromTheSearchViewThenDeleted) {
    auto work = Lib.AddTag("Work");
    W->Presenter().SetTag(work.get());
    QAction* create = W->Action(maCreateBlank);
    ASSERT_TRUE(create->isEnabled());
    create->trigger();
    auto note = W->Presenter().CurNote();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->DocTitle(), QStringLiteral("New note"));
    EXPECT_EQ(W->TabIndex(), TfMainTabs::vwNote);
    EXPECT_FALSE(W->Action(maDocDelete)->isEnabled()); // deleting is the search view's

    QTest::keyClick(W.get(), Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(W->Action(maDocDelete)->isEnabled());
    Dialogs.ExpectConfirm("Delete %s ?", true);
    W->Action(maDocDelete)->trigger();
    EXPECT_TRUE(note->IsDeleted());
    EXPECT_FALSE(W->Action(maDocDelete)->isEnabled());
}

// The splash must be a fixed 580 by 173, frameless and kept on top, and must return the message it
// was given.
TEST(Splash, BorderlessOnTopFixedSize) {
    TfSplash s;
    s.show();
    EXPECT_EQ(s.size(), QSize(580, 173));
    EXPECT_TRUE(s.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(s.windowFlags() & Qt::WindowStaysOnTopHint);
    s.SetMessage(QStringLiteral("Loading data..."));
    EXPECT_EQ(s.Message(), QStringLiteral("Loading data..."));
}
