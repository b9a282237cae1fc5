/*
 * Holds the document's paragraph list and header fields, and keeps paragraph indexes, caret and
 * selection consistent as paragraphs come and go. Structural edits go through InsertParaObject,
 * RemoveParaObject and MovePara. These renumber the cached FIndex under FLock, and their callers
 * log each change for undo. Inside an update bracket or a load, layout, caret and selection
 * notices are queued and delivered by EndUpdate; otherwise they go to the view at once. A body
 * stream is a header (format name, version, reserved bytes, attributes, style table, column
 * fields), a paragraph count, the paragraphs and an end marker.
 */
#include "richtext/RichText.h"

#include "core/Exception.h"
#include "richtext/Clipboard.h"
#include "richtext/RTBinStream.h"

#include <algorithm>

TvqRichText::TvqRichText() {
    // The default style "S" exists from construction, so InsertPara has a style to fall back on.
    TvqRTStylePtr s = FStyleMgr.CreateStyle(QStringLiteral("S"));
    s->Font = FDefaultFont;
    s->Color = FDefaultFontColor;
    s->Align = taLeading;
    s->Separator = pssNone;
    s->Indent = 0;
    s->BackColor = 0xFFFFFFFFu;
    // Styles added by a command (a paste) belong to its step; the presets, refreshed outside any
    // step, are not an edit of the note and are not recorded.
    FStyleMgr.OnBeforeChange = [this] {
        if (FUndoNesting > 0 || FUndo.Open())
            BeforeHeaderChange();
    };
}

TvqRichText::~TvqRichText() {
    // The callback captures this; clearing it keeps the style manager from calling into a document
    // being destroyed.
    FStyleMgr.OnBeforeChange = nullptr;
}

// ---------------------------------------------------------------- paragraphs

int TvqRichText::ParaCount() const {
    std::lock_guard lock(FLock);
    return int(FParas.size());
}

TvqRTPara* TvqRichText::GetPara(int AIndex) const {
    std::lock_guard lock(FLock);
    // Indexes out of range, negative ones included, give null.
    return AIndex >= 0 && AIndex < int(FParas.size()) ? FParas[size_t(AIndex)].get() : nullptr;
}

int TvqRichText::FindParaNo(const TvqRTPara* APara) const {
    // Uses the index cached in the paragraph, checked against the list, instead of a search. A
    // paragraph of another document, or one removed (FIndex -1), gives -1.
    if (!APara || APara->Document() != this)
        return -1;
    std::lock_guard lock(FLock);
    const int i = APara->FIndex;
    return i >= 0 && i < int(FParas.size()) && FParas[size_t(i)].get() == APara ? i : -1;
}

QString TvqRichText::GetText(int AIndex) const {
    const TvqRTPara* p = GetPara(AIndex);
    return p ? p->GetText() : QString();
}

// Called with FLock held.
void TvqRichText::Renumber(int AFrom, int ATo) {
    // Rewrites the cached indexes for [AFrom, ATo), clamped to the list.
    for (int i = std::max(AFrom, 0); i < ATo && i < int(FParas.size()); ++i)
        FParas[size_t(i)]->FIndex = i;
}

void TvqRichText::InsertParaObject(std::unique_ptr<TvqRTPara> APara, int AIndex) {
    TvqRTPara* p = APara.get();
    const TvqRTPara* prev = nullptr;
    {
        std::lock_guard lock(FLock);
        FParas.insert(FParas.begin() + AIndex, std::move(APara));
        // Every paragraph from the insertion point on has shifted by one, so all of them are
        // renumbered.
        Renumber(AIndex, int(FParas.size()));
        if (AIndex > 0)
            prev = FParas[size_t(AIndex - 1)].get();
    }
    // Placed under the previous paragraph; the view is asked outside the lock, it may read the
    // document.
    if (prev)
        p->SetVPos(prev->VPos() + prev->ParaPixelHeight());
    // New to the view: it lays the paragraph out without being told again in this update.
    p->FLayoutGen = FLayoutGen;
    if (FView)
        FView->ParasInserted(AIndex, 1);
    FixSelectionAfterInsert(AIndex);
    // A current paragraph at or after the insertion point has shifted down, and the caret stays
    // with it. For example, current 3 with an insert at 3 becomes current 4.
    if (FCurParaIdx >= AIndex && FCurParaIdx >= 0) {
        ++FCurParaIdx;
        CaretMoved();
    }
}

