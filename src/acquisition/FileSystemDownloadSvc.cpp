/*
 * Copies a local or network file into the library folder, but only when the library has no copy
 * yet or the source was written later than the copy. Download turns the address into a path, lets
 * GetUpdatedIndicator check that it is a regular file and read its last-write time as the change
 * indicator, then picks a target name with FindUniqueFileName and FUniqueID. CopyInto streams the
 * data through a temporary file that is committed under that name, and DownloadIcon runs last.
 * FResult.DownloadedFilePath stays empty on every failure path.
 */
#include "acquisition/FileSystemDownloadSvc.h"

#include "core/DayCount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <filesystem>

namespace {

// The error_code overload keeps a missing or unreadable path from throwing; such a path gives
// false and is refused like a directory.
bool IsRegularFile(const QString& APath) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(APath.toStdU16String()), ec);
}

} // namespace

QString TFileSystemDownloadSvc::LocalPath(const QString& AAddress) {
    if (AAddress.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(AAddress);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return AAddress;
}

bool TFileSystemDownloadSvc::GetUpdatedIndicator(const QString& AAddress, double& AModDatetime,
                                                 QString& AIndicator) {
    // An empty address means this object's own URL.
    const QString path = LocalPath(AAddress.isEmpty() ? FURL : AAddress);
    if (!IsRegularFile(path))
        return Fail(QStringLiteral("Not a file: ") + path);
    AModDatetime = VqDateTimeToDays(QFileInfo(path).lastModified());
    AIndicator = DayCountIndicator(AModDatetime);
    FError.clear();
    return true;
}

bool TFileSystemDownloadSvc::Download() {
    FResult.DownloadedFilePath.clear();
    const QString source = LocalPath(FURL);
    if (!GetUpdatedIndicator(FURL, FResult.ModDatetime, FResult.ModIndicator))
        return false;
    FResult.IsFile = true;
    const QString target =
        FindUniqueFileName(FTargetFolder + QLatin1Char('/') + QFileInfo(source).fileName(), FUniqueID);
    const QFileInfo targetInfo(target);
    // An existing target that is at least as new as the source is not copied again, and the result
    // still points to it.
    if (!targetInfo.exists() || QFileInfo(source).lastModified() > targetInfo.lastModified())
        if (!CopyInto(source, target))
            return false;
    FResult.DownloadedFilePath = target;
    DownloadIcon();
    return true;
}

bool TFileSystemDownloadSvc::CopyInto(const QString& ASource, const QString& ATarget) {
    QFile in(ASource);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("The file cannot be read: ") + in.errorString());
    // The bytes reach the target name only through Commit, so a copy that fails or grows too large
    // leaves nothing under that name.
    TDownloadTempFile out(FTargetFolder);
    if (!out.IsOpen())
        return Fail(QStringLiteral("The library folder cannot be written: ") + FTargetFolder);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return Fail(QStringLiteral("The file cannot be read: ") + in.errorString());
        if (n == 0)
            break;
        // The limit is checked before each write: with MaxBytes of 3 MiB, three full 1 MiB chunks
        // pass, and any further non-empty read fails; a file of exactly MaxBytes is accepted.
        if (out.Size() + n > FLimits.MaxBytes)
            return Fail(QStringLiteral("The resource is larger than %1 bytes").arg(FLimits.MaxBytes));
        if (!out.Write(buffer.constData(), n))
            return Fail(QStringLiteral("The library copy cannot be written"));
    }
    QString error;
    if (!out.Commit(ATarget, &error))
        return Fail(QStringLiteral("The library copy cannot be written: ") + error);
    return true;
}

void TFileSystemDownloadSvc::DownloadIcon() {
    // The icon comes from the source path, not from the library copy.
    FileIconInfos(LocalPath(FURL), FResult.IconCode, FResult.IconStream);
}
