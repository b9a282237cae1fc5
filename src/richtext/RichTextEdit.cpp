/*
 * A scroll-area widget that shows, edits and paints a TvqRichText document, whose paragraph
 * layouts, heights and positions live in a TvqRTLayoutCache. The document reports changes through
 * the view callbacks, which queue paragraphs in FFresh and FDirty, lower FPlaceFrom and schedule
 * one queued ContentChanged; that call estimates new heights, measures the paragraphs in view
 * through SettleVisible, places the caret and sizes the scroll bar. Paragraphs still unmeasured
 * are measured in short timer slices by IdleSlice, and layouts far from the view are dropped again
 * after painting. Key, mouse, input-method and clipboard events are turned into document calls and
 * end in ContentChanged, while an idle timer reports activity and idleness to the host.
 */
#include "richtext/RichTextEdit.h"

#include "core/Exception.h"
#include "core/LocaleMgr.h"
#include "richtext/RTEditAccessible.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Bodies name the fonts of the system they were written on; the families stay as stored and the
// ones every body uses are mapped onto this system's own sans and monospace fonts.
void InstallFontSubstitutions() {
    // The static initialiser runs once per process, so only the first editor installs the
    // substitutions, and a name that already has substitutes keeps them.
    static const bool done = [] {
        const QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        const QString mono = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        for (const char* name : {"Segoe UI", "Calibri"})
            if (QFont::substitutes(QLatin1String(name)).isEmpty())
                QFont::insertSubstitution(QLatin1String(name), sans);
        if (QFont::substitutes(QStringLiteral("Courier New")).isEmpty())
            QFont::insertSubstitution(QStringLiteral("Courier New"), mono);
        return true;
    }();
    Q_UNUSED(done);
}

// Colours are stored as 0xAARRGGBB words with alpha in the top byte, the layout QColor::fromRgba
// reads.
QColor Argb(quint32 AColor) {
    return QColor::fromRgba(AColor);
}

// A slice of idle layout work: short enough that input never waits for it.
constexpr qint64 vqSliceMs = 4;

} // namespace

TvqRichTextEdit::TvqRichTextEdit(QWidget* AParent)
    : QAbstractScrollArea(AParent), FDoc(std::make_unique<TvqRichText>()) {
    InstallFontSubstitutions();
    VqInstallRTEditAccessibility();
    // The cache reads fonts and styles from the document's style manager.
    FCache = std::make_unique<TvqRTLayoutCache>(FDoc->StyleMgr());
    // Registering as the view is what routes the document's change callbacks into this widget.
    FDoc->SetView(this);
    FDoc->SetClipboard(&FSystemClipboard);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Without key compression every key press arrives as an event of its own.
    setAttribute(Qt::WA_KeyCompression, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setObjectName(QStringLiteral("background"));
    viewport()->setObjectName(QStringLiteral("content"));
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setObjectName(QStringLiteral("scrollbar"));
    verticalScrollBar()->setFixedWidth(ScrollbarWidth);
    setAccessibleName(t(QStringLiteral("Note text")));
    verticalScrollBar()->setAccessibleName(t(QStringLiteral("Scroll bar")));
    // The frame starts in the background colour because the widget has no focus yet.
    FFrameColor = FBackColor;

    // The idle timer fires once after a second without changes, the worker checks every half
    // second for a pending resize, and the slice timer runs IdleSlice at the next turn of the
    // event loop.
    FIdleTimer.setSingleShot(true);
    FIdleTimer.setInterval(1000);
    connect(&FIdleTimer, &QTimer::timeout, this, [this] { OnIdleTimeout(); });
    FBWorker.setInterval(500);
    connect(&FBWorker, &QTimer::timeout, this, [this] { OnWorker(); });
    FBWorker.start();
    FSliceTimer.setSingleShot(true);
    FSliceTimer.setInterval(0);
    connect(&FSliceTimer, &QTimer::timeout, this, [this] { IdleSlice(); });
}

TvqRichTextEdit::~TvqRichTextEdit() {
    // The timers stop and the document drops its view and clipboard pointers while every member is
    // still alive; FSystemClipboard is one of those members.
    FIdleTimer.stop();
    FBWorker.stop();
    FSliceTimer.stop();
    FDoc->SetView(nullptr);
    FDoc->SetClipboard(nullptr);
}

// ---------------------------------------------------------------- clipboard

void TvqRichTextEdit::SetClipboardBackend(IvqClipboardBackend* ABackend) {
    // A null backend brings back the built-in system clipboard, so the document has a clipboard
    // for as long as the editor lives.
    FDoc->SetClipboard(ABackend ? ABackend : &FSystemClipboard);
}

bool TvqRichTextEdit::Copy() {
    return FDoc->ClipboardCopy();
}

bool TvqRichTextEdit::Cut() {
    // A read-only editor refuses to cut even where the document itself would allow it.
    return !ReadOnly() && FDoc->ClipboardCut();
}

bool TvqRichTextEdit::Paste() {
    if (ReadOnly())
        return false;
    // Only exceptions derived from std::exception are caught and reported; others leave this
    // method.
    try {
        return FDoc->ClipboardPaste();
    } catch (const std::exception& AError) {
        // The document rolled the paste back; the host says why.
        if (OnClipboardError)
            OnClipboardError(this, QString::fromUtf8(AError.what()));
        return false;
    }
}

void TvqRichTextEdit::LoadFromStream(const QByteArray& ABody) {
    // Scroll position, anchor, hover and pre-edit point into the old body, so they are reset
    // before it is replaced.
    FVPos = 0;
    FAnchorPara = nullptr;
    FAnchorOffset = 0;
    FHoveredMeta = nullptr;
    FCache->SetPreedit(nullptr, 0, QString(), {});
    try {
        FDoc->LoadFromStream(ABody, true, true);
    } catch (...) {
        // The view is relaid out even after a failed load so it matches whatever the document now
        // holds.
        ContentChanged();
        throw;
    }
    ContentChanged();
    // The idle countdown starts afresh for the new body, and only while idle watching is on.
    FIdleTimer.stop();
    if (FIdleWatch)
        FIdleTimer.start();
}

// ---------------------------------------------------------------- modes and look

void TvqRichTextEdit::SetReadOnly(bool AValue) {
    FDoc->SetReadOnly(AValue);
    // Input methods are switched off with editing, and accessibility clients are told that the
    // read-only state changed.
    setAttribute(Qt::WA_InputMethodEnabled, !AValue);
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.readOnly = true;
        QAccessibleStateChangeEvent ev(this, changed);
        QAccessible::updateAccessibility(&ev);
    }
}

void TvqRichTextEdit::SetInspectorMode(bool AValue) {
    FInspectorMode = AValue;
    viewport()->update();
}

void TvqRichTextEdit::SetPrintMode(bool AValue) {
    FPrintMode = AValue;
    viewport()->update();
}

void TvqRichTextEdit::SetBackgroundColor(quint32 AColor) {
    FBackColor = AColor;
    // The frame takes the background colour while unfocused and the border colour while focused,
    // as the focus handlers also do.
    if (!hasFocus())
        FFrameColor = AColor;
    viewport()->update();
}

void TvqRichTextEdit::SetBorderColor(quint32 AColor) {
    FBorderColor = AColor;
    if (hasFocus())
        FFrameColor = AColor;
    viewport()->update();
}

QSize TvqRichTextEdit::sizeHint() const {
    return QSize(400, 300);
}

// ---------------------------------------------------------------- idle watch and worker

void TvqRichTextEdit::SetIdleWatch(bool AValue) {
    FIdleWatch = AValue;
    // Turning the watch on starts nothing; the countdown begins with the next change or
    // InitIdleTimer.
    if (!AValue)
        FIdleTimer.stop();
}

void TvqRichTextEdit::SetIdleInterval(int AMs) {
    FIdleTimer.setInterval(AMs);
}

int TvqRichTextEdit::IdleInterval() const {
    return FIdleTimer.interval();
}

bool TvqRichTextEdit::IsIdleTimerActive() const {
    return FIdleTimer.isActive();
}

void TvqRichTextEdit::InitIdleTimer() {
    FIdleTimer.stop();
    if (FIdleWatch)
        FIdleTimer.start();
}

void TvqRichTextEdit::RestartIdleTimer() {
    // Changes during a load or update do not count as activity.
    if (!FIdleWatch || FDoc->IsLoading() || FDoc->IsUpdating())
        return;
    // OnExitIdle fires only for the first change after an idle period, not for every keystroke
    // that restarts the countdown.
    const bool wasIdle = !FIdleTimer.isActive();
    FIdleTimer.start();
    if (wasIdle && OnExitIdle)
        OnExitIdle(this);
}

