/*
 * Carries a controller's transactions across its registered collections, its database access
 * object and its file channel. StartTransaction marks every collection; SaveTransaction saves each
 * collection's pending members, writes them and the controller's own records in one database
 * transaction, mirrors them to files when the file channel is on, then commits the collections.
 * Any failure unwinds in reverse: the files if written, then every collection's rollback.
 * TvqCTTransaction ties one StartTransaction to exactly one save or rollback through its done
 * flag.
 */
#include "persistence/BaseCT.h"

#include "persistence/SQLiteDAL.h"

// Starts with the do-nothing file channel, so FObjFiler is never null.
TBaseCT2::TBaseCT2(TSQLiteDAL* ADAL)
    : FObjDirect(std::make_unique<TvqDODirectObj>(ADAL)), FObjFiler(std::make_unique<TvqNullFilerChannel>()),
      FDAL(ADAL) {}

// Only primary collections that still point back here are cut loose; views and collections of
// other controllers are left alone.
TBaseCT2::~TBaseCT2() {
    // Collections may outlive their controller (a view keeps nothing alive, but a caller may
    // hold a base collection): they must not call back into it.
    for (const auto& c : FDOCollList)
        if (c->CollectionType() == doctPrimary && c->Manager() == this)
            c->SetManager(nullptr);
}

// The collections' own key stamps follow, so keys they make after this use the new stamp.
void TBaseCT2::SetKeyStamp(uint64_t AStamp) {
    FKeyStamp = AStamp;
    for (const auto& c : FDOCollList)
        if (c->CollectionType() == doctPrimary && c->Manager() == this)
            c->SetKeyStamp(AStamp);
}

// A null argument brings back the do-nothing channel; the new channel learns of every collection
// already registered.
void TBaseCT2::SetObjFiler(std::unique_ptr<IvqFilerChannel> AFiler) {
    FObjFiler = AFiler ? std::move(AFiler) : std::make_unique<TvqNullFilerChannel>();
    for (const auto& c : FDOCollList)
        FObjFiler->RegisterCollection(*c);
}

// Collections join in registration order, which is the order they are started, saved, rolled back
// and committed.
void TBaseCT2::RegisterDSInTransaction(const TvqDOCollection::Ptr& ACollection) {
    if (!ACollection)
        throw EvqError("RegisterDataset: A DatasetObjectCollection must be provided");
    FDOCollList.push_back(ACollection);
    FObjFiler->RegisterCollection(*ACollection);
}

void TBaseCT2::EnableFilerDAL(const QString& AFolder) {
    FObjFiler->SetStorageFolder(AFolder);
    FDALTypes |= dtFile;
}

void TBaseCT2::StartTransaction() {
    for (const auto& c : FDOCollList)
        c->StartTransaction();
    FInTransaction = true;
}

// A collection that saves alone through a controller with no registered collections gets
// registered first, so the save has something to write.
void TBaseCT2::SaveTransaction(TvqDOCollection* ACollection) {
    if (FDOCollList.empty() && ACollection)
        RegisterDSInTransaction(ACollection->shared_from_this());
    bool filesWritten = false;
    auto undo = [&] {
        if (filesWritten) {
            try {
                FObjFiler->RollbackTransaction();
            } catch (...) {
            }
        }
        RollbackTransaction();
    };
    try {
        for (const auto& c : FDOCollList)
            c->SaveAllObjects();
        std::vector<std::pair<TvqDOCollection*, TvqCollSaveInfo>> list;
        std::vector<TvqDOCollection*> plain;
        bool pending = false;
        for (const auto& c : FDOCollList) {
            list.emplace_back(c.get(), TvqCollSaveInfo{});
            plain.push_back(c.get());
            pending = pending || !c->PendingObjects().empty();
        }
        // Neither the database nor the files are touched when no collection has pending members
        // and the controller has no records to write.
        if (pending || HasTransactionRecords()) {
            // Rolled back as the guard goes, before the files and the collections are.
            TSQLiteTransaction db(*FDAL);
            FObjDirect->WriteCollections(list);
            WriteTransactionRecords();
            // The files are written while the database transaction is still open; the database
            // commits last, and a failed commit takes the files back.
            if (FDALTypes & dtFile) {
                filesWritten = true;
                FObjFiler->WriteTransaction(plain);
            }
            db.Commit();
            if (filesWritten)
                FObjFiler->CommitTransaction();
        }
        // The collections take their saved state only after the database has committed.
        DoCommitTransaction();
    } catch (const std::exception& e) {
        undo();
        throw EvqError(std::string("Error while saving updates.\xC2\xA4"
                                   "Changes have been cancelled to ensure data integrity.\xC2\xA4"
                                   "The error message was:\xC2\xA4") +
                       e.what());
    } catch (...) {
        // Other exceptions pass through unchanged after the same undo.
        undo();
        throw;
    }
}

void TBaseCT2::RollbackTransaction() {
    for (const auto& c : FDOCollList)
        c->Rollback();
    FInTransaction = false;
}

void TBaseCT2::DoCommitTransaction() {
    for (const auto& c : FDOCollList)
        c->Commit();
    FInTransaction = false;
}

int TBaseCT2::ReadCollection(TvqDOCollection& ACollection, const QString& ASQLWhere) {
    return FObjDirect->ReadCollRequest(ACollection, ASQLWhere);
}

void TBaseCT2::CreateTableInDatabase(TvqDOCollection& ACollection) {
    FObjDirect->CreateTable(*ACollection.BaseCollection());
}

void TBaseCT2::ExecCmd(const QString& ASQL) {
    FDAL->ExecSQL(ASQL);
}

QStringList TBaseCT2::ExecQueryList(const QString& ASQL) {
    return FDAL->QueryList(ASQL);
}

TvqCTTransaction::TvqCTTransaction(TBaseCT2& AMgr) : FMgr(AMgr) {
    FMgr.StartTransaction();
}

// Leaving the scope without Commit or Rollback rolls back; a throw from that rollback is
// swallowed, since a destructor must not throw.
TvqCTTransaction::~TvqCTTransaction() {
    if (FDone)
        return;
    try {
        FMgr.RollbackTransaction();
    } catch (...) {
    }
}

void TvqCTTransaction::Commit() {
    if (FDone)
        return;
    // A failed save rolls back by itself: nothing is left for the destructor.
    FDone = true;
    FMgr.SaveTransaction();
}

// After Commit or an earlier Rollback this does nothing, so a transaction is rolled back at most
// once.
void TvqCTTransaction::Rollback() {
    if (FDone)
        return;
    FDone = true;
    FMgr.RollbackTransaction();
}
