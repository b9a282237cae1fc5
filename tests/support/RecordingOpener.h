#pragma once

#include "search/WebEngineSvc.h"

#include <QStringList>

// An address opener that records what it was asked to open instead of starting a browser.
class TRecordingOpener : public IAddressOpener {
public:
    bool OpenAddress(const QString& AAddress) override {
        Opened << AAddress;
        return true;
    }
    QStringList Opened;
};
