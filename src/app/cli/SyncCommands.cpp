// Synchronisation of devices through a shared folder from the command line, and the dump that
// compares two devices' libraries.

#include "app/cli/CliConfig.h"
#include "app/cli/CliIndexing.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"
#include "app/cli/CliSync.h"

#include "core/AppConfig.h"
#include "persistence/SQLiteDAL.h"
#include "sync/DOFilerClient.h"
#include "sync/SyncHost.h"
#include "sync/SyncMgr.h"

#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

namespace {

// "--wait SECONDS" anywhere in the arguments: how long to wait for a consistent folder.
bool TakeWait(TCliContext& ACtx, QStringList& AArgs) {
    // Only the first "--wait" is looked at. When it is absent, the sync manager keeps whatever
    // wait it already has, and parsing succeeds.
    const int i = AArgs.indexOf(QStringLiteral("--wait"));
    if (i < 0)
        return true;
    bool ok = false;
    // A value that is missing or not a number leaves ok false, so the caller reports a usage
    // error. For example, "--wait 10" gives 10, while a trailing "--wait" with nothing after it
    // gives -1 and fails.
    const int seconds = i + 1 < AArgs.size() ? AArgs[i + 1].toInt(&ok) : -1;
    if (!ok || seconds < 0)
        return false;
    // Set on the shared sync manager before the command's sync calls, so the later global and
    // delta steps use this wait.
    CliSyncMgr(ACtx).HandshakeWaitSeconds = seconds;
    // Both the flag and its value go, so the caller can then require an empty list. For example,
    // ["--force", "--wait", "5"] becomes ["--force"].
    AArgs.remove(i, 2);
    return true;
}

void PrintStats(TCliContext& ACtx) {
    // These are the counters the sync manager kept from its most recent run, so this is called
    // right after SyncDeltas or Resync.
    const auto& s = CliSyncMgr(ACtx).LastStats();
    ACtx.Out() << "applied " << s.Applied << ", waiting " << s.Pending << ", deleted " << s.Deleted << "\n";
}

// A global packet of another device replaces this library, as the program does at its next
// start; then the deltas published since are applied.
int ApplyPending(TCliContext& ACtx) {
    TSyncMgr& sync = CliSyncMgr(ACtx);
    // With no registered device there is nothing to apply, so this fails before the shared folder
    // is read.
    if (!sync.IsNodeSynchronized()) {
        ACtx.Err() << "error: This device is not synchronized\n";
        return cliFailed;
    }
    // The global step comes first because it may replace the library that the deltas are then
    // applied to.
    if (!sync.SyncGlobal()) {
        ACtx.Err() << "error: Failed to synchronize: the shared folder may be still updating\n";
        return cliFailed;
    }
    // The library is opened only after the global step. It stays open through the deltas and the
    // index update, and closes when this function returns.
    TCliLibrary lib(ACtx);
    if (!sync.SyncDeltas()) {
        ACtx.Err() << "error: Failed to synchronize: the shared folder may not be up to date\n";
        return cliFailed;
    }
    // The index catches up on the applied notes, as after any command that changes them.
    CliIndexChanges(ACtx, lib);
    // Reached only when both steps succeeded, so the counters describe this run.
    PrintStats(ACtx);
    return cliOK;
}

int SyncStatus(TCliContext& ACtx) {
    return CliGuarded(ACtx, [&] {
        TSyncMgr& sync = CliSyncMgr(ACtx);
        ACtx.Out() << "folder: " << sync.SyncFolder() << "\n";
        ACtx.Out() << "device: " << sync.SyncNode() << " " << sync.SyncNodeName() << "\n";
        ACtx.Out() << (sync.IsNodeSynchronized() ? "Synchronized" : "Not synchronized") << "\n";
        for (const auto& [node, name] : sync.SyncNodes())
            ACtx.Out() << "node " << node << "=" << name << (node == sync.SyncNode() ? " *" : "") << "\n";
        // Packet counts are shown only while a synchronisation is active. LoadHeaderFiles
        // refreshes the packet list before it is counted.
        if (sync.IsSyncActive()) {
            sync.LoadHeaderFiles();
            int mine = 0, waiting = 0;
            // A packet counts as own when this device produced it, and as waiting when another
            // device produced it and this device has not consumed it. Packets already consumed
            // count in neither. For example, 5 packets with 2 own, 1 consumed and 2 not yet
            // consumed print "packets: 5 (own 2, to apply 2)".
            for (const auto& h : sync.DeltaFiles()) {
                if (h->ProducerID == sync.SyncNode())
                    ++mine;
                else if (!h->WasConsumedBy(sync.SyncNode()))
                    ++waiting;
            }
            ACtx.Out() << "packets: " << sync.DeltaFiles().size() << " (own " << mine << ", to apply "
                       << waiting << ")\n";
        }
        return int(cliOK);
    });
}

int SyncSetup(TCliContext& ACtx) {
    QStringList a = ACtx.Args;
    QString folder, name;
    int node = 0;
    // Flags may come in any order, with exactly one positional folder. A second positional word,
    // an unknown flag, or a flag without its value is a usage error.
    for (int i = 0; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--node") && i + 1 < a.size())
            node = a[++i].toInt();
        else if (a[i] == QLatin1String("--name") && i + 1 < a.size())
            name = a[++i];
        else if (folder.isEmpty() && !a[i].startsWith(QLatin1String("--")))
            folder = a[i];
        else
            return ACtx.UsageError();
    }
    // Only devices 1 to 3 are accepted. For example, "--node 4", or "--node x" (read as 0), ends
    // in a usage error.
    if (folder.isEmpty() || node < 1 || node > 3)
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] {
        TSyncMgr& sync = CliSyncMgr(ACtx);
        // The folder and the identity cannot change while this device is registered.
        if (sync.IsNodeSynchronized()) {
            ACtx.Err() << "error: Stop the synchronization of this device first\n";
            return int(cliFailed);
        }
        // A relative folder is made absolute against the current working directory, so the stored
        // path does not depend on where later commands run.
        sync.SetSyncFolder(QFileInfo(folder).absoluteFilePath());
        if (!sync.IdentifySelf(node, name)) {
            ACtx.Err() << "error: Device " << node << " is already used by another device\n";
            return int(cliFailed);
        }
        ACtx.Out() << "folder " << sync.SyncFolder() << ", device " << sync.SyncNode() << " "
                   << sync.SyncNodeName() << "\n";
        return int(cliOK);
    });
}

