#pragma once

// What the tag and note managers need from their surroundings, behind small interfaces so that
// tests and tools can pass fakes:
//   IPrefStore    - preference values and most-recently-used lists (core/Prefs.h);
//   IModelIndexer - requests to the indexer (queue a note, rebuild or drop statistics).
// The current day count (core/DayCount.h) is here too.

#include "core/DayCount.h"

#include "core/Prefs.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

// Requests to the indexer. Every method may be called on the user-interface thread at any time;
// the default does nothing (no indexer running).
class IModelIndexer {
public:
    virtual ~IModelIndexer() = default;
    virtual void QueueNote(uint64_t ANoteKey) { (void)ANoteKey; }
    virtual void RebuildTag(uint64_t ATagKey) { (void)ATagKey; }
    virtual void DropNote(uint64_t ANoteKey) { (void)ANoteKey; }
    virtual void DropTag(uint64_t ATagKey) { (void)ATagKey; }
};

inline double VqNowDays() {
    return VqDateTimeToDays(QDateTime::currentDateTime());
}
