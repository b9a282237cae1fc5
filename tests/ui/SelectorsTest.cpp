// The selector windows (tag, link type, item) and the progress window, driven offscreen.

#include "support/ModalDriver.h"
#include "support/TempLibrary.h"

#include "ui/LinkSelect.h"
#include "ui/ObjSelect.h"
#include "ui/ProgressDialog.h"
#include "ui/TagSelect.h"
#include "ui/TagTreeView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

TEST(LinkSelect, ListsTheTypesThatFitBothKinds) {
    struct TCase {
        TNoteTypeConstraint From, To;
        int Count, Height;
    };
    // With one entry fewer the window is 40 px shorter: 12 entries give 618 and 11 give 578.
    for (const TCase& c : {TCase{ntcNote, ntcAny, 12, 618}, TCase{ntcNote, ntcNote, 11, 578}}) {
        TfLinkSelect select;
        int count = -1, height = -1;
        QString current;
        // The callback runs once the next modal window is up, so the checks happen while
        // SelectLinkForNote is still waiting on that window.
        VqOnNextModal([&](QWidget* AWindow) {
            count = select.List()->count();
            height = AWindow->height();
            current = select.List()->currentItem() ? select.List()->currentItem()->text() : QString();
            VqPressKey(AWindow, Qt::Key_Return);
        });
        const auto result = select.SelectLinkForNote(c.From, c.To);
        EXPECT_EQ(count, c.Count);
        EXPECT_EQ(height, c.Height);
        EXPECT_EQ(current, QStringLiteral("Related"));
        ASSERT_TRUE(result.has_value());
        // Return accepts the entry that was current, Related.
        EXPECT_EQ(*result, (TLinkInfo{nltRelated, 0}));
    }
    // Facts need a resource at the far end; the reverse names follow their type.
    const auto entries = TfLinkSelect::Entries(ntcNote, ntcAny);
    EXPECT_EQ(entries.front(), (TLinkInfo{nltFact, 0}));
    EXPECT_EQ(entries[2], (TLinkInfo{nltPart, 0}));
    EXPECT_EQ(entries[3], (TLinkInfo{nltPart, 1}));
    for (const TLinkInfo& e : entries)
        EXPECT_NE(e.LinkType, nltVersion);
}

TEST(Selectors, CancelReturnsNothingEvenWithASelection) {
    TVqTempLibrary lib;
    auto work = lib.AddTag(QStringLiteral("Work"));
    // A query collection holding only Work is the list offered by the item selector.
    auto tags = TvqDOCollection::CreateQuery(lib.Tags().Tags, nullptr);
    tags->Add(work->Key(), work);

    TfTagSelect tagSelect(lib.Tags(), &lib.Notes());
    VqOnNextModal([&](QWidget* AWindow) {
        tagSelect.TreeView()->setCurrentIndex(tagSelect.TreeView()->Tree().ProxyIndexOfKey(work->Key()));
        ASSERT_EQ(tagSelect.CurrentTag(), work);
        VqPressKey(AWindow, Qt::Key_Escape);
    });
    // Escape discards the current tag that was just chosen.
    EXPECT_EQ(tagSelect.SelectTag(nullptr), nullptr);

    TfLinkSelect linkSelect;
    VqOnNextModal([&](QWidget* AWindow) { VqClickButton(AWindow, QStringLiteral("btCancel")); });
    EXPECT_FALSE(linkSelect.SelectLinkForNote(ntcNote, ntcAny).has_value());

    TfObjSelect objSelect;
    VqOnNextModal([&](QWidget* AWindow) {
        objSelect.List()->setCurrentRow(0);
        VqClickButton(AWindow, QStringLiteral("btCancel"));
    });
    // Cancel returns nothing even though row 0 is current.
    EXPECT_EQ(objSelect.SelectObject(*tags, QStringLiteral("Pick")), nullptr);
}

