/*
 * Implements the file operations on the real file system, plus helpers built on IFileOps:
 * recursive copy, removal and move, path containment, atomic writes and size-limited reads. Each
 * changing call in TLocalFileOps runs VqFileStep just before the change, so a crash test can kill
 * the process at any chosen step. The tree helpers take an IFileOps, so a test double can fail any
 * step. VqMovePath tries Rename first and falls back to CopyTree, a content check and
 * VqRemoveTree.
 */
#include "core/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

TvqKillSwitch::TvqKillSwitch(const char* AVariable) {
    // A value that is not a number, zero or negative leaves FKillAt at or below zero, and the
    // switch never fires.
    if (const char* v = std::getenv(AVariable))
        FKillAt = std::atol(v);
}

void TvqKillSwitch::Step() {
    // The atomic increment gives each concurrent step its own count, so with N=3 exactly the third
    // call kills the process.
    if (FKillAt > 0 && ++FSteps == FKillAt) {
#ifdef SIGKILL
        std::raise(SIGKILL);
#else
        std::abort();
#endif
    }
}

void VqFileStep() {
    // One process-wide counter shared by every file operation, created on the first call.
    static TvqKillSwitch kill("VQ_KILL_AT_FILE_STEP");
    kill.Step();
}

bool VqSyncFile(int AHandle) {
#ifdef Q_OS_UNIX
    // fdatasync flushes the data but not necessarily all metadata; other systems return true
    // without flushing.
    return ::fdatasync(AHandle) == 0;
#else
    (void)AHandle;
    return true;
#endif
}

bool VqSyncFileSystem(const QString& APath) {
#ifdef Q_OS_LINUX
    // syncfs needs a descriptor on the file system; a read-only open works for a folder as well as
    // a file.
    const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
#else
    (void)APath;
    return true;
#endif
}

namespace {

bool WriteThroughTemporary(const QString& APath, const QByteArray& AData, bool ASync) {
    VqFileStep();
    QSaveFile f(APath);
    // A short write counts as a failure; returning without commit lets QSaveFile discard the
    // temporary, so APath keeps its old content.
    if (!f.open(QIODevice::WriteOnly) || f.write(AData) != AData.size() || !f.flush())
        return false;
    // The flush result is not checked; the commit happens either way.
    if (ASync)
        VqSyncFile(f.handle());
    return f.commit();
}

} // namespace

bool VqWriteFileDurably(const QString& APath, const QByteArray& AData) {
    return WriteThroughTemporary(APath, AData, true);
}

bool VqWriteFileAtomically(const QString& APath, const QByteArray& AData) {
    return WriteThroughTemporary(APath, AData, false);
}

bool TLocalFileOps::Exists(const QString& APath) const {
    // QFileInfo::exists follows links, so a dangling link would count as missing; checking
    // isSymLink keeps Rename and CopyFile from writing over it.
    return QFileInfo::exists(APath) || QFileInfo(APath).isSymLink();
}

bool TLocalFileOps::IsDir(const QString& APath) const {
    const QFileInfo fi(APath);
    // A link to a folder does not count as a folder, so VqRemoveTree deletes the link instead of
    // descending into its target.
    return fi.isDir() && !fi.isSymLink();
}

bool TLocalFileOps::MakePath(const QString& APath) {
    // An existing folder returns before VqFileStep, so the kill counter counts only real changes.
    if (QFileInfo(APath).isDir())
        return true;
    VqFileStep();
    return QDir().mkpath(APath);
}

bool TLocalFileOps::Rename(const QString& AFrom, const QString& ATo) {
    if (Exists(ATo))
        return false;
    VqFileStep();
    // QDir::rename maps to rename(2): atomic, and refused across file systems.
    return QDir().rename(AFrom, ATo);
}

bool TLocalFileOps::CopyFile(const QString& AFrom, const QString& ATo) {
    if (Exists(ATo))
        return false;
    VqFileStep();
    return QFile::copy(AFrom, ATo);
}

bool TLocalFileOps::SameContent(const QString& AFile1, const QString& AFile2) const {
    QFile a(AFile1), b(AFile2);
    // Files of different sizes, or one that cannot be opened, are reported as different without
    // reading any bytes.
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    constexpr qint64 chunk = 1 << 16;
    while (!a.atEnd()) {
        const QByteArray x = a.read(chunk);
        const QByteArray y = b.read(chunk);
        // An empty read before the end means a read error; without this check the loop could run
        // forever.
        if (x != y || x.isEmpty())
            return false;
    }
    return b.atEnd();
}

bool TLocalFileOps::RemoveFile(const QString& APath) {
    VqFileStep();
    return QFile::remove(APath);
}

bool TLocalFileOps::RemoveDir(const QString& APath) {
    VqFileStep();
    return QDir().rmdir(APath);
}

