#pragma once

#include <optional>

// TNote: a written note, a template or a resource (web page, file, bookmark), all in table
// "DOCINS" and told apart by attribute bits. The body ("DOC_BODY") is a rich-text document in the
// body stream format; it is read on first use (a list of notes never loads the bodies).
//
//   auto note = noteMgr.CreateNote(nullptr, true);        // inside a note-manager transaction
//   note->SetDocTitle("Plan");
//   note->SetBodyText("Plan", {"first line", "second"});  // title paragraph + text paragraphs
//   QString text = note->BodyText();                      // paragraphs joined with "\n"
//
// A resource's library copy is named by "kbn:" + a plain file name in LINK_URL, relative to the
// folder of the note's primary tag. That name arrives from packages and synchronisation, so only
// its last component is used and a name that is empty, "." or ".." names no file at all.
//
// Threads: the library's thread only (the user interface's, or the one a tool opened it on);
// other threads reach the model through the message pump and the indexer's adapter.

#include "acquisition/DownloadSvc.h" // TResourceProtocol
#include "acquisition/FileParserSvc.h"
#include "persistence/CollectionDO.h"

#include <QByteArray>

#include <memory>

class TvqRichText;
class IPrefReader;
class TNoteMgr;
class TTag;
class TNoteTag;
class TNoteLink;
class TAuthor;
struct TResourceCallbacks;
struct TResourceParseResult;

// DOC_ATTR bits.
constexpr uint32_t naCreateWithParent = 0x0001;
constexpr uint32_t naIsTemplate = 0x0002;
constexpr uint32_t naIsResource = 0x0004;
constexpr uint32_t naRefreshDeleted = 0x0008;
constexpr uint32_t naRefreshNeeded = 0x0010;
constexpr uint32_t naDownloadNeeded = 0x0020;
constexpr uint32_t naInternalized = 0x0040;
constexpr uint32_t naIndexNeeded = 0x0080;
constexpr uint32_t naIsPartOf = 0x0400;
constexpr uint32_t naLatestVersion = 0x0800;
constexpr uint32_t naInternalizedMode = 0x1000;

// DOC_STATS bytes.
constexpr int DOC_STATS_TOTAL_ITEMS = 0;
constexpr int DOC_STATS_CHECKED_ITEMS = 2;
constexpr int DOC_STATS_LAYOUT = 4;
constexpr int DOC_STATS_VERSION = 5;

enum TNoteRating : int { nrBad = 0, nrLow = 1, nrAcceptable = 2, nrExcellent = 3, nrCritical = 4 };
enum TNoteCheckLayout : int {
    nclDefault = 0,
    nclNotVisible = 1,
    nclNumbers = 2,
    nclPercent = 3,
    nclRemaining = 4
};

inline const QString vqLibraryRefPrefix = QStringLiteral("kbn:");

class TNote : public TvqDataObject {
public:
    VQ_DO_CLASS(TNote)
    enum : int {
        fiDocType = 1,
        fiDocBody,
        fiDocCreatedOn,
        fiDocUpdatedOn,
        fiDocRating,
        fiDocLang,
        fiLinkAuthorId,
        fiLinkUpdatedIdc,
        fiLinkUrl,
        fiDocTempl,
        fiDocTitle,
        fiDocAttr,
        fiLinkInitialUrl,
        fiDocStats,
    };
    using Ptr = std::shared_ptr<TNote>;
    // The kinds of resource, from the one table the parsers and the search use too; the names are
    // brought into the class, as the persistence layer's field types hold some of them at
    // namespace scope.
    using TResFileType = VqFileTypes::TResFileType;
    using enum VqFileTypes::TResFileType;

