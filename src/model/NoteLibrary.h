#pragma once

// TNoteLibrary: a main database opened with its tag and note managers loaded and the default
// objects (system tags, welcome note) in place - what tools and tests need to work on a library
// without the whole program.
//
//   TNoteLibrary lib({.DBPath = dir + "/vqmnotes.db", .DocFolder = dir + "/Library"});
//   lib.Notes->StartTransaction(); auto n = lib.Notes->CreateNote(nullptr, true); ...

#include "model/NoteCT.h"
#include "model/TagCT.h"

#include "persistence/SQLiteDAL.h"

#include <memory>

class IFileOps;
class TAppConfig;

struct TNoteLibraryOptions {
    QString DBPath;
    QString DocFolder;
    uint64_t KeyStamp = VqMakeKeyStamp(1, 1);
    IModelPrefs* Prefs = nullptr;     // null: preferences kept in memory
    IFileOps* FileOps = nullptr;      // null: the real file system
    IModelIndexer* Indexer = nullptr; // null: no indexer
    bool CreateDefaults = true;
};

class TNoteLibrary {
public:
    explicit TNoteLibrary(const TNoteLibraryOptions& AOptions);
    ~TNoteLibrary();
    TNoteLibrary(const TNoteLibrary&) = delete;
    TNoteLibrary& operator=(const TNoteLibrary&) = delete;

    TSQLiteDAL DAL;
    std::shared_ptr<TvqDORelMgr> RelMgr;
    std::unique_ptr<TTagMgr> Tags;
    std::unique_ptr<TNoteMgr> Notes;
    IModelPrefs& Prefs() { return *FPrefs; }

    // The database and the documents library named by a configuration.
    static TNoteLibraryOptions OptionsFor(const TAppConfig& AConfig);
    // Runs AChange inside a note-manager transaction (which also covers tags) and commits; rolls
    // back and raises again on failure.
    template <class F>
    void Commit(F&& AChange) {
        Notes->StartTransaction();
        try {
            AChange();
            Notes->SaveTransaction();
        } catch (...) {
            Notes->RollbackTransaction();
            throw;
        }
    }

private:
    TMemModelPrefs FOwnPrefs;
    IModelPrefs* FPrefs;
};
