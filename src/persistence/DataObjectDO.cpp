/*
 * Converts property values between the four TvqValue alternatives and runs a data object's life
 * cycle through its class description. The class description lists properties in field-index
 * order. That index is the property's bit in the change maps (FUpdMap, FSessionUpdMap), in the
 * deferred-load map and in a record's field map. A write through a property setter ends in
 * SetUpdated, which turns a loaded object into dosUpdated; SetDOState then tells the owning
 * collection through ObjectChanged when the object is linked. SaveToStream writes an object record
 * as key, state, and unless deleted, a field map followed by one value per set bit.
 * VqReadRecordHead reads the key and state, and ReadFieldsFromStream reads the map and values that
 * follow.
 */
#include "persistence/DataObjectDO.h"

#include "persistence/NumText.h"

#include <cmath>
#include <limits>

// --- values -------------------------------------------------------------------------------------

int64_t VqValueToInt(const TvqValue& AValue) {
    // Integers pass through unchanged, doubles are range-checked and truncated, text is parsed,
    // and a blob raises.
    if (const auto* i = std::get_if<int64_t>(&AValue))
        return *i;
    if (const auto* d = std::get_if<double>(&AValue)) {
        // NaN, infinities and magnitudes at or beyond 9.2e18 give 0 instead of an out-of-range
        // conversion; finite values truncate toward zero, so 2.9 gives 2 and -2.9 gives -2.
        if (!std::isfinite(*d) || *d >= 9.2e18 || *d <= -9.2e18)
            return 0;
        return int64_t(*d);
    }
    // Text that VqTextToInt cannot parse gives 0 rather than an error.
    if (const auto* s = std::get_if<QString>(&AValue))
        return VqTextToInt(*s).value_or(0);
    throw EvqError("Convert error: a blob is not a number");
}

double VqValueToFloat(const TvqValue& AValue) {
    if (const auto* d = std::get_if<double>(&AValue))
        return *d;
    if (const auto* i = std::get_if<int64_t>(&AValue))
        return double(*i);
    // "1.5" gives 1.5, while "abc" fails the parse and gives 0.0.
    if (const auto* s = std::get_if<QString>(&AValue)) {
        bool ok = false;
        const double d = s->toDouble(&ok); // QString::toDouble is locale-independent
        return ok ? d : 0.0;
    }
    throw EvqError("Convert error: a blob is not a number");
}

QString VqValueToText(const TvqValue& AValue) {
    if (const auto* s = std::get_if<QString>(&AValue))
        return *s;
    if (const auto* i = std::get_if<int64_t>(&AValue))
        return VqIntToText(*i);
    if (const auto* d = std::get_if<double>(&AValue))
        return VqFloatToText(*d);
    // Only the QByteArray alternative can remain here, so std::get cannot throw; the bytes are
    // decoded as UTF-8.
    return QString::fromUtf8(std::get<QByteArray>(AValue));
}

// Text becomes its UTF-8 bytes; either numeric alternative raises.
QByteArray VqValueToBlob(const TvqValue& AValue) {
    if (const auto* b = std::get_if<QByteArray>(&AValue))
        return *b;
    if (const auto* s = std::get_if<QString>(&AValue))
        return s->toUtf8();
    throw EvqError("Convert error: a number is not a blob");
}

TvqFieldType VqFieldTypeOfKind(TvqPropKind AKind) {
    switch (AKind) {
    case pkInteger:
        return ftInteger;
    // Single characters and strings share the wide-string column type and differ only in the size
    // from VqFieldSizeOfKind.
    case pkChar:
    case pkString:
        return ftWideString;
    case pkFloat:
        return ftFloat;
    case pkBlob:
        return ftBlob;
    case pkInt64:
        return ftLargeint;
    }
    // Reached only for a value outside the TvqPropKind enumerators.
    throw EvqError("BuildFieldsMapProperties: Unsupported data type");
}

