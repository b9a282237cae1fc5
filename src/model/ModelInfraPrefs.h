#pragma once

// The preferences and MRU lists of the tag and note managers, kept by the infrastructure manager
// (table "VQMPREF"). Setting a value saves it at once, as the MRU lists do.

#include "model/ModelSvc.h"

class TInfraMgr;

class TInfraModelPrefs : public IModelPrefs {
public:
    explicit TInfraModelPrefs(TInfraMgr& AInfra) : FInfra(AInfra) {}
    QString GetPrefString(const QString& AKey, const QString& ADefault) override;
    void SetPrefString(const QString& AKey, const QString& AValue) override;
    void RegisterMRU(const QString& AList) override;
    void AddToMRU(const QString& AList, uint64_t AKey) override;
    std::vector<uint64_t> MRUKeys(const QString& AList) override;

private:
    TInfraMgr& FInfra;
};
