#pragma once

// TBaseCT2: the base of every controller ("manager"). A controller owns the base collections of
// its domain, registers them for its transactions and is their only path to the database.
//
//   class TTagMgr : public TBaseCT2 {
//   public:
//       using TBaseCT2::TBaseCT2;
//       void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) override {
//           TBaseCT2::SetRelationships(ARelMgr);
//           RelMgr()->RegisterRelationship("Tag.Childs", FTags, FTags, "PARENT_ID");
//           RegisterDSInTransaction(FTags);
//       }
//       void LoadObjects() override {
//           FTags->Clear(true);
//           FTags->BuildFieldsMap("TAGDEF");
//           CreateTableInDatabase(*FTags);
//           FTags->DefineSpecialFields("UUID", "", "TAG_LABEL", "", "TAG_ATTR");
//           FTags->RefreshFromDatabase();
//           IsLoaded = true;
//       }
//   private:
//       TvqDOCollection::Ptr FTags = TvqDOCollection::CreatePrimary(TTag::ClassInfo(), this, KeyStamp());
//   };
//
// Every change runs inside StartTransaction ... SaveTransaction (or RollbackTransaction). A save
// that fails leaves the database and every registered collection at their last committed state
// and raises "Error while saving updates.¤Changes have been cancelled ...".
//
// Threads: a controller and its collections belong to the thread that loaded them.

#include "persistence/CollectionDO.h"
#include "persistence/DirectObj.h"
#include "persistence/RelationDO.h"

#include <QStringList>

// The file channel that mirrors saves into synchronisation files. It writes the files of a save
// before the database commits; when the commit fails the files are taken back.
class IvqFilerChannel {
public:
    virtual ~IvqFilerChannel() = default;
    virtual void SetStorageFolder(const QString& AFolder) = 0;
    virtual void RegisterCollection(TvqDOCollection& ACollection) = 0;
    virtual void WriteTransaction(const std::vector<TvqDOCollection*>& ACollections) = 0;
    virtual void CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;
};

// Until synchronisation exists: does nothing.
class TvqNullFilerChannel : public IvqFilerChannel {
public:
    void SetStorageFolder(const QString& AFolder) override { FFolder = AFolder; }
    void RegisterCollection(TvqDOCollection&) override {}
    void WriteTransaction(const std::vector<TvqDOCollection*>&) override {}
    void CommitTransaction() override {}
    void RollbackTransaction() override {}
    const QString& StorageFolder() const { return FFolder; }

private:
    QString FFolder;
};

enum TDALType : int { dtMultiTiers = 1, dtDirectSQL = 2, dtFile = 4 };

class TBaseCT2 {
public:
    explicit TBaseCT2(TSQLiteDAL* ADAL);
    virtual ~TBaseCT2();
    TBaseCT2(const TBaseCT2&) = delete;
    TBaseCT2& operator=(const TBaseCT2&) = delete;

    TSQLiteDAL* DAL() const { return FDAL; }
    TvqDODirectObj& ObjDirect() { return *FObjDirect; }
    IvqFilerChannel& ObjFiler() { return *FObjFiler; }
    void SetObjFiler(std::unique_ptr<IvqFilerChannel> AFiler);
    const std::shared_ptr<TvqDORelMgr>& RelMgr() const { return FRelMgr; }
    const std::vector<TvqDOCollection::Ptr>& DOCollections() const { return FDOCollList; }
    bool InTransaction() const { return FInTransaction; }
    bool ProxyEnabled() const { return false; }
    int DALTypes() const { return FDALTypes; }

    // The key stamp (VqMakeKeyStamp(device code, author number)) of the keys this installation
    // makes, set at start-up. Setting it also restamps the registered base collections this
    // controller manages.
    uint64_t KeyStamp() const { return FKeyStamp; }
    void SetKeyStamp(uint64_t AStamp);

    void RegisterDSInTransaction(const TvqDOCollection::Ptr& ACollection);

    virtual void StartTransaction();
    // Saves every registered collection's pending changes in one database transaction.
    virtual void SaveTransaction(TvqDOCollection* ACollection = nullptr);
    virtual void RollbackTransaction();
    // Rows a controller writes in the same database transaction as its objects (a record that
    // tells a later start this transaction committed). When HasTransactionRecords holds, the
    // transaction is written even with no object pending.
    virtual bool HasTransactionRecords() const { return false; }
    virtual void WriteTransactionRecords() {}
    virtual void LoadObjects() {}
    // The start-up work every controller may have, called by the library's bring-up in its order:
    // the objects a library cannot do without (made in a transaction of their own), then, once
    // the windows exist, catching up on what changed while the program was closed.
    virtual void CreateDefaultObjects() {}
    virtual void AtStartup() {}
    // The number of live objects this controller stands for (notes, tags), for status lines.
    virtual int ObjectCount() const { return 0; }
    virtual void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) { FRelMgr = ARelMgr; }
    virtual void DisableFilerDAL() { FDALTypes &= ~dtFile; }
    virtual void EnableFilerDAL(const QString& AFolder);

    void DoCommitTransaction();
    virtual int ReadCollection(TvqDOCollection& ACollection, const QString& ASQLWhere);
    void CreateTableInDatabase(TvqDOCollection& ACollection);
    void ExecCmd(const QString& ASQL);
    QStringList ExecQueryList(const QString& ASQL);
    void SetStorageFolder(const QString& AFolder) { FObjFiler->SetStorageFolder(AFolder); }

    bool IsLoaded = false;
    QString CurrentBucket;
    int CurrentSchema = -1;

private:
    bool FInTransaction = false;
    std::vector<TvqDOCollection::Ptr> FDOCollList;
    std::unique_ptr<TvqDODirectObj> FObjDirect;
    std::unique_ptr<IvqFilerChannel> FObjFiler;
    TSQLiteDAL* FDAL;
    std::shared_ptr<TvqDORelMgr> FRelMgr;
    int FDALTypes = 0;
    uint64_t FKeyStamp = 0;
};

// One transaction of a controller as one object: the constructor starts it, Commit saves it, and
// a guard left without Commit (an exception on the way) rolls it back. A failed Commit has
// rolled back already, as SaveTransaction does, and raises.
//
//   TvqCTTransaction txn(notes);
//   auto n = notes.CreateNote(nullptr, true);
//   txn.Commit();
class TvqCTTransaction {
public:
    explicit TvqCTTransaction(TBaseCT2& AMgr);
    ~TvqCTTransaction();
    TvqCTTransaction(const TvqCTTransaction&) = delete;
    TvqCTTransaction& operator=(const TvqCTTransaction&) = delete;
    void Commit();
    void Rollback();

private:
    TBaseCT2& FMgr;
    bool FDone = false;
};

// Tells the global manager whether this installation synchronises (filled in by synchronisation).
class IvqSyncState {
public:
    virtual ~IvqSyncState() = default;
    virtual bool IsSynchronised() const = 0;
    virtual QString SyncFolder() const = 0;
};
