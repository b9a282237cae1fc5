/*
 * Defines how a note is stored and what a single note can do: its column map and field setters,
 * its body as rich text, and its tags, links, template, versions and resource file path. A note
 * reaches its relations through Mgr(), the TNoteMgr that owns its collection, and reads them from
 * that manager's in-memory foreign-key indexes. Without a manager most queries return empty or
 * null, while the raw relation collections throw. Tag changes and removals walk the targets of
 * fact and part links with a visited set, so cyclic links end. A version link runs from the newer
 * note (source) to the older one (target). TNoteColl adds address look-ups, filtered queries and
 * counts over the notes.
 */
#include "model/NoteDO.h"

#include "model/AuthorCT.h"
#include "model/ModelSvc.h"
#include "model/NoteCT.h"

#include "core/Exception.h"
#include "core/FileOps.h"
#include "core/LocaleMgr.h"
#include "persistence/NumText.h"
#include "platform/MimeApps.h"
#include "richtext/RichText.h"
#include "richtext/RichTextVM.h"

#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QtEndian>

#include <unordered_set>
#include <utility>

// Built once, on first use. Each column name is bound to the member that holds it. DOC_BODY is
// marked deferred. CheckIndexes pairs three columns with the field indexes (fiDocBody, fiDocTitle,
// fiDocStats) that the setters pass to SetField.
const TvqDOClassInfo& TNote::ClassInfo() {
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TNote>(QStringLiteral("TNote"), TvqDataObject::ClassInfo())
            .Add("DOC_TYPE", &TNote::FDocType)
            .Add("DOC_BODY", &TNote::FDocBody)
            .Add("DOC_CREATED_ON", &TNote::FDocCreatedOn)
            .Add("DOC_UPDATED_ON", &TNote::FDocUpdatedOn)
            .Add("DOC_RATING", &TNote::FDocRating)
            .Add("DOC_LANG", &TNote::FDocLang)
            .Add("LINK_AUTHOR_ID", &TNote::FLinkAuthorId)
            .Add("LINK_UPDATED_IDC", &TNote::FLinkUpdatedIdc)
            .Add("LINK_URL", &TNote::FLinkUrl)
            .Add("DOC_TEMPL", &TNote::FDocTempl)
            .Add("DOC_TITLE", &TNote::FDocTitle)
            .Add("DOC_ATTR", &TNote::FDocAttr)
            .Add("LINK_INITIAL_URL", &TNote::FLinkInitialUrl)
            .Add("DOC_STATS", &TNote::FDocStats)
            .Defer(QStringLiteral("DOC_BODY"))
            .CheckIndexes({{"DOC_BODY", fiDocBody}, {"DOC_TITLE", fiDocTitle}, {"DOC_STATS", fiDocStats}});
    return info;
}

// When the collection uses LINK_INITIAL_URL as its code property, the value goes through SetMCode
// so that the code index NoteByAddress reads follows the new address; otherwise it is a plain
// field change.
void TNote::SetLinkInitialUrl(const QString& AValue) {
    if (BaseCollection() && BaseCollection()->SpecialFields().CodePropIdx == fiLinkInitialUrl)
        SetMCode(AValue);
    else
        SetField(FLinkInitialUrl, AValue, fiLinkInitialUrl);
}

// The old key is kept so IdxInstances can move this note from the old template's instance list to
// the new one. A note outside a TNoteMgr leaves the index untouched.
void TNote::SetDocTempl(uint64_t AValue) {
    const uint64_t old = FDocTempl;
    UpdateForeignKey(QStringLiteral("DOC_TEMPL"), AValue);
    SetField(FDocTempl, AValue, fiDocTempl);
    if (TNoteMgr* m = Mgr())
        m->IdxInstances.Changed(*this, old, AValue);
}

// DOC_STATS packs eight one-byte counters into 64 bits, and AByte counts bytes from the least
// significant. Example: AByte 2 with AValue 300 clamps to 255, shifts by 16, clears bits 16–23 and
// stores 255 there; the other bytes keep their values.
void TNote::SetStatsByte(int AByte, int AValue) {
    const uint64_t v = uint64_t(std::clamp(AValue, 0, 255));
    const int shift = 8 * AByte;
    SetDocStats((FDocStats & ~(uint64_t(0xFF) << shift)) | (v << shift));
}

void TNote::InitFields() {
    // Through the setters: a new row stores the fields marked changed.
    const double now = VqNowDays();
    // New notes take their language from the manager's locale manager when there is one.
    const TNoteMgr* mgr = Mgr();
    const TLocaleMgr* lm = mgr ? mgr->LocaleMgr() : nullptr;
    SetDocType(0);
    // Created and updated times are the same instant, in the day units VqNowDays returns.
    SetDocCreatedOn(now);
    SetDocUpdatedOn(now);
    SetDocRating(nrAcceptable);
    // No interface language (a "C" locale) means English, the texts' own language.
    const QString lang = lm ? lm->CurrentGUILanguage() : QString();
    SetDocLang(lang.isEmpty() ? QStringLiteral("en") : lang);
    SetDocAttr(0);
    SetLinkAuthorId(0);
    // Goes through SetDocTempl, so IdxInstances is told about the key change even when the key
    // stays 0.
    SetDocTempl(0);
    SetLinkUpdatedIdc(QString());
}

// Empty without a locale manager. A note with no language of its own uses the current interface
// language.
QString TNote::DictionaryPath() const {
    const TNoteMgr* mgr = Mgr();
    const TLocaleMgr* lm = mgr ? mgr->LocaleMgr() : nullptr;
    if (!lm)
        return {};
    const QString lang = FDocLang.isEmpty() ? lm->CurrentGUILanguage() : FDocLang;
    // An empty prefix would match whatever dictionary comes first.
    return lang.isEmpty() ? QString() : lm->GetDictionaryMatchingLang(lang);
}

// Always returns true; it serves to stamp the update time of notes being written. markOnly holds
// when the note is an update whose only changed field is DOC_ATTR and whose attributes still equal
// what ClearIndexNeeded recorded, so clearing the indexer's mark does not count as an edit.
bool TNote::IsValid() {
    ErrMsg.clear();
    const TvqDOState s = DOState();
    // A written note's update time is the time it was last saved; a resource keeps its parse time.
    // The indexer's mark cleared on an otherwise unchanged note is no edit.
    const bool markOnly = s == dosUpdated && FIndexMarkOnly && *FIndexMarkOnly == FDocAttr &&
                          UpdMap() == (uint64_t(1) << fiDocAttr);
    // The recorded mark and FKeepUpdateTime each exempt a single validation, so both are consumed
    // here whether or not they applied.
    FIndexMarkOnly.reset();
    const bool keep = std::exchange(FKeepUpdateTime, false);
    if (!IsResource() && !markOnly && !keep && (s == dosInserted || s == dosUpdated || s == dosInsertUpdate))
        SetDocUpdatedOn(VqNowDays());
    return true;
}

