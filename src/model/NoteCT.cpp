/*
 * Controller of notes, note-tag rows and note links. It loads the three tables whole, registers
 * their relations with the relation manager, and answers foreign-key look-ups from in-memory
 * indexes rather than queries. It creates notes from templates and links or unlinks notes, keeping
 * each note's link numbers gapless and its version chain single and loop-free. It carries
 * deletions through links, tags, instances and the indexer. The tag manager is required and
 * supplies the key stamp; its index requests are flushed on save and forgotten on rollback,
 * together with the file transaction.
 */
#include "model/NoteCT.h"

#include "model/ModelIndexMarks.h"

#include "core/Exception.h"
#include "core/LocaleMgr.h"
#include "persistence/NumText.h"
#include "richtext/RichText.h"

#include <unordered_set>

// Notes take the tag manager's key stamp (0 without one, though the check below then throws), and
// the note-tag and link collections take the notes' stamp. Each index pairs a collection with the
// column it is keyed on; for example, IdxInstances finds notes by their DOC_TEMPL.
TNoteMgr::TNoteMgr(TSQLiteDAL* ADAL, TTagMgr* ATagMgr, IPrefStore* APrefs, IModelIndexer* AIndexer)
    : TBaseCT2(ADAL), Notes(TNoteColl::Create(this, ATagMgr ? ATagMgr->KeyStamp() : 0)),
      NoteTags(TvqDOCollection::CreatePrimary(TNoteTag::ClassInfo(), this, Notes->KeyStamp())),
      NoteLinks(TvqDOCollection::CreatePrimary(TNoteLink::ClassInfo(), this, Notes->KeyStamp())),
      IdxNoteTagsByNote(NoteTags.get(), TNoteTag::fiNoteId),
      IdxNoteTagsByTag(NoteTags.get(), TNoteTag::fiTagId),
      IdxLinksByFrom(NoteLinks.get(), TNoteLink::fiFromId), IdxLinksByTo(NoteLinks.get(), TNoteLink::fiToId),
      IdxLinksByNote(NoteLinks.get(), TNoteLink::fiLinkNote), IdxInstances(Notes.get(), TNote::fiDocTempl),
      FTagMgr(ATagMgr), FPrefs(APrefs) {
    // The members are already built when this throws; the tag manager is used right below.
    if (!FTagMgr || !FPrefs)
        throw EvqError("TNoteMgr needs the tag manager and a preference store");
    // A null indexer leaves whatever indexer the tag manager already has.
    if (AIndexer)
        FTagMgr->SetIndexer(AIndexer);
    // The destructor undoes this registration only while this manager is still the registered one.
    FTagMgr->SetNoteLinks(this);
    SetKeyStamp(ATagMgr->KeyStamp());
}

// Clears the six note-side indexes and the tag manager's IdxChilds, so each one rebuilds from its
// collection on its next Lookup.
void TNoteMgr::InvalidateIndexes() {
    for (TModelFKIndex* i : {&IdxNoteTagsByNote, &IdxNoteTagsByTag, &IdxLinksByFrom, &IdxLinksByTo,
                             &IdxLinksByNote, &IdxInstances})
        i->Invalidate();
    FTagMgr->IdxChilds.Invalidate();
}

TNoteMgr::~TNoteMgr() {
    if (FTagMgr && FTagMgr->NoteLinks() == this)
        FTagMgr->SetNoteLinks(nullptr);
}

void TNoteMgr::SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) {
    TBaseCT2::SetRelationships(ARelMgr);
    // All four collections, the tag manager's tags included, take part in this manager's
    // transactions.
    RegisterDSInTransaction(Notes);
    RegisterDSInTransaction(NoteTags);
    RegisterDSInTransaction(NoteLinks);
    RegisterDSInTransaction(FTagMgr->Tags);
    auto& rm = *RelMgr();
    // Each relation names the detail column matched against the owner's key: Note.NoteLinksFrom
    // gathers the links whose TO_ID is the note, and Note.NoteLinksTo those whose FROM_ID is.
    rm.RegisterRelationship(QStringLiteral("Note.NoteTags"), Notes, NoteTags, QStringLiteral("NOTE_ID"));
    rm.RegisterRelationship(QStringLiteral("Note.NoteLinksFrom"), Notes, NoteLinks, QStringLiteral("TO_ID"));
    rm.RegisterRelationship(QStringLiteral("Note.NoteLinksTo"), Notes, NoteLinks, QStringLiteral("FROM_ID"));
    rm.RegisterRelationship(QStringLiteral("Note.NoteLinksNote"), Notes, NoteLinks,
                            QStringLiteral("LINK_NOTE"));
    rm.RegisterRelationship(QStringLiteral("Note.TemplateInstances"), Notes, Notes,
                            QStringLiteral("DOC_TEMPL"));
    // The tags' side of note-tag links: both collections are known only here.
    if (!rm.GetRelationship(QStringLiteral("Tag.NoteTags")))
        rm.RegisterRelationship(QStringLiteral("Tag.NoteTags"), FTagMgr->Tags, NoteTags,
                                QStringLiteral("TAG_ID"));
}

