/*
 * Implements the tag data object and its collection: field registration, parent links kept in the
 * manager's child index, walks up and down the hierarchy, and the folder moves behind renames and
 * re-parenting. Upward walks go through PathToRoot, which stops at a key it has already met, so a
 * cyclic parent chain ends instead of looping; tags lines, level displays, colors and ancestor
 * tests are built on it. A tag reaches its manager through its collection, and without one, parent
 * and child lookups come back empty. UpdateParent and RenameTag change the field first, compare
 * the computed folder before and after, move the folder, and put the field back when the move is
 * refused.
 */
#include "model/TagDO.h"

#include "model/TagCT.h"

#include "acquisition/UrlUtils.h"
#include "core/Exception.h"
#include "core/FileOps.h"
#include "core/LocaleMgr.h"

#include <QFileInfo>

#include <algorithm>
#include <unordered_set>

// Built once, on the first call, as a function-local static shared by every tag.
const TvqDOClassInfo& TTag::ClassInfo() {
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TTag>(QStringLiteral("TTag"), TvqDataObject::ClassInfo())
            .Add("PARENT_ID", &TTag::FParentId)
            .Add("TAG_LABEL", &TTag::FTagLabel)
            .Add("TAG_COMMENT", &TTag::FTagComment)
            .Add("TAG_COLOR", &TTag::FTagColor)
            .Add("DEF_NOTE_TEMPL", &TTag::FDefNoteTempl)
            .Add("ROOT_FOLDER", &TTag::FRootFolder)
            .Add("TAG_ATTR", &TTag::FTagAttr)
            .CheckIndexes({{"PARENT_ID", fiParentId}, {"TAG_ATTR", fiTagAttr}});
    return info;
}

void TTag::SetParentId(uint64_t AValue) {
    // Captured before the change so the child index can move the tag from the old parent's list to
    // the new one.
    const uint64_t old = FParentId;
    UpdateForeignKey(QStringLiteral("PARENT_ID"), AValue); // moves it between "Tag.Childs" instances
    SetField(FParentId, AValue, fiParentId);
    if (TTagMgr* m = Mgr())
        m->IdxChilds.Changed(*this, old, AValue);
}

void TTag::InitFields() {
    // Through the setters: a new row stores the fields marked changed.
    SetParentId(0);
    SetTagLabel(QString());
    SetTagComment(QString());
    SetTagColor(vqNoTagColor);
    SetDefNoteTempl(0);
    SetRootFolderValue(QString());
    SetTagAttr(0);
}

bool TTag::CanDelete() {
    // Cleared first so a message from an earlier refusal does not linger; only live children block
    // the delete.
    ErrMsg.clear();
    TTagMgr* mgr = Mgr();
    if (mgr && !mgr->ChildList(Key()).empty()) {
        AddValidationError(QStringLiteral("Other tags are linked under this tag"));
        return false;
    }
    return true;
}

QString TTag::DisplayName() const {
    // System tags are stored under their raw label and shown translated.
    return IsSystemTag() ? t(FTagLabel) : FTagLabel;
}

QString TTag::CommentOrLabel() const {
    // The comment wins when non-empty; either text goes through translation.
    return FTagComment.isEmpty() ? t(FTagLabel) : t(FTagComment);
}

TTagMgr* TTag::Mgr() const {
    // Null when the tag is in no collection or its manager is not a TTagMgr.
    TvqDOCollection* c = BaseCollection() ? BaseCollection()->AsCollection() : nullptr;
    return c ? dynamic_cast<TTagMgr*>(c->Manager()) : nullptr;
}

TTag::Ptr TTag::Parent() const {
    // A tag naming itself as parent is treated as a root, and a deleted parent reads as none.
    if (FParentId == 0 || FParentId == Key())
        return nullptr;
    TTagMgr* mgr = Mgr();
    if (!mgr)
        return nullptr;
    TTag::Ptr p = mgr->Tag(FParentId);
    return p && !p->IsDeleted() ? p : nullptr;
}

