/*
 * Tests the actions on a document selection view's result list and tag tree: files dropped onto
 * the list, results dragged onto tag nodes, the Delete and Enter keys, and the context menu. The
 * fixture builds a temporary library with the tags Work and Home and the notes Plan and Budget
 * under Work, with Work as Plan's primary tag. It then opens an active TfDocSelect window whose
 * list holds both notes. Events are sent synchronously, and effects that finish later are awaited
 * with VqWaitUntil. Each confirmation is queued on the scripted dialog service before the action
 * that asks for it.
 */
#include "ui/ResultActions.h"

#include "app/SearchViewSlot.h"
#include "support/ScriptedDialogService.h"
#include "support/TempLibrary.h"
#include "support/TestUtil.h"
#include "ui/DocResults.h"
#include "ui/DocSearch.h"
#include "ui/DocSelect.h"
#include "ui/TagTreeView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// This is a generous timeout, in milliseconds.
constexpr int CWaitMs = 120000; // a safety net only: the waits end on their condition

class ResultActionsTest : public ::testing::Test {
protected:
    ResultActionsTest() {
        Work = Lib.AddTag("Work");
        Home = Lib.AddTag("Home");
        Plan = Lib.AddNote("Plan", Work.get());
        Budget = Lib.AddNote("Budget", Work.get());
        TvqCTTransaction txn(Lib.Notes());
        Plan->SetPrimaryTag(Work.get());
        txn.Commit();
        // The scripted dialog service is set on the context before the view is built from it, so
        // the view's confirmations are answered by Dialogs.
        Ctx = VqSearchViewContext(Lib.Super());
        Ctx.Dialogs = &Dialogs;
        View = std::make_unique<TfDocSelect>(Ctx);
        View->resize(900, 600);
        View->show();
        // Shortcuts reach only the focus widget of the active window.
        View->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(View.get()));
        // Both notes are listed with a score of 0, in this order.
        View->SetResultList({{Plan->Key(), 0.f}, {Budget->Key(), 0.f}});
    }

    TvqResultListView* List() const { return View->ResultsView()->List(); }
    // Sends a drag over a point of the widget and drops it there; whether the drop was taken.
    static bool DragAndDrop(QWidget* ATarget, QPoint APos, const QMimeData& AData) {
        // Enter is sent, then move. A refused move ends the drag without a drop, as a real drag
        // would.
        QDragEnterEvent enter(APos, Qt::CopyAction, &AData, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ATarget, &enter);
        QDragMoveEvent move(APos, Qt::CopyAction, &AData, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ATarget, &move);
        if (!move.isAccepted())
            return false;
        QDropEvent drop(QPointF(APos), Qt::CopyAction, &AData, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(ATarget, &drop);
        return drop.isAccepted();
    }
    // Collects the live notes that carry the tag by scanning every note in the library and
    // skipping deleted ones.
    std::vector<TNote::Ptr> NotesOf(const TTag::Ptr& ATag) {
        std::vector<TNote::Ptr> out;
        for (const auto& o : *Lib.Notes().Notes)
            if (auto n = std::static_pointer_cast<TNote>(o); !n->IsDeleted() && n->HasTag(ATag->Key()))
                out.push_back(n);
        return out;
    }

    TVqTempLibrary Lib;
    TScriptedDialogService Dialogs;
    TTag::Ptr Work, Home;
    TNote::Ptr Plan, Budget;
    TDocSelectContext Ctx;
    std::unique_ptr<TfDocSelect> View;
};

} // namespace

TEST_F(ResultActionsTest, FilesDroppedOnTheListAreFiledUnderTheCurrentTag) {
    QTemporaryDir dir;
    QList<QUrl> urls;
    // Three empty files and one subfolder are dropped together.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        urls << QUrl::fromLocalFile(f.fileName());
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    urls << QUrl::fromLocalFile(dir.filePath("sub"));
    QMimeData data;
    data.setUrls(urls);

    // While a system tag is current the list takes nothing.
    View->Presenter().SetTag(Lib.Tags().TagRecent()->Key());
    // Recent is a system tag, and while it is current the drop is refused.
    EXPECT_FALSE(DragAndDrop(List()->viewport(), {20, 20}, data));

    View->Presenter().SetTag(Work->Key());
    // The question counts 3 facts, so the subfolder is not imported.
    Dialogs.ExpectConfirm("Import 3 facts and link to tag Work ?", true);
    ASSERT_TRUE(DragAndDrop(List()->viewport(), {20, 20}, data));
    // Work holds 2 notes before the drop and 3 new ones after it: 2 + 3 = 5.
    ASSERT_TRUE(VqWaitUntil([&] { return NotesOf(Work).size() == 5; }, CWaitMs));
    int resources = 0;
    for (const auto& n : NotesOf(Work))
        resources += n->IsResource() ? 1 : 0;
    EXPECT_EQ(resources, 3);
    EXPECT_EQ(View->Results().HitCount(), 5);
    // A pending count of 0 shows the queued confirmation was asked and used.
    EXPECT_EQ(Dialogs.PendingCount(), 0);
}

