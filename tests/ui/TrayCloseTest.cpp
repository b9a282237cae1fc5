// The main window's life on the desktop: the tray icon, the hidden start, the close question,
// the welcome window.

#include "ui/MainTabs.h"
#include "ui/Welcome.h"
#include "ui/WindowSlots.h"

#include "support/FakeTray.h"
#include "support/RecordingOpener.h"
#include "support/ScriptedDialogService.h"
#include "support/TempLibrary.h"
#include "support/TestUtil.h"

#include "core/MessagePump.h"
#include "persistence/SQLiteDAL.h"
#include "search/WebEngineSvc.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

namespace {

// The note view as the main window sees it: it saves its note when left.
class TSavingView : public IvqMainView {
public:
    void Leave() override { ++Saved; }
    int Saved = 0;
};

class TrayWindow : public ::testing::Test {
protected:
    // AHasTray: whether the desktop has a notification area.
    void Make(bool AHasTray, QRect ATrayAt = {}) {
        Pump.SetActive(true);
        W = std::make_unique<TfMainTabs>(&Lib.Notes(), &Pump, &Dialogs);
        W->Presenter().SetPrefs(&Lib.Infra().PrefReader());
        auto tray = std::make_unique<TFakeTray>(AHasTray, ATrayAt);
        Tray = tray.get();
        W->TrayIcon().SetManager(std::move(tray));
        W->OnQuit = [this] {
            ++Quits;
        };
        W->SetWindows(&Windows);
        Windows.SetFactory(TvqWindow::Welcome,
                           [this] { return std::make_unique<TfWelcome>(Lib.Infra().PrefStore(), Opener); });
    }
    // A close as the window manager delivers it when the user closes the window.
    bool UserCloses() {
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        // notify(), not sendEvent(), which would clear the spontaneous flag.
        QCoreApplication::instance()->notify(W.get(), &close);
        return close.isAccepted();
    }
    void TearDown() override {
        Windows.FreeAll();
        W.reset();
    }

    TVqTempLibrary Lib;
    TvqMessagePump Pump;
    TScriptedDialogService Dialogs;
    TRecordingOpener Opener;
    TvqWindowRegistry Windows;
    std::unique_ptr<TfMainTabs> W;
    TFakeTray* Tray = nullptr;
    int Quits = 0;
};

QTimer* Timer(QObject* AOwner, const char* AName) {
    return AOwner->findChild<QTimer*>(QString::fromLatin1(AName));
}

} // namespace

TEST_F(TrayWindow, AHiddenStartStaysReachableWithOrWithoutATray) {
    for (bool hasTray : {true, false}) {
        SCOPED_TRACE(hasTray ? "tray" : "no tray");
        Make(hasTray);
        W->Start(true);
        EXPECT_EQ(W->TrayIcon().Hint(), QStringLiteral("Click to open Tallwyn Notes"));
        QTimer* hide = Timer(W.get(), "timHide");
        ASSERT_NE(hide, nullptr);
        EXPECT_EQ(hide->interval(), 10);
        ASSERT_TRUE(VqWaitUntil([&] { return !hide->isActive(); }));
        if (hasTray) {
            // In the tray: out of sight, never shown, and the icon is there to bring it back.
            EXPECT_FALSE(W->isVisible());
            EXPECT_TRUE(Tray->Shown);
            EXPECT_EQ(Tray->Messages, QStringList{"Tallwyn Notes: Click to open Tallwyn Notes"});
        } else {
            // No tray to come back from: minimised on the task bar instead of lost.
            EXPECT_TRUE(W->isVisible());
            EXPECT_TRUE(W->isMinimized());
            EXPECT_FALSE(Tray->Shown);
            EXPECT_TRUE(Tray->Messages.isEmpty());
        }
        // The icon (or the menu, where the tray sends no click) brings it back, normal.
        Tray->Click(IvqTrayHost::tcLeft);
        EXPECT_TRUE(W->isVisible());
        EXPECT_FALSE(W->isMinimized());
        EXPECT_TRUE(QTest::qWaitForWindowActive(W.get()));
        Windows.FreeAll();
        W.reset();
    }
}