void TvqRichTextEdit::OnIdleTimeout() {
    FIdleTimer.stop();
    // Paragraphs whose spell check was still pscUpdating are marked pscNeedsSpellCheck once the
    // user stops typing.
    for (int i = 0; i < FDoc->ParaCount(); ++i) {
        TvqRTPara* p = FDoc->GetPara(i);
        if (p->GetSpellCheckStatus() == pscUpdating)
            p->SetSpellCheckStatus(pscNeedsSpellCheck);
    }
    if (OnEnterIdle)
        OnEnterIdle(this);
}

void TvqRichTextEdit::SetWorkerInterval(int AMs) {
    FBWorker.setInterval(AMs);
}

void TvqRichTextEdit::OnWorker() {
    // Only a resize that has not yet been laid out is handled, which covers resizes that arrived
    // while ContentChanged returned early during a load or update.
    if (!FHasStyleApplied || FDoc->IsLoading() || FDoc->IsUpdating() || !FResized)
        return;
    FResized = false;
    ContentChanged();
}

// ---------------------------------------------------------------- IvqRTView

void TvqRichTextEdit::ScheduleLayout() {
    // Many changes in one event produce a single queued ContentChanged; a direct call clears
    // FLayoutScheduled first, which turns the queued one into a no-op.
    if (FLayoutScheduled)
        return;
    FLayoutScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (FLayoutScheduled)
                ContentChanged();
        },
        Qt::QueuedConnection);
}

void TvqRichTextEdit::ParaLayoutChanged(TvqRTPara* APara) {
    // The hovered meta may be one the change deleted: forget it rather than keep a freed pointer.
    if (APara == FHoveredPara && APara->IndexOfMeta(FHoveredMeta) < 0) {
        FHoveredMeta = nullptr;
        FHoveredPara = nullptr;
    }
    // The same paragraph may be queued more than once before ContentChanged drains the list.
    FDirty.push_back(APara);
    FChanged = true;
    ScheduleLayout();
}

void TvqRichTextEdit::MetaChanged(TvqRTPara* APara, TvqRTMeta* AMeta) {
    Q_UNUSED(AMeta);
    const int i = FCache->IndexOf(APara);
    if (i >= 0)
        FCache->At(i).MetricBuild = 0; // recomputed from the layout before the next paint
    // The viewport is repainted as well, since a meta can change how the text looks without
    // changing its layout.
    ScheduleLayout();
    viewport()->update();
}

void TvqRichTextEdit::RefreshView() {
    FRefreshNeeded = true;
    ScheduleLayout();
}

float TvqRichTextEdit::ParaLayoutHeight(const TvqRTPara* APara) const {
    const int i = FCache->IndexOf(APara);
    // A paragraph not in the cache has height 0.
    return i >= 0 ? FCache->At(i).TextHeight : 0.0f;
}

void TvqRichTextEdit::ParasInserted(int AIndex, int ACount) {
    // The new paragraphs must already sit in the document at AIndex to AIndex+ACount-1; they are
    // queued in FFresh so ContentChanged gives them an estimated height.
    std::vector<TvqRTPara*> paras;
    paras.reserve(size_t(ACount));
    for (int i = AIndex; i < AIndex + ACount; ++i) {
        paras.push_back(FDoc->GetPara(i));
        FFresh.push_back(paras.back());
    }
    FCache->Insert(AIndex, paras);
    // Placement restarts from the lowest index changed since the last layout; -1 means nothing to
    // place.
    FPlaceFrom = FPlaceFrom < 0 ? AIndex : std::min(FPlaceFrom, AIndex);
    FChanged = true;
    ScheduleLayout();
}

void TvqRichTextEdit::ParasRemoved(int AIndex, int ACount) {
    if (ACount <= 0)
        return;
    // The paragraphs are freed once this returns: forget every pointer to them.
    if (ACount == FCache->Count()) {
        FDirty.clear();
        FFresh.clear();
        FHoveredMeta = nullptr;
        FHoveredPara = nullptr;
        FAnchorPara = nullptr;
    } else {
        // The removed paragraphs are collected from the cache entries, which is why the cache is
        // shrunk only afterwards.
        QSet<const TvqRTPara*> gone;
        for (int i = AIndex; i < AIndex + ACount; ++i)
            gone.insert(FCache->At(i).Para);
        auto isGone = [&](const TvqRTPara* p) {
            return gone.contains(p);
        };
        std::erase_if(FDirty, isGone);
        std::erase_if(FFresh, isGone);
        if (gone.contains(FAnchorPara))
            FAnchorPara = nullptr;
        if (gone.contains(FHoveredPara)) {
            FHoveredMeta = nullptr;
            FHoveredPara = nullptr;
        }
    }
    // A pre-edit belonging to a removed paragraph is discarded with it.
    if (FCache->PreeditPara()) {
        for (int i = AIndex; i < AIndex + ACount; ++i)
            if (FCache->At(i).Para == FCache->PreeditPara())
                FCache->SetPreedit(nullptr, 0, QString(), {});
    }
    FCache->Remove(AIndex, ACount);
    FPlaceFrom = FPlaceFrom < 0 ? AIndex : std::min(FPlaceFrom, AIndex);
    FChanged = true;
    ScheduleLayout();
}

void TvqRichTextEdit::ParaMoved(int AFrom, int ATo) {
    FCache->Move(AFrom, ATo);
    // Paragraphs between the two indices change position, so placement restarts from the lower
    // one.
    const int from = std::min(AFrom, ATo);
    FPlaceFrom = FPlaceFrom < 0 ? from : std::min(FPlaceFrom, from);
    FChanged = true;
    ScheduleLayout();
}

void TvqRichTextEdit::CaretChanged() {
    // The caret is placed and scrolled into view in the next ContentChanged rather than at once.
    FCaretDirty = true;
    ScheduleLayout();
}

void TvqRichTextEdit::SelectionChanged() {
    viewport()->update();
}

// ---------------------------------------------------------------- layout

int TvqRichTextEdit::InnerWidth() const {
    // Width inside FMarging on both sides, 0 before the first show and never negative.
    return FHasStyleApplied ? std::max(viewport()->width() - 2 * FMarging, 0) : 0;
}

int TvqRichTextEdit::InnerHeight() const {
    return FHasStyleApplied ? std::max(viewport()->height() - 2 * FMarging, 0) : 0;
}

QRect TvqRichTextEdit::TextAreaRect() const {
    return QRect(FMarging, FMarging, InnerWidth(), InnerHeight());
}

QPointF TvqRichTextEdit::ParaOrigin(int AIndex) const {
    const TvqRTPara* p = FDoc->GetPara(AIndex);
    // The paragraph's top-left corner in viewport coordinates; an index with no paragraph uses
    // position 0.
    return QPointF(FMarging, FMarging + (p ? p->VPos() : 0.0f) - FVPos);
}

void TvqRichTextEdit::ContentChanged() {
    // The flag clears before the early return, so the queued call does nothing; the queued
    // paragraphs and FPlaceFrom are kept for the next call that gets past the guard.
    FLayoutScheduled = false;
    if (!FHasStyleApplied || FDoc->IsLoading() || FDoc->IsUpdating())
        return;
    // A changed wrap width invalidates every height, so placement restarts from the first
    // paragraph.
    if (FCache->SetInnerWidth(float(InnerWidth())))
        FPlaceFrom = 0; // every height is an estimate again; the ones in view are measured below
    // New paragraphs get an estimated height rather than a measured one; SettleVisible measures
    // those in view and IdleSlice the rest.
    for (TvqRTPara* p : FFresh) {
        const int i = FCache->IndexOf(p);
        if (i >= 0) {
            FCache->Invalidate(i);
            FCache->At(i).TextHeight = FCache->Estimate(*p);
            FPlaceFrom = FPlaceFrom < 0 ? i : std::min(FPlaceFrom, i);
        }
    }
    FFresh.clear();
    // A changed paragraph moves the ones after it only when its space changes (a line more or less,
    // hidden or shown): typing inside a line never walks the rest of the note.
    for (TvqRTPara* p : FDirty) {
        const int i = FCache->IndexOf(p);
        if (i >= 0) {
            FCache->Invalidate(i);
            if (FCache->StepMoved(i))
                FPlaceFrom = FPlaceFrom < 0 ? i : std::min(FPlaceFrom, i);
        }
    }
    FDirty.clear();
    // The idle timer and accessibility text event are signalled once per batch of changes, not
    // once per paragraph.
    if (FChanged) {
        FChanged = false;
        RestartIdleTimer();
        NotifyAccessibleText();
    }
    SettleVisible();
    UpdateCaretPixelPos();
    // When scrolling to the caret moved the view, the newly visible paragraphs are measured, which
    // can shift the caret's y, so the caret is placed and brought into view once more.
    if (FCaretDirty) {
        FCaretDirty = false;
        const float before = FVPos;
        MakeCaretVisible();
        if (FVPos != before) {
            SettleVisible();
            UpdateCaretPixelPos();
            MakeCaretVisible();
        }
        NotifyAccessibleCaret();
    }
    CalcScrollbarSize();
    // Paragraphs still unmeasured are left to the slice timer.
    if (FCache->Unmeasured() > 0 && !FSliceTimer.isActive())
        FSliceTimer.start();
    FRefreshNeeded = false;
    viewport()->update();
}

