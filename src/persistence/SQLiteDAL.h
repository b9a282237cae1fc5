#pragma once

// The program's handle on one SQLite database file.
//
//   TSQLiteDAL dal;
//   dal.SetDatabaseName(dir + "/vqmnotes.db");   // creates the folder and the file when missing
//   dal.SetSeqTableName("vqm_seq");              // sequence table and its row, read at once
//   {
//       TSQLiteTransaction tx(dal);               // rolls back in its destructor ...
//       uint64_t seq = dal.GetNextSequence();     // 1, 2, ... (forgotten again on rollback)
//       dal.ExecSQL("insert into T (uuid) values (" + VqUIntToText(seq) + ")");
//       tx.Commit();                              // ... unless committed (stores the counter)
//   }
//   TSQLiteDataset& ds = dal.GetDataset("DOCINS"); // creates the table with its uuid column
//
// One thread at a time uses a DAL and its datasets; only GetNextSequence/CheckSequence are locked.

#include "persistence/SQLiteDB.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The field types the layer uses; the numbers are those of the usual database field-type list.
enum TvqFieldType : int {
    ftUnknown = 0,
    ftInteger = 3,
    ftFloat = 6,
    ftBlob = 15,
    ftWideString = 24,
    ftLargeint = 25,
};

// Declared column type name -> field type: cut at the first "(", lower-cased, looked up.
// Raises "Unmapped sqlite data type: <name>" for an unknown name.
TvqFieldType TranscodeFieldTypeFromName(const QString& ADeclType);
// The first name mapped to the type ("uint64", "int", "text", "double", "blob"); empty when none.
QString TranscodeFieldTypeToName(TvqFieldType AType);
// True for the declared names that hold date-times (date, time, datetime, timestamp): such
// columns are written as bound parameters rather than literals.
bool IsDateTimeTypeName(const QString& ADeclType);
// Table and column names go into statement texts: only letters, digits and "_".
bool IsValidSqlIdentifier(const QString& AName);

struct TSQLiteFieldDef {
    int FieldNo = 0;
    QString FieldName;
    TvqFieldType DataType = ftUnknown;
    QString DeclType; // as declared in the table (empty for definitions not read from it)
};

class TSQLiteFields {
public:
    const TSQLiteFieldDef& Add(const QString& AName, TvqFieldType AType,
                               const QString& ADeclType = QString());
    void Clear() { FList.clear(); }
    int Count() const { return int(FList.size()); }
    // Exact, case-sensitive match; null when absent.
    const TSQLiteFieldDef* FieldByName(const QString& AName) const;
    // SQLite compares column names without regard to ASCII case; the channel matches that way.
    const TSQLiteFieldDef* FieldByNameCI(const QString& AName) const;
    const TSQLiteFieldDef& operator[](int AIndex) const { return FList.at(size_t(AIndex)); }

private:
    std::vector<TSQLiteFieldDef> FList;
};

// A table's companion: creates it (with its uuid key column), knows its columns, widens it.
class TSQLiteDataset {
public:
    TSQLiteDataset(TSQLiteDatabase* ADatabase, const QString& ATableName, const QString& ASQL = QString());

    const QString& TableName() const { return FTableName; }
    void SetTableName(const QString& AName);

    void CreateTable();
    void UpdateFieldsDefs();
    // Adds every defined field that is not "uuid" as a column; only "duplicate column name" is
    // ignored (the column exists), any other error raises.
    void CreateFields();
    // Appends a definition to the field list (used before CreateFields).
    void AddFieldDef(const QString& AName, TvqFieldType AType) { FFields.Add(AName, AType); }

    TSQLiteStatement& Prepare(const QString& ASQL);
    TSQLiteStatement& Statement() { return FPSmt; }
    void ExecPreparedStatement();
    void Query(const QString& ASQL);
    void Next();
    bool Eof() const { return !FHasRow; }
    TSQLiteStatement& Cursor() { return FTable; }
    void ExecSQL(const QString& ASQL);

    const TSQLiteFieldDef* FieldByName(const QString& AName) const { return FFields.FieldByName(AName); }
    int FieldsCount() const { return FFields.Count(); }
    const TSQLiteFieldDef& GetFieldDef(int AIndex) const { return FFields[AIndex]; }
    const TSQLiteFields& Fields() const { return FFields; }
    // Changes whenever the column definitions are read again; unique across datasets, so it
    // identifies one reading of one table's columns.
    uint64_t Generation() const { return FGeneration; }

private:
    void RequireDatabase() const;
    uint64_t FGeneration = 0;
    QString FTableName;
    QString FSQL;
    TSQLiteDatabase* FDatabase;
    TSQLiteStatement FPSmt;
    TSQLiteStatement FTable;
    bool FHasRow = false;
    TSQLiteFields FFields;
};