// Nothing happens unless the IndexNeeded bit is set.
void TNote::ClearIndexNeeded() {
    if (!HasAttrBit(naIndexNeeded))
        return;
    // clean: the note is loaded and unchanged, or its only change so far is an earlier mark
    // clearance. Only then are the resulting attributes recorded for IsValid; any other pending
    // edit drops the record, so the save stamps the time as usual.
    const bool clean = DOState() == dosLoaded || (FIndexMarkOnly && *FIndexMarkOnly == FDocAttr &&
                                                  UpdMap() == (uint64_t(1) << fiDocAttr));
    SetAttrBit(naIndexNeeded, false);
    if (clean)
        FIndexMarkOnly = FDocAttr;
    else
        FIndexMarkOnly.reset();
}

// Only a template that still has instances is refused, with "Template in use". Without a manager
// the instance check is skipped and deletion is allowed.
bool TNote::CanDelete() {
    ErrMsg.clear();
    if (IsTemplate() && Mgr()) {
        if (auto inst = TemplateInstances(); inst && inst->Count() > 0) {
            AddValidationError(QStringLiteral("Template in use"));
            return false;
        }
    }
    return true;
}

// Version 0 means the note is not in a version chain. Example: title "Plan" at version 3 shows as
// "Plan (v3)".
QString TNote::DisplayName() const {
    const int v = Version();
    return v == 0 ? FDocTitle : FDocTitle + QStringLiteral(" (v") + QString::number(v) + QLatin1Char(')');
}

// Unknown and HTML resources show their original address. Plain notes show the primary tag path
// (or "_Unclassified"), the type tag's name and the number of outgoing links. Other files show
// their kind and file name.
QString TNote::NoteInfos() {
    const TResFileType ft = ResourceFileType();
    if (ft == ftUnknown || ft == ftHTML)
        return FLinkInitialUrl;
    if (ft == ftNote) {
        QString tags;
        // DisplayTags(1) is applied to the primary tag; a note without one falls back to the
        // manager's unclassified tag.
        if (auto p = PrimaryTag())
            tags = p->DisplayTags(1);
        else if (Mgr())
            if (auto u = Mgr()->TagMgr().TagUnclassified())
                tags = u->DisplayName();
        QString kind = t(QStringLiteral("Note"));
        if (FDocType != 0 && Mgr())
            if (auto type = Mgr()->TagMgr().Tag(FDocType))
                kind += QLatin1Char(' ') + type->DisplayName();
        QString info = t(QStringLiteral("%s : %s"), tags, kind);
        if (Mgr()) {
            // Counts the collection of links that start from this note.
            const int links = NoteLinksTo()->Count();
            if (links > 0)
                info += QStringLiteral(", ") + QString::number(links) + QLatin1Char(' ') +
                        t(QStringLiteral("links"));
        }
        return info;
    }
    // Indexed by the TResFileType value, so the order of this table must follow that enumeration.
    static const char* const names[] = {VQ_TR("Unknown"), VQ_TR("Note"), VQ_TR("HTML"), VQ_TR("Text"),
                                        VQ_TR("PDF"),     VQ_TR("Word"), VQ_TR("Word"), VQ_TR("OpenOffice"),
                                        VQ_TR("Picture"), VQ_TR("RTF"),  VQ_TR("EPub"), VQ_TR("Audio"),
                                        VQ_TR("Video")};
    return t(QStringLiteral("%s file"), t(QString::fromLatin1(names[ft]))) + QStringLiteral(": ") +
           QFileInfo(FLinkInitialUrl).fileName();
}

// A deleted author counts as no creator, as does a missing manager or author manager.
std::shared_ptr<TAuthor> TNote::Creator() const {
    TNoteMgr* m = Mgr();
    TAuthorMgr* a = m ? m->AuthorMgr() : nullptr;
    auto author = a ? a->GetAuthor(CreatorNumber()) : nullptr;
    return author && !author->IsDeleted() ? author : nullptr;
}

QString TNote::CreatorPictureCode() const {
    return TAuthor::PicturePrefix + VqUIntToText(CreatorNumber());
}

// The credited author (LINK_AUTHOR_ID) wins over the creator, and "Unknown" is used when neither
// is a live author.
QString TNote::GetAuthorName() const {
    TNoteMgr* m = Mgr();
    TAuthorMgr* a = m ? m->AuthorMgr() : nullptr;
    if (a && FLinkAuthorId != 0)
        if (auto credited = a->GetAuthor(FLinkAuthorId); credited && !credited->IsDeleted())
            return credited->DisplayName();
    if (auto c = Creator())
        return c->DisplayName();
    return t(QStringLiteral("Unknown"));
}

