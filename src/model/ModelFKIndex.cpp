/*
 * Keeps, for each value of one foreign-key column, weak references to the base collection's
 * members holding that value. Build fills the map in one pass over the collection. Changed moves a
 * single object between buckets when a typed setter reports a new value. Lookup checks each
 * candidate against its live state before returning it. Related uses Lookup only to fill an
 * owner's cached relation collection the first time.
 */
#include "model/ModelFKIndex.h"

#include <unordered_set>

void TModelFKIndex::Build() {
    FMap.clear();
    for (const auto& o : *FBase)
        FMap[ValueOf(*o)].push_back(o);
    FBuilt = true;
}

void TModelFKIndex::Changed(TvqDataObject& AObj, uint64_t AOld, uint64_t ANew) {
    if (!FBuilt || AOld == ANew)
        return;
    // Leaving the old bucket also prunes its expired entries.
    if (auto it = FMap.find(AOld); it != FMap.end()) {
        auto& v = *it;
        std::erase_if(v, [&](const std::weak_ptr<TvqDataObject>& w) {
            auto p = w.lock();
            return !p || p.get() == &AObj;
        });
    }
    // An object not held by a shared_ptr cannot be locked and is not indexed under its new value
    // until the next Build.
    if (auto self = AObj.weak_from_this().lock())
        FMap[ANew].push_back(self);
}

std::vector<TvqDataObjectPtr> TModelFKIndex::Lookup(uint64_t AKey) {
    if (!FBuilt)
        Build();
    std::vector<TvqDataObjectPtr> out;
    auto it = FMap.find(AKey);
    if (it == FMap.end())
        return out;
    // A bucket can list one object twice or keep stale entries; seen and the checks above drop
    // duplicates and objects deleted, moved to another collection or no longer holding AKey.
    std::unordered_set<const TvqDataObject*> seen;
    for (const auto& w : *it) {
        auto p = w.lock();
        if (p && p->BaseCollection() == FBase && !p->IsDeleted() && ValueOf(*p) == AKey &&
            seen.insert(p.get()).second)
            out.push_back(p);
    }
    return out;
}

TvqDOCollection::Ptr TModelFKIndex::Related(TvqDataObject& AOwner, const QString& ARelName) {
    bool cached = false;
    // Once the relation collection is cached it is returned as is, without consulting the index.
    auto coll = AOwner.GetCachedCollection(ARelName, &cached, docoDontRefresh);
    if (!cached)
        for (const auto& o : Lookup(AOwner.Key()))
            if (!coll->Contains(o.get()))
                coll->Add(o->Key(), o);
    return coll;
}
