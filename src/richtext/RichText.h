#pragma once

#include "richtext/RTPara.h"
#include "richtext/RTPen.h"
#include "richtext/RTStylesMgr.h"
#include "richtext/RTUndo.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TvqBinReader;
class IvqClipboardBackend;
class TvqClipboard;

// What a document needs of the screen that shows it. A document built for reading or writing a
// body has none (null): every notification is skipped then. The editor control implements it and
// learns of every change from these calls alone, without walking the document.
//
// Structure (ParasInserted, ParasRemoved, ParaMoved) is announced at once, also inside updates and
// while a body is read, so the view's list of paragraphs always matches the document's. A newly
// inserted paragraph is stale by definition and is not named again by ParaLayoutChanged in the same
// update. Content (ParaLayoutChanged, MetaChanged), caret and selection are announced at once
// outside updates; inside an update each changed paragraph is named once, and the caret and the
// selection once, when the outermost update ends (paragraphs first, then RefreshView when the end
// asks for a refresh, then CaretChanged and SelectionChanged).
class IvqRTView {
public:
    virtual ~IvqRTView() = default;
    // One paragraph's text, runs, metas or look changed: lay it out again, metas' rectangles too.
    virtual void ParaLayoutChanged(TvqRTPara* APara) = 0;
    // A meta was added: compute its rectangles (TvqRTMeta::FMetric).
    virtual void MetaChanged(TvqRTPara* APara, TvqRTMeta* AMeta) = 0;
    // Place the paragraphs (laying out those named stale), recompute the scroll range and repaint.
    virtual void RefreshView() = 0;
    // Height in pixels of a paragraph's laid-out text.
    virtual float ParaLayoutHeight(const TvqRTPara* APara) const = 0;
    // ACount paragraphs now stand at AIndex.. (the ones from AIndex on moved down).
    virtual void ParasInserted(int /*AIndex*/, int /*ACount*/) {}
    // The ACount paragraphs that stood at AIndex.. are gone (freed after this call returns).
    virtual void ParasRemoved(int /*AIndex*/, int /*ACount*/) {}
    // The paragraph at AFrom now stands at ATo; the ones between shifted by one.
    virtual void ParaMoved(int /*AFrom*/, int /*ATo*/) {}
    // The current paragraph or the caret position changed: place the caret, scroll it into view.
    virtual void CaretChanged() {}
    // The selection changed (made, extended or cancelled).
    virtual void SelectionChanged() {}
};

inline constexpr char vqBodyStreamFormatName[] = "BrevokNotesStreamFormat";
inline constexpr char vqBodyStreamEndMarker[] = "BrevokNotesStreamEOF";
inline constexpr int vqBodyStreamVersion = 7;
inline constexpr char vqMsgUnknownFileFormat[] = "Unknown file format";
inline constexpr char vqMsgUnexpectedEndOfStream[] = "Unexpected end of stream";
inline constexpr char vqMsgMoreRecentFormat[] =
    "The document was saved with a more recent file format. Please use a more recent version of the "
    "software to open the document.";

// A word or the run of separators between words (TvqRichText::CurTokenType).
enum TvqRTTokenType : quint8 { ttWord = 0, ttSeparator = 1 };

// The caret moves of the editor's keys that need no layout (KeyMoveCaret). Up and Down without Ctrl
// depend on the lines on screen: the control finds the target and calls KeyMoveCaretTo.
enum class TvqRTCaretMove : quint8 {
    CharLeft,   // Left: one grapheme cluster; a paragraph boundary counts as one step
    CharRight,  // Right
    TokenLeft,  // Ctrl+Left: start of the previous token, else the end of the previous visible paragraph
    TokenRight, // Ctrl+Right: end of the current token, else the start of the next visible paragraph
    ParaUp,     // Ctrl+Up: end of the previous visible paragraph
    ParaDown,   // Ctrl+Down: start of the next visible paragraph
    FirstPara,  // Home: the first paragraph, caret 0
    LastPara,   // End: the last paragraph, caret 0
};

