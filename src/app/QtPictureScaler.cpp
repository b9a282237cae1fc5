#include "app/QtPictureScaler.h"

#include <QBuffer>
#include <QImage>

#include <cstring>

namespace {

// The picture as PNG bytes; empty when it cannot be encoded.
QByteArray PngBytes(const QImage& AImage) {
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    if (!AImage.save(&buf, "PNG"))
        return {};
    return png;
}

} // namespace

QByteArray TQtPictureScaler::SquarePng(const QByteArray& AImage, int ASize) {
    if (ASize <= 0)
        return {};
    QImage img;
    if (!img.loadFromData(AImage) || img.isNull())
        return {};
    const QImage scaled = img.scaled(ASize, ASize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_ARGB32);
    // Centred by copying rows: no painter, so no Gui application is needed (vqnotes-cli has none).
    QImage square(ASize, ASize, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    const int left = (ASize - scaled.width()) / 2;
    const int top = (ASize - scaled.height()) / 2;
    for (int y = 0; y < scaled.height(); ++y)
        std::memcpy(square.scanLine(top + y) + left * 4, scaled.constScanLine(y), size_t(scaled.width()) * 4);
    return PngBytes(square);
}

QByteArray TQtPictureScaler::ThumbnailPng(const QString& APath, int ASize) {
    const QImage img(APath);
    if (img.isNull() || ASize <= 0)
        return {};
    const QImage thumb = img.scaled(ASize, ASize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return PngBytes(thumb);
}
