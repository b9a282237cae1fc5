#pragma once

// What the views do to their tag trees: select the node of a tag (opening its ancestors and
// scrolling to it) and prepare a tree to take drops.

#include <cstdint>

class TvqTagTreeView;

class TTreeViewVM {
public:
    // Key 0 leaves the tree without selection; an unknown key (or one the filter hides) changes
    // nothing. No selection signal is raised. True when the node was selected (or cleared).
    static bool MakesNodeSelected(TvqTagTreeView* ATree, uint64_t AKey);
    // Drops allowed, no drop highlight; while something is dragged over it, the node under the
    // pointer opens and the tree scrolls in its top and bottom fifths.
    static void PrepareTreeViewForDrop(TvqTagTreeView* ATree);
};
