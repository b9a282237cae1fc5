/*
 * Builds and evaluates the fixed conditions of named relations, and keeps the registry of relation
 * definitions and per-owner instances. A relation holds up to two property comparisons joined by
 * FixedOp. BuildSQLWhere renders them, together with the foreign-key clause, as SQL text, while
 * EvalFixedProps applies the same comparisons to one object in memory. TvqDORelMgr stores
 * relations by name in FList and also keys instances in FInstanceIndex by target base collection
 * and foreign key, then by owner key. Registering or removing an instance updates both maps
 * together.
 */
#include "persistence/RelationDO.h"

#include "persistence/NumText.h"

namespace {

// Renders one comparison as SQL text, or as empty text when there is no property or the comparison
// is dorcNull. For property ATTR, dorcAttr and 4 the result is BIN_AND(ATTR,4)<>0; for KIND,
// dorcLess and 3 it is KIND < 3, with the number written by VqUIntToText.
QString Comparison(const QString& AProp, TvqDORelationComp AComp, uint64_t AValue) {
    if (AProp.isEmpty())
        return QString();
    const QString v = VqUIntToText(AValue);
    switch (AComp) {
    case dorcNull:
        return QString();
    case dorcEqual:
        return AProp + QStringLiteral(" = ") + v;
    case dorcLess:
        return AProp + QStringLiteral(" < ") + v;
    case dorcLessEqual:
        return AProp + QStringLiteral(" <= ") + v;
    case dorcGreater:
        return AProp + QStringLiteral(" > ") + v;
    case dorcGreaterEqual:
        return AProp + QStringLiteral(" >= ") + v;
    case dorcNotEqual:
        return AProp + QStringLiteral(" <> ") + v;
    case dorcAttr:
        return QStringLiteral("BIN_AND(") + AProp + QLatin1Char(',') + v + QStringLiteral(")<>0");
    }
    return QString();
}

// Mirrors Comparison on a live object: a missing condition counts as met, and an unknown property
// name raises instead of being ignored.
bool Evaluate(const TvqDataObject& AObj, const QString& AProp, TvqDORelationComp AComp, uint64_t AValue) {
    if (AProp.isEmpty() || AComp == dorcNull)
        return true;
    const int idx = AObj.GetClassInfo().PropIndex(AProp);
    if (idx < 0)
        throw EvqError("Unknown property: " + AProp.toStdString());
    // For an ftInteger property a raw -1 becomes 4294967295, so it passes dorcGreater 100; for any
    // other type -1 becomes 18446744073709551615.
    int64_t raw = VqValueToInt(AObj.GetPropValue(idx));
    // A 32-bit property compares as its unsigned 32-bit value (attribute words).
    const uint64_t v =
        AObj.GetClassInfo().Prop(idx).DataType == ftInteger ? uint64_t(uint32_t(raw)) : uint64_t(raw);
    switch (AComp) {
    case dorcEqual:
        return v == AValue;
    case dorcLess:
        return v < AValue;
    case dorcLessEqual:
        return v <= AValue;
    case dorcGreater:
        return v > AValue;
    case dorcGreaterEqual:
        return v >= AValue;
    case dorcNotEqual:
        return v != AValue;
    case dorcAttr:
        return (v & AValue) != 0;
    // dorcNull returned above, so only values outside the enumeration arrive here, and they count
    // as met.
    default:
        return true;
    }
}

} // namespace

// Starts from the foreign-key clause ToFK=[SELF.KEY] and appends the conditions. With ToFK
// PARENT_ID and only the condition KIND = 3 the result is PARENT_ID=[SELF.KEY] AND KIND = 3. With
// FixedOp doroOR the two conditions are grouped as ((c1) OR (c2)).
void TvqDORelation::BuildSQLWhere() {
    QString s = ToFK.isEmpty() ? QString() : ToFK + QStringLiteral("=[SELF.KEY]");
    const QString c1 = Comparison(FixedProp1, FixedComp1, FixedVal1);
    const QString c2 = Comparison(FixedProp2, FixedComp2, FixedVal2);
    if (!s.isEmpty() && !c1.isEmpty())
        s += QStringLiteral(" AND ");
    if (FixedOp != doroNone)
        s += QStringLiteral("((") + c1 + QStringLiteral(") ") +
             (FixedOp == doroAND ? QStringLiteral("AND") : QStringLiteral("OR")) + QStringLiteral(" (") + c2 +
             QStringLiteral("))");
    else if (!c1.isEmpty())
        s += c1;
    SQLWhere = s;
    // Replaces any condition given by hand, so a relation rebuilt here no longer counts as custom.
    CustomSQL = false;
}