TEST_F(TrayWindow, TheIconDescribesTheProgramAndReRegistersOnEveryChange) {
    Make(true);
    EXPECT_EQ(Tray->ToolTip, QStringLiteral("Tallwyn Notes"));
    for (int size : {18, 32, 48, 64})
        EXPECT_FALSE(Tray->Icon.pixmap(size, size).isNull()) << size;
    EXPECT_EQ(Tray->Menu, W->TrayMenu());
    const int before = Tray->Registered;
    W->TrayIcon().SetVisible(false);
    EXPECT_FALSE(Tray->Shown);
    W->TrayIcon().SetHint(QStringLiteral("Hello"));
    W->TrayIcon().SetFormActivity(TvqTrayIcon::FormShowHide | TvqTrayIcon::FormMove);
    W->TrayIcon().SetVisible(true);
    EXPECT_EQ(Tray->Registered, before + 4);
    // No notification while the icon is hidden; a new hint is one, the same hint again none.
    EXPECT_TRUE(Tray->Messages.isEmpty());
    W->TrayIcon().SetHint(QStringLiteral("Again"));
    W->TrayIcon().SetHint(QStringLiteral("Again"));
    EXPECT_EQ(Tray->Messages, QStringList{"Tallwyn Notes: Again"});
}

TEST_F(TrayWindow, AClickOnAVisibleNormalWindowChangesNothing) {
    // The icon is on the right of the screen: a restore would move the window over there.
    Make(true, QRect(QPoint(10000, 10000), QSize(22, 22)));
    W->TrayIcon().SetFormActivity(TvqTrayIcon::FormShowHide | TvqTrayIcon::FormMove);
    W->show();
    W->move(40, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    const QPoint at = W->pos();
    for (auto click : {IvqTrayHost::tcLeft, IvqTrayHost::tcDouble})
        Tray->Click(click);
    EXPECT_EQ(W->pos(), at);
    EXPECT_FALSE(W->isMinimized());
    // A click without FormShowHide leaves a minimised window alone.
    W->showMinimized();
    W->TrayIcon().SetFormActivity(TvqTrayIcon::FormPopup);
    Tray->Click(IvqTrayHost::tcLeft);
    EXPECT_TRUE(W->isMinimized());
}

TEST_F(TrayWindow, TheTrayMenuOpensTheWindowAndQuitsWithoutAsking) {
    Make(true);
    W->Start(true);
    ASSERT_TRUE(VqWaitUntil([&] { return !Timer(W.get(), "timHide")->isActive(); }));
    QMenu* menu = W->TrayMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Open Tallwyn Notes", "Quit"}));
    menu->actions().at(0)->trigger();
    EXPECT_TRUE(W->isVisible());
    EXPECT_FALSE(W->isMinimized());

    // Quit ends the program: no question (the scripted dialogs expect none), and the closes the
    // quit then sends through the windows are not questioned either.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(Quits, 1);
    EXPECT_TRUE(W->Quitting());
    EXPECT_TRUE(UserCloses());
    EXPECT_TRUE(Dialogs.Asked().isEmpty());
}

TEST_F(TrayWindow, OnlyTheUsersCloseAsksAndNoKeepsTheProgramRunning) {
    Make(true);
    TSavingView note;
    W->Presenter().SetView(TfMainTabs::vwNote, &note);
    W->show();
    W->SwitchView(TfMainTabs::vwNote, true);

    // No: the window goes to the task bar and the program runs on (for the grabber).
    Dialogs.ExpectConfirm(TfMainTabs::CloseQuestion, false);
    EXPECT_FALSE(UserCloses());
    EXPECT_TRUE(W->isMinimized());
    EXPECT_TRUE(W->isVisible());
    EXPECT_EQ(Quits, 0);
    EXPECT_EQ(note.Saved, 1);

    // Yes: the note is saved before the question, then the program ends.
    W->showNormal();
    Dialogs.ExpectConfirm(TfMainTabs::CloseQuestion, true).During([&] { EXPECT_EQ(note.Saved, 2); });
    EXPECT_TRUE(UserCloses());
    EXPECT_EQ(Quits, 1);
    EXPECT_EQ(Dialogs.PendingCount(), 0);
    W->Presenter().SetView(TfMainTabs::vwNote, nullptr);
}

TEST_F(TrayWindow, AProgrammaticCloseAsksNothingAndIsNeverRefused) {
    Make(true);
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    // What a quit, a logout or a signal does: close the window from the program.
    EXPECT_TRUE(W->close());
    EXPECT_FALSE(W->isVisible());
    EXPECT_EQ(Quits, 0);
    EXPECT_TRUE(Dialogs.Asked().isEmpty());
}

TEST_F(TrayWindow, TheTutorialsWaitForTheRunningProgram) {
    Lib.Infra().PrefStore().SetString(TfMainTabs::PrefOfferTutorials, QStringLiteral("Y"));
    Make(true);
    bool running = false;
    W->IsRunning = [&] {
        return running;
    };
    W->Start(false);
    QTimer* tuto = Timer(W.get(), "tiShowTuto");
    ASSERT_NE(tuto, nullptr);
    EXPECT_EQ(tuto->interval(), 1000);
    EXPECT_TRUE(tuto->isActive());
    W->ShowTutoTick();
    EXPECT_EQ(Windows.Existing(TvqWindow::Welcome), nullptr);
    EXPECT_TRUE(tuto->isActive());
    running = true;
    W->ShowTutoTick();
    EXPECT_FALSE(tuto->isActive());
    ASSERT_NE(Windows.Existing(TvqWindow::Welcome), nullptr);
    EXPECT_TRUE(Windows.Existing(TvqWindow::Welcome)->isVisible());
}

TEST_F(TrayWindow, NoTutorialsOfferedWhenTheUserSaidNo) {
    Lib.Infra().PrefStore().SetString(TfMainTabs::PrefOfferTutorials, QStringLiteral("N"));
    Make(true);
    W->Start(false);
    EXPECT_FALSE(Timer(W.get(), "tiShowTuto")->isActive());
}

TEST(Welcome, DontAskAgainStoresTheNegationAtOnce) {
    TVqTempLibrary lib;
    TRecordingOpener opener;
    auto stored = [&] {
        return lib.DAL().Query(QStringLiteral(
            "select PREF_VALUE from VQMPREF where PREF_CODE = 'Pref.Ergonomics.OfferTutorials'"));
    };
    TfWelcome w(lib.Infra().PrefStore(), opener);
    EXPECT_FALSE(w.DontAskBox()->isChecked());
    for (QWidget* control :
         std::initializer_list<QWidget*>{w.DontAskBox(), w.TutorialsButton(), w.CancelButton()})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    EXPECT_EQ(w.CancelButton()->accessibleName(), QStringLiteral("Cancel"));

    // Ticking means "no more offers"; each click is committed on its own.
    w.DontAskBox()->click();
    EXPECT_EQ(stored(), QStringLiteral("N"));
    EXPECT_FALSE(lib.Infra().InTransaction());
    w.DontAskBox()->click();
    EXPECT_EQ(stored(), QStringLiteral("Y"));
    w.DontAskBox()->click();
    // A window made later shows the stored choice.
    TfWelcome again(lib.Infra().PrefStore(), opener);
    EXPECT_TRUE(again.DontAskBox()->isChecked());
}

TEST(Welcome, TheTutorialsOpenInTheBrowserAndEscCancels) {
    TVqTempLibrary lib;
    TRecordingOpener opener;
    {
        TfWelcome w(lib.Infra().PrefStore(), opener);
        w.show();
        w.TutorialsButton()->click();
        EXPECT_EQ(opener.Opened, QStringList{TfWelcome::TutorialsAddress});
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
    TfWelcome w(lib.Infra().PrefStore(), opener);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(opener.Opened.size(), 1);
}

TEST(WindowSlots, AWindowIsMadeOnceOnFirstUseAndEmptySlotsGiveNull) {
    TvqWindowRegistry windows;
    QStringList made;
    windows.OnTrace = [&](const QString& AText) {
        made << AText;
    };
    windows.SetFactory(TvqWindow::Progress, [] { return std::make_unique<QWidget>(); });
    EXPECT_EQ(windows.Existing(TvqWindow::Progress), nullptr);
    QWidget* first = windows.Window(TvqWindow::Progress);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(windows.Window(TvqWindow::Progress), first);
    EXPECT_EQ(made, QStringList{"make Progress"});
    EXPECT_FALSE(windows.HasFactory(TvqWindow::Diary));
    EXPECT_EQ(windows.Window(TvqWindow::Diary), nullptr);
    windows.FreeAll();
    EXPECT_EQ(windows.Existing(TvqWindow::Progress), nullptr);
}