// Plain notes get a per-note code "NOTE." plus the key. Resources get a file name, a host name or
// an associated program, which callers use as a picture key.
QString TNote::IconCode() const {
    const TResFileType ft = ResourceFileType();
    if (!IsResource() || ft == ftNote)
        return QStringLiteral("NOTE.") + VqUIntToText(Key());
    // Library references drop their four-character prefix. Backslashes become slashes so QFileInfo
    // finds the file name on every platform.
    const QString url = FLinkUrl.startsWith(vqLibraryRefPrefix) ? FLinkUrl.mid(4) : FLinkUrl;
    const QString name = QFileInfo(QString(url).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    const QString ext = QFileInfo(name).suffix().toLower();
    // Programs and icons carry their own picture (they are not typed, so test them first).
    if (ext == QLatin1String("exe") || ext == QLatin1String("ico") || ext == QLatin1String("dll"))
        return name;
    // Web and unknown resources share the picture of their host, lower-cased, taken from the
    // original address.
    if (ft == ftUnknown || ft == ftHTML)
        return QUrl(FLinkInitialUrl).host().toLower();
    // Every file one program opens shares that program's picture.
    return VqAssociatedProgram(const_cast<TNote*>(this)->ResourceFilePath());
}

// A newline-separated list of layout numbers 1 to 4 and their translated names.
QString TNote::NoteCheckLayoutList() {
    return QStringLiteral("1=") + t(QStringLiteral("Not visible")) + QStringLiteral("\n2=") +
           t(QStringLiteral("Numbers")) + QStringLiteral("\n3=") + t(QStringLiteral("Percent")) +
           QStringLiteral("\n4=") + t(QStringLiteral("Remaining"));
}

// --- body ----------------------------------------------------------------------------------------

std::unique_ptr<TvqRichText> TNote::BuildRichText(bool ALoadBody) {
    auto doc = std::make_unique<TvqRichText>();
    // The preset styles first: they win over the copies stored in the body.
    TNoteMgr* m = Mgr();
    // Runs before the body is loaded, and also for an empty body, so every document starts with
    // the editor's font styles (defaults when no preference reader is set).
    TRichTextVM(m ? m->PrefReader() : nullptr).RefreshDefaultFontsForEditor(doc.get());
    if (ALoadBody) {
        const QByteArray& body = DocBody();
        // An empty body yields a document holding only the styles. ALoadBody false gives a fresh
        // document for a body that will be replaced completely.
        if (!body.isEmpty())
            doc->LoadFromStream(body, false, true);
    }
    return doc;
}

void TNote::SetBodyFromRichText(const TvqRichText& ADoc) {
    SetDocBody(ADoc.SaveToBytes());
}

// One line per paragraph, joined by '\n'. A body that fails to parse with a std::exception reads
// as empty text, so callers cannot tell an unreadable body from an empty one.
QString TNote::BodyText() {
    try {
        auto doc = BuildRichText(true);
        QStringList lines;
        for (int i = 0; i < doc->ParaCount(); ++i)
            lines << doc->GetText(i);
        return lines.join(QLatin1Char('\n'));
    } catch (const std::exception&) {
        return {};
    }
}

// Replaces the whole body: ATitle becomes an H1 paragraph and each line an N0 paragraph. An empty
// ALines still adds one empty N0 paragraph, so the title is always followed by a body paragraph.
void TNote::SetBodyText(const QString& ATitle, const QStringList& ALines) {
    auto doc = BuildRichText(false);
    // BeginUpdate/EndUpdate bracket the inserts, and the document is only serialised after
    // EndUpdate.
    doc->BeginUpdate();
    doc->InsertPara(ATitle, QStringLiteral("H1"));
    if (ALines.isEmpty())
        doc->InsertPara(QString(), QStringLiteral("N0"));
    for (const QString& l : ALines)
        doc->InsertPara(l, QStringLiteral("N0"));
    doc->EndUpdate(false);
    SetBodyFromRichText(*doc);
}

// --- relations -----------------------------------------------------------------------------------

TNoteMgr* TNote::Mgr() const {
    // Null when the note is in no collection or the collection's manager is not a TNoteMgr; the
    // methods below treat that as "no relations".
    TvqDOCollection* c = BaseCollection() ? BaseCollection()->AsCollection() : nullptr;
    return c ? dynamic_cast<TNoteMgr*>(c->Manager()) : nullptr;
}

// Relations come from the manager's in-memory indexes (see ModelFKIndex.h).
namespace {
// Used by the relation accessors, which cannot answer without the manager's indexes.
TNoteMgr& NeedMgr(const TNote& ANote) {
    TNoteMgr* m = ANote.Mgr();
    if (!m)
        throw EvqError("The note belongs to no note manager");
    return *m;
}
} // namespace

std::shared_ptr<TvqDOCollection> TNote::NoteTags() {
    return NeedMgr(*this).IdxNoteTagsByNote.Related(*this, QStringLiteral("Note.NoteTags"));
}
std::shared_ptr<TvqDOCollection> TNote::NoteLinksTo() {
    // Links whose source is this note (indexed by source), although the name reads "to".
    return NeedMgr(*this).IdxLinksByFrom.Related(*this, QStringLiteral("Note.NoteLinksTo"));
}
std::shared_ptr<TvqDOCollection> TNote::NoteLinksFrom() {
    // Links whose target is this note (indexed by target).
    return NeedMgr(*this).IdxLinksByTo.Related(*this, QStringLiteral("Note.NoteLinksFrom"));
}
std::shared_ptr<TvqDOCollection> TNote::NoteLinksNote() {
    return NeedMgr(*this).IdxLinksByNote.Related(*this, QStringLiteral("Note.NoteLinksNote"));
}
// The notes whose DOC_TEMPL is this note's key, kept current by SetDocTempl.
std::shared_ptr<TvqDOCollection> TNote::TemplateInstances() {
    return NeedMgr(*this).IdxInstances.Related(*this, QStringLiteral("Note.TemplateInstances"));
}

// The first live note-tag flagged primary, or null when there is none or no manager.
std::shared_ptr<TNoteTag> TNote::PrimaryNoteTag() {
    if (!Mgr())
        return nullptr;
    auto tags = NoteTags();
    for (const auto& o : *tags) {
        auto nt = std::static_pointer_cast<TNoteTag>(o);
        if (!nt->IsDeleted() && nt->IsPrimaryTag())
            return nt;
    }
    return nullptr;
}

std::shared_ptr<TTag> TNote::PrimaryTag() {
    auto nt = PrimaryNoteTag();
    return nt ? nt->Tag() : nullptr;
}

// --- templates -----------------------------------------------------------------------------------

TNote::Ptr TNote::Template() const {
    TNoteMgr* m = Mgr();
    // DOC_TEMPL 0 means the note was not made from a template.
    return m && FDocTempl ? m->Note(FDocTempl) : nullptr;
}

// With AKeepBody the body, title and template key stay as they are and only the other fields are
// copied. The copy never carries a link address or a changed-IDC value.
void TNote::InitializeFromTemplate(const TNote& ATemplate, bool AKeepBody) {
    if (!AKeepBody) {
        SetDocBody(const_cast<TNote&>(ATemplate).DocBody());
        SetDocTempl(ATemplate.Key());
        SetDocTitle(ATemplate.FDocTitle);
    }
    SetDocType(ATemplate.FDocType);
    SetDocLang(ATemplate.FDocLang);
    SetLinkAuthorId(ATemplate.FLinkAuthorId);
    SetDocAttr(ATemplate.FDocAttr);
    SetLinkInitialUrl(ATemplate.FLinkInitialUrl);
    SetDocStats(ATemplate.FDocStats);
    SetLinkUpdatedIdc(QString());
    SetLinkUrl(QString());
    // Comes after SetDocAttr has copied the template's attributes, so the copy does not stay a
    // template.
    SetIsTemplate(false);
}

// --- resources -----------------------------------------------------------------------------------

TResourceProtocol TNote::ProtocolOf(const QString& AAddress) {
    // Surrounding whitespace is trimmed before the protocol is identified.
    return TDownloadSvc::IdentifyProtocol(AAddress.trimmed());
}

TResourceProtocol TNote::ResourceOriginLocation() const {
    // Notes that are not resources report rpNote. ResourceFileType does the same with ftNote.
    return IsResource() ? ProtocolOf(FLinkInitialUrl) : rpNote;
}

TNote::TResFileType TNote::ResourceFileType() const {
    return IsResource() ? TFileParserSvc::FileType(FLinkUrl) : ftNote;
}

// Keeps only the last path component and strips NUL characters, so the result names a file
// directly inside a folder. Example: "a\\b/c.pdf" gives "c.pdf", while "x/.." and "." give an
// empty name.
QString TNote::LibraryFileName(const QString& AName) {
    QString n = AName;
    n.remove(QChar(0));
    const qsizetype cut = std::max(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        n = n.mid(cut + 1);
    if (n == QLatin1String(".") || n == QLatin1String(".."))
        return {};
    return n;
}

// Addresses without the library prefix (absolute paths, URLs) come back unchanged. A prefixed one
// resolves against LibraryFolder(), and an unusable name gives an empty path.
QString TNote::ResourceFilePath(const QString& AUrl) {
    if (!AUrl.startsWith(vqLibraryRefPrefix))
        return AUrl;
    const QString name = LibraryFileName(AUrl.mid(4));
    if (name.isEmpty())
        return {};
    return LibraryFolder() + QLatin1Char('/') + name;
}

// The inverse of ResourceFilePath: only the file name is kept after the prefix, so the stored
// reference follows the note's folder.
QString TNote::RelativePath(const QString& APath) {
    return vqLibraryRefPrefix + LibraryFileName(APath);
}

// The folder follows the primary tag. Without one it is the manager's document folder; without a
// manager it is empty.
QString TNote::LibraryFolder() {
    if (auto tag = PrimaryTag())
        return tag->RootFolder(false);
    TNoteMgr* m = Mgr();
    return m ? m->TagMgr().DocFolder() : QString();
}

// Creates the folder when it is missing, through the manager's file operations or the local ones.
QString TNote::LibraryFolderCheck() {
    const QString f = LibraryFolder();
    TNoteMgr* m = Mgr();
    IFileOps& ops = m ? m->TagMgr().FileOps() : VqLocalFileOps();
    if (!f.isEmpty() && !ops.IsDir(f))
        ops.MakePath(f);
    return f;
}

// True only when the address resolves to an existing path that is not a directory.
bool TNote::LocalResourceFound() {
    if (FLinkUrl.isEmpty())
        return false;
    const QString p = ResourceFilePath();
    TNoteMgr* m = Mgr();
    IFileOps& ops = m ? m->TagMgr().FileOps() : VqLocalFileOps();
    return !p.isEmpty() && ops.Exists(p) && !ops.IsDir(p);
}

// --- TNoteColl -----------------------------------------------------------------------------------

TNoteColl::Ptr TNoteColl::Create(TBaseCT2* AManager, uint64_t AKeyStamp) {
    return std::make_shared<TNoteColl>(TNote::ClassInfo(), AManager, AKeyStamp);
}

TNote::Ptr TNoteColl::NoteByAddress(const QString& AAddress) const {
    if (AAddress.isEmpty())
        return nullptr;
    // The code index holds every member under its address and skips deleted ones, so a new
    // address costs one look-up rather than a pass over the library (which, at 100,000 notes,
    // made each new resource note tens of milliseconds slower).
    auto o = std::static_pointer_cast<TNote>(GetItemByCode(AAddress));
    return o && !o->IsDeleted() ? o : nullptr;
}

// A query collection over this one, registered with AGC, holding the live templates keyed by their
// keys.
TvqDOCollection::Ptr TNoteColl::WhereTemplate(TvqGarbageCollector& AGC) {
    auto q =
        TvqDOCollection::CreateQuery(std::static_pointer_cast<TvqDOCollection>(shared_from_this()), &AGC);
    for (const auto& o : *this)
        if (auto* n = static_cast<TNote*>(o.get()); n->IsTemplate() && !n->IsDeleted())
            q->Add(o->Key(), o);
    return q;
}

// Same shape as WhereTemplate: every live note whose origin protocol equals AProtocol.
TvqDOCollection::Ptr TNoteColl::WhereResourceOriginLocationIs(TResourceProtocol AProtocol,
                                                              TvqGarbageCollector& AGC) {
    auto q =
        TvqDOCollection::CreateQuery(std::static_pointer_cast<TvqDOCollection>(shared_from_this()), &AGC);
    for (const auto& o : *this)
        if (auto* n = static_cast<TNote*>(o.get());
            !n->IsDeleted() && n->ResourceOriginLocation() == AProtocol)
            q->Add(o->Key(), o);
    return q;
}

// Deleted notes are skipped. Example: two plain notes, one HTML page and one PDF give Total 4,
// Notes 2, WebPages 1, Files 1.
TNoteColl::TStats TNoteColl::CountStats(const TvqDOCollection& AColl) {
    TStats s;
    for (const auto& o : AColl) {
        auto* n = static_cast<TNote*>(o.get());
        if (n->IsDeleted())
            continue;
        ++s.Total;
        const TNote::TResFileType ft = n->ResourceFileType();
        if (ft == TNote::ftNote)
            ++s.Notes;
        else if (ft == TNote::ftUnknown || ft == TNote::ftHTML)
            ++s.WebPages;
        else
            ++s.Files;
    }
    return s;
}

// --- tags ----------------------------------------------------------------------------------------

std::shared_ptr<TNoteTag> TNote::NoteTag(uint64_t ATagKey) {
    // The note-tag of that tag among this note's note-tags, or null.
    if (!Mgr())
        return nullptr;
    return TNoteTagColl::ForTag(*NoteTags(), ATagKey);
}

namespace {

// A snapshot of the live members, so callers may delete or retag while walking it.
std::vector<TNoteTag::Ptr> LiveOf(TvqDOCollection& AColl) {
    std::vector<TNoteTag::Ptr> out;
    for (const auto& o : AColl)
        if (!o->IsDeleted())
            out.push_back(std::static_pointer_cast<TNoteTag>(o));
    return out;
}

// Recognised by being a system tag with the label "_Unclassified".
bool IsUnclassified(const TTag* ATag) {
    return ATag && ATag->IsSystem() && ATag->TagLabel() == QLatin1String("_Unclassified");
}

} // namespace

// Only the first live note-tag is inspected. A note whose first tag is "_Unclassified" counts as
// untagged even when others follow.
bool TNote::NoTagAssigned() {
    if (!Mgr())
        return true;
    const auto tags = LiveOf(*NoteTags());
    if (tags.empty())
        return true;
    auto first = tags.front()->Tag();
    return IsUnclassified(first.get());
}

// ATypes is a mask of VqLinkTypeBit values. Each target is returned once, in link order, even when
// several links reach it; deleted links and targets are skipped.
std::vector<TNote::Ptr> TNote::LinkTargets(uint8_t ATypes) {
    std::vector<Ptr> out;
    if (!Mgr())
        return out;
    std::unordered_set<uint64_t> seen;
    for (const auto& o : *NoteLinksTo()) {
        auto* l = static_cast<TNoteLink*>(o.get());
        // The set insert happens only after the type test, so a link of an excluded type does not
        // hide a later matching link to the same note.
        if (l->IsDeleted() || !(VqLinkTypeBit(l->LinkType()) & ATypes) || !seen.insert(l->ToId()).second)
            continue;
        if (auto n = l->ToNote(); n && !n->IsDeleted())
            out.push_back(n);
    }
    return out;
}

// The highest number this note uses on its own side: SeqNumTo on outgoing links and SeqNumFrom on
// incoming ones. It is 0 without live links or a manager.
int TNote::NoteLinkMaxSeqNum() {
    if (!Mgr())
        return 0;
    int m = 0;
    for (const auto& o : *NoteLinksTo())
        if (!o->IsDeleted())
            m = std::max(m, int(static_cast<TNoteLink*>(o.get())->SeqNumTo()));
    for (const auto& o : *NoteLinksFrom())
        if (!o->IsDeleted())
            m = std::max(m, int(static_cast<TNoteLink*>(o.get())->SeqNumFrom()));
    return m;
}

// Raises "Tag not found" unless the tag is live and known to this note's tag manager. When
// APropagate is set, the tag spreads depth-first along fact and part links, and a note that
// already had the tag stops the spread there. Returns this note's link, new or existing.
std::shared_ptr<TNoteTag> TNote::AddTag(bool APropagate, TTag* ATag) {
    TNoteMgr* mgr = Mgr();
    if (!mgr || !ATag || ATag->IsDeleted() || !mgr->TagMgr().Tag(ATag->Key()))
        throw EvqError("Tag not found");
    // Links may form cycles (imported data): each note is visited once.
    std::unordered_set<uint64_t> visited;
    std::vector<TNote*> todo{this};
    TNoteTag::Ptr result;
    while (!todo.empty()) {
        TNote* n = todo.back();
        todo.pop_back();
        if (!visited.insert(n->Key()).second)
            continue;
        TNoteTag::Ptr link = n->NoteTag(ATag->Key());
        const bool existed = link != nullptr;
        if (!existed) {
            const auto tags = LiveOf(*n->NoteTags());
            // A note whose only tag is "_Unclassified" has that link retargeted instead of getting
            // a second link.
            if (tags.size() == 1 && IsUnclassified(tags.front()->Tag().get())) {
                link = tags.front();
                link->SetTagId(ATag->Key()); // the new tag replaces "_Unclassified"
            } else {
                link = mgr->CreateNoteTag(n, ATag);
            }
            // Exactly one live tag means the note had none, or only the replaced placeholder, so
            // the new tag becomes primary. A note that already had tags keeps its primary.
            if (LiveOf(*n->NoteTags()).size() == 1)
                n->SetPrimaryTag(ATag);
            // Marks the tag for reindexing once per note that gains it.
            ATag->SetIndexNeeded(true);
        }
        if (n == this)
            result = link;
        // A note that has the tag already is left alone, and so are its targets.
        if (!APropagate || existed)
            continue;
        for (const auto& target : n->LinkTargets(VqLinkTypeBit(nltFact) | VqLinkTypeBit(nltPart)))
            todo.push_back(target.get());
    }
    return result;
}

std::shared_ptr<TNoteTag> TNote::AddTagFromTagLine(const QString& ATagLine, bool APropagate) {
    if (ATagLine.trimmed().isEmpty() || !Mgr())
        return nullptr;
    // The trimmed line goes to EnsureValidTagLine with true. A blank line, no manager or no
    // resulting tag gives null.
    auto tag = Mgr()->TagMgr().EnsureValidTagLine(ATagLine.trimmed(), true);
    if (!tag)
        return nullptr;
    return AddTag(APropagate, tag.get());
}

// Any local file moves to the new tag's folder before the flags change. Afterwards exactly the
// note-tags of ATag are primary, so a tag the note lacks leaves it with no primary. Only flags
// that differ are written, which avoids needless updates.
void TNote::SetPrimaryTag(TTag* ATag) {
    if (!Mgr() || !ATag)
        return;
    if (LocalResourceFound())
        MoveFileToTagFolder(ATag);
    for (const auto& nt : LiveOf(*NoteTags())) {
        const bool primary = nt->TagId() == ATag->Key();
        if (nt->IsPrimaryTag() != primary)
            nt->SetIsPrimaryTag(primary);
    }
}

// Copies the source's tags the note lacks, keeping their attributes. A tag's main flag survives
// only while the note has no primary yet, so the result has one primary.
void TNote::CopyTagsFromNote(TNote& ASource) {
    TNoteMgr* mgr = Mgr();
    if (!mgr || &ASource == this)
        return;
    // A lone "_Unclassified" gives way to the copied tags, and the note keeps one primary tag.
    auto own = LiveOf(*NoteTags());
    // The placeholder's own primary flag is ignored, because it is deleted once any tag is copied.
    // When nothing is copied it stays, and the fallback below keeps it primary.
    TNoteTag::Ptr placeholder =
        own.size() == 1 && IsUnclassified(own.front()->Tag().get()) ? own.front() : nullptr;
    bool hasPrimary = !placeholder && PrimaryNoteTag() != nullptr;
    std::vector<TNoteTag::Ptr> copies;
    for (const auto& st : LiveOf(*ASource.NoteTags())) {
        if (HasTag(st->TagId()))
            continue;
        auto tag = st->Tag();
        if (!tag)
            continue;
        auto nt = mgr->CreateNoteTag(this, tag.get());
        uint32_t attr = st->NtAttr();
        if (hasPrimary)
            attr &= ~ntaMainTag;
        hasPrimary = hasPrimary || (attr & ntaMainTag);
        nt->SetNtAttr(attr);
        tag->SetIndexNeeded(true);
        copies.push_back(nt);
    }
    if (placeholder && !copies.empty())
        mgr->DeleteNoteTag(placeholder.get());
    // Example: the note has only "_Unclassified" and the source has A (not main) and B (not main).
    // A and B are copied, the placeholder is deleted, and A, the first live tag, becomes primary.
    if (!hasPrimary)
        if (auto first = LiveOf(*NoteTags()); !first.empty())
            first.front()->SetIsPrimaryTag(true);
}

std::vector<TNoteTag::Ptr> TNote::LiveNoteTags() {
    return Mgr() ? LiveOf(*NoteTags()) : std::vector<TNoteTag::Ptr>();
}

// The words of every tag path, split on '.', each once in order of first appearance and joined
// with spaces. Example: "Work.Projects" and "Work.Home" give "Work Projects Home".
QString TNote::TagsKeywords() {
    QStringList words;
    QSet<QString> seen;
    for (const auto& nt : LiveNoteTags()) {
        auto tag = nt->Tag();
        if (!tag)
            continue;
        for (const QString& w : tag->GetTagsLine().split(QLatin1Char('.'), Qt::SkipEmptyParts))
            if (!seen.contains(w)) {
                seen.insert(w);
                words << w;
            }
    }
    return words.join(QLatin1Char(' '));
}

// A null tag or key 0 removes the link and returns the first remaining one. Otherwise the old tag
// is replaced on this note and, always propagating, on every fact or part target that holds the
// old tag. Both tags' rebuilds are requested at the end.
std::shared_ptr<TNoteTag> TNote::UpdateTag(TNoteTag* ANoteTag, TTag* ANewTag) {
    TNoteMgr* mgr = Mgr();
    if (!mgr || !ANoteTag)
        return nullptr;
    if (!ANewTag || ANewTag->Key() == 0) {
        RemoveTag(ANoteTag);
        const auto rest = LiveNoteTags();
        return rest.empty() ? nullptr : rest.front();
    }
    if (ANewTag->IsDeleted() || !mgr->TagMgr().Tag(ANewTag->Key()))
        throw EvqError("Tag not found");
    const uint64_t oldKey = ANoteTag->TagId();
    // Replacing a tag with itself changes nothing and returns the same link.
    if (oldKey == ANewTag->Key())
        return std::static_pointer_cast<TNoteTag>(ANoteTag->shared_from_this());
    TTag::Ptr oldTag = mgr->TagMgr().Tag(oldKey);
    // Read before the walk, because files are moved out of this folder by the walk; an emptied
    // folder is removed afterwards.
    const QString oldFolder = oldTag ? oldTag->RootFolder() : QString();
    std::unordered_set<uint64_t> visited;
    TNoteTag::Ptr result;
    // Walk this note and the targets of its fact and part links that hold the old tag.
    std::vector<std::pair<TNote*, TNoteTag::Ptr>> todo{
        {this, std::static_pointer_cast<TNoteTag>(ANoteTag->shared_from_this())}};
    while (!todo.empty()) {
        auto [n, link] = todo.back();
        todo.pop_back();
        if (!visited.insert(n->Key()).second || !link || link->IsDeleted())
            continue;
        TNoteTag::Ptr kept = n->NoteTag(ANewTag->Key());
        // The note already holds the new tag, so the old link is deleted rather than retargeted,
        // and its primary flag passes to the new tag.
        if (kept && kept != link) {
            // The note has the new tag already: one link per (note, tag), the primary flag kept.
            const bool primary = link->IsPrimaryTag();
            mgr->DeleteNoteTag(link.get());
            if (primary)
                n->SetPrimaryTag(ANewTag);
        } else {
            // A local file follows only a change of the primary tag, before the link is
            // retargeted.
            if (link->IsPrimaryTag() && n->LocalResourceFound())
                n->MoveFileToTagFolder(ANewTag);
            link->SetTagId(ANewTag->Key());
            kept = link;
        }
        if (n == this)
            result = kept;
        // Only targets that hold the old tag are queued, each with its own link, and the visited
        // set ends cyclic links.
        for (const auto& target : n->LinkTargets(VqLinkTypeBit(nltFact) | VqLinkTypeBit(nltPart)))
            if (auto l = target->NoteTag(oldKey))
                todo.push_back({target.get(), l});
    }
    IFileOps& ops = mgr->TagMgr().FileOps();
    if (!oldFolder.isEmpty() && VqIsDirEmpty(ops, oldFolder))
        ops.RemoveDir(oldFolder);
    ANewTag->SetIndexNeeded(true);
    mgr->TagMgr().RequestRebuildTag(oldKey);
    mgr->TagMgr().RequestRebuildTag(ANewTag->Key());
    return result;
}

std::shared_ptr<TNoteTag> TNote::UpdateTagFromTagLine(TNoteTag* ANoteTag, const QString& ATagLine) {
    if (!Mgr())
        return nullptr;
    // A blank line means removal, the same as passing no tag.
    if (ATagLine.trimmed().isEmpty())
        return UpdateTag(ANoteTag, nullptr);
    auto tag = Mgr()->TagMgr().EnsureValidTagLine(ATagLine.trimmed(), true);
    return UpdateTag(ANoteTag, tag.get());
}

void TNote::RemoveTag(TTag* ATag) {
    if (!ATag)
        return;
    // Does nothing when the note lacks that tag.
    if (auto nt = NoteTag(ATag->Key()))
        RemoveTag(nt.get());
}

// Removes the tag from this note and from every fact or part target that holds it, and rebuilds
// the tag once at the end. Already deleted links, and notes that have lost the tag, are skipped.
void TNote::RemoveTag(TNoteTag* ANoteTag) {
    TNoteMgr* mgr = Mgr();
    if (!mgr || !ANoteTag || ANoteTag->IsDeleted())
        return;
    const uint64_t tagKey = ANoteTag->TagId();
    std::unordered_set<uint64_t> visited;
    std::vector<std::pair<TNote*, TNoteTag::Ptr>> todo{
        {this, std::static_pointer_cast<TNoteTag>(ANoteTag->shared_from_this())}};
    while (!todo.empty()) {
        auto [n, link] = todo.back();
        todo.pop_back();
        if (!visited.insert(n->Key()).second || !link || link->IsDeleted() || !n->HasTag(tagKey))
            continue;
        const auto tags = n->LiveNoteTags();
        // The last tag is retargeted to "_Unclassified" rather than deleted. When the tag being
        // removed is "_Unclassified" itself, that note is left unchanged.
        if (tags.size() == 1) {
            // A note never loses its last tag: it goes back to "_Unclassified".
            auto unclassified = mgr->TagMgr().TagUnclassified();
            if (unclassified && unclassified->Key() != tagKey) {
                link->SetTagId(unclassified->Key());
                n->SetPrimaryTag(unclassified.get());
                unclassified->SetIndexNeeded(true);
            }
        } else {
            // Before a primary link is deleted, the primary flag moves to the first other tag that
            // is not primary.
            if (link->IsPrimaryTag())
                for (const auto& other : tags)
                    if (other != link && !other->IsPrimaryTag()) {
                        if (auto t = other->Tag())
                            n->SetPrimaryTag(t.get());
                        break;
                    }
            mgr->DeleteNoteTag(link.get());
        }
        for (const auto& target : n->LinkTargets(VqLinkTypeBit(nltFact) | VqLinkTypeBit(nltPart)))
            if (auto l = target->NoteTag(tagKey))
                todo.push_back({target.get(), l});
    }
    IFileOps& ops = mgr->TagMgr().FileOps();
    // Checks this note's folder as it is after the change and removes it when it is empty.
    const QString folder = LibraryFolder();
    if (!folder.isEmpty() && VqIsDirEmpty(ops, folder))
        ops.RemoveDir(folder);
    mgr->TagMgr().RequestRebuildTag(tagKey);
}

// Three cases: with no primary tag the tag is added (propagating) and made primary; a tag the note
// lacks replaces the primary one through UpdateTag; a tag it already has just becomes primary.
void TNote::AssignPrimaryTag(TTag* ATag) {
    if (!Mgr() || !ATag)
        return;
    auto primary = PrimaryNoteTag();
    if (!primary) {
        AddTag(true, ATag);
        SetPrimaryTag(ATag);
    } else if (!HasTag(ATag->Key())) {
        UpdateTag(primary.get(), ATag);
    } else {
        SetPrimaryTag(ATag);
    }
}

// --- links ---------------------------------------------------------------------------------------

namespace {
// A snapshot of the live links, like LiveOf for note-tags.
std::vector<TNoteLink::Ptr> LiveLinks(TvqDOCollection& AColl) {
    std::vector<TNoteLink::Ptr> out;
    for (const auto& o : AColl)
        if (!o->IsDeleted())
            out.push_back(std::static_pointer_cast<TNoteLink>(o));
    return out;
}
} // namespace

std::vector<std::shared_ptr<TNoteLink>> TNote::LiveLinksTo() {
    return Mgr() ? LiveLinks(*NoteLinksTo()) : std::vector<TNoteLink::Ptr>();
}

std::vector<std::shared_ptr<TNoteLink>> TNote::LiveLinksFrom() {
    return Mgr() ? LiveLinks(*NoteLinksFrom()) : std::vector<TNoteLink::Ptr>();
}

// The first live outgoing link to that note, of any type.
std::shared_ptr<TNoteLink> TNote::NoteLinkTo(uint64_t ANoteKey) {
    for (const auto& l : LiveLinksTo())
        if (l->ToId() == ANoteKey)
            return l;
    return nullptr;
}

std::shared_ptr<TNoteLink> TNote::NoteLinkFrom(uint64_t ANoteKey) {
    for (const auto& l : LiveLinksFrom())
        if (l->FromId() == ANoteKey)
            return l;
    return nullptr;
}

// An outgoing link is preferred. AOutgoing tells the caller which direction the returned link has,
// and it is false when nothing is found either.
std::shared_ptr<TNoteLink> TNote::NoteLinkMutual(uint64_t ANoteKey, bool& AOutgoing) {
    if (auto l = NoteLinkTo(ANoteKey)) {
        AOutgoing = true;
        return l;
    }
    AOutgoing = false;
    return NoteLinkFrom(ANoteKey);
}

// Raises "Notelink not linked to current note" when the link touches neither end of this note.
TNote::Ptr TNote::NoteLinkOther(const TNoteLink& ALink) {
    if (ALink.FromId() == Key())
        return ALink.ToNote();
    if (ALink.ToId() == Key())
        return ALink.FromNote();
    throw EvqError("Notelink not linked to current note");
}

// The number this note lists the link under: SeqNumTo when this note is the source, SeqNumFrom
// when it is the target.
int TNote::NoteLinkRefNum(const TNoteLink& ALink) const {
    if (ALink.FromId() == Key())
        return ALink.SeqNumTo();
    if (ALink.ToId() == Key())
        return ALink.SeqNumFrom();
    throw EvqError("Notelink not linked to current note");
}

// Upper means the link points to this note, so its order is kept in SeqNumFrom.
bool TNote::IsUpperLink(const TNoteLink& ALink) const {
    return ALink.ToId() == Key();
}

namespace {
// Sorts this note's links on the link's side by their numbers and swaps numbers with the neighbour
// ADelta away. An unknown link, or a move past either end, does nothing. Example: numbers 1, 2 and
// 3; moving the third up gives it 2 and the second 3.
void MoveLink(TNote& ANote, TNoteLink* ALink, int ADelta) {
    if (!ALink)
        return;
    const bool upper = ANote.IsUpperLink(*ALink);
    auto list = upper ? ANote.LiveLinksFrom() : ANote.LiveLinksTo();
    auto num = [upper](const TNoteLink::Ptr& l) {
        return upper ? l->SeqNumFrom() : l->SeqNumTo();
    };
    // stable_sort keeps the list order for equal numbers, so the neighbour chosen is predictable.
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return num(a) < num(b); });
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& l) { return l.get() == ALink; });
    if (it == list.end())
        return;
    const auto pos = it - list.begin();
    const auto other = pos + ADelta;
    if (other < 0 || other >= qsizetype(list.size()))
        return;
    TNoteLink* o = list[size_t(other)].get();
    if (upper) {
        const uint16_t a = ALink->SeqNumFrom();
        ALink->SetSeqNumFrom(o->SeqNumFrom());
        o->SetSeqNumFrom(a);
    } else {
        const uint16_t a = ALink->SeqNumTo();
        ALink->SetSeqNumTo(o->SeqNumTo());
        o->SetSeqNumTo(a);
    }
}
} // namespace