// With an operator set, the second condition is evaluated before the two are combined, so an
// unknown second property raises even when the first result already decides.
bool TvqDORelation::EvalFixedProps(const TvqDataObject& AObj) const {
    const bool r1 = Evaluate(AObj, FixedProp1, FixedComp1, FixedVal1);
    if (FixedOp == doroNone)
        return r1;
    const bool r2 = Evaluate(AObj, FixedProp2, FixedComp2, FixedVal2);
    return FixedOp == doroAND ? (r1 && r2) : (r1 || r2);
}

// Refuses a name already in FList, whether a definition or an instance. A given SQL condition is
// stored as is and marked custom; otherwise the condition is built from ToFK alone, since this
// overload sets no fixed comparisons.
TvqDORelMgr::RelPtr TvqDORelMgr::RegisterRelationship(const QString& AName, const TvqDOCollection::Ptr& AFrom,
                                                      const TvqDOCollection::Ptr& ATo, const QString& AToFK,
                                                      const QString& ASQLWhere) {
    if (FList.count(AName))
        throw EvqError("Relationship already registered: " + AName.toStdString());
    auto r = std::make_shared<TvqDORelation>();
    r->Name = AName;
    r->FromCol = AFrom;
    r->ToCol = ATo;
    r->ToFK = AToFK;
    if (!ASQLWhere.isEmpty()) {
        r->SQLWhere = ASQLWhere;
        r->CustomSQL = true;
    } else {
        r->BuildSQLWhere();
    }
    FList.emplace(AName, r);
    return r;
}

TvqDORelMgr::RelPtr TvqDORelMgr::RegisterRelationship(const QString& AName, const TvqDOCollection::Ptr& AFrom,
                                                      const TvqDOCollection::Ptr& ATo, const QString& AToFK,
                                                      const QString& AProp1, TvqDORelationComp AComp1,
                                                      uint64_t AVal1, TvqDORelationOp AOp,
                                                      const QString& AProp2, TvqDORelationComp AComp2,
                                                      uint64_t AVal2) {
    // operator[] inserts an empty pointer for a new name, which is then filled. For a name in use,
    // the existing object is overwritten in place, forced to dortDefinition, so every holder of
    // its RelPtr sees the new settings.
    RelPtr& r = FList[AName];
    if (!r)
        r = std::make_shared<TvqDORelation>();
    r->Name = AName;
    r->FromCol = AFrom;
    r->ToCol = ATo;
    r->ToFK = AToFK;
    r->FixedProp1 = AProp1;
    r->FixedComp1 = AComp1;
    r->FixedVal1 = AVal1;
    r->FixedOp = AOp;
    r->FixedProp2 = AProp2;
    r->FixedComp2 = AComp2;
    r->FixedVal2 = AVal2;
    r->RelType = dortDefinition;
    r->IsCached = true;
    r->BuildSQLWhere();
    return r;
}

TvqDORelMgr::RelPtr TvqDORelMgr::GetRelationship(const QString& AName) const {
    auto it = FList.find(AName);
    return it == FList.end() ? nullptr : it->second;
}

// Finds the bucket of the instance's (ToBase, ToFK) and removes only the entry holding this very
// pointer among those with its owner key; an emptied bucket is erased. ToBase, ToFK and OwnerKey
// locate the entry, so they must still hold the values it was indexed with.
void TvqDORelMgr::Unindex(const RelPtr& AInstance) {
    auto it = FInstanceIndex.find(TIndexKey(AInstance->ToBase, AInstance->ToFK));
    if (it == FInstanceIndex.end())
        return;
    auto range = it->second.equal_range(AInstance->OwnerKey);
    for (auto i = range.first; i != range.second; ++i)
        if (i->second == AInstance) {
            it->second.erase(i);
            break;
        }
    if (it->second.empty())
        FInstanceIndex.erase(it);
}

