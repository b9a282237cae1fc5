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

#include "model/ModelFKIndex.h"
#include "model/ModelSvc.h"
#include "model/NoteDO.h"
#include "model/NoteLinkDO.h"
#include "model/NoteTagDO.h"
#include "model/TagCT.h"

#include "persistence/BaseCT.h"

class IPrefReader;
class TAuthorMgr;

class TNoteMgr : public TBaseCT2 {
public:
    static inline const QString RegistryName = QStringLiteral("NoteMgr");
    static inline const QString PrefResearchNote = QStringLiteral("Note.ResearchNote");
    static inline const QString MRUList = QStringLiteral("Note");

    TNoteMgr(TSQLiteDAL* ADAL, TTagMgr* ATagMgr, IModelPrefs* APrefs, IModelIndexer* AIndexer = nullptr);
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
    IModelPrefs& Prefs() const { return *FPrefs; }
    IModelIndexer& Indexer() const { return FTagMgr->Indexer(); }
    // The preferences that shape the editor styles of the documents notes build (null: defaults).
    const IPrefReader* PrefReader() const { return FPrefReader; }
    void SetPrefReader(const IPrefReader* AReader) { FPrefReader = AReader; }
    // The authors a note's creator and credited author are looked up in (null: none known).
    TAuthorMgr* AuthorMgr() const { return FAuthorMgr; }
    void SetAuthorMgr(TAuthorMgr* AAuthors) { FAuthorMgr = AAuthors; }

    void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) override;
    void LoadObjects() override;
    // The welcome note in an empty library (its own transaction, committed).
    void CreateDefaultObjects();
    void IndexNotesAtStartup();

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

    TvqDOCollection::Ptr GetMRUCollection(TvqGarbageCollector& AGC) const;
    TNote::Ptr GetResearchNote();
    void SetResearchNote(TNote* ANote);
    bool KeywordTemplateFilter(const QString& AText, TvqDOCollection& AColl);

private:
    TNote::Ptr InstantiateTemplate(TNote* ATemplate, bool AAddToMRU, QHash<uint64_t, TNote::Ptr>& ADone);

    TTagMgr* FTagMgr;
    IModelPrefs* FPrefs;
    const IPrefReader* FPrefReader = nullptr;
    TAuthorMgr* FAuthorMgr = nullptr;
    uint64_t FResearchNote = 0;
    bool FResearchNoteRead = false;
};
