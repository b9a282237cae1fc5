/*
 * Adapts TInfraMgr to IModelPrefs. String preferences are saved as soon as they are set. MRU lists
 * are registered on first use and read back as the keys parsed from their ';'-separated text.
 */
#include "model/ModelInfraPrefs.h"

#include "model/InfraCT.h"
#include "persistence/NumText.h"

QString TInfraModelPrefs::GetPrefString(const QString& AKey, const QString& ADefault) {
    return FInfra.GetPrefAsString(AKey, ADefault);
}

void TInfraModelPrefs::SetPrefString(const QString& AKey, const QString& AValue) {
    FInfra.SetPrefAsString(AKey, AValue);
    FInfra.SaveTransaction();
}

void TInfraModelPrefs::RegisterMRU(const QString& AList) {
    // Registers a list only once, so calling this again does nothing.
    if (!FInfra.IsMRUListRegistered(AList))
        FInfra.RegisterMRUList(AList);
}

void TInfraModelPrefs::AddToMRU(const QString& AList, uint64_t AKey) {
    RegisterMRU(AList);
    FInfra.AddMRUItem(AList, AKey);
}

std::vector<uint64_t> TInfraModelPrefs::MRUKeys(const QString& AList) {
    std::vector<uint64_t> keys;
    // Empty pieces and pieces that do not parse are skipped; for example, "12;;x;7" gives the keys
    // 12 and 7.
    for (const QString& k : FInfra.GetMRUCollection(AList).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (auto v = VqTextToUInt(k))
            keys.push_back(*v);
    return keys;
}
