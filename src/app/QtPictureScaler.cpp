#include "app/QtPictureScaler.h"

#include <QBuffer>
#include <QImage>

#include <cstring>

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
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    if (!square.save(&buf, "PNG"))
        return {};
    return png;
}
