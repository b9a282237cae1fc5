/*
 * Static helpers that hand over to a tag tree view; a null view is ignored.
 */
#include "ui/TreeViewVM.h"

#include "ui/TagTreeView.h"

bool TTreeViewVM::MakesNodeSelected(TvqTagTreeView* ATree, uint64_t AKey) {
    return ATree && ATree->Tree().SelectKey(AKey);
}

void TTreeViewVM::PrepareTreeViewForDrop(TvqTagTreeView* ATree) {
    if (ATree)
        ATree->SetDropPrepared(true);
}