    // --- columns
    uint64_t DocType() const { return FDocType; }
    void SetDocType(uint64_t AValue) { SetField(FDocType, AValue, fiDocType); }
    const QByteArray& DocBody() {
        EnsureLoaded(fiDocBody);
        return FDocBody;
    }
    // Whether the body has been read (bodies are read on first use).
    bool BodyLoaded() const { return !(UnloadedMap() & (uint64_t(1) << fiDocBody)); }
    // Forgets the body read on first use when nothing of the note waits to be saved, so that it
    // is read again when next needed: a re-index of the whole library reads every body once and
    // should not keep them all.
    void ReleaseBody() {
        if (!BodyLoaded() || DOState() != dosLoaded || UpdMap() != 0)
            return;
        FDocBody = QByteArray();
        MarkUnloaded(fiDocBody);
    }
    void SetDocBody(const QByteArray& AValue) {
        MarkLoaded(fiDocBody);
        SetField(FDocBody, QByteArray(AValue.constData(), AValue.size()), fiDocBody); // a copy of its own
    }
    double DocCreatedOn() const { return FDocCreatedOn; }
    void SetDocCreatedOn(double AValue) { SetField(FDocCreatedOn, AValue, fiDocCreatedOn); }
    double DocUpdatedOn() const { return FDocUpdatedOn; }
    void SetDocUpdatedOn(double AValue) { SetField(FDocUpdatedOn, AValue, fiDocUpdatedOn); }
    TNoteRating DocRating() const { return FDocRating; }
    void SetDocRating(TNoteRating AValue) { SetField(FDocRating, AValue, fiDocRating); }
    const QString& DocLang() const { return FDocLang; }
    void SetDocLang(const QString& AValue) { SetField(FDocLang, AValue, fiDocLang); }
    uint64_t LinkAuthorId() const { return FLinkAuthorId; }
    void SetLinkAuthorId(uint64_t AValue) { SetField(FLinkAuthorId, AValue, fiLinkAuthorId); }
    const QString& LinkUpdatedIdc() const { return FLinkUpdatedIdc; }
    void SetLinkUpdatedIdc(const QString& AValue) { SetField(FLinkUpdatedIdc, AValue, fiLinkUpdatedIdc); }
    const QString& LinkUrl() const { return FLinkUrl; }
    void SetLinkUrl(const QString& AValue) { SetField(FLinkUrl, AValue, fiLinkUrl); }
    uint64_t DocTempl() const { return FDocTempl; }
    void SetDocTempl(uint64_t AValue);
    const QString& DocTitle() const { return FDocTitle; }
    void SetDocTitle(const QString& AValue) { SetField(FDocTitle, AValue, fiDocTitle); }
    uint32_t DocAttr() const { return FDocAttr; }
    void SetDocAttr(uint32_t AValue) { SetField(FDocAttr, AValue, fiDocAttr); }
    const QString& LinkInitialUrl() const { return FLinkInitialUrl; }
    // The code field: goes through the collection so that its address index follows.
    void SetLinkInitialUrl(const QString& AValue);
    uint64_t DocStats() const { return FDocStats; }
    void SetDocStats(uint64_t AValue) { SetField(FDocStats, AValue, fiDocStats); }

    // Not stored: the score the last search gave the note.
    float SearchRating = 0;

    // --- counters (one byte each of DOC_STATS, capped at 255)
    int StatsByte(int AByte) const { return int((FDocStats >> (8 * AByte)) & 0xFF); }
    void SetStatsByte(int AByte, int AValue);
    int TotalDocItem() const { return StatsByte(DOC_STATS_TOTAL_ITEMS); }
    void SetTotalDocItem(int AValue) { SetStatsByte(DOC_STATS_TOTAL_ITEMS, AValue); }
    int CheckedDocItems() const { return StatsByte(DOC_STATS_CHECKED_ITEMS); }
    void SetCheckedDocItems(int AValue) { SetStatsByte(DOC_STATS_CHECKED_ITEMS, AValue); }
    TNoteCheckLayout LayoutCheckedItems() const { return TNoteCheckLayout(StatsByte(DOC_STATS_LAYOUT)); }
    void SetLayoutCheckedItems(TNoteCheckLayout AValue) { SetStatsByte(DOC_STATS_LAYOUT, int(AValue)); }
    int Version() const { return StatsByte(DOC_STATS_VERSION); }
    void SetVersion(int AValue) { SetStatsByte(DOC_STATS_VERSION, AValue); }

