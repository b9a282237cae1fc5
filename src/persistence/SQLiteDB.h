#pragma once

#include "core/Exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A database error: the fixed text, then SQLite's message and the statement where there is one.
class EvqSQLiteError : public EvqError {
public:
    explicit EvqSQLiteError(const std::string& AMessage, int ACode = 0) : EvqError(AMessage), Code(ACode) {}
    int Code;
};

// How long a connection waits for another one's lock before it reports "database is locked".
constexpr int VQ_SQLITE_BUSY_TIMEOUT_MS = 5000;

// One prepared statement; finalised when it goes out of scope. Parameters are 1-based, columns
// 0-based, as in the C API.
class TSQLiteStatement {
public:
    TSQLiteStatement() = default;
    TSQLiteStatement(sqlite3* ADb, const QString& ASQL);
    TSQLiteStatement(sqlite3* ADb, const char* ASQL, int ALength);
    ~TSQLiteStatement();
    TSQLiteStatement(TSQLiteStatement&& AOther) noexcept;
    TSQLiteStatement& operator=(TSQLiteStatement&& AOther) noexcept;
    TSQLiteStatement(const TSQLiteStatement&) = delete;
    TSQLiteStatement& operator=(const TSQLiteStatement&) = delete;

    bool IsValid() const { return FStmt != nullptr; }
    sqlite3_stmt* Handle() const { return FStmt; }

    void BindInt64(int AIndex, int64_t AValue);
    void BindDouble(int AIndex, double AValue);
    void BindText(int AIndex, const QString& AValue);
    // Text already in UTF-8, as the database stores it: no conversion (loops over many rows).
    void BindUtf8(int AIndex, std::string_view AValue);
    void BindBlob(int AIndex, const QByteArray& AValue);
    void BindNull(int AIndex);
    // 0 when the statement has no parameter of that name.
    int ParameterIndex(const char* AName) const;
    void ClearBindings();

    // Runs one step: true when a row is ready, false when done; raises on error.
    bool Step();
    // Runs to completion; raises when a step fails.
    void Execute();
    void Reset();

    int ColumnCount() const;
    QString ColumnName(int ACol) const;
    QString ColumnDeclType(int ACol) const;
    bool ColumnIsNull(int ACol) const;
    int64_t ColumnInt64(int ACol) const;
    int ColumnInt(int ACol) const;
    double ColumnDouble(int ACol) const;
    QString ColumnText(int ACol) const;
    std::string ColumnUtf8(int ACol) const;
    QByteArray ColumnBlob(int ACol) const;

    QString SQL() const;

private:
    [[noreturn]] void Fail(const char* AWhat) const;
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FStmt = nullptr;
};

// One connection. Knows whether a transaction is open, so transactions never nest.
class TSQLiteDatabase {
public:
    TSQLiteDatabase() = default;
    ~TSQLiteDatabase();
    TSQLiteDatabase(const TSQLiteDatabase&) = delete;
    TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

    // Opens (creating when missing) the file; raises "Failed to open database ..." on failure.
    void Open(const QString& APath);
    void Close();
    bool IsOpen() const { return FDb != nullptr; }
    sqlite3* Handle() const { return FDb; }
    const QString& Path() const { return FPath; }

    TSQLiteStatement Prepare(const QString& ASQL) const;
    void Exec(const QString& ASQL) const;

    // AImmediate takes the write lock at the start (BEGIN IMMEDIATE), where the busy time-out
    // waits for another writer; without it a transaction that only reads never waits for one.
    void BeginTransaction(bool AImmediate = false);
    void Commit();
    void Rollback();
    bool InTransaction() const { return FInTransaction; }

    QString ErrorMessage() const;
    int64_t LastInsertRowId() const;
    int Changes() const;

private:
    sqlite3* FDb = nullptr;
    QString FPath;
    bool FInTransaction = false;
};
