#pragma once

// TvqDataObject: the base of every persistent object (notes, tags, links, authors, preferences).
//
// C++ has no run-time list of published properties, so every data-object class has a static
// class description: its name, its parent's description, a factory, and its ordered properties.
// A property is a name (which is also the column name), a kind (integer, text, float, blob,
// 64-bit), a getter and a setter that marks the field changed. The order is a file format: the
// field index is the column position in a new table and the bit in the change maps and in the
// field maps of object records. New properties go at the end; at most 64.
//
// Declaring a class (NoteDO.h / NoteDO.cpp):
//
//   class TNote : public TvqDataObject {
//   public:
//       VQ_DO_CLASS(TNote)
//       enum : int { fiUUID, fiDocType, fiDocBody, fiDocTitle, fiDocAttr };   // = field indexes
//       uint64_t DocType() const { return FDocType; }
//       void SetDocType(uint64_t AValue) { SetField(FDocType, AValue, fiDocType); }
//       // A column that may later be read on first use calls EnsureLoaded in its getter.
//       const QByteArray& DocBody() { EnsureLoaded(fiDocBody); return FDocBody; }
//       void SetDocBody(const QByteArray& AValue) { SetField(FDocBody, AValue, fiDocBody); }
//       void InitFields() override { FDocTitle.clear(); }
//   private:
//       uint64_t FDocType = 0; QByteArray FDocBody; QString FDocTitle; uint32_t FDocAttr = 0;
//   };
//
//   const TvqDOClassInfo& TNote::ClassInfo() {
//       static const TvqDOClassInfo info = TvqDOClassInfo::Derive<TNote>("TNote", TvqDataObject::ClassInfo())
//           .Add("DOC_TYPE", &TNote::FDocType)      // UUID (index 0) comes from TvqDataObject
//           .Add("DOC_BODY", &TNote::FDocBody)
//           .Add("DOC_TITLE", &TNote::FDocTitle)
//           .Add("DOC_ATTR", &TNote::FDocAttr)
//           .CheckIndexes({{"DOC_TITLE", TNote::fiDocTitle}});   // optional: the enum matches
//       return info;
//   }
//
// The code column (DefineSpecialFields) is indexed by the base collection: its typed setter calls
// SetMCode (or SetPropValue), never SetField, so the index follows the value.
//
// Member types decide the kind: uint64_t/int64_t -> 64-bit, int32_t/uint32_t/bool/enums ->
// integer, double -> float, QString -> text, QByteArray -> blob. A property with its own accessors
// uses Add(name, kind, getter, setter); its setter must call SetUpdated(index).
//
// A class is registered with a controller through its base collection (CollectionDO.h):
//   auto notes = TvqDOCollection::CreatePrimary(TNote::ClassInfo(), this /*controller*/, KeyStamp());
//   notes->BuildFieldsMap("DOCINS"); CreateTableInDatabase(*notes);
//   notes->DefineSpecialFields("UUID", "LINK_INITIAL_URL", "", "", "DOC_ATTR");
//   RegisterDSInTransaction(notes);
//
// Objects are always held by std::shared_ptr (TvqDataObjectPtr); see the ownership rule at
// TvqDOCollection.

#include "core/Exception.h"
#include "persistence/ObjStream.h"
#include "persistence/SQLiteDAL.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class TvqDataObject;
class TvqDOCollection;
using TvqDataObjectPtr = std::shared_ptr<TvqDataObject>;

enum TvqDOState : int {
    dosNew = 0,
    dosLoaded = 1,
    dosInserted = 2,
    dosUpdated = 3,
    dosDeletedVirtual = 4,
    dosDeletedPhysical = 5,
    dosInsertUpdate = 6,
};

enum TvqDODeleteMode : int { dodmPhysical = 0, dodmVirtual = 1 };

// Attribute bits common to every data object.
constexpr uint32_t doaDeleted = 0x80000000u;
constexpr uint32_t doaHidden = 0x40000000u;
constexpr uint32_t doaInactive = 0x20000000u;
constexpr uint32_t doaProtected = 0x10000000u;
constexpr uint32_t doaSystem = 0x01000000u;