int SyncStart(TCliContext& ACtx) {
    QStringList a = ACtx.Args;
    // "--wait N" is taken out first, so that only "--force" and any leftover words remain to be
    // checked.
    if (!TakeWait(ACtx, a))
        return ACtx.UsageError();
    // removeAll also accepts "--force" given more than once.
    const bool force = a.removeAll(QStringLiteral("--force")) > 0;
    if (!a.isEmpty())
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] {
        TSyncMgr& sync = CliSyncMgr(ACtx);
        // A device that is already registered succeeds without any change.
        if (sync.IsNodeSynchronized()) {
            ACtx.Out() << "Synchronized\n";
            return int(cliOK);
        }
        // Decided from the state before registering. A join happens only when a synchronisation
        // was already active and "--force" was not given; with "--force" this device starts
        // afresh.
        const bool join = sync.IsSyncActive() && !force;
        {
            // The library is open only around registration and is closed before ApplyPending,
            // whose global step runs before it opens the library again.
            TCliLibrary lib(ACtx);
            sync.RegisterSync(force);
        }
        if (!join) {
            ACtx.Out() << "Synchronization started\n";
            return int(cliOK);
        }
        // The program restarts after a join; here the packets are applied at once.
        ACtx.Out() << "Synchronization joined\n";
        // The result of applying the packets becomes the command's result.
        return ApplyPending(ACtx);
    });
}

