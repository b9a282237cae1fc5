/*
 * Records the file actions of a transaction in memory and, with a journal prefix set, in a JSON
 * journal file beside the database, so that they can be undone on rollback or completed on commit.
 * Each recording step writes the journal before it touches the files. When a step fails, it drops
 * its entry and rewrites the journal. Commit carries out the held-back deletions and removes
 * replacement backups, while Rollback undoes the actions newest first; both then delete the
 * journal, and a commit keeps its token for later pruning. Recover settles journals left by dead
 * processes through the same Undo and Complete helpers, depending on whether the token reached the
 * database. A process-wide set of live journal paths, guarded by a mutex, keeps recovery away from
 * this process's own open journals.
 */
#include "model/ResourceFileTxn.h"

#include "core/Exception.h"
#include "core/FileOps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#endif

namespace {

// Journal file names are the prefix, this infix and the token, e.g. prefix "/data/lib.db" and
// token "4242-9f3c" give "/data/lib.db-files-4242-9f3c"; JournalTokens and Recover cut the token
// back out after it.
const QString CJournalInfix = QStringLiteral("-files-");

// The journals this process has open: never recovered from under it.
QMutex& LiveLock() {
    // A function-local static, so the mutex exists on first use regardless of the order in which
    // static objects are initialized.
    static QMutex m;
    return m;
}
// Holds full journal paths: one is added when a transaction first writes its journal, and removed
// when the transaction finishes or is destroyed.
QSet<QString>& LiveJournals() {
    static QSet<QString> s;
    return s;
}

// On Unix, signal 0 only probes: success, or EPERM (the process exists but belongs to another
// user), means the process is alive, and a pid of 0 or less never is. On other platforms every
// other pid counts as gone, so Recover settles its journal.
bool ProcessAlive(qint64 APid) {
    if (APid == QCoreApplication::applicationPid())
        return true; // this process: only its own live journals, checked by the caller
#ifdef Q_OS_UNIX
    return APid > 0 && (::kill(pid_t(APid), 0) == 0 || errno == EPERM);
#else
    (void)APid;
    return false;
#endif
}

// The inverse of the kind parsing in Recover; akDelete and any value outside the enum fall through
// to "delete", which is also what Recover assumes for an unknown name.
const char* KindName(TResourceFileTxn::TKind AKind) {
    switch (AKind) {
    case TResourceFileTxn::akMoved:
        return "move";
    case TResourceFileTxn::akCopied:
        return "copy";
    case TResourceFileTxn::akReplaced:
        return "replace";
    case TResourceFileTxn::akDelete:
        break;
    }
    return "delete";
}

// Puts a moved file or folder back at AWant (from the other place AOther), as far as the
// journal's Whole mark says which of the two is complete.
void Settle(IFileOps& AOps, const QString& AWant, const QString& AOther, bool AOtherWhole) {
    // Example: with AOtherWhole true (the journal says AOther is the complete one), a partial
    // AWant is cleared and AOther is moved over it; when AOther is already gone the move had
    // finished and nothing is left to settle.
    if (AOtherWhole || !AOps.Exists(AWant)) {
        if (!AOps.Exists(AOther))
            return;
        VqRemoveTree(AOps, AWant); // a partial copy, or the source's leftovers
        VqMovePath(AOps, AOther, AWant);
    } else {
        VqRemoveTree(AOps, AOther); // AWant is whole: the other is a partial copy
    }
}

void Undo(IFileOps& AOps, const TResourceFileTxn::TAction& A, bool& AOk) {
    switch (A.Kind) {
    case TResourceFileTxn::akMoved:
        // Before the copy was whole the source is; after it, the target.
        if (A.Whole || !AOps.Exists(A.A)) {
            // Whole, or a vanished source, means the target holds the full data: any leftover
            // source is cleared and the target is moved back. A missing target leaves nothing to
            // restore. Each undo is written as AOk = step && AOk, so the step still runs after an
            // earlier failure.
            if (AOps.Exists(A.B)) {
                VqRemoveTree(AOps, A.A);
                AOk = VqMovePath(AOps, A.B, A.A) && AOk;
            }
        } else if (AOps.Exists(A.B)) {
            AOk = VqRemoveTree(AOps, A.B) && AOk;
        }
        break;
    case TResourceFileTxn::akCopied:
        // A copy is journaled with only its own path, in A.
        if (AOps.Exists(A.A))
            AOk = AOps.RemoveFile(A.A) && AOk;
        break;
    case TResourceFileTxn::akReplaced:
        // A non-empty B is the backup of the old target: the new content is removed and the backup
        // is renamed back into place.
        if (!A.B.isEmpty() && AOps.Exists(A.B)) {
            if (AOps.Exists(A.A))
                AOk = AOps.RemoveFile(A.A) && AOk;
            AOk = AOps.Rename(A.B, A.A) && AOk;
        } else if (A.B.isEmpty() && AOps.Exists(A.A)) {
            AOk = AOps.RemoveFile(A.A) && AOk;
        }
        break;
    // Deletions happen only at commit, so before it there is nothing to undo.
    case TResourceFileTxn::akDelete:
        break;
    }
}

// Brings an action to its committed end state. Commit uses it only for deletions and replacements,
// while Recover runs it for every kind, since a process killed mid-move can leave data in both
// places.
void Complete(IFileOps& AOps, const TResourceFileTxn::TAction& A) {
    switch (A.Kind) {
    case TResourceFileTxn::akMoved:
        // Whole false means the source is still the complete side, so Settle moves it to the
        // target again; Whole true keeps the target and clears the source's leftovers.
        Settle(AOps, A.B, A.A, !A.Whole);
        break;
    case TResourceFileTxn::akDelete:
        // The held-back deletion runs only here, once the database commit no longer refers to the
        // file.
        if (AOps.Exists(A.A))
            AOps.RemoveFile(A.A);
        break;
    case TResourceFileTxn::akReplaced:
        // Only the backup of the replaced content goes; the new content stays at the target.
        if (!A.B.isEmpty() && AOps.Exists(A.B))
            AOps.RemoveFile(A.B);
        break;
    // A copy already sits in its final place.
    case TResourceFileTxn::akCopied:
        break;
    }
}

} // namespace

