/*
 * Implements the address utilities and shared members of the download service, and the temporary
 * file that downloads stream into. The address helpers classify, complete and unwrap addresses.
 * Construct uses IdentifyProtocol and ValidateURL to pick and build the subclass, then records the
 * protocol. FileIconInfos finds a PNG in the icon theme folders through ThemeIconPng.
 * TDownloadTempFile writes a hidden file in the target folder, and Commit renames it over the
 * target, so the target changes only after a complete write.
 */
#include "acquisition/DownloadSvc.h"

#include "acquisition/CurlConnexion.h"
#include "acquisition/FTPDownloadSvc.h"
#include "acquisition/FileSystemDownloadSvc.h"
#include "acquisition/HTTPDownloadSvc.h"
#include "acquisition/UrlUtils.h"
#include "core/LocaleMgr.h"
#include "platform/MimeApps.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryFile>
#include <QUrl>

#include <curl/curl.h>

#include <filesystem>
#include <mutex>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Accepts addresses of the form \\server\share: two leading backslashes, at least one more
// character, and no control character or any of <>"|?*. Two backslashes alone fail the size test.
bool IsUncPath(const QString& AAddress) {
    if (!AAddress.startsWith(QLatin1String("\\\\")) || AAddress.size() < 3)
        return false;
    static const QString bad = QStringLiteral("<>\"|?*");
    for (const QChar c : AAddress)
        if (c.unicode() < 0x20 || bad.contains(c))
            return false;
    return true;
}

// Requires an ASCII letter, a colon, then the end or a separator: "C:", "c:\x" and "D:/x" pass,
// while "C:x" and a non-ASCII letter do not.
bool StartsWithDrive(const QString& AAddress) {
    return AAddress.size() >= 2 && AAddress.at(0).isLetter() && AAddress.at(0).unicode() < 0x80 &&
           AAddress.at(1) == QLatin1Char(':') &&
           (AAddress.size() == 2 || AAddress.at(2) == QLatin1Char('\\') ||
            AAddress.at(2) == QLatin1Char('/'));
}

QString Decoded(const QString& AText) {
    return QUrl::fromPercentEncoding(AText.toUtf8());
}

// The PNG of a named icon in the icon themes of the data folders, empty when there is none. Only
// bitmaps are taken: nothing below the user interface may draw a scalable icon.
QByteArray ThemeIconPng(const QStringList& ANames) {
    // Candidates are tried name by name. For each name the order is each data folder, then theme,
    // then size with 48x48 first, then apps before mimetypes, with the folder's pixmaps last; the
    // first hit wins.
    static const char* const themes[] = {"hicolor", "Adwaita", "gnome"};
    static const char* const sizes[] = {"48x48", "32x32", "64x64", "128x128", "256x256", "24x24", "16x16"};
    static const char* const kinds[] = {"apps", "mimetypes"};
    const QStringList dataDirs = TMimeAppsEnv::FromSystem().DataDirs;
    for (const QString& name : ANames) {
        // A name with a slash could reach outside the icon folders, so it is skipped.
        if (name.isEmpty() || name.contains(QLatin1Char('/')))
            continue;
        QStringList candidates;
        for (const QString& dir : dataDirs) {
            for (const char* theme : themes)
                for (const char* size : sizes)
                    for (const char* kind : kinds)
                        candidates << dir +
                                          QStringLiteral("/icons/%1/%2/%3/")
                                              .arg(QLatin1String(theme), QLatin1String(size),
                                                   QLatin1String(kind)) +
                                          name + QStringLiteral(".png");
            candidates << dir + QStringLiteral("/pixmaps/") + name + QStringLiteral(".png");
        }
        for (const QString& path : candidates) {
            QFile f(path);
            // QFile::size is 0 for a missing file, so absent candidates drop out here; files over
            // 1 MiB are not read.
            if (f.size() <= 0 || f.size() > (qint64(1) << 20) || !f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray data = f.readAll();
            // Only data that begins with the PNG signature is returned; any other file is passed
            // over.
            if (data.startsWith("\x89PNG\r\n\x1a\n"))
                return data;
        }
    }
    return {};
}

} // namespace

// --- class utilities -----------------------------------------------------------------------------

void TDownloadSvc::GlobalInit() {
    static std::once_flag once;
    // call_once runs curl_global_init a single time, however many constructors and Construct calls
    // reach this line.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TResourceProtocol TDownloadSvc::IdentifyProtocol(const QString& AAddress) {
    const QString head = AAddress.left(6).toLower();
    if (head.startsWith(QLatin1String("http:/")) || head == QLatin1String("https:"))
        return rpHTTP;
    if (head == QLatin1String("ftp://"))
        return rpFTP;
    // The tests run in this order, so "/www/x" is classed as a file-system path before the "ww"
    // rule is reached.
    if (head.startsWith(QLatin1String("file:")) || AAddress.startsWith(QLatin1Char('/')) ||
        IsUncPath(AAddress) || StartsWithDrive(AAddress))
        return rpFileSystem;
    if (head.startsWith(QLatin1String("ww")))
        return rpHTTP;
    return rpUnknown;
}

