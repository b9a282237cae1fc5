/*
 * Holds in-memory sets of data objects keyed by 64-bit key. A primary collection owns the members
 * of one class: its key index, an upper-case code index, the pending-change list and the shared
 * link (field map, refresh strategy, transaction flag), and it reaches the database through its
 * controller. Cached and query views share the primary's link and members and keep only their own
 * list and key index, reaching the primary through a weak pointer that throws once the primary is
 * gone. A change reaches the primary's pending list through ObjectChanged; SaveAllObjects, Commit
 * and Rollback, called by the controller, turn that list into stored, committed or restored state.
 * The data-object side builds per-object cached relation collections and keeps them registered
 * with the relation manager so foreign-key changes move members between them.
 */
#include "persistence/CollectionDO.h"

#include "persistence/BaseCT.h"
#include "persistence/NumText.h"
#include "persistence/RelationDO.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

// Counts as the main thread when no application object exists yet, so code run before one is made
// may still read.
bool IsMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// Only a to z are raised; every other character stays as it is, so "abc-é" becomes "ABC-é" and
// codes compare case-blind for ASCII letters alone.
QString VqAsciiUpper(const QString& AText) {
    QString s = AText;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 'a' && c <= 'z')
            s[i] = QChar(char16_t(c - 32));
    }
    return s;
}

// --- TvqDOCollectionLink ------------------------------------------------------------------------

void TvqDOCollectionLink::AddFieldMap(const TvqDOFieldMap& AMap) {
    // The name index is keyed upper-case and points at the entry's position in FFldMap; a second
    // entry with the same name takes over the index slot.
    FPropMap.insert(AMap.FieldName.toUpper(), int(FFldMap.size()));
    FFldMap.push_back(AMap);
}

void TvqDOCollectionLink::ClearFieldMaps() {
    FFldMap.clear();
    FPropMap.clear();
}

void TvqDOCollectionLink::DefineSpecialFields(const QString& AKey, const QString& ACode, const QString& AName,
                                              const QString& ASort, const QString& AAttr) {
    // An empty name means no such special field (-1); a name not in the field map throws. The
    // index stored is the property's FieldIndex, not its position in FFldMap.
    auto pos = [this](const QString& AProp) {
        if (AProp.isEmpty())
            return -1;
        const int i = FPropMap.value(AProp.toUpper(), -1);
        if (i < 0)
            throw EvqError("DefineSpecialFields: unknown property " + AProp.toStdString());
        return FFldMap[size_t(i)].FieldIndex;
    };
    // The key field defaults to "UUID" when none is given.
    Special.KeyField = AKey.isEmpty() ? QStringLiteral("UUID") : AKey;
    Special.KeyPropIdx = pos(Special.KeyField);
    Special.CodePropIdx = pos(ACode);
    Special.NamePropIdx = pos(AName);
    Special.SortPropIdx = pos(ASort);
    Special.AttrPropIdx = pos(AAttr);
}

const TvqDOFieldMap* TvqDOCollectionLink::GetPropMap(const QString& AName) const {
    const int i = FPropMap.value(AName.toUpper(), -1);
    return i < 0 ? nullptr : &FFldMap[size_t(i)];
}

QString TvqDOCollectionLink::GetOrderedFieldsList() const {
    QStringList names;
    for (const auto& f : FFldMap)
        names << f.FieldName;
    return names.join(QLatin1Char(','));
}

QString TvqDOCollectionLink::GetSortFieldName() const {
    // An index outside the field map, including -1 for no sort field, gives an empty name.
    return Special.SortPropIdx >= 0 && Special.SortPropIdx < int(FFldMap.size())
               ? FFldMap[size_t(Special.SortPropIdx)].FieldName
               : QString();
}

// --- construction -------------------------------------------------------------------------------

TvqDOCollection::TvqDOCollection(const TvqDOClassInfo& AClass, TBaseCT2* AManager, uint64_t AKeyStamp,
                                 const QString& ASQLWhere)
    : FName(AClass.ClassName() + QStringLiteral("BaseColl")), FKeyStamp(AKeyStamp), FDOClass(&AClass),
      FType(doctPrimary), FRefreshLast(QDateTime::currentDateTimeUtc()),
      FSQLWhere(ASQLWhere.isEmpty() ? QStringLiteral("1=1") : ASQLWhere), FManager(AManager),
      FLink(std::make_shared<TvqDOCollectionLink>()) {
    // Any lazy-loading mode beyond the initial load forces a read on the first NeedsRefresh.
    FRefreshRequired = FLink->RefreshLazyLoading > dolmCollInitialLoad;
    FKeyDict.reserve(256);
    Touch();
}

TvqDOCollection::TvqDOCollection(const Ptr& ABase, TvqDOCollectionType AType, const QString& ASQLWhere)
    : FDOClass(nullptr), FType(AType), FRefreshLast(QDateTime::currentDateTimeUtc()), FSQLWhere(ASQLWhere) {
    if (!ABase)
        throw EvqError("A view needs a base collection");
    if (AType != doctCached && AType != doctQuery)
        throw EvqError("A view is a cached or a query collection");
    // Base() of a view is already the primary, so a view of a view still hangs on the primary and
    // holds its weak pointer, never the intermediate view.
    TvqDOCollection* base = ABase->Base();
    FBaseWeak = base == ABase.get() ? ABase : ABase->FBaseWeak;
    FBaseRaw = base;
    FDOClass = base->FDOClass;
    // Sharing the link makes the field map, refresh strategy and transaction flag the same object
    // for the primary and all its views.
    FLink = base->FLink;
    FKeyStamp = base->FKeyStamp;
    // Only a cached view inherits the forced first refresh; a query view is filled by its maker.
    FRefreshRequired = AType == doctCached && FLink->RefreshLazyLoading > dolmCollInitialLoad;
}

