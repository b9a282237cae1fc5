#pragma once

// What the tag and note managers need from their surroundings, behind small interfaces so that
// tests and tools can pass fakes:
//   IPrefStore    - preference values and most-recently-used lists (core/Prefs.h);
//   IModelIndexer - requests to the indexer (queue a note, rebuild or drop statistics).
// Day-count dates (day 0 = 30 December 1899, the fraction is the time of day) are kept here too.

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

// Day counts as stored in date-time columns.
inline double VqDateTimeToDays(const QDateTime& ADateTime) {
    static const QDate epoch(1899, 12, 30);
    const QDateTime local = ADateTime.toLocalTime();
    return double(epoch.daysTo(local.date())) + double(local.time().msecsSinceStartOfDay()) / 86400000.0;
}
inline QDateTime VqDaysToDateTime(double ADays) {
    static const QDate epoch(1899, 12, 30);
    const qint64 whole = qint64(ADays);
    const double frac = ADays - double(whole);
    return QDateTime(epoch.addDays(whole),
                     QTime::fromMSecsSinceStartOfDay(int(frac * 86400000.0 + 0.5) % 86400000));
}
inline double VqNowDays() {
    return VqDateTimeToDays(QDateTime::currentDateTime());
}
