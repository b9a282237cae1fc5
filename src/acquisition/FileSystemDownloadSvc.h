#pragma once

// Local and network files: copied into the library when the library copy is missing or older.
// Only regular files are read: a directory, a pipe or a device named as a resource is refused.

#include "acquisition/DownloadSvc.h"

class TFileSystemDownloadSvc : public TDownloadSvc {
public:
    using TDownloadSvc::TDownloadSvc;

    void DownloadIcon() override;
    bool GetUpdatedIndicator(const QString& AAddress, double& AModDatetime, QString& AIndicator) override;
    bool Download() override;

    // The local path of an address ("file:" addresses decoded).
    static QString LocalPath(const QString& AAddress);

private:
    bool CopyInto(const QString& ASource, const QString& ATarget);
};
