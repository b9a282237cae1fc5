#pragma once

// What the tag and note managers need from their surroundings, behind small interfaces so that
// tests and tools can pass fakes:
//   IModelPrefs   - preference values and most-recently-used lists (the infrastructure manager);
//   IModelIndexer - requests to the indexer (queue a note, rebuild or drop statistics).
// The current day count (core/DayCount.h) is here too.

#include "core/DayCount.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

class IModelPrefs {
public:
    virtual ~IModelPrefs() = default;
    virtual QString GetPrefString(const QString& AKey, const QString& ADefault) = 0;
    virtual void SetPrefString(const QString& AKey, const QString& AValue) = 0;
    // Makes the list known (loads it); a no-op for stores that need no registration.
    virtual void RegisterMRU(const QString& AList) { (void)AList; }
    // Puts the key first in the list (once).
    virtual void AddToMRU(const QString& AList, uint64_t AKey) = 0;
    // Most recent first.
    virtual std::vector<uint64_t> MRUKeys(const QString& AList) = 0;
};

// Preferences held in memory only (tests, tools that store nothing).
class TMemModelPrefs : public IModelPrefs {
public:
    QString GetPrefString(const QString& AKey, const QString& ADefault) override {
        return FValues.value(AKey, ADefault);
    }
    void SetPrefString(const QString& AKey, const QString& AValue) override { FValues[AKey] = AValue; }
    void AddToMRU(const QString& AList, uint64_t AKey) override {
        auto& l = FMRU[AList];
        std::erase(l, AKey);
        l.insert(l.begin(), AKey);
    }
    std::vector<uint64_t> MRUKeys(const QString& AList) override { return FMRU.value(AList); }

private:
    QHash<QString, QString> FValues;
    QHash<QString, std::vector<uint64_t>> FMRU;
};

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