    // --- flags
    bool HasAttrBit(uint32_t ABit) const { return (FDocAttr & ABit) != 0; }
    void SetAttrBit(uint32_t ABit, bool AValue) {
        SetDocAttr(AValue ? (FDocAttr | ABit) : (FDocAttr & ~ABit));
    }
    bool IsTemplate() const { return HasAttrBit(naIsTemplate); }
    void SetIsTemplate(bool AValue) { SetAttrBit(naIsTemplate, AValue); }
    bool CreateWithParent() const { return HasAttrBit(naCreateWithParent); }
    void SetCreateWithParent(bool AValue) { SetAttrBit(naCreateWithParent, AValue); }
    bool IsResource() const { return HasAttrBit(naIsResource); }
    void SetIsResource(bool AValue) { SetAttrBit(naIsResource, AValue); }
    bool RefreshNeeded() const { return HasAttrBit(naRefreshNeeded); }
    void SetRefreshNeeded(bool AValue) { SetAttrBit(naRefreshNeeded, AValue); }
    bool IsInternalized() const { return HasAttrBit(naInternalized); }
    void SetIsInternalized(bool AValue) { SetAttrBit(naInternalized, AValue); }
    bool IsLatestVersion() const { return HasAttrBit(naLatestVersion); }
    void SetIsLatestVersion(bool AValue) { SetAttrBit(naLatestVersion, AValue); }
    bool IsElement() const { return HasAttrBit(naIsPartOf); }
    void SetIsElement(bool AValue) { SetAttrBit(naIsPartOf, AValue); }

    // --- life cycle
    void InitFields() override;
    bool IsValid() override;
    bool CanDelete() override;

    // --- display
    QString DisplayName() const override;
    QString NoteInfos();
    // The author number of the installation that made the note (bits 32..55 of its key).
    uint32_t CreatorNumber() const { return uint32_t((Key() >> 32) & 0xFFFFFFu); }
    // The author of that number (an author's key is its number), or null.
    std::shared_ptr<TAuthor> Creator() const;
    // "AuthorPicture." + the creator's key: its picture among the dictionary images.
    QString CreatorPictureCode() const;
    // The credited author's name, else the creator's, else the translated "Unknown".
    QString GetAuthorName() const;
    QString IconCode() const;
    static QString NoteCheckLayoutList();

    // --- body
    // A document without a screen, with the body loaded when asked; the caller owns it.
    std::unique_ptr<TvqRichText> BuildRichText(bool ALoadBody);
    // Saves the document as the body.
    void SetBodyFromRichText(const TvqRichText& ADoc);
    // The body's paragraph texts joined with "\n"; empty for an empty or unreadable body.
    QString BodyText();
    // A body of a title paragraph ("H1") and one normal paragraph ("N0") a line.
    void SetBodyText(const QString& ATitle, const QStringList& ALines);
    // Marks the note as waiting for the indexer and asks for its indexing when the note manager's
    // transaction commits; the mark stays until the indexer reports the note done, so indexing
    // that never finished is redone at the next start.
    void IndexDocument();
    // Clears the mark once the indexer reports the note done. That is bookkeeping, not an edit:
    // saved alone, it leaves the note's update date as it was.
    void ClearIndexNeeded();
    // The next save keeps the update time the note has: a change applied from another device
    // carries the time it was made there.
    void KeepUpdateTimeOnce() { FKeepUpdateTime = true; }
    // The spell-check dictionary of the note's language (DOC_LANG, else the interface
    // language): the first installed dictionary whose name begins with it; empty when none does.
    QString DictionaryPath() const;

    // --- relations and manager
    TNoteMgr* Mgr() const;
    std::shared_ptr<TvqDOCollection> NoteTags();
    std::shared_ptr<TvqDOCollection> NoteLinksTo();
    std::shared_ptr<TvqDOCollection> NoteLinksFrom();
    std::shared_ptr<TvqDOCollection> NoteLinksNote();
    std::shared_ptr<TvqDOCollection> TemplateInstances();
    std::shared_ptr<TNoteTag> PrimaryNoteTag();
    std::shared_ptr<TTag> PrimaryTag();

