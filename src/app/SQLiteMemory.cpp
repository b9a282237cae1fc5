/*
 * Converts megabytes to bytes for SQLite's process-wide soft heap limit (64 becomes 67,108,864;
 * zero or less removes it) and turns off cache spilling on one connection.
 */
#include "app/SQLiteMemory.h"

#include "persistence/SQLiteDB.h"

#include <sqlite3.h>

int64_t VqLimitSQLiteMemory(int64_t AMegabytes) {
    return sqlite3_soft_heap_limit64(AMegabytes > 0 ? AMegabytes * 1024 * 1024 : 0);
}

void VqKeepWritesInMemory(TSQLiteDatabase& ADB) {
    ADB.Exec(QStringLiteral("PRAGMA cache_spill=OFF"));
}
