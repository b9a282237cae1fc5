/*
 * Manages the tag tree stored in TAGDEF: it loads the tree, creates the built-in system tags, and
 * answers tree queries by scanning the loaded collection or a parent-to-children index built from
 * it. It also parses and normalizes tag text (dotted tag lines, comma lists, keyword filters) and
 * keeps the MRU list and the research tag in the preference store. Index requests are queued and
 * are flushed to the indexer only after a transaction saves. File actions go through a
 * TResourceFileTxn whose token is written to a token table, and each load of a file database
 * recovers the journals left by killed runs. Deleting and merging tags rewire the note links and
 * reindex the affected notes before the tag goes.
 */
#include "model/TagCT.h"

#include "model/ModelIndexMarks.h"
#include "model/NoteDO.h"
#include "model/NoteTagDO.h"

#include "core/BestFitAscii.h"
#include "core/Exception.h"
#include "core/FileOps.h"
#include "core/LocaleMgr.h"
#include "persistence/NumText.h"

#include <algorithm>
#include <unordered_set>

// Listed so that every parent comes before its children, because CreateDefaultObjects finds
// parents by label among the tags made so far; each entry gives the label, the parent label (null
// for a root), the comment, the color and the hidden flag.
const std::vector<TTagMgr::TSystemTag>& TTagMgr::SystemTags() {
    static const std::vector<TSystemTag> tags = {
        {VQ_TR("_Unclassified"), nullptr, VQ_TR("Unclassified documents"), 0xFFFF0000u, false},
        {VQ_TR("_Content"), nullptr, VQ_TR("Paragraph content types"), vqNoTagColor, true},
        {VQ_TR("IndexBucketCritical"), "_Content", VQ_TR("Critical indexed content"), vqNoTagColor, false},
        {VQ_TR("IndexBucketImportant"), "_Content", VQ_TR("Important indexed content"), vqNoTagColor, false},
        {VQ_TR("IndexBucketNormal"), "_Content", VQ_TR("Regular indexed content"), vqNoTagColor, false},
        {VQ_TR("Keywords"), "_Content", "", vqNoTagColor, false},
        {VQ_TR("Description"), "_Content", "", vqNoTagColor, false},
        {VQ_TR("Author"), "_Content", "", vqNoTagColor, false},
        {VQ_TR("Title"), "_Content", "", vqNoTagColor, false},
        {VQ_TR("URL"), "_Content", "", vqNoTagColor, false},
        {VQ_TR("Length"), "_Content", "", vqNoTagColor, false},
        {VQ_TR("Comments"), "_Content", "", vqNoTagColor, false},
        {VQ_TR("GPSLong"), "_Content", VQ_TR("Longitude"), vqNoTagColor, false},
        {VQ_TR("GPSLat"), "_Content", VQ_TR("Latitude"), vqNoTagColor, false},
        {VQ_TR("CameraLens"), "_Content", VQ_TR("Camera and Lens"), vqNoTagColor, false},
        {VQ_TR("ShootingParameters"), "_Content", VQ_TR("Picture shot parameters"), vqNoTagColor, false},
        {VQ_TR("Album"), "_Content", "", vqNoTagColor, false},
        {VQ_TR("Genre"), "_Content", "", vqNoTagColor, false},
        {VQ_TR("_Type"), nullptr, VQ_TR("General document type"), vqNoTagColor, true},
        {VQ_TR("_AutoClassified"), nullptr, VQ_TR("Auto-classified documents"), 0xFFFFA500u, false},
        {VQ_TR("_Imported"), nullptr, VQ_TR("Imported notes"), 0xFFFFA500u, false},
        {VQ_TR("_Recent"), nullptr, VQ_TR("Recent notes"), 0xFFFFFF00u, false},
        {VQ_TR("_ToDo"), nullptr, VQ_TR("Action lists to do"), 0xFF00008Bu, false},
        {VQ_TR("_Favorites"), nullptr, VQ_TR("Favorite notes"), 0xFF9ACD32u, false},
    };
    return tags;
}

