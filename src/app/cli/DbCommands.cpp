// Database maintenance commands: an online backup copy and a consistency check.

#include "app/cli/CliRegistry.h"

#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

#include <QFileInfo>

namespace {

// Opens an existing database; a missing file is an error here, never silently created.
bool OpenExisting(TCliContext& ACtx, TSQLiteDAL& ADAL, const QString& APath) {
    // isFile is false for a missing path and for a folder, so neither reaches SetDatabaseName.
    if (!QFileInfo(APath).isFile()) {
        ACtx.Err() << "error: no database " << APath << "\n";
        return false;
    }
    ADAL.SetDatabaseName(APath);
    return true;
}

int DbBackup(TCliContext& ACtx) {
    TSQLiteDAL dal;
    // Args[0] and Args[1] are read without a count check here; the registration passes 2, 2 with
    // this command.
    if (!OpenExisting(ACtx, dal, ACtx.Args[0]))
        return cliFailed;
    dal.BackupTo(ACtx.Args[1]);
    ACtx.Out() << "backup written to " << ACtx.Args[1] << "\n";
    return cliOK;
}

int DbCheck(TCliContext& ACtx) {
    TSQLiteDAL dal;
    if (!OpenExisting(ACtx, dal, ACtx.Args[0]))
        return cliFailed;
    bool ok = true;
    const QStringList integrity = dal.QueryList(QStringLiteral("pragma integrity_check"));
    ACtx.Out() << "integrity: " << integrity.join(QStringLiteral("; ")) << "\n";
    // The check passes only when integrity_check returns the single row "ok"; any list of problem
    // rows fails it.
    ok = integrity == QStringList{QStringLiteral("ok")};
    // Without a vqm_seq table, the verdict rests on the integrity check alone.
    if (dal.TableExists(QStringLiteral("vqm_seq"))) {
        const int64_t seq = dal.QueryInt(QStringLiteral("select seq from vqm_seq where name='vqm_seq'"));
        int64_t highest = 0;
        QString where;
        // Every table keyed by uuid: the sequence must be ahead of the low 32 bits of each key.
        for (const QString& t : dal.QueryList(QStringLiteral(
                 "select name from sqlite_master where type='table' and name <> 'vqm_seq' order by name"))) {
            // The table name is pasted into SQL text, so names that fail IsValidSqlIdentifier are
            // skipped.
            if (!IsValidSqlIdentifier(t))
                continue;
            TSQLiteStatement st =
                dal.QueryTable(QStringLiteral("select * from ") + t + QStringLiteral(" where 1=0"));
            bool hasUuid = false;
            for (int i = 0; i < st.ColumnCount(); ++i)
                hasUuid =
                    hasUuid || st.ColumnName(i).compare(QLatin1String("uuid"), Qt::CaseInsensitive) == 0;
            if (!hasUuid)
                continue;
            // Masks each uuid to its low 32 bits. For example, a seq of 100 with a key whose low
            // part is 150 makes highest 150, which is reported below as behind.
            const int64_t h = dal.QueryInt(QStringLiteral("select max(uuid & 4294967295) from ") + t);
            if (h > highest) {
                highest = h;
                where = t;
            }
        }
        ACtx.Out() << "sequence: " << VqIntToText(seq) << ", highest key sequence: " << VqIntToText(highest)
                   << (where.isEmpty() ? QString() : QStringLiteral(" (") + where + QLatin1Char(')')) << "\n";
        // Equal values pass. With no uuid tables, highest stays 0 and only a negative seq fails.
        if (seq < highest) {
            ACtx.Out() << "sequence is behind the keys\n";
            ok = false;
        }
    }
    ACtx.Out() << (ok ? "ok" : "problems found") << "\n";
    return ok ? cliOK : cliFailed;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("db backup"), QStringLiteral("DATABASE TARGET"),
               QStringLiteral("copy a library database with SQLite's online backup"), DbBackup, 2, 2);
VQ_CLI_COMMAND(QStringLiteral("db check"), QStringLiteral("DATABASE"),
               QStringLiteral("check a database's integrity and its key sequence"), DbCheck, 1, 1);