// A rich-text document: an ordered list of paragraphs and the styles they use, with a caret, a
// selection, a pen and an undo history. Has no thread affinity: a document belongs to the thread
// that builds or reads it. GetPara and the paragraph's GetText and spell-check status are safe to
// call from another thread.
//
// Editing. The editor control maps keys and the mouse onto the Key* commands and the caret and
// selection members; every editing rule lives here. Paragraph numbers and positions (0-based UTF-16
// code units) that lie outside the document are refused (the call returns false or does nothing),
// never clamped into another place. The caret and the commands step over whole grapheme clusters,
// and no edit made through the document ever splits a surrogate pair: a position inside one is taken
// as the pair's start.
//
// Undo. Every persistent change is recorded, in exactly one step: a command's own step
// (UndoStart/UndoEnd, or the TvqUndoStep guard), or, for a change made outside any step, one step
// per mutator call or per update bracket. A step saves the stream record of each paragraph before
// its first change, logs paragraph insertions, deletions and moves, and saves the header when the
// document attributes, column fields or style table change (styles added outside any step, the
// presets, are not an edit of the note). Spelling errors and search hits are never recorded. A
// whole-body read empties the history.
class TvqRichText {
public:
    TvqRichText();
    TvqRichText(const TvqRichText&) = delete;
    TvqRichText& operator=(const TvqRichText&) = delete;
    ~TvqRichText();

    IvqRTView* View() const { return FView; }
    void SetView(IvqRTView* AView) { FView = AView; }

    // --- paragraphs
    int ParaCount() const;
    TvqRTPara* GetPara(int AIndex) const;
    // Constant time: each paragraph knows its index.
    int FindParaNo(const TvqRTPara* APara) const;
    QString GetText(int AIndex) const;
    TvqRTStylesMgr& StyleMgr() { return FStyleMgr; }
    const TvqRTStylesMgr& StyleMgr() const { return FStyleMgr; }
    // Inserts a paragraph at AIndex (-1 or past the end appends) with the named style; an unknown
    // name falls back to "N0", then to the fallback style "S". The new paragraph becomes current
    // (through SetCurPara outside updates) with the caret at the end of its text.
    TvqRTPara* InsertPara(const QString& AText, const QString& AStyleName, int AIndex = -1);
    // A protected paragraph is left alone (false). The current paragraph follows: the same index,
    // or the one before when the last was deleted.
    bool DeletePara(int AIndex);
    // Moves a paragraph of this document; the caret stays in the paragraph it was in.
    void MovePara(TvqRTPara* APara, int ANewIndex);
    // The first paragraph of that content type that is not a role heading.
    TvqRTPara* GetParaByContentType(quint64 AContentType) const;
    // Drops the selection and every paragraph. With AClearUndo the history is emptied; without it the
    // clearing is one undo step.
    void Clear(bool AClearUndo);

    // --- update brackets: no layout, no events, nothing sent to the view but structure
    void BeginUpdate();
    void EndUpdate(bool ARefresh);
    bool IsUpdating() const { return FUpdating; }
    bool IsLoading() const { return FLoading; }
    void Refresh();

    // --- statistics
    int CountChars() const;
    int CountPara() const;
    int CountWords() const;
    static int WordsCount(const QString& AText);

    // --- document settings (stored, no effect on layout)
    quint64 Attr() const { return FAttr; }
    void SetAttr(quint64 AAttr);
    bool ColumnLayout() const { return FColumnLayout; }
    void SetColumnLayout(bool AValue);
    qint32 ColumnWidth() const { return FColumnWidth; }
    void SetColumnWidth(qint32 AValue);
    qint32 ColumnFontSize() const { return FColumnFontSize; }
    void SetColumnFontSize(qint32 AValue);
    const TvqRTFont& DefaultFont() const { return FDefaultFont; }
    quint32 DefaultFontColor() const { return FDefaultFontColor; }
    // A read-only control (a preview) refuses every editing command.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    bool ContentUpdated() const { return FContentUpdated; }
    void SetContentUpdated(bool AValue);

