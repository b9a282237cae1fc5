// The tag tree: its model, filtering, selecting a node by key, dragging over it, all on a real
// library.

#include "support/TempLibrary.h"

#include "ui/TagTreeView.h"
#include "ui/TreeViewVM.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Each test gets a fresh temporary library in Lib. The helpers build tags and read the tree back
// as display texts.
class TagTree : public ::testing::Test {
protected:
    TVqTempLibrary Lib;

    // The mask is ORed into the tag's attributes, so flags are only added and never cleared. The
    // transaction is saved before any tree is built, so the tree sees the new value.
    void SetAttr(TTag& ATag, uint32_t AMask) {
        Lib.Notes().StartTransaction();
        ATag.SetTagAttr(ATag.TagAttr() | AMask);
        Lib.Notes().SaveTransaction();
    }
    // The texts of the proxy's children of AParent.
    static QStringList Texts(QAbstractItemModel& AModel, const QModelIndex& AParent = {}) {
        QStringList out;
        for (int r = 0; r < AModel.rowCount(AParent); ++r)
            out << AModel.index(r, 0, AParent).data().toString();
        return out;
    }
    // The text must match exactly, including any count suffix such as "Work  (2 notes)". When no
    // child matches, the invalid index it returns means the top level if used as a parent, so a
    // misspelt text quietly reads the roots instead.
    static QModelIndex Child(QAbstractItemModel& AModel, const QString& AText,
                             const QModelIndex& AParent = {}) {
        for (int r = 0; r < AModel.rowCount(AParent); ++r)
            if (AModel.index(r, 0, AParent).data().toString() == AText)
                return AModel.index(r, 0, AParent);
        return {};
    }
};