void TNoteMgr::LoadObjects() {
    // IsLoaded stays false until every table is read and the indexes are reset, and stays false if
    // any step throws.
    IsLoaded = false;
    // Clears the collection, maps its fields from the table, creates the table when missing, names
    // UUID as the key column, ACode as the code column (none for the two link tables) and AAttr as
    // the attribute column, then reads every row once.
    auto load = [this](const TvqDOCollection::Ptr& AColl, const char* ATable, const char* ACode,
                       const char* AAttr) {
        AColl->Clear(true);
        AColl->BuildFieldsMap(QString::fromLatin1(ATable));
        CreateTableInDatabase(*AColl);
        AColl->DefineSpecialFields(QStringLiteral("UUID"), QString::fromLatin1(ACode), QString(), QString(),
                                   QString::fromLatin1(AAttr));
        AColl->SetRefreshStrategy(dorsLoadOnce);
        AColl->RefreshFromDatabase();
    };
    load(Notes, "DOCINS", "LINK_INITIAL_URL", "DOC_ATTR");
    load(NoteTags, "DOCTAG", "", "NT_ATTR");
    load(NoteLinks, "DOCLINK", "", "LINK_ATTR");
    // For other readers of the file (and the relations read by key): the foreign keys indexed.
    ExecCmd(QStringLiteral("create index if not exists DOCTAG_NOTE_ID on DOCTAG (NOTE_ID)"));
    ExecCmd(QStringLiteral("create index if not exists DOCTAG_TAG_ID on DOCTAG (TAG_ID)"));
    ExecCmd(QStringLiteral("create index if not exists DOCLINK_FROM_ID on DOCLINK (FROM_ID)"));
    ExecCmd(QStringLiteral("create index if not exists DOCLINK_TO_ID on DOCLINK (TO_ID)"));
    // Installs the drop trigger on DOCINS, so each note row deleted from the database leaves a
    // mark for the indexer.
    VqInstallIndexMarks(*DAL(), imcNote);
    // The collections were reloaded, so the indexes start over from the new members.
    InvalidateIndexes();
    // The research-note key is read from the preference again on the next GetResearchNote.
    FResearchNoteRead = false;
    FPrefs->RegisterMRU(MRUList);
    IsLoaded = true;
}

void TNoteMgr::CreateDefaultObjects() {
    // Runs only on a database with no live note: the first live note found ends the call.
    for (const auto& o : *Notes)
        if (!o->IsDeleted())
            return;
    auto unclassified = FTagMgr->TagUnclassified();
    // Throws when the tag manager has not yet created its system tags, since the welcome note
    // needs the unclassified tag.
    if (!unclassified)
        throw EvqError("The system tags are missing: the tag manager must create them first");
    // The note, its tag and its body are committed together; the research note is set only after
    // the commit.
    TvqCTTransaction txn(*this);
    auto note = CreateNote(nullptr, true);
    const QString title = t(QStringLiteral("Welcome to Tallwyn Notes!"));
    note->SetDocTitle(title);
    note->AddTag(true, unclassified.get());
    note->SetBodyText(title, {});
    note->IndexDocument();
    txn.Commit();
    SetResearchNote(note.get());
}

void TNoteMgr::IndexNotesAtStartup() {
    // Removals owed by deletions the indexer never saw (made by the cli, or before a quit).
    for (const auto& [key, cls] : VqPendingIndexDrops(*DAL())) {
        if (cls == imcTag)
            Indexer().DropTag(key);
        else
            Indexer().DropNote(key);
    }
    for (const auto& o : *Notes) {
        auto* n = static_cast<TNote*>(o.get());
        // Only live notes whose naIndexNeeded attribute bit is set are queued.
        if (!n->IsDeleted() && n->HasAttrBit(naIndexNeeded))
            Indexer().QueueNote(n->Key());
    }
    // Then the tags: each is rebuilt from its notes' statistics, so after the notes queued above.
    FTagMgr->IndexTagsAtStartup();
}