std::vector<TTag*> TTag::PathToRoot() const {
    // The tag comes first and the root last: C under B under A gives [C, B, A]. The walk stops at
    // a root, a missing or non-live parent, or a key already on the path.
    std::vector<TTag*> path;
    TTag* cur = const_cast<TTag*>(this);
    TTagMgr* mgr = Mgr();
    // Hierarchies are shallow: a linear check finds a cycle; a set takes over for deep chains.
    std::unordered_set<uint64_t> deep;
    auto seen = [&](const TTag* ATag) {
        if (path.size() < 64)
            return std::any_of(path.begin(), path.end(),
                               [&](const TTag* p) { return p->Key() == ATag->Key(); });
        // From 64 entries on, the set is filled from the path once; afterwards each push also adds
        // its key there.
        if (deep.empty())
            for (const TTag* p : path)
                deep.insert(p->Key());
        return deep.count(ATag->Key()) != 0;
    };
    while (cur && !seen(cur)) {
        path.push_back(cur);
        if (!deep.empty())
            deep.insert(cur->Key());
        if (!mgr || cur->FParentId == 0)
            break;
        TTag::Ptr p = mgr->Tag(cur->FParentId);
        cur = p && p->IsLive() ? p.get() : nullptr;
    }
    return path;
}

bool TTag::HasAncestorOrSelf(const TTag* ATag) const {
    if (!ATag)
        return false;
    // Compares both pointer and key, so another instance with the same key also counts.
    for (TTag* t : PathToRoot())
        if (t == ATag || t->Key() == ATag->Key())
            return true;
    return false;
}

TvqDOCollection::Ptr TTag::Childs() {
    TTagMgr* m = Mgr();
    return m ? m->IdxChilds.Related(*this, QStringLiteral("Tag.Childs")) : nullptr;
}

std::vector<TTag::Ptr> TTag::AllChilds() const {
    std::vector<TTag::Ptr> out;
    TTagMgr* mgr = Mgr();
    if (!mgr)
        return out;
    // Built once per call; the walk is depth-first with each level sorted by raw label. Example: A
    // with children "b" and "a", where "a" has child "c", gives a, c, b. The seen set keeps this
    // tag and any cycle out.
    const auto index = mgr->ChildIndex();
    std::unordered_set<uint64_t> seen{Key()};
    std::function<void(uint64_t)> walk = [&](uint64_t AKey) {
        auto kids = index.value(AKey);
        std::stable_sort(kids.begin(), kids.end(), [](const TTag::Ptr& a, const TTag::Ptr& b) {
            return a->TagLabel() < b->TagLabel();
        });
        for (const auto& k : kids) {
            if (!seen.insert(k->Key()).second)
                continue;
            out.push_back(k);
            walk(k->Key());
        }
    };
    walk(Key());
    return out;
}

QString TTag::GetTagsLine() const {
    // Joins display names root first with dots: [C, B, A] gives "A.B.C".
    const auto path = PathToRoot();
    QString line;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!line.isEmpty() || it != path.rbegin())
            line += QLatin1Char('.');
        line += (*it)->DisplayName();
    }
    return line;
}

QString TTag::GetFullText() const {
    return DisplayTags(1);
}

QString TTag::DisplayTags(int ALevel) const {
    const auto path = PathToRoot();
    // Levels count from the root as 1. With path [C, B, A], ALevel 2 gives "B > C", ALevel 1
    // (GetFullText) gives "A > B > C", and ALevel 4 gives an empty string.
    const int level = int(path.size());
    if (level < ALevel)
        return {};
    QString text;
    // path[0] is this tag (at `level`), path[level - 1] the root (level 1).
    for (int l = std::max(ALevel, 1); l <= level; ++l) {
        if (!text.isEmpty() || l > std::max(ALevel, 1))
            text += QStringLiteral(" > ");
        text += path[size_t(level - l)]->DisplayName();
    }
    return text;
}