TEST_F(ResultActionsTest, AResultDraggedOntoATagBecomesItsPrimaryTag) {
    TvqTagTreeView* tree = View->TagView()->View();
    const QModelIndex home = tree->Tree().ProxyIndexOfKey(Home->Key());
    ASSERT_TRUE(home.isValid());
    EXPECT_EQ(home.data().toString(), "Home");
    // The node's label shows its note count after two spaces.
    EXPECT_EQ(tree->Tree().ProxyIndexOfKey(Work->Key()).data().toString(), "Work  (2 notes)");

    // What the list hands to a drag: the selected rows' keys.
    const int row = View->Results().RowOfKey(Plan->Key());
    // This is the data the list model hands to a drag of Plan's row.
    std::unique_ptr<QMimeData> data(View->Results().mimeData({View->Results().index(row)}));
    ASSERT_TRUE(data);
    // Rows dropped back on their own list go nowhere.
    EXPECT_FALSE(DragAndDrop(List()->viewport(), {20, 20}, *data));

    // A system tag's node refuses them, as the list refuses files while a system tag is current.
    const QModelIndex recent = tree->Tree().ProxyIndexOfKey(Lib.Tags().TagRecent()->Key());
    ASSERT_TRUE(recent.isValid());
    EXPECT_FALSE(DragAndDrop(tree->viewport(), tree->visualRect(recent).center(), *data));

    ASSERT_TRUE(DragAndDrop(tree->viewport(), tree->visualRect(home).center(), *data));
    ASSERT_TRUE(VqWaitUntil([&] { return Plan->PrimaryTag() == Home; }, CWaitMs));
    // Dropping on Home must not add the system tag Recent to the note.
    EXPECT_FALSE(Plan->HasTag(Lib.Tags().TagRecent()->Key()));
    // Both counts move together: Home goes from none to 1 and Work from 2 to 1, so Plan left Work.
    EXPECT_EQ(tree->Tree().ProxyIndexOfKey(Home->Key()).data().toString(), "Home  (1 notes)");
    EXPECT_EQ(tree->Tree().ProxyIndexOfKey(Work->Key()).data().toString(), "Work  (1 notes)");
}

TEST_F(ResultActionsTest, DeleteAndEnterKeysOnTheList) {
    std::vector<TNote*> opened;
    View->OnResultDblClick = [&](TNote* ANote) {
        opened.push_back(ANote);
    };
    // Making Budget current lets Return open it through the OnResultDblClick hook.
    View->ResultsView()->ShowCurrent(Budget->Key());
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], Budget.get());

    Dialogs.ExpectConfirm("Delete Budget ?", true);
    QTest::keyClick(List(), Qt::Key_Delete);
    // The confirmed Delete acts at once: the note is marked deleted, the list keeps only Plan, and
    // the current key becomes 0.
    EXPECT_TRUE(Budget->IsDeleted());
    EXPECT_EQ(View->Results().Keys(), std::vector<uint64_t>{Plan->Key()});
    EXPECT_EQ(View->ResultsView()->CurrentKey(), 0u);
}

TEST_F(ResultActionsTest, TheContextMenuFollowsTheSelection) {
    TvqResultActions* actions = View->ResultActions();
    ASSERT_TRUE(actions);
    List()->setFocus();
    // All rows are selected and row 0 is made current before the right-click on its centre.
    List()->selectAll();
    View->ResultsView()->List()->selectionModel()->setCurrentIndex(View->Results().index(0),
                                                                   QItemSelectionModel::Select);
    const QRect first = List()->visualRect(View->Results().index(0));
    QContextMenuEvent click(QContextMenuEvent::Mouse, first.center(),
                            List()->viewport()->mapToGlobal(first.center()));
    QCoreApplication::sendEvent(List()->viewport(), &click);
    QMenu* menu = actions->Menu();
    // The menu must already be visible right after the event, not only once the wait below ends.
    EXPECT_TRUE(menu->isVisible()) << "at once";
    ASSERT_TRUE(VqWaitUntil([&] { return menu->isVisible(); }, CWaitMs));
    QStringList shown;
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator())
            shown << a->text() + (a->isEnabled() ? "" : " (off)");
    // No entry ends in "(off)", so every shown action is enabled while two rows are selected.
    EXPECT_EQ(shown, (QStringList{"Delete", "Edit", "Add a tag", "Remove a tag", "Add to favorites",
                                  "Set as research note", "Save as"}));
    menu->hide();

    // Shift+F10 opens it from the keyboard.
    QTest::keyClick(List(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_TRUE(VqWaitUntil([&] { return menu->isVisible(); }, CWaitMs));
    menu->hide();
}
