#pragma once

// The user's library as the cli commands open it: the library of the configuration (--base), with
// its documents folder and the user's language, brought up exactly as the program does.

#include "app/cli/CliRegistry.h"

#include "model/NoteLibrary.h"

#include <functional>

class TCliLibrary : public TNoteLibrary {
public:
    explicit TCliLibrary(const TCliContext& ACtx);
    ~TCliLibrary() override;
    // Off for commands that commit many batches and leave the indexing to "index".
    void SetIndexAfterCommit(bool AValue) { FIndexAfterCommit = AValue; }

protected:
    // The index work of a committed change is done at once, as the program's indexer would (see
    // CliIndexChanges).
    void AfterCommit() override;

private:
    TCliContext FCtx;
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