uint32_t TTag::GetColor() const {
    // The first color set on the way up wins, so a tag without one shows its nearest ancestor's; 0
    // and vqNoTagColor both mean unset.
    for (TTag* t : PathToRoot())
        if (t->FTagColor != 0 && t->FTagColor != vqNoTagColor)
            return t->FTagColor;
    return vqNoTagColor;
}

QString TTag::FolderName(const QString& ALabel) {
    // Path separators, ':' and NUL become '_'. Example: "a/b:c" gives "a_b_c", while "" and "."
    // give "_" and ".." gives "__".
    QString n = ALabel;
    for (QChar& c : n)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() == 0)
            c = QLatin1Char('_');
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        n = QString(std::max<qsizetype>(n.size(), 1), QLatin1Char('_'));
    // File systems take 255 bytes a name: a longer label gets a folder cut on a character
    // boundary (the label itself stays whole).
    return VqCutUtf8(n, 255);
}

QString TTag::RootFolder(bool AWithoutBase) const {
    QString rel;
    std::unordered_set<uint64_t> seen;
    const TTag* cur = this;
    TTagMgr* mgr = Mgr();
    // Climbs until a tag with its own ROOT_FOLDER, prepending each label's folder name. Example: A
    // has root folder "/x", C under B under A: rel "B/C/", result "/x/B/C", or "B/C" without base.
    // With no root folder anywhere, the manager's DocFolder is the base.
    while (cur && cur->FRootFolder.isEmpty() && seen.insert(cur->Key()).second) {
        rel = FolderName(cur->FTagLabel) + QLatin1Char('/') + rel;
        TTag::Ptr p = (mgr && cur->FParentId) ? mgr->Tag(cur->FParentId) : nullptr;
        cur = p && !p->IsDeleted() ? p.get() : nullptr;
    }
    if (cur && !seen.insert(cur->Key()).second)
        cur = nullptr; // a cycle: root the path in the library
    if (!AWithoutBase) {
        const QString base = cur ? cur->FRootFolder : (mgr ? mgr->DocFolder() : QString());
        rel = base + QLatin1Char('/') + rel;
    }
    if (rel.endsWith(QLatin1Char('/')))
        rel.chop(1);
    return rel;
}

QString TTag::WordsInLabel(const QString& ALabel) {
    QString out;
    out.reserve(ALabel.size() + 8);
    // A space goes before an uppercase letter after a non-uppercase one, and before a digit after
    // a non-digit: "MyTag2Go" gives "My Tag 2 Go".
    for (qsizetype i = 0; i < ALabel.size(); ++i) {
        const QChar c = ALabel.at(i);
        if (i > 0) {
            const QChar p = ALabel.at(i - 1);
            if ((c.isUpper() && !p.isUpper()) || (c.isDigit() && !p.isDigit()))
                out += QLatin1Char(' ');
        }
        out += c;
    }
    return out;
}

bool TTag::UpdateParent(TTag* ANewParent) {
    // Refused for a system tag on either side; returns true when the folder is unchanged or was
    // moved.
    if (IsSystem() || (ANewParent && ANewParent->IsSystem()))
        return false;
    // Under itself or a descendant, every walk up the hierarchy would loop.
    if (ANewParent && ANewParent->HasAncestorOrSelf(this))
        return false;
    TTagMgr* mgr = Mgr();
    IFileOps& ops = mgr ? mgr->FileOps() : VqLocalFileOps();
    const QString oldFolder = RootFolder();
    const uint64_t oldParent = FParentId;
    // Remembered so a refused move leaves the change marks as they were, not just the value.
    const bool wasChanged = (UpdMap() >> fiParentId) & 1;
    auto restore = [&] {
        SetParentId(oldParent);
        if (!wasChanged)
            ClearUpdated(fiParentId);
        return false;
    };
    SetParentId(ANewParent ? ANewParent->Key() : 0);
    const QString newFolder = RootFolder();
    if (newFolder == oldFolder)
        return true;
    // An existing folder at the target is never merged into, so the move is refused.
    if (ops.Exists(newFolder))
        return restore();
    // Journaled with the transaction: a crash before the commit puts the folder back.
    if (ops.Exists(oldFolder) &&
        !(mgr ? mgr->FileTxn().Move(oldFolder, newFolder) : VqMovePath(ops, oldFolder, newFolder)))
        return restore();
    return true;
}