class TSQLiteDAL {
public:
    TSQLiteDAL();
    ~TSQLiteDAL();
    TSQLiteDAL(const TSQLiteDAL&) = delete;
    TSQLiteDAL& operator=(const TSQLiteDAL&) = delete;

    const QString& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const QString& APath);
    TSQLiteDatabase& Database() { return *FDatabase; }

    const QString& SequenceTableName() const { return FSeqTableName; }
    void SetSeqTableName(const QString& AName);

    // The cached dataset of the table, created (with the table) on first use.
    TSQLiteDataset& GetDataset(const QString& ATableName);

    // A database that several processes write (the library's) starts its transactions with the
    // write lock, so a busy one waits out the time-out instead of failing at its first write. The
    // index keeps plain transactions: its readers must never wait for the indexer's writes.
    void SetImmediateTransactions(bool AImmediate) { FImmediate = AImmediate; }
    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();
    bool InTransaction() const { return FDatabase->InTransaction(); }

    void ExecSQL(const QString& ASQL);
    QString Query(const QString& ASQL);
    int64_t QueryInt(const QString& ASQL);
    double QueryDouble(const QString& ASQL);
    QStringList QueryList(const QString& ASQL);
    QSet<QString> QueryHashList(const QString& ASQL);
    QStringList QueryListValue(const QString& ASQL);
    TSQLiteStatement QueryTable(const QString& ASQL);
    bool TableExists(const QString& AName);
    bool ViewExists(const QString& AName);
    bool IndexExists(const QString& AName);

    // Sequence numbers. The counter is 64-bit in memory and in the table; numbers beyond
    // 0xFFFFFFFF are refused, because keys carry only the low 32 bits. Numbers are reserved in
    // the table in blocks before they are handed out (several processes may write one database);
    // a commit gives the unused rest of the block back when no one reserved after it.
    void ReadSequence(const QString& ARowName = QStringLiteral("vqm_seq"));
    void WriteSequence(const QString& ARowName = QStringLiteral("vqm_seq"));
    uint64_t GetNextSequence(const QString& ARowName = QString());
    void CheckSequence(uint64_t AValue);
    // Like CheckSequence for a number written in the open transaction: the stored counter will
    // cover it, but a rollback forgets it again.
    void ClaimSequence(uint64_t AValue);
    uint64_t SeqLast() const;
    uint64_t SeqBack() const { return FSeqBack; }

    // Copies the open database to APath with the online backup. The copy is written beside the
    // target and renamed over it only when complete; any failure raises and leaves the target
    // as it was.
    void BackupTo(const QString& APath);

private:
    QString FDatabaseName;
    std::unique_ptr<TSQLiteDatabase> FDatabase;
    std::map<QString, std::unique_ptr<TSQLiteDataset>> FDatasets;
    QString FSeqTableName;
    uint64_t FSeqLast = 0;
    uint64_t FSeqBack = 0;
    uint64_t FSeqChecked = 0; // highest value passed to CheckSequence: a rollback never goes below it
    // The block of numbers this connection has reserved in the table (FSeqFloor, FSeqTop], so
    // that other processes writing the same database never hand out the same numbers; FSeqTop
    // 0: none. A block reserved inside a transaction goes with its rollback.
    uint64_t FSeqFloor = 0;
    uint64_t FSeqTop = 0;
    bool FSeqTopInTxn = false;
    void ReserveSequence();
    uint64_t StoredSequence();
    mutable std::mutex FSeqProt;
    bool FImmediate = false;
};

// Brackets a write: starts the DAL's transaction unless one is open, and rolls back in its
// destructor unless Commit ran. A guard that joined an open transaction leaves it alone.
class TSQLiteTransaction {
public:
    explicit TSQLiteTransaction(TSQLiteDAL& ADAL);
    ~TSQLiteTransaction();
    TSQLiteTransaction(const TSQLiteTransaction&) = delete;
    TSQLiteTransaction& operator=(const TSQLiteTransaction&) = delete;
    void Commit();
    void Rollback();
    bool Owns() const { return FOwns; }

private:
    TSQLiteDAL& FDAL;
    bool FOwns = false;
    bool FDone = false;
};

// A savepoint inside the open transaction, so that a failed step undoes only its own writes:
// Release keeps them; otherwise the destructor rolls back to the savepoint and releases it. The
// name is the program's own identifier, never user text.
class TSQLiteSavepoint {
public:
    TSQLiteSavepoint(TSQLiteDAL& ADAL, QString AName);
    ~TSQLiteSavepoint();
    TSQLiteSavepoint(const TSQLiteSavepoint&) = delete;
    TSQLiteSavepoint& operator=(const TSQLiteSavepoint&) = delete;
    void Release();
    void Rollback();

private:
    TSQLiteDAL& FDAL;
    QString FName;
    bool FDone = false;
};