// Drops the journal from the live set but leaves the file, so a transaction destroyed before
// Finish leaves its journal for a later Recover to settle.
TResourceFileTxn::~TResourceFileTxn() {
    if (!FJournal.isEmpty()) {
        QMutexLocker lock(&LiveLock());
        LiveJournals().remove(FJournal);
    }
}

const QString& TResourceFileTxn::TokenTable() {
    static const QString name = QStringLiteral("VQFILETXN");
    return name;
}

// Without an explicitly set IFileOps, the local file system is used.
IFileOps& TResourceFileTxn::Ops() const {
    return FOps ? *FOps : VqLocalFileOps();
}

// The whole action list is rewritten each time, so the journal always holds the current state,
// including Whole marks and dropped entries.
void TResourceFileTxn::WriteJournal(bool ADurable) {
    // An empty prefix keeps the journal in memory only: no file is written and Token stays empty.
    if (FPrefix.isEmpty())
        return;
    // The first write creates the token from the process id and a random 64-bit hex number, e.g.
    // "4242-9f3c…"; Recover reads the pid back from the part before the dash.
    if (FToken.isEmpty()) {
        FToken = QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                 QString::number(QRandomGenerator::global()->generate64(), 16);
        FJournal = FPrefix + CJournalInfix + FToken;
        QMutexLocker lock(&LiveLock());
        // The path is registered as soon as it is named, so a Recover in this process never treats
        // the journal as abandoned.
        LiveJournals().insert(FJournal);
    }
    QJsonArray actions;
    for (const TAction& a : FActions) {
        QJsonObject o;
        o[QStringLiteral("kind")] = QString::fromLatin1(KindName(a.Kind));
        o[QStringLiteral("a")] = a.A;
        o[QStringLiteral("b")] = a.B;
        o[QStringLiteral("whole")] = a.Whole;
        actions.append(o);
    }
    QJsonObject doc;
    doc[QStringLiteral("token")] = FToken;
    doc[QStringLiteral("actions")] = actions;
    // Without the journal on the disk a crash could strand the files: refuse to go on.
    const QByteArray json = QJsonDocument(doc).toJson(QJsonDocument::Compact);
    // A durable write flushes to the disk; otherwise the file is replaced atomically and may stay
    // in the page cache, and FUnsynced records that for MakeDurable.
    if (!(ADurable ? VqWriteFileDurably(FJournal, json) : VqWriteFileAtomically(FJournal, json)))
        throw EvqError("The file journal could not be written: " + FJournal.toStdString());
    FUnsynced = !ADurable;
}

void TResourceFileTxn::Add(TAction AAction) {
    // A copy into a new place destroys nothing: until the commit, its journal entry need not
    // reach the disk before the file is written (a killed process leaves it in the page cache;
    // a power cut at worst leaves a stray copy). Moves, replacements and deletions go to the disk
    // first.
    const bool durable = AAction.Kind != akCopied;
    FActions.push_back(std::move(AAction));
    WriteJournal(durable);
}

