/*
 * A borderless start-up window that stays on top and is centred on the primary screen's available
 * area. The constructor builds a fixed-size widget whose layout pushes a message label down onto a
 * half-transparent band at the bottom. SetMessage and Message write and read that label.
 * paintEvent draws a diagonal gradient with the program's title and subtitle behind it, and
 * showEvent holds the height fixed.
 */
#include "ui/SplashForm.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

TfSplash::TfSplash(QWidget* AParent)
    : QWidget(AParent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TfSplash"));
    setFixedSize(Width, Height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes all the height above the label, so the label sits on the bottom edge.
    layout->addStretch(1);
    FMessage = new QLabel(this);
    FMessage->setObjectName(QStringLiteral("lbMessage"));
    FMessage->setFixedHeight(28);
    FMessage->setContentsMargins(12, 0, 12, 0);
    FMessage->setStyleSheet(QStringLiteral("background-color: rgba(255,255,255,160); color: #202020;"));
    layout->addWidget(FMessage);
    // Without a primary screen the window keeps its default position; otherwise its centre lands
    // on the centre of the area not taken by panels.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(Width / 2, Height / 2));
    }
}

void TfSplash::SetMessage(const QString& AText) {
    FMessage->setText(AText);
}

QString TfSplash::Message() const {
    return FMessage->text();
}

void TfSplash::showEvent(QShowEvent* AEvent) {
    // Some window managers stretch splash windows; the height stays what the picture needs.
    setFixedHeight(Height);
    QWidget::showEvent(AEvent);
}

void TfSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The gradient runs from the top-left corner to the bottom-right corner.
    QLinearGradient g(0, 0, width(), height());
    g.setColorAt(0, QColor(0x1f, 0x3b, 0x57));
    g.setColorAt(1, QColor(0x3c, 0x7a, 0x89));
    p.fillRect(rect(), g);
    p.setPen(QColor(0xF5, 0xF5, 0xF5));
    QFont f = font();
    f.setPointSize(26);
    f.setBold(true);
    p.setFont(f);
    // The title, bold at 26 points, sits in a band from y 24 to 84 with 24 pixels of inset on each
    // side; the subtitle, at 11 points, follows below it at y 84.
    p.drawText(QRect(24, 24, width() - 48, 60), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Tallwyn Notes"));
    f.setPointSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(26, 84, width() - 52, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Your knowledge library"));
}
