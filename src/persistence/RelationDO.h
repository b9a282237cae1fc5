#pragma once

// Named relations between collections ("Tag.Childs": tags whose PARENT_ID is the owner tag).
//
//   relMgr->RegisterRelationship("Tag.Childs", tags, tags, "PARENT_ID");
//   auto childs = tag->GetCachedCollection("Tag.Childs");   // read with (PARENT_ID=<tag key>)
//
// Definitions hold their collections by weak_ptr. An instance (one owner's cached collection)
// is registered under "<owner key>.<relation name>" and indexed by (target base collection,
// foreign key, owner key), so a foreign-key change finds the instances to update without a scan.

#include "persistence/CollectionDO.h"

#include <map>

enum TvqDORelationComp : int {
    dorcNull = 0,
    dorcEqual = 1,
    dorcLess = 2,
    dorcLessEqual = 3,
    dorcGreater = 4,
    dorcGreaterEqual = 5,
    dorcNotEqual = 6,
    dorcAttr = 7,
};
enum TvqDORelationOp : int { doroNone = 0, doroAND = 1, doroOR = 2 };
enum TvqDORelationType : int { dortDefinition = 0, dortInstance = 1 };

class TvqDORelation {
public:
    QString Name;
    std::weak_ptr<TvqDOCollection> FromCol;
    std::weak_ptr<TvqDOCollection> ToCol;
    QString ToFK;
    QString FixedProp1;
    TvqDORelationComp FixedComp1 = dorcNull;
    uint64_t FixedVal1 = 0;
    TvqDORelationOp FixedOp = doroNone;
    QString FixedProp2;
    TvqDORelationComp FixedComp2 = dorcNull;
    uint64_t FixedVal2 = 0;
    QString SQLWhere;
    bool CustomSQL = false;
    TvqDORelationType RelType = dortDefinition;
    bool IsCached = true;
    // Instances only: the owner's key and the base collection of the target.
    uint64_t OwnerKey = 0;
    TvqDOCollection* ToBase = nullptr;

    void BuildSQLWhere();
    // The fixed conditions evaluated on an object (unsigned comparisons).
    bool EvalFixedProps(const TvqDataObject& AObj) const;
};

class TvqDORelMgr {
public:
    using RelPtr = std::shared_ptr<TvqDORelation>;

    // A definition without fixed conditions; a non-empty condition is kept as given (CustomSQL).
    // Raises "Relationship already registered: <name>" for a name in use.
    RelPtr RegisterRelationship(const QString& AName, const TvqDOCollection::Ptr& AFrom,
                                const TvqDOCollection::Ptr& ATo, const QString& AToFK,
                                const QString& ASQLWhere = QString());
    // A definition with fixed conditions; creates or updates the relation of that name.
    RelPtr RegisterRelationship(const QString& AName, const TvqDOCollection::Ptr& AFrom,
                                const TvqDOCollection::Ptr& ATo, const QString& AToFK, const QString& AProp1,
                                TvqDORelationComp AComp1, uint64_t AVal1, TvqDORelationOp AOp,
                                const QString& AProp2, TvqDORelationComp AComp2, uint64_t AVal2);
    RelPtr GetRelationship(const QString& AName) const;
    // Registers (or replaces) the instance of ARelation whose target is ACollection.
    RelPtr RegisterRelationshipInstance(const TvqDORelation& ARelation, const QString& AInstanceName,
                                        const TvqDOCollection::Ptr& ACollection, uint64_t AOwnerKey);
    // Removes the instance when it still targets ACollection.
    void UnregisterRelationshipInstance(const QString& AInstanceName, const TvqDOCollection* ACollection);
    // Instances whose target's base is ABase and, when AToFK is given, whose foreign key is it.
    std::vector<RelPtr> FindRelationshipsToBaseColl(const TvqDOCollection* ABase, const QString& AToFK) const;
    // Instances of (base, foreign key) whose owner has the key: the indexed look-up.
    std::vector<RelPtr> FindInstances(const TvqDOCollection* ABase, const QString& AToFK,
                                      uint64_t AOwnerKey) const;
    // Foreign keys of the instances registered on ABase.
    QStringList ForeignKeysOf(const TvqDOCollection* ABase) const;
    int InstanceCount() const;

private:
    using TIndexKey = std::pair<const TvqDOCollection*, QString>;
    void Unindex(const RelPtr& AInstance);
    std::map<QString, RelPtr> FList;
    std::map<TIndexKey, std::multimap<uint64_t, RelPtr>> FInstanceIndex;
};
