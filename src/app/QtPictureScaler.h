#pragma once

// IPictureScaler with Qt Gui's image codecs. Lives with the programs, which may link Qt Gui; the
// libraries below the user interface see only the interface.

#include "model/ResourceSvc.h"
#include "sharing/PictureScaler.h"

class TQtPictureScaler : public IPictureScaler, public IModelThumbnails {
public:
    QByteArray SquarePng(const QByteArray& AImage, int ASize) override;
    QByteArray ThumbnailPng(const QString& APath, int ASize) override;
};