QString TDownloadSvc::ValidateURL(const QString& AAddress) {
    const QString head = AAddress.left(5);
    if (head == QLatin1String("http:") || head == QLatin1String("https"))
        return AAddress;
    if (AAddress.toLower().startsWith(QLatin1String("www.")))
        return QStringLiteral("http://") + AAddress;
    return AAddress;
}

void TDownloadSvc::GetURLParams(const QString& AAddress, QString& ABase, QStringList& AParams) {
    AParams.clear();
    QString rest = AAddress;
    // The fragment is cut first, so "p?a=1#x&b=2" gives base "p" and only "a=1". Empty items are
    // dropped, so "p?&a=1&&" gives ["a=1"].
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    ABase = q >= 0 ? rest.left(q) : rest;
    if (q < 0)
        return;
    for (const QString& item : rest.mid(q + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts))
        AParams << item;
}

QString TDownloadSvc::ExtractContainedURL(const QString& AAddress) {
    // Split before decoding: a wrapped address may hold "%26", which is its own "&".
    QString base;
    QStringList params;
    GetURLParams(AAddress, base, params);
    const QString decodedBase = Decoded(base);
    // Only the decoded base is compared, ignoring case, with http or https plus the search engine
    // host and "/url"; any other address comes back unchanged.
    const QString prefix = vqSearchEngineHost + QStringLiteral("/url");
    if (!decodedBase.startsWith(QStringLiteral("http://") + prefix, Qt::CaseInsensitive) &&
        !decodedBase.startsWith(QStringLiteral("https://") + prefix, Qt::CaseInsensitive))
        return AAddress;
    // Every parameter is checked for "url" before any is checked for "imgurl", so
    // ".../url?imgurl=A&url=B" yields B. Names and values are decoded separately, and an empty
    // value is skipped.
    for (const char* wanted : {"url", "imgurl"}) {
        for (const QString& p : params) {
            const qsizetype eq = p.indexOf(QLatin1Char('='));
            if (eq < 0 || Decoded(p.left(eq)) != QLatin1String(wanted))
                continue;
            const QString value = Decoded(p.mid(eq + 1));
            if (!value.isEmpty())
                return value;
        }
    }
    return AAddress;
}

bool TDownloadSvc::IsFile(const QString& AContentType) {
    // Parameters after ';' are dropped: "Text/HTML; charset=utf-8" gives "text/html" and so false,
    // while an empty type counts as a file.
    const QString type = AContentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    return type != QLatin1String("text/html") && type != QLatin1String("text/javascript") &&
           type != QLatin1String("application/xhtml+xml") && type != QLatin1String("server-parsed-html");
}

QString TDownloadSvc::GetResourceTypeName(TResourceProtocol AProtocol) {
    switch (AProtocol) {
    case rpNote:
        return t(QStringLiteral("Note"));
    case rpFileSystem:
        return t(QStringLiteral("File"));
    case rpHTTP:
    case rpFTP:
        return t(QStringLiteral("Web resource"));
    case rpUnknown:
        break;
    }
    return t(QStringLiteral("Unknown"));
}

QString TDownloadSvc::FindUniqueFileName(const QString& APath, const QString& AUniqueID) {
    const QFileInfo info(APath);
    // The folder is APath minus its file name, with the trailing separator removed:
    // "/lib/report.pdf" gives "/lib". For "/report.pdf" the folder becomes empty, but the leading
    // slash keeps the result rooted, as "/report_42.pdf"; a bare "report.pdf" gives only the keyed
    // name.
    QString folder = APath.left(APath.size() - info.fileName().size());
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    const QString name = VqKeyedFileName(info.fileName(), AUniqueID);
    return folder.isEmpty() && !APath.startsWith(QLatin1Char('/')) ? name : folder + QLatin1Char('/') + name;
}

std::unique_ptr<TDownloadSvc> TDownloadSvc::Construct(const QString& AAddress, const QString& ATargetFolder,
                                                      const QString& AUniqueID) {
    GlobalInit();
    std::unique_ptr<TDownloadSvc> svc;
    const TResourceProtocol protocol = IdentifyProtocol(AAddress);
    switch (protocol) {
    case rpFileSystem:
        svc = std::make_unique<TFileSystemDownloadSvc>(AAddress, ATargetFolder, AUniqueID);
        break;
    case rpHTTP:
        svc = std::make_unique<THTTPDownloadSvc>(ValidateURL(AAddress), ATargetFolder, AUniqueID);
        break;
    case rpFTP:
        svc = std::make_unique<TFTPDownloadSvc>(AAddress, ATargetFolder, AUniqueID);
        break;
    // rpUnknown and rpNote have no service, so the caller gets null.
    default:
        return nullptr;
    }
    // The subclass constructors take no protocol, so it is recorded after construction.
    svc->FProtocol = protocol;
    return svc;
}

