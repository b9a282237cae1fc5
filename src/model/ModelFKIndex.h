#pragma once

// TModelFKIndex: the members of a base collection by the value of one foreign-key column, kept in
// memory. The model loads every note, tag and link at start-up, so the related objects of one
// owner ("Note.NoteTags" of a note) are found here instead of by a query - which would also see
// nothing of an owner first read inside an open transaction, since reads never touch objects
// being edited.
//
// Built on first use; the typed setters report every change of the column (Changed). Candidates
// are checked against the current value on each look-up, so an entry left behind by a change
// that bypassed the setters is never returned; Invalidate rebuilds after bulk changes (a reload,
// a synchronisation).

#include "persistence/CollectionDO.h"

#include <QHash>

class TModelFKIndex {
public:
    TModelFKIndex(TvqDOCollection* ABase, int AFieldIndex) : FBase(ABase), FField(AFieldIndex) {}

    void Invalidate() {
        FBuilt = false;
        FMap.clear();
    }
    void Changed(TvqDataObject& AObj, uint64_t AOld, uint64_t ANew);
    // The live members whose column holds AKey, in collection order of their indexing.
    std::vector<TvqDataObjectPtr> Lookup(uint64_t AKey);
    // Fills the owner's cached collection of the relation from the index the first time it is
    // asked for; later calls return it as kept up to date by the relation manager.
    TvqDOCollection::Ptr Related(TvqDataObject& AOwner, const QString& ARelName);

private:
    void Build();
    uint64_t ValueOf(const TvqDataObject& AObj) const {
        return uint64_t(VqValueToInt(AObj.GetPropValue(FField)));
    }

    TvqDOCollection* FBase;
    int FField;
    bool FBuilt = false;
    QHash<uint64_t, std::vector<std::weak_ptr<TvqDataObject>>> FMap;
};
