#pragma once

// Replaces the two database files by those of a backup archive, before any database is open.
//
//   TDBRestore restore(cfg.MainDBPath(), cfg.IndexDBPath());
//   restore.Recover();                       // every start: finishes what a killed restore left
//   if (!restore.Perform(archive)) report(restore.Error());
//
// The archive is checked, extracted beside the databases and verified before anything is
// touched. Only then a journal is written, the current files (with their "-journal", "-wal"
// and "-shm" companions, so that none of them is replayed into the restored file) are moved
// aside as ".bak", and the new ones renamed into place. A failure puts the originals back; a
// process that dies during the swap leaves the journal, and the next start finishes the swap.

#include <QString>

#include <functional>

class TDBRestore {
public:
    TDBRestore(QString AMainDB, QString AIndexDB);

    bool Perform(const QString& AArchive);
    // Finishes a swap that a journal says was under way, and removes the leftovers of an
    // extraction that never reached it. Raises nothing; returns false when a database could not
    // be put back in place.
    bool Recover();
    const QString& Error() const { return FError; }

    // Extraction is tried this many times, with AWait between attempts (another program may
    // hold the files for a moment).
    int Attempts = 10;
    std::function<void(int AMilliseconds)> Wait;
    // Called after each step that changes a file, with its name (tests stop the process there).
    std::function<void(const QString& AStep)> OnStep;

    QString JournalPath() const { return FMainDB + QStringLiteral(".restore-journal"); }
    static QString NewPath(const QString& ADB) { return ADB + QStringLiteral(".restore-new"); }
    static QString BakPath(const QString& ADB) { return ADB + QStringLiteral(".bak"); }
    // The files SQLite keeps beside a database.
    static const QStringList& Companions();

private:
    struct TSwapState {
        bool MovedAside = false;
        bool Placed = false;
    };
    bool Extract(const QString& AArchive);
    bool Verify(const QString& APath, bool AMain);
    bool WriteJournal();
    bool SwapIn(const QString& ADB, TSwapState& AState);
    void Undo(const QString& ADB, const TSwapState& AState);
    void RemoveNewFiles();
    void Step(const QString& AName);

    QString FMainDB, FIndexDB;
    QString FError;
};
