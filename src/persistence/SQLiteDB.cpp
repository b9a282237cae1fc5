/*
 * Wraps the SQLite C API in two owning classes: a prepared statement that finalises itself and a
 * connection that tracks whether it has a transaction open. Failures raise EvqSQLiteError carrying
 * SQLite's message, the statement text and a result code. Exec prepares a temporary statement and
 * steps it to completion, and BeginTransaction, Commit and Rollback all go through it. They set
 * the transaction flag only in the order that keeps it matching what SQLite reports.
 */
#include "persistence/SQLiteDB.h"
#include "persistence/SQLiteOneThread.h"

#include <sqlite3.h>

#include <utility>

namespace {

// UTF-8 text for error messages, so the statement text in Fail's message matches what SQLite was
// given.
std::string Utf8(const QString& AText) {
    return AText.toStdString();
}

} // namespace

// --- TSQLiteStatement ---------------------------------------------------------------------------

TSQLiteStatement::TSQLiteStatement(sqlite3* ADb, const QString& ASQL) : FDb(ADb) {
    // The byte length is passed so SQLite stops at the buffer's end. Only the first statement in
    // the text is compiled; any later text is ignored because no tail pointer is requested. Text
    // that holds only whitespace or comments gives SQLITE_OK with a null statement, which is
    // treated as a failure too.
    const QByteArray sql = ASQL.toUtf8();
    if (sqlite3_prepare_v2(FDb, sql.constData(), int(sql.size()), &FStmt, nullptr) != SQLITE_OK || !FStmt) {
        // Finalising a null statement does nothing, so this is harmless when prepare failed before
        // creating one.
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        throw EvqSQLiteError("Could not prepare SQL statement: " + std::string(sqlite3_errmsg(FDb)) + "\r\n" +
                                 sql.toStdString(),
                             sqlite3_errcode(FDb));
    }
}

TSQLiteStatement::TSQLiteStatement(sqlite3* ADb, const char* ASQL, int ALength) : FDb(ADb) {
    // A negative ALength means the text runs to its terminator, and the error text below measures
    // it the same way.
    if (sqlite3_prepare_v2(FDb, ASQL, ALength, &FStmt, nullptr) != SQLITE_OK || !FStmt) {
        sqlite3_finalize(FStmt);
        FStmt = nullptr;
        throw EvqSQLiteError(
            "Could not prepare SQL statement: " + std::string(sqlite3_errmsg(FDb)) + "\r\n" +
                std::string(ASQL, ALength < 0 ? std::char_traits<char>::length(ASQL) : ALength),
            sqlite3_errcode(FDb));
    }
}

TSQLiteStatement::~TSQLiteStatement() {
    if (FStmt)
        sqlite3_finalize(FStmt);
}

TSQLiteStatement::TSQLiteStatement(TSQLiteStatement&& AOther) noexcept
    : FDb(std::exchange(AOther.FDb, nullptr)), FStmt(std::exchange(AOther.FStmt, nullptr)) {}

// The current statement is finalised before the other one is taken over; a self-move is skipped so
// a statement never finalises itself.
TSQLiteStatement& TSQLiteStatement::operator=(TSQLiteStatement&& AOther) noexcept {
    if (this != &AOther) {
        if (FStmt)
            sqlite3_finalize(FStmt);
        FDb = std::exchange(AOther.FDb, nullptr);
        FStmt = std::exchange(AOther.FStmt, nullptr);
    }
    return *this;
}

void TSQLiteStatement::Fail(const char* AWhat) const {
    // The statement text comes from SQLite's copy, so bound values do not appear in it. Unlike the
    // constructors, this reports the extended result code.
    throw EvqSQLiteError(std::string(AWhat) + ": " + sqlite3_errmsg(FDb) + "\r\n" + Utf8(SQL()),
                         sqlite3_extended_errcode(FDb));
}

void TSQLiteStatement::BindInt64(int AIndex, int64_t AValue) {
    if (sqlite3_bind_int64(FStmt, AIndex, AValue) != SQLITE_OK)
        Fail("Error binding parameter");
}

