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
    // The entry under the old value stays until a look-up of that value drops it: removing it
    // here would cost a scan of the old value's list at each change (re-pointing the 20,000
    // links of one tag would be quadratic).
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
    std::unordered_set<const TvqDataObject*> seen;
    std::vector<std::weak_ptr<TvqDataObject>> kept;
    for (const auto& w : *it) {
        auto p = w.lock();
        if (!p || p->BaseCollection() != FBase || ValueOf(*p) != AKey || !seen.insert(p.get()).second)
            continue; // gone, moved to another value, or listed twice
        kept.push_back(w);
        if (!p->IsDeleted())
            out.push_back(p);
    }
    if (kept.size() != it->size())
        *it = std::move(kept);
    return out;
}

TvqDOCollection::Ptr TModelFKIndex::Related(TvqDataObject& AOwner, const QString& ARelName) {
    bool cached = false;
    auto coll = AOwner.GetCachedCollection(ARelName, &cached, docoDontRefresh);
    if (!cached)
        for (const auto& o : Lookup(AOwner.Key()))
            if (!coll->Contains(o.get()))
                coll->Add(o->Key(), o);
    return coll;
}
