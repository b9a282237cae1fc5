/*
 * Stores a typed link between two notes and keeps the note manager's link indexes in step with it.
 * Each key setter records the old value, updates the foreign key and the field, then moves the
 * link in the manager's index from the old key to the new one. Both ends are looked up through the
 * TNoteMgr that owns the link's collection. Display names come from NoteLinkInfos by type and
 * direction, except for labelled Related links and for Fact links whose target has a document
 * type.
 */
#include "model/NoteLinkDO.h"

#include "model/NoteCT.h"

#include "core/Exception.h"
#include "core/LocaleMgr.h"

// Each row holds the two directions of one link type. Related has the same entry in both
// directions because a related link reads the same from either end. NameWithDirection translates
// these names when they are read.
const TNoteLinkInfo NoteLinkInfos[vqNoteLinkTypeCount][2] = {
    {{VQ_TR("Facts"), VQ_TR("A fact that illustrate the current note"), ntcNote, ntcResource},
     {VQ_TR("Note"), VQ_TR("A note illustrated by the current fact"), ntcResource, ntcNote}},
    {{VQ_TR("Related"), VQ_TR("A note related to the current note"), ntcNote, ntcNote},
     {VQ_TR("Related"), VQ_TR("A note related to the current note"), ntcNote, ntcNote}},
    {{VQ_TR("Parts"), VQ_TR("A detailed part of the current note"), ntcNote, ntcNote},
     {VQ_TR("Master note"), VQ_TR("The parent note that includes the current note"), ntcNote, ntcNote}},
    {{VQ_TR("Solution"), VQ_TR("A solution applicable to the described problem"), ntcNote, ntcNote},
     {VQ_TR("Problem"), VQ_TR("A problem resolved by the described solution"), ntcNote, ntcNote}},
    {{VQ_TR("Previous version"), VQ_TR("The previous version of the current note"), ntcAny, ntcAny},
     {VQ_TR("Next version"), VQ_TR("The next version of the current note"), ntcAny, ntcAny}},
    {{VQ_TR("Generic rule"), VQ_TR("A generic description of the current concrete fact"), ntcNote, ntcNote},
     {VQ_TR("Concrete cases"), VQ_TR("A concrete example of the current abstract description"), ntcNote,
      ntcNote}},
    {{VQ_TR("Effects"), VQ_TR("A target note on which the current note has an effect"), ntcNote, ntcNote},
     {VQ_TR("Causes"), VQ_TR("A cause of the current described effect"), ntcNote, ntcNote}},
    {{VQ_TR("Next"), VQ_TR("The next note or resource, in a sequence"), ntcAny, ntcAny},
     {VQ_TR("Previous"), VQ_TR("The previous note or resource, in a sequence"), ntcAny, ntcAny}},
};

const TvqDOClassInfo& TNoteLink::ClassInfo() {
    // Built on the first call and shared by every later call; it adds the link's columns to the
    // base data-object class info.
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TNoteLink>(QStringLiteral("TNoteLink"), TvqDataObject::ClassInfo())
            .Add("FROM_ID", &TNoteLink::FFromId)
            .Add("TO_ID", &TNoteLink::FToId)
            .Add("LINK_ATTR", &TNoteLink::FLinkAttr)
            .Add("SEQ_NUM", &TNoteLink::FSeqNum)
            .Add("LINK_TYPE", &TNoteLink::FLinkType)
            .Add("LINK_LABEL", &TNoteLink::FLinkLabel)
            .Add("LINK_NOTE", &TNoteLink::FLinkNote)
            .CheckIndexes({{"FROM_ID", fiFromId}, {"LINK_NOTE", fiLinkNote}});
    return info;
}

void TNoteLink::SetFromId(uint64_t AValue) {
    // The old key is kept so that the index can take the link out of the old key's bucket.
    const uint64_t old = FFromId;
    UpdateForeignKey(QStringLiteral("FROM_ID"), AValue);
    SetField(FFromId, AValue, fiFromId);
    // A link that is not yet in a note manager's collection has no index to update.
    if (TNoteMgr* m = Mgr())
        m->IdxLinksByFrom.Changed(*this, old, AValue);
}