void TvqRichTextEdit::SettleVisible() {
    // Measuring can change heights, which moves the later paragraphs and can change which ones are
    // visible, so placing and measuring repeat until nothing moves, for at most 8 passes.
    for (int pass = 0; pass < 8; ++pass) {
        if (FPlaceFrom >= 0) {
            FCache->PlaceFrom(FPlaceFrom);
            FPlaceFrom = -1;
        }
        // The anchor keeps the top paragraph at the same offset in the view: anchored at VPos 500
        // with offset 20, growth of 40 above it gives VPos 540 and FVPos 560.
        if (FAnchorPara) {
            const int a = FCache->IndexOf(FAnchorPara);
            if (a >= 0)
                FVPos = FAnchorPara->VPos() + FAnchorOffset;
        }
        // The scroll position stays between 0 and the cached bottom minus the view height.
        const float maxPos = std::max(FCache->Bottom() - float(InnerHeight()), 0.0f);
        FVPos = std::clamp(FVPos, 0.0f, maxPos);
        CalcVisiblePara();
        bool moved = false;
        // Hidden paragraphs are neither measured nor able to move the others here.
        for (int i = FFirstVisiblePara; i >= 0 && i <= FLastVisiblePara; ++i) {
            if (FCache->At(i).Para->IsHidden())
                continue;
            FCache->Measure(i);
            if (FCache->StepMoved(i)) {
                moved = true;
                FPlaceFrom = FPlaceFrom < 0 ? i : std::min(FPlaceFrom, i);
            }
        }
        if (!moved)
            return;
    }
}

void TvqRichTextEdit::CalcVisiblePara() {
    // With no paragraphs nothing is visible and the anchor is cleared.
    const int count = FCache->Count();
    if (count == 0) {
        FFirstVisiblePara = FLastVisiblePara = -1;
        FAnchorPara = nullptr;
        return;
    }
    // The first paragraph whose bottom reaches the scroll position.
    auto& cache = *FCache;
    // Binary search over VPos plus step, which rises with the index: with steps of 100 and FVPos
    // 250, the bottoms are 100, 200 and 300, so paragraph 2 is first.
    int lo = 0, hi = count - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (cache.At(mid).Para->VPos() + cache.Step(mid) >= FVPos && cache.Step(mid) > 0)
            hi = mid;
        else if (cache.At(mid).Para->VPos() + cache.Step(mid) >= FVPos)
            hi = mid; // a hidden paragraph at the boundary: the first candidate is not after it
        else
            lo = mid + 1;
    }
    FFirstVisiblePara = lo;
    const float bottom = FVPos + float(InnerHeight());
    // The last visible paragraph is the last one whose top lies at or above the view's bottom
    // edge.
    int last = lo;
    while (last + 1 < count && cache.At(last + 1).Para->VPos() <= bottom)
        ++last;
    FLastVisiblePara = last;
    // The first visible paragraph becomes the anchor that SettleVisible keeps in place.
    FAnchorPara = cache.At(lo).Para;
    FAnchorOffset = FVPos - FAnchorPara->VPos();
}

void TvqRichTextEdit::CalcScrollbarSize() {
    // The flag makes scrollContentsBy ignore the value change caused here, so the rounded bar
    // value never overwrites FVPos.
    FSettingScrollbar = true;
    QScrollBar* bar = verticalScrollBar();
    const int view = InnerHeight();
    // The range spans the content height minus the view: a bottom of 1234.5 and a view of 400 give
    // a maximum of 835.
    bar->setRange(0, std::max(int(std::ceil(FCache->Bottom())) - view, 0));
    bar->setPageStep(std::max(view, 1));
    bar->setSingleStep(20);
    bar->setValue(int(std::lround(FVPos)));
    FSettingScrollbar = false;
}

float TvqRichTextEdit::MaxParaVisiblePos() const {
    // The bottom of the last paragraph shown, measured to the end of its text; 0 when every
    // paragraph is hidden.
    for (int i = FCache->Count() - 1; i >= 0; --i) {
        const TvqRTLayoutCache::TEntry& e = FCache->At(i);
        if (!e.Para->IsHidden())
            return e.Para->VPos() + e.TextHeight;
    }
    return 0.0f;
}

void TvqRichTextEdit::SetScrollpos(float AValue) {
    const float maxPos = std::max(FCache->Bottom() - float(InnerHeight()), 0.0f);
    FVPos = std::clamp(AValue, 0.0f, maxPos);
    // Clearing the anchor stops SettleVisible from restoring the old position.
    FAnchorPara = nullptr;
    SettleVisible();
    CalcScrollbarSize();
    viewport()->update();
}

void TvqRichTextEdit::scrollContentsBy(int ADx, int ADy) {
    Q_UNUSED(ADx);
    Q_UNUSED(ADy);
    // Changes made by CalcScrollbarSize come back here and are ignored; only moves of the scroll
    // bar by the user set FVPos.
    if (FSettingScrollbar)
        return;
    FVPos = float(verticalScrollBar()->value());
    FAnchorPara = nullptr;
    SettleVisible();
    viewport()->update();
}

void TvqRichTextEdit::IdleSlice() {
    // Measures unmeasured paragraphs round-robin from FMeasureCursor, where the last slice
    // stopped, for about vqSliceMs milliseconds per call.
    if (!FHasStyleApplied || FDoc->IsLoading() || FDoc->IsUpdating() || FCache->Count() == 0)
        return;
    QElapsedTimer clock;
    clock.start();
    const int count = FCache->Count();
    // Layouts more than 50 paragraphs from the view are dropped once measured, so only their
    // heights stay in memory.
    const int keepFrom = FFirstVisiblePara - 50, keepTo = FLastVisiblePara + 50;
    int lowest = -1;
    for (int n = 0; n < count && FCache->Unmeasured() > 0; ++n) {
        if (FMeasureCursor >= count)
            FMeasureCursor = 0;
        const int i = FMeasureCursor++;
        if (FCache->At(i).Measured)
            continue;
        FCache->Measure(i);
        if (FCache->StepMoved(i) && (lowest < 0 || i < lowest))
            lowest = i;
        if (i < keepFrom || i > keepTo)
            FCache->Drop(i); // measured only: far from the view
        // The clock is checked after each measure, so every slice measures at least one paragraph.
        if (clock.elapsed() >= vqSliceMs)
            break;
    }
    // Heights that moved later paragraphs trigger placement from the lowest one and a repaint.
    if (lowest >= 0) {
        FPlaceFrom = FPlaceFrom < 0 ? lowest : std::min(FPlaceFrom, lowest);
        SettleVisible();
        UpdateCaretPixelPos();
        CalcScrollbarSize();
        viewport()->update();
    }
    // The next slice is queued while anything is left unmeasured.
    if (FCache->Unmeasured() > 0)
        FSliceTimer.start();
}

void TvqRichTextEdit::FinishLayout() {
    // Lays out at once and then runs slices back to back until no paragraph is unmeasured or
    // layout is disabled, stopping the pending slice timer at the end.
    ContentChanged();
    while (FCache->Unmeasured() > 0 && FHasStyleApplied)
        IdleSlice();
    FSliceTimer.stop();
}

void TvqRichTextEdit::DropFarLayouts() {
    // Layouts are dropped only beyond 3 times the visible count plus 100: with 20 paragraphs
    // visible, above 160 live layouts, keeping 20 paragraphs on each side of the view and the
    // caret's paragraph.
    const int visible = std::max(FLastVisiblePara - FFirstVisiblePara + 1, 1);
    if (FCache->LiveLayouts() <= 3 * visible + 100)
        return;
    const int from = FFirstVisiblePara - visible, to = FLastVisiblePara + visible;
    const int cur = FDoc->CurParaIdx();
    for (int i = 0; i < FCache->Count(); ++i)
        if ((i < from || i > to) && i != cur && FCache->At(i).Layout)
            FCache->Drop(i);
}

void TvqRichTextEdit::resizeEvent(QResizeEvent* AEvent) {
    QAbstractScrollArea::resizeEvent(AEvent);
    FResized = true;
    if (FHasStyleApplied)
        ContentChanged(); // the paragraphs in view at once, the rest in idle slices
}

