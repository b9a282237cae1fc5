#pragma once

// TvqDOCollection: the objects of one data-object class.
//
// OWNERSHIP RULE (why no object can be used after it was freed):
//   * Data objects are only ever held by std::shared_ptr (TvqDataObjectPtr). Every collection -
//     base, cached or query - holds shared_ptrs to its members, and so does anyone else who
//     keeps an object (views, relation instances, queued background jobs). Add, Remove, Clear and
//     Rollback drop the collection's reference; the object lives on while anyone still holds it.
//   * An object points back to its base collection with a plain pointer, which the base clears
//     (detaches the object) whenever it lets the object go and when it is itself destroyed. A
//     detached object is a plain value holder: it can be read and set, it is never saved.
//   * Views (cached and query collections) hold their base collection by weak_ptr and raise
//     "The base collection has been freed" when it is gone. Relation definitions hold their
//     collections by weak_ptr as well, and relation instances are unregistered when their cached
//     collection is destroyed. So no ownership cycle keeps a base collection alive.
//   * An object owns its cached collections; they are released with the object, or when its base
//     collection clears it.
//   * Collections are created with std::make_shared (CreatePrimary / CreateCached / CreateQuery);
//     a TvqGarbageCollector holds temporary query collections for the caller's scope.
//
// A controller creates one base collection per class:
//   FNotes = TvqDOCollection::CreatePrimary(TNote::ClassInfo(), this, KeyStamp());
//   FNotes->BuildFieldsMap("DOCINS");
//   CreateTableInDatabase(*FNotes);
//   FNotes->DefineSpecialFields("UUID", "LINK_INITIAL_URL", "", "", "DOC_ATTR");
//   FNotes->RefreshFromDatabase();
// and changes objects inside its transactions:
//   StartTransaction();
//   auto note = FNotes->CreateObjectAs<TNote>();           // key = stamp | next sequence number
//   note->SetDocTitle("x");
//   SaveTransaction();                                       // or RollbackTransaction()

#include "persistence/DataObjectDO.h"

#include <QDateTime>
#include <QHash>
#include <QMultiHash>

#include <unordered_map>
#include <unordered_set>

class TBaseCT2;
class TvqDORelMgr;
class TvqGarbageCollector;

enum TvqDOCollectionType : int { doctPrimary = 0, doctCached = 1, doctQuery = 2, doctAutoDetect = 3 };
enum TvqDORefreshStrategy : int {
    dorsLoadOnce = 0,
    dorsAlwaysLoad = 1,
    dorsHit = 2,
    dorsTTL = 3,
    dorsDoNotLoad = 4
};
enum TvqDOLazyLoadingMode : int {
    dolmNone = 0,
    dolmCollInitialLoad = 1,
    dolmCollectionsOnly = 2,
    dolmAll = 3
};
// Filter options, as bits.
enum TvqDOFilterOpt : int { dofoGrants = 1, dofoDeleted = 2, dofoInactive = 4 };

// The key stamp: device code in bits 56..63, author number in bits 32..55, low 32 bits zero.
constexpr uint64_t VqMakeKeyStamp(uint8_t ADeviceCode, uint32_t AAuthorNumber) {
    return (uint64_t(ADeviceCode) << 56) | (uint64_t(AAuthorNumber & 0xFFFFFFu) << 32);
}
constexpr uint32_t VqExtractSequence(uint64_t AKey) {
    return uint32_t(AKey & 0xFFFFFFFFu);
}

struct TvqDOFieldMap {
    const TvqDOProp* PropInfo = nullptr;
    int FieldIndex = 0;
    TvqFieldType DataType = ftUnknown;
    int Size = 0;
    bool Required = false;
    QString FieldName;
};