enum TvqPropKind : int { pkInteger, pkChar, pkString, pkFloat, pkBlob, pkInt64 };

// A property value in transit (streams, SQL rows). Integers of both kinds travel as int64_t;
// a 32-bit integer property holds its value as signed 32 bits (0x80000000 is -2147483648).
using TvqValue = std::variant<int64_t, double, QString, QByteArray>;

int64_t VqValueToInt(const TvqValue& AValue);
double VqValueToFloat(const TvqValue& AValue);
QString VqValueToText(const TvqValue& AValue);
QByteArray VqValueToBlob(const TvqValue& AValue);

struct TvqDOProp {
    QString Name;       // also the column name
    int FieldIndex = 0; // position among the class's properties = change-map bit
    TvqPropKind Kind = pkInteger;
    TvqFieldType DataType = ftInteger;
    int Size = 0;
    bool Deferred = false; // read on first use instead of with the row (note bodies)
    std::function<TvqValue(const TvqDataObject&)> Get;
    std::function<void(TvqDataObject&, const TvqValue&)> Set;
};

namespace vq_detail {
template <class M>
constexpr TvqPropKind KindOf() {
    if constexpr (std::is_same_v<M, QString>)
        return pkString;
    else if constexpr (std::is_same_v<M, QByteArray>)
        return pkBlob;
    else if constexpr (std::is_floating_point_v<M>)
        return pkFloat;
    else if constexpr (std::is_same_v<M, uint64_t> || std::is_same_v<M, int64_t>)
        return pkInt64;
    else if constexpr (std::is_integral_v<M> || std::is_enum_v<M>)
        return pkInteger;
    else
        static_assert(sizeof(M) == 0, "BuildFieldsMapProperties: Unsupported data type");
}

template <class M>
TvqValue ToValue(const M& AMember) {
    if constexpr (std::is_same_v<M, QString> || std::is_same_v<M, QByteArray>)
        return AMember;
    else if constexpr (std::is_floating_point_v<M>)
        return double(AMember);
    else if constexpr (std::is_same_v<M, uint64_t> || std::is_same_v<M, int64_t>)
        return int64_t(AMember);
    else if constexpr (std::is_same_v<M, bool>)
        return int64_t(AMember ? 1 : 0);
    else if constexpr (std::is_enum_v<M>)
        return int64_t(int32_t(AMember));
    else
        return int64_t(static_cast<int32_t>(AMember));
}

template <class M>
void FromValue(M& AMember, const TvqValue& AValue) {
    if constexpr (std::is_same_v<M, QString>)
        AMember = VqValueToText(AValue);
    else if constexpr (std::is_same_v<M, QByteArray>)
        AMember = VqValueToBlob(AValue);
    else if constexpr (std::is_floating_point_v<M>)
        AMember = M(VqValueToFloat(AValue));
    else if constexpr (std::is_same_v<M, uint64_t> || std::is_same_v<M, int64_t>)
        AMember = M(VqValueToInt(AValue));
    else if constexpr (std::is_same_v<M, bool>)
        AMember = VqValueToInt(AValue) != 0;
    else
        AMember = static_cast<M>(static_cast<int32_t>(VqValueToInt(AValue)));
}
} // namespace vq_detail

TvqFieldType VqFieldTypeOfKind(TvqPropKind AKind);
int VqFieldSizeOfKind(TvqPropKind AKind);

// The static description of a data-object class.
class TvqDOClassInfo {
public:
    using TFactory = std::function<TvqDataObjectPtr()>;
    static constexpr int MaxProps = 64;

    TvqDOClassInfo(QString AClassName, const TvqDOClassInfo* AParent, TFactory AFactory);

    // A description that starts with the parent's properties and creates T.
    template <class T>
    static TvqDOClassInfo Derive(const QString& AClassName, const TvqDOClassInfo& AParent) {
        return TvqDOClassInfo(AClassName, &AParent, [] { return std::make_shared<T>(); });
    }

