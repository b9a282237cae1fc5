#pragma once

// The user's preferences as every layer sees them: read by key with a default (IPrefReader),
// and written, with the most-recently-used lists kept among them (IPrefStore). The library's
// infrastructure manager implements both through one adapter (TInfraMgr::PrefStore); tests and
// tools that store nothing use TMemPrefStore.
//
// Values are text as stored: integers in decimal, booleans "Y" for true (anything else is false),
// colours as signed decimal ARGB. The typed getters read that text; a key that is not set gives
// the default.

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

class IPrefReader {
public:
    virtual ~IPrefReader() = default;
    virtual QString GetString(const QString& AKey, const QString& ADefault) const = 0;
    virtual int GetInt(const QString& AKey, int ADefault) const;
    virtual bool GetBool(const QString& AKey, bool ADefault) const;
    virtual quint32 GetUInt(const QString& AKey, quint32 ADefault) const;
    virtual float GetSingle(const QString& AKey, float ADefault) const { return (void)AKey, ADefault; }
};

// Must be used on the thread that owns the library (the user interface's); readers may be read
// from other threads where the implementation says so (the infrastructure manager's may).
class IPrefStore : public IPrefReader {
public:
    // Stores the value at once (a transaction of its own).
    virtual void SetString(const QString& AKey, const QString& AValue) = 0;
    // Makes a most-recently-used list known (loads it); a no-op for stores that need none.
    virtual void RegisterMRU(const QString& AList) { (void)AList; }
    // Puts the key first in the list (once) and stores the list.
    virtual void AddToMRU(const QString& AList, uint64_t AKey) { (void)AList, (void)AKey; }
    // Most recent first.
    virtual std::vector<uint64_t> MRUKeys(const QString& AList) {
        return (void)AList, std::vector<uint64_t>{};
    }
};

// Preferences held in memory only.
class TMemPrefStore : public IPrefStore {
public:
    QString GetString(const QString& AKey, const QString& ADefault) const override {
        return FValues.value(AKey, ADefault);
    }
    void SetString(const QString& AKey, const QString& AValue) override { FValues[AKey] = AValue; }
    void AddToMRU(const QString& AList, uint64_t AKey) override;
    std::vector<uint64_t> MRUKeys(const QString& AList) override { return FMRU.value(AList); }

private:
    QHash<QString, QString> FValues;
    QHash<QString, std::vector<uint64_t>> FMRU;
};