void TTag::RenameTag(const QString& ANewLabel) {
    if (ANewLabel == FTagLabel)
        return;
    TTagMgr* mgr = Mgr();
    // Looks up, without creating, the line the tag would have after the rename; any tag already
    // there blocks it.
    if (mgr && mgr->EnsureValidTagLine(TTagMgr::FutureTagsLine(this, ANewLabel), false))
        throw EvqError("A tag with the same name already exists.");
    IFileOps& ops = mgr ? mgr->FileOps() : VqLocalFileOps();
    const QString oldLabel = FTagLabel;
    const bool wasChanged = (UpdMap() >> fiTagLabel) & 1;
    const QString oldFolder = RootFolder();
    SetTagLabel(ANewLabel);
    const QString newFolder = RootFolder();
    auto fail = [&](const std::string& AWhy) {
        SetTagLabel(oldLabel);
        if (!wasChanged)
            ClearUpdated(fiTagLabel);
        throw EvqError(AWhy);
    };
    // With no folder on disk, or the same folder name, only the label changes.
    if (newFolder == oldFolder || !ops.Exists(oldFolder))
        return;
    // Renaming onto a folder that exists would leave the files behind: refuse.
    if (ops.Exists(newFolder))
        fail("A folder with the same name already exists in the library.");
    QString err;
    if (!(mgr ? mgr->FileTxn().Move(oldFolder, newFolder, &err)
              : VqMovePath(ops, oldFolder, newFolder, &err)))
        fail("The tag folder could not be moved: " + err.toStdString());
}

// --- TTagColl -------------------------------------------------------------------------------------

TTagColl::Ptr TTagColl::Create(TBaseCT2* AManager, uint64_t AKeyStamp) {
    return std::make_shared<TTagColl>(TTag::ClassInfo(), AManager, AKeyStamp);
}

bool VqTagMatchesName(const TTag& ATag, const QString& AName) {
    // Matches the raw label, or for a system tag also its translated label.
    return ATag.TagLabel() == AName || (ATag.IsSystemTag() && t(ATag.TagLabel()) == AName);
}

TTag::Ptr TTagColl::TagByName(const TvqDOCollection& AColl, const QString& AName) {
    for (const auto& o : AColl) {
        auto* tag = static_cast<TTag*>(o.get());
        if (tag->IsLive() && VqTagMatchesName(*tag, AName))
            return std::static_pointer_cast<TTag>(o);
    }
    return nullptr;
}

TTag::Ptr TTagColl::TagByTagsLine(const TvqDOCollection& AColl, const QString& ALine) {
    for (const auto& o : AColl) {
        auto* tag = static_cast<TTag*>(o.get());
        if (!tag->IsLive())
            continue;
        // The line ends with the tag's own name: a cheap test before building the whole line.
        const QString name = tag->DisplayName();
        // A tag whose display name does not end the line cannot have that line.
        if (!ALine.endsWith(name))
            continue;
        if (tag->GetTagsLine() == ALine)
            return std::static_pointer_cast<TTag>(o);
    }
    return nullptr;
}

void TTagColl::KeywordLabelFilter(const TvqDOCollection& AColl, const QString& ASubstring,
                                  TvqDOCollection& ATarget) {
    for (const auto& o : AColl) {
        auto* tag = static_cast<TTag*>(o.get());
        // Only the label is lowercased, not ASubstring, so a match needs a lowercase substring.
        if (!tag->IsDeleted() && tag->TagLabel().toLower().contains(ASubstring))
            ATarget.Add(o->Key(), o);
    }
}