    // Appends a property bound to a data member; its setter assigns and marks the field changed.
    template <class T, class M>
    TvqDOClassInfo& Add(const QString& AName, M T::*AMember);
    // Appends a property with its own accessors.
    TvqDOClassInfo& Add(const QString& AName, TvqPropKind AKind,
                        std::function<TvqValue(const TvqDataObject&)> AGet,
                        std::function<void(TvqDataObject&, const TvqValue&)> ASet);
    // Marks a property as read on first use instead of with its row (a large blob, say): the
    // loaded object leaves it unread until a getter calls EnsureLoaded or the generic access
    // reads it.
    TvqDOClassInfo& Defer(const QString& AName);
    // Raises unless each named property has the given field index.
    TvqDOClassInfo& CheckIndexes(std::initializer_list<std::pair<const char*, int>> AExpected);

    const QString& ClassName() const { return FClassName; }
    const TvqDOClassInfo* Parent() const { return FParent; }
    bool InheritsFrom(const TvqDOClassInfo& AOther) const;
    TvqDataObjectPtr Create() const;
    int PropCount() const { return int(FProps.size()); }
    const TvqDOProp& Prop(int AIndex) const { return FProps.at(size_t(AIndex)); }
    const std::vector<TvqDOProp>& Props() const { return FProps; }
    // Case-insensitive; -1 when unknown.
    int PropIndex(const QString& AName) const;
    // Bits 0 .. PropCount-1.
    uint64_t FullMap() const;

private:
    TvqDOProp& Append(const QString& AName, TvqPropKind AKind);
    QString FClassName;
    const TvqDOClassInfo* FParent;
    TFactory FFactory;
    std::vector<TvqDOProp> FProps;
    QHash<QString, int> FIndex; // upper-case name -> index
};

#define VQ_DO_CLASS(T)                                                                                       \
    static const TvqDOClassInfo& ClassInfo();                                                                \
    const TvqDOClassInfo& GetClassInfo() const override {                                                    \
        return T::ClassInfo();                                                                               \
    }

// Positions of the properties with special roles, defined per table by the base collection.
struct TvqDOSpecialFields {
    QString KeyField = QStringLiteral("UUID");
    int KeyPropIdx = 0;
    int CodePropIdx = -1;
    int NamePropIdx = -1;
    int SortPropIdx = -1;
    int AttrPropIdx = -1;
};

// What a data object needs from the base collection that owns it.
class IvqDOCollection {
public:
    virtual ~IvqDOCollection() = default;
    virtual QString Name() const = 0;
    virtual const TvqDOSpecialFields& SpecialFields() const = 0;
    // The object now has pending changes (it joins the set that the next save writes).
    virtual void ObjectChanged(TvqDataObject& AObj) = 0;
    virtual void CodeChanged(TvqDataObject& AObj, const QString& AOldCode, const QString& ANewCode) = 0;
    // Saves the collection at once unless a transaction is open.
    virtual void ResolveToDatabase() = 0;
    virtual void CheckSequence(uint64_t ASequence) = 0;
    // Reads one deferred column of the object from the database.
    virtual void LoadDeferredField(TvqDataObject& AObj, int AFieldIndex) = 0;
    // The concrete collection (null for fakes).
    virtual TvqDOCollection* AsCollection() { return nullptr; }
};

enum TvqDORefreshOpt : int { docoForceRefresh = 1, docoDontRefresh = 2, docoFullRefresh = 4 };

class TvqDataObject : public std::enable_shared_from_this<TvqDataObject> {
public:
    TvqDataObject();
    virtual ~TvqDataObject();
    TvqDataObject(const TvqDataObject&) = delete;
    TvqDataObject& operator=(const TvqDataObject&) = delete;

    static const TvqDOClassInfo& ClassInfo();
    virtual const TvqDOClassInfo& GetClassInfo() const { return ClassInfo(); }