    // --- caret
    int CurParaNo() const { return FCurParaIdx; }
    int CurParaIdx() const { return FCurParaIdx; }
    TvqRTPara* CurPara() const { return GetPara(FCurParaIdx); }
    qint32 CaretPos() const { return FCaretPos; }
    // Set when the control takes the focus, cleared by the next mouse press: while set, SetCurPara
    // raises the current-paragraph events even for the paragraph already current.
    bool IsEntering() const { return FIsEntering; }
    void SetIsEntering(bool AValue) { FIsEntering = AValue; }
    // Makes paragraph AIndex current (-1: none) with the caret at 0; raises OnParaChanged and, when
    // the extended content differs from the previous paragraph's, OnExtendedContentChanged. Nothing
    // when it is already current (unless entering); false for an index out of range.
    bool SetCurPara(int AIndex);
    // Moves the caret inside the current paragraph; false for a position outside it.
    bool SetCaretPos(qint32 APos);
    // The caret to (APara, APos) when that is another place inside the document.
    bool MoveCaretToCharPos(int APara, qint32 APos);
    // By ACount grapheme clusters; a paragraph boundary counts as one step and the walk crosses at
    // most one (cut to that paragraph's end). Past the document's start or end nothing moves (false).
    // Hidden paragraphs are not skipped.
    bool MoveCaretBy(int ACount);
    bool MoveCaretLeft() { return MoveCaretBy(-1); }
    bool MoveCaretRight() { return MoveCaretBy(1); }
    void MoveToBeginningOfPara();
    void MoveToEndOfPara();
    // To the start of the next paragraph that is not hidden; at a visible last paragraph to its end.
    void MoveToNextVisiblePara();
    // To the end of the previous paragraph that is not hidden; at a visible first one to its start.
    void MoveToPrevVisiblePara();
    int NextVisibleParaIdx() const;
    int PrevVisibleParaIdx() const;
    // A current paragraph that is not read-only, in a control that is not read-only.
    bool CurParaNotReadOnly() const;
    // The character (code point) at / before the caret; 0 at the paragraph's end / start.
    char32_t CurChar() const;
    char32_t PrevChar() const;
    TvqRTMeta* GetCurMeta() const;
    // The first meta of the type under the caret, its end included.
    TvqRTMeta* CurMetaOfType(TvqRTMetaType AType) const;

    // --- words and tokens (in the current paragraph; word characters are letters, digits, the
    // apostrophe, the hyphen and the underscore; tokens are words or runs of what is not a letter or
    // a digit; at the paragraph's end the last character decides)
    TvqVector CurWordRange() const;
    QString CurWord() const;
    TvqVector CurSeparatorRange() const;
    TvqRTTokenType CurTokenType() const;
    TvqVector CurTokenRange() const;
    // The end of the token at the caret; -1 at the paragraph's end.
    qint32 NextTokenPos() const;
    // The start of the token holding the character before the caret; -1 at position 0.
    qint32 PrevTokenPos() const;

