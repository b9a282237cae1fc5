/*
 * Joins one note to one tag, with a weight and attribute bits, and keeps the note manager's
 * note-tag indexes in step when either key changes. Both ends are looked up through the owning
 * TNoteMgr and its tag manager.
 */
#include "model/NoteTagDO.h"

#include "model/NoteCT.h"

const TvqDOClassInfo& TNoteTag::ClassInfo() {
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TNoteTag>(QStringLiteral("TNoteTag"), TvqDataObject::ClassInfo())
            .Add("NOTE_ID", &TNoteTag::FNoteId)
            .Add("TAG_ID", &TNoteTag::FTagId)
            .Add("CL_WEIGHT", &TNoteTag::FClWeight)
            .Add("NT_ATTR", &TNoteTag::FNtAttr)
            .CheckIndexes({{"NOTE_ID", fiNoteId}, {"NT_ATTR", fiNtAttr}});
    return info;
}

void TNoteTag::SetNoteId(uint64_t AValue) {
    // The old key is kept so the index can move the entry, and an entry outside any note manager
    // skips the index update.
    const uint64_t old = FNoteId;
    UpdateForeignKey(QStringLiteral("NOTE_ID"), AValue);
    SetField(FNoteId, AValue, fiNoteId);
    if (TNoteMgr* m = Mgr())
        m->IdxNoteTagsByNote.Changed(*this, old, AValue);
}

void TNoteTag::SetTagId(uint64_t AValue) {
    const uint64_t old = FTagId;
    UpdateForeignKey(QStringLiteral("TAG_ID"), AValue);
    SetField(FTagId, AValue, fiTagId);
    if (TNoteMgr* m = Mgr())
        m->IdxNoteTagsByTag.Changed(*this, old, AValue);
}

void TNoteTag::InitFields() {
    SetNoteId(0);
    SetTagId(0);
    SetClWeight(0);
    SetNtAttr(0);
}

TNoteMgr* TNoteTag::Mgr() const {
    // Null when the entry is in no collection or its manager is not a TNoteMgr.
    TvqDOCollection* c = BaseCollection() ? BaseCollection()->AsCollection() : nullptr;
    return c ? dynamic_cast<TNoteMgr*>(c->Manager()) : nullptr;
}

std::shared_ptr<TNote> TNoteTag::Note() const {
    TNoteMgr* m = Mgr();
    return m ? m->Note(FNoteId) : nullptr;
}

std::shared_ptr<TTag> TNoteTag::Tag() const {
    TNoteMgr* m = Mgr();
    return m ? m->TagMgr().Tag(FTagId) : nullptr;
}

// A deleted note or tag counts as not found; both ends are reported.
bool TNoteTag::IsValid() {
    ErrMsg.clear();
    auto n = Note();
    if (!n || n->IsDeleted())
        AddValidationError(QStringLiteral("Note not found"));
    auto t = Tag();
    if (!t || t->IsDeleted())
        AddValidationError(QStringLiteral("Tag not found"));
    return ErrMsg.isEmpty();
}

QString TNoteTag::DisplayName() const {
    auto t = Tag();
    return t ? t->DisplayName() : QString();
}

// A linear scan that returns the first entry for that tag which is not deleted, so a deleted entry
// never hides a live one; null when there is none.
TNoteTag::Ptr TNoteTagColl::ForTag(const TvqDOCollection& AColl, uint64_t ATagKey) {
    for (const auto& o : AColl) {
        auto* nt = static_cast<TNoteTag*>(o.get());
        if (nt->TagId() == ATagKey && !nt->IsDeleted())
            return std::static_pointer_cast<TNoteTag>(o);
    }
    return nullptr;
}
