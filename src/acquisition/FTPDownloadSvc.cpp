/*
 * Downloads one file from an FTP address into the target folder and reports the server's
 * modification time for it as a day count and its indicator. Prepare cuts the user and password
 * out of the address and gives them to the connexion, so only the bare address goes on the wire.
 * Download keeps its connexion in FConnexion. A later GetUpdatedIndicator reuses that connexion's
 * file time and only sends a HEAD-mode request of its own when there is none. The body is streamed
 * into a temporary file and renamed to a unique name only after the transfer succeeds.
 */
#include "acquisition/FTPDownloadSvc.h"

#include "acquisition/CurlConnexion.h"
#include "acquisition/UrlUtils.h"
#include "core/DayCount.h"

#include <QUrl>

namespace {

QString Decoded(const QString& AText) {
    return QUrl::fromPercentEncoding(AText.toUtf8());
}

} // namespace

QString TFTPDownloadSvc::Prepare(const QString& AAddress, TDownloadConnexion& AConnexion) const {
    // The address is cut as text, not rebuilt through a parser that might re-encode its path.
    const qsizetype hostStart = AAddress.indexOf(QLatin1String("://")) + 3;
    qsizetype pathStart = AAddress.indexOf(QLatin1Char('/'), hostStart);
    if (pathStart < 0)
        pathStart = AAddress.size();
    const QString authority = AAddress.mid(hostStart, pathStart - hostStart);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    QString user = FUser.isEmpty() ? QStringLiteral("anonymous") : FUser;
    QString password = FPassword;
    if (at >= 0) {
        const QString info = authority.left(at);
        const qsizetype colon = info.indexOf(QLatin1Char(':'));
        // An empty user part, as in ":pw@host", keeps the default user but still takes the
        // password.
        if (!info.left(colon < 0 ? info.size() : colon).isEmpty())
            user = Decoded(info.left(colon < 0 ? info.size() : colon));
        if (colon >= 0)
            password = Decoded(info.mid(colon + 1));
    }
    AConnexion.SetCredentials(user, password);
    // With no '@', at is -1, so mid(0) keeps the whole authority.
    return AAddress.left(hostStart) + authority.mid(at + 1) + AAddress.mid(pathStart);
}

bool TFTPDownloadSvc::ReadIndicator(const TDownloadConnexion& AConnexion, double& AModDatetime,
                                    QString& AIndicator) {
    // A negative file time means the server gave none.
    if (AConnexion.FileTime() < 0)
        return false;
    AModDatetime = VqDateTimeToDays(QDateTime::fromSecsSinceEpoch(AConnexion.FileTime()));
    AIndicator = DayCountIndicator(AModDatetime);
    return true;
}

bool TFTPDownloadSvc::GetUpdatedIndicator(const QString& AAddress, double& AModDatetime,
                                          QString& AIndicator) {
    // A file time left by the last Download is reused without a new request.
    if (FConnexion && FConnexion->FileTime() >= 0)
        return ReadIndicator(*FConnexion, AModDatetime, AIndicator);
    TDownloadConnexion connexion(FLimits);
    // An empty address falls back to the service's own FURL.
    const QString url = Prepare(AAddress.isEmpty() ? FURL : AAddress, connexion);
    if (!connexion.Perform(url, {}, FLimits.MaxBytes, TDownloadConnexion::cmHead))
        return Fail(connexion.Error());
    if (!ReadIndicator(connexion, AModDatetime, AIndicator))
        return Fail(QStringLiteral("The server gives no date for the file"));
    FError.clear();
    return true;
}

bool TFTPDownloadSvc::Download() {
    FResult.DownloadedFilePath.clear();
    FError.clear();
    // Strips scheme and host. The decoded last path segment becomes the local file name, so names
    // that are empty, "." or ".." are refused.
    QString path = FURL.mid(FURL.indexOf(QLatin1String("://")) + 3);
    path = path.mid(path.indexOf(QLatin1Char('/')) + 1);
    const QString name = Decoded(path.section(QLatin1Char('/'), -1));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return Fail(QStringLiteral("The address names no file: ") + FURL);
    // Stored in FConnexion rather than a local so that GetUpdatedIndicator can later read its file
    // time.
    FConnexion = std::make_unique<TDownloadConnexion>(FLimits);
    TDownloadTempFile temp(FTargetFolder);
    if (!temp.IsOpen())
        return Fail(QStringLiteral("The library folder cannot be written: ") + FTargetFolder);
    const QString url = Prepare(FURL, *FConnexion);
    const TDownloadConnexion::TSink sink = [&temp](const char* AData, qint64 ASize) {
        return temp.Write(AData, ASize);
    };
    if (!FConnexion->Perform(url, sink, FLimits.MaxBytes))
        return Fail(FConnexion->Error());
    FResult.ModDatetime = 0;
    FResult.ModIndicator.clear();
    // The result is ignored: with no date from the server, ModDatetime stays 0 and the indicator
    // empty.
    ReadIndicator(*FConnexion, FResult.ModDatetime, FResult.ModIndicator);
    FResult.IsFile = true;
    const QString target =
        FindUniqueFileName(FTargetFolder + QLatin1Char('/') + VqSafeFileName(name), FUniqueID);
    QString error;
    // The file only gets its final name once the whole body has been written.
    if (!temp.Commit(target, &error))
        return Fail(QStringLiteral("The library copy cannot be written: ") + error);
    FResult.DownloadedFilePath = target;
    return true;
}
