#pragma once

// TvqTagTreeView: a tree view over a tag tree (ui/vm/TagVM.h): it shows the tree's filter proxy
// with the tag colours and note counts, follows the tree's requests to reveal and expand nodes,
// and, once prepared for drops (TTreeViewVM::PrepareTreeViewForDrop), opens the node under a
// dragged item and scrolls near its edges.
//
//   TvqTagTreeView view(tagMgr, &noteMgr, parent);
//   TTagVM::Instance().BuildTree(view.Tree(), nullptr, false);

#include "ui/vm/TagVM.h"

#include <QTreeView>

#include <functional>

class TvqTagTreeView : public QTreeView {
    Q_OBJECT
public:
    // The pixels scrolled at a time while something is dragged near the top or bottom.
    static constexpr int DragScrollStep = 5;

    TvqTagTreeView(TTagMgr& ATags, TNoteMgr* ANotes, QWidget* AParent = nullptr);
    ~TvqTagTreeView() override;

    TvqTagTree& Tree() { return *FTree; }
    // Expands the node under AViewportPos and scrolls when it lies in the top or bottom fifth.
    void DragOver(QPoint AViewportPos);
    bool DropPrepared() const { return FDropPrepared; }
    void SetDropPrepared(bool AValue);
    // Decides whether a drop is accepted at that node (default: none, the tree only reacts).
    std::function<bool(const QModelIndex& AProxyIndex, const QMimeData* AData)> OnCanDrop;
    std::function<void(const QModelIndex& AProxyIndex, const QMimeData* AData)> OnDrop;

protected:
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    void Reveal(const QModelIndex& AIndex);

    TvqTagTree* FTree;
    bool FDropPrepared = false;
};