// A preference store is required. Null file ops and a null indexer fall back to the local file ops
// and the built-in no-op indexer, and the file transaction uses the same file ops as the manager.
TTagMgr::TTagMgr(TSQLiteDAL* ADAL, IPrefStore* APrefs, IFileOps* AFileOps, IModelIndexer* AIndexer)
    : TBaseCT2(ADAL), Tags(TTagColl::Create(this, 0)), IdxChilds(Tags.get(), TTag::fiParentId),
      FPrefs(APrefs), FFileOps(AFileOps ? AFileOps : &VqLocalFileOps()),
      FIndexer(AIndexer ? AIndexer : &FNoIndexer) {
    if (!FPrefs)
        throw EvqError("TTagMgr needs a preference store");
    FFileTxn.SetFileOps(FFileOps);
}

TTagMgr::~TTagMgr() = default;

QString TTagMgr::DocFolder() const {
    return FDocFolder;
}

// The file transaction is kept on the same file ops, so recorded actions and recovery act on the
// same file system.
void TTagMgr::SetFileOps(IFileOps* AOps) {
    FFileOps = AOps ? AOps : &VqLocalFileOps();
    FFileTxn.SetFileOps(FFileOps);
}

// Null restores the built-in no-op indexer, so FIndexer is never null.
void TTagMgr::SetIndexer(IModelIndexer* AIndexer) {
    FIndexer = AIndexer ? AIndexer : &FNoIndexer;
}

// Tags joins the transaction, and the "Tag.Childs" relationship links each tag to its children
// through PARENT_ID.
void TTagMgr::SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) {
    TBaseCT2::SetRelationships(ARelMgr);
    RegisterDSInTransaction(Tags);
    RelMgr()->RegisterRelationship(QStringLiteral("Tag.Childs"), Tags, Tags, QStringLiteral("PARENT_ID"));
}

void TTagMgr::LoadObjects() {
    // IsLoaded stays false until the whole load succeeds, so a throw midway leaves the manager
    // marked as not loaded.
    IsLoaded = false;
    Tags->Clear(true);
    Tags->BuildFieldsMap(QStringLiteral("TAGDEF"));
    // The table is created before the special fields are defined and the rows are read, so a new
    // database loads with an empty tree.
    CreateTableInDatabase(*Tags);
    Tags->DefineSpecialFields(QStringLiteral("UUID"), QString(), QStringLiteral("TAG_LABEL"), QString(),
                              QStringLiteral("TAG_ATTR"));
    Tags->RefreshFromDatabase();
    // Indexes PARENT_ID for SQL lookups of children by parent key.
    ExecCmd(QStringLiteral("create index if not exists TAGDEF_PARENT_ID on TAGDEF (PARENT_ID)"));
    VqInstallIndexMarks(*DAL(), imcTag);
    // Journals are named after the database file, so recovery runs only for a database on disk,
    // not for an unnamed or ":memory:" one.
    if (const QString& db = DAL()->DatabaseName(); !db.isEmpty() && db != QLatin1String(":memory:"))
        RecoverFileJournals();
    // State cached by an earlier load is reset: the children index, the reserved-tag cache, and
    // the research tag, which is read again on next use.
    IdxChilds.Invalidate();
    FReserved.clear();
    FResearchTagRead = false;
    FPrefs->RegisterMRU(MRUList);
    IsLoaded = true;
}

void TTagMgr::CreateDefaultObjects() {
    TvqCTTransaction txn(*this);
    QHash<QString, TTag::Ptr> made;
    for (const TSystemTag& s : SystemTags()) {
        const QString label = QString::fromLatin1(s.Label);
        // Parents are looked up by label among the tags handled so far; an entry with no parent
        // becomes a root tag.
        TTag::Ptr parent = s.Parent ? made.value(QString::fromLatin1(s.Parent)) : nullptr;
        const int before = Tags->Count();
        TTag::Ptr tag = CreateDefaultTag(parent.get(), label, QString::fromLatin1(s.Comment));
        // CreateDefaultTag returns an existing tag of that name unchanged, so only a grown count
        // shows that the tag is new; only new tags get the default color and hidden flag, and the
        // user's settings on existing ones are kept.
        if (Tags->Count() != before) { // created now
            tag->SetTagColor(s.Color);
            tag->SetIsHidden(s.Hidden);
        }
        made.insert(label, tag);
    }
    txn.Commit();
    // Cleared so that FindReservedTag rescans and finds the system tags made here.
    FReserved.clear();
}