TvqDOCollection::~TvqDOCollection() {
    // Members that still point here lose their back-pointer and their cached relation collections,
    // so nothing reaches a freed primary through them.
    if (FType == doctPrimary) {
        for (const auto& o : FList) {
            if (o->BaseCollection() == this)
                o->SetBaseCollection(nullptr, false);
            o->FreeCachedCollections();
        }
        for (const auto& o : FChangedList)
            if (o->BaseCollection() == this)
                o->SetBaseCollection(nullptr, false);
    } else {
        // A view only has to leave the relation manager's register of instances.
        UnregisterInstance();
    }
}

TvqDOCollection::Ptr TvqDOCollection::CreatePrimary(const TvqDOClassInfo& AClass, TBaseCT2* AManager,
                                                    uint64_t AKeyStamp, const QString& ASQLWhere) {
    return std::make_shared<TvqDOCollection>(AClass, AManager, AKeyStamp, ASQLWhere);
}

TvqDOCollection::Ptr TvqDOCollection::CreateCached(const Ptr& ABase, const QString& ASQLWhere) {
    return std::make_shared<TvqDOCollection>(ABase, doctCached, ASQLWhere);
}

TvqDOCollection::Ptr TvqDOCollection::CreateQuery(const Ptr& ABase, TvqGarbageCollector* AGC,
                                                  const QString& ASQLWhere) {
    auto q = std::make_shared<TvqDOCollection>(ABase, doctQuery, ASQLWhere);
    if (AGC)
        AGC->RegisterObject(q);
    return q;
}

TvqDOCollection::Ptr TvqDOCollection::Create(const Ptr& ABase, TvqGarbageCollector* AGC,
                                             const TvqDOClassInfo& AClass, TvqDOCollectionType AType,
                                             uint64_t AKeyStamp, const QString& ASQLWhere,
                                             TBaseCT2* AManager) {
    // Auto-detection: a base and a garbage collector give a query view, a base alone a cached
    // view, no base a primary.
    if (AType == doctAutoDetect)
        AType = ABase && AGC ? doctQuery : ABase ? doctCached : doctPrimary;
    switch (AType) {
    case doctPrimary:
        return CreatePrimary(AClass, AManager, AKeyStamp, ASQLWhere);
    case doctCached:
        return CreateCached(ABase, ASQLWhere);
    default:
        return CreateQuery(ABase, AGC, ASQLWhere);
    }
}

TvqDOCollection* TvqDOCollection::Base() const {
    if (FType == doctPrimary)
        return const_cast<TvqDOCollection*>(this);
    // The raw pointer is used only after the weak pointer shows the primary still lives.
    if (FBaseWeak.expired())
        throw EvqError("The base collection has been freed");
    return FBaseRaw;
}

TvqDOCollection* TvqDOCollection::BaseCollection() const {
    return Base();
}

std::shared_ptr<TvqDORelMgr> TvqDOCollection::RelMgr() const {
    // Views have no controller of their own and go through the primary's.
    TBaseCT2* m = FType == doctPrimary ? FManager : Base()->FManager;
    return m ? m->RelMgr() : nullptr;
}

// --- members ------------------------------------------------------------------------------------

void TvqDOCollection::IndexCode(TvqDataObject* AObj) {
    // Only a primary with a code field indexes codes, and empty codes are never indexed.
    if (FType != doctPrimary || FLink->Special.CodePropIdx < 0)
        return;
    const QString code = AObj->MCode();
    if (!code.isEmpty())
        FCodeDict.insert(VqAsciiUpper(code), AObj->Key());
}

void TvqDOCollection::UnindexCode(TvqDataObject* AObj) {
    if (FType != doctPrimary || FLink->Special.CodePropIdx < 0)
        return;
    const QString code = AObj->MCode();
    if (!code.isEmpty())
        FCodeDict.remove(VqAsciiUpper(code), AObj->Key());
}

// The back-pointer is cleared only when it points here, and the member leaves both pending sets;
// PendingObjects later skips it in FChangedList for that reason.
void TvqDOCollection::Detach(TvqDataObject& AObj) {
    if (AObj.BaseCollection() == this)
        AObj.SetBaseCollection(nullptr, false);
    FChangedSet.erase(&AObj);
    FNewSet.erase(&AObj);
}

void TvqDOCollection::Touch() {
    static std::atomic<uint64_t> GLastStamp{0};
    // One counter for all collections: each Touch gives a stamp above every earlier one anywhere,
    // starting at 1.
    FChangeStamp = GLastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TvqDOCollection::EraseFromList(const std::unordered_set<const TvqDataObject*>& AObjs) {
    if (AObjs.empty())
        return;
    std::erase_if(FList, [&](const TvqDataObjectPtr& o) { return AObjs.count(o.get()) != 0; });
}

int TvqDOCollection::IndexOf(const TvqDataObject* AObj) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i].get() == AObj)
            return int(i);
    return -1;
}

bool TvqDOCollection::Contains(const TvqDataObject* AObj) const {
    // Identity counts, not just the key: another object filed under the same key gives false, as
    // does null.
    auto it = AObj ? FKeyDict.find(AObj->Key()) : FKeyDict.end();
    return it != FKeyDict.end() && it->second.get() == AObj;
}

