/*
 * Builds the search view's tag tree widget and keeps its own set of ticked tag keys in step with
 * the tree model's check-state changes, emptying it when the model resets. Rebuild and TagsFilter
 * hand the tree to the TTagVM singleton to fill or filter it, then SetTag and TagsFilter act on
 * the tree's selection. A single click expands the clicked node, and a selection with a non-zero
 * key is forwarded as TagChosen. CheckedTags reads only the kept set.
 */
#include "ui/DocSearch.h"

#include "core/LocaleMgr.h"
#include "ui/TagTreeView.h"

#include <QVBoxLayout>

TfDocSearch::TfDocSearch(TTagMgr& ATags, TNoteMgr* ANotes, QWidget* AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("TfDocSearch"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    FView = new TvqTagTreeView(ATags, ANotes, this);
    FView->setObjectName(QStringLiteral("tvTags"));
    FView->setAccessibleName(t(QStringLiteral("Tags")));
    FView->setDragEnabled(false);
    FView->setDragDropMode(QAbstractItemView::NoDragDrop);
    FView->setExpandsOnDoubleClick(true);
    col->addWidget(FView);

    TvqTagTree& tree = FView->Tree();
    // The ticked boxes are kept here: the lazy model would have to make every node to find them.
    connect(&tree.Model(), &QAbstractItemModel::dataChanged, this,
            [this, &tree](const QModelIndex& ATop, const QModelIndex& ABottom, const QList<int>& ARoles) {
                // An empty role list means any role may have changed, so the range is read;
                // otherwise only check-state changes are taken.
                if (!ARoles.isEmpty() && !ARoles.contains(Qt::CheckStateRole))
                    return;
                // Walks every row from top to bottom under the same parent, so a change over rows
                // 2 to 4 reads three siblings; columns are not looked at.
                for (int r = ATop.row(); r <= ABottom.row(); ++r) {
                    const QModelIndex i = ATop.siblingAtRow(r);
                    const std::uint64_t key = tree.Model().KeyAt(i);
                    if (i.data(Qt::CheckStateRole).toInt() == Qt::Checked)
                        FChecked.insert(key);
                    else
                        FChecked.remove(key);
                }
            });
    // After a reset the set is empty and gains keys again only through later check-state changes.
    connect(&tree.Model(), &QAbstractItemModel::modelReset, this, [this] { FChecked.clear(); });
    connect(FView, &QTreeView::clicked, this, [this](const QModelIndex& AIndex) { FView->expand(AIndex); });
    // Key 0 means the selection was cleared, which raises nothing.
    connect(&tree, &TvqTagTree::SelectedTagChanged, this, [this](std::uint64_t AKey) {
        if (AKey != 0)
            Q_EMIT TagChosen(AKey);
    });
}

void TfDocSearch::Rebuild(TTag* ACurrent) {
    TTagVM::Instance().BuildTree(FView->Tree(), ACurrent, false);
}

void TfDocSearch::SetTag(std::uint64_t AKey) {
    FView->Tree().SelectKey(AKey);
}

std::uint64_t TfDocSearch::TagsFilter(const QString& AText) {
    TTagVM::Instance().FilterTree(FView->Tree(), AText);
    return FView->Tree().SelectedKey();
}

std::vector<std::uint64_t> TfDocSearch::CheckedTags() const {
    // QSet has no order, so the keys are sorted ascending: a set {9, 3} gives [3, 9].
    std::vector<std::uint64_t> keys(FChecked.begin(), FChecked.end());
    std::sort(keys.begin(), keys.end());
    return keys;
}
