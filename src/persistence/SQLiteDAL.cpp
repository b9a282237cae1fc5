/*
 * Maps declared column types to field types, wraps tables of a SQLite database as datasets, and
 * hands out 32-bit sequence numbers kept in a counter table. TSQLiteDAL owns the database and the
 * datasets it creates. Datasets keep a raw pointer to the database, so they are dropped before it
 * whenever it is replaced or destroyed. Sequence numbers come from a block reserved in the counter
 * row under a write lock, and the FSeq fields, guarded by FSeqProt, track that block across commit
 * and rollback. TSQLiteTransaction and TSQLiteSavepoint undo unfinished work when they go out of
 * scope.
 */
#include "persistence/SQLiteDAL.h"

#include "persistence/NumText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// One spelling of a declared type and its field type. Several spellings share a type, and the
// first listed spelling is the one TranscodeFieldTypeToName returns.
struct TTypeName {
    const char* Name;
    TvqFieldType Type;
};

// In list order: the first name of a type is the one new columns are declared with.
constexpr TTypeName CTypesMap[] = {
    {"uint64", ftLargeint},
    {"largeint", ftLargeint},
    {"int64", ftLargeint},
    {"bigint", ftLargeint},
    {"int", ftInteger},
    {"integer", ftInteger},
    {"cardinal", ftInteger},
    {"word", ftInteger},
    {"byte", ftInteger},
    {"text", ftWideString},
    {"widestring", ftWideString},
    {"string", ftWideString},
    {"varchar", ftWideString},
    {"nvarchar", ftWideString},
    {"double", ftFloat},
    {"float", ftFloat},
    {"date", ftFloat},
    {"time", ftFloat},
    {"datetime", ftFloat},
    {"timestamp", ftFloat},
    {"blob", ftBlob},
};

// Drops a size suffix and case: VARCHAR(50) and varchar both give varchar.
QString BaseTypeName(const QString& ADeclType) {
    const qsizetype p = ADeclType.indexOf(QLatin1Char('('));
    return (p >= 0 ? ADeclType.left(p) : ADeclType).trimmed().toLower();
}

// The highest number GetNextSequence hands out; reservations are capped at it.
constexpr uint64_t CMaxSequence = 0xFFFFFFFFull;

} // namespace

// Matches the base name exactly against the table; a type not listed raises rather than getting a
// guessed field type.
TvqFieldType TranscodeFieldTypeFromName(const QString& ADeclType) {
    const QString n = BaseTypeName(ADeclType);
    for (const auto& t : CTypesMap)
        if (n == QLatin1String(t.Name))
            return t.Type;
    throw EvqError("Unmapped sqlite data type: " + ADeclType.toStdString());
}

// Returns the first spelling for the type: uint64 for ftLargeint, int for ftInteger, text for
// ftWideString, double for ftFloat and blob for ftBlob. A type with no entry gives an empty text.
QString TranscodeFieldTypeToName(TvqFieldType AType) {
    for (const auto& t : CTypesMap)
        if (t.Type == AType)
            return QString::fromLatin1(t.Name);
    return QString();
}

