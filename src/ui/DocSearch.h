#pragma once

// TfDocSearch: the tag tree of the search view. The whole tree with check boxes (hidden roots
// left out), rebuilt when it is made and after the tag collection changed, so that the user's
// expansion survives the other refreshes. A click expands a node, a double click expands or
// collapses it; choosing a node raises TagChosen. Nodes do not move.
//
//   TfDocSearch tree(tags, &notes, parent);
//   connect(&tree, &TfDocSearch::TagChosen, ...);

#include <QSet>
#include <QWidget>

#include <cstdint>
#include <vector>

class TNoteMgr;
class TTag;
class TTagMgr;
class TvqTagTreeView;

class TfDocSearch : public QWidget {
    Q_OBJECT
public:
    TfDocSearch(TTagMgr& ATags, TNoteMgr* ANotes, QWidget* AParent = nullptr);

    TvqTagTreeView* View() const { return FView; }
    // The tree filled again (the tag collection changed), the tag selected.
    void Rebuild(TTag* ACurrent);
    // Selects the tag's node (0: none) without raising TagChosen.
    void SetTag(std::uint64_t AKey);
    // Filters the nodes by the text (empty: all); the key of the node it selects, 0 for none.
    std::uint64_t TagsFilter(const QString& AText);
    // The tags whose box is ticked.
    std::vector<std::uint64_t> CheckedTags() const;

Q_SIGNALS:
    void TagChosen(std::uint64_t AKey);

private:
    TvqTagTreeView* FView;
    QSet<std::uint64_t> FChecked;
};
