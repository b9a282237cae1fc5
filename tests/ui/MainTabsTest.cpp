#include "ui/MainTabs.h"
#include "ui/SplashForm.h"

#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QToolButton>

TEST(MainTabs, SixViewButtonsOverTheContentArea) {
    TfMainTabs w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Tallwyn Notes"));
    const QStringList captions = {"Tags", "1. Search", "2. Note", "3. Grab", "4. Share", "Options"};
    for (int i = 0; i < TfMainTabs::ViewCount; ++i) {
        ASSERT_NE(w.ViewButton(i), nullptr);
        EXPECT_EQ(w.ViewButton(i)->text(), captions[i]);
        EXPECT_FALSE(w.ViewButton(i)->toolTip().isEmpty());
        ASSERT_NE(w.ViewContainer(i), nullptr);
    }
    EXPECT_EQ(w.ViewButton(6), nullptr);

    // Starts on the search view; only the current view's button is pressed.
    EXPECT_EQ(w.TabIndex(), TfMainTabs::vwSearch);
    auto* content = w.findChild<QStackedWidget*>(QStringLiteral("pnContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->currentWidget(), w.ViewContainer(1));

    w.ViewButton(TfMainTabs::vwShare)->click();
    EXPECT_EQ(w.TabIndex(), TfMainTabs::vwShare);
    EXPECT_EQ(content->currentWidget(), w.ViewContainer(4));
    for (int i = 0; i < TfMainTabs::ViewCount; ++i)
        EXPECT_EQ(w.ViewButton(i)->isChecked(), i == 4);

    w.SwitchView(99, true);
    EXPECT_EQ(w.TabIndex(), TfMainTabs::vwShare);

    // DisplayGUI shows a hidden window.
    EXPECT_TRUE(w.isHidden());
    w.DisplayGUI(TfMainTabs::vwTags, true);
    EXPECT_FALSE(w.isHidden());
    EXPECT_EQ(w.TabIndex(), TfMainTabs::vwTags);
}

TEST(Splash, BorderlessOnTopFixedSize) {
    TfSplash s;
    s.show();
    EXPECT_EQ(s.size(), QSize(580, 173));
    EXPECT_TRUE(s.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(s.windowFlags() & Qt::WindowStaysOnTopHint);
    s.SetMessage(QStringLiteral("Loading data..."));
    EXPECT_EQ(s.Message(), QStringLiteral("Loading data..."));
}
