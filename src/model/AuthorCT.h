#pragma once

// TAuthorMgr ("AuthorMgr"): the controller of authors, author groups and skills, and the keeper
// of the library's identity.
//
// Every library has an author number of its own: a new library draws one at random (2 ..
// 0xFFFFFF) and stores it as the current user's author record before any other object exists;
// an existing library keeps the number of its current user's record (1 when none is marked).
// Every controller's key stamp carries that number, so two libraries never make the same key
// and a package from another user can never overwrite this user's objects by key.
//
//   TAuthorMgr authors(&dal, &infra);
//   authors.SetRelationships(relMgr);
//   authors.LoadObjects();
//   const uint32_t me = authors.InitLibraryIdentity(VqOSAccountName());
//   for (TBaseCT2* m : managers) m->SetKeyStamp(TAuthorMgr::KeyStampFor(me));
//   ... CreateDefaultObjects of every manager, then authors.SaveTransaction() ...
//
// Threads: the library's thread only (the user interface's, or the one a tool opened it on);
// other threads reach the model through the message pump and the indexer's adapter.

#include "model/AuthorDO.h"

class TLocaleMgr;

#include "persistence/BaseCT.h"

class TInfraMgr;

class TAuthorMgr : public TBaseCT2 {
public:
    static inline const QString RegistryName = QStringLiteral("AuthorMgr");
    // The device code of keys made on this installation.
    static constexpr uint8_t DeviceCode = 1;

    // AInfra keeps the authors' pictures; may be null (then authors have no picture).
    explicit TAuthorMgr(TSQLiteDAL* ADAL, TInfraMgr* AInfra = nullptr);
    ~TAuthorMgr() override;

    TInfraMgr* InfraMgr() const { return FInfra; }
    const TAuthorColl::Ptr& Authors() const { return FAuthors; }
    const TAuthorGroupColl::Ptr& AuthorGroups() const { return FAuthorGroups; }
    const TAuthorTagColl::Ptr& AuthorTags() const { return FAuthorTags; }

    TAuthorPtr GetAuthor(uint64_t AKey) const { return FAuthors->ItemAs<TAuthor>(AKey); }
    // The author with that key, or a new one created with exactly that key.
    TAuthorPtr CreateOrGetAuthor(uint64_t AKey);
    TAuthorGroupPtr CreateGroup(const QString& ALabel);
    // Marks the author as the current user's record and unmarks every other one; raises
    // "Author account not found" for an unknown key. The caller's transaction saves.
    void SetAuthorAccount(uint64_t AKey);
    // Raises "Author account not defined" when no author is marked.
    TAuthorPtr MyAccount();

    // The library's author number (see above). A new library gets its record, named AUserName,
    // committed at once. Run after LoadObjects, before any manager creates objects.
    uint32_t InitLibraryIdentity(const QString& AUserName);
    // The author number of the current user's record, 1 when none is marked.
    uint32_t CurrentAuthorNumber();
    static uint64_t KeyStampFor(uint32_t AAuthorNumber) { return VqMakeKeyStamp(DeviceCode, AAuthorNumber); }

    void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) override;
    void LoadObjects() override;
    // Creates author 1 when missing, in memory; the manager's next save stores it.
    void CreateDefaultObjects() override;
    // The language recorded for the library's own author; null: the system's.
    void SetLocaleMgr(const TLocaleMgr* ALocaleMgr) { FLocaleMgr = ALocaleMgr; }

private:
    const TLocaleMgr* FLocaleMgr = nullptr;
    TAuthorPtr FMyAccount; // cached for the run; the collection owns the record
    TInfraMgr* FInfra;
    TAuthorColl::Ptr FAuthors;
    TAuthorGroupColl::Ptr FAuthorGroups;
    TAuthorTagColl::Ptr FAuthorTags;
};

// The operating-system account's full name, else its login name, else "Me".
QString VqOSAccountName();
