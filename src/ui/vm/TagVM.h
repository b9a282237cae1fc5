#pragma once

// The tag hierarchy as a Qt item model, and the logic that every tag tree shares (the search
// view's, the tag editor's, the tag selector's).
//
//   TvqTagTree tree(tagMgr, &noteMgr);                 // one per tree view: model, filter, selection
//   TTagVM::Instance().BuildTree(tree, current, false); // the whole tree, hidden roots left out
//   TTagVM::Instance().FilterTree(tree, "proj");         // matches and their ancestors, first selected
//   view->setModel(&tree.Proxy()); view->setSelectionModel(&tree.Selection());
//
// Libraries hold ten thousand tags and more, so the model is lazy: a node knows its tag by key
// only; its children are made (and sorted) the first time someone asks for them, from one child
// index built per fill; a note count is read from the note manager's note-tag index when a row
// is painted, and kept until RefreshNode. Texts are never stored.
//
// Tags come from packages and synchronisation, so the parent chains are not trusted: a tag whose
// chain ends in a cycle or at a missing parent is shown at the top level, once, and no walk here
// visits a tag twice.

#include "model/TagCT.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QSet>
#include <QSortFilterProxyModel>

#include <memory>
#include <vector>

class TNoteMgr;
class TTagLineVM;

class TTagTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TRole : int {
        KeyRole = Qt::UserRole + 1, // qulonglong
        TagsLineRole,               // "Work.Projects"
        FilterRole,                 // the tags line in lower case
        NoteCountRole,              // int
        ColorRole                   // QColor, invalid for a tag without colour
    };

    TTagTreeModel(TTagMgr& ATags, TNoteMgr* ANotes, QObject* AParent = nullptr);
    ~TTagTreeModel() override;

    TTagMgr& TagMgr() const { return FTags; }

    // Refills the model: with ATopKey 0 the whole forest (root tags sorted by display name,
    // hidden roots only with AIncludeHidden); otherwise the descendants of that tag, its hidden
    // children only with AIncludeHidden. Hidden tags further down are always shown.
    void Fill(uint64_t ATopKey, bool AIncludeHidden);
    uint64_t TopKey() const { return FTopKey; }
    void Clear();

    bool CheckBoxes() const { return FCheckBoxes; }
    void SetCheckBoxes(bool AValue);

    // Adds the node of a tag created after the fill (with its descendants, which come lazily)
    // under the node of its parent, in name order. The index of the new node, or invalid when
    // its parent has no node in this tree.
    QModelIndex AddNode(TTag& ATag);
    // Forgets the node's cached note count and repaints it (after its tag or its notes changed).
    void RefreshNode(const QModelIndex& AIndex);

    // The node of the tag, found through its parent chain (invalid when it has none here).
    QModelIndex IndexOfKey(uint64_t AKey) const;
    uint64_t KeyAt(const QModelIndex& AIndex) const;
    TTag::Ptr TagAt(const QModelIndex& AIndex) const;
    // What a node shows: the display name, and "  (N notes)" when the tag has notes.
    QString NodeText(const QModelIndex& AIndex) const;
    // While on, each node's tags line is kept: a filter pass reads the lines of every node and its
    // ancestors, which would otherwise be rebuilt from the names again and again. Off frees them.
    void SetLineCache(bool AOn);
    // Nodes made so far (for tests and measurements).
    int NodeCount() const { return FNodeCount; }

    QModelIndex index(int ARow, int AColumn, const QModelIndex& AParent = {}) const override;
    QModelIndex parent(const QModelIndex& AChild) const override;
    int rowCount(const QModelIndex& AParent = {}) const override;
    int columnCount(const QModelIndex& AParent = {}) const override;
    bool hasChildren(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& AIndex, const QVariant& AValue, int ARole = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;

private:
    struct TNode {
        uint64_t Key = 0;
        TNode* Parent = nullptr;
        std::vector<std::unique_ptr<TNode>> Kids;
        int Row = 0;
        int NoteCount = -1; // -1: not read yet
        bool KidsMade = false;
        bool Checked = false;
    };

    TNode* NodeOf(const QModelIndex& AIndex) const;
    QModelIndex IndexOf(TNode* ANode) const;
    // Makes the node's children the first time they are needed.
    void MakeKids(TNode& ANode) const;
    void SortKeys(std::vector<uint64_t>& AKeys) const;
    std::vector<uint64_t> ChildKeys(uint64_t AParentKey) const;
    int NoteCountOf(TNode& ANode) const;
    QString TagsLineOf(const TNode& ANode) const;
    void ComputeTopLevel(bool AIncludeHidden);

    TTagMgr& FTags;
    TNoteMgr* FNotes;
    mutable TNode FRoot;
    mutable int FNodeCount = 0;
    uint64_t FTopKey = 0;
    bool FCheckBoxes = false;
    QString FTopLine;
    // Live children by parent key, as of the fill; unsorted until their parent opens.
    QHash<uint64_t, std::vector<uint64_t>> FChildIndex;
    // Tags shown at the top level although they have a parent (a cycle, a missing parent), and the
    // top tag of a partial tree: never shown again below another node.
    QSet<uint64_t> FCut;
    bool FLineCacheOn = false;
    mutable QHash<const TNode*, QString> FLineCache;
};

