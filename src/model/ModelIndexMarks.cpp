/*
 * Implements the deletion marks. A trigger on each table inserts a (key, class) pair into IDXDROP
 * after every row deletion. The indexer reads the pending pairs, can check one pair, and removes
 * the pairs it has handled. Every reader and the clearing step return early while IDXDROP does not
 * exist, so they work on a database where no marks were ever installed.
 */
#include "model/ModelIndexMarks.h"

#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

namespace {

const char* const CreateMarks =
    "CREATE TABLE IF NOT EXISTS IDXDROP (OBJ_ID uint64, OBJ_CLASS int, primary key (OBJ_ID, OBJ_CLASS))";

} // namespace

void VqInstallIndexMarks(TSQLiteDAL& ADAL, TIndexMarkClass AClass) {
    // Any class other than imcNote is taken as a tag, so its trigger goes on TAGDEF.
    const QString table = AClass == imcNote ? QStringLiteral("DOCINS") : QStringLiteral("TAGDEF");
    // Both the table and the trigger are created inside this one transaction, committed at the
    // end.
    TSQLiteTransaction tx(ADAL);
    ADAL.ExecSQL(QString::fromLatin1(CreateMarks));
    // "or ignore": a key deleted twice (a restore, a sync replaying a deletion) owes one drop.
    ADAL.ExecSQL(
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS IDXDROP_") + table +
        QStringLiteral(" AFTER DELETE ON ") + table +
        QStringLiteral(" BEGIN INSERT OR IGNORE INTO IDXDROP (OBJ_ID, OBJ_CLASS) values (old.UUID, ") +
        QString::number(int(AClass)) + QStringLiteral("); END"));
    tx.Commit();
}

std::vector<TIndexDrop> VqPendingIndexDrops(TSQLiteDAL& ADAL) {
    std::vector<TIndexDrop> out;
    if (!ADAL.TableExists(QStringLiteral("IDXDROP")))
        return out;
    TSQLiteStatement st = ADAL.Database().Prepare(
        QStringLiteral("select OBJ_ID, OBJ_CLASS from IDXDROP order by OBJ_CLASS, OBJ_ID"));
    while (st.Step()) {
        // Keys are written as decimal text by some paths and as integers by others.
        const std::optional<uint64_t> key = VqTextToUInt(st.ColumnText(0));
        if (key && *key != 0)
            out.emplace_back(*key, st.ColumnInt(1) == imcTag ? imcTag : imcNote);
    }
    return out;
}

bool VqIndexDropPending(TSQLiteDAL& ADAL, uint64_t AKey, TIndexMarkClass AClass) {
    if (!ADAL.TableExists(QStringLiteral("IDXDROP")))
        return false;
    TSQLiteStatement st = ADAL.Database().Prepare(
        QStringLiteral("select count(*) from IDXDROP where OBJ_ID=?1 and OBJ_CLASS=?2"));
    st.BindInt64(1, static_cast<int64_t>(AKey));
    st.BindInt64(2, int(AClass));
    return st.Step() && st.ColumnInt64(0) > 0;
}

void VqClearIndexDrops(TSQLiteDAL& ADAL, const std::vector<TIndexDrop>& ADone) {
    // Returns before opening a transaction when there is nothing to clear.
    if (ADone.empty() || !ADAL.TableExists(QStringLiteral("IDXDROP")))
        return;
    TSQLiteTransaction tx(ADAL);
    TSQLiteStatement del =
        ADAL.Database().Prepare(QStringLiteral("delete from IDXDROP where OBJ_ID=?1 and OBJ_CLASS=?2"));
    for (const auto& [key, cls] : ADone) {
        // One prepared statement serves every pair: each is reset and rebound before it runs.
        del.Reset();
        del.BindInt64(1, static_cast<int64_t>(key));
        del.BindInt64(2, int(cls));
        del.Execute();
    }
    tx.Commit();
}
