/*
 * Connects TSyncMgr to the open library through the IvqSyncHost calls. It reads incoming data
 * files into the library's collections, decides which must wait for objects not yet present,
 * removes links left dangling by other devices' deletions, and moves, archives or restores the
 * library. Attach builds or adopts a global manager over every library manager and a reader
 * registered with its collections; Detach drops them and clears the notes' sync state. FKeptTime
 * carries applied notes from ApplyDataFile through CheckIntegrity, and AfterApply clears it.
 */
#include "sync/SyncHost.h"

#include "core/AppConfig.h"
#include "core/Exception.h"
#include "model/AuthorCT.h"
#include "model/NoteLibrary.h"
#include "model/ResourceSvc.h"
#include "persistence/GlobalMgrCT.h"
#include "persistence/SQLiteDAL.h"
#include "sync/BackupMgr.h"

#include <QDir>
#include <QFileInfo>

TSyncLibraryHost::TSyncLibraryHost(TAppConfig& AConfig, TBackupMgr& ABackups, TSyncMgr& ASync)
    : FConfig(AConfig), FBackups(ABackups), FSync(ASync) {}

TSyncLibraryHost::~TSyncLibraryHost() {
    // Detach reaches into FLibrary, so the host must go before the library it is attached to, or
    // be detached first.
    Detach();
}

std::unique_ptr<TGlobalMgr> TSyncLibraryHost::MakeGlobalMgr(TNoteLibrary& ALibrary,
                                                            const IvqSyncState* AState) {
    // The authors manager is taken out and put back right after the first other manager. With
    // managers [infrastructure, authors, tags, notes] the order becomes infrastructure, authors,
    // tags, notes. Without an authors manager the order is unchanged.
    auto global = std::make_unique<TGlobalMgr>(&ALibrary.DAL(), AState);
    TBaseCT2* authors = ALibrary.Manager(TAuthorMgr::RegistryName);
    std::vector<TBaseCT2*> all;
    for (const auto& [name, mgr] : ALibrary.Managers()) {
        if (mgr == authors)
            continue;
        all.push_back(mgr);
        if (all.size() == 1 && authors) // after the infrastructure
            all.push_back(authors);
    }
    global->SetManagers(all);
    global->SetRelationships(ALibrary.RelMgr());
    // The key stamp comes from the first registered manager; with none it is 0.
    global->SetKeyStamp(ALibrary.Managers().empty() ? 0 : ALibrary.Managers().front().second->KeyStamp());
    return global;
}

void TSyncLibraryHost::Attach(TNoteLibrary& ALibrary, TGlobalMgr* AGlobal) {
    // Detaching first releases the reader and any own global manager of an earlier Attach before
    // they are replaced.
    Detach();
    FLibrary = &ALibrary;
    if (AGlobal) {
        FGlobal = AGlobal;
    } else {
        FOwnGlobal = MakeGlobalMgr(ALibrary, nullptr);
        FGlobal = FOwnGlobal.get();
    }
    // Data files are read into whichever collection their table names, as the global manager
    // spans them all.
    FReader = std::make_unique<TvqDOFilerClient>(nullptr, QString());
    for (const auto& c : FGlobal->DOCollections())
        FReader->RegisterCollection(*c);
    // Only a library with a notes manager gets this host as its sync state; Detach checks the same
    // condition before clearing it.
    if (FLibrary->Manager(TNoteMgr::RegistryName))
        FLibrary->Notes().SetSyncState(this);
    // The channels follow the current subscription on every attach, whichever state the previous
    // one left.
    if (IsSynchronised())
        EnableChannel(FSync.SyncFolder());
    else
        DisableChannel();
}

void TSyncLibraryHost::Detach() {
    if (FLibrary && FLibrary->Manager(TNoteMgr::RegistryName))
        FLibrary->Notes().SetSyncState(nullptr);
    // The reader and the own manager are released before the pointers are cleared, so Global()
    // then returns null.
    FReader.reset();
    FOwnGlobal.reset();
    FGlobal = nullptr;
    FLibrary = nullptr;
}

TNoteLibrary& TSyncLibraryHost::Lib() {
    // Every interface call that needs the library fails with this message between Detach and the
    // next Attach.
    if (!FLibrary)
        throw EvqError("The library is not open");
    return *FLibrary;
}