// Only character, string and blob kinds carry a column size; every numeric kind gives 0.
int VqFieldSizeOfKind(TvqPropKind AKind) {
    switch (AKind) {
    case pkChar:
        return 4;
    case pkString:
        return 1020;
    case pkBlob:
        return 80;
    default:
        return 0;
    }
}

// --- class description --------------------------------------------------------------------------

TvqDOClassInfo::TvqDOClassInfo(QString AClassName, const TvqDOClassInfo* AParent, TFactory AFactory)
    : FClassName(std::move(AClassName)), FParent(AParent), FFactory(std::move(AFactory)) {
    // A derived description starts with copies of the parent's properties and name index, so
    // inherited properties keep their field indexes and new ones continue after them.
    if (FParent) {
        FProps = FParent->FProps;
        FIndex = FParent->FIndex;
    }
}

// The new property's field index is the current count, so the order of Add calls fixes the
// indexes, and with them the column order and the map bits.
TvqDOProp& TvqDOClassInfo::Append(const QString& AName, TvqPropKind AKind) {
    // The limit matches the 64 bits of the uint64_t change and field maps.
    if (int(FProps.size()) >= MaxProps)
        throw EvqError("A data-object class has at most 64 properties: " + FClassName.toStdString());
    const QString upper = AName.toUpper();
    // Names are compared upper-cased, so "Doc_Type" and "DOC_TYPE" count as duplicates.
    if (FIndex.contains(upper))
        throw EvqError("Duplicate property " + AName.toStdString() + " in " + FClassName.toStdString());
    if (!IsValidSqlIdentifier(AName))
        throw EvqError("Invalid property name: " + AName.toStdString());
    TvqDOProp p;
    p.Name = AName;
    p.FieldIndex = int(FProps.size());
    p.Kind = AKind;
    p.DataType = VqFieldTypeOfKind(AKind);
    p.Size = VqFieldSizeOfKind(AKind);
    FIndex.insert(upper, p.FieldIndex);
    FProps.push_back(std::move(p));
    // The reference points into FProps, and a later push_back may move the vector, so callers use
    // it before appending again.
    return FProps.back();
}

TvqDOClassInfo& TvqDOClassInfo::Add(const QString& AName, TvqPropKind AKind,
                                    std::function<TvqValue(const TvqDataObject&)> AGet,
                                    std::function<void(TvqDataObject&, const TvqValue&)> ASet) {
    TvqDOProp& p = Append(AName, AKind);
    p.Get = std::move(AGet);
    p.Set = std::move(ASet);
    return *this;
}

TvqDOClassInfo& TvqDOClassInfo::Defer(const QString& AName) {
    const int i = PropIndex(AName);
    // Rejects both an unknown name (-1) and the key at index 0.
    if (i <= 0)
        throw EvqError("Defer: no property " + AName.toStdString() + " (the key is always read)");
    FProps[size_t(i)].Deferred = true;
    return *this;
}

TvqDOClassInfo& TvqDOClassInfo::CheckIndexes(std::initializer_list<std::pair<const char*, int>> AExpected) {
    for (const auto& [name, idx] : AExpected)
        if (PropIndex(QString::fromLatin1(name)) != idx)
            throw EvqError("Property " + std::string(name) + " of " + FClassName.toStdString() +
                           " is not at field index " + std::to_string(idx));
    return *this;
}

bool TvqDOClassInfo::InheritsFrom(const TvqDOClassInfo& AOther) const {
    // The walk starts at this description itself and compares addresses, so a class inherits from
    // its own description.
    for (const TvqDOClassInfo* c = this; c; c = c->FParent)
        if (c == &AOther)
            return true;
    return false;
}

TvqDataObjectPtr TvqDOClassInfo::Create() const {
    // The base description is built without a factory, so only derived descriptions can create
    // objects.
    if (!FFactory)
        throw EvqError("Class " + FClassName.toStdString() + " cannot be instantiated");
    return FFactory();
}