TvqDataObjectPtr TvqDOCollection::GetItem(uint64_t AKey) {
    if (AKey == 0)
        return nullptr;
    auto it = FKeyDict.find(AKey);
    if (it != FKeyDict.end())
        return it->second;
    // In dolmAll mode a primary that misses a key reads that single row from the database and
    // looks again.
    if (FType == doctPrimary && FLink->RefreshLazyLoading == dolmAll && FManager) {
        RefreshBaseObject(AKey);
        it = FKeyDict.find(AKey);
        if (it != FKeyDict.end())
            return it->second;
    }
    return nullptr;
}

TvqDataObjectPtr TvqDOCollection::GetItemByCode(const QString& ACode) const {
    if (ACode.isEmpty())
        return nullptr;
    // Codes are indexed on the primary only, so a view looks there and may return a member outside
    // its own list.
    const TvqDOCollection* base = Base();
    const QString code = VqAsciiUpper(ACode);
    // Several members may share a code; an index entry is only trusted while the member still
    // carries that code.
    for (auto it = base->FCodeDict.constFind(code); it != base->FCodeDict.cend() && it.key() == code; ++it) {
        auto o = base->FKeyDict.find(it.value());
        if (o == base->FKeyDict.end() || o->second->IsDeleted())
            continue;
        if (VqAsciiUpper(o->second->MCode()) == code)
            return o->second;
    }
    return nullptr;
}

int TvqDOCollection::Count() {
    // A view first drops its deleted members, so the count excludes them; a primary counts every
    // member in its list.
    if (FType != doctPrimary)
        Filtered(dofoGrants | dofoDeleted);
    return int(FList.size());
}

void TvqDOCollection::Add(uint64_t AKey, const TvqDataObjectPtr& AObj) {
    if (!AObj)
        return;
    Touch();
    // One hash look-up for the usual case, a key not yet present (loading 100 000 rows does
    // nothing else).
    auto [it, inserted] = FKeyDict.try_emplace(AKey, AObj);
    // Adding the same object again changes nothing. A different object under a taken key replaces
    // the old one, which leaves the list and, in a primary, the code index and its back-pointer.
    if (!inserted) {
        if (it->second == AObj)
            return;
        TvqDataObjectPtr old = it->second;
        it->second = AObj;
        EraseFromList({old.get()});
        if (FType == doctPrimary) {
            UnindexCode(old.get());
            Detach(*old);
        }
    }
    // The new member goes to the end of the list whether or not it replaced one.
    FList.push_back(AObj);
    // A primary adopts the member, indexes its code and takes it onto the pending list when it
    // already carries changes.
    if (FType == doctPrimary) {
        if (AObj->BaseCollection() != this)
            AObj->SetBaseCollection(this, true);
        IndexCode(AObj.get());
        if (AObj->IsUpdated())
            ObjectChanged(*AObj);
    }
}

void TvqDOCollection::Remove(uint64_t AKey) {
    auto it = FKeyDict.find(AKey);
    if (it == FKeyDict.end())
        return;
    Touch();
    TvqDataObjectPtr obj = it->second;
    FKeyDict.erase(it);
    EraseFromList({obj.get()});
    if (FType == doctPrimary) {
        UnindexCode(obj.get());
        Detach(*obj);
    }
}

void TvqDOCollection::Clear(bool AForce) {
    // Without AForce only a query view is cleared; a query view also forgets its where clause.
    if (FType != doctQuery && !AForce)
        return;
    Touch();
    // A primary also frees its members' cached relation collections and drops every pending change
    // without saving or rolling back.
    if (FType == doctPrimary) {
        for (const auto& o : FList) {
            if (o->BaseCollection() == this)
                o->SetBaseCollection(nullptr, false);
            o->FreeCachedCollections();
        }
        FChangedList.clear();
        FChangedSet.clear();
        FNewSet.clear();
        FCodeDict.clear();
    }
    FList.clear();
    FKeyDict.clear();
    if (FType == doctQuery)
        FSQLWhere.clear();
}

void TvqDOCollection::Reserve(size_t ACount) {
    FKeyDict.reserve(ACount);
    FList.reserve(ACount);
}

TvqDataObjectPtr TvqDOCollection::FindOrAdd(uint64_t AKey, bool AAdd) {
    TvqDOCollection* base = Base();
    auto it = base->FKeyDict.find(AKey);
    // An existing member is refused (null) while a transaction is open unless AAdd is set;
    // otherwise a view also takes it into its own list.
    if (it != base->FKeyDict.end()) {
        if (base->InTransaction() && !AAdd)
            return nullptr;
        TvqDataObjectPtr obj = it->second;
        if (this != base)
            Add(AKey, obj);
        return obj;
    }
    if (base->FType != doctPrimary)
        throw EvqError("NewObj can only be called on the base collection");
    // A missing key gets a fresh member on the primary, and on this view too when called on one.
    // Unlike CreateObject it is not marked inserted here.
    TvqDataObjectPtr obj = base->FDOClass->Create();
    obj->SetBaseCollection(base, true);
    obj->SetKey(AKey);
    base->Add(AKey, obj);
    if (this != base)
        Add(AKey, obj);
    return obj;
}