    // --- selection: an anchor and a moving end; the ordered bounds are derived
    bool Selecting() const { return FSelection; }
    bool HasSelectedText() const { return FSelection && SelParaStart() != -1; }
    int SelAnchorPara() const { return FSelParaStart; }
    qint32 SelAnchorIndex() const { return FSelIndexStart; }
    int SelMovingPara() const { return FSelParaEnd; }
    qint32 SelMovingIndex() const { return FSelIndexEnd; }
    int SelParaStart() const;
    int SelParaEnd() const;
    qint32 SelIndexStart() const;
    qint32 SelIndexEnd() const;
    // The selected part of paragraph AIndex; (0, 0) outside the selection.
    TvqVector GetSelectedRangeInPara(int AIndex) const;
    // The anchor goes to the caret; the selection is not active yet (a mouse press).
    void PrepareSelection();
    // With no selection, prepares one at the caret and makes it active (Shift with an arrow key).
    void StartSelect();
    // Makes the selection active and extends it to the caret (Shift with a mouse press).
    void ApplySelection();
    // The moving end goes to the caret; raises OnSelectionChanged.
    void ExtendSelectionToCaret();
    void CancelSelect();
    // Anchor (AFirstPara, AFirstIndex), moving end (ALastPara, ALastIndex); either order.
    bool SelectRange(int AFirstPara, qint32 AFirstIndex, int ALastPara, qint32 ALastIndex);
    void SelectAll();
    bool SelectCurWord();
    bool HiddenParaInSelection() const;
    // Some selected paragraph is hidden or read-only: typing, deleting and pasting over the selection
    // refuse it, so nothing the user cannot see or may not change is lost.
    bool SelectionHoldsLockedPara() const;
    bool Dragging() const { return FDragging; }
    void SetDragging(bool AValue) { FDragging = AValue; }
    // Appends a body stream of the selection; nothing without one.
    void SaveSelectionToStream(QByteArray& AStream) const;

    // --- editing (each change is recorded; see the class comment)
    // Types AText into paragraph AIndex at APos by the pen's typing rule: the text continues the look
    // of the character before it when that look is the pen's, else it takes the pen's look. With
    // AIndex -1 in an empty document an "N0" paragraph is made first. Lone surrogates are typed as
    // U+FFFD, which is what a body stream would make of them.
    bool InsertTextAt(const QString& AText, int AIndex, qint32 APos);
    bool InsertText(const QString& AText) { return InsertTextAt(AText, FCurParaIdx, FCaretPos); }
    // Forward delete of ACount code units at the caret: an empty paragraph with the caret at 0 is
    // deleted; at the paragraph's end the next paragraph is merged into this one.
    bool DeleteText(qint32 ACount);
    // Deletes ACount code units of paragraph AIndex at APos (widened to whole surrogate pairs). When
    // that is the whole paragraph, it is not the first, and ASeveral is set or the paragraph is empty,
    // the paragraph itself is deleted and the result is true.
    bool DeleteTextAt(int AIndex, qint32 APos, qint32 ACount, bool ASeveral);
    // Deletes the selection as one step and cancels it; joins the head of its first paragraph to the
    // tail of its last. Refused (false) in a read-only control and for a selection holding a hidden
    // or read-only paragraph.
    bool DeleteSelectedText();
    // Splits paragraph AIndex at APos; returns the paragraph after the split (current), or paragraph
    // AIndex when none was made (an empty checklist item only loses its box). At the end of "H1" the
    // new paragraph is "H2", after "H2" it is "N0", else it keeps the style.
    TvqRTPara* SplitPara(int AIndex, qint32 APos);
    // Appends paragraph ASecond's text, runs and metas to AFirst and deletes ASecond. Refused when
    // ASecond is protected or either is read-only.
    bool MergeParas(int AFirst, int ASecond);
    // A copy of paragraph AIndex (text, style, checklist state, runs, metas) after it; current.
    TvqRTPara* ClonePara(int AIndex);

    // --- the editor's key commands; each returns true when the document changed
    // Typed text (a key's character or an input method's commit): replaces the selection. Refused
    // with ACtrl, in a read-only control or paragraph. Typing at consecutive positions of one
    // paragraph is one undo step until the caret moves otherwise or another command runs.
    bool KeyChar(const QString& AText, bool ACtrl = false);
    // Deletes the selection, else the grapheme cluster before the caret; at a paragraph's start the
    // caret goes to the previous paragraph's end and the two join (never into a read-only one).
    bool KeyBackspace();
    // Deletes the selection, else the grapheme cluster at the caret; at a paragraph's end the next
    // paragraph joins this one.
    bool KeyDelete();
    // Enter (ACtrl: Ctrl+Enter). A line break inside the paragraph with Ctrl, in a LockedReturn
    // paragraph, or in a checklist item with text whose character before the caret is not a line
    // break; otherwise the paragraph is split at the caret, which goes to the new paragraph's start.
    bool KeyEnter(bool ACtrl = false);
    // Tab toggles the checklist box, Ctrl+Tab the tick, of the selected paragraphs (or the current
    // one) to the opposite of the current paragraph's.
    bool KeyTab(bool ACtrl = false);
    // An arrow, Home or End key: with AShift the selection is started or extended to the caret,
    // without it cancelled; the pen follows the caret.
    bool KeyMoveCaret(TvqRTCaretMove AMove, bool AShift);
    // The same for a place the control found on screen (Up, Down, Page keys, a mouse drag).
    bool KeyMoveCaretTo(int APara, qint32 APos, bool AShift);