TNote::Ptr TNoteMgr::NoteByStringKey(const QString& AText) const {
    // Surrounding blanks are ignored and unparsable text throws; a well-formed key is passed on to
    // Note without checking that such a note exists.
    const auto key = VqTextToUInt(AText.trimmed());
    if (!key)
        throw EvqError("'" + AText.toStdString() + "' is not a valid integer value");
    return Note(*key);
}

TNote::Ptr TNoteMgr::CreateNote(TNote* ATemplate, bool AAddToMRU) {
    // done maps each template key to its copy for the whole tree of parts, which stops a cycle.
    QHash<uint64_t, TNote::Ptr> done;
    return InstantiateTemplate(ATemplate, AAddToMRU, done);
}

TNote::Ptr TNoteMgr::InstantiateTemplate(TNote* ATemplate, bool AAddToMRU,
                                         QHash<uint64_t, TNote::Ptr>& ADone) {
    auto note = Notes->CreateObjectAs<TNote>();
    // Only the top note enters the MRU list; the recursive calls for parts pass false.
    if (AAddToMRU)
        FPrefs->AddToMRU(MRUList, note->Key());
    if (!ATemplate)
        return note;
    // The template is recorded before its parts, so a part linking back to it finds the new note.
    // For example, with A part-linking B and B part-linking A: A gets copy a and B gets copy b,
    // B's part A is found as a, giving the link b→a, and back at the top a→b is added.
    ADone.insert(ATemplate->Key(), note);
    note->InitializeFromTemplate(*ATemplate, false);
    // Parts may come from imported data and form a cycle: each part is made once, and a part
    // met again is linked to the copy already made.
    for (const auto& o : *ATemplate->NoteLinksTo()) {
        auto* l = static_cast<TNoteLink*>(o.get());
        if (l->IsDeleted())
            continue;
        auto part = l->ToNote();
        // Only live parts flagged CreateWithParent are copied; every other link of the template is
        // not reproduced.
        if (!part || part->IsDeleted() || !part->CreateWithParent())
            continue;
        TNote::Ptr copy = ADone.value(part->Key());
        if (!copy)
            copy = InstantiateTemplate(part.get(), false, ADone);
        // copy equals note when a part is the top template itself, and linking it would throw as a
        // self-link.
        if (copy != note)
            CreateNoteLink(note.get(), copy.get(), nltPart);
    }
    return note;
}

TNote::Ptr TNoteMgr::CreateTemplate() {
    // A template is created without an MRU entry and gets the DocType tag's key when the tag
    // manager has that tag.
    auto note = CreateNote(nullptr, false);
    note->SetIsTemplate(true);
    if (auto type = FTagMgr->TagDocType())
        note->SetDocType(type->Key());
    return note;
}

TNoteTag::Ptr TNoteMgr::CreateNoteTag(TNote* ANote, TTag* ATag) {
    auto nt = NoteTags->CreateObjectAs<TNoteTag>();
    // A null note or tag stores 0 in its column, and the class weight starts at 0.
    nt->SetNoteId(ANote ? ANote->Key() : 0);
    nt->SetTagId(ATag ? ATag->Key() : 0);
    nt->SetClWeight(0);
    return nt;
}

