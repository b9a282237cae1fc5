/*
 * Runs one libcurl transfer per Perform call on a handle that the constructor creates and the
 * destructor frees. Perform resets the per-request state, sets the options, and installs three
 * static callbacks that get this object as user data. OnHeader keeps the headers of the last
 * response. OnBody counts bytes, applies the size cap and hands pieces to the caller's sink.
 * OnProgress aborts a transfer that has received nothing for the read time-out. Afterwards Perform
 * reads the status, final address and file date from the handle, and turns the flags the callbacks
 * set into one error message.
 */
#include "acquisition/CurlConnexion.h"

#include <QDeadlineTimer>

#include <curl/curl.h>

namespace {

// Sites answer a browser better than an unknown client.
const char* const userAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.17 (KHTML, like Gecko) "
                              "Chrome/24.0.1312.60 Safari/537.17";

// FHandle is kept as void* so the header needs no libcurl include; this casts it back.
CURL* Handle(void* AHandle) {
    return static_cast<CURL*>(AHandle);
}

} // namespace

TDownloadConnexion::TDownloadConnexion(const TDownloadLimits& ALimits) : FLimits(ALimits) {
    // libcurl's global set-up must come before curl_easy_init. A null handle from init is kept,
    // and it makes every Perform fail with a message.
    TDownloadSvc::GlobalInit();
    FHandle = curl_easy_init();
}

TDownloadConnexion::~TDownloadConnexion() {
    if (FHandle)
        curl_easy_cleanup(Handle(FHandle));
}

void TDownloadConnexion::SetCredentials(const QString& AUser, const QString& APassword) {
    FUser = AUser;
    FPassword = APassword;
}

QString TDownloadConnexion::Header(const char* AName) const {
    // Searches from the end, so the last of repeated headers wins. OnHeader stores names in lower
    // case and they are compared exactly, so AName matches only when it is given in lower case.
    for (qsizetype i = FHeaders.size() - 1; i >= 0; --i)
        if (FHeaders[i].first == AName)
            return QString::fromLatin1(FHeaders[i].second);
    return {};
}