int TvqDOClassInfo::PropIndex(const QString& AName) const {
    return FIndex.value(AName.toUpper(), -1);
}

uint64_t TvqDOClassInfo::FullMap() const {
    // A shift by 64 is undefined, so a full class takes all bits; with 5 properties the result is
    // (1 << 5) - 1 = 0x1F.
    return FProps.size() >= 64 ? ~uint64_t(0) : ((uint64_t(1) << FProps.size()) - 1);
}

// --- TvqDataObject ------------------------------------------------------------------------------

const TvqDOClassInfo& TvqDataObject::ClassInfo() {
    // The root description has no factory and a single property, UUID, at index 0.
    static const TvqDOClassInfo info =
        TvqDOClassInfo(QStringLiteral("TvqDataObject"), nullptr, nullptr).Add("UUID", &TvqDataObject::FUUID);
    return info;
}

TvqDataObject::TvqDataObject() = default;

TvqDataObject::~TvqDataObject() {
    FreeCachedCollections();
}

void TvqDataObject::SetDOState(TvqDOState AState) {
    FDOState = AState;
    switch (AState) {
    // These states mean pending work, so the object is flagged and an owning collection that is
    // linked gets notified; each other state clears the flag and FUpdMap but leaves
    // FSessionUpdMap.
    case dosInserted:
    case dosUpdated:
    case dosDeletedVirtual:
    case dosDeletedPhysical:
        FUpdated = true;
        if (FBaseCollection && FLinkToColl)
            FBaseCollection->ObjectChanged(*this);
        break;
    default:
        FUpdated = false;
        FUpdMap = 0;
        break;
    }
}

void TvqDataObject::SetUpdated(int AFieldIndex) {
    // The first change to a loaded object moves it to dosUpdated, which notifies the collection
    // through SetDOState.
    if (FDOState == dosLoaded)
        SetDOState(dosUpdated);
    // New objects and objects without a collection record no change bits.
    if (FDOState == dosNew || !FBaseCollection)
        return;
    // An index of -1, from an unknown name, is dropped here, after any state change above.
    if (AFieldIndex < 0 || AFieldIndex >= 64)
        return;
    // Index 3 sets bit 0x8 in both the pending map and the session map.
    FUpdMap |= uint64_t(1) << AFieldIndex;
    FSessionUpdMap |= uint64_t(1) << AFieldIndex;
}

void TvqDataObject::SetUpdated(const QString& APropName) {
    SetUpdated(GetClassInfo().PropIndex(APropName));
}

void TvqDataObject::ClearUpdated(int AFieldIndex) {
    // Only the pending map is cleared; FSessionUpdMap keeps the bit.
    if (AFieldIndex >= 0 && AFieldIndex < 64)
        FUpdMap &= ~(uint64_t(1) << AFieldIndex);
}

void TvqDataObject::ClearUpdated(const QString& APropName) {
    ClearUpdated(GetClassInfo().PropIndex(APropName));
}

std::vector<int> TvqDataObject::GetPropMapFromFldMap(uint64_t AFieldMap) const {
    std::vector<int> r;
    const int n = GetClassInfo().PropCount();
    // Bits at or above PropCount are ignored: map 0b1011 with 3 properties gives {0, 1}.
    for (int i = 0; i < n; ++i)
        if (AFieldMap & (uint64_t(1) << i))
            r.push_back(i);
    return r;
}

TvqValue TvqDataObject::GetPropValue(int AFieldIndex) const {
    // Prop uses at(), so a bad index throws before the shift below is evaluated.
    const TvqDOProp& p = GetClassInfo().Prop(AFieldIndex);
    if (FUnloadedMap & (uint64_t(1) << AFieldIndex))
        const_cast<TvqDataObject*>(this)->LoadDeferred(AFieldIndex);
    return p.Get(*this);
}