void TDownloadSvc::FileIconInfos(const QString& APath, QString& AIconCode, QByteArray& AIconStream) {
    QString ext = QFileInfo(APath).suffix().toLower();
    // Keeps the suffix up to its first space: "a.PDF x" gives "pdf".
    ext = ext.section(QLatin1Char(' '), 0, 0);
    AIconStream.clear();
    if (ext.isEmpty() || ext == QLatin1String("exe") || ext == QLatin1String("ico") ||
        ext == QLatin1String("dll")) {
        // A program (or an icon) is its own icon source.
        AIconCode = QFileInfo(APath).fileName();
        AIconStream = ThemeIconPng({QFileInfo(APath).completeBaseName()});
        return;
    }
    AIconCode = VqAssociatedProgram(APath);
    // Without an associated program the code is the MIME type, whose icon the theme names
    // "type-subtype".
    QString mime = AIconCode.contains(QLatin1Char('/')) ? AIconCode : VqMimeTypeOfFile(APath);
    // An icon code that contains a slash is itself the MIME type, and "type/subtype" becomes
    // "type-subtype". ThemeIconPng skips the slashed code, so in that case only the dashed form is
    // looked up.
    mime.replace(QLatin1Char('/'), QLatin1Char('-'));
    AIconStream = ThemeIconPng({AIconCode, mime});
}

// --- service object ------------------------------------------------------------------------------

TDownloadSvc::TDownloadSvc(const QString& AURL, const QString& ATargetFolder, const QString& AUniqueID)
    : FURL(AURL), FTargetFolder(ATargetFolder), FUniqueID(AUniqueID) {}

// Defined here, where TDownloadConnexion and QMimeDatabase are complete types, as the unique_ptr
// members of forward-declared types require for their destruction.
TDownloadSvc::~TDownloadSvc() = default;

void TDownloadSvc::SetCredentials(const QString& AUser, const QString& APassword) {
    FUser = AUser;
    FPassword = APassword;
}

QString TDownloadSvc::ExtensionForContentType(const QString& AContentType) {
    const QString type = AContentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type.isEmpty())
        return {};
    // The MIME database is created on first use and then kept for the life of the object.
    if (!FCachedMIMETable)
        FCachedMIMETable = std::make_unique<QMimeDatabase>();
    const QMimeType mime = FCachedMIMETable->mimeTypeForName(type);
    // An unknown name gives an invalid type, and a type without a preferred suffix gives no
    // extension; both return empty.
    if (!mime.isValid() || mime.preferredSuffix().isEmpty())
        return {};
    return QLatin1Char('.') + mime.preferredSuffix();
}

QString TDownloadSvc::DayCountIndicator(double ADays) {
    // QString::number ignores the user's locale, and 15 significant digits keep the fraction:
    // 45000.5 gives "45000.5".
    return QString::number(ADays, 'g', 15);
}

bool TDownloadSvc::Fail(const QString& AMessage) {
    // Lets a subclass set the message and fail in one step, as in return Fail(...).
    FError = AMessage;
    return false;
}

// --- temporary file ------------------------------------------------------------------------------

TDownloadTempFile::TDownloadTempFile(const QString& AFolder)
    : FFile(std::make_unique<QTemporaryFile>(AFolder + QStringLiteral("/.vqdownload-XXXXXX"))) {
    // QTemporaryFile fills the Xs with a unique suffix, and creating the file in the target folder
    // keeps the later rename on one file system. A failed open is not reported here; IsOpen tells
    // it.
    FFile->open();
}

// Defined here so that QTemporaryFile is complete when the unique_ptr destroys it; the file is
// removed unless Commit has turned auto-removal off.
TDownloadTempFile::~TDownloadTempFile() = default;

bool TDownloadTempFile::IsOpen() const {
    return FFile->isOpen();
}

QString TDownloadTempFile::FileName() const {
    return FFile->fileName();
}

bool TDownloadTempFile::Write(const char* AData, qint64 ASize) {
    // A short write fails without being counted, so Size stays the total of fully written pieces.
    if (FFile->write(AData, ASize) != ASize)
        return false;
    FSize += ASize;
    return true;
}

QByteArray TDownloadTempFile::ReadAll() {
    // Flushing first lets the second handle, opened on the same name, read every byte written so
    // far.
    FFile->flush();
    QFile f(FFile->fileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TDownloadTempFile::Commit(const QString& ATarget, QString* AError) {
    if (!FFile->flush()) {
        if (AError)
            *AError = FFile->errorString();
        return false;
    }
#ifdef Q_OS_UNIX
    // The copy replaces the note's file: its bytes must be on disk before the name moves.
    ::fsync(FFile->handle());
#endif
    const QString from = FFile->fileName();
    // Temporary files are private to their owner; the library copy is an ordinary file.
    FFile->setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    FFile->close();
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(ATarget.toStdU16String()), ec);
    if (ec) {
        if (AError)
            *AError = QString::fromStdString(ec.message());
        return false;
    }
    // Auto-removal is turned off only after a successful rename; after any failure the temporary
    // file stays until this object is destroyed, and is removed then.
    FFile->setAutoRemove(false);
    return true;
}