// Forces a durable rewrite when the last write was only atomic, e.g. after a run of copies; with
// no unsynced write it does nothing.
void TResourceFileTxn::MakeDurable() {
    if (FUnsynced)
        WriteJournal(true);
}

bool TResourceFileTxn::Move(const QString& AFrom, const QString& ATo, QString* AError) {
    IFileOps& ops = Ops();
    // When the source is missing or the target is taken, VqMovePath is still called so that it
    // fills AError with its reason; nothing is journaled.
    if (!ops.Exists(AFrom) || ops.Exists(ATo))
        return VqMovePath(ops, AFrom, ATo, AError); // refused, with its reason; nothing moved
    // The journal entry reaches the disk before the move starts, so a crash during the move leaves
    // an entry that Recover can settle.
    Add({akMoved, AFrom, ATo});
    const size_t index = FActions.size() - 1;
    // VqMovePath calls this once a copy-based move has a complete copy; the Whole mark is then
    // journaled so that Undo and Complete know the target is the complete side.
    const bool ok = VqMovePath(ops, AFrom, ATo, AError, [&] {
        FActions[index].Whole = true;
        WriteJournal();
    });
    // A failed move drops its entry and rewrites the journal.
    if (!ok) {
        FActions.erase(FActions.begin() + qsizetype(index));
        WriteJournal();
    }
    return ok;
}

bool TResourceFileTxn::Copy(const QString& AFrom, const QString& ATo) {
    IFileOps& ops = Ops();
    // An existing target is refused, so the removal done by a rollback only ever hits a file this
    // call created; the target's folder is made first.
    if (ops.Exists(ATo) || !ops.MakePath(QFileInfo(ATo).absolutePath()))
        return false;
    // Journaled before copying, though not flushed (see Add).
    Add({akCopied, ATo, {}});
    if (ops.CopyFile(AFrom, ATo))
        return true;
    // A failed copy has its partial file removed and its entry dropped.
    ops.RemoveFile(ATo);
    FActions.pop_back();
    WriteJournal();
    return false;
}

// Recorded after the fact and only in memory; Whole is true because the move has finished, so Undo
// moves the target back.
void TResourceFileTxn::Moved(const QString& AFrom, const QString& ATo) {
    FActions.push_back({akMoved, AFrom, ATo, true});
}

void TResourceFileTxn::Copied(const QString& ATo) {
    FActions.push_back({akCopied, ATo, {}});
}

bool TResourceFileTxn::ReplaceWithCopy(const QString& ASource, const QString& ATarget) {
    IFileOps& ops = Ops();
    QString backup;
    // Backup names are tried as "<target>.vqold", then ".vqold1", ".vqold2" and so on until one is
    // free; the empty starting value forces the first try.
    if (ops.Exists(ATarget)) {
        // The old content stays beside the target, under a name no file has, until the commit.
        for (int i = 0; backup.isEmpty() || ops.Exists(backup); ++i)
            backup = ATarget + QStringLiteral(".vqold") + (i ? QString::number(i) : QString());
        // Journaled with the backup name before the rename, so a crash after the rename still
        // records where the old content is.
        Add({akReplaced, ATarget, backup});
        if (!ops.Rename(ATarget, backup)) {
            FActions.pop_back();
            WriteJournal();
            return false;
        }
    } else {
        // A new target has no backup; its entry has an empty B, which Undo reads as remove only.
        if (!ops.MakePath(QFileInfo(ATarget).absolutePath()))
            return false;
        Add({akReplaced, ATarget, {}});
    }
    // On a failed copy, the partial target is removed, the old content is renamed back and the
    // entry is dropped, leaving things as they were before the call.
    if (!ops.CopyFile(ASource, ATarget)) {
        ops.RemoveFile(ATarget);
        if (!backup.isEmpty())
            ops.Rename(backup, ATarget);
        FActions.pop_back();
        WriteJournal();
        return false;
    }
    return true;
}

// Nothing is touched now; the path is removed in Commit, or by Recover when the token reached the
// database.
void TResourceFileTxn::DeleteOnCommit(const QString& APath) {
    Add({akDelete, APath, {}});
}

// Returns the list and empties it, so each finished token is handed out only once.
QStringList TResourceFileTxn::TakeFinishedTokens() {
    return std::exchange(FFinished, {});
}