QStringList TLocalFileOps::Entries(const QString& ADir) const {
    // Hidden and system entries are included and "." and ".." are left out, so VqIsDirEmpty and
    // VqRemoveTree see everything; the list is sorted by name.
    return QDir(ADir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

IFileOps& VqLocalFileOps() {
    static TLocalFileOps ops;
    return ops;
}

namespace {

QString Join(const QString& ADir, const QString& AName) {
    return ADir + QLatin1Char('/') + AName;
}

// Copies a file or a folder tree and checks every copied file against its source.
bool CopyTree(IFileOps& AOps, const QString& AFrom, const QString& ATo, QString& AError) {
    if (AOps.IsDir(AFrom)) {
        if (!AOps.MakePath(ATo)) {
            AError = QStringLiteral("Cannot create the folder ") + ATo;
            return false;
        }
        // The first failing entry stops the copy, and AError keeps its reason.
        for (const QString& e : AOps.Entries(AFrom))
            if (!CopyTree(AOps, Join(AFrom, e), Join(ATo, e), AError))
                return false;
        return true;
    }
    if (!AOps.CopyFile(AFrom, ATo)) {
        AError = QStringLiteral("Cannot copy ") + AFrom + QStringLiteral(" to ") + ATo;
        return false;
    }
    if (!AOps.SameContent(AFrom, ATo)) {
        AError = QStringLiteral("The copy of ") + AFrom + QStringLiteral(" differs from the original");
        return false;
    }
    return true;
}

} // namespace

// A path that is already missing counts as removed.
bool VqRemoveTree(IFileOps& AOps, const QString& APath) {
    if (!AOps.Exists(APath))
        return true;
    if (!AOps.IsDir(APath))
        return AOps.RemoveFile(APath);
    bool ok = true;
    for (const QString& e : AOps.Entries(APath))
        ok = VqRemoveTree(AOps, Join(APath, e)) && ok;
    // The folder removal is still attempted when an entry stayed; it then fails, because the
    // folder is not empty.
    return AOps.RemoveDir(APath) && ok;
}

bool VqIsDirEmpty(const IFileOps& AOps, const QString& ADir) {
    return AOps.IsDir(ADir) && AOps.Entries(ADir).isEmpty();
}

bool VqMovePath(IFileOps& AOps, const QString& AFrom, const QString& ATo, QString* AError,
                const std::function<void()>& AOnCopied) {
    QString err;
    auto fail = [&](const QString& AText) {
        if (AError)
            *AError = AText;
        return false;
    };
    if (!AOps.Exists(AFrom))
        return fail(QStringLiteral("Nothing to move at ") + AFrom);
    // Because ATo is known not to exist, the clean-up after a failed copy can only delete what
    // this call created.
    if (AOps.Exists(ATo))
        return fail(QStringLiteral("The target already exists: ") + ATo);
    const QString parent = QFileInfo(ATo).absolutePath();
    if (!AOps.IsDir(parent) && !AOps.MakePath(parent))
        return fail(QStringLiteral("Cannot create the folder ") + parent);
    // After a plain rename AOnCopied is not called, because no second copy ever existed.
    if (AOps.Rename(AFrom, ATo))
        return true;
    // Another file system (or a refused rename): copy, check, then delete the original.
    if (!CopyTree(AOps, AFrom, ATo, err)) {
        // Removes a partial copy, or one that failed the content check, so the source stays the
        // only copy.
        VqRemoveTree(AOps, ATo);
        return fail(err);
    }
    if (AOnCopied)
        AOnCopied();
    if (!VqRemoveTree(AOps, AFrom)) {
        // The checked copy is complete, so the move counts as done; the leftovers are reported.
        if (AError)
            *AError = QStringLiteral("The original could not be removed completely: ") + AFrom;
        return true;
    }
    return true;
}

bool VqIsPathInside(const QString& ABase, const QString& APath) {
    const QString base = QDir::cleanPath(ABase);
    const QString path = QDir::cleanPath(APath);
    // An equal path is not inside its base; "/data/lib/../x" cleans to "/data/x", which lies
    // outside "/data/lib".
    if (base.isEmpty() || path.size() <= base.size())
        return false;
    // The slash is what rejects "/data/library" for the base "/data/lib"; a base of "/" keeps its
    // single slash.
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return path.startsWith(prefix);
}

bool VqIsRegularFile(const QString& APath) {
    std::error_code ec;
    // The error_code overload does not throw; any error gives false.
    return std::filesystem::is_regular_file(std::filesystem::path(APath.toStdU16String()), ec);
}

bool VqReadRegularFile(const QString& APath, qint64 AMaxBytes, QByteArray& AOut, QString& AError) {
    if (!QFileInfo::exists(APath)) {
        AError = QStringLiteral("no such file: ") + APath;
        return false;
    }
    if (!VqIsRegularFile(APath)) {
        AError = QStringLiteral("not a regular file: ") + APath;
        return false;
    }
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly)) {
        AError = QStringLiteral("cannot read ") + APath + QStringLiteral(": ") + f.errorString();
        return false;
    }
    // The size read, not the size announced: a file may grow while it is read.
    AOut = f.read(AMaxBytes + 1);
    // With AMaxBytes=10, a file of 11 bytes or more is refused and one of exactly 10 is accepted;
    // the file is never read past one byte over the limit.
    if (AOut.size() > AMaxBytes) {
        AOut.clear();
        AError = QStringLiteral("the file is too large (more than %1 bytes): ").arg(AMaxBytes) + APath;
        return false;
    }
    return true;
}