TNoteLink::Ptr TNoteMgr::CreateNoteLink(TNote* ASource, TNote* ATarget, TNoteLinkType AType) {
    if (!ASource || !ATarget)
        throw EvqError("Note not found");
    // The check compares both pointers and keys, so two objects sharing one key are refused too.
    if (ASource == ATarget || ASource->Key() == ATarget->Key())
        throw EvqError("A note can not be linked to itself");
    // An existing live link with the same target and type is returned instead of a duplicate; a
    // different type gives a second link.
    for (const auto& o : *ASource->NoteLinksTo()) {
        auto* l = static_cast<TNoteLink*>(o.get());
        if (!l->IsDeleted() && l->ToId() == ATarget->Key() && l->LinkType() == AType)
            return std::static_pointer_cast<TNoteLink>(o);
    }
    // The source becomes the next version of the target. For example, with source B and target A,
    // the link is refused when A already has a next version other than B, when B has a previous
    // version other than A, or when B already appears in A's chain.
    if (AType == nltVersion) {
        // Versions form chains: one previous and one next version a note, and no loop.
        auto next = ATarget->NextVersion();
        auto prev = ASource->PreviousVersion();
        if ((next && next->Key() != ASource->Key()) || (prev && prev->Key() != ATarget->Key()))
            throw EvqError("A note can have only one previous and one next version");
        for (const auto& v : ATarget->AllVersions())
            if (v->Key() == ASource->Key())
                throw EvqError("A version chain can not loop");
    }
    // Both numbers are taken before the link exists, so it does not count itself, and each is
    // capped at 0xFFFF. For example, a source whose highest number is 4 gives the new link
    // SeqNumTo 5.
    const int seqTo = ASource->NoteLinkMaxSeqNum() + 1;
    const int seqFrom = ATarget->NoteLinkMaxSeqNum() + 1;
    auto link = NoteLinks->CreateObjectAs<TNoteLink>();
    link->SetFromId(ASource->Key());
    link->SetToId(ATarget->Key());
    link->SetLinkAttr(nlaSyncParentTags);
    link->SetSeqNumTo(uint16_t(std::min(seqTo, 0xFFFF)));
    link->SetSeqNumFrom(uint16_t(std::min(seqFrom, 0xFFFF)));
    link->SetLinkType(AType);
    // A target with no tags inherits the source's tags, and a part target is flagged as an
    // element.
    if (ATarget->NoTagAssigned())
        ATarget->CopyTagsFromNote(*ASource);
    if (AType == nltPart && !ATarget->IsElement())
        ATarget->SetIsElement(true);
    if (AType == nltVersion) // the joined chain keeps one latest version
        ASource->LatestVersion()->SetAsLatestVersion();
    return link;
}

TvqDOCollection::Ptr TNoteMgr::GetMRUCollection(TvqGarbageCollector& AGC) const {
    auto q = TvqDOCollection::CreateQuery(Notes, &AGC);
    // Keys come in stored MRU order; keys of missing or deleted notes are skipped.
    for (uint64_t k : FPrefs->MRUKeys(MRUList))
        if (auto n = Note(k); n && !n->IsDeleted())
            q->Add(k, n);
    return q;
}

TNote::Ptr TNoteMgr::GetResearchNote() {
    // The preference is read once; a missing or malformed value reads as key 0.
    if (!FResearchNoteRead) {
        FResearchNote = VqTextToUInt(FPrefs->GetString(PrefResearchNote, QString())).value_or(0);
        FResearchNoteRead = true;
    }
    auto n = Note(FResearchNote);
    return n && !n->IsDeleted() ? n : nullptr;
}

void TNoteMgr::SetResearchNote(TNote* ANote) {
    // The preference first: when its transaction fails and rolls back, the cached key must still
    // be the stored one.
    FPrefs->SetString(PrefResearchNote, ANote ? VqUIntToText(ANote->Key()) : QString());
    FResearchNote = ANote ? ANote->Key() : 0;
    FResearchNoteRead = true;
}

bool TNoteMgr::KeywordTemplateFilter(const QString& AText, TvqDOCollection& AColl) {
    // An empty collection is first filled with every live template, while one already filled is
    // only narrowed, so repeated calls refine the set. AText is compared with the lower-cased
    // title as given, so it matches only in lower case.
    if (AColl.Count() == 0)
        for (const auto& o : *Notes)
            if (auto* n = static_cast<TNote*>(o.get()); n->IsTemplate() && !n->IsDeleted())
                AColl.Add(o->Key(), o);
    // Items is copied and walked backwards, so Remove does not disturb the walk.
    const auto items = AColl.Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (!static_cast<TNote*>(it->get())->DocTitle().toLower().contains(AText))
            AColl.Remove((*it)->Key());
    return AColl.Count() > 0;
}

// --- transactions --------------------------------------------------------------------------------

void TNoteMgr::SaveTransaction(TvqDOCollection* ACollection) {
    // A failed save rolls back (see RollbackTransaction), file actions included.
    TBaseCT2::SaveTransaction(ACollection);
    // Deletions held back until the database no longer points at the files.
    FileTxn().Commit();
    // Index requests gathered in the transaction are sent only after both the database and the
    // file commits return.
    FTagMgr->FlushIndexRequests();
}