void TvqRichTextEdit::showEvent(QShowEvent* AEvent) {
    QAbstractScrollArea::showEvent(AEvent);
    // The first show enables layout, and every paragraph is placed from the start.
    if (!FHasStyleApplied) {
        FHasStyleApplied = true;
        FPlaceFrom = 0;
        ContentChanged();
    }
}

// ---------------------------------------------------------------- caret and hit testing

qint32 TvqRichTextEdit::ModelToLayoutPos(int AIndex, qint32 APos) const {
    // The pre-edit text sits in the layout at PreeditPos, so document positions at or after it
    // shift by its length: with a 2-character pre-edit at 5, position 7 becomes 9 while 4 stays 4.
    const TvqRTPara* p = FDoc->GetPara(AIndex);
    if (p && p == FCache->PreeditPara() && APos >= FCache->PreeditPos())
        return APos + qint32(FCache->PreeditText().size());
    return APos;
}

void TvqRichTextEdit::UpdateCaretPixelPos() {
    if (FDoc->IsUpdating() || !FHasStyleApplied)
        return;
    const int index = FDoc->CurParaIdx();
    const TvqRTPara* p = FDoc->CurPara();
    // The caret rectangle is in document coordinates: a default one when there is no paragraph,
    // the style's font height at the indent for an empty paragraph, and otherwise taken from the
    // layout line.
    if (!p || index >= FCache->Count()) {
        FCaret = QRectF(0, 0, 2, vqDefaultFontSize);
    } else if (!p->HasText() && FCache->PreeditPara() != p) {
        const TvqRTFont font = p->Style() ? p->Style()->Font : TvqRTFont{};
        FCaret = QRectF(p->Indent(), p->VPos(), 2, font.Size);
    } else {
        const QTextLayout* layout = FCache->Ensure(index);
        qint32 pos = ModelToLayoutPos(index, FDoc->CaretPos());
        // A caret at the pre-edit's position is drawn at the input method's cursor inside the
        // pre-edit.
        if (p == FCache->PreeditPara() && FDoc->CaretPos() == FCache->PreeditPos())
            pos = FCache->PreeditPos() + FPreeditCursor;
        QTextLine line = layout->lineForTextPosition(pos);
        // A position after the last line is drawn on the last line.
        if (!line.isValid() && layout->lineCount() > 0)
            line = layout->lineAt(layout->lineCount() - 1);
        if (line.isValid())
            FCaret = QRectF(line.cursorToX(pos), p->VPos() + line.y(), 2, line.height());
    }
    viewport()->update();
}

QRect TvqRichTextEdit::CaretViewportRect() const {
    // Document coordinates are shifted by the margin and scroll into the viewport, then by the
    // viewport's offset into widget coordinates for input methods and menus.
    return FCaret.translated(FMarging, FMarging - FVPos).toAlignedRect().translated(viewport()->pos());
}

void TvqRichTextEdit::MakeCaretVisible() {
    if (!FHasStyleApplied)
        return;
    // Scrolls by the least amount that shows the whole caret; values past the end are clamped by
    // the next SettleVisible.
    if (FCaret.top() < FVPos)
        FVPos = float(FCaret.top());
    else if (FCaret.bottom() > FVPos + InnerHeight())
        FVPos = float(FCaret.bottom()) - float(InnerHeight());
    else
        return;
    FVPos = std::max(FVPos, 0.0f);
    // The anchor is cleared so SettleVisible keeps the new scroll position.
    FAnchorPara = nullptr;
}

bool TvqRichTextEdit::PointWithinTextArea(const QPoint& APoint) const {
    return TextAreaRect().contains(APoint);
}

QPointF TvqRichTextEdit::ToDocument(const QPoint& APoint) const {
    // Turns a viewport point into document coordinates by removing the margin and adding the
    // scroll position.
    return QPointF(APoint.x() - FMarging, APoint.y() + FVPos - FMarging);
}

int TvqRichTextEdit::GetParaAt(float AY) const {
    return FCache->ParaAt(AY);
}

bool TvqRichTextEdit::SetCurParaAt(float AY) {
    const int i = FCache->ParaAt(AY);
    // A miss or a hidden paragraph leaves the document with no current paragraph.
    if (i >= 0 && !FDoc->GetPara(i)->IsHidden()) {
        FDoc->SetCurPara(i);
        return true;
    }
    FDoc->SetCurPara(-1);
    return false;
}

bool TvqRichTextEdit::SetNearestParaAt(float AY) {
    const int count = FDoc->ParaCount();
    int i = FCache->ParaAt(AY);
    // A point outside every paragraph goes to the first paragraph when above it, to the last when
    // at or below its top, or to the last shown one when it lies below the content with hidden
    // paragraphs at the end.
    if (i < 0 && count > 0) {
        const TvqRTPara* first = FDoc->GetPara(0);
        const TvqRTPara* last = FDoc->GetPara(count - 1);
        if (AY < first->VPos() && !first->IsHidden())
            i = 0;
        else if (AY >= last->VPos() && !last->IsHidden())
            i = count - 1;
        else if (AY >= FCache->Bottom()) {
            // Below the text, with hidden paragraphs at the end: the last one shown.
            for (int k = count - 1; k >= 0 && i < 0; --k)
                if (!FDoc->GetPara(k)->IsHidden())
                    i = k;
        }
    }
    // A hidden result counts as no paragraph and the method returns false.
    if (i >= 0 && FDoc->GetPara(i)->IsHidden())
        i = -1;
    FDoc->SetCurPara(i);
    return i >= 0;
}

namespace {

// The line of a layout at a paragraph-relative y: the nearest one for a point above or below.
QTextLine LineAtY(const QTextLayout& ALayout, qreal AY) {
    const int n = ALayout.lineCount();
    for (int i = 0; i < n; ++i) {
        const QTextLine line = ALayout.lineAt(i);
        // The first line whose bottom lies below the point, so a point above the text gives the
        // first line.
        if (AY < line.y() + line.height())
            return line;
    }
    return n > 0 ? ALayout.lineAt(n - 1) : QTextLine();
}

} // namespace

// Moves the caret only when the point lies in the current paragraph's text box, from its indent
// across the wrap width; otherwise it returns false and the caret stays.
bool TvqRichTextEdit::MoveCaretToPixelPos(float AX, float AY) {
    const int index = FDoc->CurParaIdx();
    const TvqRTPara* p = FDoc->CurPara();
    if (!p)
        return false;
    FCache->Ensure(index);
    const QPointF local(AX, AY - p->VPos());
    const QRectF bounds(p->Indent(), 0, FCache->WrapWidth(*p), FCache->At(index).TextHeight);
    if (!bounds.contains(local))
        return false;
    MoveCaretToNearestPixelPos(AX, AY);
    return true;
}

void TvqRichTextEdit::MoveCaretToNearestPixelPos(float AX, float AY) {
    const int index = FDoc->CurParaIdx();
    const TvqRTPara* p = FDoc->CurPara();
    if (!p)
        return;
    const QTextLayout* layout = FCache->Ensure(index);
    const QTextLine line = LineAtY(*layout, AY - p->VPos());
    if (!line.isValid())
        return;
    // The layout only answers cursor positions: never inside a surrogate pair or a cluster.
    qint32 pos = line.xToCursor(AX, QTextLine::CursorBetweenCharacters);
    // Layout positions inside the pre-edit collapse to its start and later ones shift back by its
    // length: with 3 characters at 5, layout 7 gives 5 and layout 10 gives 7.
    if (p == FCache->PreeditPara() && pos > FCache->PreeditPos())
        pos = std::max(FCache->PreeditPos(), pos - qint32(FCache->PreeditText().size()));
    FDoc->MoveCaretToCharPos(index, std::clamp(pos, 0, p->ParaLength()));
}

bool TvqRichTextEdit::CaretLineTarget(int ADirection, int& APara, qint32& APos) {
    const int index = FDoc->CurParaIdx();
    const TvqRTPara* p = FDoc->CurPara();
    if (!p)
        return false;
    UpdateCaretPixelPos();
    // The caret's x is kept so vertical moves stay in the same column.
    const qreal x = FCaret.x();
    if (p->HasText()) {
        const QTextLayout* layout = FCache->Ensure(index);
        const QTextLine line = layout->lineForTextPosition(FDoc->CaretPos());
        const int target = line.isValid() ? line.lineNumber() + ADirection : -1;
        // Within the paragraph the target is the line above or below the caret's line, at the same
        // x.
        if (target >= 0 && target < layout->lineCount()) {
            APara = index;
            APos = layout->lineAt(target).xToCursor(x);
            return true;
        }
    }
    // Into the neighbouring visible paragraph: its last line going up, its first going down.
    const int other = ADirection < 0 ? FDoc->PrevVisibleParaIdx() : FDoc->NextVisibleParaIdx();
    // With no visible neighbour, or when the neighbour is the current paragraph, the caret stays.
    if (other < 0 || other == index)
        return false;
    APara = other;
    APos = 0;
    // An empty neighbouring paragraph is entered at position 0.
    if (FDoc->GetPara(other)->HasText()) {
        const QTextLayout* layout = FCache->Ensure(other);
        APos = layout->lineAt(ADirection < 0 ? layout->lineCount() - 1 : 0).xToCursor(x);
    }
    return true;
}

