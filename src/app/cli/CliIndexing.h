#pragma once

// The program's indexer run from the command line: the same adapter and worker as the window's,
// brought up for one command and waited for.
//
//   TCliIndexRun run;  run.All = true;  run.Orphans = true;
//   const TCliIndexResult r = CliRunIndexer(ACtx, lib, run);

#include "app/cli/CliLibrary.h"

#include <QString>

#include <cstddef>
#include <cstdint>

struct TCliIndexRun {
    QString IndexPath;    // empty: the installation's index database
    bool All = false;     // every note and tag, not only those marked
    bool Orphans = false; // also remove the rows of notes and tags the library no longer has
    bool Progress = true; // progress lines on stderr
};

struct TCliIndexResult {
    std::size_t Notes = 0, Tags = 0, Dropped = 0;
    int64_t Failed = 0;
    int64_t BulkLoads = 0;
    double Seconds = 0;
};

// Raises when the index database can not be opened.
TCliIndexResult CliRunIndexer(TCliContext& ACtx, TCliLibrary& ALib, const TCliIndexRun& ARun);

// After a command changed notes or tags: the index work it left (removals, notes and tags
// marked) is done at once, as the program's running indexer would, when the library has an
// index database. A library never indexed keeps its marks for the first "index".
void CliIndexChanges(TCliContext& ACtx, TCliLibrary& ALib);