void TNoteMgr::RollbackTransaction() {
    TBaseCT2::RollbackTransaction();
    // Files moved, copied or replaced for notes go back to where the database says they are.
    FileTxn().Rollback();
    // Requests made by the rolled-back changes are discarded without being sent.
    FTagMgr->ForgetIndexRequests();
    // A rollback re-reads changed rows without the typed setters: the indexes start over.
    InvalidateIndexes();
    // So does the research note: a deletion rolled back brings it back.
    FResearchNoteRead = false;
    // Freeing every note's and tag's cached relation collections makes Related fill them again
    // from the rebuilt indexes.
    for (const auto& c : {TvqDOCollection::Ptr(Notes), TvqDOCollection::Ptr(FTagMgr->Tags)})
        for (const auto& o : *c)
            o->FreeCachedCollections();
}

// --- deleting ------------------------------------------------------------------------------------

void TNoteMgr::DeleteNoteTag(TNoteTag* ANoteTag) {
    // A null or already deleted row does nothing.
    if (!ANoteTag || ANoteTag->IsDeleted())
        return;
    // The tag is read before the row goes, so that its statistics can be marked stale and a
    // rebuild requested.
    auto tag = ANoteTag->Tag();
    ANoteTag->Delete(dodmPhysical);
    if (tag) {
        tag->SetIndexNeeded(true);
        FTagMgr->RequestRebuildTag(tag->Key());
    }
}

void TNoteMgr::DeleteNoteLink(TNoteLink* ALink, bool AKeepVersionFlags) {
    RemoveNoteLink(ALink, AKeepVersionFlags, nullptr);
}

void TNoteMgr::RemoveNoteLink(TNoteLink* ALink, bool AKeepVersionFlags, const TNote* AGoing) {
    if (!ALink || ALink->IsDeleted())
        return;
    // The link's numbers are read before it is deleted.
    const uint16_t seqTo = ALink->SeqNumTo(), seqFrom = ALink->SeqNumFrom();
    // Each end numbers its links without gaps: the ones after the deleted link move up.
    auto renumber = [&](TNote* ANote, uint16_t AGone) {
        if (!ANote)
            return;
        for (const auto& l : ANote->LiveLinksTo())
            if (l.get() != ALink && l->SeqNumTo() > AGone)
                l->SetSeqNumTo(l->SeqNumTo() - 1);
        for (const auto& l : ANote->LiveLinksFrom())
            if (l.get() != ALink && l->SeqNumFrom() > AGone)
                l->SetSeqNumFrom(l->SeqNumFrom() - 1);
    };
    auto source = ALink->FromNote();
    auto target = ALink->ToNote();
    renumber(source.get(), seqTo);
    renumber(target.get(), seqFrom);
    // The body of a note being deleted goes with it: it is not read to be rewritten.
    if (source && target && source.get() != AGoing)
        source->DeleteEmbeddedRef(target->Key());
    ALink->Delete(dodmPhysical);
    // With AKeepVersionFlags false, removing a version link makes its target the latest version
    // again; DeleteNote passes true and joins the chain itself.
    if (ALink->LinkType() == nltVersion && target && !AKeepVersionFlags)
        target->SetAsLatestVersion();
}

void TNoteMgr::MoveNoteLinkSource(TNoteLink* ALink, TNote* ANewSource) {
    // Does nothing for a null or deleted link, a null new source, or a move to the current source.
    if (!ALink || ALink->IsDeleted() || !ANewSource || ALink->FromId() == ANewSource->Key())
        return;
    if (ALink->ToId() == ANewSource->Key())
        throw EvqError("A note can not be linked to itself");
    // Only the old source closes the gap. The target keeps its SeqNumFrom, and the link takes the
    // next number after the new source's highest; no duplicate or version check is made.
    const uint16_t gone = ALink->SeqNumTo();
    if (auto source = ALink->FromNote()) {
        for (const auto& l : source->LiveLinksTo())
            if (l.get() != ALink && l->SeqNumTo() > gone)
                l->SetSeqNumTo(l->SeqNumTo() - 1);
        for (const auto& l : source->LiveLinksFrom())
            if (l.get() != ALink && l->SeqNumFrom() > gone)
                l->SetSeqNumFrom(l->SeqNumFrom() - 1);
    }
    const int seq = ANewSource->NoteLinkMaxSeqNum() + 1;
    ALink->SetFromId(ANewSource->Key());
    ALink->SetSeqNumTo(uint16_t(std::min(seq, 0xFFFF)));
}