    // --- tags
    std::shared_ptr<TNoteTag> NoteTag(uint64_t ATagKey);
    bool HasTag(uint64_t ATagKey) { return NoteTag(ATagKey) != nullptr; }
    // No tag at all, or the first one is the system tag "_Unclassified".
    bool NoTagAssigned();
    // Adds the tag (replacing a lone "_Unclassified"); with propagation also to the targets of
    // outgoing fact and part links, recursively (each note once). Raises "Tag not found".
    std::shared_ptr<TNoteTag> AddTag(bool APropagate, TTag* ATag);
    std::shared_ptr<TNoteTag> AddTagFromTagLine(const QString& ATagLine, bool APropagate);
    void SetPrimaryTag(TTag* ATag);
    void CopyTagsFromNote(TNote& ASource);
    // Moves the library file into the tag's folder before the primary tag changes, under a
    // unique name when the folder has a file of that name (LINK_URL follows); the move is undone
    // by the transaction's rollback. Raises EvqError when the file cannot be moved, so the tag
    // change fails with it. Defined in NoteResource.cpp.
    void MoveFileToTagFolder(TTag* ATag);
    // Re-points a note-tag link to another tag (null: removes it) and does the same on the
    // targets of fact and part links that had the old tag. When the note has the new tag already,
    // the old link is deleted and its primary flag passes to the remaining one (no duplicate
    // pair). Returns the link now holding the new tag (or the first remaining one on removal).
    std::shared_ptr<TNoteTag> UpdateTag(TNoteTag* ANoteTag, TTag* ANewTag);
    std::shared_ptr<TNoteTag> UpdateTagFromTagLine(TNoteTag* ANoteTag, const QString& ATagLine);
    // Removes a tag; the last tag turns into "_Unclassified" instead. Spreads along fact and part
    // links.
    void RemoveTag(TNoteTag* ANoteTag);
    void RemoveTag(TTag* ATag);
    void AssignPrimaryTag(TTag* ATag);
    // The live note-tag links, in collection order.
    std::vector<std::shared_ptr<TNoteTag>> LiveNoteTags();
    // The distinct words of the tags lines of the note's tags (each line split at "."), in the
    // order first met, joined by single spaces: what a web page of the note gives as keywords.
    QString TagsKeywords();

    // --- links
    // The notes reached by outgoing links of the given types (live ones, each once).
    std::vector<Ptr> LinkTargets(uint8_t ATypes);
    std::vector<std::shared_ptr<TNoteLink>> LiveLinksTo();
    std::vector<std::shared_ptr<TNoteLink>> LiveLinksFrom();
    int NoteLinkMaxSeqNum();
    std::shared_ptr<TNoteLink> NoteLinkTo(uint64_t ANoteKey);
    std::shared_ptr<TNoteLink> NoteLinkFrom(uint64_t ANoteKey);
    // The outgoing link to the note (AOutgoing true), else the incoming one, else null.
    std::shared_ptr<TNoteLink> NoteLinkMutual(uint64_t ANoteKey, bool& AOutgoing);
    // Raise "Notelink not linked to current note" for a link that does not touch this note.
    Ptr NoteLinkOther(const TNoteLink& ALink);
    int NoteLinkRefNum(const TNoteLink& ALink) const;
    bool IsUpperLink(const TNoteLink& ALink) const;
    void MoveLinkUp(TNoteLink* ALink);
    void MoveLinkDown(TNoteLink* ALink);
    // Copies the source's links of every type except versions (a copied version link would
    // flag two notes latest, or close a cycle). Position numbers are this note's own.
    void CopyLinksFromNote(TNote& ASource);
    std::vector<Ptr> RelatedNotes();
    // Linked notes grouped by the link's label as seen from this note, labels in first-seen order.
    std::vector<std::pair<QString, std::vector<Ptr>>> RelatedNotesEx();
    std::vector<Ptr> LinkedResources();
    // Depth first, without repeats, the targets of part links and their parts.
    void AddAllPartsR(std::vector<uint64_t>& AKeys);
    // Removes from the body every paragraph reference to that note; true when one was found.
    bool DeleteEmbeddedRef(uint64_t ANoteKey);

