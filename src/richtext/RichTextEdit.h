#pragma once

#include "richtext/QtClipboard.h"
#include "richtext/RTLayoutCache.h"
#include "richtext/RichText.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

// The rich-text editor control: shows the paragraphs of the document it owns in a scrolling
// column and turns keys, the mouse and input methods into the document's editing commands. It
// learns of every change through IvqRTView alone; the document's own events stay free for the host.
//
// Layout is incremental: a change lays out again only the paragraphs it names and moves the tops
// after them; the paragraphs in view are laid out at once, the others are measured in slices of a
// few milliseconds while the program is idle, and layouts far from the view are dropped (their
// heights are kept). Positions in the control are viewport pixels; "document" coordinates have
// their origin at the text area's top-left, the scroll position not subtracted.
class TvqRichTextEdit : public QAbstractScrollArea, public IvqRTView {
    Q_OBJECT
public:
    explicit TvqRichTextEdit(QWidget* AParent = nullptr);
    ~TvqRichTextEdit() override;

    TvqRichText& Doc() { return *FDoc; }
    const TvqRichText& Doc() const { return *FDoc; }
    // Reads a body and shows it from its start; the idle watch starts over. Raises what the
    // document raises on a bad body (what was read so far is shown).
    void LoadFromStream(const QByteArray& ABody);

    // --- look and modes
    static constexpr int FMarging = 24; // between the frame and the text area, on every side
    static constexpr int ScrollbarWidth = 12;
    static constexpr int ContentSpacing = 8; // the white "content" area reaches this far round the text
    static constexpr quint32 FrameColor = 0xFFF9F9F9u;
    bool ReadOnly() const { return FDoc->ReadOnly(); }
    void SetReadOnly(bool AValue);
    bool InspectorMode() const { return FInspectorMode; }
    void SetInspectorMode(bool AValue);
    bool PrintMode() const { return FPrintMode; }
    void SetPrintMode(bool AValue);
    quint32 BackgroundColor() const { return FBackColor; }
    void SetBackgroundColor(quint32 AColor);
    quint32 BorderColor() const { return FBorderColor; }
    void SetBorderColor(quint32 AColor);
    // The frame's colour now: the border colour with the focus, else the background colour.
    quint32 FrameSideColor() const { return FFrameColor; }
    int ScrollStep() const { return FScrollStep; }
    void SetScrollStep(int AStep) { FScrollStep = AStep; }

    // --- idle watch: after IdleInterval ms without a change OnEnterIdle is raised; the first
    // change after that raises OnExitIdle
    bool IdleWatch() const { return FIdleWatch; }
    void SetIdleWatch(bool AValue);
    void SetIdleInterval(int AMs);
    int IdleInterval() const;
    bool IsIdleTimerActive() const;
    void InitIdleTimer();
    void RestartIdleTimer();
    // The worker's period (500 ms): it finishes a relayout a resize left over.
    void SetWorkerInterval(int AMs);

    // --- geometry
    // The text area's size; 0 before the control is shown for the first time.
    int InnerWidth() const;
    int InnerHeight() const;
    QRect TextAreaRect() const;
    float Scrollpos() const { return FVPos; }
    void SetScrollpos(float AValue);
    // Lays out what changed and what is in view, places the paragraphs, the scroll range and the
    // caret, and repaints. Runs by itself after every change; callers that read geometry at once
    // call it first.
    void ContentChanged();
    void ForceRefresh() { ContentChanged(); }
    void CalcParaPos() { ContentChanged(); }
    void CalcScrollbarSize();
    void CalcVisiblePara();
    int FirstVisiblePara() const { return FFirstVisiblePara; }
    int LastVisiblePara() const { return FLastVisiblePara; }
    float MaxParaVisiblePos() const;
    // Runs the pending idle slices now (until every height is measured).
    void FinishLayout();
    bool LayoutComplete() const { return FCache->Unmeasured() == 0; }
    const TvqRTLayoutCache& Layouts() const { return *FCache; }
    // The text area's top-left of a paragraph's layout in viewport pixels.
    QPointF ParaOrigin(int AIndex) const;

    // --- caret and hit testing (document coordinates unless said otherwise)
    QRectF CaretRect() const { return FCaret; } // document coordinates
    QRect CaretViewportRect() const;
    void UpdateCaretPixelPos();
    void MakeCaretVisible();
    bool PointWithinTextArea(const QPoint& APoint) const; // viewport coordinates
    QPointF ToDocument(const QPoint& APoint) const;       // viewport to document
    int GetParaAt(float AY) const;
    bool SetCurParaAt(float AY);
    bool SetNearestParaAt(float AY);
    bool MoveCaretToPixelPos(float AX, float AY);
    void MoveCaretToNearestPixelPos(float AX, float AY);
    // The caret's target one line up (ADirection -1) or down (1), at the caret's x: (paragraph,
    // position), or false at the document's edge.
    bool CaretLineTarget(int ADirection, int& APara, qint32& APos);
    void MoveCaretUp(bool AShift = false);
    void MoveCaretDown(bool AShift = false);
    // The selection's rectangles in document coordinates.
    QList<QRectF> GetSelectedRegion();
    // The meta at a point and, in APara, the paragraph it belongs to.
    TvqRTMeta* MetaAt(const QPointF& ADocPoint, const TvqRTPara** APara = nullptr);
    TvqRTMeta* CurMeta() const { return FDoc->GetCurMeta(); }
    TvqRTMeta* HoveredMeta() const { return FHoveredMeta; }