std::unique_ptr<TvqRTPara> TvqRichText::RemoveParaObject(int AIndex) {
    std::unique_ptr<TvqRTPara> owned;
    {
        std::lock_guard lock(FLock);
        owned = std::move(FParas[size_t(AIndex)]);
        FParas.erase(FParas.begin() + AIndex);
        Renumber(AIndex, int(FParas.size()));
    }
    // -1 marks the paragraph as out of the document, so ParaChanged, BeforeParaChange and
    // TextInserted ignore it.
    owned->FIndex = -1;
    // A paragraph stamped with the current generation may sit in FPendingLayout. It is taken out
    // so the view is never told about a removed paragraph.
    if (owned->FLayoutGen == FLayoutGen)
        std::erase(FPendingLayout, owned.get());
    if (FView)
        FView->ParasRemoved(AIndex, 1);
    FixSelectionAfterRemoval(AIndex);
    FixCaretAfterRemoval(AIndex, owned.get());
    return owned;
}

void TvqRichText::FixCaretAfterRemoval(int AIndex, const TvqRTPara* ARemoved) {
    // The count is taken after the removal.
    const int count = ParaCount();
    if (FCurParaIdx == AIndex) {
        // The paragraph that takes its place (or the one before, at the end) becomes current.
        ChangeCurPara(AIndex < count ? AIndex : count - 1, ARemoved);
    } else if (AIndex < FCurParaIdx) {
        --FCurParaIdx;
        CaretMoved();
    }
}

TvqRTPara* TvqRichText::InsertPara(const QString& AText, const QString& AStyleName, int AIndex) {
    TvqRTChangeScope scope(this, nullptr);
    auto para = std::make_unique<TvqRTPara>(this);
    TvqRTPara* p = para.get();
    TvqRTStylePtr style = FStyleMgr.StyleByName(AStyleName);
    // An unknown style name falls back to "N0", then to "S".
    if (!style)
        style = FStyleMgr.StyleByName(QStringLiteral("N0"));
    if (!style)
        style = FStyleMgr.StyleByName(QStringLiteral("S"));
    const int count = ParaCount();
    // A negative or too large index appends at the end.
    const int index = AIndex < 0 || AIndex > count ? count : AIndex;
    // Taking the style and the text of a paragraph that is not in the view yet reports nothing.
    p->SetDisableEvents(true);
    p->ApplyParaStyle(style);
    p->SetText(AText);
    p->SetDisableEvents(false);
    InsertParaObject(std::move(para), index);
    // Logged after the insertion with its final index, so undo removes it from there.
    LogParaInserted(index, p);
    // During an update or a load the caret is set directly, without the current-paragraph change,
    // and CaretMoved queues its notice.
    if (FUpdating || FLoading) {
        FCurParaIdx = index;
        FCaretPos = p->ParaLength();
        CaretMoved();
    } else {
        ChangeCurPara(index, CurPara()); // a new paragraph is always a change of the current one
        SetCaret(p->ParaLength());
    }
    // Not raised during a load or an undo/redo replay.
    if (!FLoading && !FUndoCreating && OnParaCreated)
        OnParaCreated(this, index);
    SetContentUpdated(true);
    Refresh();
    return p;
}

bool TvqRichText::DeletePara(int AIndex) {
    TvqRTPara* p = GetPara(AIndex);
    // A missing or protected paragraph is left in place, and false tells the caller.
    if (!p || p->Protect())
        return false;
    // The bracket makes the deletion one undo step, even when it is called outside a command.
    TvqUndoStep step(*this);
    if (OnParaDeleted && !FLoading)
        OnParaDeleted(this, p);
    // Logged before the removal, while AIndex still names this paragraph.
    LogParaDeleted(AIndex, p);
    // The removed paragraph is destroyed when gone leaves scope, after the refresh.
    std::unique_ptr<TvqRTPara> gone = RemoveParaObject(AIndex);
    SetContentUpdated(true);
    Refresh();
    return true;
}