bool TSyncLibraryHost::IsSynchronised() const {
    return FSync.IsNodeSynchronized();
}

QString TSyncLibraryHost::SyncFolder() const {
    return FSync.SyncFolder();
}

void TSyncLibraryHost::EnableChannel(const QString& AFolder) {
    if (FGlobal)
        FGlobal->EnableFilerDAL(AFolder);
}

void TSyncLibraryHost::DisableChannel() {
    if (FGlobal)
        FGlobal->DisableFilerDAL();
}

QString TSyncLibraryHost::PendingReason(const QByteArray& AData) {
    if (!FReader)
        throw EvqError("The library is not open");
    // Peeks at the object without applying it. A file holding no object, or a deleted one, never
    // waits.
    const TvqDataObjectPtr obj = FReader->PeekObjectFrom(AData);
    if (!obj || obj->IsDeleted())
        return QString();
    // A reference counts only when the object exists and is not marked deleted.
    auto liveNote = [&](uint64_t AKey) {
        const auto n = Lib().Notes().Note(AKey);
        return n && !n->IsDeleted();
    };
    auto liveTag = [&](uint64_t AKey) {
        const auto t = Lib().Tags().Tag(AKey);
        return t && !t->IsDeleted();
    };
    // Returns the first missing reference. A note-tag whose note 7 is absent gives "note 7
    // missing" before its tag is looked at.
    if (const auto* nt = dynamic_cast<const TNoteTag*>(obj.get())) {
        if (!liveNote(nt->NoteId()))
            return QStringLiteral("note %1 missing").arg(nt->NoteId());
        if (!liveTag(nt->TagId()))
            return QStringLiteral("tag %1 missing").arg(nt->TagId());
    } else if (const auto* nl = dynamic_cast<const TNoteLink*>(obj.get())) {
        if (!liveNote(nl->FromId()))
            return QStringLiteral("note %1 missing").arg(nl->FromId());
        if (!liveNote(nl->ToId()))
            return QStringLiteral("note %1 missing").arg(nl->ToId());
    } else if (const auto* tag = dynamic_cast<const TTag*>(obj.get())) {
        // A tag with parent 0 has no parent and never waits.
        if (tag->ParentId() != 0 && !liveTag(tag->ParentId()))
            return QStringLiteral("tag %1 missing").arg(tag->ParentId());
    }
    return QString();
}

TvqDataObjectPtr TSyncLibraryHost::ApplyDataFile(const QByteArray& AData) {
    if (!FReader)
        throw EvqError("The library is not open");
    TvqDataObjectPtr obj = FReader->ReadObjectFrom(AData);
    // Each applied note gets a one-time mark to keep its update time. It is remembered so
    // CheckIntegrity can renew the mark its validation uses up.
    if (auto note = std::dynamic_pointer_cast<TNote>(obj)) {
        note->KeepUpdateTimeOnce();
        // A weak pointer, so the list never keeps a note alive.
        FKeptTime.push_back(note);
    }
    return obj;
}

void TSyncLibraryHost::AfterApply(const TvqDataObjectPtr& AObject) {
    // The list is cleared first, so it is empty afterwards even when AObject is null or no library
    // is attached.
    FKeptTime.clear();
    if (!FLibrary || !AObject)
        return;
    try {
        // A note is queued for indexing by its key; a note-tag rebuilds its tag's index. Other
        // object types need nothing here.
        if (dynamic_cast<const TNote*>(AObject.get()))
            FLibrary->Notes().Indexer().QueueNote(AObject->Key());
        else if (const auto* nt = dynamic_cast<const TNoteTag*>(AObject.get()))
            FLibrary->Tags().Indexer().RebuildTag(nt->TagId());
    } catch (const std::exception&) {
        // The start-up's indexing pass catches up on what is missed here.
    }
}