TvqDataObjectPtr TvqDOCollection::CreateObject(const TvqDOClassInfo* AClass, uint64_t AKey) {
    if (FType != doctPrimary)
        throw EvqError("NewObj can only be called on the base collection");
    const TvqDOClassInfo& cls = AClass ? *AClass : *FDOClass;
    // The class may be the collection's class or any class derived from it.
    if (!cls.InheritsFrom(*FDOClass))
        throw EvqError("NewObj: " + cls.ClassName().toStdString() + " is not a " +
                       FDOClass->ClassName().toStdString());
    uint64_t key = AKey;
    if (key == 0) {
        // Numbers handed out again after a rollback never land on a live member.
        do
            key = MakeUUID(0);
        while (FKeyDict.count(key));
    } else if (FKeyDict.count(key)) {
        // A key chosen by the caller must be free.
        throw EvqError("NewObj: key " + VqUIntToText(key).toStdString() + " is already in use");
    }
    TvqDataObjectPtr obj = cls.Create();
    obj->SetBaseCollection(this, true);
    obj->SetKey(key);
    Add(key, obj);
    obj->SetDOState(dosInserted);
    obj->SetUpdated(TvqDataObject::fiUUID);
    // InitFields runs last, once the member has its key, base collection and inserted state.
    obj->InitFields();
    return obj;
}

void TvqDOCollection::DeleteObject(uint64_t AKey, TvqDODeleteMode AMode) {
    TvqDOCollection* base = Base();
    auto it = base->FKeyDict.find(AKey);
    if (it == base->FKeyDict.end())
        return;
    TvqDataObjectPtr obj = it->second;
    // The member leaves the key and code indexes at once but stays in the member list.
    obj->Delete(AMode);
    base->UnindexCode(obj.get());
    base->FKeyDict.erase(AKey);
}

uint64_t TvqDOCollection::MakeUUID(uint64_t AKey) {
    if (AKey != 0)
        return AKey;
    TBaseCT2* m = Manager();
    if (!m || !m->DAL())
        throw EvqError("MakeUUID: the collection has no database");
    // The high 32 bits come from the key stamp, the low 32 from the database sequence: a stamp of
    // 0x0000000500000000 with sequence 42 gives 0x000000050000002A.
    return (FKeyStamp & 0xFFFFFFFF00000000ull) | (m->DAL()->GetNextSequence() & 0xFFFFFFFFull);
}

// --- mapping ------------------------------------------------------------------------------------

void TvqDOCollection::BuildFieldsMap(const QString& ATableName) {
    // The table name goes into SQL text, so it must be a plain identifier.
    if (!IsValidSqlIdentifier(ATableName))
        throw EvqError("Invalid table name: " + ATableName.toStdString());
    FLink->SetTableName(ATableName);
    FLink->ClearFieldMaps();
    // One map entry per class property, in property order, with the property's name as field name.
    for (const TvqDOProp& p : FDOClass->Props())
        FLink->AddFieldMap(TvqDOFieldMap{&p, p.FieldIndex, p.DataType, p.Size, false, p.Name});
}

void TvqDOCollection::DefineSpecialFields(const QString& AKey, const QString& ACode, const QString& AName,
                                          const QString& ASort, const QString& AAttr) {
    FLink->DefineSpecialFields(AKey, ACode, AName, ASort, AAttr);
    // Members are found by the UUID property alone, so any other key property throws.
    if (FLink->Special.KeyPropIdx != TvqDataObject::fiUUID)
        throw EvqError("DefineSpecialFields: the key property must be UUID");
    // The code field may have changed, so the code index is rebuilt from every member of the
    // primary.
    TvqDOCollection* base = Base();
    base->FCodeDict.clear();
    for (const auto& o : base->FList)
        base->IndexCode(o.get());
}

void TvqDOCollection::CreateTableInDatabase() {
    TBaseCT2* m = Manager();
    if (!m)
        throw EvqError("CreateTableInDatabase: the collection has no controller");
    m->CreateTableInDatabase(*this);
}

// --- reading ------------------------------------------------------------------------------------

void TvqDOCollection::SetRefreshStrategy(TvqDORefreshStrategy AStrategy, int AValue,
                                         TvqDOLazyLoadingMode ALazy) {
    if (FType != doctPrimary)
        throw EvqError("SetRefreshStrategy: Can only be set on a base collection");
    // The link is shared, so views follow the primary's strategy.
    FLink->RefreshStrategy = AStrategy;
    // The value means the hit limit for dorsHit and seconds for dorsTTL; other strategies ignore
    // it.
    if (AStrategy == dorsHit)
        FLink->RefreshMaxHits = AValue;
    else if (AStrategy == dorsTTL)
        FLink->RefreshMaxTTL = AValue;
    FLink->RefreshLazyLoading = ALazy;
    if (ALazy > dolmCollInitialLoad)
        FRefreshRequired = true;
}

bool TvqDOCollection::NeedsRefresh() {
    TvqDOCollection* base = Base();
    // A forced refresh, set on the view or the primary, wins and is used up for both.
    if (FRefreshRequired || base->FRefreshRequired) {
        FRefreshRequired = false;
        base->FRefreshRequired = false;
        return true;
    }
    switch (FLink->RefreshStrategy) {
    case dorsLoadOnce:
        // Load-once reads only while the collection has never been read; RefreshFromDatabase
        // leaves dosNew behind.
        return FState == dosNew;
    case dorsAlwaysLoad:
        return true;
    case dorsDoNotLoad:
        return false;
    case dorsHit:
        // With a limit of 3 the first two calls give false and the third true, and every call
        // after that too until a full refresh resets the counter.
        ++FRefreshHits;
        return FRefreshHits >= FLink->RefreshMaxHits;
    case dorsTTL:
        ++FRefreshHits;
        // A TTL of 60 asks for a refresh once 60 000 ms have passed since the last full refresh.
        return FRefreshLast.msecsTo(QDateTime::currentDateTimeUtc()) >= qint64(FLink->RefreshMaxTTL) * 1000;
    }
    throw EvqError("NeedsRefresh: Unknown refresh strategy");
}