TTag::Ptr TTagMgr::CreateTag(TTag* AParent, const QString& ALabel) {
    auto tag = Tags->CreateObjectAs<TTag>();
    tag->SetParentId(AParent ? AParent->Key() : 0);
    tag->SetTagLabel(ALabel);
    // Tags made directly under the system "_Type" or "_Content" tags stay out of the MRU list;
    // every other new tag, roots included, is added to it.
    const bool typeOrContent =
        AParent && AParent->IsSystem() &&
        (AParent->TagLabel() == QLatin1String("_Type") || AParent->TagLabel() == QLatin1String("_Content"));
    if (!typeOrContent)
        FPrefs->AddToMRU(MRUList, tag->Key());
    return tag;
}

// Idempotent: an existing child with a matching name is returned as it stands, without setting its
// comment or system flag.
TTag::Ptr TTagMgr::CreateDefaultTag(TTag* AParent, const QString& ALabel, const QString& AComment) {
    if (auto existing = ChildNamed(AParent ? AParent->Key() : 0, ALabel))
        return existing;
    auto tag = Tags->CreateObjectAs<TTag>();
    tag->SetParentId(AParent ? AParent->Key() : 0);
    tag->SetTagLabel(ALabel);
    tag->SetTagComment(AComment);
    tag->SetIsSystem(true);
    tag->SetIsHidden(false);
    return tag;
}

std::vector<TTag::Ptr> TTagMgr::RootTagList() const {
    return ChildList(0);
}

// Scans every tag on each call and lists only live ones; a tag whose parent key is its own key is
// left out of its own list, so it never appears as its own child.
std::vector<TTag::Ptr> TTagMgr::ChildList(uint64_t AParentKey) const {
    std::vector<TTag::Ptr> out;
    for (const auto& o : *Tags) {
        auto* t = static_cast<TTag*>(o.get());
        if (t->ParentId() == AParentKey && t->IsLive() && (AParentKey == 0 || t->Key() != AParentKey))
            out.push_back(std::static_pointer_cast<TTag>(o));
    }
    return out;
}

// Returns the first live child whose name matches by VqTagMatchesName, or null; each call scans
// the whole collection through ChildList.
TTag::Ptr TTagMgr::ChildNamed(uint64_t AParentKey, const QString& ALabel) const {
    for (const auto& c : ChildList(AParentKey))
        if (VqTagMatchesName(*c, ALabel))
            return c;
    return nullptr;
}

// The query collection is owned by the given garbage collector and is filled with the root tags
// found at the time of the call.
TvqDOCollection::Ptr TTagMgr::RootTags(TvqGarbageCollector& AGC) const {
    auto q = TvqDOCollection::CreateQuery(Tags, &AGC);
    for (const auto& t : RootTagList())
        q->Add(t->Key(), t);
    return q;
}

// Built in one pass, so a whole-tree walk looks up children by parent key instead of rescanning
// for each tag; self-parented tags are left out as in ChildList, and root tags sit under key 0.
QHash<uint64_t, std::vector<TTag::Ptr>> TTagMgr::ChildIndex() const {
    QHash<uint64_t, std::vector<TTag::Ptr>> index;
    for (const auto& o : *Tags) {
        auto* t = static_cast<TTag*>(o.get());
        if (t->IsLive() && t->ParentId() != t->Key())
            index[t->ParentId()].push_back(std::static_pointer_cast<TTag>(o));
    }
    return index;
}

// Builds a fresh children index for a single walk; a caller that walks several times can build the
// index once and use the static overload.
void TTagMgr::AllChildsFiltered(TTag* ATag, const QString& ASubstring, int ALevel, QStringList& AList) const {
    AllChildsFiltered(ChildIndex(), ATag, ASubstring, ALevel, AList);
}

