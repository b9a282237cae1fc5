/*
 * Dresses a button as a picture button and builds the select bar that sits at the foot of selector
 * dialogs. InitImageButton removes any picture, caption and layout from an earlier call, then lays
 * out a new row: a TvqPictureBox and, when a caption is given, a translated QLabel beside it.
 * PictureOf and CaptionOf find those parts again by object name among the button's direct
 * children. MakeSelectBar builds two such buttons wired to the dialog's accept and reject, and
 * LayOutSelector stacks a dialog's content above that bar.
 */
#include "ui/SpeedButtonVM.h"

#include "ui/Pictures.h"

#include "core/LocaleMgr.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The object names under which InitImageButton tags the parts it adds, so that PictureOf and
// CaptionOf can find them again for a later call.
const char* const CPictureName = "imgPicture";
const char* const CCaptionName = "lbCaption";

// The glow: the button lightens and its border turns blue while the mouse is over it; the focus
// frame keeps keyboard users oriented.
const char* const CButtonStyle =
    "QAbstractButton { background: #f3f6f9; border: 1px solid #b7c4d1; border-radius: 5px; padding: 0px; }"
    "QAbstractButton:hover { background: #ffffff; border: 1px solid #5d9bd8; }"
    "QAbstractButton:pressed { background: #dce7f2; }"
    "QAbstractButton:focus { border: 2px solid #2f6fb0; }"
    "QAbstractButton:disabled { background: #eeeeee; border: 1px solid #d0d0d0; }";

} // namespace

TvqPictureBox::TvqPictureBox(const QString& APicture, QWidget* AParent)
    : QWidget(AParent), FPicture(APicture) {
    setObjectName(QLatin1String(CPictureName));
    // Clicks pass through to the button beneath, so the picture never swallows a press.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize TvqPictureBox::sizeHint() const {
    // The hint is a square as wide as the box is high; before the box has a height, both sides
    // fall back to 24.
    return {height() > 0 ? height() : 24, 24};
}

void TvqPictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The largest centred square that fits, so the drawing keeps its proportions: a 40 by 30 box
    // paints into a 30 by 30 square that starts at x 5.
    const int side = std::min(width(), height());
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    TvqPictures::Paint(FPicture, p, square);
}

TvqPictureBox* TSpeedButtonVM::PictureOf(QAbstractButton* AButton) {
    // Only direct children are searched, so the parts of a picture button nested inside this one
    // are never returned.
    return AButton
               ? AButton->findChild<TvqPictureBox*>(QLatin1String(CPictureName), Qt::FindDirectChildrenOnly)
               : nullptr;
}

QLabel* TSpeedButtonVM::CaptionOf(QAbstractButton* AButton) {
    return AButton ? AButton->findChild<QLabel*>(QLatin1String(CCaptionName), Qt::FindDirectChildrenOnly)
                   : nullptr;
}

void TSpeedButtonVM::InitImageButton(QAbstractButton* AButton, const QString& APicture, int AMargin,
                                     const QString& ACaption) {
    if (!AButton)
        return;
    // Deleting a layout leaves its widgets alive, so the old picture and caption are deleted
    // first. The old layout must also go, because a widget takes only one layout and the new
    // QHBoxLayout would not be installed on it otherwise.
    delete PictureOf(AButton);
    delete CaptionOf(AButton);
    delete AButton->layout();

    auto* row = new QHBoxLayout(AButton);
    row->setContentsMargins(AMargin, AMargin, 0, AMargin);
    row->setSpacing(AMargin);
    auto* picture = new TvqPictureBox(APicture, AButton);
    // Square: as wide as the button's height leaves it.
    const int side = std::max(8, AButton->height() - 2 * AMargin);
    // With no caption the picture takes the whole inner area, margins on all four sides; with a
    // caption the row has no right margin and the label carries its own.
    if (ACaption.isNull()) {
        picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        row->setContentsMargins(AMargin, AMargin, AMargin, AMargin);
        row->addWidget(picture);
    } else {
        picture->setFixedWidth(side);
        row->addWidget(picture);
        auto* caption = new QLabel(t(ACaption), AButton);
        caption->setObjectName(QLatin1String(CCaptionName));
        caption->setAlignment(Qt::AlignCenter);
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        caption->setContentsMargins(0, 0, CaptionRightMargin, 0);
        // The stretch factor of 1 gives the caption all the width the picture leaves over.
        row->addWidget(caption, 1);
    }
    AButton->setStyleSheet(QLatin1String(CButtonStyle));
    AButton->setAttribute(Qt::WA_Hover);
    // The button's own text is cleared so it cannot paint beneath the added picture and caption.
    AButton->setText(QString());
    AButton->setAccessibleName(ACaption.isNull() ? APicture : t(ACaption));
}

QWidget* TSpeedButtonVM::MakeSelectBar(QDialog* ADialog) {
    auto* bar = new QWidget(ADialog);
    bar->setObjectName(QStringLiteral("tbButtons"));
    bar->setFixedHeight(BarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 3, 8, 4);
    // The leading stretch pushes both buttons to the right end of the bar.
    row->addStretch(1);
    auto make = [&](const char* AName, const QString& APicture, const QString& ACaption) {
        auto* b = new QPushButton(bar);
        b->setObjectName(QLatin1String(AName));
        b->setFixedSize(BarButtonSize);
        InitImageButton(b, APicture, 5, ACaption);
        row->addWidget(b);
        return b;
    };
    QPushButton* ok = make("btSelect", QStringLiteral("Accept"), QStringLiteral("Select"));
    QPushButton* cancel = make("btCancel", QStringLiteral("Cancel"), QStringLiteral("Cancel"));
    // Select is the default button, so Enter accepts the dialog; Cancel is not auto-default, so
    // focusing it does not take Enter for itself. Esc reaches QDialog::reject through the dialog's
    // own key handling.
    ok->setDefault(true);
    ok->setAutoDefault(true);
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, ADialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, ADialog, &QDialog::reject);
    return bar;
}

void TSpeedButtonVM::LayOutSelector(QDialog* ADialog, QWidget* AContent, int AMargin) {
    // The dialog must not have a layout yet. The outer column has no margins, so the bar spans the
    // full width, and AMargin applies only around the content.
    auto* col = new QVBoxLayout(ADialog);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(AMargin, AMargin, AMargin, AMargin);
    holder->addWidget(AContent);
    // The content gets stretch 1 and takes all the extra height; the bar keeps its fixed height.
    col->addLayout(holder, 1);
    col->addWidget(MakeSelectBar(ADialog));
}