void TvqRichTextEdit::MoveCaretUp(bool AShift) {
    int para = -1;
    qint32 pos = 0;
    if (CaretLineTarget(-1, para, pos))
        FDoc->KeyMoveCaretTo(para, pos, AShift);
}

void TvqRichTextEdit::MoveCaretDown(bool AShift) {
    int para = -1;
    qint32 pos = 0;
    if (CaretLineTarget(1, para, pos))
        FDoc->KeyMoveCaretTo(para, pos, AShift);
}

QList<QRectF> TvqRichTextEdit::GetSelectedRegion() {
    QList<QRectF> region;
    if (!FDoc->HasSelectedText())
        return region;
    // The selected paragraphs are clamped to the cache, and hidden ones give no rectangles.
    const int first = std::max(FDoc->SelParaStart(), 0);
    const int last = std::min(FDoc->SelParaEnd(), FCache->Count() - 1);
    for (int i = first; i <= last; ++i) {
        const TvqRTPara* p = FDoc->GetPara(i);
        if (p->IsHidden())
            continue;
        const TvqVector range = FDoc->GetSelectedRangeInPara(i);
        const QTextLayout* layout = FCache->Ensure(i);
        for (QRectF r : TvqRTLayoutCache::RangeRects(*layout, ModelToLayoutPos(i, range.VFrom),
                                                     ModelToLayoutPos(i, range.VTo))) {
            if (r.width() == 0 && r.x() == p->Indent())
                r.setWidth(6); // an empty line shows as a small block
            // Rectangles come from the layout relative to the paragraph and are shifted by its
            // VPos into document coordinates.
            region.append(r.translated(0, p->VPos()));
        }
    }
    return region;
}

TvqRTMeta* TvqRichTextEdit::MetaAt(const QPointF& ADocPoint, const TvqRTPara** APara) {
    const int i = FCache->ParaAt(float(ADocPoint.y()));
    if (i < 0 || FDoc->GetPara(i)->MetaCount() == 0)
        return nullptr;
    FCache->Ensure(i);
    // The meta rectangles depend on the layout, so the layout and the metrics are brought up to
    // date before the hit test.
    FCache->UpdateMetrics(i);
    if (APara)
        *APara = FDoc->GetPara(i);
    return FDoc->GetPara(i)->GetMetaAt(ADocPoint);
}

// ---------------------------------------------------------------- painting

void TvqRichTextEdit::paintEvent(QPaintEvent* AEvent) {
    // A pending layout runs before painting so the visible range and caret match the document.
    if (FLayoutScheduled)
        ContentChanged();
    QPainter painter(viewport());
    const QRect all = viewport()->rect();
    painter.fillRect(all, Argb(FrameColor));
    const QRect text = TextAreaRect();
    // A white band of ContentSpacing surrounds the text area.
    painter.fillRect(text.adjusted(-ContentSpacing, -ContentSpacing, ContentSpacing, ContentSpacing),
                     Qt::white);
    // The frame: top, left and bottom sides.
    painter.setPen(QPen(Argb(FFrameColor), 1));
    painter.drawLine(all.topLeft(), all.topRight());
    painter.drawLine(all.topLeft(), all.bottomLeft());
    painter.drawLine(all.bottomLeft(), all.bottomRight());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The left margin holds the markers: the clip reaches into it.
    painter.setClipRect(AEvent->rect().intersected(text.adjusted(-FMarging, 0, 0, 0)));
    painter.fillRect(text, Argb(FBackColor));
    // Inside an update or a load the paragraphs may not match the visible range yet: the text
    // area stays empty until the update ends and lays them out.
    if (FDoc->IsUpdating() || FDoc->IsLoading()) {
        painter.restore();
        return;
    }
    const QPointF origin(FMarging, FMarging - FVPos);
    for (int i = FFirstVisiblePara; i >= 0 && i <= FLastVisiblePara && i < FCache->Count(); ++i) {
        TvqRTPara* p = FCache->At(i).Para;
        if (p->IsHidden())
            continue;
        FCache->Ensure(i);
        FCache->UpdateMetrics(i);
        // Background metas are painted under the text, every other meta over it.
        for (int m = 0; m < p->MetaCount(); ++m)
            if (p->GetMeta(m)->FBackground)
                PaintMeta(painter, *p->GetMeta(m), origin);
        PaintParagraph(painter, i, origin);
        // Paragraphs with extended content get their extended index drawn in the left margin.
        if (p->ExtendedContent() != 0) {
            painter.save();
            painter.setOpacity(0.5);
            painter.setPen(Qt::black);
            QFont f(QStringLiteral("Calibri"));
            f.setPixelSize(9);
            painter.setFont(f);
            painter.drawText(QRectF(origin.x() - FMarging, origin.y() + p->VPos() + 4, FMarging, 12),
                             Qt::AlignCenter, QString::number(p->ExtendedIndex()));
            painter.restore();
        }
        for (int m = 0; m < p->MetaCount(); ++m)
            if (!p->GetMeta(m)->FBackground)
                PaintMeta(painter, *p->GetMeta(m), origin);
    }
    PaintSelection(painter, origin);
    painter.restore();
    // Painting may have created layouts for the visible paragraphs, so far ones are pruned
    // afterwards.
    DropFarLayouts();
}

void TvqRichTextEdit::PaintParagraph(QPainter& APainter, int AIndex, const QPointF& AOrigin) {
    const TvqRTLayoutCache::TEntry& e = FCache->At(AIndex);
    const TvqRTPara& p = *e.Para;
    const QPointF at = AOrigin + QPointF(0, p.VPos());
    const float wrap = FCache->WrapWidth(p);
    const QRectF textRect(at.x() + p.Indent(), at.y(), wrap, e.TextHeight);
    APainter.save();
    // A back colour of 0 or 0xFFFFFFFF paints no background; any other fills the indent, the wrap
    // width and the space after.
    if (p.BackColor() != 0 && p.BackColor() != 0xFFFFFFFFu)
        APainter.fillRect(QRectF(at.x(), at.y(), p.Indent() + wrap, e.TextHeight + p.SpaceAfter()),
                          Argb(p.BackColor()));
    // The checkbox sits in the indent, 25 to 34 pixels from the paragraph's left edge.
    if (p.CheckboxVisible()) {
        APainter.setPen(QPen(Argb(0xFF505050u), 2));
        APainter.setBrush(Qt::NoBrush);
        APainter.drawRect(QRectF(at.x() + 25, at.y() + 6, 9, 9));
        if (p.IsChecked()) {
            APainter.save();
            APainter.setOpacity(0.7);
            APainter.setPen(QPen(Argb(0xFF707070u), 3));
            APainter.drawLine(at + QPointF(24, 7), at + QPointF(30, 14));
            APainter.drawLine(at + QPointF(30, 14), at + QPointF(35, 5));
            APainter.restore();
        }
    }
    APainter.setOpacity(p.Opacity());
    APainter.setPen(TvqRTLayoutCache::ParaColor(p));
    // Print mode draws the plain text with QPainter instead of the cached layout, turning each CR
    // into a line break.
    if (FPrintMode) {
        APainter.setFont(FCache->ParaFont(p));
        QString text = p.GetText();
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        APainter.drawText(textRect, int(Qt::TextWordWrap) | int(Qt::AlignLeft | Qt::AlignTop), text);
    } else {
        e.Layout->draw(&APainter, at);
    }
    const QString backText = p.BackgroundText();
    if (!backText.isEmpty()) {
        // The placeholder colour is white unless the blue channel of the background is 236 or
        // more.
        const QColor holder = qBlue(FBackColor) < 236 ? QColor(Qt::white) : Argb(0x7FB0B0B0u);
        APainter.setOpacity(0.5);
        if (!p.HasText()) {
            QFont f(vqDefaultFontFamily);
            f.setBold(true);
            // The placeholder is drawn only in an empty paragraph, sized to 90% of the text
            // height, at most 48 and at least 1 pixel: a height of 20 gives 18.
            f.setPixelSize(std::max(1, int(std::min(0.9f * e.TextHeight, 48.0f))));
            APainter.setFont(f);
            APainter.setPen(holder);
            APainter.drawText(textRect, int(Qt::AlignLeft | Qt::AlignVCenter), backText);
        }
        QPen dashed(holder, 3, Qt::DashLine);
        APainter.setPen(dashed);
        APainter.setBrush(Qt::NoBrush);
        APainter.drawRoundedRect(textRect, 4, 4);
    }
    // The separator is drawn along the bottom of the text box, dotted or dashed.
    if (p.SeparatorStyle() != pssNone) {
        APainter.setOpacity(1.0);
        APainter.setPen(QPen(Qt::black, 0.5, p.SeparatorStyle() == pssDot ? Qt::DotLine : Qt::DashLine));
        APainter.drawLine(textRect.bottomLeft(), textRect.bottomRight());
    }
    APainter.restore();
}

