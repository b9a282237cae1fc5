#pragma once

// Databases and archives for the backup and restore tests.

#include "persistence/SQLiteDAL.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <zip.h>

#include <utility>
#include <vector>

// A main database (sequence table and a table of rows) and an index database (write-ahead log),
// each with AMarker rows marked AMarker, so that a test tells which generation it sees.
inline void VqMakeTestDatabases(const QString& AMain, const QString& AIndex, int AMarker) {
    for (const QString& p : {AMain, AIndex})
        for (const QString& s :
             {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
            QFile::remove(p + s);
    TSQLiteDAL main;
    main.SetDatabaseName(AMain);
    main.SetSeqTableName(QStringLiteral("vqm_seq"));
    main.ExecSQL(QStringLiteral("create table DOCINS (uuid integer, marker integer)"));
    TSQLiteDAL index;
    index.SetDatabaseName(AIndex);
    index.QueryList(QStringLiteral("pragma journal_mode=WAL"));
    index.ExecSQL(QStringLiteral("create table TERMS (term text, marker integer)"));
    for (int i = 0; i < AMarker; ++i) {
        main.ExecSQL(QStringLiteral("insert into DOCINS values (%1, %2)").arg(i).arg(AMarker));
        index.ExecSQL(QStringLiteral("insert into TERMS values ('t%1', %2)").arg(i).arg(AMarker));
    }
}

// The marker of the rows (other than those of a stale log) of a database's table; -1 when it cannot be read
// or mixes markers.
inline int VqMarkerOf(const QString& APath, const QString& ATable) {
    if (!QFile::exists(APath))
        return -1;
    try {
        TSQLiteDAL dal;
        dal.SetDatabaseName(APath);
        if (dal.Query(QStringLiteral("pragma integrity_check")) != QLatin1String("ok"))
            return -1;
        // Rows of a stale log (marker 999) belong to no generation: they are counted apart.
        const QString rows = QStringLiteral(" from ") + ATable + QStringLiteral(" where marker <> 999");
        if (dal.QueryInt(QStringLiteral("select count(distinct marker)") + rows) != 1)
            return -1;
        const int marker = int(dal.QueryInt(QStringLiteral("select min(marker)") + rows));
        return dal.QueryInt(QStringLiteral("select count(*)") + rows) == marker ? marker : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// A zip of the given entries, written as it is (no check of the names).
inline void VqMakeZip(const QString& APath, const std::vector<std::pair<QString, QByteArray>>& AEntries) {
    QFile::remove(APath);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(APath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    std::vector<QByteArray> keep;
    for (const auto& [name, data] : AEntries) {
        keep.push_back(data);
        zip_source_t* s = zip_source_buffer(z, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
        ASSERT_GE(zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

inline QByteArray VqReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Leaves beside AIndex (a database in write-ahead-log mode) the log that a crash would leave:
// frames never checkpointed, holding AExtraRows rows of marker 999.
inline void VqLeaveStaleWal(const QString& AIndex, int AExtraRows) {
    const QString savedDb = AIndex + QStringLiteral(".saved"),
                  savedWal = AIndex + QStringLiteral(".saved-wal");
    QFile::remove(savedDb);
    QFile::remove(savedWal);
    {
        TSQLiteDAL dal;
        dal.SetDatabaseName(AIndex);
        dal.QueryList(QStringLiteral("pragma wal_checkpoint(TRUNCATE)"));
        ASSERT_TRUE(QFile::copy(AIndex, savedDb));
        dal.QueryList(QStringLiteral("pragma wal_autocheckpoint=0"));
        for (int i = 0; i < AExtraRows; ++i)
            dal.ExecSQL(QStringLiteral("insert into TERMS values ('x%1', 999)").arg(i));
        ASSERT_TRUE(QFile::copy(AIndex + QStringLiteral("-wal"), savedWal));
    }
    for (const QString& s : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(AIndex + s);
    ASSERT_TRUE(QFile::rename(savedDb, AIndex));
    ASSERT_TRUE(QFile::rename(savedWal, AIndex + QStringLiteral("-wal")));
}

// Rows of marker 999 in the table (those of a stale log).
inline int64_t VqStaleRows(const QString& APath, const QString& ATable) {
    TSQLiteDAL dal;
    dal.SetDatabaseName(APath);
    return dal.QueryInt(QStringLiteral("select count(*) from ") + ATable +
                        QStringLiteral(" where marker = 999"));
}