void TTagMgr::AllChildsFiltered(const TChildIndex& AIndex, TTag* ATag, const QString& ASubstring, int ALevel,
                                QStringList& AList) {
    const QString sub = ASubstring.toLower();
    const uint64_t start = ATag ? ATag->Key() : 0;
    // Levels below 1 count as 1; level 1 is the root tags.
    const int first = std::max(ALevel, 1);
    // The display names along the walk by depth (names[0] at level 1): a listed text is a slice of
    // it, so no tag's path is looked up again.
    std::vector<QString> names;
    if (ATag) {
        // Read backwards so that the root lands at names[0] and the start tag last.
        const std::vector<TTag*> path = ATag->PathToRoot();
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            names.push_back((*it)->DisplayName());
    }
    const size_t startDepth = names.size();
    // Depth first, a tag before its children. Every tag is in the list of its one parent, so the
    // walk can come back only to where it started (a chain that loops through the start tag):
    // the start is the one tag skipped, and no visited set is needed.
    struct TFrame {
        const std::vector<TTag::Ptr>* Kids;
        size_t Next;
    };
    std::vector<TFrame> stack;
    // Pushes a frame only for a tag that has children; the pointer into AIndex stays valid because
    // the index is not changed during the walk.
    auto open = [&](uint64_t AKey) {
        const auto it = AIndex.constFind(AKey);
        if (it != AIndex.cend() && !it->empty())
            stack.push_back({&*it, 0});
    };
    open(start);
    while (!stack.empty()) {
        // Taken afresh on each turn, since open can grow the stack and move its frames.
        TFrame& frame = stack.back();
        if (frame.Next == frame.Kids->size()) {
            stack.pop_back();
            continue;
        }
        TTag* tag = (*frame.Kids)[frame.Next++].get();
        if (ATag && tag->Key() == start)
            continue;
        // The stack size is the level below the start: e.g. starting at a level-2 tag (startDepth
        // 2), its children are at depth 3 and their children at depth 4.
        const size_t depth = startDepth + stack.size();
        // Dropping the names deeper than the parent discards the previous branch before the
        // current name is added.
        names.resize(depth - 1);
        names.push_back(tag->DisplayName());
        // Hidden and system tags are not listed, but their children still are, since the walk
        // opens every tag.
        if (int(depth) >= first && !(tag->TagAttr() & doaHidden) && !tag->IsSystemTag() &&
            (sub.isEmpty() || tag->TagLabel().contains(sub, Qt::CaseInsensitive))) {
            // Reserves room for the names plus three characters per " > " separator; e.g. with
            // first 2 and the path Root, Work, Proj, the text is "Work > Proj".
            qsizetype size = 0;
            for (size_t d = size_t(first) - 1; d < depth; ++d)
                size += names[d].size() + 3;
            QString text;
            text.reserve(size);
            for (size_t d = size_t(first) - 1; d < depth; ++d) {
                if (d > size_t(first) - 1)
                    text += QStringLiteral(" > ");
                text += names[d];
            }
            if (!text.isEmpty())
                AList << text;
        }
        open(tag->Key());
    }
}

// Walks the dotted line from the root, one name per level, skipping empty parts: e.g. "Work.Proj"
// finds Work, or makes it with ACreate, then Proj under it, and returns Proj. Without ACreate a
// missing part gives null; new tags go through CreateTag and so into the MRU list.
TTag::Ptr TTagMgr::EnsureValidTagLine(const QString& ALine, bool ACreate) {
    if (ALine.isEmpty())
        return nullptr;
    TTag::Ptr cur;
    for (const QString& part : ALine.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        TTag::Ptr next = ChildNamed(cur ? cur->Key() : 0, part);
        if (!next) {
            if (!ACreate)
                return nullptr;
            next = CreateTag(cur.get(), part);
        }
        cur = next;
    }
    return cur;
}

// Returns the deepest tag along the line that exists, or null when even the first name is not a
// root tag; e.g. with only Work present, "Work.Proj" gives Work.
TTag::Ptr TTagMgr::FindCommonRootTagLine(const QString& ALine) const {
    TTag::Ptr cur;
    for (const QString& part : ALine.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        TTag::Ptr next = ChildNamed(cur ? cur->Key() : 0, part);
        if (!next)
            break;
        cur = next;
    }
    return cur;
}

// Keeps whatever precedes the tag's own display name in its tags line and appends the new label,
// so it relies on the line ending with that name; e.g. a line ending in "Proj" renamed to "Plan"
// ends in "Plan". A null tag, or one with an empty line, gives an empty string.
QString TTagMgr::FutureTagsLine(const TTag* ATag, const QString& ANewLabel) {
    if (!ATag)
        return {};
    const QString line = ATag->GetTagsLine();
    if (line.isEmpty())
        return {};
    const QString own = ATag->DisplayName();
    return line.left(line.size() - own.size()) + ANewLabel;
}