TvqDORelMgr::RelPtr TvqDORelMgr::RegisterRelationshipInstance(const TvqDORelation& ARelation,
                                                              const QString& AInstanceName,
                                                              const TvqDOCollection::Ptr& ACollection,
                                                              uint64_t AOwnerKey) {
    // A previous instance of the same name is unindexed and dropped first, so the name has one
    // entry in both maps; a definition under that name raises instead.
    auto old = FList.find(AInstanceName);
    if (old != FList.end()) {
        if (old->second->RelType != dortInstance)
            throw EvqError("Relationship already registered: " + AInstanceName.toStdString());
        Unindex(old->second);
        FList.erase(old);
    }
    // Copies the definition, keeping its foreign key, fixed conditions and SQL condition, then
    // sets the instance fields. ACollection is dereferenced: its base collection becomes the index
    // key.
    auto r = std::make_shared<TvqDORelation>(ARelation);
    r->Name = AInstanceName;
    r->ToCol = ACollection;
    r->RelType = dortInstance;
    r->OwnerKey = AOwnerKey;
    r->ToBase = ACollection->BaseCollection();
    FList.emplace(AInstanceName, r);
    // Several instances may share one owner key, hence the multimap.
    FInstanceIndex[TIndexKey(r->ToBase, r->ToFK)].emplace(AOwnerKey, r);
    return r;
}

void TvqDORelMgr::UnregisterRelationshipInstance(const QString& AInstanceName,
                                                 const TvqDOCollection* ACollection) {
    auto it = FList.find(AInstanceName);
    if (it == FList.end() || it->second->RelType != dortInstance)
        return;
    // Compared by address: the collection may be in its destructor, where no shared_ptr reaches it.
    const RelPtr r = it->second;
    // An expired target cannot be compared, so the instance is removed. A live target that is
    // another collection means the name now belongs to a newer instance, which is kept.
    auto target = r->ToCol.lock();
    if (target && target.get() != ACollection)
        return;
    Unindex(r);
    FList.erase(it);
}

std::vector<TvqDORelMgr::RelPtr> TvqDORelMgr::FindRelationshipsToBaseColl(const TvqDOCollection* ABase,
                                                                          const QString& AToFK) const {
    std::vector<RelPtr> r;
    // Walks every index key, since an empty AToFK matches all foreign keys of ABase; results come
    // in key order, then owner-key order.
    for (const auto& [key, instances] : FInstanceIndex) {
        if (key.first != ABase || (!AToFK.isEmpty() && key.second != AToFK))
            continue;
        for (const auto& [owner, inst] : instances)
            r.push_back(inst);
    }
    return r;
}

std::vector<TvqDORelMgr::RelPtr> TvqDORelMgr::FindInstances(const TvqDOCollection* ABase,
                                                            const QString& AToFK, uint64_t AOwnerKey) const {
    std::vector<RelPtr> r;
    // One map look-up and one range, with no scan over other bases or foreign keys.
    auto it = FInstanceIndex.find(TIndexKey(ABase, AToFK));
    if (it == FInstanceIndex.end())
        return r;
    auto range = it->second.equal_range(AOwnerKey);
    for (auto i = range.first; i != range.second; ++i)
        r.push_back(i->second);
    return r;
}

QStringList TvqDORelMgr::ForeignKeysOf(const TvqDOCollection* ABase) const {
    QStringList r;
    // Each (base, foreign key) pair is one map key, so each foreign key appears once.
    for (const auto& [key, instances] : FInstanceIndex)
        if (key.first == ABase && !instances.empty() && !key.second.isEmpty())
            r << key.second;
    return r;
}

int TvqDORelMgr::InstanceCount() const {
    int n = 0;
    // Counts index entries, one per indexed instance.
    for (const auto& [key, instances] : FInstanceIndex)
        n += int(instances.size());
    return n;
}