void TvqDataObject::SetPropValue(int AFieldIndex, const TvqValue& AValue) {
    const TvqDOProp& p = GetClassInfo().Prop(AFieldIndex);
    // A value set before its deferred read must not be overwritten by that read.
    MarkLoaded(AFieldIndex);
    const auto* s = Special();
    // The old and new codes are compared as text, and the collection hears of the change only when
    // they differ.
    if (s && FLinkToColl && AFieldIndex == s->CodePropIdx) {
        // Codes set by reading rows or records keep the collection's code index right too.
        const QString old = VqValueToText(p.Get(*this));
        p.Set(*this, AValue);
        const QString now = VqValueToText(p.Get(*this));
        if (old != now)
            FBaseCollection->CodeChanged(*this, old, now);
        return;
    }
    p.Set(*this, AValue);
}

// Unlike SetPropValue, this path never calls CodeChanged, even for the code property.
void TvqDataObject::SetPropValueSilently(int AFieldIndex, const TvqValue& AValue) {
    const TvqDOProp& p = GetClassInfo().Prop(AFieldIndex);
    const TvqDOState state = FDOState;
    const bool updated = FUpdated;
    const uint64_t map = FUpdMap, session = FSessionUpdMap;
    // While the state is dosNew, SetUpdated returns before touching the state or the maps, and the
    // saved flags are restored afterwards for setters with their own accessors.
    FDOState = dosNew;
    MarkLoaded(AFieldIndex);
    try {
        p.Set(*this, AValue);
    } catch (...) {
        // Only the state needs restoring on failure, because SetUpdated changed nothing while the
        // state was dosNew.
        FDOState = state;
        throw;
    }
    FDOState = state;
    FUpdated = updated;
    FUpdMap = map;
    FSessionUpdMap = session;
}

int64_t TvqDataObject::GetDataByName(const QString& APropName) const {
    const int idx = GetClassInfo().PropIndex(APropName);
    // An unknown name raises here instead of reaching Prop with -1; a blob value raises in the
    // conversion.
    if (idx < 0)
        throw EvqError("Unknown property: " + APropName.toStdString());
    return VqValueToInt(GetPropValue(idx));
}

const TvqDOSpecialFields* TvqDataObject::Special() const {
    // Without a collection there are no special fields, so each M accessor below returns an empty
    // string or 0 and each setter does nothing.
    return FBaseCollection ? &FBaseCollection->SpecialFields() : nullptr;
}

QString TvqDataObject::MCode() const {
    const auto* s = Special();
    return s && s->CodePropIdx >= 0 ? VqValueToText(GetPropValue(s->CodePropIdx)) : QString();
}

void TvqDataObject::SetMCode(const QString& ACode) {
    const auto* s = Special();
    if (!s || s->CodePropIdx < 0)
        return;
    SetPropValue(s->CodePropIdx, ACode); // updates the code index
}

QString TvqDataObject::MName() const {
    const auto* s = Special();
    return s && s->NamePropIdx >= 0 ? VqValueToText(GetPropValue(s->NamePropIdx)) : QString();
}

void TvqDataObject::SetMName(const QString& AName) {
    const auto* s = Special();
    if (s && s->NamePropIdx >= 0)
        SetPropValue(s->NamePropIdx, AName);
}

uint32_t TvqDataObject::MAttr() const {
    const auto* s = Special();
    return s && s->AttrPropIdx >= 0 ? uint32_t(VqValueToInt(GetPropValue(s->AttrPropIdx))) : 0u;
}

void TvqDataObject::SetMAttr(uint32_t AAttr) {
    const auto* s = Special();
    if (s && s->AttrPropIdx >= 0)
        SetPropValue(s->AttrPropIdx, int64_t(int32_t(AAttr)));
}

int64_t TvqDataObject::MSortIndex() const {
    const auto* s = Special();
    return s && s->SortPropIdx >= 0 ? VqValueToInt(GetPropValue(s->SortPropIdx)) : 0;
}