// Items are separated by commas or by any character up to 0x20; a double-quoted item may hold
// commas and spaces, and a doubled quote inside it stands for one quote. E.g. a b, "c,d" ,"e""f"
// gives a, b, c,d and e"f, and ",," gives two empty items.
QStringList TTagMgr::SplitCommaText(const QString& AText) {
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = AText.size();
    auto isSep = [](QChar c) {
        return c == QLatin1Char(',') || c.unicode() <= 0x20;
    };
    while (i < n) {
        // Leading blanks are skipped but a comma is not, so an empty item between two commas is
        // still produced.
        while (i < n && AText.at(i).unicode() <= 0x20 && AText.at(i) != QLatin1Char(','))
            ++i;
        if (i >= n)
            break;
        QString item;
        if (AText.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                if (AText.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && AText.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    // A closing quote ends the item; an unclosed quote runs to the end of the
                    // text.
                    ++i;
                    break;
                }
                item += AText.at(i++);
            }
        } else {
            while (i < n && !isSep(AText.at(i)))
                item += AText.at(i++);
        }
        out << item;
        // At most one comma is consumed after an item; blanks before a further comma are skipped
        // by the next round, which then yields an empty item.
        while (i < n && AText.at(i).unicode() <= 0x20 && AText.at(i) != QLatin1Char(','))
            ++i;
        if (i < n && AText.at(i) == QLatin1Char(','))
            ++i;
    }
    return out;
}

bool TTagMgr::KeywordFilter(const QString& AKeywords, TvqDOCollection& AColl) const {
    if (AKeywords.isEmpty()) {
        AColl.Clear(true);
        return false;
    }
    // An empty collection stands for all tags: they are filtered straight from the base.
    const bool all = AColl.Count() == 0;
    // Copied out before the collection is cleared below, since the source may be the collection
    // itself.
    const std::vector<TvqDataObjectPtr> source = all ? Tags->Items() : AColl.Items();
    // Keywords with capitals are dropped entirely, so "Work" filters nothing while "work" still
    // matches a tag named Work through the case-insensitive search; if every keyword is dropped,
    // the collection ends empty.
    QStringList words;
    for (const QString& w : SplitCommaText(AKeywords))
        // A keyword is compared with the lower-case tags line as given: one that changes when
        // lowered can never occur in it.
        if (!w.isEmpty() && w == w.toLower())
            words << w;
    // Rebuilt in one pass: removing members one by one costs a scan each.
    // A keyword without "." can only occur inside one name of the path, so the whole line is
    // built only for keywords that hold a ".".
    QStringList plain, dotted;
    // E.g. "proj" is tried against each name along the tag's path, and "work.proj" against the
    // whole tags line.
    for (const QString& w : words)
        (w.contains(QLatin1Char('.')) ? dotted : plain) << w;
    std::vector<TvqDataObjectPtr> kept;
    for (const auto& o : source) {
        auto* tag = static_cast<TTag*>(o.get());
        // Non-live tags are skipped only when taken from the base; a given collection is filtered
        // as it stands.
        if (all && !tag->IsLive())
            continue;
        bool keep = false;
        const auto path = tag->PathToRoot();
        for (size_t i = 0; i < path.size() && !keep; ++i) {
            const QString name = path[i]->DisplayName();
            for (const QString& w : plain)
                if (name.contains(w, Qt::CaseInsensitive)) {
                    keep = true;
                    break;
                }
        }
        if (!keep && !dotted.isEmpty()) {
            const QString line = tag->GetTagsLine();
            for (const QString& w : dotted)
                if (line.contains(w, Qt::CaseInsensitive)) {
                    keep = true;
                    break;
                }
        }
        if (keep)
            kept.push_back(o);
    }
    // The collection is replaced by the kept tags, and the result is true when at least one is
    // kept.
    AColl.Clear(true);
    for (const auto& o : kept)
        AColl.Add(o->Key(), o);
    return AColl.Count() > 0;
}

