/*
 * Builds a fixed-size, frameless, application-modal window with a label over a progress bar,
 * reused from one run to the next. Start places and shows it, Update and CounterCallback move the
 * bar and repaint, and Stop only hides it. FText keeps the current format, so CounterCallback can
 * rebuild the label from the bar's value alone.
 */
#include "ui/ProgressDialog.h"

#include "core/LocaleMgr.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

TfProgressDialog::TfProgressDialog(QWidget* AParent)
    : QDialog(AParent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TfProgressDialog"));
    setAccessibleName(t(QStringLiteral("Progress")));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(WindowSize);
    // The frameless window needs a frame of its own to stand out.
    setStyleSheet(QStringLiteral("TfProgressDialog { background: #ffffff; border: 1px solid #8aa1b8; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 12, 8, 12);
    col->setSpacing(0);
    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("lbText"));
    FLabel->setFixedHeight(36);
    FLabel->setAlignment(Qt::AlignCenter);
    QFont f = FLabel->font();
    f.setPixelSize(24);
    FLabel->setFont(f);
    FLabel->setAccessibleName(t(QStringLiteral("Progress")));
    col->addWidget(FLabel);
    col->addStretch(1);
    FBar = new QProgressBar(this);
    FBar->setObjectName(QStringLiteral("pbProgress"));
    FBar->setFixedHeight(20);
    FBar->setTextVisible(false);
    FBar->setAccessibleName(t(QStringLiteral("Progress")));
    col->addWidget(FBar);
}

TfProgressDialog::~TfProgressDialog() = default;

void TfProgressDialog::Pump() {
    // Repaints and timers only: input waits until the work is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfProgressDialog::Start(int AMin, int AMax, const QString& AText) {
    FText = AText;
    // An inverted range collapses to a single value: Start(5, 2, ...) gives the range 5 to 5.
    FBar->setRange(AMin, std::max(AMin, AMax));
    // Centred on the parent's screen when there is a parent, else on the primary screen. With no
    // screen at all, the window keeps its position.
    if (QScreen* screen = (parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    Update(AMin, AText);
}

void TfProgressDialog::Update(int APosition, const QString& AText) {
    FText = AText;
    // Clamped to the range, so a position past either end shows a full or an empty bar.
    FBar->setValue(std::clamp(APosition, FBar->minimum(), FBar->maximum()));
    FLabel->setText(AText);
    Pump();
}

void TfProgressDialog::CounterCallback() {
    // Never passes the maximum: with a range of 0 to 4, the fourth call reaches 4 and every later
    // call stays there.
    const int position = std::min(FBar->value() + 1, FBar->maximum());
    FBar->setValue(position);
    FLabel->setText(t(FText, position, FBar->maximum()));
    Pump();
}

void TfProgressDialog::Stop() {
    hide();
}