// One per table, shared by the base collection and its views.
class TvqDOCollectionLink {
public:
    QString KeyField() const { return Special.KeyField; }
    const std::vector<TvqDOFieldMap>& FldMap() const { return FFldMap; }
    void AddFieldMap(const TvqDOFieldMap& AMap);
    void ClearFieldMaps();
    void DefineSpecialFields(const QString& AKey, const QString& ACode, const QString& AName,
                             const QString& ASort, const QString& AAttr);
    // Case-insensitive; null when unknown.
    const TvqDOFieldMap* GetPropMap(const QString& AName) const;
    int GetPropCount() const { return int(FFldMap.size()); }
    int KeyFieldIdx() const { return Special.KeyPropIdx; }
    QString GetOrderedFieldsList() const;
    QString GetSortFieldName() const;
    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& AName) { FTableName = AName; }

    TvqDOSpecialFields Special;
    TvqDORefreshStrategy RefreshStrategy = dorsLoadOnce;
    int RefreshMaxHits = -1;
    int RefreshMaxTTL = -1;
    TvqDOLazyLoadingMode RefreshLazyLoading = dolmNone;
    bool InTransaction = false;

private:
    std::vector<TvqDOFieldMap> FFldMap;
    QHash<QString, int> FPropMap; // upper-case name -> position
    QString FTableName;
};

class TvqDOCollection : public IvqDOCollection, public std::enable_shared_from_this<TvqDOCollection> {
public:
    using Ptr = std::shared_ptr<TvqDOCollection>;

    // A base (primary) collection of the class.
    TvqDOCollection(const TvqDOClassInfo& AClass, TBaseCT2* AManager, uint64_t AKeyStamp = 0,
                    const QString& ASQLWhere = QString());
    // A view (cached or query) on a base collection.
    TvqDOCollection(const Ptr& ABase, TvqDOCollectionType AType, const QString& ASQLWhere = QString());
    ~TvqDOCollection() override;
    TvqDOCollection(const TvqDOCollection&) = delete;
    TvqDOCollection& operator=(const TvqDOCollection&) = delete;

    static Ptr CreatePrimary(const TvqDOClassInfo& AClass, TBaseCT2* AManager, uint64_t AKeyStamp = 0,
                             const QString& ASQLWhere = QString());
    static Ptr CreateCached(const Ptr& ABase, const QString& ASQLWhere);
    // Registered with the garbage collector when one is given.
    static Ptr CreateQuery(const Ptr& ABase, TvqGarbageCollector* AGC, const QString& ASQLWhere = QString());
    // The constructor's rule for doctAutoDetect.
    static Ptr Create(const Ptr& ABase, TvqGarbageCollector* AGC, const TvqDOClassInfo& AClass,
                      TvqDOCollectionType AType, uint64_t AKeyStamp, const QString& ASQLWhere,
                      TBaseCT2* AManager);

    // --- identity -------------------------------------------------------------------------------
    QString Name() const override { return FName; }
    TvqDOCollectionType CollectionType() const { return FType; }
    const TvqDOClassInfo& DOClass() const { return *FDOClass; }
    // The base collection (itself for a base); raises when a view's base is gone.
    TvqDOCollection* BaseCollection() const;
    TBaseCT2* Manager() const { return FType == doctPrimary ? FManager : Base()->FManager; }
    void SetManager(TBaseCT2* AManager) { FManager = AManager; }
    std::shared_ptr<TvqDORelMgr> RelMgr() const;
    TvqDOCollectionLink& DSLink() const { return *FLink; }
    TvqDOState State() const { return FState; }
    // Changes whenever a member is added, removed, first changed in a transaction, re-read,
    // committed or rolled back: what views cache about the members holds while it is the same.
    // Values are unique in the process, so a collection made at the address of a freed one never
    // repeats its stamp.
    uint64_t ChangeStamp() const { return FChangeStamp; }
    uint64_t KeyStamp() const { return FKeyStamp; }
    void SetKeyStamp(uint64_t AStamp) { FKeyStamp = AStamp; }
    const QString& RelName() const { return FRelName; }
    TvqDataObject* RelFromObj() const { return FRelFromObj; }