// Turns text into a name of ASCII letters, digits, '-' and '_'. The first character is kept,
// uppercased if it is a lower-case letter. A space followed by a word character is removed and
// that character uppercased, and other spaces vanish. An apostrophe becomes '-' and any other
// character '_'. E.g. "rock 'n roll" gives "Rock-nRoll".
QString TTagMgr::NormalizeTagName(const QString& AText) {
    const QString s = VqBestFitAscii(AText);
    // Text with no best-fit ASCII form yields an empty name.
    if (s.isEmpty())
        return s;
    auto isWord = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
               u == '_';
    };
    auto upper = [](QChar c) {
        return (c.unicode() >= 'a' && c.unicode() <= 'z') ? QChar(c.unicode() - 32) : c;
    };
    QString out;
    out.reserve(s.size());
    out += upper(s.at(0));
    for (qsizetype i = 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char(' ')) {
            if (i + 1 < s.size() && isWord(s.at(i + 1))) {
                out += upper(s.at(i + 1));
                ++i;
            }
        } else if (c == QLatin1Char('\'')) {
            out += QLatin1Char('-');
        } else if (isWord(c)) {
            out += c;
        } else {
            out += QLatin1Char('_');
        }
    }
    return out;
}

// MRU keys whose tag is gone or deleted are skipped here, not removed from the preference.
TvqDOCollection::Ptr TTagMgr::GetMRUCollection(TvqGarbageCollector& AGC) const {
    auto q = TvqDOCollection::CreateQuery(Tags, &AGC);
    for (uint64_t k : FPrefs->MRUKeys(MRUList))
        if (auto t = Tag(k); t && !t->IsDeleted())
            q->Add(k, t);
    return q;
}

TTag::Ptr TTagMgr::GetResearchTag() {
    if (!FResearchTagRead) {
        // The preference is read once and cached; text that does not parse as an unsigned number
        // gives key 0.
        FResearchTag = VqTextToUInt(FPrefs->GetString(PrefResearchTag, QString())).value_or(0);
        FResearchTagRead = true;
    }
    auto tag = Tag(FResearchTag);
    // A deleted or missing tag gives null, but the stored key is kept.
    return tag && !tag->IsDeleted() ? tag : nullptr;
}

// Null stores an empty preference and key 0; the read flag is set so that GetResearchTag uses the
// new key without reading the preference again.
void TTagMgr::SetResearchTag(TTag* ATag) {
    FResearchTag = ATag ? ATag->Key() : 0;
    FResearchTagRead = true;
    FPrefs->SetString(PrefResearchTag, ATag ? VqUIntToText(ATag->Key()) : QString());
}

// Looks up a system tag by exact label and caches its key; a cached key whose tag is gone or
// deleted falls back to a rescan, which takes the first non-deleted system tag with that label.
TTag::Ptr TTagMgr::FindReservedTag(const QString& ALabel) {
    if (auto it = FReserved.constFind(ALabel); it != FReserved.cend())
        if (auto tag = Tag(*it); tag && !tag->IsDeleted())
            return tag;
    for (const auto& o : *Tags) {
        auto* t = static_cast<TTag*>(o.get());
        if (t->IsSystem() && !t->IsDeleted() && t->TagLabel() == ALabel) {
            FReserved.insert(ALabel, t->Key());
            return std::static_pointer_cast<TTag>(o);
        }
    }
    return nullptr;
}

// Null when the content tag does not exist; otherwise the live child of it with a matching name.
TTag::Ptr TTagMgr::TagContentOf(const QString& ALabel) {
    auto content = TagContent();
    if (!content)
        return nullptr;
    return ChildNamed(content->Key(), ALabel);
}

// Asks the indexer directly, not through the request queue, to rebuild every non-deleted tag
// flagged as needing it.
void TTagMgr::IndexTagsAtStartup() {
    for (const auto& o : *Tags) {
        auto* t = static_cast<TTag*>(o.get());
        if (!t->IsDeleted() && t->IndexNeeded())
            FIndexer->RebuildTag(t->Key());
    }
}

// --- index requests and transactions -------------------------------------------------------------

void TTagMgr::RequestRebuildTag(uint64_t ATagKey) {
    // Key 0, the root, is never rebuilt.
    if (ATagKey)
        FPending.push_back({rkRebuildTag, ATagKey});
}
void TTagMgr::RequestDropTag(uint64_t ATagKey) {
    FPending.push_back({rkDropTag, ATagKey});
}
void TTagMgr::RequestDropNote(uint64_t ANoteKey) {
    FPending.push_back({rkDropNote, ANoteKey});
}
void TTagMgr::RequestQueueNote(uint64_t ANoteKey) {
    FPending.push_back({rkQueueNote, ANoteKey});
}