    // --- styles and metas
    // Paragraph AIndex (-1: the current one) takes the style; one step. Refused for a read-only
    // paragraph or control.
    bool ApplyStyleToPara(const QString& AStyleName, int AIndex = -1);
    // The current paragraph's [APos, APos + ALength) takes the font style; one step.
    bool ApplyFontStyle(qint32 APos, qint32 ALength, TvqFontStyles AStyles);
    // The selected ranges take the font style (read-only paragraphs are skipped); one step.
    bool ApplyStyleToSelection(TvqFontStyles AStyles);
    // The pen's font style; with a selection it is applied to it too.
    void SetPenStyle(TvqFontStyles AStyles);
    TvqFontStyles GetPenStyle() const { return FPen.FontStyle; }
    TvqFontStyles PenStyle() const { return FPen.FontStyle; }
    const TvqRichTextPen& Pen() const { return FPen; }
    // The pen follows the caret: the paragraph style, the run under the caret and the look of the
    // character before it; raises OnStyleChanged and OnMetaChanged when they change.
    void LoadAttributesFromCaret();
    // A meta of AType with AText over the selected range of every selected paragraph (read-only ones
    // skipped); one step. Returns the last meta made.
    TvqRTMeta* SetMetaFromSelection(TvqRTMetaType AType, const QString& AText);
    // Deletes the meta under the caret; one step.
    bool DeleteMetaAtPos();
    // Changes a meta's payload (a comment's text, a link's target) as one recorded change.
    bool SetMetaText(TvqRTPara* APara, TvqRTMeta* AMeta, const QString& AText);
    // The next (previous) meta of AType from (AParaNo, APos) on (back), across paragraphs; hidden
    // paragraphs yield nothing. On success AParaNo and APos are set to the meta's paragraph and start.
    TvqRTMeta* NextMetaFromPos(TvqRTMetaType AType, int& AParaNo, qint32& APos) const;
    TvqRTMeta* PreviousMetaFromPos(TvqRTMetaType AType, int& AParaNo, qint32& APos) const;

    // --- checklists: the setters are refused in a read-only control and when a paragraph they would
    // change is read-only; hidden paragraphs keep their state
    bool SetSelectedParaCheckboxVisible(bool AValue);
    bool SetSelectedParaCheckboxChecked(bool AValue);
    // Hides (or shows again) every ticked checklist item; a caret left in a hidden one moves to the
    // next visible paragraph, else the previous.
    void CheckedItemsVisible(bool AHide);
    void CheckedStats(int& ATicked, int& ATotal) const;

    // --- undo
    // Opens a step; steps nest and only the outermost records. A step that changes nothing leaves
    // no trace. Open the step before any update bracket of the same command.
    void UndoStart();
    void UndoEnd();
    // Restores the state before the newest done step, inside one update; the document is marked
    // changed. False when there is nothing to undo.
    bool UndoPerform();
    // Replays the newest undone step.
    bool RedoPerform();
    int UndoCount() const { return FUndo.UndoCount(); }
    int RedoCount() const { return FUndo.RedoCount(); }
    qsizetype UndoBytes() const { return FUndo.Bytes(); }
    void UndoClear();
    // Bounds of the history (default 10,000 steps and 64 MB); the oldest steps go first. The newest
    // step is kept even when it alone is larger. 0 steps turns recording off.
    void SetUndoLimits(int AMaxSteps, qsizetype AMaxBytes) { FUndo.SetLimits(AMaxSteps, AMaxBytes); }