void TvqDataObject::SetMSortIndex(int64_t AValue) {
    const auto* s = Special();
    if (s && s->SortPropIdx >= 0)
        SetPropValue(s->SortPropIdx, AValue);
}

void TvqDataObject::SetAttr(uint32_t AMask, bool AValue) {
    const auto* s = Special();
    if (!s || s->AttrPropIdx < 0)
        return;
    const uint32_t a = MAttr();
    // Read-modify-write: attributes 0x1 with doaHidden set give 0x40000001, and clearing it gives
    // 0x1 again.
    SetMAttr(AValue ? (a | AMask) : (a & ~AMask));
}

bool TvqDataObject::IsDeleted() const {
    // Either a deleted state or the stored doaDeleted attribute counts as deleted.
    return FDOState == dosDeletedVirtual || FDOState == dosDeletedPhysical || Attr(doaDeleted);
}

QString TvqDataObject::DisplayName() const {
    const auto* s = Special();
    if (s && s->NamePropIdx >= 0)
        return MName();
    // Without a name property, the key's decimal text stands in.
    return VqUIntToText(Key());
}

void TvqDataObject::AddValidationError(const QString& AText) {
    if (ErrMsg.isEmpty())
        ErrMsg = AText;
    else
        ErrMsg += QStringLiteral("\r\n") + AText;
}

void TvqDataObject::Delete(TvqDODeleteMode AMode) {
    // CanDelete fills ErrMsg, and that text becomes the exception message.
    if (!CanDelete())
        throw EvqError(ErrMsg.toStdString());
    if (AMode == dodmPhysical) {
        SetDOState(dosDeletedPhysical);
    } else {
        // A virtual deletion also stores doaDeleted through the attribute property; a physical one
        // changes only the state.
        SetAttr(doaDeleted, true);
        SetDOState(dosDeletedVirtual);
    }
}

void TvqDataObject::Save(bool AImmediately) {
    // An object with no pending change is left alone, even when saving immediately.
    if (!FUpdated)
        return;
    const bool deleting = FDOState == dosDeletedVirtual || FDOState == dosDeletedPhysical;
    // Deletions skip IsValid, so an invalid object can still be deleted.
    if (!deleting && !IsValid())
        throw EvqError(ErrMsg.toStdString());
    if (AImmediately && FBaseCollection && FLinkToColl)
        FBaseCollection->ResolveToDatabase();
}

void TvqDataObject::CheckSequence() {
    if (FBaseCollection)
        FBaseCollection->CheckSequence(Key() & 0xFFFFFFFFull);
}

QString TvqDataObject::ToStr(const TvqDataObject* AObj) {
    return AObj ? VqUIntToText(AObj->Key()) : QStringLiteral("-1");
}

QString TvqDataObject::ToName(const TvqDataObject* AObj, const QString& ADefault) {
    return AObj ? AObj->DisplayName() : ADefault;
}

void TvqDataObject::LoadDeferred(int AFieldIndex) {
    // The field is marked loaded before the collection reads it, so a getter reached during the
    // load does not start another load; without a collection, the current value is simply kept.
    MarkLoaded(AFieldIndex);
    if (FBaseCollection)
        FBaseCollection->LoadDeferredField(*this, AFieldIndex);
}

// --- object record ------------------------------------------------------------------------------

