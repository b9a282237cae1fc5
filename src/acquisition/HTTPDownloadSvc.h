#pragma once

// Web pages and files over HTTP and HTTPS. A page (an HTML content type) is decoded once from
// the received bytes and saved as UTF-8, declaring that charset; a file is saved byte for byte.

#include "acquisition/DownloadSvc.h"

class TDownloadConnexion;

class THTTPDownloadSvc : public TDownloadSvc {
public:
    using TDownloadSvc::TDownloadSvc;

    void DownloadIcon() override;
    bool GetUpdatedIndicator(const QString& AAddress, double& AModDatetime, QString& AIndicator) override;
    bool Download() override;

    // The file name a "Content-Disposition" header gives ("filename*" before "filename"),
    // reduced to a plain base name; empty when there is none.
    static QString ContentDispositionName(const QString& AHeader);
    // The text of a page: a byte-order mark decides, else AHeaderCharset (from the response),
    // else what the page itself declares, else UTF-8 when valid, else Windows-1252.
    static QString DecodePage(const QByteArray& ABytes, const QString& AHeaderCharset);
    // APage with the charset its head declares (meta element, XML declaration) set to "utf-8".
    static QString DeclareUtf8(const QString& APage);
    // The address a page's meta refresh leads to, resolved against ABaseURL; empty for none.
    static QString RefreshTarget(const QString& APage, const QString& ABaseURL);

private:
    bool Fetch(const QString& AURL, TDownloadTempFile& ATemp);
    static void ReadIndicator(const TDownloadConnexion& AConnexion, double& AModDatetime,
                              QString& AIndicator);

    QString FPageURL; // where the saved resource came from, after redirects
};