    // --- access ---------------------------------------------------------------------------------
    TvqDataObjectPtr GetItem(uint64_t AKey);
    TvqDataObjectPtr GetItemByCode(const QString& ACode) const;
    TvqDataObjectPtr GetItemByIndex(int AIndex) const { return FList.at(size_t(AIndex)); }
    int IndexOf(const TvqDataObject* AObj) const;
    TvqDataObjectPtr First() const { return FList.empty() ? nullptr : FList.front(); }
    bool Contains(uint64_t AKey) const { return FKeyDict.count(AKey) != 0; }
    bool Contains(const TvqDataObject* AObj) const;
    // Base: the number of members. Views first drop their deleted members.
    int Count();
    const std::vector<TvqDataObjectPtr>& Items() const { return FList; }
    auto begin() const { return FList.begin(); }
    auto end() const { return FList.end(); }

    template <class T>
    std::shared_ptr<T> ItemAs(uint64_t AKey) {
        return std::dynamic_pointer_cast<T>(GetItem(AKey));
    }

    void Add(uint64_t AKey, const TvqDataObjectPtr& AObj);
    void SetItem(uint64_t AKey, const TvqDataObjectPtr& AObj) { Add(AKey, AObj); }
    void Remove(uint64_t AKey);
    // Base and cached collections are cleared only when forced; query collections always.
    void Clear(bool AForce = false);

    TvqDataObjectPtr FindOrAdd(uint64_t AKey, bool AAdd);
    // Room for ACount members (a read that knows its row count).
    void Reserve(size_t ACount);
    // (NewObj) A new object in the base collection: key 0 draws one; state dosInserted.
    TvqDataObjectPtr CreateObject(const TvqDOClassInfo* AClass = nullptr, uint64_t AKey = 0);
    template <class T>
    std::shared_ptr<T> CreateObjectAs(uint64_t AKey = 0) {
        return std::static_pointer_cast<T>(CreateObject(&T::ClassInfo(), AKey));
    }
    void DeleteObject(uint64_t AKey, TvqDODeleteMode AMode);
    uint64_t MakeUUID(uint64_t AKey = 0);
    static uint32_t ExtractSequence(uint64_t AKey) { return VqExtractSequence(AKey); }

    // --- mapping --------------------------------------------------------------------------------
    void BuildFieldsMap(const QString& ATableName);
    void DefineSpecialFields(const QString& AKey, const QString& ACode, const QString& AName = QString(),
                             const QString& ASort = QString(), const QString& AAttr = QString());
    void CreateTableInDatabase();

    // --- reading --------------------------------------------------------------------------------
    void SetRefreshStrategy(TvqDORefreshStrategy AStrategy, int AValue = -1,
                            TvqDOLazyLoadingMode ALazy = dolmNone);
    bool NeedsRefresh();
    void RefreshFromDatabase(int AOptions = 0, const QString& ASQLWhere = QString());
    void RefreshBaseObject(uint64_t AKey);
    QString PrepareSQLWhere(const QString& ASQLWhere) const;
    const QString& SQLWhere() const { return FSQLWhere; }
    void SetSQLWhere(const QString& ASQLWhere) { FSQLWhere = ASQLWhere; }
    void SetRefreshRequired(bool AValue) { FRefreshRequired = AValue; }
    // Reads one object record; null at the end of the stream, for deletions and ignored records.
    TvqDataObjectPtr LoadFromStream(TvqStreamReader& AReader, bool AKeepState, bool AMerge);

    // --- transactions (driven by the controller) ------------------------------------------------
    void StartTransaction();
    bool InTransaction() const { return FLink->InTransaction; }
    void SaveAllObjects();
    void ResolveToDatabase() override;
    void Commit();
    void Rollback();
    // The members with pending changes, in the order they first changed (base collection only).
    std::vector<TvqDataObjectPtr> PendingObjects() const;

    // --- selections -----------------------------------------------------------------------------
    TvqDOCollection& Filtered(int AOptions);
    Ptr WhereActive(TvqGarbageCollector& AGC);
    Ptr CopyAsQuery(TvqGarbageCollector& AGC);
    void AddObjectsFrom(TvqDOCollection& ASource);
    void AddObjectsFromKeys(const QString& AKeys, QChar ADelimiter, bool AIncludeHidden);
    void Assign(TvqDOCollection& ASource) { AddObjectsFrom(ASource); }
    std::vector<TvqDataObjectPtr> AsList(const QString& APropName = QString(), bool AAscending = true) const;
    QString AsListOfIDs(const QString& APropName = QString()) const;
    TvqDOCollection& SortByName();