void TvqDataObject::SaveToStream(TvqStreamWriter& AWriter, TvqDOState AState, uint64_t AFieldMap) {
    // Key and state come first; a deleted record stops after them.
    AWriter.WriteInteger(int64_t(Key()));
    AWriter.WriteInteger(int64_t(AState));
    if (AState == dosDeletedVirtual || AState == dosDeletedPhysical)
        return;
    AWriter.WriteInteger(int64_t(AFieldMap));
    const TvqDOClassInfo& ci = GetClassInfo();
    // Values follow in property order for each set bit, and GetPropValue may first load a deferred
    // column.
    for (int i = 0; i < ci.PropCount(); ++i) {
        if (!(AFieldMap & (uint64_t(1) << i)))
            continue;
        const TvqDOProp& p = ci.Prop(i);
        const TvqValue v = GetPropValue(i);
        switch (p.DataType) {
        case ftInteger:
            // Narrowed to 32 bits, matching the int32_t cast on the reading side.
            AWriter.WriteInteger(int32_t(VqValueToInt(v)));
            break;
        case ftLargeint:
            AWriter.WriteInteger(VqValueToInt(v));
            break;
        case ftWideString:
            AWriter.WriteText(VqValueToText(v));
            break;
        case ftFloat:
            AWriter.WriteDouble(VqValueToFloat(v));
            break;
        case ftBlob:
            AWriter.WriteBlob(VqValueToBlob(v));
            break;
        default:
            throw EvqError("ObjStreamerClient.WriteObject: Data type not supported");
        }
    }
}

void TvqDataObject::ReadFieldsFromStream(TvqStreamReader& AReader, bool AMerge,
                                         const QString& ACollectionName) {
    const TvqDOClassInfo& ci = GetClassInfo();
    const QString where =
        QStringLiteral("Convert error while refreshing data:\r\nCollection: %1, Key: %2, Field: %3");
    // Until the first property is reached, a failure is reported as being in the field map itself.
    QString field = QStringLiteral("(field map)");
    try {
        // Synchronisation files carry map -1: bits beyond the class's properties mean nothing.
        const uint64_t map = uint64_t(AReader.ReadInteger());
        for (int i = 0; i < ci.PropCount(); ++i) {
            if (!(map & (uint64_t(1) << i)))
                continue;
            const TvqDOProp& p = ci.Prop(i);
            field = p.Name;
            if (i == fiUUID) {
                // The key is the record's head; a different value here must not re-key the object.
                AReader.ReadInt64();
                continue;
            }
            TvqValue v;
            switch (p.DataType) {
            case ftInteger:
                v = int64_t(int32_t(AReader.ReadInteger()));
                break;
            case ftLargeint:
                v = AReader.ReadInt64();
                break;
            case ftWideString:
                v = AReader.ReadText();
                break;
            case ftFloat:
                v = AReader.ReadFloat();
                break;
            case ftBlob:
                v = AReader.ReadBlob();
                break;
            default:
                throw EvqError("ReadObject: Data type not supported");
            }
            // Going through SetPropValue keeps the code index and the change bits following the
            // usual rules.
            SetPropValue(i, v);
            // When merging, blob fields are marked changed once more after the set.
            if (AMerge && p.DataType == ftBlob)
                SetUpdated(i);
        }
    } catch (const EvqStreamError& e) {
        const QString loc = where.arg(ACollectionName, VqUIntToText(Key()), field);
        // A bare end of stream is reported with the location only; other stream errors keep their
        // text in front of it.
        if (QString::fromUtf8(e.what()) == QLatin1String("Unexpected end of stream"))
            throw EvqStreamError(loc.toStdString());
        throw EvqStreamError("Error while refreshing data: " + std::string(e.what()) + "\r\n" +
                             loc.toStdString());
    } catch (const std::exception& e) {
        const QString loc = where.arg(ACollectionName, VqUIntToText(Key()), field);
        // Non-stream failures, such as a conversion error, become EvqError with the same location.
        throw EvqError("Error while refreshing data: " + std::string(e.what()) + "\r\n" + loc.toStdString());
    }
}

bool VqReadRecordHead(TvqStreamReader& AReader, uint64_t& AKey, TvqDOState& AState) {
    AKey = uint64_t(AReader.ReadInt64());
    // When the key is 0, AState is left untouched.
    if (AKey == 0)
        return false;
    const int64_t s = AReader.ReadInteger();
    // Only the numbers of the seven declared states, 0 through 6, are accepted.
    if (s < dosNew || s > dosInsertUpdate)
        throw EvqStreamError("Invalid object state in stream");
    AState = TvqDOState(s);
    return true;
}
