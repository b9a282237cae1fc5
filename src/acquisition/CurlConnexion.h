#pragma once

// The HTTP and FTP client of the download service: one libcurl easy handle, kept for the life of
// one service object and used by one thread at a time. Every request gets the same safe settings:
// no signals, only http, https and ftp (redirects only to http and https), certificates checked,
// errors from status 400 up, a connect time-out and a give-up time when no byte arrives.

#include "acquisition/DownloadSvc.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class TDownloadConnexion {
public:
    // Receives the body in pieces; returning false stops the transfer.
    using TSink = std::function<bool(const char* AData, qint64 ASize)>;
    enum TMode { cmGet, cmHead, cmHeadersOnly };

    explicit TDownloadConnexion(const TDownloadLimits& ALimits);
    ~TDownloadConnexion();
    TDownloadConnexion(const TDownloadConnexion&) = delete;
    TDownloadConnexion& operator=(const TDownloadConnexion&) = delete;

    void SetCredentials(const QString& AUser, const QString& APassword);
    // One request. AMaxBytes caps the body (the transfer fails beyond it). cmHeadersOnly is a
    // GET stopped once the headers are in, for servers that refuse HEAD. False with Error() set
    // on any failure, an HTTP status of 400 or above included.
    bool Perform(const QString& AURL, const TSink& ASink, qint64 AMaxBytes, TMode AMode = cmGet);

    // About the last response (the last of a redirect chain).
    long Status() const { return FStatus; }
    bool HasResponse() const { return FHasResponse; }
    QString EffectiveURL() const { return FEffectiveURL; }
    // The value of the last header of that name (any case); empty when absent.
    QString Header(const char* AName) const;
    QString ContentType() const { return Header("content-type"); }
    // The server's date of the document (seconds since 1970), -1 when unknown.
    qint64 FileTime() const { return FFileTime; }
    const QString& Error() const { return FError; }

private:
    static size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* AThis);
    static size_t OnBody(char* AData, size_t ASize, size_t ACount, void* AThis);
    static int OnProgress(void* AThis, long long ADownTotal, long long ADownNow, long long AUpTotal,
                          long long AUpNow);

    void* FHandle = nullptr;
    TDownloadLimits FLimits;
    QString FUser, FPassword;
    QList<QPair<QByteArray, QByteArray>> FHeaders;
    const TSink* FSink = nullptr;
    qint64 FMaxBytes = 0;
    qint64 FReceived = 0;
    bool FTooLarge = false;
    bool FStoppedBySink = false;
    bool FHeadersOnly = false;
    bool FStalled = false;
    qint64 FLastByteMs = 0; // monotonic time of the last byte received (or of the start)
    long long FLastCount = 0;
    long FStatus = 0;
    bool FHasResponse = false;
    QString FEffectiveURL;
    qint64 FFileTime = -1;
    QString FError;
};