size_t TDownloadConnexion::OnHeader(char* AData, size_t ASize, size_t ACount, void* AThis) {
    auto* self = static_cast<TDownloadConnexion*>(AThis);
    // libcurl calls this once per header line, status lines included; trimming drops the line
    // ending.
    const QByteArray line = QByteArray(AData, qsizetype(ASize * ACount)).trimmed();
    // Each response of a redirect chain starts with its status line: only the last one counts.
    if (line.startsWith("HTTP/")) {
        self->FHeaders.clear();
        self->FHasResponse = true;
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        // A line with no colon, or with the colon at position 0, is ignored; "Content-Type:
        // text/html" is stored as ("content-type", "text/html").
        self->FHeaders.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    // Returning anything other than the full size would make libcurl abort the transfer.
    return ASize * ACount;
}

size_t TDownloadConnexion::OnBody(char* AData, size_t ASize, size_t ACount, void* AThis) {
    auto* self = static_cast<TDownloadConnexion*>(AThis);
    const qint64 n = qint64(ASize * ACount);
    // The current piece is counted before the test: with a cap of 100, pieces of 60 then 50 reach
    // 110 and the second piece is refused. Returning 0 stops libcurl with a write error, and
    // FTooLarge lets Perform report the real cause.
    self->FReceived += n;
    if (self->FReceived > self->FMaxBytes) {
        self->FTooLarge = true;
        return 0;
    }
    // Without a sink the body is dropped (FTP answers a HEAD with text of its own).
    const bool hasSink = self->FSink && *self->FSink;
    // In headers-only mode the first body piece is refused on purpose; FStoppedBySink lets Perform
    // tell that stop apart from a failure.
    if (self->FHeadersOnly || (hasSink && !(*self->FSink)(AData, n))) {
        self->FStoppedBySink = true;
        return 0;
    }
    return ASize * ACount;
}

// libcurl calls this periodically even while no data arrives, which is what lets a silent
// connection be noticed. Any non-zero return aborts the transfer.
int TDownloadConnexion::OnProgress(void* AThis, long long, long long ADownNow, long long, long long) {
    auto* self = static_cast<TDownloadConnexion*>(AThis);
    const qint64 now = QDeadlineTimer::current().deadline();
    if (ADownNow != self->FLastCount) {
        self->FLastCount = ADownNow;
        self->FLastByteMs = now;
        return 0;
    }
    // With a 10000 ms limit, a last byte at 5000 ms and a call at 15000 ms, the gap of 10000 is
    // not below the limit, so the transfer counts as stalled.
    if (now - self->FLastByteMs < self->FLimits.ReadTimeoutMs)
        return 0;
    self->FStalled = true;
    return 1;
}

bool TDownloadConnexion::Perform(const QString& AURL, const TSink& ASink, qint64 AMaxBytes, TMode AMode) {
    CURL* h = Handle(FHandle);
    // Every field the getters read is reset first, even on the null-handle path, so no result of
    // the previous request survives into this one.
    FError.clear();
    FHeaders.clear();
    FStatus = 0;
    FHasResponse = false;
    FEffectiveURL = AURL;
    FFileTime = -1;
    FReceived = 0;
    FTooLarge = false;
    FStoppedBySink = false;
    FHeadersOnly = AMode == cmHeadersOnly;
    FStalled = false;
    FLastCount = 0;
    FLastByteMs = QDeadlineTimer::current().deadline();
    FMaxBytes = AMaxBytes;
    FSink = &ASink;
    if (!h) {
        FError = QStringLiteral("The network library could not be started");
        return false;
    }
    // Clears the options of the previous request, so a NOBODY or credentials from an earlier call
    // do not carry over.
    curl_easy_reset(h);
    const QByteArray url = AURL.toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, long(FLimits.MaxRedirects));
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(FLimits.ConnectTimeoutMs));
    // "No byte for so long": libcurl's low-speed limit averages over a window of seconds, so
    // the progress callback watches the time since the last byte; the limit stays as a backstop.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Rounds the millisecond time-out up to whole seconds, at least 1: 10000 gives 10, 1500 gives
    // 2, 200 gives 1.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max(1, (FLimits.ReadTimeoutMs + 999) / 1000)));
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TDownloadConnexion::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = FLimits.CAFile.toLocal8Bit();
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    // A status of 400 or more ends the transfer with CURLE_HTTP_RETURNED_ERROR instead of
    // delivering the error page as a body.
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    // Lets libcurl refuse a resource whose announced size is over the cap; OnBody covers bodies
    // whose size is not announced.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(AMaxBytes));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TDownloadConnexion::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TDownloadConnexion::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // FTP: binary transfers, passive mode (the default), the user given apart from the address.
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    const QByteArray user = FUser.toUtf8(), password = FPassword.toUtf8();
    if (!FUser.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    if (AMode == cmHead)
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);

    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(h);
    FSink = nullptr;

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    FStatus = status;
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        FEffectiveURL = QString::fromUtf8(effective);
    curl_off_t fileTime = -1;
    if (curl_easy_getinfo(h, CURLINFO_FILETIME_T, &fileTime) == CURLE_OK)
        FFileTime = qint64(fileTime);
    // errorText lives on this stack frame, so the handle must not keep a pointer to it once
    // Perform returns.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

    if (rc == CURLE_OK)
        return true;
    // A headers-only request ends by refusing the first byte of the body.
    if (AMode == cmHeadersOnly && FStoppedBySink && status > 0 && status < 400)
        return true;
    // A stall aborts through the progress callback and a cap hit through a write error, so the
    // flags are tested before libcurl's own code is used; CURLE_FILESIZE_EXCEEDED comes from
    // libcurl's check of an announced size.
    if (FStalled)
        FError = QStringLiteral("No data came for %1 ms").arg(FLimits.ReadTimeoutMs);
    else if (FTooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        FError = QStringLiteral("The resource is larger than %1 bytes").arg(AMaxBytes);
    else if (rc == CURLE_HTTP_RETURNED_ERROR)
        FError = QStringLiteral("The server answered with status %1").arg(status);
    else
        FError = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    return false;
}