void TNote::MoveLinkUp(TNoteLink* ALink) {
    MoveLink(*this, ALink, -1);
}

void TNote::MoveLinkDown(TNoteLink* ALink) {
    MoveLink(*this, ALink, +1);
}

// Gives this note the source's non-version links in both directions, skipping links that would
// point at itself and note pairs that are already linked. Each new link copies the original's
// attributes, label and note.
void TNote::CopyLinksFromNote(TNote& ASource) {
    TNoteMgr* mgr = Mgr();
    if (!mgr || &ASource == this)
        return;
    auto copyAttrs = [](TNoteLink& ATo, const TNoteLink& AFrom) {
        ATo.SetLinkAttr(AFrom.LinkAttr());
        ATo.SetLinkLabel(AFrom.LinkLabel());
        ATo.SetLinkNote(AFrom.LinkNote());
    };
    for (const auto& l : ASource.LiveLinksTo()) {
        // NoteLinkTo checks any type, so an existing link of another type also blocks the copy.
        if (l->LinkType() == nltVersion || l->ToId() == Key() || NoteLinkTo(l->ToId()))
            continue;
        if (auto target = l->ToNote(); target && !target->IsDeleted())
            copyAttrs(*mgr->CreateNoteLink(this, target.get(), l->LinkType()), *l);
    }
    for (const auto& l : ASource.LiveLinksFrom()) {
        if (l->LinkType() == nltVersion || l->FromId() == Key())
            continue;
        auto source = l->FromNote();
        if (!source || source->IsDeleted() || source->NoteLinkTo(Key()))
            continue;
        copyAttrs(*mgr->CreateNoteLink(source.get(), this, l->LinkType()), *l);
    }
}

