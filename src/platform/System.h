#pragma once

#include <QString>
#include <QStringList>

// Process and system services.
class TvqSystem {
public:
    // The running program's file, read from the system rather than from argument 0 (which is
    // whatever the caller typed).
    static QString ProgramPath();
    static QString ProgramFileName();

    // Running processes of this user whose executable file name equals AFileName exactly.
    static int CountProcessByExeName(const QString& AFileName);
    // True when more than one process of this program runs (this one included).
    static bool IsProcessAlreadyStarted();

    // Starts a program with an argument list, detached; no shell takes part.
    static bool ExecProgram(const QString& AProgram, const QStringList& AArguments = {});

    // A private folder of this user for run-time files (lock, local socket): $XDG_RUNTIME_DIR,
    // else a folder of the temporary directory made for this user alone. Empty when no such
    // folder can be had safely.
    static QString UserRuntimeFolder();

    // Where the system's packages install Hunspell dictionaries (".aff" and ".dic" pairs).
    static QStringList HunspellDictionaryFolders();

    // Names the calling thread for debuggers and process lists (cut to what the system keeps).
    static void SetCurrentThreadName(const QString& AName);
};