void TNoteLink::SetToId(uint64_t AValue) {
    const uint64_t old = FToId;
    UpdateForeignKey(QStringLiteral("TO_ID"), AValue);
    SetField(FToId, AValue, fiToId);
    if (TNoteMgr* m = Mgr())
        m->IdxLinksByTo.Changed(*this, old, AValue);
}

void TNoteLink::SetLinkNote(uint64_t AValue) {
    const uint64_t old = FLinkNote;
    UpdateForeignKey(QStringLiteral("LINK_NOTE"), AValue);
    SetField(FLinkNote, AValue, fiLinkNote);
    if (TNoteMgr* m = Mgr())
        m->IdxLinksByNote.Changed(*this, old, AValue);
}

// The fields are reset through the setters, so the indexes see each key go to 0.
void TNoteLink::InitFields() {
    SetFromId(0);
    SetToId(0);
    SetLinkAttr(0);
    SetSeqNum(0);
    SetLinkType(nltFact);
    SetLinkLabel(QString());
    SetLinkNote(0);
}

TNoteMgr* TNoteLink::Mgr() const {
    // Null when the link is in no collection or its manager is not a TNoteMgr, so every lookup
    // below returns null.
    TvqDOCollection* c = BaseCollection() ? BaseCollection()->AsCollection() : nullptr;
    return c ? dynamic_cast<TNoteMgr*>(c->Manager()) : nullptr;
}

std::shared_ptr<TNote> TNoteLink::FromNote() const {
    TNoteMgr* m = Mgr();
    return m ? m->Note(FFromId) : nullptr;
}

std::shared_ptr<TNote> TNoteLink::ToNote() const {
    TNoteMgr* m = Mgr();
    return m ? m->Note(FToId) : nullptr;
}

std::shared_ptr<TNote> TNoteLink::OtherNote(const TNote* ANote) const {
    if (!ANote)
        return nullptr;
    // The source end is checked first, so for a self-link (from equals to) the note itself is
    // returned.
    if (ANote->Key() == FFromId)
        return ToNote();
    if (ANote->Key() == FToId)
        return FromNote();
    return nullptr;
}

std::shared_ptr<TNote> TNoteLink::MutualNote(const TNote* ANote, bool& AIsTarget) const {
    // For a self-link the source test wins and AIsTarget stays false.
    AIsTarget = false;
    if (ANote && ANote->Key() == FFromId)
        return ToNote();
    if (ANote && ANote->Key() == FToId) {
        AIsTarget = true;
        return FromNote();
    }
    throw EvqError("Mutual note not found");
}

QString TNoteLink::NameWithDirection(int AType, int ADirection) {
    // Out-of-range input, such as type 8 or direction 2, gives an empty name instead of reading
    // past the table.
    if (AType < 0 || AType >= vqNoteLinkTypeCount || ADirection < 0 || ADirection > 1)
        return {};
    return t(QString::fromLatin1(NoteLinkInfos[AType][ADirection].Name));
}

QString TNoteLink::TypeNameWithDirection(int ADirection) const {
    // A labelled Related link shows its label in both directions.
    if (FLinkType == nltRelated && !FLinkLabel.isEmpty())
        return FLinkLabel;
    // A Fact link seen from its source is named after the target's document type, looked up as a
    // tag. For example, a target with DocType 0 falls through to the table name "Facts".
    if (ADirection == 0 && FLinkType == nltFact) {
        if (auto target = ToNote(); target && target->DocType() != 0)
            if (TNoteMgr* m = Mgr())
                if (auto type = m->TagMgr().Tag(target->DocType()))
                    return type->DisplayName();
    }
    return NameWithDirection(FLinkType, ADirection);
}

bool TNoteLink::IsValid() {
    // Both ends are checked, so one call can report two errors; a deleted note counts as missing.
    ErrMsg.clear();
    auto from = FromNote();
    if (!from || from->IsDeleted())
        AddValidationError(QStringLiteral("Origin linked note not found"));
    auto to = ToNote();
    if (!to || to->IsDeleted())
        AddValidationError(QStringLiteral("Target linked note not found"));
    return ErrMsg.isEmpty();
}