void TSyncLibraryHost::CheckIntegrity() {
    // Another device deleted a note or a tag that links or note-tags here still refer to (made
    // here, or by a third device, before the deletion was heard of). Such an object goes too, as
    // it does on every device, and nothing else changes with it: the devices that never applied
    // it must hold the same library as those that did.
    TNoteMgr& notes = Lib().Notes();
    // Dangling objects are gathered first and deleted after the loop, so the collection is not
    // changed while it is iterated.
    for (const auto& coll : {notes.NoteLinks, notes.NoteTags}) {
        std::vector<TvqDataObjectPtr> dangling;
        for (const auto& o : *coll) {
            if (o->IsDeleted())
                continue;
            bool valid = true;
            // Objects of any other type count as valid and are kept.
            if (auto* l = dynamic_cast<TNoteLink*>(o.get()))
                valid = l->IsValid();
            else if (auto* nt = dynamic_cast<TNoteTag*>(o.get()))
                valid = nt->IsValid();
            if (!valid)
                dangling.push_back(o);
        }
        for (const auto& o : dangling)
            o->Delete(dodmPhysical);
    }
    // The notes' own check comes after the links and note-tags are gone.
    notes.CheckIntegrity();
    // The check validated the notes, which spent their mark: the save that follows needs it.
    for (const auto& w : FKeptTime)
        if (auto note = w.lock())
            note->KeepUpdateTimeOnce();
    // Cleared so the marks are renewed only once per apply.
    FKeptTime.clear();
}

QString TSyncLibraryHost::LibraryFolder() {
    return FConfig.DocFolder();
}

void TSyncLibraryHost::SetLibraryPath(const QString& AFolder) {
    FConfig.SetCfgValue(TAppConfig::KeyLibraryPath, AFolder);
}

void TSyncLibraryHost::MoveLibrary(const QString& AFrom, const QString& ATo, bool AKeepSource) {
    // A library that never received a file may have no folder yet: an empty one moves as well.
    if (!QFileInfo(AFrom).isDir())
        QDir().mkpath(AFrom);
    QString message;
    TNoteMgr& notes = Lib().Notes();
    // AKeepSource copies the library and leaves the source in place; otherwise the source is
    // removed after the move. A failure raises with the manager's message.
    const bool ok = AKeepSource ? notes.MoveLibraryFolderNoDelete(AFrom, ATo, message)
                                : notes.MoveLibraryFolder(AFrom, ATo, true, message);
    if (!ok)
        throw EvqError(message.toStdString());
}

void TSyncLibraryHost::EnsureFilesInLibrary() {
    TNoteMgr& notes = Lib().Notes();
    bool known = false;
    // A stored value that is not a number leaves known false, and the copy below runs. Any number
    // other than nfpOriginal returns at once.
    const int policy = notes.Prefs().GetString(vqPrefLocalFilesPolicy, QStringLiteral("0")).toInt(&known);
    if (known && policy != nfpOriginal)
        return;
    TvqGarbageCollector gc;
    // The notes whose resources live in the file system are collected; the collector owns the
    // temporary collection.
    auto coll = notes.Notes->WhereResourceOriginLocationIs(rpFileSystem, gc);
    std::vector<TNote::Ptr> list;
    for (const auto& o : *coll)
        list.push_back(std::static_pointer_cast<TNote>(o));
    // The notes are switched from the original-file policy to the copy policy. The result counts
    // notes left behind, and any such note raises.
    const int left = notes.UpdateFilePolicy(nfpOriginal, nfpCopy, {}, list);
    if (left > 0)
        throw EvqError("The files of some notes could not be copied into the library");
}

QString TSyncLibraryHost::InternalLibraryFolder() {
    return FConfig.InternalFolderPath(QStringLiteral("Library"));
}

void TSyncLibraryHost::MakeArchive(const QString& ATargetBase, const QString& AComment) {
    FBackups.PerformBackup(AComment, ATargetBase);
}

bool TSyncLibraryHost::RestoreArchive(const QString& AArchive) {
    // The outbox and applied tables are cleared only after a successful restore.
    if (!FBackups.PerformRestore(AArchive))
        return false;
    // What the other device had staged or half applied is its own business, not this one's.
    try {
        // The restored database is opened directly by its path, not through the library's DAL.
        TSQLiteDAL dal;
        dal.SetDatabaseName(FConfig.MainDBPath());
        // A missing table is skipped. Errors while clearing are swallowed, and the restore still
        // reports true.
        for (const QString& table : {TvqDOFilerClient::OutboxTable, TSyncMgr::AppliedTable})
            if (dal.TableExists(table))
                dal.ExecSQL(QStringLiteral("delete from ") + table);
    } catch (const std::exception&) {
    }
    return true;
}

void TSyncLibraryHost::Restart() {
    // With OnRestart empty, nothing happens.
    if (OnRestart)
        OnRestart();
}