// Called by both Commit and Rollback after the file work, since the journal must outlive the
// actions it describes.
void TResourceFileTxn::Finish(bool ACommitted) {
    FActions.clear();
    FUnsynced = false;
    // Without a journal file (no prefix, or nothing journaled yet) there is nothing to remove or
    // record.
    if (FJournal.isEmpty())
        return;
    VqFileStep();
    // Removing the journal marks the transaction as done; from then on Recover no longer sees it
    // and PruneFileTokens treats its token row as stale.
    QFile::remove(FJournal);
    {
        QMutexLocker lock(&LiveLock());
        LiveJournals().remove(FJournal);
    }
    // Only a commit writes the token: a rolled-back one never reached the database.
    if (ACommitted)
        FFinished << FToken;
    // Cleared so that the next action on the same object starts a new journal with a new token.
    FJournal.clear();
    FToken.clear();
}

// Moves and copies already sit in their final places, so only deletions and replacement backups
// are left to carry out.
void TResourceFileTxn::Commit() {
    IFileOps& ops = Ops();
    for (const TAction& a : FActions)
        if (a.Kind == akDelete || a.Kind == akReplaced)
            Complete(ops, a);
    Finish(true);
}

// Reverse order, because a later action may depend on an earlier one: e.g. a file copied into a
// folder that was moved earlier must be removed before the folder moves back.
bool TResourceFileTxn::Rollback() {
    IFileOps& ops = Ops();
    bool ok = true;
    for (auto it = FActions.rbegin(); it != FActions.rend(); ++it)
        Undo(ops, *it, ok);
    Finish(false);
    return ok;
}

void TResourceFileTxn::Recover(IFileOps& AOps, const QString& APrefix,
                               const std::function<bool(const QString&)>& ACommitted,
                               const std::function<void(const QString&)>& AForget) {
    const QFileInfo fi(APrefix);
    // Journals are found by name in the prefix's folder: the prefix's file name and the infix,
    // followed by the token.
    const QString stem = fi.fileName() + CJournalInfix;
    const QDir dir = fi.absoluteDir();
    for (const QString& token : JournalTokens(APrefix)) {
        const QString path = dir.filePath(stem + token);
        // The pid is the token part before the first dash; a malformed token gives 0, which
        // ProcessAlive reports as dead on Unix.
        const qint64 pid = token.section(QLatin1Char('-'), 0, 0).toLongLong();
        {
            QMutexLocker lock(&LiveLock());
            // This process's own open journals are never touched.
            if (LiveJournals().contains(path))
                continue;
        }
        // A journal that carries this process's pid but is not in the live set is no longer in use
        // here, so it is settled like a dead process's journal.
        if (pid != QCoreApplication::applicationPid() && ProcessAlive(pid))
            continue; // another process's transaction in progress
        QFile f(path);
        // An unreadable journal is left for a later run.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Malformed JSON yields an empty object and so no actions; the journal is still removed
        // below.
        const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
        f.close();
        std::vector<TAction> actions;
        for (const auto& v : doc.value(QStringLiteral("actions")).toArray()) {
            const QJsonObject o = v.toObject();
            const QString kind = o.value(QStringLiteral("kind")).toString();
            // Kind starts as akDelete, which stays for any name not matched below, mirroring
            // KindName.
            TAction a{akDelete, o.value(QStringLiteral("a")).toString(),
                      o.value(QStringLiteral("b")).toString(), o.value(QStringLiteral("whole")).toBool()};
            if (kind == QLatin1String("move"))
                a.Kind = akMoved;
            else if (kind == QLatin1String("copy"))
                a.Kind = akCopied;
            else if (kind == QLatin1String("replace"))
                a.Kind = akReplaced;
            actions.push_back(a);
        }
        // A token row in the database means the transaction committed: its actions are then
        // completed in order; otherwise they are undone newest first.
        const bool committed = ACommitted(token);
        bool ok = true;
        if (committed)
            for (const TAction& a : actions)
                Complete(AOps, a);
        else
            for (auto it = actions.rbegin(); it != actions.rend(); ++it)
                Undo(AOps, *it, ok);
        VqFileStep();
        // The journal goes only after the files are settled, so a crash during recovery repeats
        // the recovery on the next run.
        QFile::remove(path);
        // The token row is forgotten only for a committed journal; an uncommitted transaction
        // never wrote one.
        if (committed)
            AForget(token);
    }
}

// Lists the files named "<prefix file name>-files-*", hidden ones included, and returns what
// follows the stem, e.g. "lib.db-files-4242-9f3c" gives "4242-9f3c".
QStringList TResourceFileTxn::JournalTokens(const QString& APrefix) {
    const QFileInfo fi(APrefix);
    const QString stem = fi.fileName() + CJournalInfix;
    QStringList tokens;
    for (const QString& name :
         fi.absoluteDir().entryList({stem + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        tokens << name.mid(stem.size());
    return tokens;
}