// Outgoing links of every type, plus incoming related and resolve links. Resources and this note
// are left out, and each note appears once.
std::vector<TNote::Ptr> TNote::RelatedNotes() {
    std::vector<Ptr> out;
    if (IsResource() || !Mgr())
        return out;
    std::unordered_set<uint64_t> seen{Key()};
    auto add = [&](const Ptr& n) {
        if (n && !n->IsDeleted() && !n->IsResource() && seen.insert(n->Key()).second)
            out.push_back(n);
    };
    for (const auto& l : LiveLinksTo())
        add(l->ToNote());
    for (const auto& l : LiveLinksFrom())
        if (l->LinkType() == nltRelated || l->LinkType() == nltResolve)
            add(l->FromNote());
    return out;
}

// Groups by the type name with its direction (0 outgoing, 1 incoming) in order of first
// appearance. Unlike RelatedNotes, duplicates and resources are kept.
std::vector<std::pair<QString, std::vector<TNote::Ptr>>> TNote::RelatedNotesEx() {
    std::vector<std::pair<QString, std::vector<Ptr>>> groups;
    if (IsResource() || !Mgr())
        return groups;
    auto add = [&](const QString& ALabel, const Ptr& ANote) {
        if (!ANote || ANote->IsDeleted())
            return;
        for (auto& [label, notes] : groups)
            if (label == ALabel) {
                notes.push_back(ANote);
                return;
            }
        groups.push_back({ALabel, {ANote}});
    };
    for (const auto& l : LiveLinksTo())
        add(l->TypeNameWithDirection(0), l->ToNote());
    for (const auto& l : LiveLinksFrom())
        if (l->LinkType() == nltRelated || l->LinkType() == nltResolve)
            add(l->TypeNameWithDirection(1), l->FromNote());
    return groups;
}

