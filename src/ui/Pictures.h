#pragma once

// The program's pictures: SVG drawings of its own (resources/pictures), each named "Bitmap" and a
// picture name ("BitmapAccept"), drawn at the pixel density of the screen they go to so that they
// stay sharp at any scale.
//
//   label->setPixmap(TvqPictures::Pixmap("Accept", QSize(30, 30), devicePixelRatioF()));
//   app.setWindowIcon(TvqPictures::AppIcon());

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QStringList>

class QPainter;
class QRectF;

class TvqPictures {
public:
    // The resource of a picture name ("Accept" -> ":/pictures/BitmapAccept.svg"); a name that
    // already begins with "Bitmap" is taken as is.
    static QString ResourcePath(const QString& AName);
    static bool Has(const QString& AName);
    // Every picture name (without "Bitmap"), sorted.
    static QStringList Names();
    // The picture drawn into a pixmap of ASize logical pixels at ADpr; null for an unknown name.
    static QPixmap Pixmap(const QString& AName, QSize ASize, qreal ADpr = 1.0);
    // Draws the picture into ARect of the painter (at the painter's own resolution); false for an
    // unknown name.
    static bool Paint(const QString& AName, QPainter& APainter, const QRectF& ARect);
    // The program icon at 18, 32, 48 and 64 pixels (and twice those for dense screens).
    static QIcon AppIcon();
};