void TvqRichText::MovePara(TvqRTPara* APara, int ANewIndex) {
    const int from = FindParaNo(APara);
    if (from < 0)
        return;
    // The target is clamped into the list; with 5 paragraphs, 9 becomes 4.
    const int to = std::clamp(ANewIndex, 0, ParaCount() - 1);
    if (to == from)
        return;
    TvqRTChangeScope scope(this, nullptr);
    LogParaMoved(from, to);
    {
        std::lock_guard lock(FLock);
        std::unique_ptr<TvqRTPara> owned = std::move(FParas[size_t(from)]);
        FParas.erase(FParas.begin() + from);
        FParas.insert(FParas.begin() + to, std::move(owned));
        // Only the paragraphs between the two positions change index.
        Renumber(std::min(from, to), std::max(from, to) + 1);
    }
    if (FView)
        FView->ParaMoved(from, to);
    // The caret stays in its paragraph; a selection over shifting paragraphs would mean other text.
    if (FCurParaIdx >= 0) {
        // Example, from 1 to 3: current 2 becomes 1, and current 1 (the moved one) becomes 3. From
        // 3 to 1: current 1 becomes 2.
        const int cur = FCurParaIdx == from                       ? to
                        : from < FCurParaIdx && FCurParaIdx <= to ? FCurParaIdx - 1
                        : to <= FCurParaIdx && FCurParaIdx < from ? FCurParaIdx + 1
                                                                  : FCurParaIdx;
        if (cur != FCurParaIdx) {
            FCurParaIdx = cur;
            CaretMoved();
        }
    }
    if (FSelParaStart >= 0 || FSelParaEnd >= 0)
        CancelSelect();
    SetContentUpdated(true);
    Refresh();
}

TvqRTPara* TvqRichText::GetParaByContentType(quint64 AContentType) const {
    std::lock_guard lock(FLock);
    // Returns the first non-heading paragraph of that content type in document order, or null.
    for (const auto& p : FParas)
        if (p->ContentType() == AContentType && !p->IsHeading())
            return p.get();
    return nullptr;
}

void TvqRichText::Clear(bool AClearUndo) {
    TvqRTChangeScope scope(this, nullptr);
    CancelSelect();
    // Without clearing the history, the paragraphs are logged deleted from last to first. Undo,
    // which walks actions backwards, then reinserts them from index 0 upward.
    if (AClearUndo)
        UndoClear();
    else
        for (int i = ParaCount() - 1; i >= 0; --i)
            LogParaDeleted(i, GetPara(i));
    std::vector<std::unique_ptr<TvqRTPara>> old;
    {
        std::lock_guard lock(FLock);
        // The list is swapped out under the lock; the old paragraphs are destroyed after the view
        // is told, outside the lock.
        old.swap(FParas);
    }
    FPendingLayout.clear();
    if (FView && !old.empty())
        FView->ParasRemoved(0, int(old.size()));
    old.clear();
    if (FCurParaIdx != -1 || FCaretPos != 0) {
        FCurParaIdx = -1;
        FCaretPos = 0;
        CaretMoved();
    }
    // An emptied document counts as unchanged.
    FContentUpdated = false;
    Refresh();
}

// ---------------------------------------------------------------- document settings

template <typename T>
void TvqRichText::SetHeaderField(T& AField, T AValue) {
    // An equal value changes nothing and records nothing.
    if (AField == AValue)
        return;
    TvqRTChangeScope scope(this, nullptr);
    // Logged before the write, so the record holds the old value.
    BeforeHeaderChange();
    AField = AValue;
    SetContentUpdated(true);
}

void TvqRichText::SetAttr(quint64 AAttr) {
    SetHeaderField(FAttr, AAttr);
}

void TvqRichText::SetColumnLayout(bool AValue) {
    SetHeaderField(FColumnLayout, AValue);
}

