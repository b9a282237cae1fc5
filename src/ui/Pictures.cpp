/*
 * Turns picture names into SVG resource paths, parses each path once into a cached renderer, and
 * draws from that renderer into pixmaps, painters or the application icon. Every drawing call goes
 * through ResourcePath and then Renderer, so a name with or without the prefix reaches the same
 * cache entry.
 */
#include "ui/Pictures.h"

#include <QDir>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace {

const QString CPrefix = QStringLiteral("Bitmap");

// Parsed drawings, kept: a view dresses many buttons with the same few pictures.
QSvgRenderer* Renderer(const QString& APath) {
    // Keyed by resource path. A drawing that fails to parse is stored as a null entry, so it is
    // not parsed again and every later lookup returns null.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(APath);
    if (it == renderers.end()) {
        auto r = std::make_shared<QSvgRenderer>(APath);
        if (!r->isValid())
            r.reset();
        it = renderers.insert(APath, r);
    }
    return it->get();
}

} // namespace

QString TvqPictures::ResourcePath(const QString& AName) {
    const QString name = AName.startsWith(CPrefix) ? AName : CPrefix + AName;
    return QStringLiteral(":/pictures/") + name + QStringLiteral(".svg");
}

bool TvqPictures::Has(const QString& AName) {
    return !AName.isEmpty() && Renderer(ResourcePath(AName)) != nullptr;
}

QStringList TvqPictures::Names() {
    QStringList out;
    const QStringList files =
        QDir(QStringLiteral(":/pictures")).entryList({QStringLiteral("Bitmap*.svg")}, QDir::Files);
    for (const QString& f : files)
        out << f.mid(CPrefix.size(), f.size() - CPrefix.size() - 4);
    out.sort();
    return out;
}

QPixmap TvqPictures::Pixmap(const QString& AName, QSize ASize, qreal ADpr) {
    QSvgRenderer* r = Renderer(ResourcePath(AName));
    if (!r || ASize.isEmpty())
        return {};
    const qreal dpr = ADpr > 0 ? ADpr : 1.0;
    // Physical pixels: 30 x 30 at a ratio of 1.5 gives 45 x 45. Setting the ratio afterwards makes
    // the pixmap lay out as 30 x 30 again.
    QPixmap pm(QSize(qRound(ASize.width() * dpr), qRound(ASize.height() * dpr)));
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        r->render(&p, QRectF(QPointF(0, 0), QSizeF(pm.size())));
    }
    pm.setDevicePixelRatio(dpr);
    return pm;
}

bool TvqPictures::Paint(const QString& AName, QPainter& APainter, const QRectF& ARect) {
    QSvgRenderer* r = Renderer(ResourcePath(AName));
    if (!r)
        return false;
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    r->render(&APainter, ARect);
    APainter.restore();
    return true;
}

QIcon TvqPictures::AppIcon() {
    QIcon icon;
    for (int size : {18, 32, 48, 64})
        for (qreal dpr : {1.0, 2.0})
            icon.addPixmap(Pixmap(QStringLiteral("AppIcon"), QSize(size, size), dpr));
    return icon;
}
