#pragma once

// Devices as vqnotes-cli installations (--base), for the tests that kill them or let them loose on
// a shared folder.

#include "support/TestUtil.h"
#include "sync/SyncFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

inline bool VqCopyTree(const QString& AFrom, const QString& ATo) {
    if (!QDir().mkpath(ATo))
        return false;
    for (const QFileInfo& fi :
         QDir(AFrom).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString to = ATo + "/" + fi.fileName();
        if (fi.isDir() ? !VqCopyTree(fi.filePath(), to) : !QFile::copy(fi.filePath(), to))
            return false;
    }
    return true;
}

// Runs vqnotes-cli on an installation; AKillAt > 0 makes it kill itself before its AKillAt-th
// change to the file system.
inline TVqRun VqSyncCli(const QTemporaryDir& AHome, const QString& ABase, const QStringList& AArgs,
                        int AKillAt = 0) {
    QProcessEnvironment env = VqPrivateProfile(AHome);
    if (AKillAt > 0)
        env.insert(QStringLiteral("VQ_KILL_AT_FILE_STEP"), QString::number(AKillAt));
    return VqRunProgram(VqCliPath(), QStringList{QStringLiteral("--base"), ABase} + AArgs, 120000, env);
}

// The last line of a command's output as a key ("note add" prints the key last).
inline uint64_t VqKeyOf(const QString& AOut) {
    return AOut.trimmed().section(QLatin1Char('\n'), -1).trimmed().toULongLong();
}

// The title of note AKey in a "db dump", empty when the note is not there.
inline QString VqDumpTitle(const QString& ADump, uint64_t AKey) {
    const auto j = nlohmann::json::parse(ADump.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.contains("DOCINS"))
        return QString();
    for (const auto& row : j["DOCINS"])
        if (row.contains("uuid") && row["uuid"].is_number_integer() && row["uuid"].get<uint64_t>() == AKey)
            return QString::fromStdString(row.value("DOC_TITLE", std::string()));
    return QString();
}

// Problems of a synchronisation folder at rest: a header without its data file, a staged or
// temporary file left behind. Empty when there is none.
inline std::string VqFolderProblems(const QString& AFolder) {
    QStringList problems;
    const QDir dir(AFolder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        if (name.endsWith(".sdh") && !name.startsWith("global_sync_") && !VqIsReplicatorFile(name) &&
            !QFileInfo::exists(dir.filePath(name.chopped(4) + ".sdo")))
            problems << name + " without its data file";
        if (name.endsWith(".part") || name.endsWith(".tmp"))
            problems << name + " left behind";
    }
    return problems.join(", ").toStdString();
}
