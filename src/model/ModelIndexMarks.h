#pragma once

// Index work owed for objects that are gone. The statistics of a deleted note or tag must leave
// the index database, but the deletion and the index live in two files, and the indexer may not
// be running (the cli) or may be stopped before it gets there (a quit, a crash). So the main
// database keeps the debt itself: a trigger on each table writes the key of every deleted row
// into IDXDROP, in the transaction of the deletion, whoever deletes it (the program, the cli, a
// synchronisation). The indexer drops the rows and only then clears the marks; a mark left by a
// crash in between is dropped again, which is harmless.
//
//   VqInstallIndexMarks(dal, imcNote);                 // after DOCINS exists (idempotent)
//   for (auto [key, cls] : VqPendingIndexDrops(dal)) ... // queue the drops
//   VqClearIndexDrops(dal, done);                      // once the index has committed them

#include <cstdint>
#include <utility>
#include <vector>

class TSQLiteDAL;

// Numbered as the indexer's object classes.
enum TIndexMarkClass : int { imcNote = 0, imcTag = 1 };

using TIndexDrop = std::pair<uint64_t, TIndexMarkClass>;

// Creates IDXDROP and the trigger of the table of AClass ("DOCINS" or "TAGDEF"), when missing.
void VqInstallIndexMarks(TSQLiteDAL& ADAL, TIndexMarkClass AClass);
// The keys whose statistics wait to be dropped, notes first.
std::vector<TIndexDrop> VqPendingIndexDrops(TSQLiteDAL& ADAL);
// Whether a drop is owed for this object (it was deleted, the index may still hold it).
bool VqIndexDropPending(TSQLiteDAL& ADAL, uint64_t AKey, TIndexMarkClass AClass);
// Clears the marks of drops the index has committed, in a transaction of its own (or inside the
// caller's, when one is open).
void VqClearIndexDrops(TSQLiteDAL& ADAL, const std::vector<TIndexDrop>& ADone);