// A given clause replaces the collection's own; the parentheses keep a clause such as "A=1 OR B=2"
// whole when it is combined with others.
QString TvqDOCollection::PrepareSQLWhere(const QString& ASQLWhere) const {
    QString w = ASQLWhere.isEmpty() ? FSQLWhere : ASQLWhere;
    if (w.isEmpty())
        w = QStringLiteral("1=1");
    return QLatin1Char('(') + w + QLatin1Char(')');
}

void TvqDOCollection::RefreshFromDatabase(int, const QString& ASQLWhere) {
    // Only the main thread may read.
    if (!IsMainThread())
        throw EvqError("Unuable to refresh data from another thread");
    TBaseCT2* m = Manager();
    if (!m)
        throw EvqError("RefreshFromDatabase: the collection has no controller");
    m->ReadCollection(*this, PrepareSQLWhere(ASQLWhere));
    Touch();
    FState = dosLoaded;
    // Only a read with the collection's own clause counts as a full refresh and resets the hit
    // counter, the time and the forced flag.
    if (ASQLWhere.isEmpty()) {
        FRefreshHits = 0;
        FRefreshLast = QDateTime::currentDateTimeUtc();
        FRefreshRequired = false;
        ++FStatsDBHits;
    }
}

void TvqDOCollection::RefreshBaseObject(uint64_t AKey) {
    TvqDOCollection* base = Base();
    TBaseCT2* m = base->FManager;
    if (!m)
        return;
    // Reads the one row into the primary, as "(UUID=123)" for key 123.
    m->ReadCollection(*base, QLatin1Char('(') + FLink->KeyField() + QLatin1Char('=') +
                                 VqIntToText(int64_t(AKey)) + QLatin1Char(')'));
    base->Touch();
}

TvqDataObjectPtr TvqDOCollection::LoadFromStream(TvqStreamReader& AReader, bool AKeepState, bool AMerge) {
    uint64_t key;
    TvqDOState state;
    if (!VqReadRecordHead(AReader, key, state))
        return nullptr;
    const bool deletion = state == dosDeletedVirtual || state == dosDeletedPhysical;
    TvqDOCollection* base = Base();
    TvqDataObjectPtr obj;
    bool created = false;
    // Merging into an existing member: a deletion record marks it physically deleted and returns
    // null; otherwise it is updated, unless still new in this session.
    if (AMerge) {
        if (base->FKeyDict.count(key)) {
            obj = FindOrAdd(key, true);
            if (deletion) {
                obj->SetDOState(dosDeletedPhysical);
                return nullptr;
            }
            if (obj->DOState() != dosInserted)
                obj->SetDOState(dosUpdated);
        } else {
            // Merging a deletion for an unknown key does nothing; any other unknown key becomes a
            // new inserted member.
            if (deletion)
                return nullptr;
            obj = FindOrAdd(key, true);
            obj->SetDOState(dosInserted);
            created = true;
        }
    } else {
        if (deletion)
            return nullptr;
        // Without merging the object points at the primary but is not added to any index; deletion
        // records give null.
        obj = FDOClass->Create();
        obj->SetBaseCollection(base, false);
        obj->SetKey(key);
    }
    obj->ReadFieldsFromStream(AReader, AMerge, base->FName);
    base->Touch();
    // Without AKeepState the member looks freshly read: loaded, with no session changes. With it,
    // a new member stays inserted and any member not deleted becomes updated.
    if (!AKeepState) {
        obj->SetDOState(dosLoaded);
        obj->ClearSessionUpdMap();
    } else if (created) {
        obj->SetDOState(dosInserted);
    } else if (obj->DOState() != dosDeletedVirtual && obj->DOState() != dosDeletedPhysical) {
        obj->SetDOState(dosUpdated);
    }
    obj->CheckSequence();
    return obj;
}

// --- transactions -------------------------------------------------------------------------------

void TvqDOCollection::ObjectChanged(TvqDataObject& AObj) {
    // Only members of this primary become pending; notices for views or foreign objects are
    // ignored.
    if (FType != doctPrimary || AObj.BaseCollection() != this)
        return;
    Touch();
    // Members still new are remembered so Rollback drops them even if later updated or deleted.
    if (AObj.DOState() == dosInserted)
        FNewSet.insert(&AObj);
    // The set keeps each member once on the pending list however often it changes.
    if (!FChangedSet.insert(&AObj).second)
        return;
    // The pending list holds a shared pointer, which keeps the member alive until commit or
    // rollback.
    if (TvqDataObjectPtr p = AObj.weak_from_this().lock())
        FChangedList.push_back(std::move(p));
    else
        FChangedSet.erase(&AObj); // not shared: cannot be kept pending safely
}

void TvqDOCollection::CodeChanged(TvqDataObject& AObj, const QString& AOldCode, const QString& ANewCode) {
    if (FType != doctPrimary || FLink->Special.CodePropIdx < 0)
        return;
    // The new code is indexed only while the member is in the key index, so a deleted or dropped
    // member never reappears under a code.
    if (!AOldCode.isEmpty())
        FCodeDict.remove(VqAsciiUpper(AOldCode), AObj.Key());
    if (!ANewCode.isEmpty() && Contains(&AObj))
        FCodeDict.insert(VqAsciiUpper(ANewCode), AObj.Key());
}

void TvqDOCollection::CheckSequence(uint64_t ASequence) {
    TBaseCT2* m = Manager();
    if (m && m->DAL())
        m->DAL()->CheckSequence(ASequence);
}

