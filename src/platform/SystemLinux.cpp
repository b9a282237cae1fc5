#include "platform/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The target of a /proc/<pid>/exe link; a program file replaced while running reads
// "<path> (deleted)".
QString ExeLinkTarget(const QString& ALink) {
    QString target = QFile::symLinkTarget(ALink);
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

} // namespace

QString TvqSystem::ProgramPath() {
    const QString self = ExeLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!self.isEmpty())
        return self;
    return QCoreApplication::applicationFilePath();
}

QString TvqSystem::ProgramFileName() {
    return QFileInfo(ProgramPath()).fileName();
}

int TvqSystem::CountProcessByExeName(const QString& AFileName) {
    int count = 0;
    const uid_t me = ::getuid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        bool isPid = false;
        pid.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString dir = QStringLiteral("/proc/") + pid;
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || st.st_uid != me)
            continue;
        // The link of another user's process cannot be read; a process that ended meanwhile
        // reads empty. Neither counts.
        const QString target = ExeLinkTarget(dir + QStringLiteral("/exe"));
        if (!target.isEmpty() && QFileInfo(target).fileName() == AFileName)
            ++count;
    }
    return count;
}

bool TvqSystem::IsProcessAlreadyStarted() {
    return CountProcessByExeName(ProgramFileName()) > 1;
}

bool TvqSystem::ExecProgram(const QString& AProgram, const QStringList& AArguments) {
    if (AProgram.isEmpty())
        return false;
    return QProcess::startDetached(AProgram, AArguments);
}

QString TvqSystem::UserRuntimeFolder() {
    const QString xdg = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg) && QFileInfo(xdg).isDir())
        return QDir::cleanPath(xdg);

    // No session folder: one of our own in the temporary folder, accepted only when it is ours
    // and closed to others (another user could otherwise plant a lock or socket there).
    const QString dir = QDir::tempPath() + QStringLiteral("/TallwynNotes-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 0077) != 0)
        return {};
    return dir;
}

QStringList TvqSystem::HunspellDictionaryFolders() {
    return {QStringLiteral("/usr/share/hunspell")};
}

void TvqSystem::SetCurrentThreadName(const QString& AName) {
    // Linux keeps 15 bytes and a terminating zero.
    pthread_setname_np(pthread_self(), AName.toUtf8().left(15).constData());
}
