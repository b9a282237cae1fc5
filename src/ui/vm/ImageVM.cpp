/*
 * Draws note thumbnails and caches them in a process-wide QCache whose cost is pixel kilobytes.
 * InitFromNote builds a key from everything the picture depends on, returns a cached copy on a
 * hit, and otherwise calls the uncached Draw and inserts the result.
 */
#include "ui/vm/ImageVM.h"

#include "model/NoteDO.h"
#include "model/TagDO.h"

#include <QImage>
#include <QPainter>

#include <cmath>

TImageVM::TImageVM() : FCache(CacheKB) {}

TImageVM& TImageVM::Instance() {
    static TImageVM instance;
    return instance;
}

QPixmap TImageVM::Draw(QSize ASize, const QByteArray& APicture, uint32_t AColor, bool AIsElement,
                       qreal ADpr) {
    if (ASize.isEmpty())
        return {};
    const qreal dpr = ADpr > 0 ? ADpr : 1.0;
    // Physical pixels: a 32×32 image at ratio 1.5 becomes 48×48; a ratio of 0 or below counts as
    // 1.
    const QSize pixels(int(std::lround(ASize.width() * dpr)), int(std::lround(ASize.height() * dpr)));
    if (!APicture.isEmpty()) {
        const QImage image = QImage::fromData(APicture);
        if (!image.isNull()) {
            QPixmap pm =
                QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            pm.setDevicePixelRatio(dpr);
            return pm;
        }
    }
    QPixmap pm(pixels);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    if (AColor != 0) {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The alpha byte is forced to full, so a stored colour always paints an opaque disc.
        p.setBrush(QColor::fromRgba(AColor | 0xFF000000u));
        const qreal w = ASize.width();
        const qreal a = AIsElement ? 4 : 0;
        // Only the width sizes the disc, in logical units: at 32 wide a plain note gets
        // (2,2)–(30,30) and a part (6,6)–(26,26).
        p.drawEllipse(QRectF(QPointF(a + 2, a + 2), QPointF(w - 2 - a, w - 2 - a)));
    }
    return pm;
}

QPixmap TImageVM::InitFromNote(QSize ASize, TNote& ANote, qreal ADevicePixelRatio) {
    const QString code = ANote.IconCode();
    const auto tag = ANote.PrimaryTag();
    const uint32_t color = tag ? tag->GetColor() : 0;
    const bool element = ANote.IsElement();
    // Example key: "code|ff0000|1|32x32@2".
    const QString key = code + QLatin1Char('|') + QString::number(color, 16) + QLatin1Char('|') +
                        QString::number(int(element)) + QLatin1Char('|') + QString::number(ASize.width()) +
                        QLatin1Char('x') + QString::number(ASize.height()) + QLatin1Char('@') +
                        QString::number(ADevicePixelRatio);
    if (const QPixmap* hit = FCache.object(key))
        return *hit;
    QPixmap pm = Draw(ASize, ANote.BitmapStream(), tag ? color : 0, element, ADevicePixelRatio);
    // A 64×64 pixmap costs 64·64·4/1024 = 16 KB; anything smaller still costs at least 1.
    const qsizetype kb = std::max<qsizetype>(1, qsizetype(pm.width()) * pm.height() * 4 / 1024);
    FCache.insert(key, new QPixmap(pm), kb);
    return pm;
}
