#pragma once

// What the indexing benchmarks share: their Markdown table on standard output and the FTS5 table
// they measure against.

#include "persistence/SQLiteDAL.h"

#include <QString>
#include <QTextStream>

#include <cstdio>

inline QTextStream& VqBenchOut() {
    static QTextStream s(stdout);
    return s;
}

// One row of the table, flushed at once: a long run shows its figures as they come.
inline void VqBenchRow(const QString& AWhat, const QString& AValue) {
    VqBenchOut() << "| " << AWhat << " | " << AValue << " |\n";
    VqBenchOut().flush();
}

// Opens a new database at APath holding the empty table FTS (one column BODY), set up as the
// index database is: write-ahead log, normal synchronisation.
inline void VqBenchOpenFts(TSQLiteDAL& ADAL, const QString& APath) {
    ADAL.SetDatabaseName(APath);
    ADAL.Query(QStringLiteral("PRAGMA journal_mode=wal"));
    ADAL.ExecSQL(QStringLiteral("PRAGMA synchronous=NORMAL"));
    ADAL.ExecSQL(QStringLiteral("create virtual table FTS using fts5(BODY)"));
}