void TvqRichText::SetColumnWidth(qint32 AValue) {
    SetHeaderField(FColumnWidth, AValue);
}

void TvqRichText::SetColumnFontSize(qint32 AValue) {
    SetHeaderField(FColumnFontSize, AValue);
}

// ---------------------------------------------------------------- updates and changes

void TvqRichText::BeginUpdate() {
    ++FUpdateLevel;
    FUpdating = true;
}

void TvqRichText::EndUpdate(bool ARefresh) {
    if (FUpdateLevel > 0)
        --FUpdateLevel;
    // Only the outermost EndUpdate ends the bracket.
    if (FUpdateLevel > 0)
        return;
    FUpdating = false;
    // Changes gathered outside an explicit step end their step with the bracket.
    if (FUndoImplicit && FChangeDepth == 0)
        CloseStep();
    // While loading, queued notices stay queued.
    if (FLoading)
        return;
    FlushPending();
    if (ARefresh)
        Refresh();
    if (FCaretPending) {
        FCaretPending = false;
        if (FView)
            FView->CaretChanged();
    }
    if (FSelectionPending) {
        FSelectionPending = false;
        if (FView)
            FView->SelectionChanged();
    }
}

void TvqRichText::Refresh() {
    if (FView && !FUpdating && !FLoading) {
        FlushPending();
        FView->RefreshView();
    }
}

void TvqRichText::FlushPending() {
    std::vector<TvqRTPara*> pending;
    pending.swap(FPendingLayout);
    // The generation moves on, so every paragraph can be queued again in the next bracket;
    // ParaLayoutChanged only queues paragraphs whose stamp differs.
    ++FLayoutGen;
    if (FView)
        for (TvqRTPara* p : pending)
            FView->ParaLayoutChanged(p);
}

void TvqRichText::SetContentUpdated(bool AValue) {
    if (!FLoading)
        FContentUpdated = AValue;
}

void TvqRichText::ParaChanged(TvqRTPara* APara, bool AContent) {
    if (APara->FIndex < 0 || (FLoading && !FView))
        return; // not (or no longer) in the document, or nothing to tell
    if (AContent && !FLoading) {
        FContentUpdated = true;
        // Changed content puts the paragraph's spell check back to updating.
        APara->SetSpellCheckStatus(pscUpdating);
    }
    ParaLayoutChanged(APara);
}

void TvqRichText::ParaLayoutChanged(TvqRTPara* APara) {
    if (!FView || APara->FIndex < 0)
        return;
    if (FUpdating || FLoading) {
        // The generation stamp keeps a paragraph from being queued twice in one bracket.
        if (APara->FLayoutGen != FLayoutGen) {
            APara->FLayoutGen = FLayoutGen;
            FPendingLayout.push_back(APara);
        }
        return;
    }
    FView->ParaLayoutChanged(APara);
}

void TvqRichText::ParaMetaAdded(TvqRTPara* APara, TvqRTMeta* AMeta) {
    if (!FView || APara->FIndex < 0)
        return;
    if (FUpdating || FLoading)
        ParaLayoutChanged(APara);
    else
        FView->MetaChanged(APara, AMeta);
}

void TvqRichText::CaretMoved() {
    // The serial changes on every caret move, even without a view; ChainContinues compares it.
    ++FCaretSerial;
    if (!FView)
        return;
    if (FUpdating || FLoading)
        FCaretPending = true;
    else
        FView->CaretChanged();
}

void TvqRichText::SelectionMoved() {
    if (!FView)
        return;
    if (FUpdating || FLoading)
        FSelectionPending = true;
    else
        FView->SelectionChanged();
}

void TvqRichText::TextInserted(TvqRTPara* APara, qint32 APos, qint32 ACount) {
    // The caret stays on its character: it moves with text inserted at or before it. So do the
    // selection's ends with text inserted before them.
    const int index = APara->FIndex;
    if (index < 0)
        return;
    // Insertion at the caret moves it: caret 5 with 3 units inserted at 5 goes to 8. A selection
    // end at the insertion point stays put.
    if (index == FCurParaIdx && APos <= FCaretPos)
        SetCaret(FCaretPos + ACount);
    bool moved = false;
    if (FSelParaStart == index && FSelIndexStart > APos) {
        FSelIndexStart += ACount;
        moved = true;
    }
    if (FSelParaEnd == index && FSelIndexEnd > APos) {
        FSelIndexEnd += ACount;
        moved = true;
    }
    if (moved)
        SelectionMoved();
}

