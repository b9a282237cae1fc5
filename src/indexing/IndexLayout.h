#pragma once

// The index database's layout beyond its fixed objects: which lookup indexes exist, how a file
// of an earlier layout is brought to this one, how a freshly loaded file is compacted, and
// where its bytes go ("vqnotes-cli index --stats", the size benchmarks).
//
// The tables, the view and the three term indexes are fixed: other installations restore this
// file from backups and sync packets and read them. Lookup indexes are this program's own
// business; each costs bytes in every backup and sync packet, so one is kept only where a
// query that users wait for needs it.
//
//   VqApplyIndexLayout(dal);                       // at start-up, inside CreateDefaultDBObjects
//   TIndexStorageReport r = VqIndexStorageReport(dal);
//   for (const TIndexObjectSize& o : r.Objects) ... o.Name, o.Rows, o.Bytes ...

#include <QString>

#include <cstdint>
#include <vector>

class TSQLiteDAL;

struct TIndexLookupDef {
    const char* Name;
    const char* Create;
    // Dropped at the start of a bulk load and built by sorting at its end.
    bool BuiltAfterBulk;
};

// The lookup indexes of this layout.
const std::vector<TIndexLookupDef>& VqIndexLookupIndexes();
// True for the fixed indexes and those of VqIndexLookupIndexes.
bool VqIndexLayoutKeeps(const QString& AIndexName);
// Creates the layout's missing lookup indexes (with ABulkBuiltOnly, only those a bulk load
// rebuilds) and drops those that earlier layouts created and this one has no use for. Runs in
// the caller's transaction.
void VqApplyIndexLayout(TSQLiteDAL& ADAL, bool ABulkBuiltOnly = false);
// Rewrites the file without free pages and with full pages (after a first index, whose tag rows
// land in the term indexes at random places). Outside any transaction; readers on other
// connections go on meanwhile.
void VqCompactIndexDB(TSQLiteDAL& ADAL);

struct TIndexObjectSize {
    QString Name;
    QString Kind;  // "table" or "index" (the schema's own objects under "internal")
    QString Table; // the table an index belongs to
    int64_t Rows = 0;
    int64_t Pages = 0;
    int64_t Bytes = 0;   // pages times the page size
    int64_t Payload = 0; // bytes of the rows themselves; 0 without the page statistics
};

struct TIndexStorageReport {
    // True when the sizes come from SQLite's page statistics ("dbstat"); otherwise only the
    // whole file's pages are known and each object's Bytes is 0.
    bool PerObject = false;
    int64_t PageSize = 0;
    int64_t FileBytes = 0;                 // page count times page size (the write-ahead log not included)
    int64_t FreeBytes = 0;                 // pages on the free list
    int64_t Notes = 0;                     // distinct notes with rows
    int64_t Tags = 0;                      // distinct tags with rows
    std::vector<TIndexObjectSize> Objects; // largest first
};

// Reads the statistics; the page walk reads the whole file once.
TIndexStorageReport VqIndexStorageReport(TSQLiteDAL& ADAL);