// Fact targets that are resources; a resource itself has none.
std::vector<TNote::Ptr> TNote::LinkedResources() {
    std::vector<Ptr> out;
    if (IsResource())
        return out;
    for (const auto& n : LinkTargets(VqLinkTypeBit(nltFact)))
        if (n->IsResource())
            out.push_back(n);
    return out;
}

// Appends the keys of all parts, recursively and depth-first. Keys already in AKeys are neither
// appended nor descended into, which also ends cycles. Recursion depth grows with the length of
// the part chain.
void TNote::AddAllPartsR(std::vector<uint64_t>& AKeys) {
    std::unordered_set<uint64_t> seen(AKeys.begin(), AKeys.end());
    std::function<void(TNote&)> walk = [&](TNote& ANote) {
        for (const auto& part : ANote.LinkTargets(VqLinkTypeBit(nltPart)))
            if (seen.insert(part->Key()).second) {
                AKeys.push_back(part->Key());
                walk(*part);
            }
    };
    walk(*this);
}

bool TNote::DeleteEmbeddedRef(uint64_t ANoteKey) {
    const QByteArray& body = DocBody();
    if (body.isEmpty())
        return false;
    // A paragraph stores the note it embeds as the key's 8 little-endian bytes: a body without
    // them embeds no such note and is not parsed (deleting a much-linked note parses the body of
    // every note linking to it otherwise).
    const quint64 key = qToLittleEndian(quint64(ANoteKey));
    // A byte match can be a coincidence: the parse below decides, and a body without a matching
    // paragraph is left unwritten.
    if (!body.contains(QByteArrayView(reinterpret_cast<const char*>(&key), sizeof key)))
        return false;
    std::unique_ptr<TvqRichText> doc;
    try {
        doc = BuildRichText(true);
    } catch (const std::exception&) {
        return false; // an unreadable body is left as it is
    }
    bool found = false;
    // Every paragraph embedding that note is cleared, not only the first. The body is rewritten
    // only when one was found, and the return value says whether the body changed.
    for (int i = 0; i < doc->ParaCount(); ++i) {
        TvqRTPara* p = doc->GetPara(i);
        if (p->ExtendedContent() == ANoteKey) {
            p->SetExtContent(0);
            p->SetExtIndex(0);
            found = true;
        }
    }
    if (found)
        SetBodyFromRichText(*doc);
    return found;
}