    enum : int { fiUUID = 0 };

    // Key ("UUID", always the first property).
    uint64_t Key() const { return FUUID; }
    void SetKey(uint64_t AKey) { SetField(FUUID, AKey, fiUUID); }

    // Life cycle.
    TvqDOState DOState() const { return FDOState; }
    void SetDOState(TvqDOState AState);
    bool IsUpdated() const { return FUpdated; }
    uint64_t UpdMap() const { return FUpdMap; }
    uint64_t SessionUpdMap() const { return FSessionUpdMap; }
    void ClearSessionUpdMap() { FSessionUpdMap = 0; }
    void SetUpdated(int AFieldIndex);
    void SetUpdated(const QString& APropName);
    void ClearUpdated(int AFieldIndex);
    void ClearUpdated(const QString& APropName);
    // Drops the pending flag and the change map, keeping the state (a committed deletion).
    void ClearPending() {
        FUpdated = false;
        FUpdMap = 0;
    }
    // Positions whose bit is set in the map, in property order (bits beyond the class ignored).
    std::vector<int> GetPropMapFromFldMap(uint64_t AFieldMap) const;

    uint64_t UpdUserDB() const { return FUpdUserDB; }
    void SetUpdUserDB(uint64_t AValue) { FUpdUserDB = AValue; }
    double UpdTSDB() const { return FUpdTSDB; }
    void SetUpdTSDB(double AValue) { FUpdTSDB = AValue; }

    // Generic access through the class description.
    TvqValue GetPropValue(int AFieldIndex) const;
    void SetPropValue(int AFieldIndex, const TvqValue& AValue);
    // Sets a value as read from storage: state, pending flag and change maps stay as they are.
    void SetPropValueSilently(int AFieldIndex, const TvqValue& AValue);
    int64_t GetDataByName(const QString& APropName) const;

    // Special properties (0 / empty when the class has none).
    QString MCode() const;
    void SetMCode(const QString& ACode);
    QString MName() const;
    void SetMName(const QString& AName);
    uint32_t MAttr() const;
    void SetMAttr(uint32_t AAttr);
    int64_t MSortIndex() const;
    void SetMSortIndex(int64_t AValue);

    bool Attr(uint32_t AMask) const { return (MAttr() & AMask) != 0; }
    void SetAttr(uint32_t AMask, bool AValue);
    bool IsSystem() const { return Attr(doaSystem); }
    bool IsHidden() const { return Attr(doaHidden); }
    bool IsInactive() const { return Attr(doaInactive); }
    bool IsProtected() const { return Attr(doaProtected); }
    void SetIsSystem(bool AValue) { SetAttr(doaSystem, AValue); }
    void SetIsHidden(bool AValue) { SetAttr(doaHidden, AValue); }
    void SetIsInactive(bool AValue) { SetAttr(doaInactive, AValue); }
    void SetIsProtected(bool AValue) { SetAttr(doaProtected, AValue); }
    bool IsDeleted() const;
    bool IsVisible() const { return !IsDeleted() && !IsHidden(); }

    // Overridable behaviour.
    virtual void LoadProps() { SetDOState(dosNew); }
    virtual void SaveProps() {}
    virtual bool CanDelete() {
        ErrMsg.clear();
        return true;
    }
    virtual bool IsValid() {
        ErrMsg.clear();
        return true;
    }
    virtual bool FixValidationError() { return false; }
    virtual void InitFields() {}
    virtual QString DisplayName() const;

    void AddValidationError(const QString& AText);
    void Delete(TvqDODeleteMode AMode);
    void Save(bool AImmediately);
    void SaveImmediate() { Save(true); }
    void CheckSequence();

    static uint64_t ToInt(const TvqDataObject* AObj) { return AObj ? AObj->Key() : 0; }
    static QString ToStr(const TvqDataObject* AObj);
    static QString ToName(const TvqDataObject* AObj, const QString& ADefault);

