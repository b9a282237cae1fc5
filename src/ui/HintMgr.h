#pragma once

// Hints: a small callout panel that explains a control. It appears where the mouse enters the
// control, may follow the mouse, fades out after three seconds and goes when the mouse leaves.
//
//   TvqHintMgr::Instance()->SetControlHint(btUp, "Move link up");            // lives with the control
//   mgr.SetControlHint(tile, note->DisplayName(), tile, /*follow*/ true);    // dies with its owner
//
// A hint binding belongs to its owner (a QObject given to SetControlHint), else to the manager,
// and to nothing else; it watches its control through an event filter that never consumes an
// event, so the control's own mouse handlers always run, hints on or off. It goes when its owner
// or its control goes, and gives the control back as it was (mouse tracking, accessible
// description). The hint text is also the control's accessible description.
//
// The panel is a window of its own (frameless, never activated, transparent to the mouse) that
// the manager alone owns and never re-parents, so no form takes it along when it closes.
// Main thread only.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class TvqHintMgr;

class TvqHintPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 200;
    static constexpr int Height = 104;
    static constexpr int CalloutOffset = 20;
    static constexpr int CalloutHeight = 8;
    static constexpr int Margin = 6;
    static constexpr int FontPixelSize = 12;

    TvqHintPanel();
    void SetText(const QString& AText);
    QString Text() const;
    void SetCalloutDown(bool AValue);
    bool CalloutDown() const { return FCalloutDown; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QRect BodyRect() const;
    void Relayout();

    QLabel* FLabel;
    bool FCalloutDown = false;
};

class TvqHintBinding : public QObject {
    Q_OBJECT
public:
    TvqHintBinding(TvqHintMgr& AMgr, QWidget* AControl, const QString& AText, bool AFollow, QObject* AOwner);
    ~TvqHintBinding() override;

    QWidget* Control() const { return FControl; }
    const QString& Text() const { return FText; }
    void SetText(const QString& AText);
    bool Follow() const { return FFollow; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    friend class TvqHintMgr;
    QPointer<TvqHintMgr> FMgr;
    QPointer<QWidget> FControl;
    // The control's address, the manager's key for the binding even once the control is gone.
    const QWidget* FKey;
    QString FText;
    bool FFollow;
    bool FHadTracking = false;
    QString FOldDescription;
};

class TvqHintMgr : public QObject {
    Q_OBJECT
public:
    static constexpr double Opacity = 0.8;
    static constexpr int ShowMs = 3000;
    static constexpr int FadeMs = 500;

    explicit TvqHintMgr(QObject* AParent = nullptr);
    ~TvqHintMgr() override;

    // The manager made first and still alive (the program's), or null.
    static TvqHintMgr* Instance();

    // Gives the control a hint (the text is translated). A control that has one already only
    // gets the new text. AOwner null: the hint lives as long as the control (or the manager).
    TvqHintBinding* SetControlHint(QWidget* AControl, const QString& AText, QObject* AOwner = nullptr,
                                   bool AFollow = false);
    // Hides the hint shown, if any.
    void CancelHint();
    bool Enabled() const { return FEnabled; }
    // Off: no hint is shown (one showing is hidden).
    void SetEnabled(bool AValue);
    TvqHintBinding* FindBinding(const QWidget* AControl) const;
    int BindingCount() const { return int(FList.size()); }

    // How long a hint stays before it fades, and how long the fade takes (tests shorten them).
    void SetDurations(int AShowMs, int AFadeMs);

    // State, for tests and diagnostics.
    TvqHintPanel* Panel();
    TvqHintBinding* CurrentBinding() const { return FCurBinding; }
    QWidget* CurrentForm() const { return FCurParent; }

private:
    friend class TvqHintBinding;
    void Register(TvqHintBinding* ABinding);
    void Unregister(TvqHintBinding* ABinding);
    void MouseEnter(TvqHintBinding& ABinding, QPoint AGlobalPos);
    void MouseLeave(TvqHintBinding& ABinding);
    void MouseMove(TvqHintBinding& ABinding, QPoint AGlobalPos);
    void PlacePanel(QPoint AGlobalPos);
    void HideHint();
    void OnTimer();

    QHash<const QWidget*, TvqHintBinding*> FList;
    QPointer<TvqHintBinding> FCurBinding;
    QPointer<QWidget> FCurParent;
    QPointer<TvqHintPanel> FPanel;
    QTimer FTimer;
    QPropertyAnimation* FFadingAni = nullptr;
    bool FEnabled = true;
    int FFadeMs = FadeMs;
};
