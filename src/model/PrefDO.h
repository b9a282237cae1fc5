#pragma once

// TPref: one user preference (table "VQMPREF"). Values are always stored as text; TInfraMgr
// (InfraCT.h) reads and writes them through typed accessors.

#include "persistence/CollectionDO.h"

class TPref : public TvqDataObject {
public:
    VQ_DO_CLASS(TPref)
    enum : int { fiPrefCode = 1, fiPrefValue, fiPrefAttr };

    // The preference key ("Pref.Grabber.HotKey"): the collection's code field, so its setter goes
    // through SetMCode and the code index follows it.
    QString PrefCode() const { return FPrefCode; }
    void SetPrefCode(const QString& AValue) { SetPropValue(fiPrefCode, AValue); }
    const QString& PrefValue() const { return FPrefValue; }
    void SetPrefValue(const QString& AValue) { SetField(FPrefValue, AValue, fiPrefValue); }
    uint32_t PrefAttr() const { return FPrefAttr; }
    void SetPrefAttr(uint32_t AValue) { SetField(FPrefAttr, AValue, fiPrefAttr); }

private:
    QString FPrefCode;
    QString FPrefValue;
    uint32_t FPrefAttr = 0;
};

using TPrefPtr = std::shared_ptr<TPref>;
// The base collection of preferences; typed access through ItemAs<TPref> / GetItemByCode.
using TPrefColl = TvqDOCollection;