    // --- versions (chains of version links from each newer note to the one before)
    Ptr PreviousVersion();
    Ptr NextVersion();
    Ptr LatestVersion();
    std::vector<Ptr> AllVersions();
    void SetAsLatestVersion();
    Ptr CreateNewVersion();

    // --- templates
    Ptr Template() const;
    void InitializeFromTemplate(const TNote& ATemplate, bool AKeepBody);

    // --- resources
    TResourceProtocol ResourceOriginLocation() const;
    TResFileType ResourceFileType() const;
    static TResourceProtocol ProtocolOf(const QString& AAddress);
    // The plain file name of a library reference's rest; empty when it names no file.
    static QString LibraryFileName(const QString& AName);
    QString ResourceFilePath(const QString& AUrl);
    QString ResourceFilePath() { return ResourceFilePath(FLinkUrl); }
    static QString RelativePath(const QString& APath);
    QString LibraryFolder();
    QString LibraryFolderCheck();
    bool LocalResourceFound();
    // The library file of the note: LINK_URL when it is a "kbn:" reference (an original path kept
    // under policy 0 is not a library file); empty otherwise.
    QString LibraryFilePath();

    // --- resource content, library files and sharing (NoteResource.cpp)
    // Makes the note a resource of the address and, for a file or web address, asks for its parse.
    void AssignResource(const QString& AAddress, const TResourceCallbacks& ACallbacks);
    void ParseResource(const TResourceCallbacks& ACallbacks, bool AFromAssign = false);
    void CheckResource(const TResourceCallbacks& ACallbacks);
    // Stores a parse result; false (nothing changed) when the parser reported an error.
    bool ApplyParserResult(const TResourceParseResult& AResult);
    void UpdateRefreshIndicators(bool AFailed, const QString& AModIndicator);
    bool MoveBaseFolderRes(const QString& AOldFolder, const QString& ANewFolder);
    // Moves or copies the note's file between its original place and the library; raises
    // EvqError when a file action fails (the note manager's rollback then undoes the others).
    void UpdateFilePolicy(int AOldPolicy, int ANewPolicy);
    // The e-mail text that goes with a shared note (CR LF line ends).
    QString GetTextReport(bool AIncludeRelated);
    // The stored picture under IconCode, empty when none.
    QByteArray BitmapStream();
    // Makes this note's picture from ASource's file (a 64x64 PNG); false when it is no picture.
    bool CreateThumbnail(TNote& ASource);

private:
    uint64_t FDocType = 0;
    QByteArray FDocBody;
    double FDocCreatedOn = 0;
    double FDocUpdatedOn = 0;
    // Set by ClearIndexNeeded on a note without other pending changes: the attributes it left.
    std::optional<uint32_t> FIndexMarkOnly;
    bool FKeepUpdateTime = false;
    TNoteRating FDocRating = nrAcceptable;
    QString FDocLang;
    uint64_t FLinkAuthorId = 0;
    QString FLinkUpdatedIdc;
    QString FLinkUrl;
    uint64_t FDocTempl = 0;
    QString FDocTitle;
    uint32_t FDocAttr = 0;
    QString FLinkInitialUrl;
    uint64_t FDocStats = 0;
};

// The base collection of notes (table "DOCINS"); resources are found by their original address
// (the code field), without regard to case.
class TNoteColl : public TvqDOCollection {
public:
    using TvqDOCollection::TvqDOCollection;
    using Ptr = std::shared_ptr<TNoteColl>;
    static Ptr Create(TBaseCT2* AManager, uint64_t AKeyStamp);

    TNote::Ptr Note(uint64_t AKey) { return AKey ? ItemAs<TNote>(AKey) : nullptr; }
    // The live note whose original address is AAddress (case ignored).
    TNote::Ptr NoteByAddress(const QString& AAddress) const;
    TvqDOCollection::Ptr WhereTemplate(TvqGarbageCollector& AGC);
    TvqDOCollection::Ptr WhereResourceOriginLocationIs(TResourceProtocol AProtocol, TvqGarbageCollector& AGC);
    struct TStats {
        int Total = 0, Notes = 0, WebPages = 0, Files = 0;
    };
    static TStats CountStats(const TvqDOCollection& AColl);
};