void TSQLiteStatement::BindDouble(int AIndex, double AValue) {
    if (sqlite3_bind_double(FStmt, AIndex, AValue) != SQLITE_OK)
        Fail("Error binding parameter");
}

void TSQLiteStatement::BindText(int AIndex, const QString& AValue) {
    const QByteArray u = AValue.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because u is destroyed when this returns.
    if (sqlite3_bind_text(FStmt, AIndex, u.constData(), int(u.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail("Error binding parameter");
}

void TSQLiteStatement::BindUtf8(int AIndex, std::string_view AValue) {
    // Also copied, so the viewed text only has to live for the call.
    if (sqlite3_bind_text(FStmt, AIndex, AValue.data(), int(AValue.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail("Error binding parameter");
}

void TSQLiteStatement::BindBlob(int AIndex, const QByteArray& AValue) {
    // A zero-length blob is still a blob, not NULL.
    static const char empty = 0;
    // sqlite3_bind_blob with a null pointer binds NULL. A pointer to a static byte with length 0
    // gives an empty blob instead.
    const char* data = AValue.isEmpty() ? &empty : AValue.constData();
    if (sqlite3_bind_blob(FStmt, AIndex, data, int(AValue.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        Fail("Error binding parameter");
}

void TSQLiteStatement::BindNull(int AIndex) {
    if (sqlite3_bind_null(FStmt, AIndex) != SQLITE_OK)
        Fail("Error binding parameter");
}

// AName must include its prefix character, as in ":name".
int TSQLiteStatement::ParameterIndex(const char* AName) const {
    return sqlite3_bind_parameter_index(FStmt, AName);
}

// Only clears the bound values; the statement is not reset. Reset, conversely, keeps the bindings.
void TSQLiteStatement::ClearBindings() {
    sqlite3_clear_bindings(FStmt);
}

// SQLITE_BUSY after the connection's busy time-out also ends up in Fail, which never returns.
bool TSQLiteStatement::Step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    Fail("Error executing SQL statement");
}

// Any result rows are stepped through and discarded.
void TSQLiteStatement::Execute() {
    while (Step()) {
    }
}

// Required before a finished or failed statement can be stepped again; its return code is ignored
// here.
void TSQLiteStatement::Reset() {
    sqlite3_reset(FStmt);
}

int TSQLiteStatement::ColumnCount() const {
    return sqlite3_column_count(FStmt);
}

QString TSQLiteStatement::ColumnName(int ACol) const {
    return QString::fromUtf8(sqlite3_column_name(FStmt, ACol));
}

QString TSQLiteStatement::ColumnDeclType(int ACol) const {
    const char* t = sqlite3_column_decltype(FStmt, ACol);
    return t ? QString::fromUtf8(t) : QString();
}

bool TSQLiteStatement::ColumnIsNull(int ACol) const {
    return sqlite3_column_type(FStmt, ACol) == SQLITE_NULL;
}

int64_t TSQLiteStatement::ColumnInt64(int ACol) const {
    return sqlite3_column_int64(FStmt, ACol);
}

int TSQLiteStatement::ColumnInt(int ACol) const {
    return sqlite3_column_int(FStmt, ACol);
}

double TSQLiteStatement::ColumnDouble(int ACol) const {
    return sqlite3_column_double(FStmt, ACol);
}

QString TSQLiteStatement::ColumnText(int ACol) const {
    // The text is fetched before the byte count, so the count applies to the converted text. SQL
    // NULL gives a null QString, while empty text gives an empty one.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, ACol));
    const int n = sqlite3_column_bytes(FStmt, ACol);
    return p ? QString::fromUtf8(p, n) : QString();
}

std::string TSQLiteStatement::ColumnUtf8(int ACol) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, ACol));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(FStmt, ACol))) : std::string();
}

QByteArray TSQLiteStatement::ColumnBlob(int ACol) const {
    // SQLite returns a null pointer for a zero-length blob, so an empty blob and NULL both come
    // back as an empty QByteArray.
    const auto* p = static_cast<const char*>(sqlite3_column_blob(FStmt, ACol));
    const int n = sqlite3_column_bytes(FStmt, ACol);
    return p ? QByteArray(p, n) : QByteArray();
}

QString TSQLiteStatement::SQL() const {
    // Empty for a default-constructed or moved-from statement.
    const char* s = FStmt ? sqlite3_sql(FStmt) : nullptr;
    return s ? QString::fromUtf8(s) : QString();
}

// --- TSQLiteDatabase ----------------------------------------------------------------------------

TSQLiteDatabase::~TSQLiteDatabase() {
    Close();
}

void TSQLiteDatabase::Open(const QString& APath) {
    // Reopening first closes the current connection, which rolls back its open transaction.
    Close();
    const QByteArray path = APath.toUtf8();
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                      (TSQLiteOneThreadScope::Active() ? SQLITE_OPEN_NOMUTEX : 0);
    const int rc = sqlite3_open_v2(path.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = db ? std::string(sqlite3_errmsg(db)) : std::string("unknown error");
        // SQLite may allocate a handle even when opening fails, so it is closed here.
        sqlite3_close(db);
        throw EvqSQLiteError("Failed to open database \"" + path.toStdString() + "\" : " + msg, rc);
    }
    sqlite3_busy_timeout(db, VQ_SQLITE_BUSY_TIMEOUT_MS);
    // With extended codes on, error codes keep their detail, e.g. which kind of busy or I/O
    // failure occurred.
    sqlite3_extended_result_codes(db, 1);
    FDb = db;
    FPath = APath;
    FInTransaction = false;
}

void TSQLiteDatabase::Close() {
    if (!FDb)
        return;
    if (FInTransaction)
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    // close_v2 keeps the connection alive until statements prepared on it are finalised, so
    // outstanding TSQLiteStatement objects remain usable.
    sqlite3_close_v2(FDb);
    FDb = nullptr;
    FInTransaction = false;
}

TSQLiteStatement TSQLiteDatabase::Prepare(const QString& ASQL) const {
    if (!FDb)
        throw EvqSQLiteError("Database not set");
    return TSQLiteStatement(FDb, ASQL);
}

void TSQLiteDatabase::Exec(const QString& ASQL) const {
    TSQLiteStatement st = Prepare(ASQL);
    st.Execute();
}

void TSQLiteDatabase::BeginTransaction(bool AImmediate) {
    if (FInTransaction)
        throw EvqSQLiteError("Transaction already open");
    Exec(AImmediate ? QStringLiteral("BEGIN IMMEDIATE TRANSACTION") : QStringLiteral("BEGIN TRANSACTION"));
    // The flag is set only after BEGIN succeeds, so a BEGIN that fails (e.g. busy after the
    // time-out) leaves it false.
    FInTransaction = true;
}

void TSQLiteDatabase::Commit() {
    if (!FInTransaction)
        return;
    // If COMMIT raises, the flag stays true so that a following Rollback still runs.
    Exec(QStringLiteral("COMMIT"));
    FInTransaction = false;
}

void TSQLiteDatabase::Rollback() {
    if (!FInTransaction)
        return;
    // The flag is cleared first, so even a failing ROLLBACK leaves no transaction recorded.
    FInTransaction = false;
    // A failed COMMIT may already have ended the transaction; SQLite then reports that none is
    // active, which is the state we want.
    if (FDb && !sqlite3_get_autocommit(FDb))
        Exec(QStringLiteral("ROLLBACK"));
}

QString TSQLiteDatabase::ErrorMessage() const {
    return FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QString();
}

// Both report the most recent statement on this connection, whichever object ran it.
int64_t TSQLiteDatabase::LastInsertRowId() const {
    return sqlite3_last_insert_rowid(FDb);
}

int TSQLiteDatabase::Changes() const {
    return sqlite3_changes(FDb);
}