bool IsDateTimeTypeName(const QString& ADeclType) {
    // Asked for every column of every statement written: no copy of the name.
    QStringView n(ADeclType);
    if (const qsizetype p = n.indexOf(QLatin1Char('(')); p >= 0)
        n = n.left(p);
    n = n.trimmed();
    // Most columns are none of these: their first letter tells.
    if (n.isEmpty() || (n.front().toLower() != QLatin1Char('d') && n.front().toLower() != QLatin1Char('t')))
        return false;
    for (const char* name : {"date", "time", "datetime", "timestamp"})
        if (n.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Accepts 1 to 128 ASCII letters, digits and underscores, not starting with a digit: _t9 passes,
// while 2col and a-b fail. Table and column names are spliced into SQL text after this check.
bool IsValidSqlIdentifier(const QString& AName) {
    if (AName.isEmpty() || AName.size() > 128)
        return false;
    for (qsizetype i = 0; i < AName.size(); ++i) {
        const char16_t c = AName[i].unicode();
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(alpha || (digit && i > 0)))
            return false;
    }
    return true;
}

// --- TSQLiteFields ------------------------------------------------------------------------------

const TSQLiteFieldDef& TSQLiteFields::Add(const QString& AName, TvqFieldType AType,
                                          const QString& ADeclType) {
    // A field's index is its position at insertion.
    FList.push_back(TSQLiteFieldDef{int(FList.size()), AName, AType, ADeclType});
    return FList.back();
}

const TSQLiteFieldDef* TSQLiteFields::FieldByName(const QString& AName) const {
    for (const auto& f : FList)
        if (f.FieldName == AName)
            return &f;
    return nullptr;
}

// The first match wins when names differ only in case.
const TSQLiteFieldDef* TSQLiteFields::FieldByNameCI(const QString& AName) const {
    for (const auto& f : FList)
        if (f.FieldName.compare(AName, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// --- TSQLiteDataset -----------------------------------------------------------------------------

TSQLiteDataset::TSQLiteDataset(TSQLiteDatabase* ADatabase, const QString& ATableName, const QString& ASQL)
    : FTableName(ATableName), FSQL(ASQL), FDatabase(ADatabase) {
    // The name is checked before CreateTable uses it, and the table is created before
    // UpdateFieldsDefs selects from it.
    if (!IsValidSqlIdentifier(FTableName))
        throw EvqError("Invalid table name: " + FTableName.toStdString());
    CreateTable();
    UpdateFieldsDefs();
}

// Raises both for a missing database and for a closed one.
void TSQLiteDataset::RequireDatabase() const {
    if (!FDatabase || !FDatabase->IsOpen())
        throw EvqError("Database not set");
}

void TSQLiteDataset::SetTableName(const QString& AName) {
    if (!IsValidSqlIdentifier(AName))
        throw EvqError("Invalid table name: " + AName.toStdString());
    FTableName = AName;
    UpdateFieldsDefs();
}

void TSQLiteDataset::CreateTable() {
    RequireDatabase();
    FDatabase->Exec(QStringLiteral("create table if not exists ") + FTableName +
                    QStringLiteral(" (uuid uint64 primary key)"));
}

void TSQLiteDataset::UpdateFieldsDefs() {
    RequireDatabase();
    // The condition 1=0 returns no rows, so preparing the statement only yields column names and
    // declared types. When FSQL is set, the columns of that query are used instead.
    const QString sql =
        FSQL.isEmpty() ? QStringLiteral("select * from ") + FTableName + QStringLiteral(" where 1=0") : FSQL;
    TSQLiteStatement st = FDatabase->Prepare(sql);
    static std::atomic<uint64_t> generations{0};
    // The counter is shared by all datasets, so every refresh of the definitions gets a number no
    // earlier refresh had.
    FGeneration = ++generations;
    FFields.Clear();
    for (int i = 0; i < st.ColumnCount(); ++i) {
        const QString decl = st.ColumnDeclType(i);
        // A column whose declared type is not in CTypesMap raises here.
        FFields.Add(st.ColumnName(i), TranscodeFieldTypeFromName(decl), decl);
    }
}

void TSQLiteDataset::CreateFields() {
    RequireDatabase();
    for (int i = 0; i < FFields.Count(); ++i) {
        const TSQLiteFieldDef& f = FFields[i];
        // CreateTable already made the uuid key column, so it is skipped; every other field is
        // added with the first spelling of its type.
        if (f.FieldName.compare(QLatin1String("uuid"), Qt::CaseInsensitive) == 0)
            continue;
        const QString typeName = TranscodeFieldTypeToName(f.DataType);
        if (typeName.isEmpty())
            throw EvqError("Unuable to convert a field type");
        if (!IsValidSqlIdentifier(f.FieldName))
            throw EvqError("Invalid column name: " + f.FieldName.toStdString());
        // SQLite has no ADD COLUMN IF NOT EXISTS, so a duplicate column error counts as success
        // and any other error is rethrown.
        try {
            FDatabase->Exec(QStringLiteral("alter table ") + FTableName + QStringLiteral(" add column ") +
                            f.FieldName + QLatin1Char(' ') + typeName);
        } catch (const EvqSQLiteError& e) {
            // The column is there already: that is what we wanted.
            if (!QString::fromUtf8(e.what()).contains(QLatin1String("duplicate column name")))
                throw;
        }
    }
}

// Replaces the previous prepared statement; the reference returned is to that member, the one
// ExecPreparedStatement runs.
TSQLiteStatement& TSQLiteDataset::Prepare(const QString& ASQL) {
    RequireDatabase();
    FPSmt = FDatabase->Prepare(ASQL);
    return FPSmt;
}

void TSQLiteDataset::ExecPreparedStatement() {
    if (!FPSmt.IsValid())
        throw EvqError("No statement prepared");
    FPSmt.Execute();
    // The reset lets the same statement be bound and run again.
    FPSmt.Reset();
}

void TSQLiteDataset::Query(const QString& ASQL) {
    RequireDatabase();
    FTable = FDatabase->Prepare(ASQL);
    // Steps once so that FHasRow tells whether a first row is there; Next stops stepping once it
    // is false.
    FHasRow = FTable.Step();
}

void TSQLiteDataset::Next() {
    if (FHasRow)
        FHasRow = FTable.Step();
}

void TSQLiteDataset::ExecSQL(const QString& ASQL) {
    RequireDatabase();
    FDatabase->Exec(ASQL);
}

// --- TSQLiteDAL ---------------------------------------------------------------------------------

TSQLiteDAL::TSQLiteDAL() : FDatabase(std::make_unique<TSQLiteDatabase>()) {}

TSQLiteDAL::~TSQLiteDAL() {
    // Datasets hold a raw pointer to the database, so they go first.
    FDatasets.clear();
    FDatabase.reset();
}

void TSQLiteDAL::SetDatabaseName(const QString& APath) {
    // Reopening the same open path does nothing. Otherwise the old database's datasets are dropped
    // and the name stays cleared until Open succeeds, so after a failed open the same path is
    // tried again.
    if (APath == FDatabaseName && FDatabase->IsOpen())
        return;
    FDatasets.clear();
    FDatabase = std::make_unique<TSQLiteDatabase>();
    FDatabaseName.clear();
    const QFileInfo fi(APath);
    // Creates missing parent folders, since SQLite cannot create a file in a missing folder.
    if (!fi.absoluteDir().exists() && !QDir().mkpath(fi.absolutePath()))
        throw EvqSQLiteError("Failed to open database \"" + APath.toStdString() +
                             "\" : unable to create folder");
    FDatabase->Open(APath);
    FDatabaseName = APath;
}

void TSQLiteDAL::SetSeqTableName(const QString& AName) {
    // The name is spliced into the create statement and into every later counter query.
    if (!IsValidSqlIdentifier(AName))
        throw EvqError("Invalid table name: " + AName.toStdString());
    FSeqTableName = AName;
    if (!TableExists(AName))
        ExecSQL(QStringLiteral("create table ") + AName + QStringLiteral(" (name text, seq integer)"));
    ReadSequence();
}

// One dataset per table name, created on first request; a bad name raises in the dataset
// constructor before anything is stored.
TSQLiteDataset& TSQLiteDAL::GetDataset(const QString& ATableName) {
    auto it = FDatasets.find(ATableName);
    if (it != FDatasets.end())
        return *it->second;
    auto ds = std::make_unique<TSQLiteDataset>(FDatabase.get(), ATableName);
    return *FDatasets.emplace(ATableName, std::move(ds)).first->second;
}

void TSQLiteDAL::StartTransaction() {
    // Transactions do not nest: inside a running one this does nothing, and FImmediate chooses
    // whether the write lock is taken at once.
    if (!FDatabase->InTransaction())
        FDatabase->BeginTransaction(FImmediate);
}

void TSQLiteDAL::CommitTransaction() {
    if (!FDatabase->InTransaction())
        return;
    uint64_t last, top;
    {
        std::lock_guard lock(FSeqProt);
        last = FSeqLast;
        top = FSeqTop;
    }
    bool gaveBack = false;
    // Example: the block 100 to 164 was reserved and numbers up to 110 were used. If the row still
    // holds 164, seq is set to 110, and after the commit FSeqTop and FSeqFloor drop to 110, so the
    // next number reserves a new block. A row below 110 is raised to 110, and any other value is
    // left alone.
    if (!FSeqTableName.isEmpty()) {
        const uint64_t stored = StoredSequence();
        // Nobody reserved after our block: the numbers not used go back, so the table holds the
        // last number used. Otherwise the rest of our block stays ours.
        if (stored == top || stored < last) {
            ExecSQL(QStringLiteral("update ") + FSeqTableName + QStringLiteral(" set seq=") +
                    VqUIntToText(last) + QStringLiteral(" where name='vqm_seq'"));
            gaveBack = stored == top;
        }
    }
    // The counter update runs inside the transaction being committed, so both are stored together.
    FDatabase->Commit();
    std::lock_guard lock(FSeqProt);
    // FSeqBack records the last number stored by a commit; RollbackTransaction falls back to it.
    FSeqBack = last;
    if (gaveBack)
        FSeqTop = FSeqFloor = last;
    FSeqTopInTxn = false;
}

uint64_t TSQLiteDAL::StoredSequence() {
    const int64_t v = QueryInt(QStringLiteral("select seq from ") + FSeqTableName +
                               QStringLiteral(" where name='vqm_seq'"));
    // A missing row gives 0 through QueryInt, and a negative value is read as 0.
    return v < 0 ? 0 : uint64_t(v);
}

// Reserves 64 numbers above the larger of the stored counter and FSeqLast, so numbers used here
// and numbers recorded by another connection are both skipped. With stored 200 and FSeqLast 150
// the block is 201 to 264, and seq becomes 264; the top is capped at CMaxSequence.
void TSQLiteDAL::ReserveSequence() {
    constexpr uint64_t block = 64;
    const bool own = !InTransaction();
    // BEGIN IMMEDIATE: the read and the update of the counter under one write lock, waiting out
    // another writer for the busy time-out.
    if (own)
        FDatabase->BeginTransaction(true);
    try {
        const uint64_t stored = StoredSequence();
        uint64_t base;
        {
            std::lock_guard lock(FSeqProt);
            base = std::max(stored, FSeqLast);
        }
        const uint64_t top = std::min(base + block, CMaxSequence);
        ExecSQL(QStringLiteral("update ") + FSeqTableName + QStringLiteral(" set seq=") + VqUIntToText(top) +
                QStringLiteral(" where name='vqm_seq'"));
        if (own)
            FDatabase->Commit();
        std::lock_guard lock(FSeqProt);
        FSeqLast = FSeqFloor = base;
        FSeqTop = top;
        // A reservation made inside the caller's transaction is undone if that transaction rolls
        // back, which FSeqTopInTxn records.
        FSeqTopInTxn = !own;
    } catch (...) {
        // On failure the counter fields are untouched, and a transaction opened here is rolled
        // back.
        if (own)
            FDatabase->Rollback();
        throw;
    }
}

// Numbers handed out in the rolled-back transaction become free again, except those that
// CheckSequence recorded. A block reserved inside the transaction is gone too, so the next number
// reserves anew, while a block committed separately stays, with FSeqLast kept at least at its
// floor. Example: block 100 to 164 committed on its own, FSeqBack 90 and nothing checked give
// FSeqLast 100, so the next number is 101.
void TSQLiteDAL::RollbackTransaction() {
    if (!FDatabase->InTransaction())
        return;
    {
        std::lock_guard lock(FSeqProt);
        // Numbers of keys seen in the meantime (loaded objects) stay taken.
        FSeqLast = std::max(FSeqBack, FSeqChecked);
        if (FSeqTopInTxn)
            FSeqTop = FSeqFloor = 0; // the reservation is rolled back with the rest
        else
            FSeqLast = std::max(FSeqLast, FSeqFloor);
        FSeqTopInTxn = false;
    }
    FDatabase->Rollback();
}

void TSQLiteDAL::ExecSQL(const QString& ASQL) {
    FDatabase->Exec(ASQL);
}

QString TSQLiteDAL::Query(const QString& ASQL) {
    TSQLiteStatement st = FDatabase->Prepare(ASQL);
    // First column of the first row, or empty text when there is no row; QueryInt and QueryDouble
    // give 0 likewise.
    return st.Step() ? st.ColumnText(0) : QString();
}

int64_t TSQLiteDAL::QueryInt(const QString& ASQL) {
    TSQLiteStatement st = FDatabase->Prepare(ASQL);
    return st.Step() ? st.ColumnInt64(0) : 0;
}

double TSQLiteDAL::QueryDouble(const QString& ASQL) {
    TSQLiteStatement st = FDatabase->Prepare(ASQL);
    return st.Step() ? st.ColumnDouble(0) : 0.0;
}

QStringList TSQLiteDAL::QueryList(const QString& ASQL) {
    TSQLiteStatement st = FDatabase->Prepare(ASQL);
    QStringList r;
    while (st.Step())
        r << st.ColumnText(0);
    return r;
}

QSet<QString> TSQLiteDAL::QueryHashList(const QString& ASQL) {
    TSQLiteStatement st = FDatabase->Prepare(ASQL);
    QSet<QString> r;
    while (st.Step())
        r.insert(st.ColumnText(0));
    return r;
}

QStringList TSQLiteDAL::QueryListValue(const QString& ASQL) {
    TSQLiteStatement st = FDatabase->Prepare(ASQL);
    QStringList r;
    while (st.Step())
        r << st.ColumnText(0) + QLatin1Char('=') + st.ColumnText(1);
    return r;
}

TSQLiteStatement TSQLiteDAL::QueryTable(const QString& ASQL) {
    // The statement comes back unstepped; the caller steps it.
    return FDatabase->Prepare(ASQL);
}

bool TSQLiteDAL::TableExists(const QString& AName) {
    TSQLiteStatement st =
        FDatabase->Prepare(QStringLiteral("select name from sqlite_master where type='table' and name=?"));
    // The name is a bound parameter, not part of the SQL text.
    st.BindText(1, AName);
    return st.Step();
}

bool TSQLiteDAL::ViewExists(const QString& AName) {
    TSQLiteStatement st =
        FDatabase->Prepare(QStringLiteral("select name from sqlite_master where type='view' and name=?"));
    st.BindText(1, AName);
    return st.Step();
}

bool TSQLiteDAL::IndexExists(const QString& AName) {
    TSQLiteStatement st =
        FDatabase->Prepare(QStringLiteral("select name from sqlite_master where type='index' and name=?"));
    st.BindText(1, AName);
    return st.Step();
}

// Loads the row's counter and clears the block, so the first GetNextSequence reserves one. A
// missing row is inserted with 0, in a transaction of its own unless one is running.
void TSQLiteDAL::ReadSequence(const QString& ARowName) {
    TSQLiteStatement st = FDatabase->Prepare(QStringLiteral("select seq from ") + FSeqTableName +
                                             QStringLiteral(" where name=") + VqSqlQuote(ARowName));
    if (st.Step()) {
        // Stored as a 64-bit integer; anything else (text, a negative value) is not a counter we
        // wrote, and counting from it could hand out taken numbers: refuse it.
        const int64_t v = st.ColumnInt64(0);
        if (v < 0)
            throw EvqError("Invalid sequence value in " + FSeqTableName.toStdString());
        std::lock_guard lock(FSeqProt);
        FSeqLast = FSeqBack = uint64_t(v);
        // FSeqChecked keeps the larger value, so a later rollback cannot go below the loaded
        // counter.
        FSeqChecked = std::max(FSeqChecked, FSeqLast);
        FSeqTop = FSeqFloor = 0;
        return;
    }
    {
        std::lock_guard lock(FSeqProt);
        FSeqLast = 0;
    }
    TSQLiteTransaction tx(*this);
    ExecSQL(QStringLiteral("insert into ") + FSeqTableName + QStringLiteral(" values (") +
            VqSqlQuote(ARowName) + QStringLiteral(" , 0)"));
    tx.Commit();
    FSeqBack = 0;
}

// Stores FSeqLast in the row, in a transaction of its own when none is running. FSeqBack follows
// only when that own transaction commits; otherwise CommitTransaction sets it.
void TSQLiteDAL::WriteSequence(const QString& ARowName) {
    uint64_t last;
    {
        std::lock_guard lock(FSeqProt);
        last = FSeqLast;
    }
    const bool own = !InTransaction();
    if (own)
        FDatabase->BeginTransaction(true);
    try {
        ExecSQL(QStringLiteral("update ") + FSeqTableName + QStringLiteral(" set seq=") + VqUIntToText(last) +
                QStringLiteral(" where name=") + VqSqlQuote(ARowName));
        if (own) {
            FDatabase->Commit();
            FSeqBack = last;
        }
    } catch (...) {
        if (own)
            FDatabase->Rollback();
        throw;
    }
}

// The name is not used: every call draws on the one counter, and without a counter table it counts
// in memory only. Example: FSeqLast 163 and FSeqTop 164 give 164, and the next call finds 164 not
// below 164 and reserves a block first.
uint64_t TSQLiteDAL::GetNextSequence(const QString&) {
    {
        std::lock_guard lock(FSeqProt);
        if (FSeqLast >= CMaxSequence)
            throw EvqError("No sequence number left: the database has handed out all 4294967295 numbers");
        if (FSeqTableName.isEmpty() || FSeqLast < FSeqTop)
            return ++FSeqLast;
    }
    // Runs with FSeqProt released, since the reservation executes SQL. The cap is checked again
    // afterwards because the reservation replaced FSeqLast.
    ReserveSequence();
    std::lock_guard lock(FSeqProt);
    if (FSeqLast >= CMaxSequence)
        throw EvqError("No sequence number left: the database has handed out all 4294967295 numbers");
    return ++FSeqLast;
}

void TSQLiteDAL::CheckSequence(uint64_t AValue) {
    // For a key seen in stored data: raising both FSeqLast and FSeqChecked keeps a rollback from
    // handing the key out again.
    std::lock_guard lock(FSeqProt);
    if (AValue > FSeqLast)
        FSeqLast = AValue;
    if (AValue > FSeqChecked)
        FSeqChecked = AValue;
}

void TSQLiteDAL::ClaimSequence(uint64_t AValue) {
    // Raises FSeqLast only, so a rollback can give the number back.
    std::lock_guard lock(FSeqProt);
    if (AValue > FSeqLast)
        FSeqLast = AValue;
}

uint64_t TSQLiteDAL::SeqLast() const {
    std::lock_guard lock(FSeqProt);
    return FSeqLast;
}

// Copies into APath.part and renames that to APath only when the copy finished, so APath never
// holds a partial copy; on any failure the part file is removed.
void TSQLiteDAL::BackupTo(const QString& APath) {
    if (!FDatabase->IsOpen())
        throw EvqError("Database not set");
    const QFileInfo fi(APath);
    if (!fi.absoluteDir().exists() && !QDir().mkpath(fi.absolutePath()))
        throw EvqError("Could not initialize backup: unable to create folder " +
                       fi.absolutePath().toStdString());
    const QString part = APath + QStringLiteral(".part");
    QFile::remove(part);
    {
        TSQLiteDatabase target;
        target.Open(part);
        sqlite3_backup* b = sqlite3_backup_init(target.Handle(), "main", FDatabase->Handle(), "main");
        if (!b) {
            const std::string msg = target.ErrorMessage().toStdString();
            target.Close();
            QFile::remove(part);
            throw EvqSQLiteError("Could not initialize backup: " + msg);
        }
        // A count of -1 copies all pages in one step. Finish is called in any case to free the
        // backup object, and the step's error is reported before the finish's.
        const int rcStep = sqlite3_backup_step(b, -1);
        const int rcFinish = sqlite3_backup_finish(b);
        if (rcStep != SQLITE_DONE || rcFinish != SQLITE_OK) {
            const int rc = rcStep != SQLITE_DONE ? rcStep : rcFinish;
            std::string msg = sqlite3_errstr(rc);
            target.Close();
            QFile::remove(part);
            throw EvqSQLiteError("Backup failed: " + msg, rc);
        }
        target.Close();
    }
    // The target has been closed by the end of the block above before the file is renamed.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(APath).constData()) != 0) {
        QFile::remove(part);
        throw EvqError("Backup failed: could not write " + APath.toStdString());
    }
}

// --- TSQLiteTransaction -------------------------------------------------------------------------

TSQLiteTransaction::TSQLiteTransaction(TSQLiteDAL& ADAL) : FDAL(ADAL) {
    // Only the outermost guard owns the transaction; inside a running one, Commit and Rollback do
    // nothing.
    if (!FDAL.InTransaction()) {
        FDAL.StartTransaction();
        FOwns = true;
    }
}

TSQLiteTransaction::~TSQLiteTransaction() {
    // A guard left without Commit or Rollback rolls back, and errors are swallowed because a
    // destructor must not throw.
    if (FOwns && !FDone) {
        try {
            FDAL.RollbackTransaction();
        } catch (...) {
        }
    }
}

void TSQLiteTransaction::Commit() {
    if (FOwns && !FDone)
        FDAL.CommitTransaction();
    // FDone is set even when the guard does not own the transaction, so the destructor then does
    // nothing.
    FDone = true;
}

void TSQLiteTransaction::Rollback() {
    if (FOwns && !FDone)
        FDAL.RollbackTransaction();
    FDone = true;
}

TSQLiteSavepoint::TSQLiteSavepoint(TSQLiteDAL& ADAL, QString AName) : FDAL(ADAL), FName(std::move(AName)) {
    // The name is spliced into SQL, so only ASCII letters, digits and underscores pass.
    for (const QChar c : FName)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127)
            throw EvqError("Not a savepoint name: " + FName.toStdString());
    FDAL.ExecSQL(QStringLiteral("SAVEPOINT ") + FName);
}

TSQLiteSavepoint::~TSQLiteSavepoint() {
    // An unreleased savepoint is rolled back on destruction.
    if (FDone)
        return;
    try {
        Rollback();
    } catch (...) {
    }
}

void TSQLiteSavepoint::Release() {
    if (FDone)
        return;
    FDone = true;
    FDAL.ExecSQL(QStringLiteral("RELEASE ") + FName);
}

void TSQLiteSavepoint::Rollback() {
    if (FDone)
        return;
    // FDone is set before the statements, so a failing statement is not retried from the
    // destructor.
    FDone = true;
    FDAL.ExecSQL(QStringLiteral("ROLLBACK TO ") + FName);
    // ROLLBACK TO leaves the savepoint open, so it is released afterwards.
    FDAL.ExecSQL(QStringLiteral("RELEASE ") + FName);
}