    // --- body stream
    // Appends the whole document in the current format.
    void SaveToStream(QByteArray& AStream) const;
    QByteArray SaveToBytes() const;
    // Appends a stream holding paragraphs AFirstPara..ALastPara, the first cut to start at
    // AFirstIndex and the last to end at ALastIndex.
    void SaveToStreamAtPos(QByteArray& AStream, int AFirstPara, qint32 AFirstIndex, int ALastPara,
                           qint32 ALastIndex) const;
    // Replaces the content with the stream's. With ARefresh false the update bracket is left open,
    // so a document read for non-visual use stays silent. Raises EvqError on bad input; the
    // paragraphs read so far stay. The undo history is always emptied: its steps name paragraphs of
    // the replaced content (AClearUndo is kept for the callers that say so).
    void LoadFromStream(const QByteArray& AStream, bool ARefresh, bool AClearUndo);
    void LoadFromStream(TvqBinReader& AReader, bool ARefresh, bool AClearUndo);

    // --- clipboard
    // The clipboard the commands use (not owned; null: none, the default). Copy puts the selection
    // as a body stream, as HTML and as plain text; paste takes the body stream, else HTML, else
    // plain text.
    void SetClipboard(IvqClipboardBackend* ABackend);
    TvqClipboard* Clipboard() const { return FClipboard.get(); }
    // Nothing (false) without a selection or a clipboard.
    bool ClipboardCopy();
    // Copies, then deletes the selection as one step; refused where the selection cannot be deleted.
    bool ClipboardCut();
    // Replaces the selection (if any) by the richest flavour on the clipboard, as one step. Refused
    // in a read-only control or paragraph. A flavour that cannot be pasted (a truncated or foreign
    // body stream) raises, and the document is left exactly as it was.
    bool ClipboardPaste();
    // Inserts a body stream's paragraphs at (AParaIndex, APos): the first joins that place's head,
    // the last takes its tail. Raises on a bad stream (the caller rolls back: see ClipboardPaste).
    void LoadFromStreamAtPos(const QByteArray& AStream, int AParaIndex, qint32 APos);
    // Imports HTML (an "HTML Format" clipboard text or a page) at the caret; returns whether any
    // text came of it.
    bool ImportHTML(const QString& AText);
    // Imports plain text at the caret, a paragraph a line.
    void ImportText(const QString& AText);
    // The selected text, paragraphs joined by CR LF; the formatted text also marks checklist items
    // (" * " ticked, " - " not) whose selection starts at their beginning.
    void SelectedText(QString& AText) const;
    void SelectedTextFormatted(QString& AText) const;
    QString SelectedText() const;
    QString SelectedTextFormatted() const;

    // Runs AWork as one undo step inside one update; when it raises, the document is put back
    // exactly as it was (bytes, caret, selection, changed flag) and the error goes on. A command
    // that changes the document and the database together runs its transaction's commit inside.
    void RunRolledBack(const std::function<void()>& AWork);

    // --- events (the document is the sender); none is raised while a body is read
    std::function<void(TvqRichText*, int)> OnParaCreated;
    std::function<void(TvqRichText*, TvqRTPara*)> OnParaDeleted;
    // The current paragraph changed.
    std::function<void(TvqRichText*, TvqRTPara*)> OnParaChanged;
    // The new current paragraph's extended content differs from the previous one's.
    std::function<void(TvqRichText*, TvqRTPara*)> OnExtendedContentChanged;
    std::function<void(TvqRichText*)> OnSelectionChanged;
    std::function<void(TvqRichText*, const TvqRichTextPen&)> OnStyleChanged;
    // Once for each meta under the caret when the caret reaches other metas, or once with null.
    std::function<void(TvqRichText*, TvqRTMeta*)> OnMetaChanged;

private:
    friend class TvqRTPara;
    friend class TvqUndoStep;
    friend class TvqRTChangeScope;
    friend class TvqRTHTMLImport;