void TvqRichText::TextDeleted(TvqRTPara* APara, qint32 APos, qint32 ACount) {
    const int index = APara->FIndex;
    if (index < 0)
        return;
    auto follow = [&](qint32 AIndex) {
        // Positions inside the deleted range collapse to its start, and those after it shift left.
        // Deleting 4 units at 2 turns 4 into 2 and 9 into 5.
        return AIndex > APos ? std::max(APos, AIndex - ACount) : AIndex;
    };
    if (index == FCurParaIdx && FCaretPos > APos)
        SetCaret(follow(FCaretPos));
    bool moved = false;
    if (FSelParaStart == index && FSelIndexStart > APos) {
        FSelIndexStart = follow(FSelIndexStart);
        moved = true;
    }
    if (FSelParaEnd == index && FSelIndexEnd > APos) {
        FSelIndexEnd = follow(FSelIndexEnd);
        moved = true;
    }
    if (moved)
        SelectionMoved();
}

// ---------------------------------------------------------------- statistics

int TvqRichText::CountChars() const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& p : FParas)
        n += p->ParaLength();
    return n;
}

int TvqRichText::CountPara() const {
    std::lock_guard lock(FLock);
    int n = 0;
    // Counts only paragraphs whose text is not blank.
    for (const auto& p : FParas)
        if (!p->GetText().trimmed().isEmpty())
            ++n;
    return n;
}

int TvqRichText::CountWords() const {
    std::lock_guard lock(FLock);
    int n = 0;
    for (const auto& p : FParas)
        n += WordsCount(p->GetText());
    return n;
}

int TvqRichText::WordsCount(const QString& AText) {
    int n = 0;
    bool inWord = false;
    for (QChar c : AText) {
        // A word is a run of letters, digits or surrogate units, so "a-b c" counts 3.
        const bool w = c.isLetterOrNumber() || c.isSurrogate();
        if (w && !inWord)
            ++n;
        inWord = w;
    }
    return n;
}

// ---------------------------------------------------------------- body stream

void TvqRichText::WriteHeader(TvqBinWriter& W) const {
    // The length leaves out the literal's trailing zero.
    W.WriteUtf8(vqBodyStreamFormatName, qsizetype(sizeof(vqBodyStreamFormatName) - 1));
    W.WriteByte(vqBodyStreamVersion);
    // A reserved byte count, written as 0; LoadFromStream skips that many bytes.
    W.WriteInt32(0);
    W.WriteUInt64(FAttr);
    FStyleMgr.SaveToStream(W);
    W.WriteBool(FColumnLayout);
    W.WriteInt32(FColumnWidth);
    W.WriteInt32(FColumnFontSize);
}

void TvqRichText::WriteFooter(TvqBinWriter& W) const {
    W.WriteUtf8(vqBodyStreamEndMarker, qsizetype(sizeof(vqBodyStreamEndMarker) - 1));
}

void TvqRichText::SaveToStream(QByteArray& AStream) const {
    TvqBinWriter w(AStream);
    // The lock is held for the whole write, so the list cannot change under the other locked
    // members while the paragraphs are copied.
    std::lock_guard lock(FLock);
    WriteHeader(w);
    w.WriteInt32(qint32(FParas.size()));
    for (const auto& p : FParas)
        p->CopyToStream(0, p->ParaLength(), w);
    WriteFooter(w);
}

QByteArray TvqRichText::SaveToBytes() const {
    QByteArray out;
    SaveToStream(out);
    return out;
}

