/*
 * Shows a hint panel for a control when the mouse enters it. Each TvqHintBinding filters its
 * control's Enter, Leave and MouseMove events and passes them to its TvqHintMgr. The manager keeps
 * one binding per control address in FList, places the single shared TvqHintPanel near the mouse
 * inside the control's window, and starts a single-shot timer. When that timer fires, a property
 * animation fades the panel's window opacity to 0 and then hides the panel. FCurBinding and
 * FCurParent record the binding and window the panel is serving, and HideHint clears both.
 */
#include "ui/HintMgr.h"

#include "core/LocaleMgr.h"
#include "ui/vm/HintPlacement.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

namespace {
// The first manager made; managers made later still work, but Instance does not return them.
TvqHintMgr* GInstance = nullptr;

const QColor CPanelColor(0x32, 0x32, 0x32);
const QColor CTextColor(0xF5, 0xF5, 0xF5);

// The rounded body joined with a triangle 2*CalloutHeight wide whose tip lies CalloutOffset from
// the left and CalloutHeight below the body (ADown) or above it, in the strip that BodyRect leaves
// free.
QPainterPath CalloutPath(QRect ABody, bool ADown) {
    QPainterPath path;
    path.addRoundedRect(ABody, 6, 6);
    const int x = TvqHintPanel::CalloutOffset;
    const int half = TvqHintPanel::CalloutHeight;
    QPolygon arrow;
    if (ADown)
        arrow << QPoint(x - half, ABody.bottom()) << QPoint(x, ABody.bottom() + TvqHintPanel::CalloutHeight)
              << QPoint(x + half, ABody.bottom());
    else
        arrow << QPoint(x - half, ABody.top()) << QPoint(x, ABody.top() - TvqHintPanel::CalloutHeight)
              << QPoint(x + half, ABody.top());
    QPainterPath tip;
    tip.addPolygon(arrow);
    tip.closeSubpath();
    return path.united(tip);
}

} // namespace

// --- TvqHintPanel -------------------------------------------------------------------------------

TvqHintPanel::TvqHintPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::WindowStaysOnTopHint |
                           Qt::NoDropShadowWindowHint) {
    setObjectName(QStringLiteral("pnHint"));
    // Together with the window flags, this lets the panel appear without taking focus from the
    // form and lets the mouse pass through it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(Width, Height);
    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("lbHint"));
    FLabel->setWordWrap(true);
    // Plain text, so a hint string is never read as rich-text markup.
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = FLabel->font();
    f.setPixelSize(FontPixelSize);
    FLabel->setFont(f);
    QPalette pal = FLabel->palette();
    pal.setColor(QPalette::WindowText, CTextColor);
    FLabel->setPalette(pal);
    Relayout();
}

QRect TvqHintPanel::BodyRect() const {
    // The callout strip lies below the body when it points down and above it otherwise; a height
    // of 104 leaves a body 96 high.
    return FCalloutDown ? QRect(0, 0, Width, Height - CalloutHeight)
                        : QRect(0, CalloutHeight, Width, Height - CalloutHeight);
}

void TvqHintPanel::Relayout() {
    FLabel->setGeometry(BodyRect().adjusted(Margin, Margin, -Margin, -Margin));
    // The shape of the window itself: without a compositor, transparent corners would be black.
    setMask(QRegion(CalloutPath(BodyRect(), FCalloutDown).toFillPolygon().toPolygon()));
    update();
}

void TvqHintPanel::SetText(const QString& AText) {
    FLabel->setText(AText);
}

QString TvqHintPanel::Text() const {
    return FLabel->text();
}

void TvqHintPanel::SetCalloutDown(bool AValue) {
    if (FCalloutDown == AValue)
        return;
    FCalloutDown = AValue;
    Relayout();
}

void TvqHintPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(CalloutPath(BodyRect(), FCalloutDown), CPanelColor);
}

// --- TvqHintBinding -----------------------------------------------------------------------------