    // --- change reporting (RichText.cpp)
    void ParaChanged(TvqRTPara* APara, bool AContent);
    void ParaLayoutChanged(TvqRTPara* APara);
    void ParaMetaAdded(TvqRTPara* APara, TvqRTMeta* AMeta);
    void TextInserted(TvqRTPara* APara, qint32 APos, qint32 ACount);
    void TextDeleted(TvqRTPara* APara, qint32 APos, qint32 ACount);
    void FlushPending();
    void CaretMoved();
    void SelectionMoved();
    void Renumber(int AFrom, int ATo);
    void InsertParaObject(std::unique_ptr<TvqRTPara> APara, int AIndex);
    std::unique_ptr<TvqRTPara> RemoveParaObject(int AIndex);
    void FixCaretAfterRemoval(int AIndex, const TvqRTPara* ARemoved);
    // Sets a stored document setting as one recorded change.
    template <typename T>
    void SetHeaderField(T& AField, T AValue);
    void WriteHeader(class TvqBinWriter& AWriter) const;
    void WriteFooter(class TvqBinWriter& AWriter) const;
    // Reads and checks the stream's name, version and reserved block; returns the version.
    static int ReadStreamHead(TvqBinReader& AReader);

    // --- caret and selection internals (RichTextCaret.cpp)
    void SetCaret(qint32 APos);
    // Makes AIndex current, caret 0, and raises the events; APrevious is the paragraph that was
    // current (its extended content decides OnExtendedContentChanged).
    void ChangeCurPara(int AIndex, const TvqRTPara* APrevious);
    // The caret to (APara, APos), both cut into the document (restoring a step's caret).
    void PlaceCaret(int APara, qint32 APos);
    bool StepClusters(int ACount);
    // After a key moved the caret: the pen follows, Shift extends the selection, else it goes.
    void FinishKeyMove(bool AShift);
    void FixSelectionAfterInsert(int AIndex);
    void FixSelectionAfterRemoval(int AIndex);
    void RaiseSelectionChanged();
    TvqVector TokenRange(bool AWordChars) const;

    // --- editing internals (RichTextEditOps.cpp)
    bool SelectionEditable() const;
    bool TypeText(const QString& AText);
    TvqRTPara* InsertEmptyParaAfter(int AIndex, const QString& AStyleName);
    bool SetChecklistFlag(bool ATick, bool AValue);

    // --- clipboard internals (RichTextClipboard.cpp)
    QString SelectionText(bool AFormatted) const;
    // Splits paragraph AIndex at APos keeping everything (style, checklist state, every character)
    // on both sides; returns the paragraph after the split.
    TvqRTPara* SplitParaPlain(int AIndex, qint32 APos);
    // The text with what a stored body cannot hold as typed removed: control characters other than
    // tab and the line breaks.
    static QString CleanPastedText(const QString& AText);

    // --- undo internals (RTUndo.cpp)
    void UndoStartChained(TvqUndoChain AChain);
    void EnterChange() { ++FChangeDepth; }
    void LeaveChange() {
        if (--FChangeDepth == 0 && FUndoImplicit)
            EndImplicitStep();
    }
    void EndImplicitStep();
    // Changes are recorded: not while a body is read or an undo is applied, nor with no history.
    bool Recording() const { return FUndoSuspend == 0 && FUndo.MaxSteps() > 0; }
    TvqUndoItem* StepForChange();
    void CloseStep();
    void BeforeParaChange(TvqRTPara* APara);
    void LogParaInserted(int AIndex, TvqRTPara* APara);
    void LogParaDeleted(int AIndex, TvqRTPara* APara);
    void LogParaMoved(int AFrom, int ATo);
    void BeforeHeaderChange();
    QByteArray HeaderRecord() const;
    void RestoreHeader(const QByteArray& ARecord);
    std::unique_ptr<TvqRTPara> ParaFromRecord(const QByteArray& ARecord);
    void ApplyStep(TvqUndoItem& AItem, bool AUndo);
    bool PerformStep(bool AUndo);
    void EndChain() { FChain = {}; }
    void SetChain(TvqUndoChain AChain);
    bool ChainContinues(TvqUndoChain AChain) const;

