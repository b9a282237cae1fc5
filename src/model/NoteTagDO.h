#pragma once

// TNoteTag: a note under a tag (table "DOCTAG"), with the primary flag and the classification
// weight. Created and deleted by the note manager.

#include "persistence/CollectionDO.h"

class TNote;
class TTag;
class TNoteMgr;

constexpr uint32_t ntaMainTag = 0x0001;
constexpr uint32_t ntaDontIndex = 0x0002;

class TNoteTag : public TvqDataObject {
public:
    VQ_DO_CLASS(TNoteTag)
    enum : int { fiNoteId = 1, fiTagId, fiClWeight, fiNtAttr };
    using Ptr = std::shared_ptr<TNoteTag>;

    uint64_t NoteId() const { return FNoteId; }
    void SetNoteId(uint64_t AValue);
    uint64_t TagId() const { return FTagId; }
    void SetTagId(uint64_t AValue);
    float ClWeight() const { return FClWeight; }
    void SetClWeight(float AValue) { SetField(FClWeight, AValue, fiClWeight); }
    uint32_t NtAttr() const { return FNtAttr; }
    void SetNtAttr(uint32_t AValue) { SetField(FNtAttr, AValue, fiNtAttr); }
    bool IsPrimaryTag() const { return (FNtAttr & ntaMainTag) != 0; }
    void SetIsPrimaryTag(bool AValue) { SetAttr(ntaMainTag, AValue); }

    TNoteMgr* Mgr() const;
    std::shared_ptr<TNote> Note() const;
    std::shared_ptr<TTag> Tag() const;

    void InitFields() override;
    bool IsValid() override;
    QString DisplayName() const override;

private:
    uint64_t FNoteId = 0;
    uint64_t FTagId = 0;
    float FClWeight = 0;
    uint32_t FNtAttr = 0;
};

// Helpers over any collection of note-tag links (the base, or a note's "Note.NoteTags").
struct TNoteTagColl {
    static bool ContainsTag(const TvqDOCollection& AColl, uint64_t ATagKey) {
        return ForTag(AColl, ATagKey) != nullptr;
    }
    static TNoteTag::Ptr ForTag(const TvqDOCollection& AColl, uint64_t ATagKey);
};