void TTagMgr::FlushIndexRequests() {
    // The queue is taken out and emptied first, so the next transaction starts with no requests.
    auto pending = std::move(FPending);
    FPending.clear();
    std::unordered_set<uint64_t> dropped;
    // Drops are gathered from the whole batch first, so a note both queued and dropped in the same
    // transaction is only dropped, whichever came first: e.g. queue 7 then drop 7 sends only
    // DropNote(7).
    for (const auto& [kind, key] : pending)
        if (kind == rkDropTag || kind == rkDropNote)
            dropped.insert(key);
    for (const auto& [kind, key] : pending) {
        switch (kind) {
        case rkDropTag:
            FIndexer->DropTag(key);
            break;
        case rkDropNote:
            FIndexer->DropNote(key);
            break;
        case rkQueueNote:
            if (!dropped.count(key))
                FIndexer->QueueNote(key);
            break;
        case rkRebuildTag:
            break;
        }
    }
    // Tags last: a tag's statistics are drawn from its notes', so its job must come after the
    // jobs of the notes changed in the same transaction. Once per tag, never for a tag that is
    // gone.
    std::unordered_set<uint64_t> done;
    // Tag(key) also skips a tag that no longer exists even though no drop was requested for it.
    for (const auto& [kind, key] : pending)
        if (kind == rkRebuildTag && !dropped.count(key) && done.insert(key).second && Tag(key))
            FIndexer->RebuildTag(key);
}

void TTagMgr::SaveTransaction(TvqDOCollection* ACollection) {
    // A failed save rolls back (see RollbackTransaction), file actions included.
    TBaseCT2::SaveTransaction(ACollection);
    // Deletions held back until the database no longer points at the files.
    FFileTxn.Commit();
    // Index requests go out only after the save and the file commit, so the indexer never sees
    // changes that could still be rolled back.
    FlushIndexRequests();
}

bool TTagMgr::HasTransactionRecords() const {
    // A non-empty token means this transaction journaled file actions, which need a token row
    // written with it.
    return !FFileTxn.Token().isEmpty();
}

// Rows of transactions that finished earlier are deleted, as their journals are gone, and the
// current token is inserted, so its row commits or rolls back with the database changes, and
// Recover reads that row.
void TTagMgr::WriteTransactionRecords() {
    const QString& table = TResourceFileTxn::TokenTable();
    for (const QString& done : FFileTxn.TakeFinishedTokens())
        ExecCmd(QStringLiteral("delete from ") + table + QStringLiteral(" where TOKEN=") + VqSqlQuote(done));
    if (!FFileTxn.Token().isEmpty())
        ExecCmd(QStringLiteral("insert into ") + table + QStringLiteral(" (TOKEN) values (") +
                VqSqlQuote(FFileTxn.Token()) + QLatin1Char(')'));
}

void TTagMgr::RecoverFileJournals() {
    const QString& table = TResourceFileTxn::TokenTable();
    // The token table must exist before Recover queries it; journals are named after the database,
    // so the journal prefix is set to its path for this run's transactions too.
    ExecCmd(QStringLiteral("create table if not exists ") + table +
            QStringLiteral(" (TOKEN text primary key)"));
    FFileTxn.SetFileOps(FFileOps);
    FFileTxn.SetJournalPrefix(DAL()->DatabaseName());
    TResourceFileTxn::Recover(
        *FFileOps, DAL()->DatabaseName(),
        [&](const QString& AToken) {
            // A token found in the table marks its journal's transaction as committed.
            return DAL()->QueryInt(QStringLiteral("select count(*) from ") + table +
                                   QStringLiteral(" where TOKEN=") + VqSqlQuote(AToken)) > 0;
        },
        [&](const QString& AToken) {
            ExecCmd(QStringLiteral("delete from ") + table + QStringLiteral(" where TOKEN=") +
                    VqSqlQuote(AToken));
        });
    PruneFileTokens();
}

void TTagMgr::PruneFileTokens() {
    // The last committed token of every run stays behind (its row goes only with the next file
    // transaction of the same run). Rows whose journal is gone are finished; under the write lock
    // no other process can commit a row whose journal the listing below has missed, since its
    // journal is written before its transaction begins.
    const QString& table = TResourceFileTxn::TokenTable();
    TSQLiteTransaction txn(*DAL());
    const QStringList live = TResourceFileTxn::JournalTokens(DAL()->DatabaseName());
    QStringList stale;
    // Every token row without a journal file is collected and then removed in a single delete.
    for (const QString& token : DAL()->QueryList(QStringLiteral("select TOKEN from ") + table))
        if (!live.contains(token))
            stale << VqSqlQuote(token);
    if (!stale.isEmpty())
        ExecCmd(QStringLiteral("delete from ") + table + QStringLiteral(" where TOKEN in (") +
                stale.join(QLatin1Char(',')) + QLatin1Char(')'));
    txn.Commit();
}