    // --- clipboard: the system clipboard unless a host or a test plugs in another (not owned)
    void SetClipboardBackend(IvqClipboardBackend* ABackend);
    // Ctrl+C, Ctrl+X and Ctrl+V. A paste the document refuses to read leaves it as it was and
    // reports the error's text through OnClipboardError.
    bool Copy();
    bool Cut();
    bool Paste();
    std::function<void(TvqRichTextEdit*, const QString&)> OnClipboardError;

    // --- events; the sender is the control
    std::function<void(TvqRichTextEdit*, TvqRTMeta*, int, int, Qt::KeyboardModifiers)> OnMouseOverMeta;
    std::function<void(TvqRichTextEdit*, TvqRTMeta*, int, int, Qt::KeyboardModifiers)> OnClickedMeta;
    std::function<void(TvqRichTextEdit*, int, Qt::KeyboardModifiers)> OnSpecialKeyPressed;
    // The context menu: raised after the press handler returned, at the press's global position.
    std::function<void(TvqRichTextEdit*, const QPoint&)> OnPopupMenu;
    std::function<void(TvqRichTextEdit*)> OnEnterIdle;
    std::function<void(TvqRichTextEdit*)> OnExitIdle;

    // --- IvqRTView
    void ParaLayoutChanged(TvqRTPara* APara) override;
    void MetaChanged(TvqRTPara* APara, TvqRTMeta* AMeta) override;
    void RefreshView() override;
    float ParaLayoutHeight(const TvqRTPara* APara) const override;
    void ParasInserted(int AIndex, int ACount) override;
    void ParasRemoved(int AIndex, int ACount) override;
    void ParaMoved(int AFrom, int ATo) override;
    void CaretChanged() override;
    void SelectionChanged() override;

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override;

protected:
    bool event(QEvent* AEvent) override;
    bool focusNextPrevChild(bool ANext) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void inputMethodEvent(QInputMethodEvent* AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;

private:
    void ScheduleLayout();
    // Places the paragraphs from FPlaceFrom on and lays out those in view until nothing moves.
    void SettleVisible();
    void IdleSlice();
    void DropFarLayouts();
    void OnIdleTimeout();
    void OnWorker();
    void ApplyScrollbar();
    bool HandleShortcut(QKeyEvent* AEvent);
    // Opens the context menu once the current event has returned, at AGlobal or, without one, under
    // the caret (the keyboard's way in).
    void PostPopupMenu(std::optional<QPoint> AGlobal);
    void PaintParagraph(QPainter& APainter, int AIndex, const QPointF& AOrigin);
    void PaintMeta(QPainter& APainter, const TvqRTMeta& AMeta, const QPointF& AOrigin);
    void PaintSelection(QPainter& APainter, const QPointF& AOrigin);
    void UpdateHover(const QPoint& APos, Qt::KeyboardModifiers AModifiers);
    void DragTo(const QPoint& APos);
    void NotifyAccessibleCaret();
    void NotifyAccessibleText();
    qint32 ModelToLayoutPos(int AIndex, qint32 APos) const;

    TvqQtClipboard FSystemClipboard;
    std::unique_ptr<TvqRichText> FDoc;
    std::unique_ptr<TvqRTLayoutCache> FCache;
    float FVPos = 0.0f;
    int FScrollStep = 2;
    int FFirstVisiblePara = -1;
    int FLastVisiblePara = -1;
    quint32 FBackColor = 0xFFFFFFFFu;
    quint32 FBorderColor = 0xFF6495EDu;
    quint32 FFrameColor = 0xFFFFFFFFu;
    bool FResized = false;
    bool FRefreshNeeded = false;
    bool FHasStyleApplied = false;
    bool FMouseIsDown = false;
    bool FDragging = false;
    bool FIgnoreEventsUntilMouseUp = false;
    // Set when a key press opened the menu: the platform may follow the Menu key (or Shift+F10 on
    // Windows) with a context-menu event of its own, which must not open a second one.
    bool FMenuFromKey = false;
    bool FInspectorMode = false;
    bool FPrintMode = false;
    bool FIdleWatch = false;
    bool FLayoutScheduled = false;
    bool FCaretDirty = true;
    bool FSettingScrollbar = false;
    TvqRTMeta* FHoveredMeta = nullptr;
    const TvqRTPara* FHoveredPara = nullptr; // the paragraph that owns FHoveredMeta
    QRectF FCaret{0, 0, 2, vqDefaultFontSize};
    // Paragraphs named by the document since the last layout; the lowest index whose top may move.
    std::vector<TvqRTPara*> FDirty;
    std::vector<TvqRTPara*> FFresh; // inserted since: their heights are still to be estimated
    bool FChanged = false;          // content changed since the last layout (the idle watch restarts)
    int FPlaceFrom = -1;
    int FMeasureCursor = 0;
    // The first paragraph in view and how far the view's top lies below its top: kept in place when
    // heights above it change.
    const TvqRTPara* FAnchorPara = nullptr;
    float FAnchorOffset = 0.0f;
    QTimer FIdleTimer;
    QTimer FBWorker;
    QTimer FSliceTimer;
    int FPreeditCursor = 0;
};