int SyncStop(TCliContext& ACtx) {
    // CliWithLibrary keeps the library open for the whole lambda, even though the lambda does not
    // use it.
    return CliWithLibrary(ACtx, [&](TCliLibrary&) {
        TSyncMgr& sync = CliSyncMgr(ACtx);
        if (!sync.IsNodeSynchronized()) {
            ACtx.Err() << "error: This device is not synchronized\n";
            return int(cliFailed);
        }
        // Asked before UnregisterSync changes the set of subscribers. The answer picks between
        // "stopped" and "quit".
        const bool last = sync.IsLastSubscriber();
        sync.UnregisterSync();
        ACtx.Out() << (last ? "Synchronization stopped\n" : "Synchronization quit\n");
        return int(cliOK);
    });
}

int SyncNow(TCliContext& ACtx) {
    QStringList a = ACtx.Args;
    // Only "--wait N" is allowed. Any other word is a usage error.
    if (!TakeWait(ACtx, a) || !a.isEmpty())
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] { return ApplyPending(ACtx); });
}

int SyncPublish(TCliContext& ACtx) {
    return CliWithLibrary(ACtx, [&](TCliLibrary&) {
        TSyncMgr& sync = CliSyncMgr(ACtx);
        if (!sync.IsNodeSynchronized()) {
            ACtx.Err() << "error: This device is not synchronized\n";
            return int(cliFailed);
        }
        // Requested while the library is held open by CliWithLibrary.
        sync.RequestGlobalSync();
        ACtx.Out() << "Done\n";
        return int(cliOK);
    });
}

int SyncResync(TCliContext& ACtx) {
    QStringList a = ACtx.Args;
    // Same argument rule as "sync now".
    if (!TakeWait(ACtx, a) || !a.isEmpty())
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] {
        TSyncMgr& sync = CliSyncMgr(ACtx);
        bool restart = false;
        // The host's restart hook is pointed at a local flag before Resync, so a restart request
        // is noted here instead of restarting the program.
        CliSyncHost(ACtx).OnRestart = [&] {
            restart = true;
        };
        {
            // The library is closed again before ApplyPending, which applies a global packet
            // before it opens its own library.
            TCliLibrary lib(ACtx);
            sync.Resync();
        }
        // A restart request means a global packet arrived. It is applied at once, together with
        // the deltas that follow it.
        if (restart)
            return ApplyPending(ACtx);
        // Without a restart, Resync applied everything itself, so only its counters are printed.
        PrintStats(ACtx);
        return int(cliOK);
    });
}

// --- db dump ------------------------------------------------------------------------------------

// The objects read a missing value as the empty one: a row written by an insert of this device
// may hold NULL where the same row applied from another device holds '' or 0.
nlohmann::ordered_json ColumnValue(sqlite3_stmt* AStmt, int ACol) {
    const int type = sqlite3_column_type(AStmt, ACol);
    // NULL is mapped by the column's declared type so that rows compare equal across devices. For
    // example, VARCHAR(40) gives "", DATETIME gives 0 through "DATE", and a column with no
    // declared type stays null.
    if (type == SQLITE_NULL) {
        const char* decl = sqlite3_column_decltype(AStmt, ACol);
        const QString d = QString::fromLatin1(decl ? decl : "").toUpper();
        // Text types are checked first, so a type that names both is treated as text.
        if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("TEXT")))
            return "";
        if (d.contains(QLatin1String("INT")) || d.contains(QLatin1String("FLOAT")) ||
            d.contains(QLatin1String("DOUBLE")) || d.contains(QLatin1String("REAL")) ||
            d.contains(QLatin1String("NUM")) || d.contains(QLatin1String("DATE")))
            return 0;
        return nullptr;
    }
    switch (type) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(AStmt, ACol);
    case SQLITE_FLOAT:
        return sqlite3_column_double(AStmt, ACol);
    case SQLITE_TEXT:
        // The byte count is passed explicitly, so text holding NUL characters is kept whole.
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(AStmt, ACol)),
                           size_t(sqlite3_column_bytes(AStmt, ACol)));
    case SQLITE_BLOB: {
        const QByteArray blob(static_cast<const char*>(sqlite3_column_blob(AStmt, ACol)),
                              sqlite3_column_bytes(AStmt, ACol));
        // A blob becomes a lowercase hex literal. For example, the bytes 0A FF give "x'0aff'".
        return "x'" + blob.toHex().toStdString() + "'";
    }
    default:
        return nullptr;
    }
}