void TvqDOCollection::LoadDeferredField(TvqDataObject& AObj, int AFieldIndex) {
    TBaseCT2* m = Manager();
    // Reads the one field of the member from the primary's table.
    if (m)
        m->ObjDirect().ReadField(*Base(), AObj, AFieldIndex);
}

std::vector<TvqDataObjectPtr> TvqDOCollection::PendingObjects() const {
    const TvqDOCollection* base = Base();
    std::vector<TvqDataObjectPtr> r;
    r.reserve(base->FChangedList.size());
    std::unordered_set<const TvqDataObject*> seen;
    // Entries stay only while still in the pending set, still updated, still members of this
    // primary and not seen before; the order is that of first change.
    for (const auto& o : base->FChangedList)
        if (base->FChangedSet.count(o.get()) && o->IsUpdated() && o->BaseCollection() == base &&
            seen.insert(o.get()).second)
            r.push_back(o);
    return r;
}

void TvqDOCollection::StartTransaction() {
    FLink->InTransaction = true;
}

void TvqDOCollection::SaveAllObjects() {
    for (const auto& o : PendingObjects())
        o->Save(false);
}

void TvqDOCollection::ResolveToDatabase() {
    // Inside a transaction the save waits for the transaction's end; otherwise the controller
    // saves at once, registering the primary when it has no collections yet.
    if (FLink->InTransaction)
        return;
    TBaseCT2* m = Manager();
    if (!m)
        throw EvqError("ResolveToDatabase: the collection has no controller");
    m->SaveTransaction(Base());
}

void TvqDOCollection::Commit() {
    TvqDOCollection* base = Base();
    base->Touch();
    std::unordered_set<const TvqDataObject*> gone;
    for (const auto& o : base->PendingObjects()) {
        // Inserted and updated members become loaded; other pending members just drop their
        // pending changes.
        switch (o->DOState()) {
        case dosInserted:
        case dosUpdated:
            o->SetDOState(dosLoaded);
            break;
        case dosDeletedPhysical: {
            // The row is gone: so is the member (it is never read back as if still there).
            auto it = base->FKeyDict.find(o->Key());
            if (it != base->FKeyDict.end() && it->second == o)
                base->FKeyDict.erase(it);
            base->UnindexCode(o.get());
            o->ClearPending();
            base->Detach(*o);
            gone.insert(o.get());
            break;
        }
        default:
            o->ClearPending();
        }
    }
    // Pending state and the shared transaction flag are reset for the primary and all its views.
    base->EraseFromList(gone);
    base->FChangedList.clear();
    base->FChangedSet.clear();
    base->FNewSet.clear();
    FLink->InTransaction = false;
}

void TvqDOCollection::DropFromRelationInstances(const TvqDataObjectPtr& AObj) {
    auto rm = RelMgr();
    if (!rm)
        return;
    // For each foreign key of this collection, the member's owner key picks the relation
    // collections to leave; a property that cannot be read skips that key.
    for (const QString& fk : rm->ForeignKeysOf(this)) {
        uint64_t owner;
        try {
            owner = uint64_t(AObj->GetDataByName(fk));
        } catch (const EvqError&) {
            continue;
        }
        for (const auto& inst : rm->FindInstances(this, fk, owner))
            if (auto c = inst->ToCol.lock(); c && c->Contains(AObj.get()))
                c->Remove(AObj->Key());
    }
}

void TvqDOCollection::Rollback() {
    TvqDOCollection* base = Base();
    base->Touch();
    std::vector<uint64_t> keys;
    std::unordered_set<const TvqDataObject*> dropped;
    for (const auto& o : base->PendingObjects()) {
        // New in this transaction, whatever happened to it since: it was never stored.
        const TvqDOState state = base->FNewSet.count(o.get()) ? dosInserted : o->DOState();
        // A member that was never stored is dropped; a member that was stored is put back under
        // its key and re-read.
        switch (state) {
        case dosInserted: {
            // Dropped from every index: its key may be handed out again.
            o->SetDOState(dosDeletedVirtual);
            o->ClearPending();
            auto it = base->FKeyDict.find(o->Key());
            if (it != base->FKeyDict.end() && it->second == o)
                base->FKeyDict.erase(it);
            base->UnindexCode(o.get());
            base->DropFromRelationInstances(o);
            base->Detach(*o);
            dropped.insert(o.get());
            break;
        }
        case dosUpdated:
        case dosDeletedVirtual:
        case dosDeletedPhysical: {
            // Back to the stored row: re-indexed (a deletion dropped it), then re-read.
            base->UnindexCode(o.get());
            o->SetDOState(dosLoaded);
            if (!base->FKeyDict.count(o->Key()))
                base->FKeyDict.emplace(o->Key(), o);
            base->IndexCode(o.get()); // the re-read corrects it through the code setter
            keys.push_back(o->Key());
            break;
        }
        default:
            o->ClearPending();
        }
    }
    // Pending state and the shared transaction flag are reset before the re-read, so rows read
    // back are not taken as new changes.
    base->EraseFromList(dropped);
    base->FChangedList.clear();
    base->FChangedSet.clear();
    base->FNewSet.clear();
    FLink->InTransaction = false;
    if (keys.empty() || !base->FManager)
        return;
    // Up to 1000 keys are re-read through one IN list, such as "(UUID IN (1, 2, 3))"; more re-read
    // the whole primary.
    if (keys.size() < 1001) {
        QStringList ks;
        for (uint64_t k : keys)
            ks << VqIntToText(int64_t(k));
        base->FManager->ReadCollection(*base, QLatin1Char('(') + FLink->KeyField() + QStringLiteral(" IN (") +
                                                  ks.join(QStringLiteral(", ")) + QStringLiteral("))"));
    } else {
        base->RefreshFromDatabase();
    }
}