// --- versions ------------------------------------------------------------------------------------

TNote::Ptr TNote::PreviousVersion() {
    for (const auto& l : LiveLinksTo())
        if (l->LinkType() == nltVersion)
            if (auto n = l->ToNote(); n && !n->IsDeleted())
                return n;
    return nullptr;
}

// The newer neighbour: the source of the first live version link arriving at this note.
TNote::Ptr TNote::NextVersion() {
    for (const auto& l : LiveLinksFrom())
        if (l->LinkType() == nltVersion)
            if (auto n = l->FromNote(); n && !n->IsDeleted())
                return n;
    return nullptr;
}

TNote::Ptr TNote::LatestVersion() {
    Ptr cur = std::static_pointer_cast<TNote>(shared_from_this());
    std::unordered_set<uint64_t> seen{Key()};
    // Imported chains may loop: the walk ends at the first note seen twice.
    while (Ptr next = cur->NextVersion()) {
        if (!seen.insert(next->Key()).second)
            break;
        cur = next;
    }
    return cur;
}

// This note first, then the older versions going back, then the newer ones going forward. Example:
// in the chain v1 ← v2 ← v3, called on v2, the result is v2, v1, v3. The seen set stops looping
// chains.
std::vector<TNote::Ptr> TNote::AllVersions() {
    std::vector<Ptr> out{std::static_pointer_cast<TNote>(shared_from_this())};
    std::unordered_set<uint64_t> seen{Key()};
    for (Ptr p = PreviousVersion(); p && seen.insert(p->Key()).second; p = p->PreviousVersion())
        out.push_back(p);
    for (Ptr n = NextVersion(); n && seen.insert(n->Key()).second; n = n->NextVersion())
        out.push_back(n);
    return out;
}