TEST_F(TagTree, WholeTreeShowsCountsAndLeavesHiddenRootsOut) {
    auto work = Lib.AddTag(QStringLiteral("Work"));
    auto old = Lib.AddTag(QStringLiteral("Old"), work.get());
    SetAttr(*old, doaHidden);
    Lib.AddNote(QStringLiteral("One"), work.get());
    Lib.AddNote(QStringLiteral("Two"), work.get());

    TvqTagTree tree(Lib.Tags(), &Lib.Notes());
    TTagVM::Instance().BuildTree(tree, nullptr, false);
    // The tester watches the source model. Fatal mode stops the test at the first broken model
    // invariant.
    QAbstractItemModelTester tester(&tree.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Texts are read through the proxy, which is what the view shows. The check boxes below are
    // tested on the source model.
    QAbstractItemModel& m = tree.Proxy();
    const QStringList top = Texts(m);
    EXPECT_TRUE(top.contains(QStringLiteral("Work  (2 notes)"))) << top.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(top.contains(QStringLiteral("_Recent")));
    EXPECT_FALSE(top.contains(QStringLiteral("_Type")));
    // Hidden children are always shown; the roots come sorted by name.
    EXPECT_EQ(Texts(m, Child(m, QStringLiteral("Work  (2 notes)"))), QStringList{QStringLiteral("Old")});
    // Sorting a copy with the locale-aware compare and then comparing it to the original shows
    // that the roots already came in that order.
    QStringList sorted = top;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    EXPECT_EQ(top, sorted);
    // The whole tree has check boxes that stick.
    const QModelIndex w = Child(tree.Model(), QStringLiteral("Work  (2 notes)"));
    EXPECT_EQ(w.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(tree.Model().setData(w, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(w.data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // The third argument set to true adds the "_Type" root.
    TTagVM::Instance().BuildTree(tree, nullptr, true);
    EXPECT_TRUE(Texts(m).contains(QStringLiteral("_Type")));

    // Below one tag: its children only, no node for itself; hidden children only when asked.
    TTagVM::Instance().BuildTree(tree, work.get(), false, nullptr);
    EXPECT_TRUE(Texts(m).isEmpty());
    TTagVM::Instance().BuildTree(tree, work.get(), true, nullptr);
    EXPECT_EQ(Texts(m), QStringList{QStringLiteral("Old")});
    // TagsLineRole gives the dotted path from the base tag, here "Work.Old".
    EXPECT_EQ(m.index(0, 0).data(TTagTreeModel::TagsLineRole).toString(), QStringLiteral("Work.Old"));
}

// BuildNode inserts one tag into a tree that already exists. Gamma sorts after Beta and Delta, so
// it lands at row 2.
TEST_F(TagTree, NewNodesAndRefreshedCounts) {
    auto work = Lib.AddTag(QStringLiteral("Work"));
    Lib.AddTag(QStringLiteral("Beta"), work.get());
    Lib.AddTag(QStringLiteral("Delta"), work.get());
    TvqTagTree tree(Lib.Tags(), &Lib.Notes());
    QAbstractItemModelTester tester(&tree.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TTagVM::Instance().BuildTree(tree, nullptr, false);
    TTagTreeModel& m = tree.Model();
    const QModelIndex w = m.IndexOfKey(work->Key());
    ASSERT_TRUE(w.isValid());
    EXPECT_EQ(Texts(m, w), (QStringList{QStringLiteral("Beta"), QStringLiteral("Delta")}));

    auto gamma = Lib.AddTag(QStringLiteral("Gamma"), work.get());
    const QModelIndex g = TTagVM::Instance().BuildNode(tree, *gamma);
    ASSERT_TRUE(g.isValid());
    EXPECT_EQ(Texts(m, w),
              (QStringList{QStringLiteral("Beta"), QStringLiteral("Delta"), QStringLiteral("Gamma")}));
    EXPECT_EQ(g.row(), 2);

    // The count is kept once painted, and read again on refresh.
    EXPECT_EQ(g.data().toString(), QStringLiteral("Gamma"));
    // The new note does not change the cached text. Only RefreshNode reads the count again, giving
    // "Gamma  (1 notes)", with the same plural for one note. The plain index g stays usable
    // because the node keeps row 2.
    Lib.AddNote(QStringLiteral("Plan"), gamma.get());
    EXPECT_EQ(g.data().toString(), QStringLiteral("Gamma"));
    TTagVM::Instance().RefreshNode(tree, gamma->Key());
    EXPECT_EQ(g.data().toString(), QStringLiteral("Gamma  (1 notes)"));
}

// "PROJ" matches Projects regardless of case. Work shows as its ancestor and Alpha as its child,
// while Meetings, Home and Garden drop out.
TEST_F(TagTree, FilterShowsMatchesWithTheirAncestorsAndSelectsTheFirst) {
    auto work = Lib.AddTag(QStringLiteral("Work"));
    auto projects = Lib.AddTag(QStringLiteral("Projects"), work.get());
    Lib.AddTag(QStringLiteral("Alpha"), projects.get());
    Lib.AddTag(QStringLiteral("Meetings"), work.get());
    auto home = Lib.AddTag(QStringLiteral("Home"));
    Lib.AddTag(QStringLiteral("Garden"), home.get());

    // The view is shown at a real size so its expansion state and selection are the ones a user
    // would get.
    TvqTagTreeView view(Lib.Tags(), &Lib.Notes());
    view.resize(300, 400);
    view.show();
    TvqTagTree& tree = view.Tree();
    TTagVM::Instance().BuildTree(tree, nullptr, false);
    // The spy starts after the build, so it counts only changes made by filtering. It still reads
    // 0 at the end, which shows that a selection made by the filter sends no signal.
    QSignalSpy selected(&tree, &TvqTagTree::SelectedTagChanged);

    TTagVM::Instance().FilterTree(tree, QStringLiteral("PROJ"));
    QAbstractItemModel& m = tree.Proxy();
    EXPECT_EQ(Texts(m), QStringList{QStringLiteral("Work")});
    const QModelIndex w = m.index(0, 0);
    EXPECT_EQ(Texts(m, w), QStringList{QStringLiteral("Projects")});
    const QModelIndex p = m.index(0, 0, w);
    EXPECT_EQ(Texts(m, p), QStringList{QStringLiteral("Alpha")});
    EXPECT_TRUE(view.isExpanded(w));
    EXPECT_TRUE(view.isExpanded(p));
    EXPECT_EQ(tree.SelectedKey(), projects->Key());
    EXPECT_EQ(tree.Filter(), QStringLiteral("proj"));

    // An empty filter brings back every root, so the proxy and source row counts match. It also
    // expands Home and clears the selection.
    TTagVM::Instance().FilterTree(tree, QString());
    EXPECT_TRUE(Texts(m).contains(QStringLiteral("Home")));
    EXPECT_EQ(Texts(m).size(), tree.Model().rowCount());
    EXPECT_TRUE(view.isExpanded(Child(m, QStringLiteral("Home"))));
    EXPECT_EQ(tree.SelectedKey(), 0u);
    EXPECT_EQ(selected.count(), 0);

    // A text nothing matches leaves an empty tree without selection.
    TTagVM::Instance().FilterTree(tree, QStringLiteral("zzz"));
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(tree.SelectedKey(), 0u);
}

// Selecting Gamma, two levels down, must expand Alpha and Beta and make Gamma the view's current
// index.
TEST_F(TagTree, MakesNodeSelectedOpensTheWayDown) {
    auto a = Lib.AddTag(QStringLiteral("Alpha"));
    auto b = Lib.AddTag(QStringLiteral("Beta"), a.get());
    auto c = Lib.AddTag(QStringLiteral("Gamma"), b.get());
    TvqTagTreeView view(Lib.Tags(), &Lib.Notes());
    view.resize(300, 400);
    view.show();
    TTagVM::Instance().BuildTree(view.Tree(), nullptr, false);
    QSignalSpy selected(&view.Tree(), &TvqTagTree::SelectedTagChanged);

    EXPECT_TRUE(TTreeViewVM::MakesNodeSelected(&view, c->Key()));
    EXPECT_EQ(view.Tree().SelectedKey(), c->Key());
    EXPECT_TRUE(view.isExpanded(view.Tree().ProxyIndexOfKey(a->Key())));
    EXPECT_TRUE(view.isExpanded(view.Tree().ProxyIndexOfKey(b->Key())));
    EXPECT_EQ(view.currentIndex(), view.Tree().ProxyIndexOfKey(c->Key()));

    // An unknown key changes nothing; 0 leaves no selection; no signal either way.
    EXPECT_FALSE(TTreeViewVM::MakesNodeSelected(&view, 0xFFFFFFF0u));
    EXPECT_EQ(view.Tree().SelectedKey(), c->Key());
    EXPECT_TRUE(TTreeViewVM::MakesNodeSelected(&view, 0));
    EXPECT_EQ(view.Tree().SelectedKey(), 0u);
    EXPECT_EQ(selected.count(), 0);

    // The current tag given to BuildTree is selected the same way.
    TTagVM::Instance().BuildTree(view.Tree(), c.get(), false);
    EXPECT_EQ(view.Tree().SelectedKey(), c->Key());

    // The user's own selection is reported.
    view.setCurrentIndex(view.Tree().ProxyIndexOfKey(b->Key()));
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(view.Tree().SelectedKey(), b->Key());
}

TEST_F(TagTree, ParentCyclesAndMissingParentsShowEachTagOnce) {
    auto x = Lib.AddTag(QStringLiteral("Xeno"));
    auto y = Lib.AddTag(QStringLiteral("Yarn"), x.get());
    auto z = Lib.AddTag(QStringLiteral("Zinc"), y.get());
    auto orphan = Lib.AddTag(QStringLiteral("Orphan"));
    // As imported data may have them: Xeno below its own grandchild, Orphan below nothing.
    x->SetParentId(z->Key());
    orphan->SetParentId(0x7FFFFFFFFFull);

    TvqTagTree tree(Lib.Tags(), &Lib.Notes());
    TTagVM::Instance().BuildTree(tree, nullptr, false);
    QAbstractItemModelTester tester(&tree.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Walk everything: each tag once.
    QHash<qulonglong, int> seen;
    std::vector<QModelIndex> stack{QModelIndex()};
    while (!stack.empty()) {
        const QModelIndex i = stack.back();
        stack.pop_back();
        if (i.isValid())
            ++seen[i.data(TTagTreeModel::KeyRole).toULongLong()];
        for (int r = 0; r < tree.Model().rowCount(i); ++r)
            stack.push_back(tree.Model().index(r, 0, i));
    }
    // value() gives 0 for a key never seen, so a missing tag fails here just like a duplicated
    // one.
    for (const auto& t : {x, y, z, orphan})
        EXPECT_EQ(seen.value(t->Key()), 1) << t->TagLabel().toStdString();
    // Every tag, including each member of the cycle and the orphan, must be findable by key.
    for (const auto& t : {x, y, z, orphan})
        EXPECT_TRUE(tree.SelectKey(t->Key())) << t->TagLabel().toStdString();
    // The filter ends too, and shows the cycle.
    TTagVM::Instance().FilterTree(tree, QStringLiteral("zinc"));
    EXPECT_NE(tree.SelectedKey(), 0u);
    EXPECT_TRUE(tree.ProxyIndexOfKey(z->Key()).isValid());
}

TEST_F(TagTree, DraggingOverOpensNodesAndScrollsNearTheEdges) {
    for (int i = 0; i < 40; ++i) {
        // Padding to two digits ("Root 00" to "Root 39") makes name order the same as creation
        // order.
        auto root = Lib.AddTag(QStringLiteral("Root %1").arg(i, 2, 10, QLatin1Char('0')));
        Lib.AddTag(QStringLiteral("Child"), root.get());
    }
    TvqTagTreeView view(Lib.Tags(), &Lib.Notes());
    view.resize(240, 300);
    view.show();
    // The window is exposed, laid out and its events run before any drag, so indexAt and the
    // scroll bar range are real.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TTagVM::Instance().BuildTree(view.Tree(), nullptr, false);
    view.doItemsLayout();
    QCoreApplication::processEvents();
    // Preparing the view for a drop makes it accept drops and turns off the drop indicator; the
    // next two lines check both.
    TTreeViewVM::PrepareTreeViewForDrop(&view);
    EXPECT_TRUE(view.acceptDrops());
    EXPECT_FALSE(view.showDropIndicator());

    QScrollBar* bar = view.verticalScrollBar();
    // Starting at 40 leaves room to scroll both up and down.
    bar->setValue(40);
    const int h = view.viewport()->height();
    const QPoint middle(20, h / 2);
    const QModelIndex under = view.indexAt(middle);
    ASSERT_TRUE(under.isValid());
    view.DragOver(middle);
    EXPECT_TRUE(view.isExpanded(under));
    EXPECT_EQ(bar->value(), 40);
    // A point 3 pixels from the bottom edge scrolls down 5 (40 to 45). A point 3 pixels from the
    // top scrolls back up to 40.
    view.DragOver(QPoint(20, h - 3));
    EXPECT_EQ(bar->value(), 45);
    view.DragOver(QPoint(20, 3));
    EXPECT_EQ(bar->value(), 40);
}

} // namespace
