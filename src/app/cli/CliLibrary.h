#pragma once

// The user's library as the cli commands open it: the configuration of --base, the main
// database, the relation manager and the controllers, brought up in the program's start-up order:
//
//   1. every controller is created on the main database;
//   2. SetRelationships, then LoadObjects, controller by controller;
//   3. the library's identity is settled and every controller's key stamp carries it;
//   4. CreateDefaultObjects of every controller, then the author manager's save.
//
// A new controller joins by being created in the constructor and added to Managers() at its
// place in the order; the loops do the rest.

#include "app/cli/CliRegistry.h"

#include "core/LocaleMgr.h"

#include "model/AuthorCT.h"
#include "model/InfraCT.h"
#include "model/ModelInfraImages.h"
#include "model/ModelInfraPrefs.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "persistence/SQLiteDAL.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCliLibrary {
public:
    explicit TCliLibrary(const TCliContext& ACtx);
    // Opens the library of an explicit database file (used by tests and by commands that take one).
    explicit TCliLibrary(const QString& AMainDBPath);
    ~TCliLibrary();
    TCliLibrary(const TCliLibrary&) = delete;
    TCliLibrary& operator=(const TCliLibrary&) = delete;

    TSQLiteDAL& DAL() { return FDAL; }
    const std::shared_ptr<TvqDORelMgr>& RelMgr() const { return FRelMgr; }
    TInfraMgr& Infra() { return *FInfra; }
    TAuthorMgr& Authors() { return *FAuthors; }
    TTagMgr& Tags() { return *FTags; }
    TNoteMgr& Notes() { return *FNotes; }
    // Runs AChange inside a note-manager transaction (which also saves tag changes) and commits;
    // rolls back and raises again on failure. A library opened for a command then has the index
    // work of the change done, as the program's indexer would (see CliIndexChanges).
    void CommitNotes(const std::function<void()>& AChange);
    // Off for commands that commit many batches and leave the indexing to "index".
    void SetIndexAfterCommit(bool AValue) { FIndexAfterCommit = AValue; }
    // The controllers in start-up order.
    const std::vector<TBaseCT2*>& Managers() const { return FManagers; }
    uint32_t AuthorNumber() const { return FAuthorNumber; }

private:
    void Open(const QString& AMainDBPath);

    TSQLiteDAL FDAL;
    std::shared_ptr<TvqDORelMgr> FRelMgr = std::make_shared<TvqDORelMgr>();
    std::unique_ptr<TInfraMgr> FInfra;
    std::unique_ptr<TAuthorMgr> FAuthors;
    std::unique_ptr<TInfraModelPrefs> FModelPrefs;
    std::unique_ptr<TInfraModelImages> FModelImages;
    std::unique_ptr<TTagMgr> FTags;
    std::unique_ptr<TNoteMgr> FNotes;
    std::vector<TBaseCT2*> FManagers;
    uint32_t FAuthorNumber = 1;
    std::unique_ptr<TLocaleMgr> FLocale; // when the process has none yet
    std::optional<TCliContext> FCtx;     // the command's, when opened for one
    bool FIndexAfterCommit = true;
};

// Runs the event loop (posted results, timers) until ADone holds, sleeping between events and
// looking at ADone at least every ATickMs.
void CliWaitUntil(const std::function<bool()>& ADone, int ATickMs = 50);

// Helpers shared by the commands that work on the library.
// Runs a command body; an error of the model becomes one line on stderr and exit code 1.
int CliGuarded(TCliContext& ACtx, const std::function<int()>& ARun);
// Opens the library and runs the body with it, guarded.
int CliWithLibrary(TCliContext& ACtx, const std::function<int(TCliLibrary&)>& ABody);
// The live note of a key given as text, or null after a message on stderr.
TNote::Ptr CliExistingNote(TCliContext& ACtx, TCliLibrary& ALib, const QString& AKey);