void TvqRichText::SaveToStreamAtPos(QByteArray& AStream, int AFirstPara, qint32 AFirstIndex, int ALastPara,
                                    qint32 ALastIndex) const {
    TvqBinWriter w(AStream);
    std::lock_guard lock(FLock);
    const int first = std::max(AFirstPara, 0);
    const int last = std::min(ALastPara, int(FParas.size()) - 1);
    WriteHeader(w);
    // The count is 0 for an empty or reversed range.
    w.WriteInt32(std::max(last - first + 1, 0));
    for (int i = first; i <= last; ++i) {
        const TvqRTPara* p = FParas[size_t(i)].get();
        // Only the first and last paragraphs are cut. The clamps keep the range inside the
        // paragraph and never reversed.
        const qint32 from = i == AFirstPara ? std::clamp(AFirstIndex, 0, p->ParaLength()) : 0;
        const qint32 to = i == ALastPara ? std::clamp(ALastIndex, from, p->ParaLength()) : p->ParaLength();
        p->CopyToStream(from, to - from, w);
    }
    WriteFooter(w);
}

void TvqRichText::LoadFromStream(const QByteArray& AStream, bool ARefresh, bool AClearUndo) {
    TvqBinReader r(AStream);
    LoadFromStream(r, ARefresh, AClearUndo);
}

void TvqRichText::LoadFromStream(TvqBinReader& R, bool ARefresh, bool AClearUndo) {
    // An empty stream leaves the document untouched.
    if (R.AtEnd())
        return;
    // The history names paragraphs of the content being replaced: Clear empties it, whatever the
    // caller says.
    Q_UNUSED(AClearUndo);
    FLoading = true;
    // Suspended recording plus Clear(true) leave the history empty after a load.
    ++FUndoSuspend;
    BeginUpdate();
    try {
        QString name;
        try {
            name = R.ReadString();
        } catch (const EvqError&) {
            name.clear(); // too short to hold the name: not a body
        }
        if (name != QLatin1String(vqBodyStreamFormatName))
            throw EvqError(vqMsgUnknownFileFormat);
        const int version = R.ReadByte();
        // Versions newer than this code's are refused, and versions below 1 are unknown.
        if (version > vqBodyStreamVersion)
            throw EvqError(vqMsgMoreRecentFormat);
        if (version < 1)
            throw EvqError(vqMsgUnknownFileFormat);
        const qint32 reserved = R.ReadInt32();
        // A zero or negative count skips nothing.
        if (reserved > 0)
            R.Skip(reserved);
        const quint64 attr = R.ReadUInt64();
        FAttr = attr;
        Clear(true);

        // Stored styles do not replace the ones the table already holds (AOverwrite false).
        FStyleMgr.LoadFromStream(R, false, version);
        // Column fields exist from version 3; older bodies keep the current values.
        if (version >= 3) {
            FColumnLayout = R.ReadBool();
            FColumnWidth = R.ReadInt32();
            FColumnFontSize = R.ReadInt32();
        }
        const qint32 count = R.ReadCount(TvqRTPara::MinRecordSize(version));
        {
            std::lock_guard lock(FLock);
            FParas.reserve(size_t(count));
        }
        for (qint32 i = 0; i < count; ++i) {
            // Each paragraph is created with style "N0" (or the fallback) and then filled from the
            // stream.
            TvqRTPara* p = InsertPara(QString(), QStringLiteral("N0"));
            p->InsertFromStream(0, R, version);
        }
        if (R.ReadString() != QLatin1String(vqBodyStreamEndMarker))
            throw EvqError(vqMsgUnexpectedEof);
    } catch (...) {
        // On failure the loading and suspend flags are reset before the exception passes on, and
        // the bracket ends as it would on success when ARefresh is set.
        --FUndoSuspend;
        FLoading = false;
        FContentUpdated = false;
        if (ARefresh)
            EndUpdate(true);
        throw;
    }
    --FUndoSuspend;
    FLoading = false;
    FContentUpdated = false;
    if (ARefresh) {
        EndUpdate(true);
        CancelSelect();
        // The caret goes to the start without the current-paragraph events: the view that shows a
        // body handles its first paragraph itself.
        FCurParaIdx = ParaCount() > 0 ? 0 : -1;
        FCaretPos = 0;
        CaretMoved();
        LoadAttributesFromCaret();
    }
}
