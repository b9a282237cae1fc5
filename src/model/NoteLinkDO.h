#pragma once

// TNoteLink: a typed, ordered link between two notes (table "DOCLINK"). Each end numbers its
// links in one sequence: SEQ_NUM holds the target's position in its high 16 bits (SeqNumFrom) and
// the source's position in its low 16 bits (SeqNumTo).

#include "persistence/CollectionDO.h"

class TNote;
class TNoteMgr;

constexpr uint32_t nlaSyncParentTags = 0x0001;

enum TNoteLinkType : int {
    nltFact = 0,
    nltRelated = 1,
    nltPart = 2,
    nltResolve = 3,
    nltVersion = 4,
    nltAbstract = 5,
    nltEffect = 6,
    nltSequence = 7,
};
constexpr int vqNoteLinkTypeCount = 8;

// A set of link types: bit t for type t; a type above 7 is never in a set.
using TNoteLinkTypes = uint8_t;
constexpr TNoteLinkTypes VqLinkTypeBit(int AType) {
    return AType >= 0 && AType < vqNoteLinkTypeCount ? TNoteLinkTypes(1u << AType) : TNoteLinkTypes(0);
}

enum TNoteTypeConstraint : int { ntcAny = 0, ntcNote = 1, ntcResource = 2 };

struct TNoteLinkInfo {
    const char* Name;
    const char* Comment;
    TNoteTypeConstraint FromType;
    TNoteTypeConstraint ToType;
};
// Indexed by type and direction (0: seen from the source, 1: seen from the target).
extern const TNoteLinkInfo NoteLinkInfos[vqNoteLinkTypeCount][2];

class TNoteLink : public TvqDataObject {
public:
    VQ_DO_CLASS(TNoteLink)
    enum : int { fiFromId = 1, fiToId, fiLinkAttr, fiSeqNum, fiLinkType, fiLinkLabel, fiLinkNote };
    using Ptr = std::shared_ptr<TNoteLink>;

    uint64_t FromId() const { return FFromId; }
    void SetFromId(uint64_t AValue);
    uint64_t ToId() const { return FToId; }
    void SetToId(uint64_t AValue);
    uint32_t LinkAttr() const { return FLinkAttr; }
    void SetLinkAttr(uint32_t AValue) { SetField(FLinkAttr, AValue, fiLinkAttr); }
    int32_t SeqNum() const { return FSeqNum; }
    void SetSeqNum(int32_t AValue) { SetField(FSeqNum, AValue, fiSeqNum); }
    TNoteLinkType LinkType() const { return FLinkType; }
    void SetLinkType(TNoteLinkType AValue) { SetField(FLinkType, AValue, fiLinkType); }
    const QString& LinkLabel() const { return FLinkLabel; }
    void SetLinkLabel(const QString& AValue) { SetField(FLinkLabel, AValue, fiLinkLabel); }
    uint64_t LinkNote() const { return FLinkNote; }
    void SetLinkNote(uint64_t AValue);

    uint16_t SeqNumFrom() const { return uint16_t(uint32_t(FSeqNum) >> 16); }
    void SetSeqNumFrom(uint16_t AValue) {
        SetSeqNum(int32_t((uint32_t(AValue) << 16) | (uint32_t(FSeqNum) & 0xFFFFu)));
    }
    uint16_t SeqNumTo() const { return uint16_t(uint32_t(FSeqNum) & 0xFFFFu); }
    void SetSeqNumTo(uint16_t AValue) { SetSeqNum(int32_t((uint32_t(FSeqNum) & 0xFFFF0000u) | AValue)); }

    TNoteMgr* Mgr() const;
    std::shared_ptr<TNote> FromNote() const;
    std::shared_ptr<TNote> ToNote() const;
    // The other end of the link seen from ANote; null when ANote is neither end.
    std::shared_ptr<TNote> OtherNote(const TNote* ANote) const;
    // The same; raises "Mutual note not found" when ANote is neither end.
    std::shared_ptr<TNote> MutualNote(const TNote* ANote, bool& AIsTarget) const;

    static QString NameWithDirection(int AType, int ADirection);
    QString TypeNameWithDirection(int ADirection) const;
    QString DisplayName() const override { return TypeNameWithDirection(0); }

    void InitFields() override;
    bool IsValid() override;

private:
    uint64_t FFromId = 0;
    uint64_t FToId = 0;
    uint32_t FLinkAttr = 0;
    int32_t FSeqNum = 0;
    TNoteLinkType FLinkType = nltFact;
    QString FLinkLabel;
    uint64_t FLinkNote = 0;
};