// The state of one tag tree: its model, the filter over it and its selection. A view shows the
// proxy and uses the selection model; the requests to expand and reveal nodes come as signals,
// since the expansion of nodes belongs to the view.
class TvqTagTree : public QObject {
    Q_OBJECT
public:
    TvqTagTree(TTagMgr& ATags, TNoteMgr* ANotes, QObject* AParent = nullptr);
    ~TvqTagTree() override;

    TTagTreeModel& Model() { return *FModel; }
    QSortFilterProxyModel& Proxy() { return *FProxy; }
    QItemSelectionModel& Selection() { return *FSelection; }

    // False for trees where check boxes would mean nothing (the tag selector).
    bool CheckBoxesAllowed() const { return FCheckBoxesAllowed; }
    void SetCheckBoxesAllowed(bool AValue) { FCheckBoxesAllowed = AValue; }
    // The filter text, in lower case.
    const QString& Filter() const { return FFilter; }
    void SetFilterText(const QString& ALower);

    // The proxy's node of a tag (invalid when it has none or the filter hides it).
    QModelIndex ProxyIndexOfKey(uint64_t AKey) const;
    // The key of the selected node; 0 when none is.
    uint64_t SelectedKey() const;
    TTag::Ptr SelectedTag() const;
    // Selects the node of the tag without raising selection signals and asks the view to reveal
    // it; 0 clears the selection; a key without a visible node changes nothing. True when done.
    bool SelectKey(uint64_t AKey);
    // Clears the selection without raising selection signals.
    void ClearSelection();

Q_SIGNALS:
    // The view is to expand the ancestors of the node and scroll it into view.
    void RevealRequested(const QModelIndex& AProxyIndex);
    // The view is to expand every node it shows.
    void ExpandAllRequested();
    // The user selected another node (not raised by the selections made here).
    void SelectedTagChanged(uint64_t AKey);

private:
    TTagTreeModel* FModel;
    QSortFilterProxyModel* FProxy;
    QItemSelectionModel* FSelection;
    QString FFilter;
    bool FCheckBoxesAllowed = true;
};

// The logic of tag trees; one process-wide instance with no state of its own (each tree keeps
// its own filter) beyond what it caches to answer tag lines.
class TTagVM {
public:
    TTagVM();
    ~TTagVM();
    static TTagVM& Instance();

    // The whole tree: check boxes on (where the tree allows them), hidden root tags only with
    // AIncludeHidden, the current tag selected.
    void BuildTree(TvqTagTree& ATree, TTag* ACurrent, bool AIncludeHidden);
    // The descendants of ATop (ATop itself gets no node), its hidden children only with
    // AIncludeHidden, the current tag selected.
    void BuildTree(TvqTagTree& ATree, TTag* ATop, bool AIncludeHidden, TTag* ACurrent);
    // The node of a tag created later, under its parent's node.
    QModelIndex BuildNode(TvqTagTree& ATree, TTag& ATag);
    // After a tag changed (a drop on it, an edit): its text and count are read again.
    void RefreshNode(TvqTagTree& ATree, uint64_t AKey);
    // Shows the nodes whose tags line contains the text (case-insensitive) and their ancestors,
    // all expanded, and selects the first match in tree order; the empty text shows every node,
    // expanded, none selected. Selection signals are not raised.
    void FilterTree(TvqTagTree& ATree, const QString& AText);

    // "Work  (3 notes)"; the display name alone for a tag without notes.
    static QString NodeText(const QString& ADisplayName, int ANoteCount);

    // A tag line's candidates (its GetInplaceTags answered): for a line naming a tag, the
    // descendants of that tag whose label contains the filter, shown from the level below it
    // ("Projects > Alpha"); for an empty line, those of every root; for a line naming no tag,
    // none. Hidden and system tags are left out. The tags of a line and the tree's child index
    // are kept until the tag collection changes, so a keystroke walks only the candidates.
    void OnGetInplaceTags(TTagMgr& ATags, TTagLineVM& ALine, const QString& AFilter);

private:
    struct TCandidateCache;
    TCandidateCache& CandidateCache(TTagMgr& ATags);
    std::unique_ptr<TCandidateCache> FCandidateCache;
};
