#pragma once

// TNoteLibrary: a user's library brought up - the main database, the relation manager and the
// controllers created, related, loaded, stamped with the library's identity and completed with
// their default objects. The program's start-up, vqnotes-cli, the tests and the benchmarks all
// open a library through this class, so they all see the same library in the same state.
//
//   TNoteLibrary lib(TNoteLibrary::OptionsFor(config, &localeMgr));
//   lib.Commit([&] { auto n = lib.Notes().CreateNote(nullptr, true); n->SetDocTitle("Plan"); });
//
// The sequence, in this order:
//   1. the controllers are created: infrastructure, tags, notes, authors;
//   2. each is related (SetRelationships) then loaded (LoadObjects), in the same order;
//   3. the library's identity is settled and every controller's key stamp carries it;
//   4. CreateDefaultObjects of every controller in the same order, the authors' saved at once;
//   5. the language manager, when given, reads the user's language from the preferences.
// A new controller joins by being created at its place in step 1; the loops do the rest.
//
// Threads: the library and its controllers belong to the thread that opened it.

#include "model/AuthorCT.h"
#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"

#include "persistence/SQLiteDAL.h"

#include <QLocale>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class IFileOps;
class TAppConfig;
class TInfraModelImages;
class TLocaleMgr;
class TNoteLibrary;

// The points of the sequence where the program does its own work (the index database, the
// global manager), in order.
enum class TLibraryStep {
    Created, // every controller exists, none is loaded
    InfraLoaded,
    ModelLoaded, // every controller is loaded
    Identified,  // the identity is settled and stamped; no default object made yet
    Completed,   // defaults made
};

struct TNoteLibraryOptions {
    QString DBPath;
    QString DocFolder;
    // The main database when its owner keeps it (the program); null: the library opens DBPath.
    TSQLiteDAL* DAL = nullptr;
    // The relation manager to register with; null: one of the library's own.
    std::shared_ptr<TvqDORelMgr> RelMgr;
    // Sets the format settings of the preferences and gets the user's language once loaded;
    // null: the system's format settings, no language.
    TLocaleMgr* LocaleMgr = nullptr;
    // The configuration that records the library folder (rewritten when the library moves).
    TAppConfig* Config = nullptr;
    // The name given to the library's own author record when the library is new.
    QString UserName;
    // A fixed key stamp instead of the library's identity (tests that compare keys).
    std::optional<uint64_t> KeyStamp;
    // The device code in the keys this installation makes (synchronised devices each have their
    // own); unset: TAuthorMgr::DeviceCode.
    std::optional<uint8_t> DeviceCode;
    IPrefStore* Prefs = nullptr;            // null: the preferences stored in the library
    IFileOps* FileOps = nullptr;            // null: the real file system
    IModelIndexer* Indexer = nullptr;       // null: no indexer
    IModelThumbnails* Thumbnails = nullptr; // null: no thumbnails made
    bool CreateDefaults = true;
    // Replaces a controller by its registry name (TTagMgr::RegistryName ...) - a test's fake.
    std::map<QString, std::function<std::unique_ptr<TBaseCT2>(TNoteLibrary&)>> Replace;
    // Each step of the sequence, for diagnostics ("create TagMgr", "load NoteMgr" ...).
    std::function<void(const QString&)> OnTrace;
    std::function<void(TLibraryStep, TNoteLibrary&)> OnStep;
};

class TNoteLibrary {
public:
    // Opens the library at once; a failure raises with nothing left open.
    explicit TNoteLibrary(TNoteLibraryOptions AOptions);
    // Only takes the options: Open() runs the sequence. A failure part-way leaves what was made
    // to the destructor, so an owner can free its services first (the program's shutdown).
    struct TOpenLater {};
    TNoteLibrary(TNoteLibraryOptions AOptions, TOpenLater);
    virtual ~TNoteLibrary();
    TNoteLibrary(const TNoteLibrary&) = delete;
    TNoteLibrary& operator=(const TNoteLibrary&) = delete;

    // The database, the library folder and the language of a configuration, as the program
    // opens them.
    static TNoteLibraryOptions OptionsFor(TAppConfig& AConfig, TLocaleMgr* ALocaleMgr = nullptr);

    TSQLiteDAL& DAL() { return *FDAL; }
    const std::shared_ptr<TvqDORelMgr>& RelMgr() const { return FRelMgr; }
    TInfraMgr& Infra() { return *FInfra; }
    TAuthorMgr& Authors() { return *FAuthors; }
    // The tag and note managers; a test that replaced one with a fake must not ask for it.
    TTagMgr& Tags();
    TNoteMgr& Notes();
    IPrefStore& Prefs() { return *FPrefs; }
    // Every controller with its registry name, in start-up order.
    const std::vector<std::pair<QString, TBaseCT2*>>& Managers() const { return FManagers; }
    TBaseCT2* Manager(const QString& AName) const;
    uint32_t AuthorNumber() const { return FAuthorNumber; }
    void Open();

    // Runs AChange inside a note-manager transaction (which also saves tag changes) and commits;
    // rolls back and raises again on failure.
    template <class F>
    void Commit(F&& AChange) {
        TvqCTTransaction txn(Notes());
        AChange();
        txn.Commit();
        AfterCommit();
    }

protected:
    // What follows a committed change; a command-line library does the index work it left.
    virtual void AfterCommit() {}

private:
    void Trace(const QString& AText) const;
    void Step(TLibraryStep AStep);
    void Add(const QString& AName, std::unique_ptr<TBaseCT2> AMgr);
    template <class T, class Make>
    T* Create(const QString& AName, Make&& AMake);

    TNoteLibraryOptions FOptions;
    std::unique_ptr<TSQLiteDAL> FOwnDAL;
    TSQLiteDAL* FDAL = nullptr;
    std::shared_ptr<TvqDORelMgr> FRelMgr;
    std::unique_ptr<TInfraModelImages> FImages;
    IPrefStore* FPrefs = nullptr;
    // Ownership in creation order, freed in reverse: a controller may refer to earlier ones.
    std::vector<std::unique_ptr<TBaseCT2>> FOwned;
    std::vector<std::pair<QString, TBaseCT2*>> FManagers;
    TInfraMgr* FInfra = nullptr;
    TTagMgr* FTags = nullptr;
    TNoteMgr* FNotes = nullptr;
    TAuthorMgr* FAuthors = nullptr;
    uint32_t FAuthorNumber = 1;
    bool FOpened = false;
};
