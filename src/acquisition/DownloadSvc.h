#pragma once

// Fetching the resource behind a note's address into the documents library, and telling whether
// it changed since. One service object serves one address: Construct picks the subclass for the
// address's protocol (local and network files, HTTP and HTTPS, FTP). The class utilities are the
// address rules the note manager applies when it creates a resource note.
//
// A download never harms the library copy a note points at: it streams into a temporary file in
// the target folder, and only a complete transfer is renamed over the copy.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QMimeDatabase;
class QTemporaryFile;

enum TResourceProtocol : int { rpUnknown = 0, rpNote = 1, rpFileSystem = 2, rpHTTP = 3, rpFTP = 4 };

// The host of the web search engine the program searches with; its result links
// (host + "/url?url=...") wrap the address they lead to.
inline const QString vqSearchEngineHost = QStringLiteral("www.google.com");

struct TDownloadResult {
    QString DownloadedFilePath; // where the copy was saved
    QString ModIndicator;       // the resource's modification indicator
    double ModDatetime = 0;     // day count, 0 when unknown
    QString IconCode;           // the key the icon is stored under
    QByteArray IconStream;      // the icon image, empty when none
    bool IsFile = false;        // a file rather than a web page
};

// Limits of one service object; the defaults are the program's, tests make them small.
struct TDownloadLimits {
    int ConnectTimeoutMs = 10000;
    // A transfer that receives no byte for this long is given up.
    int ReadTimeoutMs = 10000;
    qint64 MaxBytes = qint64(4) << 30;
    // Web pages are decoded in memory to be saved as UTF-8: larger ones are refused.
    qint64 MaxPageBytes = qint64(64) << 20;
    qint64 MaxIconBytes = qint64(256) << 10;
    int MaxRedirects = 2;
    // Certificates trusted besides the system's (a test's own authority); empty for none.
    QString CAFile;
};

class TDownloadConnexion;

class TDownloadSvc {
public:
    TDownloadSvc(const QString& AURL, const QString& ATargetFolder, const QString& AUniqueID);
    virtual ~TDownloadSvc();
    TDownloadSvc(const TDownloadSvc&) = delete;
    TDownloadSvc& operator=(const TDownloadSvc&) = delete;

    // Sets up the network library once for the process. The start-up sequence calls it on the
    // main thread before any worker exists; Construct calls it too, for tools and tests.
    static void GlobalInit();

    static TResourceProtocol IdentifyProtocol(const QString& AAddress);
    // A bare "www." address gets "http://"; the scheme test is case-sensitive on purpose:
    // "Http:..." is left as it is.
    static QString ValidateURL(const QString& AAddress);
    // The address a search engine's result link leads to ("url", else "imgurl" parameter);
    // any other address as given.
    static QString ExtractContainedURL(const QString& AAddress);
    // ABase: scheme, "://", host and path; AParams: the query's "name=value" items as given
    // (still percent-encoded).
    static void GetURLParams(const QString& AAddress, QString& ABase, QStringList& AParams);
    // False for the content types of web pages, true for any other.
    static bool IsFile(const QString& AContentType);
    static QString GetResourceTypeName(TResourceProtocol AProtocol);
    // The library name of a copy: APath's folder, then its base name + "_" + AUniqueID + its
    // extension ('report.pdf' for 42 gives 'report_42.pdf'), the name fitted into 255 bytes.
    static QString FindUniqueFileName(const QString& APath, const QString& AUniqueID);
    // The service for the address's protocol, or null for an address no service fetches.
    static std::unique_ptr<TDownloadSvc> Construct(const QString& AAddress, const QString& ATargetFolder,
                                                   const QString& AUniqueID);
    // The icon of a file: the icon of the program that opens files of its type (key: that
    // program's name), looked up in the icon theme; AIconStream is PNG data or empty.
    static void FileIconInfos(const QString& APath, QString& AIconCode, QByteArray& AIconStream);

    virtual void DownloadIcon() = 0;
    // True when the resource could be reached, with its current modification indicator.
    virtual bool GetUpdatedIndicator(const QString& AAddress, double& AModDatetime, QString& AIndicator) = 0;
    // Fetches the resource into the target folder and fills the result; false on any failure,
    // the library copy then being left as it was.
    virtual bool Download() = 0;

    const TDownloadResult& DownloadResult() const { return FResult; }
    TDownloadResult& DownloadResult() { return FResult; }
    // Why the last Download or GetUpdatedIndicator failed (English), empty after a success.
    const QString& ErrorMessage() const { return FError; }

    TResourceProtocol Protocol() const { return FProtocol; }
    const QString& URL() const { return FURL; }
    void SetCredentials(const QString& AUser, const QString& APassword);
    void SetLimits(const TDownloadLimits& ALimits) { FLimits = ALimits; }
    const TDownloadLimits& Limits() const { return FLimits; }

protected:
    // A date indicator: the day count as a number in the C locale, so that the same date gives
    // the same indicator whatever the user's number format.
    static QString DayCountIndicator(double ADays);
    // The extension (with its dot) of a content type's default suffix, empty when unknown.
    QString ExtensionForContentType(const QString& AContentType);
    bool Fail(const QString& AMessage);

    QString FURL;
    QString FTargetFolder;
    QString FUniqueID;
    QString FUser;
    QString FPassword;
    TResourceProtocol FProtocol = rpUnknown;
    std::unique_ptr<TDownloadConnexion> FConnexion;
    TDownloadResult FResult;
    std::unique_ptr<QMimeDatabase> FCachedMIMETable;
    TDownloadLimits FLimits;
    QString FError;
};

// A file being written in a library folder: a hidden temporary file there, renamed over the
// target by Commit; removed when dropped without a commit.
class TDownloadTempFile {
public:
    explicit TDownloadTempFile(const QString& AFolder);
    ~TDownloadTempFile();
    bool IsOpen() const;
    QString FileName() const;
    bool Write(const char* AData, qint64 ASize);
    qint64 Size() const { return FSize; }
    // Flushes to disk and replaces ATarget. False (the temporary file removed) on failure.
    bool Commit(const QString& ATarget, QString* AError = nullptr);
    // The bytes written so far (the file stays).
    QByteArray ReadAll();

private:
    std::unique_ptr<QTemporaryFile> FFile;
    qint64 FSize = 0;
};