TvqHintBinding::TvqHintBinding(TvqHintMgr& AMgr, QWidget* AControl, const QString& AText, bool AFollow,
                               QObject* AOwner)
    : QObject(AOwner), FMgr(&AMgr), FControl(AControl), FKey(AControl), FFollow(AFollow) {
    // The tracking flag and the description are saved before being changed, so the destructor can
    // restore them.
    FHadTracking = AControl->hasMouseTracking();
    FOldDescription = AControl->accessibleDescription();
    if (FFollow)
        AControl->setMouseTracking(true);
    SetText(AText);
    AControl->installEventFilter(this);
    // A control that goes takes its hint along.
    connect(AControl, &QObject::destroyed, this, [this] {
        FControl = nullptr;
        delete this;
    });
    AMgr.Register(this);
}

TvqHintBinding::~TvqHintBinding() {
    // FMgr is null if the manager was destroyed first, or if the manager cleared it for a binding
    // it does not own.
    if (FMgr)
        FMgr->Unregister(this);
    if (FControl) {
        FControl->removeEventFilter(this);
        if (FFollow && !FHadTracking)
            FControl->setMouseTracking(false);
        FControl->setAccessibleDescription(FOldDescription);
    }
}

void TvqHintBinding::SetText(const QString& AText) {
    FText = AText;
    if (FControl)
        FControl->setAccessibleDescription(AText);
}

bool TvqHintBinding::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched != FControl || !FMgr)
        return false;
    switch (AEvent->type()) {
    case QEvent::Enter:
        FMgr->MouseEnter(*this, static_cast<QEnterEvent*>(AEvent)->globalPosition().toPoint());
        break;
    case QEvent::Leave:
        FMgr->MouseLeave(*this);
        break;
    case QEvent::MouseMove:
        if (FFollow)
            FMgr->MouseMove(*this, static_cast<QMouseEvent*>(AEvent)->globalPosition().toPoint());
        break;
    default:
        break;
    }
    // Never consumed: the control's own handlers run after the hint's work, hints on or off.
    return false;
}

// --- TvqHintMgr ---------------------------------------------------------------------------------

TvqHintMgr::TvqHintMgr(QObject* AParent) : QObject(AParent) {
    // Only the first manager becomes the instance; a second one still serves its own bindings.
    if (!GInstance)
        GInstance = this;
    FTimer.setSingleShot(true);
    FTimer.setInterval(ShowMs);
    connect(&FTimer, &QTimer::timeout, this, &TvqHintMgr::OnTimer);
    FFadingAni = new QPropertyAnimation(this);
    FFadingAni->setPropertyName("windowOpacity");
    FFadingAni->setStartValue(Opacity);
    FFadingAni->setEndValue(0.0);
    FFadingAni->setDuration(FFadeMs);
    // When the fade ends, the panel is hidden and the current binding is forgotten.
    connect(FFadingAni, &QPropertyAnimation::finished, this, &TvqHintMgr::HideHint);
}

TvqHintMgr::~TvqHintMgr() {
    if (GInstance == this)
        GInstance = nullptr;
    FTimer.stop();
    FFadingAni->stop();
    // The hints made for no owner go with the manager; those of an owner stay with it, inert.
    const QList<TvqHintBinding*> bindings = FList.values();
    FList.clear();
    for (TvqHintBinding* b : bindings) {
        if (b->parent() == this)
            delete b;
        else
            b->FMgr = nullptr;
    }
    // The panel has no parent, so the manager deletes it here; delete does nothing if it was never
    // made.
    delete FPanel.data();
}

TvqHintMgr* TvqHintMgr::Instance() {
    return GInstance;
}

TvqHintPanel* TvqHintMgr::Panel() {
    // Made on first use, without a parent, so that closing a form never takes it along.
    if (!FPanel)
        FPanel = new TvqHintPanel();
    return FPanel;
}

void TvqHintMgr::SetDurations(int AShowMs, int AFadeMs) {
    FTimer.setInterval(AShowMs);
    FFadeMs = AFadeMs;
    FFadingAni->setDuration(AFadeMs);
}

void TvqHintMgr::Register(TvqHintBinding* ABinding) {
    FList.insert(ABinding->FKey, ABinding);
}

