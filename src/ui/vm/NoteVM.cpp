/*
 * Builds the recent-notes tiles from the manager's MRU collection in its order. It then appends
 * the research note last, unless a tile already has its key.
 */
#include "ui/vm/NoteVM.h"

#include "model/NoteCT.h"

std::vector<TMRUTile> TNoteVM::BuildMRUToolbar(TNoteMgr& ANotes) {
    std::vector<TMRUTile> tiles;
    TvqGarbageCollector gc;
    auto recent = ANotes.GetMRUCollection(gc);
    bool hasResearch = false;
    const auto research = ANotes.GetResearchNote();
    for (const auto& o : *recent) {
        auto note = std::static_pointer_cast<TNote>(o);
        hasResearch = hasResearch || (research && note->Key() == research->Key());
        tiles.push_back({note->Key(), note->DisplayName(), note});
    }
    if (research && !hasResearch)
        tiles.push_back({research->Key(), research->DisplayName(), research});
    return tiles;
}