int DbDump(TCliContext& ACtx) {
    return CliGuarded(ACtx, [&] {
        // Opens the main database file directly through its own DAL, without going through the
        // library.
        TSQLiteDAL dal;
        dal.SetDatabaseName(CliAppConfig(ACtx).MainDBPath());
        // What differs between devices by design: the key sequence, the bookkeeping of what was
        // published and applied, and the index's own queue of work.
        const QStringList skip = {QStringLiteral("vqm_seq"), TvqDOFilerClient::OutboxTable,
                                  TSyncMgr::AppliedTable, QStringLiteral("IDXDROP")};
        // Internal "sqlite_" tables are left out. Sorting by name, together with ordered_json
        // keeping insertion order, gives the same table order on every device.
        const QStringList tables = dal.QueryList(
            QStringLiteral("select name from sqlite_master where type = 'table' and name not like 'sqlite_%' "
                           "order by name"));
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (const QString& table : tables) {
            // The skip list is compared case-insensitively.
            if (skip.contains(table, Qt::CaseInsensitive))
                continue;
            // This first query is used only to learn the number of columns.
            auto q = dal.QueryTable(QStringLiteral("select * from \"") + table + QStringLiteral("\""));
            QStringList order;
            // Builds ORDER BY 1,2,...,n so rows are sorted by every column in turn and do not
            // depend on insertion order. For example, three columns give "order by 1,2,3".
            for (int c = 1; c <= q.ColumnCount(); ++c)
                order << QString::number(c);
            auto rows = dal.QueryTable(QStringLiteral("select * from \"") + table +
                                       QStringLiteral("\" order by ") + order.join(QLatin1Char(',')));
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            while (rows.Step()) {
                nlohmann::ordered_json row = nlohmann::ordered_json::object();
                for (int c = 0; c < rows.ColumnCount(); ++c)
                    row[rows.ColumnName(c).toStdString()] = ColumnValue(rows.Handle(), c);
                list.push_back(std::move(row));
            }
            out[table.toStdString()] = std::move(list);
        }
        // dump(1) indents each level by one space.
        ACtx.Out() << QString::fromStdString(out.dump(1)) << "\n";
        return int(cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("sync status"), QString(),
               QStringLiteral("show the synchronisation folder, this device and the subscribed devices"),
               SyncStatus, 0, 0);
// The counts 3 and 5 match the usage: FOLDER --node N is three words, and --name NAME adds two
// more.
VQ_CLI_COMMAND(QStringLiteral("sync setup"), QStringLiteral("FOLDER --node N [--name NAME]"),
               QStringLiteral("choose the shared folder and identify this device (1, 2 or 3)"), SyncSetup, 3,
               5);
VQ_CLI_COMMAND(QStringLiteral("sync start"), QStringLiteral("[--force] [--wait SECONDS]"),
               QStringLiteral("start the synchronisation, or join it and apply the shared library"),
               SyncStart, 0, 3);
VQ_CLI_COMMAND(QStringLiteral("sync stop"), QString(),
               QStringLiteral("leave the synchronisation; the library moves back"), SyncStop, 0, 0);
VQ_CLI_COMMAND(QStringLiteral("sync now"), QStringLiteral("[--wait SECONDS]"),
               QStringLiteral("apply a waiting global packet, then the other devices' changes"), SyncNow, 0,
               2);
VQ_CLI_COMMAND(QStringLiteral("sync publish"), QString(),
               QStringLiteral("push the whole library to the other devices"), SyncPublish, 0, 0);
VQ_CLI_COMMAND(QStringLiteral("sync resync"), QStringLiteral("[--wait SECONDS]"),
               QStringLiteral("apply what is pending, restarting on a global packet"), SyncResync, 0, 2);
VQ_CLI_COMMAND(QStringLiteral("db dump"), QString(),
               QStringLiteral("every table's rows in key order as JSON (sequence and outbox left out)"),
               DbDump, 0, 0);
