// The main window of a started program must fit a 1366-pixel screen at a scale of 2, that is 683
// logical pixels, on every view: otherwise its right side, with the editor's buttons, the sort
// buttons and the result dates, falls off the screen and cannot be reached.

#include "app/AppServices.h"
#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "support/TempLibrary.h"
#include "ui/MainTabs.h"
#include "ui/WindowSlots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

constexpr int CNarrowScreen = 1366 / 2;

} // namespace

TEST(MainWindowWidth, EveryViewFitsAHalfWidthScreen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TAppConfigEnv env = VqPortableEnv(dir.path());
    ASSERT_TRUE(TAppConfig::CreatePortableInstallation(dir.path(), env));

    TSuperCT super(env, QString(), QStringList{QStringLiteral("-Hide")});
    super.OnShowMessage = [](const QString&) {
    };
    VqInstallAppServices(super);
    ASSERT_TRUE(super.LoadStartupContext());
    ASSERT_TRUE(super.StartupSequence());
    TfMainTabs* main = super.MainForm();
    ASSERT_NE(main, nullptr);
    main->showNormal();
    for (int view = 0; view < TfMainTabs::ViewCount; ++view) {
        SCOPED_TRACE(view);
        main->SwitchView(view, true);
        QApplication::processEvents();
        EXPECT_LE(main->minimumSizeHint().width(), CNarrowScreen);
        EXPECT_LE(main->minimumWidth(), CNarrowScreen);
        // What a window manager does with a window too wide for the screen.
        main->resize(CNarrowScreen, 600);
        QApplication::processEvents();
        EXPECT_EQ(main->width(), CNarrowScreen);
    }
    // The search view with its extended pane open.
    main->SwitchView(TfMainTabs::vwSearch, true);
    auto* extended = main->findChild<QToolButton*>(QStringLiteral("btExtended"));
    ASSERT_NE(extended, nullptr);
    extended->click();
    QApplication::processEvents();
    ASSERT_TRUE(main->findChild<QWidget*>(QStringLiteral("pnExtended"))->isVisible());
    EXPECT_LE(main->minimumSizeHint().width(), CNarrowScreen);
    EXPECT_LE(main->width(), CNarrowScreen);

    // The welcome window opens over the main window.
    QWidget* welcome = super.Windows().Window(TvqWindow::Welcome);
    ASSERT_NE(welcome, nullptr);
    EXPECT_LE(welcome->minimumSizeHint().width(), CNarrowScreen);
    super.FreeContext();
}