    // One-shot switches of Filtered.
    bool QOIgnoreGrantsOnce = false, QOIgnoreGrants = false, QOReadDeletedOnce = false, QOReadDeleted = false;

    // Statistics.
    int RefreshHits() const { return FRefreshHits; }
    int StatsDBHits() const { return FStatsDBHits; }
    int StatsCacheHits() const { return FStatsCacheHits; }
    void CountCacheHit() { ++FStatsCacheHits; }

    // --- IvqDOCollection ------------------------------------------------------------------------
    const TvqDOSpecialFields& SpecialFields() const override { return FLink->Special; }
    void ObjectChanged(TvqDataObject& AObj) override;
    void CodeChanged(TvqDataObject& AObj, const QString& AOldCode, const QString& ANewCode) override;
    void CheckSequence(uint64_t ASequence) override;
    void LoadDeferredField(TvqDataObject& AObj, int AFieldIndex) override;
    TvqDOCollection* AsCollection() override { return this; }

private:
    friend class TvqDataObject;
    TvqDOCollection* Base() const;
    void Touch();
    void IndexCode(TvqDataObject* AObj);
    void UnindexCode(TvqDataObject* AObj);
    void Detach(TvqDataObject& AObj);
    void EraseFromList(const std::unordered_set<const TvqDataObject*>& AObjs);
    void DropFromRelationInstances(const TvqDataObjectPtr& AObj);
    void UnregisterInstance();

    QString FName;
    uint64_t FKeyStamp = 0;
    const TvqDOClassInfo* FDOClass;
    TvqDOCollectionType FType;
    int FRefreshHits = 0;
    QDateTime FRefreshLast;
    bool FRefreshRequired = false;
    int FStatsDBHits = 0, FStatsDBObjHits = 0, FStatsCacheHits = 0;
    QString FSQLWhere;
    std::vector<TvqDataObjectPtr> FList;
    std::unordered_map<uint64_t, TvqDataObjectPtr> FKeyDict;
    QMultiHash<QString, uint64_t> FCodeDict; // base only; ASCII upper-case code -> member keys
    TvqDOState FState = dosNew;
    uint64_t FChangeStamp = 0;
    std::weak_ptr<TvqDOCollection> FBaseWeak; // views
    TvqDOCollection* FBaseRaw = nullptr;      // views: valid while FBaseWeak is
    TBaseCT2* FManager = nullptr;
    QString FRelName;
    QString FInstanceName;
    TvqDataObject* FRelFromObj = nullptr;
    std::weak_ptr<TvqDORelMgr> FInstanceRelMgr;
    std::shared_ptr<TvqDOCollectionLink> FLink;
    // Base only: the members with pending changes, in the order they changed.
    std::vector<TvqDataObjectPtr> FChangedList;
    std::unordered_set<const TvqDataObject*> FChangedSet;
    // Pending members that were new in this transaction (whatever happened to them since).
    std::unordered_set<const TvqDataObject*> FNewSet;
};

// Holds objects (typically query collections) for the caller's scope and releases them, one by
// one, when it goes out of scope.
class TvqGarbageCollector {
public:
    TvqGarbageCollector() = default;
    explicit TvqGarbageCollector(std::shared_ptr<void> AFirst) { RegisterObject(std::move(AFirst)); }
    ~TvqGarbageCollector();
    TvqGarbageCollector(const TvqGarbageCollector&) = delete;
    TvqGarbageCollector& operator=(const TvqGarbageCollector&) = delete;
    void RegisterObject(std::shared_ptr<void> AObj) { FList.push_back(std::move(AObj)); }
    template <class T>
    void RegisterObjects(const std::vector<std::shared_ptr<T>>& AObjs) {
        for (const auto& o : AObjs)
            FList.push_back(o);
    }
    size_t Count() const { return FList.size(); }

private:
    std::vector<std::shared_ptr<void>> FList;
};

// Code index keys compare without regard to ASCII case.
QString VqAsciiUpper(const QString& AText);
