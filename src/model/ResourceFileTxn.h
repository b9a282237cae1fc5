#pragma once

// TResourceFileTxn: the file actions done for notes and tags inside one transaction, so that
// they share its fate. A rollback undoes them (newest first: a moved file or folder goes back, a
// copy is removed, a replaced file gets its old content back); a commit carries out the
// deletions that were held back until the database no longer points at the deleted file.
//
// With a journal folder set, every action is written to a journal file (and flushed to the disk)
// before the file system is touched, and the commit writes the journal's token into the database
// in the same database transaction as the objects. A process killed in between leaves the
// journal behind; the next opening of the library (Recover) completes the actions when the token
// is in the database and undoes them when it is not, so files are always where the database
// says they are.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class IFileOps;

class TResourceFileTxn {
public:
    explicit TResourceFileTxn(IFileOps* AOps = nullptr) : FOps(AOps) {}
    ~TResourceFileTxn();
    TResourceFileTxn(const TResourceFileTxn&) = delete;
    TResourceFileTxn& operator=(const TResourceFileTxn&) = delete;
    void SetFileOps(IFileOps* AOps) { FOps = AOps; }
    // The journal files' path prefix (the database path; journals are named after it), or empty
    // for an in-memory journal only.
    void SetJournalPrefix(const QString& APrefix) { FPrefix = APrefix; }

    // Moves AFrom (a file or a folder) to ATo, which must not exist; a rollback moves it back.
    // False with the reason in AError when nothing was moved.
    bool Move(const QString& AFrom, const QString& ATo, QString* AError = nullptr);
    // Copies AFrom to ATo, which must not exist; a rollback removes the copy.
    bool Copy(const QString& AFrom, const QString& ATo);
    // AFrom was moved to ATo: a rollback moves it back (not journaled: prefer Move).
    void Moved(const QString& AFrom, const QString& ATo);
    // ATo is a new copy: a rollback removes it (not journaled: prefer Copy).
    void Copied(const QString& ATo);
    // Replaces ATarget with a copy of ASource, keeping the old ATarget aside until the commit.
    // False (and nothing changed) when a step fails.
    bool ReplaceWithCopy(const QString& ASource, const QString& ATarget);
    // Deletes APath when the transaction commits.
    void DeleteOnCommit(const QString& APath);

    // The token the database transaction records, empty when nothing is journaled.
    const QString& Token() const { return FToken; }
    // Tokens of finished transactions whose database rows can go.
    QStringList TakeFinishedTokens();

    // The database committed: do the held-back deletions (a failure leaves a stray file).
    void Commit();
    // The database rolled back: undo every action, newest first. False when some undo failed.
    bool Rollback();
    bool IsEmpty() const { return FActions.empty(); }

    // The database table of committed tokens.
    static const QString& TokenTable();
    // Finishes or undoes the journals that dead processes left beside APrefix. ACommitted tells
    // whether a token is in the database; AForget removes it once its journal is gone.
    static void Recover(IFileOps& AOps, const QString& APrefix,
                        const std::function<bool(const QString&)>& ACommitted,
                        const std::function<void(const QString&)>& AForget);
    // The tokens of the journals beside APrefix, of any process: a token row whose journal is
    // gone belongs to a finished transaction and can go.
    static QStringList JournalTokens(const QString& APrefix);

    enum TKind { akMoved, akCopied, akReplaced, akDelete };
    struct TAction {
        TKind Kind;
        QString A, B;       // moved: from, to; copied: the copy; replaced: target, backup; delete: path
        bool Whole = false; // moved by copying: the copy is complete and checked
    };

private:
    IFileOps& Ops() const;
    void Add(TAction AAction);
    void WriteJournal();
    void Finish(bool ACommitted);
    std::vector<TAction> FActions;
    IFileOps* FOps;
    QString FPrefix, FToken, FJournal;
    QStringList FFinished;
};
