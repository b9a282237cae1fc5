#pragma once

// TResourceFileTxn: the file actions done for notes inside one note-manager transaction, so that
// they share its fate. A rollback undoes them (newest first: a moved file goes back, a copy is
// removed, a replaced file gets its old content back); a commit carries out the deletions that
// were held back until the database no longer points at the deleted file. A crash between the
// two leaves at worst a stray file, never a note whose file is gone.

#include <QString>

#include <vector>

class IFileOps;

class TResourceFileTxn {
public:
    explicit TResourceFileTxn(IFileOps* AOps = nullptr) : FOps(AOps) {}
    void SetFileOps(IFileOps* AOps) { FOps = AOps; }

    // AFrom was moved to ATo: a rollback moves it back.
    void Moved(const QString& AFrom, const QString& ATo);
    // ATo is a new copy: a rollback removes it.
    void Copied(const QString& ATo);
    // Replaces ATarget with a copy of ASource, keeping the old ATarget aside until the commit.
    // False (and nothing changed) when a step fails.
    bool ReplaceWithCopy(const QString& ASource, const QString& ATarget);
    // Deletes APath when the transaction commits.
    void DeleteOnCommit(const QString& APath);

    // The database committed: do the held-back deletions (a failure leaves a stray file).
    void Commit();
    // The database rolled back: undo every action, newest first. False when some undo failed.
    bool Rollback();
    bool IsEmpty() const { return FActions.empty(); }

private:
    enum TKind { akMoved, akCopied, akReplaced, akDelete };
    struct TAction {
        TKind Kind;
        QString A, B; // moved: from, to; copied: the copy; replaced: target, backup; delete: path
    };
    IFileOps& Ops() const;
    std::vector<TAction> FActions;
    IFileOps* FOps;
};