    // The object record: key, state, and unless deleted the field map and the values.
    void SaveToStream(TvqStreamWriter& AWriter, TvqDOState AState, uint64_t AFieldMap);
    // Reads a field map and the values it names into this object, through the setters.
    // ACollectionName only names the collection in error messages.
    void ReadFieldsFromStream(TvqStreamReader& AReader, bool AMerge, const QString& ACollectionName);

    // Owner. Null for an object that no collection holds (any more).
    IvqDOCollection* BaseCollection() const { return FBaseCollection; }
    void SetBaseCollection(IvqDOCollection* ACollection, bool ALinkToColl) {
        FBaseCollection = ACollection;
        FLinkToColl = ALinkToColl && ACollection != nullptr;
    }
    bool LinkToColl() const { return FLinkToColl; }

    // Deferred columns: a getter calls EnsureLoaded before reading a column that may not have
    // been read with the row.
    void EnsureLoaded(int AFieldIndex) {
        if (FUnloadedMap & (uint64_t(1) << AFieldIndex))
            LoadDeferred(AFieldIndex);
    }
    void MarkUnloaded(int AFieldIndex) { FUnloadedMap |= uint64_t(1) << AFieldIndex; }
    void MarkLoaded(int AFieldIndex) { FUnloadedMap &= ~(uint64_t(1) << AFieldIndex); }
    uint64_t UnloadedMap() const { return FUnloadedMap; }

    // Related collections, by relation name ("Note.NoteTags"); see CollectionDO.h.
    std::shared_ptr<TvqDOCollection> GetCachedCollection(const QString& ARelName, bool* AWasCached = nullptr,
                                                         int AOptions = 0);
    void SetCachedCollection(const QString& ARelName, std::shared_ptr<TvqDOCollection> ACollection);
    void UpdateForeignKey(const QString& APropName, uint64_t ANewValue);
    void FreeCachedCollections();
    const std::map<QString, std::shared_ptr<TvqDOCollection>>& CachedCollections() const {
        return FCachedCollections;
    }

    bool Browsed = false;
    QString ErrMsg;

protected:
    // Assigns a member and marks its field changed (the setter pattern of every property).
    template <class T, class V>
    void SetField(T& AField, V&& AValue, int AFieldIndex) {
        AField = std::forward<V>(AValue);
        SetUpdated(AFieldIndex);
    }

private:
    void LoadDeferred(int AFieldIndex);
    const TvqDOSpecialFields* Special() const;

    uint64_t FUUID = 0;
    std::map<QString, std::shared_ptr<TvqDOCollection>> FCachedCollections;
    uint64_t FUpdMap = 0;
    uint64_t FUpdUserDB = 0;
    double FUpdTSDB = 0;
    bool FUpdated = false;
    bool FLinkToColl = true;
    uint64_t FSessionUpdMap = 0;
    uint64_t FUnloadedMap = 0;
    IvqDOCollection* FBaseCollection = nullptr;
    TvqDOState FDOState = dosNew;
};

template <class T, class M>
TvqDOClassInfo& TvqDOClassInfo::Add(const QString& AName, M T::*AMember) {
    static_assert(std::is_base_of_v<TvqDataObject, T>, "properties belong to data objects");
    constexpr TvqPropKind kind = vq_detail::KindOf<M>();
    TvqDOProp& p = Append(AName, kind);
    const int idx = p.FieldIndex;
    p.Get = [AMember](const TvqDataObject& AObj) {
        return vq_detail::ToValue(static_cast<const T&>(AObj).*AMember);
    };
    p.Set = [AMember, idx](TvqDataObject& AObj, const TvqValue& AValue) {
        vq_detail::FromValue(static_cast<T&>(AObj).*AMember, AValue);
        AObj.SetUpdated(idx);
    };
    return *this;
}

// Reads the head of an object record. False when the key is 0 (the end of a record stream);
// raises on a state number outside the known states.
bool VqReadRecordHead(TvqStreamReader& AReader, uint64_t& AKey, TvqDOState& AState);
