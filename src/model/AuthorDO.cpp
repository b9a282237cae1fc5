/*
 * Implements the author, group and tag records: their field tables, their foreign-key setters and
 * the look-ups that lead from a record back to its TAuthorMgr. Each record finds its manager
 * through its base collection. From the manager it reaches the infrastructure manager for
 * pictures, the group collection or its related collections. A record outside such a collection
 * gets null or empty results.
 */
#include "model/AuthorDO.h"

#include "model/AuthorCT.h"
#include "model/InfraCT.h"

#include "persistence/NumText.h"

namespace {

// The cached relation collection of the owner. One that came back unread (made while a
// transaction is open) is filled from the base collection in memory; deleted members are dropped.
std::shared_ptr<TvqDOCollection> RelatedCollection(TvqDataObject& AOwner, const QString& ARelName,
                                                   const TvqDOCollection::Ptr& ABase, const QString& AFK) {
    bool wasCached = false;
    auto coll = AOwner.GetCachedCollection(ARelName, &wasCached);
    // A new cached collection is filled once by scanning every base item whose foreign-key field
    // equals the owner's key; keys already present are not added twice.
    if (!wasCached && ABase) {
        const TvqDOFieldMap* fk = ABase->DSLink().GetPropMap(AFK);
        if (fk)
            for (const auto& o : ABase->Items())
                if (uint64_t(VqValueToInt(o->GetPropValue(fk->FieldIndex))) == AOwner.Key() &&
                    !coll->Contains(o->Key()))
                    coll->Add(o->Key(), o);
    }
    // The deleted-members filter is applied on every call, cached or not.
    coll->Filtered(dofoDeleted);
    return coll;
}

TAuthorMgr* ManagerOf(const TvqDataObject& AObj) {
    IvqDOCollection* c = AObj.BaseCollection();
    TvqDOCollection* coll = c ? c->AsCollection() : nullptr;
    // Null when the record has no base collection or when its manager is not a TAuthorMgr.
    return coll ? dynamic_cast<TAuthorMgr*>(coll->Manager()) : nullptr;
}

} // namespace

// --- TAuthor ------------------------------------------------------------------------------------

const TvqDOClassInfo& TAuthor::ClassInfo() {
    // Fields are added in the order of the fi constants (AUT_NAME = 1 .. AUT_ATTR = 5).
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TAuthor>(QStringLiteral("TAuthor"), TvqDataObject::ClassInfo())
            .Add("AUT_NAME", &TAuthor::FAutName)
            .Add("AUT_LANG", &TAuthor::FAutLang)
            .Add("AUT_EMAIL", &TAuthor::FAutEmail)
            .Add("AUT_GROUP", &TAuthor::FAutGroup)
            .Add("AUT_ATTR", &TAuthor::FAutAttr)
            .CheckIndexes({{"AUT_NAME", fiAutName}, {"AUT_ATTR", fiAutAttr}});
    return info;
}

void TAuthor::SetAutGroup(uint64_t AValue) {
    // Runs before SetField, while FAutGroup still holds the previous group.
    UpdateForeignKey(QStringLiteral("AUT_GROUP"), AValue);
    SetField(FAutGroup, AValue, fiAutGroup);
}

QString TAuthor::PictureCodeFor(uint64_t AAuthorID) {
    // PictureCodeFor(42) gives "AuthorPicture.42".
    return PicturePrefix + VqUIntToText(AAuthorID);
}

QString TAuthor::PictureCode() const {
    return PictureCodeFor(AuthorID());
}

TInfraMgr* TAuthor::Infra() const {
    TAuthorMgr* m = ManagerOf(*this);
    return m ? m->InfraMgr() : nullptr;
}

QByteArray TAuthor::Picture() {
    TInfraMgr* infra = Infra();
    if (!infra)
        return {};
    bool empty = true;
    TDicImgPtr img = infra->FindImageForKey(PictureCode(), &empty);
    // Empty both when no record has the code and when the record holds no bytes.
    return img && !empty ? img->Img() : QByteArray();
}

void TAuthor::SetPicture(QIODevice& AStream) {
    TInfraMgr* infra = Infra();
    // Unlike Picture, a missing infrastructure manager is an error here.
    if (!infra)
        throw EvqError("The author has no picture store");
    infra->SetImageForKey(PictureCode(), AStream);
}

std::shared_ptr<TAuthorGroup> TAuthor::Group() {
    TAuthorMgr* m = ManagerOf(*this);
    if (!m || FAutGroup == 0)
        return nullptr;
    auto g = m->AuthorGroups()->ItemAs<TAuthorGroup>(FAutGroup);
    // A group key of 0, an unknown group or a deleted one all give null.
    return g && !g->IsDeleted() ? g : nullptr;
}

std::shared_ptr<TvqDOCollection> TAuthor::Skills() {
    TAuthorMgr* m = ManagerOf(*this);
    return RelatedCollection(*this, QStringLiteral("Author.Tags"), m ? m->AuthorTags() : nullptr,
                             QStringLiteral("AUT_ID"));
}

// --- TAuthorGroup -------------------------------------------------------------------------------

const TvqDOClassInfo& TAuthorGroup::ClassInfo() {
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TAuthorGroup>(QStringLiteral("TAuthorGroup"), TvqDataObject::ClassInfo())
            .Add("GRP_LABEL", &TAuthorGroup::FGrpLabel)
            .CheckIndexes({{"GRP_LABEL", fiGrpLabel}});
    return info;
}

std::shared_ptr<TvqDOCollection> TAuthorGroup::Authors() {
    TAuthorMgr* m = ManagerOf(*this);
    return RelatedCollection(*this, QStringLiteral("AuthorGroup.Authors"), m ? m->Authors() : nullptr,
                             QStringLiteral("AUT_GROUP"));
}

bool TAuthorGroup::CanDelete() {
    ErrMsg.clear();
    // Without a manager the count is skipped and the group can always be deleted. ErrMsg is
    // cleared first, so only this call's message remains.
    if (ManagerOf(*this) && Authors()->Count() > 0) {
        AddValidationError(QStringLiteral("Some authors are assigned to this group"));
        return false;
    }
    return true;
}

// --- TAuthorTag ---------------------------------------------------------------------------------

const TvqDOClassInfo& TAuthorTag::ClassInfo() {
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TAuthorTag>(QStringLiteral("TAuthorTag"), TvqDataObject::ClassInfo())
            .Add("AUT_ID", &TAuthorTag::FAutId)
            .Add("TAG_ID", &TAuthorTag::FTagId)
            .Add("SKILL_LVL", &TAuthorTag::FSkillLvl)
            .CheckIndexes({{"AUT_ID", fiAutId}, {"SKILL_LVL", fiSkillLvl}});
    return info;
}

void TAuthorTag::SetAutId(uint64_t AValue) {
    // As in SetAutGroup, the foreign key is moved while FAutId still holds the old author.
    UpdateForeignKey(QStringLiteral("AUT_ID"), AValue);
    SetField(FAutId, AValue, fiAutId);
}