void TvqRichTextEdit::PaintMeta(QPainter& APainter, const TvqRTMeta& AMeta, const QPointF& AOrigin) {
    auto fill = [&](quint32 AColor) {
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(Argb(AColor));
        // FMetric holds the meta's rectangles in document coordinates, one per line it covers.
        for (const QRectF& r : AMeta.FMetric)
            APainter.drawRoundedRect(r.translated(AOrigin), 2, 2);
    };
    auto underline = [&](quint32 AColor, qreal AWidth, Qt::PenStyle AStyle, qreal AAbove) {
        APainter.setPen(QPen(Argb(AColor), AWidth, AStyle));
        for (const QRectF& r : AMeta.FMetric) {
            const QRectF s = r.translated(AOrigin);
            APainter.drawLine(QPointF(s.left(), s.bottom() - AAbove),
                              QPointF(s.right(), s.bottom() - AAbove));
        }
    };
    APainter.save();
    switch (AMeta.FMetaType) {
    case smtComment:
        // Comments get two dotted underlines, 2 pixels apart.
        underline(0xFFA9A9A9u, 1, Qt::DotLine, 0);
        underline(0xFFA9A9A9u, 1, Qt::DotLine, 2);
        break;
    case smtLink:
        underline(0xFF006400u, 0.8, Qt::DashLine, 1);
        break;
    case smtURL:
        underline(0xFF0000FFu, 0.5, Qt::DotLine, 1);
        break;
    case smtError:
        underline(0xFFFF0000u, 1, Qt::DashDotLine, 1);
        break;
    case smtHighlight:
        fill(0xFFFFFF00u);
        break;
    case smtGreenHighlight:
        fill(0xFFADFF2Fu);
        break;
    case smtPinkHighlight:
        fill(0xFFFFC0CBu);
        break;
    case smtBlueHighlight:
        fill(0xFF87CEEBu);
        break;
    case smtSearchResult:
        fill(0xFF7FFFD4u);
        break;
    case smtInvisible:
        break;
    case smtParaHeading:
        // A heading is decorated only when it covers exactly one rectangle: a half-opaque dark
        // box, grey rounded top corners and a line running 1000 pixels right from its bottom
        // corner.
        if (AMeta.FMetric.size() == 1) {
            const QRectF r = AMeta.FMetric.front().translated(AOrigin);
            APainter.setOpacity(0.5);
            APainter.setPen(Qt::NoPen);
            APainter.setBrush(Qt::black);
            APainter.drawRoundedRect(r, 2, 2);
            APainter.setOpacity(1.0);
            QPainterPath sides;
            sides.moveTo(r.bottomLeft());
            sides.lineTo(r.left(), r.top() + 4);
            sides.arcTo(QRectF(r.left(), r.top(), 8, 8), 180, -90);
            sides.lineTo(r.right() - 4, r.top());
            sides.arcTo(QRectF(r.right() - 8, r.top(), 8, 8), 90, -90);
            sides.lineTo(r.bottomRight());
            APainter.setBrush(Qt::NoBrush);
            APainter.setPen(QPen(Argb(0xFFA9A9A9u), 1));
            APainter.drawPath(sides);
            APainter.setOpacity(0.5);
            APainter.drawLine(r.bottomRight(), r.bottomRight() + QPointF(1000, 0));
        }
        break;
    }
    APainter.restore();
}

void TvqRichTextEdit::PaintSelection(QPainter& APainter, const QPointF& AOrigin) {
    const bool selected = FDoc->HasSelectedText();
    if (selected && FFirstVisiblePara >= 0) {
        // The block outline spans only the selected paragraphs in view, with the width of the
        // first of them.
        const int first = std::max(FDoc->SelParaStart(), FFirstVisiblePara);
        const int last = std::min({FDoc->SelParaEnd(), FLastVisiblePara, FCache->Count() - 1});
        if (first <= last) {
            const TvqRTPara* a = FDoc->GetPara(first);
            const TvqRTPara* b = FDoc->GetPara(last);
            // The top of the block is kept at or below 0.
            const qreal top = std::max(a->VPos(), 2.0f) - 2;
            const qreal bottom = b->VPos() + FCache->At(last).TextHeight + 2;
            const QRectF block(a->Indent() - 2, top, FCache->WrapWidth(*a) + 4, bottom - top);
            APainter.save();
            APainter.setOpacity(0.5);
            APainter.fillRect(block.translated(AOrigin), Argb(0x7FF0F0F0u));
            APainter.setOpacity(0.8);
            APainter.setPen(QPen(Argb(0x7F505050u), 0.5));
            APainter.setBrush(Qt::NoBrush);
            APainter.drawRect(block.translated(AOrigin));
            APainter.restore();
        }
    }
    // With focus the caret is filled black; without focus and outside inspector mode a bar in the
    // left margin marks the current paragraph.
    if (hasFocus()) {
        APainter.fillRect(FCaret.translated(AOrigin), Qt::black);
    } else if (!FInspectorMode) {
        const int cur = FDoc->CurParaIdx();
        if (const TvqRTPara* p = FDoc->CurPara(); p && !p->IsHidden() && cur < FCache->Count()) {
            APainter.save();
            APainter.setPen(QPen(Argb(0x7F5050F0u), 3));
            const qreal x = AOrigin.x() + 4 - FMarging;
            APainter.drawLine(QPointF(x, AOrigin.y() + p->VPos()),
                              QPointF(x, AOrigin.y() + p->VPos() + FCache->At(cur).TextHeight));
            APainter.restore();
        }
    }
    if (selected) {
        APainter.save();
        APainter.setOpacity(0.3);
        for (const QRectF& r : GetSelectedRegion())
            APainter.fillRect(r.translated(AOrigin), Argb(0xFF6495EDu));
        APainter.restore();
    }
}

// ---------------------------------------------------------------- keys