void TTagMgr::RollbackTransaction() {
    TBaseCT2::RollbackTransaction();
    // Folders and files moved in the transaction go back to where the database says they are.
    FFileTxn.Rollback();
    // Index requests queued for the abandoned changes are discarded.
    ForgetIndexRequests();
    // A rollback re-reads changed rows without the typed setters: the indexes start over.
    IdxChilds.Invalidate();
    // Every tag's cached collections are dropped so that they are rebuilt from the restored rows.
    for (const auto& o : *Tags)
        o->FreeCachedCollections();
}

// --- deleting and merging ------------------------------------------------------------------------

void TTagMgr::DeleteTag(TTag* ATag) {
    // A null or already deleted tag is ignored; a system tag, or a tag that refuses deletion,
    // throws before anything changes.
    if (!ATag || ATag->IsDeleted())
        return;
    if (ATag->IsSystemTag())
        throw EvqError("System tags can not be deleted");
    if (!ATag->CanDelete())
        throw EvqError(ATag->ErrMsg.toStdString());
    // Without a note-link source the tag is deleted with no link cleanup.
    if (FNoteLinks) {
        // A snapshot: removing changes the tag's links.
        for (const auto& nt : FNoteLinks->NoteTagsOfTag(ATag->Key())) {
            if (nt->IsDeleted())
                continue;
            auto note = nt->Note();
            if (note)
                note->RemoveTag(nt.get());
            // A link that still names the tag (its note's walk skipped it) must not dangle.
            if (!nt->IsDeleted() && nt->TagId() == ATag->Key())
                FNoteLinks->DeleteNoteTag(nt.get());
            // The tag's label was among the note's indexed words.
            if (note && !note->IsDeleted())
                note->IndexDocument();
        }
    }
    // The index drop is queued before the physical delete and goes out only when the transaction
    // saves.
    RequestDropTag(ATag->Key());
    ATag->Delete(dodmPhysical);
    // Cleared so that no cached reserved key points at the deleted tag.
    FReserved.clear();
}

void TTagMgr::MergeTags(TTag* ATarget, TTag* ASource) {
    // Null tags are ignored. Merging a tag into itself throws before anything changes, and so does
    // a system source or a target inside the source's subtree, where moving the children would
    // make a loop.
    if (!ATarget || !ASource)
        return;
    if (ATarget == ASource || ATarget->Key() == ASource->Key())
        throw EvqError("A tag can not be merged into itself");
    if (ATarget->HasAncestorOrSelf(ASource))
        throw EvqError("A tag can not be merged into one of its own tags");
    if (ASource->IsSystemTag())
        throw EvqError("System tags can not be deleted");
    if (FNoteLinks) {
        for (const auto& nt : FNoteLinks->NoteTagsOfTag(ASource->Key())) {
            // Links already moved or deleted are skipped, as the snapshot may still hold them.
            if (nt->IsDeleted() || nt->TagId() != ASource->Key())
                continue;
            if (auto note = nt->Note()) {
                note->UpdateTag(nt.get(), ATarget);
                note->IndexDocument(); // indexed with the target's label now
            }
        }
    }
    // Child tags are moved under the target before the source is deleted; a child that cannot be
    // moved throws with its tags line.
    for (const auto& child : ChildList(ASource->Key()))
        if (!child->UpdateParent(ATarget))
            throw EvqError("The tag " + child->GetTagsLine().toStdString() + " can not be moved");
    DeleteTag(ASource);
    // The target's rebuild is queued after the source's drop, and FlushIndexRequests sends
    // rebuilds last.
    RequestRebuildTag(ATarget->Key());
}

// Counts every tag not deleted, whether live or not.
int TTagMgr::ObjectCount() const {
    int n = 0;
    for (const auto& o : Tags->Items())
        n += o->IsDeleted() ? 0 : 1;
    return n;
}
