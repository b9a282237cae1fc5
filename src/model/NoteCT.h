#pragma once

// TNoteMgr ("NoteMgr"): the controller of notes, note-tag links and note links. It owns the three
// collections, registers the note relations, creates the welcome note in an empty library and
// offers the operations that change several objects at once (creating notes from templates,
// linking). Its transactions also cover the tag collection, so tag changes made by note
// operations (IndexNeeded marks, new tags from tags lines) are saved with them.
//
//   TNoteMgr notes(&dal, &tagMgr, &prefs);
//   notes.SetRelationships(relMgr); notes.LoadObjects(); notes.CreateDefaultObjects();
//   notes.StartTransaction();
//   auto n = notes.CreateNote(nullptr, true);
//   n->SetDocTitle("Plan"); n->AddTagFromTagLine("Work.Projects", true);
//   notes.SaveTransaction();
//
// Threads: the library's thread only (the user interface's, or the one a tool opened it on);
// other threads reach the model through the message pump and the indexer's adapter.

#include "model/ModelFKIndex.h"
#include "model/ModelSvc.h"
#include "model/NoteDO.h"
#include "model/NoteLinkDO.h"
#include "model/NoteTagDO.h"
#include "model/ResourceFileTxn.h"
#include "model/ResourceSvc.h"
#include "model/TagCT.h"

#include "persistence/BaseCT.h"

class IPrefReader;
class TAppConfig;
class TLocaleMgr;
class TAuthorMgr;
class IvqSyncState;

class TNoteMgr : public TBaseCT2, public ITagNoteLinks {
public:
    static inline const QString RegistryName = QStringLiteral("NoteMgr");
    static inline const QString PrefResearchNote = QStringLiteral("Note.ResearchNote");
    static inline const QString MRUList = QStringLiteral("Note");

    TNoteMgr(TSQLiteDAL* ADAL, TTagMgr* ATagMgr, IPrefStore* APrefs, IModelIndexer* AIndexer = nullptr);
    ~TNoteMgr() override;

    TNoteColl::Ptr Notes;
    TvqDOCollection::Ptr NoteTags;
    TvqDOCollection::Ptr NoteLinks;

    // Related objects by foreign key, from memory (see ModelFKIndex.h).
    TModelFKIndex IdxNoteTagsByNote, IdxNoteTagsByTag, IdxLinksByFrom, IdxLinksByTo, IdxLinksByNote,
        IdxInstances;
    // Rebuilds every index (after changes that bypassed the typed setters, such as a sync).
    void InvalidateIndexes();

    TTagMgr& TagMgr() const { return *FTagMgr; }
    IPrefStore& Prefs() const { return *FPrefs; }
    IModelIndexer& Indexer() const { return FTagMgr->Indexer(); }
    // The preferences that shape the editor styles of the documents notes build (null: defaults).
    const IPrefReader* PrefReader() const { return FPrefReader; }
    void SetPrefReader(const IPrefReader* AReader) { FPrefReader = AReader; }
    // The authors a note's creator and credited author are looked up in (null: none known).
    TAuthorMgr* AuthorMgr() const { return FAuthorMgr; }
    void SetAuthorMgr(TAuthorMgr* AAuthors) { FAuthorMgr = AAuthors; }
    // The language of new notes and their dictionaries; null: English, no dictionary.
    void SetLocaleMgr(const TLocaleMgr* ALocaleMgr) { FLocaleMgr = ALocaleMgr; }
    const TLocaleMgr* LocaleMgr() const { return FLocaleMgr; }
    // The configuration that records the library folder, rewritten when the library moves; null:
    // nothing outside the library records it.
    void SetConfig(TAppConfig* AConfig) { FConfig = AConfig; }