void TNoteMgr::DeleteNote(TNote* ANote) {
    if (!ANote || ANote->IsDeleted())
        return;
    if (!ANote->CanDelete())
        throw EvqError(ANote->ErrMsg.toStdString());
    // Both neighbours are read before the links go, then the chain is joined. For example, A←B←C
    // with B deleted becomes A←C, while a note with only a previous version makes that one latest.
    auto prev = ANote->PreviousVersion();
    auto next = ANote->NextVersion();
    for (const auto& l : ANote->LiveLinksFrom())
        RemoveNoteLink(l.get(), true, ANote);
    for (const auto& l : ANote->LiveLinksTo())
        RemoveNoteLink(l.get(), true, ANote);
    if (prev && next && prev != next)
        CreateNoteLink(next.get(), prev.get(), nltVersion);
    else if (prev)
        prev->SetAsLatestVersion();
    for (const auto& o : IdxLinksByNote.Lookup(ANote->Key()))
        static_cast<TNoteLink*>(o.get())->SetLinkNote(0);
    for (const auto& nt : ANote->LiveNoteTags())
        DeleteNoteTag(nt.get());
    // Instances of a note that is not a template (versions, copies) lose their reference.
    for (const auto& o : IdxInstances.Lookup(ANote->Key()))
        static_cast<TNote*>(o.get())->SetDocTempl(0);
    if (FResearchNote == ANote->Key())
        FResearchNote = 0;
    // The drop is requested here, and the DOCINS trigger also leaves a mark once the deletion
    // reaches the database.
    FTagMgr->RequestDropNote(ANote->Key());
    ANote->Delete(dodmPhysical);
}

void TNoteMgr::CheckIntegrity() {
    // The check throws on the first invalid object, its ErrMsg following the prefix on a new line,
    // and repairs nothing.
    auto fail = [](const char* APrefix, const TvqDataObject& AObj) {
        throw EvqError(std::string(APrefix) + "\r\n" + AObj.ErrMsg.toStdString());
    };
    for (const auto& o : *Notes) {
        auto* n = static_cast<TNote*>(o.get());
        if (n->IsDeleted())
            continue;
        if (!n->IsValid())
            fail("TNote integrity check:", *n);
        for (const auto& l : n->LiveLinksFrom())
            if (!l->IsValid())
                fail("TNoteLink integrity check:", *l);
        for (const auto& l : n->LiveLinksTo())
            if (!l->IsValid())
                fail("TNoteLink integrity check:", *l);
        for (const auto& nt : n->LiveNoteTags())
            if (!nt->IsValid())
                fail("TNoteTag integrity check:", *nt);
    }
    // Links and note-tags whose note is gone are found from their side.
    for (const auto& o : *NoteLinks)
        if (!o->IsDeleted() && !o->IsValid())
            fail("TNoteLink integrity check:", *o);
    for (const auto& o : *NoteTags)
        if (!o->IsDeleted() && !o->IsValid())
            fail("TNoteTag integrity check:", *o);
}

std::vector<TTag::Ptr> TNoteMgr::GetDistinctTags(const std::vector<TNote::Ptr>& ANotes) {
    // Tags come in first-seen order. A tag key is recorded before its Tag() is looked up, so a key
    // whose tag is missing is not tried again.
    std::vector<TTag::Ptr> out;
    std::unordered_set<uint64_t> seen;
    for (const auto& n : ANotes)
        for (const auto& nt : n->LiveNoteTags())
            if (seen.insert(nt->TagId()).second)
                if (auto t = nt->Tag())
                    out.push_back(t);
    return out;
}

int TNoteMgr::ObjectCount() const {
    int n = 0;
    // Only live notes are counted.
    for (const auto& o : Notes->Items())
        n += o->IsDeleted() ? 0 : 1;
    return n;
}

std::vector<std::shared_ptr<TNoteTag>> TNoteMgr::NoteTagsOfTag(uint64_t ATagKey) {
    std::vector<std::shared_ptr<TNoteTag>> links;
    // This goes through the tag-key index, so the first call builds it from every note-tag.
    for (const auto& o : IdxNoteTagsByTag.Lookup(ATagKey))
        links.push_back(std::static_pointer_cast<TNoteTag>(o));
    return links;
}