// Clears the latest flag across the whole chain before setting it here, and unhides this note.
void TNote::SetAsLatestVersion() {
    for (const auto& v : AllVersions())
        if (v->IsLatestVersion())
            v->SetIsLatestVersion(false);
    SetIsLatestVersion(true);
    if (FDocAttr & doaHidden)
        SetDocAttr(FDocAttr & ~doaHidden);
}

// Copies this note into a new note through CreateNote, with this note as template, and copies its
// tags and links. The new note is linked as successor of the chain's latest version even when this
// note is an older one.
TNote::Ptr TNote::CreateNewVersion() {
    TNoteMgr* mgr = Mgr();
    if (!mgr)
        throw EvqError("The note belongs to no note manager");
    Ptr latest = LatestVersion();
    Ptr n = mgr->CreateNote(this, true);
    n->CopyTagsFromNote(*this);
    n->CopyLinksFromNote(*this);
    // Linked before SetAsLatestVersion, so AllVersions reaches the old latest note and clears its
    // flag.
    mgr->CreateNoteLink(n.get(), latest.get(), nltVersion);
    n->SetAsLatestVersion();
    const int v = latest->Version();
    // A latest note at version 0 was never versioned, so it counts as 1 and the new note is 2;
    // otherwise the number is one higher, capped at 255. Example: latest at 3 gives 4.
    n->SetVersion(v == 0 ? 2 : std::min(v + 1, 255));
    // The superseded note is hidden; SetAsLatestVersion already made sure the new one is not.
    latest->SetDocAttr(latest->DocAttr() | doaHidden);
    return n;
}