// --- selections ---------------------------------------------------------------------------------

TvqDOCollection& TvqDOCollection::Filtered(int AOptions) {
    // Only views filter; a primary keeps its deleted members.
    if (FType == doctPrimary)
        throw EvqError("Filtered on primary collection");
    // The one-shot grants flag is cleared.
    if (AOptions & dofoGrants)
        QOIgnoreGrantsOnce = false;
    // QOReadDeletedOnce lets deleted members survive one call; otherwise they leave the view's
    // list and key index.
    if (AOptions & dofoDeleted) {
        if (QOReadDeletedOnce) {
            QOReadDeletedOnce = false;
        } else {
            std::unordered_set<const TvqDataObject*> gone;
            for (const auto& o : FList)
                if (o->IsDeleted())
                    gone.insert(o.get());
            if (!gone.empty()) {
                std::erase_if(FKeyDict, [&](const auto& kv) { return gone.count(kv.second.get()) != 0; });
                EraseFromList(gone);
            }
        }
    }
    return *this;
}

TvqDOCollection::Ptr TvqDOCollection::WhereActive(TvqGarbageCollector& AGC) {
    // Base() first, so a freed primary throws here rather than giving a null base to CreateQuery.
    Base();
    Ptr base = FType == doctPrimary ? shared_from_this() : FBaseWeak.lock();
    Ptr q = CreateQuery(base, &AGC);
    // Inactive members are skipped and deleted ones dropped afterwards; the garbage collector
    // keeps the new view alive.
    for (const auto& o : FList)
        if (!o->IsInactive())
            q->Add(o->Key(), o);
    q->Filtered(dofoGrants | dofoDeleted);
    return q;
}

TvqDOCollection::Ptr TvqDOCollection::CopyAsQuery(TvqGarbageCollector& AGC) {
    Base();
    Ptr base = FType == doctPrimary ? shared_from_this() : FBaseWeak.lock();
    Ptr q = CreateQuery(base, &AGC);
    // Every member is copied, deleted ones too.
    for (const auto& o : FList)
        q->Add(o->Key(), o);
    return q;
}

void TvqDOCollection::AddObjectsFrom(TvqDOCollection& ASource) {
    // The classes must be related either way round.
    if (!ASource.FDOClass->InheritsFrom(*FDOClass) && !FDOClass->InheritsFrom(*ASource.FDOClass))
        throw EvqError("TvqDOCollection.AddObjectsFrom: Incompatible collections");
    const auto items = ASource.FList; // the source may be this collection
    // Members whose key is already present are skipped; new ones go to the end in the source's
    // order.
    for (const auto& o : items)
        if (!Contains(o->Key()))
            Add(o->Key(), o);
}

void TvqDOCollection::AddObjectsFromKeys(const QString& AKeys, QChar ADelimiter, bool AIncludeHidden) {
    TvqDOCollection* base = Base();
    for (const QString& piece : AKeys.split(ADelimiter)) {
        const int64_t k = VqTextToInt(piece).value_or(-1);
        TvqDataObjectPtr o = base->GetItem(uint64_t(k));
        // Only members of this collection's class or a derived class are taken; deleted and hidden
        // ones only with AIncludeHidden.
        if (!o || !o->GetClassInfo().InheritsFrom(*FDOClass))
            continue;
        if (AIncludeHidden || (!o->IsDeleted() && !o->IsHidden()))
            Add(o->Key(), o);
    }
}

// With no property the copy keeps member order; otherwise the sort is by the property's integer
// value and stable, so ties keep member order.
std::vector<TvqDataObjectPtr> TvqDOCollection::AsList(const QString& APropName, bool AAscending) const {
    std::vector<TvqDataObjectPtr> r = FList;
    if (!APropName.isEmpty()) {
        std::vector<std::pair<int64_t, TvqDataObjectPtr>> keyed;
        keyed.reserve(r.size());
        for (const auto& o : r)
            keyed.emplace_back(o->GetDataByName(APropName), o);
        std::stable_sort(keyed.begin(), keyed.end(), [AAscending](const auto& a, const auto& b) {
            return AAscending ? a.first < b.first : a.first > b.first;
        });
        for (size_t i = 0; i < r.size(); ++i)
            r[i] = keyed[i].second;
    }
    return r;
}

QString TvqDOCollection::AsListOfIDs(const QString& APropName) const {
    QStringList ids;
    for (const auto& o : FList)
        ids << (APropName.isEmpty() ? VqUIntToText(o->Key()) : VqIntToText(o->GetDataByName(APropName)));
    return ids.join(QStringLiteral(", "));
}

TvqDOCollection& TvqDOCollection::SortByName() {
    // Locale-aware order of display names; equal names keep their order.
    std::stable_sort(FList.begin(), FList.end(), [](const TvqDataObjectPtr& a, const TvqDataObjectPtr& b) {
        return QString::localeAwareCompare(a->DisplayName(), b->DisplayName()) < 0;
    });
    return *this;
}

void TvqDOCollection::UnregisterInstance() {
    if (FInstanceName.isEmpty())
        return;
    // Nothing is unregistered when the relation manager is gone; the name is cleared either way.
    if (auto rm = FInstanceRelMgr.lock())
        rm->UnregisterRelationshipInstance(FInstanceName, this);
    FInstanceName.clear();
}