    std::vector<std::unique_ptr<TvqRTPara>> FParas;
    mutable std::mutex FLock; // guards FParas against readers on other threads
    TvqRTStylesMgr FStyleMgr;
    IvqRTView* FView = nullptr;
    quint64 FAttr = 0;
    bool FColumnLayout = false;
    qint32 FColumnWidth = 200;
    qint32 FColumnFontSize = 18;
    TvqRTFont FDefaultFont{vqDefaultFontFamily, vqDefaultFontSize, 0};
    quint32 FDefaultFontColor = vqDefaultFontColor;
    int FCurParaIdx = -1;
    qint32 FCaretPos = 0;
    bool FIsEntering = false;
    bool FLoading = false;
    bool FContentUpdated = false;
    bool FUpdating = false;
    int FUpdateLevel = 0;
    bool FReadOnly = false;

    // Selection: anchor (FSelParaStart, FSelIndexStart) and moving end; -1 when there is none.
    bool FSelection = false;
    int FSelParaStart = -1;
    qint32 FSelIndexStart = -1;
    int FSelParaEnd = -1;
    qint32 FSelIndexEnd = -1;
    bool FDragging = false;

    TvqRichTextPen FPen;

    // What the view is owed at the end of the outermost update.
    std::vector<TvqRTPara*> FPendingLayout;
    quint64 FLayoutGen = 1; // a paragraph with this generation is already owed (or new) to the view
    bool FCaretPending = false;
    bool FSelectionPending = false;

    std::unique_ptr<TvqClipboard> FClipboard;

    // Undo recording.
    TvqUndoHistory FUndo;
    int FUndoNesting = 0;
    int FUndoSuspend = 0; // a whole-body read or an undo being applied records nothing
    int FChangeDepth = 0; // nesting of mutator calls; a change outside a step is one step per call
    bool FUndoImplicit = false;
    bool FUndoCreating = false; // restoring a step: OnParaCreated is not raised
    int FStepParaNo = -1;
    qint32 FStepCaretPos = 0;
    quint64 FCaretSerial = 0; // counts caret moves, so a keystroke knows the caret stayed put
    struct TChain {
        TvqUndoChain Kind = TvqUndoChain::None;
        const TvqRTPara* Para = nullptr;
        quint64 CaretSerial = 0;
        quint64 StepSerial = 0;
    } FChain;
};

// Brackets one mutator call of a paragraph or of the document: the depth tells when a change made
// outside any undo step ends its own step. With APara, the paragraph's record is saved first (once
// per step) when the change is persistent.
class TvqRTChangeScope {
public:
    TvqRTChangeScope(TvqRichText* ADocument, TvqRTPara* APara) : FDocument(ADocument) {
        if (FDocument) {
            FDocument->EnterChange();
            if (APara && FDocument->Recording())
                FDocument->BeforeParaChange(APara);
        }
    }
    TvqRTChangeScope(const TvqRTChangeScope&) = delete;
    TvqRTChangeScope& operator=(const TvqRTChangeScope&) = delete;
    ~TvqRTChangeScope() {
        if (FDocument)
            FDocument->LeaveChange();
    }

private:
    TvqRichText* FDocument;
};

// BeginUpdate / EndUpdate(true) that ends also when an exception passes.
class TvqRTUpdate {
public:
    explicit TvqRTUpdate(TvqRichText& ADocument) : FDocument(ADocument) { FDocument.BeginUpdate(); }
    TvqRTUpdate(const TvqRTUpdate&) = delete;
    TvqRTUpdate& operator=(const TvqRTUpdate&) = delete;
    ~TvqRTUpdate() { FDocument.EndUpdate(true); }

private:
    TvqRichText& FDocument;
};
