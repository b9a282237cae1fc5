#pragma once

#include <QString>

// The program's one log: "debuglog.txt", the crash reporter's file, which also receives the
// failures that are caught and dropped on purpose (a raising event handler, a final save that
// fails), so a report sent after trouble holds them too.
//
// The file is the crash reporter's when it is installed, else "debuglog.txt" in the system's
// temporary folder; VqSetDebugLogPath overrides both (tests).
QString VqDebugLogPath();
void VqSetDebugLogPath(const QString& APath);

// Appends one dated line to the file; a file that cannot be written is skipped silently.
void VqAppendDebugLog(const QString& APath, const QString& AText);
// The same on the program's log.
void VqWriteDebugLog(const QString& AText);