bool TvqRichTextEdit::event(QEvent* AEvent) {
    // Accepting the override makes Qt deliver the key as a key press here instead of firing a host
    // shortcut.
    if (AEvent->type() == QEvent::ShortcutOverride) {
        // The editor's own keys win over the host's shortcuts while it has the focus.
        auto* k = static_cast<QKeyEvent*>(AEvent);
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        const bool ctrl = mods & Qt::ControlModifier;
        const int key = k->key();
        // Ctrl+S, G, E and F are taken only when the host handles special keys.
        const bool special = mods == Qt::ControlModifier &&
                             (key == Qt::Key_S || key == Qt::Key_G || key == Qt::Key_E || key == Qt::Key_F);
        if ((special && OnSpecialKeyPressed) ||
            (ctrl && (key == Qt::Key_A || key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V ||
                      key == Qt::Key_Z || key == Qt::Key_Y)) ||
            k->matches(QKeySequence::Copy) || k->matches(QKeySequence::Paste) ||
            k->matches(QKeySequence::Cut) || k->matches(QKeySequence::Undo) ||
            k->matches(QKeySequence::Redo)) {
            AEvent->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(AEvent);
}

bool TvqRichTextEdit::focusNextPrevChild(bool ANext) {
    Q_UNUSED(ANext);
    // Refusing focus moves lets Tab reach keyPressEvent.
    return false; // Tab toggles a checklist box; it never leaves the editor
}

bool TvqRichTextEdit::HandleShortcut(QKeyEvent* AEvent) {
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const int key = AEvent->key();
    // Ctrl with Alt is left out so AltGr combinations still type.
    if (ctrl && !alt && key == Qt::Key_A) {
        FDoc->SelectAll();
        return true;
    }
    if (OnSpecialKeyPressed && mods == Qt::ControlModifier &&
        (key == Qt::Key_S || key == Qt::Key_G || key == Qt::Key_E || key == Qt::Key_F)) {
        OnSpecialKeyPressed(this, key, mods);
        return true;
    }
    if (OnSpecialKeyPressed && mods == Qt::AltModifier && (key == Qt::Key_Left || key == Qt::Key_Right)) {
        OnSpecialKeyPressed(this, key, mods);
        return true;
    }
    if ((mods == Qt::ControlModifier && key == Qt::Key_C) || AEvent->matches(QKeySequence::Copy)) {
        Copy();
        return true;
    }
    if ((mods == Qt::ControlModifier && key == Qt::Key_X) || AEvent->matches(QKeySequence::Cut)) {
        Cut();
        return true;
    }
    if ((mods == Qt::ControlModifier && key == Qt::Key_V) || AEvent->matches(QKeySequence::Paste)) {
        Paste();
        return true;
    }
    // Ctrl+Y, Ctrl+Shift+Z and the platform redo sequence all count as redo.
    const bool redo = (ctrl && !alt && key == Qt::Key_Y) ||
                      (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_Z) ||
                      AEvent->matches(QKeySequence::Redo);
    if (redo) {
        // In a read-only editor undo and redo keys are consumed and do nothing.
        if (!ReadOnly())
            FDoc->RedoPerform();
        return true;
    }
    if ((mods == Qt::ControlModifier && key == Qt::Key_Z) || AEvent->matches(QKeySequence::Undo)) {
        if (!ReadOnly())
            FDoc->UndoPerform();
        return true;
    }
    return false;
}

void TvqRichTextEdit::keyPressEvent(QKeyEvent* AEvent) {
    const Qt::KeyboardModifiers keyMods = AEvent->modifiers() & ~Qt::KeypadModifier;
    // Shift+F10 and the menu key open the menu at the caret; FMenuFromKey then stops
    // contextMenuEvent from opening a second one.
    FMenuFromKey = (AEvent->key() == Qt::Key_F10 && keyMods == Qt::ShiftModifier) ||
                   (AEvent->key() == Qt::Key_Menu && keyMods == Qt::NoModifier);
    if (FMenuFromKey) {
        AEvent->accept();
        PostPopupMenu(std::nullopt);
        return;
    }
    if (HandleShortcut(AEvent)) {
        AEvent->accept();
        ContentChanged();
        return;
    }
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    // One page is the widget's height minus both margins.
    const int page = height() - 2 * FMarging;
    bool handled = true;
    switch (AEvent->key()) {
    case Qt::Key_Backspace:
        FDoc->KeyBackspace();
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        FDoc->KeyTab(ctrl);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FDoc->KeyEnter(ctrl);
        break;
    case Qt::Key_Escape:
        // Without a selection the key goes on to the host (a dialog closes on it).
        if (FDoc->Selecting() || FDoc->HasSelectedText())
            FDoc->CancelSelect();
        else
            handled = false;
        break;
    case Qt::Key_PageUp:
        SetScrollpos(std::max(FVPos - float(page), 0.0f));
        break;
    case Qt::Key_PageDown:
        if (FDoc->ParaCount() > 0) {
            // Never past the last paragraph's bottom at the view's bottom, never above the top.
            const float limit = MaxParaVisiblePos() - float(page);
            SetScrollpos(std::max(std::min(FVPos + float(page), limit), 0.0f));
        }
        break;
    case Qt::Key_Home:
        FDoc->KeyMoveCaret(TvqRTCaretMove::FirstPara, shift);
        break;
    case Qt::Key_End:
        FDoc->KeyMoveCaret(TvqRTCaretMove::LastPara, shift);
        break;
    case Qt::Key_Left:
        FDoc->KeyMoveCaret(ctrl ? TvqRTCaretMove::TokenLeft : TvqRTCaretMove::CharLeft, shift);
        break;
    case Qt::Key_Right:
        FDoc->KeyMoveCaret(ctrl ? TvqRTCaretMove::TokenRight : TvqRTCaretMove::CharRight, shift);
        break;
    case Qt::Key_Up:
        if (ctrl)
            FDoc->KeyMoveCaret(TvqRTCaretMove::ParaUp, shift);
        else
            MoveCaretUp(shift);
        break;
    case Qt::Key_Down:
        if (ctrl)
            FDoc->KeyMoveCaret(TvqRTCaretMove::ParaDown, shift);
        else
            MoveCaretDown(shift);
        break;
    // Insert is consumed and does nothing.
    case Qt::Key_Insert:
        break;
    case Qt::Key_Delete:
        FDoc->KeyDelete();
        break;
    default: {
        const QString text = AEvent->text();
        // Text with any control character, below 0x20 or DEL is not typed and goes on to the base
        // class.
        const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.unicode() >= 0x20 && c.unicode() != 0x7F && c.category() != QChar::Other_Control;
        });
        if (printable)
            // Ctrl with Alt is AltGr on Windows ("@", "€", "{"): only Ctrl alone refuses a character.
            FDoc->KeyChar(text, ctrl && !alt);
        else
            handled = false;
    }
    }
    // Keys the editor does not use go to the base class, which passes them on to the host.
    if (!handled) {
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    AEvent->accept();
    ContentChanged();
}

// ---------------------------------------------------------------- mouse

void TvqRichTextEdit::mousePressEvent(QMouseEvent* AEvent) {
    // A second press before the release is ignored.
    if (FMouseIsDown)
        return;
    FMouseIsDown = true;
    const QPointF d = ToDocument(AEvent->position().toPoint());
    // Layout is brought up to date before hit testing so paragraph positions match the document.
    ContentChanged();
    SetNearestParaAt(float(d.y()));
    if (TvqRTPara* p = FDoc->CurPara()) {
        MoveCaretToNearestPixelPos(float(d.x()), float(d.y()));
        // The tick zone lies left of the text; a read-only control (a preview) or paragraph keeps
        // its state, so a click there changes nothing the host would save.
        if (AEvent->button() == Qt::LeftButton && p->CheckboxVisible() && d.x() > 10 &&
            d.x() < p->Indent() - 10 && FDoc->CurParaNotReadOnly())
            p->SetIsChecked(!p->IsChecked());
    } else if (FDoc->ParaCount() == 0) {
        FDoc->SetCurPara(-1);
        FDoc->SetCaretPos(0);
    } else {
        FDoc->SetCurPara(FDoc->ParaCount() - 1);
        FDoc->MoveToEndOfPara();
    }
    // Typing attributes follow the caret's new place.
    FDoc->LoadAttributesFromCaret();
    FDoc->SetIsEntering(false);
    // With Shift the click extends the selection; a plain left click starts a new one.
    if (AEvent->button() == Qt::LeftButton) {
        if (AEvent->modifiers() & Qt::ShiftModifier)
            FDoc->ApplySelection();
        else
            FDoc->PrepareSelection();
    }
    // OnClickedMeta may destroy the editor; the guard stops further callbacks and the method
    // returns before touching members.
    QPointer<TvqRichTextEdit> alive(this);
    if (OnClickedMeta && !FDoc->IsLoading())
        if (const TvqRTPara* p = FDoc->CurPara())
            for (TvqRTMeta* m : p->GetMetaAllAtPos(FDoc->CaretPos()))
                if (m->Clickable() && alive)
                    OnClickedMeta(this, m, int(d.x()), int(d.y()), AEvent->modifiers());
    if (!alive)
        return;
    if (AEvent->button() == Qt::RightButton && OnPopupMenu) {
        // Mouse events are ignored until the release, and the menu opens at the pointer.
        FIgnoreEventsUntilMouseUp = true;
        PostPopupMenu(AEvent->globalPosition().toPoint());
    }
    ContentChanged();
}

void TvqRichTextEdit::PostPopupMenu(std::optional<QPoint> AGlobal) {
    if (!OnPopupMenu)
        return;
    if (!AGlobal) {
        MakeCaretVisible();
        // Just under the caret, kept inside the editor when the caret sits at its bottom edge.
        const QRect caret = CaretViewportRect();
        const QRect inner = rect().adjusted(0, 0, -1, -1);
        const QPoint local(std::clamp(caret.left(), inner.left(), inner.right()),
                           std::clamp(caret.bottom() + 1, inner.top(), inner.bottom()));
        AGlobal = mapToGlobal(local);
    }
    // The menu opens once the current handler has returned: a note switch or close delivered while
    // it is open must not free what the handler still uses.
    QPointer<TvqRichTextEdit> alive(this);
    const QPoint global = *AGlobal;
    QMetaObject::invokeMethod(
        this,
        [alive, global] {
            if (alive && alive->OnPopupMenu)
                alive->OnPopupMenu(alive, global);
        },
        Qt::QueuedConnection);
}

void TvqRichTextEdit::contextMenuEvent(QContextMenuEvent* AEvent) {
    if (AEvent->reason() == QContextMenuEvent::Mouse) {
        // The right button's press has opened it already.
        AEvent->ignore();
        return;
    }
    AEvent->accept();
    // A menu key already handled by keyPressEvent consumes the flag here instead of opening a
    // second menu.
    if (!std::exchange(FMenuFromKey, false))
        PostPopupMenu(std::nullopt);
}

void TvqRichTextEdit::UpdateHover(const QPoint& APos, Qt::KeyboardModifiers AModifiers) {
    const TvqRTPara* para = nullptr;
    TvqRTMeta* meta = FDoc->IsLoading() ? nullptr : MetaAt(ToDocument(APos), &para);
    // Clickable metas show a pointing hand and others a what's-this cursor; the host hears of a
    // hover only when the meta under the pointer changes, including to none.
    if (meta) {
        viewport()->setCursor(meta->Clickable() ? Qt::PointingHandCursor : Qt::WhatsThisCursor);
        if (meta != FHoveredMeta) {
            FHoveredMeta = meta;
            FHoveredPara = para;
            if (OnMouseOverMeta)
                OnMouseOverMeta(this, meta, APos.x(), APos.y(), AModifiers);
        }
    } else {
        viewport()->setCursor(Qt::IBeamCursor);
        if (FHoveredMeta) {
            FHoveredMeta = nullptr;
            FHoveredPara = nullptr;
            if (OnMouseOverMeta)
                OnMouseOverMeta(this, nullptr, APos.x(), APos.y(), AModifiers);
        }
    }
}

void TvqRichTextEdit::DragTo(const QPoint& APos) {
    // Near the top or bottom tenth of the view the drag scrolls 10 pixels: with a height of 500,
    // above 50 or below 450.
    const int h = viewport()->height();
    if (APos.y() < h / 10)
        SetScrollpos(FVPos - 10);
    else if (APos.y() > h - h / 10)
        SetScrollpos(FVPos + 10);
    const QPointF d = ToDocument(APos);
    if (!SetNearestParaAt(float(d.y())))
        return;
    MoveCaretToNearestPixelPos(float(d.x()), float(d.y()));
    FDoc->ApplySelection();
}

void TvqRichTextEdit::mouseMoveEvent(QMouseEvent* AEvent) {
    if (FIgnoreEventsUntilMouseUp)
        return;
    // Dragging needs a press in this widget and the left button still held; any other move only
    // updates the hover.
    FDragging = FMouseIsDown && (AEvent->buttons() & Qt::LeftButton);
    FDoc->SetDragging(FDragging);
    const QPoint pos = AEvent->position().toPoint();
    if (!FDragging)
        UpdateHover(pos, AEvent->modifiers());
    else {
        DragTo(pos);
        ContentChanged();
    }
}

void TvqRichTextEdit::mouseReleaseEvent(QMouseEvent* AEvent) {
    Q_UNUSED(AEvent);
    FMouseIsDown = false;
    // After a right-click menu any pending selection is cancelled.
    if (FIgnoreEventsUntilMouseUp) {
        FIgnoreEventsUntilMouseUp = false;
        FDoc->CancelSelect();
    } else if (FDragging) {
        FDoc->ApplySelection();
        FDragging = false;
        FDoc->SetDragging(false);
        // A drag that ended where it began leaves no empty selection behind.
        if (!FDoc->HasSelectedText() ||
            (FDoc->SelParaStart() == FDoc->SelParaEnd() && FDoc->SelIndexStart() == FDoc->SelIndexEnd()))
            FDoc->CancelSelect();
    }
    ContentChanged();
}

void TvqRichTextEdit::mouseDoubleClickEvent(QMouseEvent* AEvent) {
    Q_UNUSED(AEvent);
    FDoc->SelectCurWord();
    ContentChanged();
}

void TvqRichTextEdit::wheelEvent(QWheelEvent* AEvent) {
    const int delta = AEvent->angleDelta().y();
    if (delta == 0) {
        AEvent->ignore();
        return;
    }
    // Each wheel unit scrolls FScrollStep pixels, so a standard notch of 120 moves 120 times that
    // step; turning away from the user scrolls up.
    SetScrollpos(FVPos - float(delta * FScrollStep));
    AEvent->accept();
}

// ---------------------------------------------------------------- focus

void TvqRichTextEdit::focusInEvent(QFocusEvent* AEvent) {
    QAbstractScrollArea::focusInEvent(AEvent);
    // Focus switches the frame to the border colour and recomputes the caret, which is painted
    // only while focused.
    FFrameColor = FBorderColor;
    FDoc->SetIsEntering(true);
    FDoc->LoadAttributesFromCaret();
    UpdateCaretPixelPos();
    viewport()->update();
}

void TvqRichTextEdit::focusOutEvent(QFocusEvent* AEvent) {
    QAbstractScrollArea::focusOutEvent(AEvent);
    FFrameColor = FBackColor;
    viewport()->update();
}

// ---------------------------------------------------------------- input methods

void TvqRichTextEdit::inputMethodEvent(QInputMethodEvent* AEvent) {
    if (ReadOnly()) {
        AEvent->ignore();
        return;
    }
    TvqRTPara* p = FDoc->CurPara();
    if (!AEvent->commitString().isEmpty() || AEvent->replacementLength() > 0) {
        // The commit and what it replaces are one step, typed by the typing rule.
        TvqUndoStep step(*FDoc);
        // The replaced range is relative to the caret and clamped to the paragraph: caret 10 with
        // start -3 and length 3 selects 7 to 10; it is deleted when nothing is committed, and
        // otherwise left selected for KeyChar.
        if (p && AEvent->replacementLength() > 0) {
            const qint32 from = std::clamp(FDoc->CaretPos() + AEvent->replacementStart(), 0, p->ParaLength());
            const qint32 to = std::clamp(from + AEvent->replacementLength(), 0, p->ParaLength());
            const int index = FDoc->CurParaIdx();
            FDoc->SelectRange(index, from, index, to);
            if (AEvent->commitString().isEmpty())
                FDoc->DeleteSelectedText();
        }
        if (!AEvent->commitString().isEmpty())
            FDoc->KeyChar(AEvent->commitString());
    }
    // The current paragraph is read again because the commit may have changed it.
    p = FDoc->CurPara();
    QList<QTextLayout::FormatRange> formats;
    // The pre-edit cursor defaults to the end of the pre-edit unless a Cursor attribute says
    // otherwise.
    FPreeditCursor = int(AEvent->preeditString().size());
    for (const QInputMethodEvent::Attribute& a : AEvent->attributes()) {
        if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat f = a.value.value<QTextFormat>().toCharFormat();
            if (f.isValid())
                formats.append(QTextLayout::FormatRange{a.start, a.length, f});
        } else if (a.type == QInputMethodEvent::Cursor) {
            FPreeditCursor = a.start;
        }
    }
    // The pre-edit lives in the layout alone: the document never holds it.
    FCache->SetPreedit(p, FDoc->CaretPos(), AEvent->preeditString(), formats);
    FCaretDirty = true;
    AEvent->accept();
    ContentChanged();
}

