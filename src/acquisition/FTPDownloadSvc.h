#pragma once

// Files on FTP servers. The address is handed to the client still percent-encoded: decoding it
// first would turn "a%20b%25.txt" into a request for another file.

#include "acquisition/DownloadSvc.h"

class TDownloadConnexion;

class TFTPDownloadSvc : public TDownloadSvc {
public:
    using TDownloadSvc::TDownloadSvc;

    // FTP resources get no icon of their own.
    void DownloadIcon() override {}
    bool GetUpdatedIndicator(const QString& AAddress, double& AModDatetime, QString& AIndicator) override;
    bool Download() override;

private:
    // AAddress without its user and password, and the connexion given the credentials to use:
    // the address's own, else FUser and FPassword, else anonymous.
    QString Prepare(const QString& AAddress, TDownloadConnexion& AConnexion) const;
    static bool ReadIndicator(const TDownloadConnexion& AConnexion, double& AModDatetime,
                              QString& AIndicator);
};