TEST(Selectors, SelectReturnsTheChosenItem) {
    TVqTempLibrary lib;
    auto work = lib.AddTag(QStringLiteral("Work"));
    auto plan = lib.AddTag(QStringLiteral("Plan"), work.get());

    TfTagSelect tagSelect(lib.Tags(), &lib.Notes());
    bool checkBoxes = true;
    QSize size;
    VqOnNextModal([&](QWidget* AWindow) {
        size = AWindow->size();
        TvqTagTreeView* view = tagSelect.TreeView();
        const QModelIndex i = view->Tree().ProxyIndexOfKey(plan->Key());
        // The selector's tree shows no check boxes.
        checkBoxes = i.data(Qt::CheckStateRole).isValid();
        view->setCurrentIndex(i);
        VqPressKey(AWindow, Qt::Key_Return);
    });
    EXPECT_EQ(tagSelect.SelectTag(nullptr), plan);
    EXPECT_FALSE(checkBoxes);
    EXPECT_EQ(size, TfTagSelect::WindowSize);
    // Select with nothing selected: nothing.
    VqOnNextModal([&](QWidget* AWindow) { VqClickButton(AWindow, QStringLiteral("btSelect")); });
    // A new SelectTag call does not start with the previous choice, so Select alone gives nothing.
    EXPECT_EQ(tagSelect.SelectTag(nullptr), nullptr);

    auto tags = TvqDOCollection::CreateQuery(lib.Tags().Tags, nullptr);
    tags->Add(work->Key(), work);
    tags->Add(plan->Key(), plan);
    TfObjSelect objSelect;
    QStringList lines;
    QString caption;
    VqOnNextModal([&](QWidget* AWindow) {
        caption = AWindow->windowTitle();
        for (int i = 0; i < objSelect.List()->count(); ++i)
            lines << objSelect.List()->item(i)->text();
        objSelect.List()->setCurrentRow(1);
        VqClickButton(AWindow, QStringLiteral("btSelect"));
    });
    EXPECT_EQ(objSelect.SelectObject(*tags, QStringLiteral("Pick a template")), plan);
    // Items appear in the order they were added, so row 1 is Plan.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Work"), QStringLiteral("Plan")}));
    EXPECT_EQ(caption, QStringLiteral("Pick a template"));
}

TEST(ProgressDialog, FillsTheBarAndCountsItems) {
    TfProgressDialog progress;
    progress.Start(0, 4, QStringLiteral("Indexing"));
    EXPECT_TRUE(progress.isVisible());
    EXPECT_EQ(progress.size(), TfProgressDialog::WindowSize);
    // Each Update sets both the bar value and the label, and after step 4 the bar is full.
    for (int i = 1; i <= 4; ++i)
        progress.Update(i, QStringLiteral("Step %1").arg(i));
    EXPECT_EQ(progress.Bar()->value(), progress.Bar()->maximum());
    EXPECT_EQ(progress.Label()->text(), QStringLiteral("Step 4"));

    progress.Start(0, 10, QStringLiteral("Copying file %d on %d..."));
    // A text with two %d placeholders is filled with the count and the maximum: one call on 0..10
    // gives "1 on 10" and a bar at 1.
    progress.CounterCallback();
    EXPECT_EQ(progress.Label()->text(), QStringLiteral("Copying file 1 on 10..."));
    EXPECT_EQ(progress.Bar()->value(), 1);
    // A text whose placeholders are not two integers does not fail.
    progress.Start(0, 10, QStringLiteral("Copying %s"));
    progress.CounterCallback();
    // With "%s" the callback still leaves the bar at 1 and does not fail.
    EXPECT_EQ(progress.Bar()->value(), 1);
    progress.Stop();
    EXPECT_FALSE(progress.isVisible());
}

TEST(ProgressDialog, AClickDuringUpdateReachesNothing) {
    QWidget other;
    auto* button = new QPushButton(QStringLiteral("Start again"), &other);
    button->resize(200, 60);
    other.resize(300, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });

    TfProgressDialog progress;
    progress.Start(0, 2, QStringLiteral("Working"));
    bool fired = false;
    // A zero-delay timer can only fire if Update runs the event loop. When it does, it clicks the
    // button in the other window.
    QTimer::singleShot(0, &other, [&] {
        fired = true;
        QWindow* w = other.windowHandle();
        // Point (20, 20) of the button is mapped through global coordinates into the other
        // window's coordinates.
        QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFromGlobal(button->mapToGlobal(QPoint(20, 20))));
    });
    progress.Update(1, QStringLiteral("Working"));
    EXPECT_TRUE(fired);
    // The click arrived during Update, shown by fired being true, yet it did not reach the button.
    EXPECT_EQ(clicks, 0);
    progress.Stop();
    // Without the progress window the same click gets through.
    QWindow* w = other.windowHandle();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->mapFromGlobal(button->mapToGlobal(QPoint(20, 20))));
    // After Stop the same click reaches the button.
    EXPECT_EQ(clicks, 1);
}

} // namespace
