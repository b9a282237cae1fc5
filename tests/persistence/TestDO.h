/*
 * Declares TTestDO, whose properties ClassInfo registers in order so enum indexes, property map
 * bits and stream order agree. Each setter passes its index to SetField, where change tracking
 * happens. SetCode goes through SetMCode, and SetParentId updates the foreign key before storing.
 */
#pragma once

// A data-object class with one property of every kind, shared by the persistence tests,
// benchmarks and fuzz targets.

#include "persistence/DataObjectDO.h"

class TTestDO : public TvqDataObject {
public:
    VQ_DO_CLASS(TTestDO)
    enum : int { fiName = 1, fiCode, fiCount, fiAttr, fiFlag, fiParentId, fiRatio, fiData, fiBig };

    const QString& Name() const { return FName; }
    void SetName(const QString& AValue) { SetField(FName, AValue, fiName); }
    const QString& Code() const { return FCode; }
    void SetCode(const QString& AValue) { SetMCode(AValue); }
    int32_t Count() const { return FCount; }
    void SetCount(int32_t AValue) { SetField(FCount, AValue, fiCount); }
    uint32_t AttrBits() const { return FAttr; }
    void SetAttrBits(uint32_t AValue) { SetField(FAttr, AValue, fiAttr); }
    bool Flag() const { return FFlag; }
    void SetFlag(bool AValue) { SetField(FFlag, AValue, fiFlag); }
    uint64_t ParentId() const { return FParentId; }
    void SetParentId(uint64_t AValue) {
        // Runs before SetField, so while it works FParentId still holds the old value.
        UpdateForeignKey(QStringLiteral("PARENT_ID"), AValue); // moves it between cached collections
        SetField(FParentId, AValue, fiParentId);
    }
    double Ratio() const { return FRatio; }
    void SetRatio(double AValue) { SetField(FRatio, AValue, fiRatio); }
    const QByteArray& Data() {
        // DATA may be deferred, so EnsureLoaded lets the collection fill it first, which is why
        // this getter is not const.
        EnsureLoaded(fiData);
        return FData;
    }
    void SetData(const QByteArray& AValue) { SetField(FData, AValue, fiData); }
    int64_t Big() const { return FBig; }
    void SetBig(int64_t AValue) { SetField(FBig, AValue, fiBig); }

    // Without a collection the generic setters still work (codes are then plain values).
    void SetCodeRaw(const QString& AValue) { SetField(FCode, AValue, fiCode); }

    bool Invalid = false;
    bool IsValid() override {
        // Clears earlier messages so each check starts empty; the added message is the text
        // SaveImmediate raises.
        ErrMsg.clear();
        if (Invalid)
            AddValidationError(QStringLiteral("Test object is invalid"));
        return !Invalid;
    }

private:
    QString FName;
    QString FCode;
    int32_t FCount = 0;
    uint32_t FAttr = 0;
    bool FFlag = false;
    uint64_t FParentId = 0;
    double FRatio = 0;
    QByteArray FData;
    int64_t FBig = 0;
};

inline const TvqDOClassInfo& TTestDO::ClassInfo() {
    // Built once on first call: Derive continues after the base class properties, each Add takes
    // the next index, and CheckIndexes compares NAME and BIG with their enum values.
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TTestDO>(QStringLiteral("TTestDO"), TvqDataObject::ClassInfo())
            .Add("NAME", &TTestDO::FName)
            .Add("CODE", &TTestDO::FCode)
            .Add("COUNT_", &TTestDO::FCount)
            .Add("ATTR", &TTestDO::FAttr)
            .Add("FLAG", &TTestDO::FFlag)
            .Add("PARENT_ID", &TTestDO::FParentId)
            .Add("RATIO", &TTestDO::FRatio)
            .Add("DATA", &TTestDO::FData)
            .Add("BIG", &TTestDO::FBig)
            .CheckIndexes({{"NAME", fiName}, {"BIG", fiBig}});
    return info;
}