    void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) override;
    void LoadObjects() override;
    // The welcome note in an empty library (its own transaction, committed).
    void CreateDefaultObjects() override;
    // Queues the index work left from earlier sessions: the removals the database owes (its
    // drop marks), the notes marked IndexNeeded, then the tags marked (after the notes, since a
    // tag is computed from its notes' statistics).
    void IndexNotesAtStartup();
    void AtStartup() override { IndexNotesAtStartup(); }
    int ObjectCount() const override;

    TNote::Ptr Note(uint64_t AKey) const { return Notes->Note(AKey); }
    // The note of a decimal key; raises for a text that is not a number.
    TNote::Ptr NoteByStringKey(const QString& AText) const;

    // A new note (inside a transaction), optionally in the MRU list and made from a template with
    // its parts. Every part is instantiated once, also when the parts form a cycle.
    TNote::Ptr CreateNote(TNote* ATemplate, bool AAddToMRU);
    TNote::Ptr CreateTemplate();
    TNoteTag::Ptr CreateNoteTag(TNote* ANote, TTag* ATag);
    // The link of that type from ASource to ATarget, made when missing; raises "A note can not be
    // linked to itself".
    TNoteLink::Ptr CreateNoteLink(TNote* ASource, TNote* ATarget, TNoteLinkType AType);

    // Deleting. DeleteNote removes the note's links (renumbering the other ends), closes its version
    // chain, clears attachments and note-tags, and drops its statistics after the commit. A
    // template with instances is refused before anything changes.
    void DeleteNoteTag(TNoteTag* ANoteTag) override;
    std::vector<std::shared_ptr<TNoteTag>> NoteTagsOfTag(uint64_t ATagKey) override;
    // Deleting a version link splits the chain; the older part's newest note becomes its latest
    // version (unless AKeepVersionFlags: the caller mends the chain itself).
    void DeleteNoteLink(TNoteLink* ALink, bool AKeepVersionFlags = false);
    // The link starts from ANewSource instead (a part handed to a sub-note): the old source's
    // numbers close the gap and the link takes the next number of the new source. Raises "A note
    // can not be linked to itself" when ANewSource is the target.
    void MoveNoteLinkSource(TNoteLink* ALink, TNote* ANewSource);
    void DeleteNote(TNote* ANote);
    // Validates every live note, its links and note-tags; raises on the first failure with
    // "TNote integrity check:", "TNoteLink integrity check:" or "TNoteTag integrity check:", CR LF
    // and the object's messages.
    void CheckIntegrity();
    // The tags of the given notes, each once, in order of first appearance.
    std::vector<TTag::Ptr> GetDistinctTags(const std::vector<TNote::Ptr>& ANotes);

    void SaveTransaction(TvqDOCollection* ACollection = nullptr) override;
    void RollbackTransaction() override;
    bool HasTransactionRecords() const override { return FTagMgr->HasTransactionRecords(); }
    void WriteTransactionRecords() override { FTagMgr->WriteTransactionRecords(); }

    TvqDOCollection::Ptr GetMRUCollection(TvqGarbageCollector& AGC) const;
    TNote::Ptr GetResearchNote();
    void SetResearchNote(TNote* ANote);
    bool KeywordTemplateFilter(const QString& AText, TvqDOCollection& AColl);

    // --- resources and library files (NoteFilePolicy.cpp)
    IResourceParser& ResourceParser() const;
    void SetResourceParser(IResourceParser* AParser) { FResParser = AParser; }
    IModelImages* Images() const { return FImages; }
    void SetImages(IModelImages* AImages) { FImages = AImages; }
    IModelThumbnails* Thumbnails() const { return FThumbnails; }
    void SetThumbnails(IModelThumbnails* AThumbnails) { FThumbnails = AThumbnails; }
    void SetSyncState(const IvqSyncState* AState) { FSyncState = AState; }
    // The file actions of the open transaction; they are undone by its rollback.
    TResourceFileTxn& FileTxn();
    // The resource note of an address (the existing one when the address has one), linked from
    // AFromNote when given and tagged with ATagKey (0: none). Inside a transaction.
    TNote::Ptr CreateNoteRes(const QString& AAddress, TNote* AFromNote, const QString& ATitle,
                             const TResourceCallbacks& ACallbacks, TNoteLinkType ALinkType, uint64_t ATagKey);
    using TPolicyProgress = std::function<void(int AIndex, int ACount, TNote& ANote)>;
    // Changes the local files policy note by note, each in a transaction of its own (commits an
    // open one first), each note from the state its files are in, so a retry resumes an
    // interrupted change. Raises the first failure; the failing note is left as it was. The
    // preference changes only when no note is left; returns the number of notes left.
    int UpdateFilePolicy(int AOldPolicy, int ANewPolicy, const TPolicyProgress& AProgress,
                         const std::vector<TNote::Ptr>& ANotes);
    using TMoveProgress = std::function<void(TNote* ANote)>;
    bool MoveLibraryFolder(const QString& AOldFolder, const QString& ANewFolder, bool AEvenWhenSynchronising,
                           QString& AMessage, const TMoveProgress& AProgress = {});
    bool MoveLibraryFolderNoDelete(const QString& AOldFolder, const QString& ANewFolder, QString& AMessage,
                                   const TMoveProgress& AProgress = {});
    // Whether every resource reaches its file: a "kbn:" file must be in its tag folder, a path
    // inside the library must exist (one outside it missing is only a warning), every file of
    // the library must belong to a note, and no key may be used in two tables.
    struct TFileCheck {
        QStringList Errors, Warnings;
    };
    TFileCheck CheckLibraryFiles();
    // The journal a library move keeps beside the database (empty for a database in memory).
    static QString LibraryMoveJournal(const QString& ADBPath);
    // Finishes a library move a crash interrupted (the new folder was whole) or takes it back
    // (it was not): the configuration and ADocFolder then name the folder that holds the files.
    // False when there was nothing to do.
    static bool RecoverLibraryMove(IFileOps& AOps, const QString& AJournal, TAppConfig* AConfig,
                                   QString& ADocFolder);

private:
    // DeleteNoteLink; the body of AGoing (a note being deleted) is left as it is.
    void RemoveNoteLink(TNoteLink* ALink, bool AKeepVersionFlags, const TNote* AGoing);
    TNote::Ptr InstantiateTemplate(TNote* ATemplate, bool AAddToMRU, QHash<uint64_t, TNote::Ptr>& ADone);

    TTagMgr* FTagMgr;
    IPrefStore* FPrefs;
    const IPrefReader* FPrefReader = nullptr;
    const TLocaleMgr* FLocaleMgr = nullptr;
    TAppConfig* FConfig = nullptr;
    TAuthorMgr* FAuthorMgr = nullptr;
    uint64_t FResearchNote = 0;
    bool FResearchNoteRead = false;
    IResourceParser* FResParser = nullptr;
    IModelImages* FImages = nullptr;
    IModelThumbnails* FThumbnails = nullptr;
    const IvqSyncState* FSyncState = nullptr;
    bool MoveOrCopyLibrary(const QString& AOldFolder, const QString& ANewFolder, bool ACopy,
                           QString& AMessage, const TMoveProgress& AProgress);
};
