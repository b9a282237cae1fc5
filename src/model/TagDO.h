#pragma once

// TTag: a node of the tag forest (table "TAGDEF"). A tag's path of labels from the root is both
// what the user sees ("Work > Projects", tags line "Work.Projects") and where the library files
// of notes whose primary tag it is are kept (DocFolder/Work/Projects).
//
// Tags arrive from packages and synchronisation, so nothing here trusts the hierarchy: every walk
// up or down keeps a visited set and ends, and a label becomes a folder name only after "/", "\",
// ":" and NUL are replaced (and a label of dots cannot name a parent folder).
//
// Threads: the library's thread only (the user interface's, or the one a tool opened it on);
// other threads reach the model through the message pump and the indexer's adapter.

#include "persistence/CollectionDO.h"

#include <QStringList>

class TTagMgr;

constexpr uint32_t taIndexNeeded = 0x0008;
constexpr uint32_t taImported = 0x0010;
constexpr uint32_t vqNoTagColor = 0xFF000000u;

class TTag : public TvqDataObject {
public:
    VQ_DO_CLASS(TTag)
    enum : int {
        fiParentId = 1,
        fiTagLabel,
        fiTagComment,
        fiTagColor,
        fiDefNoteTempl,
        fiRootFolder,
        fiTagAttr
    };
    using Ptr = std::shared_ptr<TTag>;

    // --- columns
    uint64_t ParentId() const { return FParentId; }
    void SetParentId(uint64_t AValue);
    const QString& TagLabel() const { return FTagLabel; }
    void SetTagLabel(const QString& AValue) { SetField(FTagLabel, AValue, fiTagLabel); }
    const QString& TagComment() const { return FTagComment; }
    void SetTagComment(const QString& AValue) { SetField(FTagComment, AValue, fiTagComment); }
    uint32_t TagColor() const { return FTagColor; }
    void SetTagColor(uint32_t AValue) { SetField(FTagColor, AValue, fiTagColor); }
    uint64_t DefNoteTempl() const { return FDefNoteTempl; }
    void SetDefNoteTempl(uint64_t AValue) { SetField(FDefNoteTempl, AValue, fiDefNoteTempl); }
    const QString& RootFolderValue() const { return FRootFolder; }
    void SetRootFolderValue(const QString& AValue) { SetField(FRootFolder, AValue, fiRootFolder); }
    uint32_t TagAttr() const { return FTagAttr; }
    void SetTagAttr(uint32_t AValue) { SetField(FTagAttr, AValue, fiTagAttr); }

    // The common attribute tests without the generic property access (hot paths over all tags).
    bool IsSystemTag() const { return (FTagAttr & doaSystem) != 0; }
    bool IsLive() const {
        return DOState() != dosDeletedVirtual && DOState() != dosDeletedPhysical && !(FTagAttr & doaDeleted);
    }

    bool IndexNeeded() const { return (FTagAttr & taIndexNeeded) != 0; }
    void SetIndexNeeded(bool AValue) { SetAttr(taIndexNeeded, AValue); }
    bool GetIndexNeeded() const { return IndexNeeded(); }

    void InitFields() override;
    bool CanDelete() override;
    // The translated label for a system tag, otherwise the label.
    QString DisplayName() const override;
    QString CommentOrLabel() const;

    // --- hierarchy
    TTagMgr* Mgr() const;
    Ptr Parent() const;
    // The tag itself, then its ancestors up to the root (a cycle or a missing parent ends it).
    std::vector<TTag*> PathToRoot() const;
    int Level() const { return int(PathToRoot().size()); }
    // The "Tag.Childs" relation.
    TvqDOCollection::Ptr Childs();
    // Every descendant, depth first, children in label order, the tag itself excluded.
    std::vector<Ptr> AllChilds() const;
    // True when ATag is this tag or one of its ancestors.
    bool HasAncestorOrSelf(const TTag* ATag) const;

    QString GetTagsLine() const;
    QString GetFullText() const;
    QString DisplayTags(int ALevel) const;
    uint32_t GetColor() const;

    // --- folders
    // The label as one folder name: "/", "\", ":" and NUL become "_"; "", "." and ".." become
    // underscores, so a folder name never leaves its parent.
    static QString FolderName(const QString& ALabel);
    QString RootFolder(bool AWithoutBase = false) const;

    // --- words
    static QString WordsInLabel(const QString& ALabel);
    QString WordsInLabel() const { return WordsInLabel(FTagLabel); }

    // Moves the tag under ANewParent (null: a root tag), moving its folder. False, with nothing
    // changed, for a system tag, a system parent, the tag itself or one of its descendants, a
    // target folder that exists, or a failed folder move.
    bool UpdateParent(TTag* ANewParent);
    // Renames the tag and moves its folder; raises when the tags line or the folder is taken, or
    // when the move fails (the label is then restored).
    void RenameTag(const QString& ANewLabel);

private:
    uint64_t FParentId = 0;
    QString FTagLabel;
    QString FTagComment;
    uint32_t FTagColor = vqNoTagColor;
    uint64_t FDefNoteTempl = 0;
    QString FRootFolder;
    uint32_t FTagAttr = 0;
};

// The base collection of tags (table "TAGDEF"). Tags have no code field: look-ups by label scan.
class TTagColl : public TvqDOCollection {
public:
    using TvqDOCollection::TvqDOCollection;
    using Ptr = std::shared_ptr<TTagColl>;
    static Ptr Create(TBaseCT2* AManager, uint64_t AKeyStamp);

    TTag::Ptr Tag(uint64_t AKey) { return AKey ? ItemAs<TTag>(AKey) : nullptr; }
    // First live tag of AColl whose label equals AName, or, for a system tag, whose translated label
    // does (exact comparison).
    static TTag::Ptr TagByName(const TvqDOCollection& AColl, const QString& AName);
    TTag::Ptr TagByName(const QString& AName) const { return TagByName(*this, AName); }
    // First live tag whose tags line equals ALine exactly.
    static TTag::Ptr TagByTagsLine(const TvqDOCollection& AColl, const QString& ALine);
    TTag::Ptr TagByTagsLine(const QString& ALine) const { return TagByTagsLine(*this, ALine); }
    // Adds to ATarget every live tag of AColl whose lower-case label contains ASubstring.
    static void KeywordLabelFilter(const TvqDOCollection& AColl, const QString& ASubstring,
                                   TvqDOCollection& ATarget);
};

bool VqTagMatchesName(const TTag& ATag, const QString& AName);
