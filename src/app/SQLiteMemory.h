#pragma once

// How much memory SQLite may keep in the window program.
//
//   VqLimitSQLiteMemory(VqProgramSQLiteMemoryMB);   // once, before the library opens
//   VqKeepWritesInMemory(mainDAL.Database());         // the window thread's connection
//
// The indexer's connection asks for a page cache of 256 MB, which pays for itself in a long
// bulk load from the command line. In the program the same cache came on top of the whole
// library in memory: a first start on a library of 10,000 new notes peaked at 430 MB, against
// 77 MB once indexed. Over the limit every connection's cache recycles its pages instead of
// growing (dirty ones are written to the log first) and sorts spill to temporary files sooner,
// so the program's peak stays near the library's own size at the cost of some more file reads.

#include <cstdint>

class TSQLiteDatabase;

// The program's limit, in megabytes: room for the start-up re-index and the searches together.
inline constexpr int64_t VqProgramSQLiteMemoryMB = 64;

// A soft limit on the memory of every SQLite connection of this process (0 removes it). Returns
// the limit that was in force before, in bytes.
int64_t VqLimitSQLiteMemory(int64_t AMegabytes);

// Over the limit a connection writes dirty pages to the file in the middle of a transaction, and
// with a rollback journal each such spill first syncs the journal: a save of the window's thread
// could then wait seconds on a busy disk. Its transactions are small, so this connection keeps
// them in memory whatever the limit.
void VqKeepWritesInMemory(TSQLiteDatabase& ADB);