QVariant TvqRichTextEdit::inputMethodQuery(Qt::InputMethodQuery AQuery) const {
    const TvqRTPara* p = FDoc->CurPara();
    switch (AQuery) {
    case Qt::ImEnabled:
        return !ReadOnly();
    case Qt::ImCursorRectangle:
        return CaretViewportRect();
    case Qt::ImFont:
        return p ? FCache->ParaFont(*p) : font();
    // Positions answered here are offsets within the current paragraph.
    case Qt::ImCursorPosition:
        return FDoc->CaretPos();
    case Qt::ImAnchorPosition:
        // The anchor is the selection's anchor only when that lies in the current paragraph;
        // otherwise it equals the caret.
        if (FDoc->HasSelectedText() && FDoc->SelAnchorPara() == FDoc->CurParaIdx())
            return FDoc->SelAnchorIndex();
        return FDoc->CaretPos();
    case Qt::ImSurroundingText:
        return p ? p->GetText() : QString();
    case Qt::ImCurrentSelection: {
        if (!p || !FDoc->HasSelectedText())
            return QString();
        const TvqVector r = FDoc->GetSelectedRangeInPara(FDoc->CurParaIdx());
        return p->GetText().mid(r.VFrom, r.Length());
    }
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QAbstractScrollArea::inputMethodQuery(AQuery);
    }
}

// ---------------------------------------------------------------- accessibility

void TvqRichTextEdit::NotifyAccessibleCaret() {
    // Events are built only while an accessibility client is active.
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent ev(this, FDoc->CaretPos());
    QAccessible::updateAccessibility(&ev);
}

void TvqRichTextEdit::NotifyAccessibleText() {
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent ev(this, QAccessible::TextUpdated);
    QAccessible::updateAccessibility(&ev);
}