// --- TvqGarbageCollector ------------------------------------------------------------------------

TvqGarbageCollector::~TvqGarbageCollector() {
    // Each held pointer is released on its own, and a throw from one release does not stop the
    // rest.
    for (auto& o : FList) {
        try {
            o.reset();
        } catch (...) {
        }
    }
}

// --- the relation side of TvqDataObject ---------------------------------------------------------

std::shared_ptr<TvqDOCollection> TvqDataObject::GetCachedCollection(const QString& ARelName, bool* AWasCached,
                                                                    int AOptions) {
    // The relation is looked up through the owning primary's controller; an object outside any
    // collection or an unknown name throws.
    TvqDOCollection* own = FBaseCollection ? FBaseCollection->AsCollection() : nullptr;
    auto rm = own ? own->RelMgr() : nullptr;
    auto rel = rm ? rm->GetRelationship(ARelName) : nullptr;
    if (!rel)
        throw EvqError("Relationship not found: " + ARelName.toStdString());
    std::shared_ptr<TvqDOCollection> coll;
    bool created = false;
    auto it = FCachedCollections.find(ARelName);
    if (it != FCachedCollections.end()) {
        coll = it->second;
        if (AWasCached)
            *AWasCached = true;
        coll->CountCacheHit();
    } else {
        auto target = rel->ToCol.lock();
        if (!target)
            throw EvqError("Relationship target has been freed: " + ARelName.toStdString());
        // The relation's clause gets the object's key: "PARENT_ID=[SELF.KEY]" for key 42 becomes
        // "PARENT_ID=42".
        QString where = rel->SQLWhere;
        where.replace(QStringLiteral("[SELF.KEY]"), VqIntToText(int64_t(Key())));
        coll = TvqDOCollection::CreateCached(target, where);
        SetCachedCollection(ARelName, coll);
        created = true;
        if (AWasCached)
            *AWasCached = false;
    }
    // A collection just built while its target's transaction is open is returned unread.
    if (created && coll->BaseCollection()->InTransaction())
        return coll;
    if (AOptions & docoDontRefresh)
        return coll;
    // docoDontRefresh returns the collection as it is, docoForceRefresh always reads, and
    // otherwise the refresh strategy decides.
    if (!(AOptions & docoForceRefresh) && !coll->NeedsRefresh())
        return coll;
    coll->RefreshFromDatabase(AOptions);
    if (AWasCached)
        *AWasCached = true;
    return coll;
}

void TvqDataObject::SetCachedCollection(const QString& ARelName,
                                        std::shared_ptr<TvqDOCollection> ACollection) {
    auto it = FCachedCollections.find(ARelName);
    // A different collection already cached under the name is released from this object and from
    // the register.
    if (it != FCachedCollections.end() && it->second != ACollection) {
        it->second->FRelFromObj = nullptr;
        it->second->UnregisterInstance();
    }
    FCachedCollections[ARelName] = ACollection;
    ACollection->FRelName = ARelName;
    ACollection->FName = ARelName;
    ACollection->FRelFromObj = this;
    TvqDOCollection* own = FBaseCollection ? FBaseCollection->AsCollection() : nullptr;
    auto rm = own ? own->RelMgr() : nullptr;
    auto rel = rm ? rm->GetRelationship(ARelName) : nullptr;
    if (!rel)
        return;
    // Instances are registered as "<key>.<relation>", such as "42.Tag.Childs", so UpdateForeignKey
    // and DropFromRelationInstances find them by owner key.
    const QString name = VqUIntToText(Key()) + QLatin1Char('.') + ARelName;
    ACollection->UnregisterInstance();
    rm->RegisterRelationshipInstance(*rel, name, ACollection, Key());
    ACollection->FInstanceName = name;
    ACollection->FInstanceRelMgr = rm;
}

void TvqDataObject::UpdateForeignKey(const QString& APropName, uint64_t ANewValue) {
    // Nothing moves for an object outside any collection or one never filled.
    if (!FLinkToColl || FDOState == dosNew || !FBaseCollection)
        return;
    TvqDOCollection* own = FBaseCollection->AsCollection();
    auto rm = own ? own->RelMgr() : nullptr;
    TvqDataObjectPtr self = weak_from_this().lock();
    if (!rm || !self)
        return;
    // The old owner is read from the property itself, so this must run before the property takes
    // ANewValue.
    const uint64_t old = uint64_t(GetDataByName(APropName));
    for (const auto& inst : rm->FindInstances(own, APropName, old)) {
        try {
            if (auto c = inst->ToCol.lock(); c && c->Contains(this))
                c->Remove(Key());
        } catch (...) {
        }
    }
    // Each relation collection of the new owner takes the member when its fixed properties match
    // and loses it otherwise; a failure in one instance does not stop the rest.
    for (const auto& inst : rm->FindInstances(own, APropName, ANewValue)) {
        try {
            auto c = inst->ToCol.lock();
            if (!c)
                continue;
            if (inst->EvalFixedProps(*this))
                c->Add(Key(), self);
            else if (c->Contains(this))
                c->Remove(Key());
        } catch (...) {
        }
    }
}

void TvqDataObject::FreeCachedCollections() {
    if (FCachedCollections.empty())
        return;
    // The map is moved out first so that unregistering cannot change it during the loop; the clear
    // gives the moved-from map a known empty state.
    auto colls = std::move(FCachedCollections);
    FCachedCollections.clear();
    for (auto& [name, c] : colls) {
        c->FRelFromObj = nullptr;
        c->UnregisterInstance();
    }
}