void TvqHintMgr::Unregister(TvqHintBinding* ABinding) {
    const auto it = FList.constFind(ABinding->FKey);
    // Inserting a second binding for the same control address replaces the first in FList, so the
    // check keeps the first from erasing the newer entry.
    if (it != FList.cend() && it.value() == ABinding)
        FList.erase(it);
    if (FCurBinding == ABinding)
        HideHint();
}

TvqHintBinding* TvqHintMgr::FindBinding(const QWidget* AControl) const {
    return FList.value(AControl, nullptr);
}

TvqHintBinding* TvqHintMgr::SetControlHint(QWidget* AControl, const QString& AText, QObject* AOwner,
                                           bool AFollow) {
    if (!AControl)
        return nullptr;
    QString text;
    try {
        // If translation throws, the text is used as given.
        text = t(AText);
    } catch (...) {
        text = AText;
    }
    // A control that is already bound keeps its binding, owner and follow flag; only the text
    // changes, on the panel too when the panel is showing this hint.
    if (TvqHintBinding* b = FindBinding(AControl)) {
        b->SetText(text);
        if (FCurBinding == b && FPanel)
            FPanel->SetText(text);
        return b;
    }
    // Without an owner the manager becomes the parent, so its destructor deletes the binding.
    return new TvqHintBinding(*this, AControl, text, AFollow, AOwner ? AOwner : this);
}

void TvqHintMgr::SetEnabled(bool AValue) {
    FEnabled = AValue;
    if (!AValue)
        CancelHint();
}

void TvqHintMgr::CancelHint() {
    if (FCurBinding)
        HideHint();
}

void TvqHintMgr::MouseEnter(TvqHintBinding& ABinding, QPoint AGlobalPos) {
    // A binding whose control is gone shows nothing.
    if (!FEnabled || !ABinding.FControl)
        return;
    QWidget* form = ABinding.FControl->window();
    // A fade in progress is stopped, so the panel shown below starts again at full Opacity; a
    // control in a hidden window hides any current hint instead.
    FFadingAni->stop();
    if (!form || !form->isVisible()) {
        HideHint();
        return;
    }
    FCurBinding = &ABinding;
    FCurParent = form;
    TvqHintPanel* panel = Panel();
    panel->SetText(ABinding.FText);
    PlacePanel(AGlobalPos);
    panel->setWindowOpacity(Opacity);
    panel->show();
    panel->raise();
    FTimer.start();
}

void TvqHintMgr::MouseLeave(TvqHintBinding& ABinding) {
    // A leave that comes after the next control's enter must not hide that control's hint.
    if (FEnabled && (FCurBinding == &ABinding || !FCurBinding))
        HideHint();
}

void TvqHintMgr::MouseMove(TvqHintBinding& ABinding, QPoint AGlobalPos) {
    // Only the binding whose hint is shown moves the panel, and only while the panel is visible.
    if (FEnabled && FCurParent && FCurBinding == &ABinding && FPanel && FPanel->isVisible())
        PlacePanel(AGlobalPos);
}

void TvqHintMgr::PlacePanel(QPoint AGlobalPos) {
    QWidget* form = FCurParent;
    TvqHintPanel* panel = Panel();
    // Placement is worked out in the form's coordinates and mapped back to global ones, since the
    // panel is a window of its own.
    const TvqHintPlacement p = VqPlaceHint(form->mapFromGlobal(AGlobalPos), form->size(), panel->size());
    panel->SetCalloutDown(p.CalloutDown);
    panel->move(form->mapToGlobal(p.TopLeft));
}

void TvqHintMgr::HideHint() {
    FTimer.stop();
    if (FFadingAni->state() != QAbstractAnimation::Stopped)
        FFadingAni->stop();
    if (FPanel)
        FPanel->hide();
    FCurBinding = nullptr;
    FCurParent = nullptr;
}

void TvqHintMgr::OnTimer() {
    // There is nothing to fade if the panel was hidden in the meantime or is already transparent.
    if (!FPanel || !FPanel->isVisible() || FPanel->windowOpacity() == 0)
        return;
    // The target is set at each fade, because the panel is only made on first use.
    FFadingAni->setTargetObject(FPanel);
    FFadingAni->start();
}
