#pragma once

// What the windows show of notes in lists that are not result lists: the recent-notes bar of
// the main window.
//
//   for (const TMRUTile& tile : TNoteVM::BuildMRUToolbar(notes))
//       bar->AddTile(tile.Key, tile.Name, TImageVM::Instance().InitFromNote(size, *tile.Note));

#include "model/NoteDO.h"

#include <QString>

#include <cstdint>
#include <vector>

class TNoteMgr;

struct TMRUTile {
    uint64_t Key = 0;
    QString Name; // the display name, also the tile's hint
    TNote::Ptr Note;
};

class TNoteVM {
public:
    // The notes of the recent-notes bar, top first: the "Note" list (most recent first), then
    // the research note when the list lacks it. Deleted notes are left out.
    static std::vector<TMRUTile> BuildMRUToolbar(TNoteMgr& ANotes);
};
