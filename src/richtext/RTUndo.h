#pragma once

#include <QByteArray>

#include <deque>
#include <memory>
#include <vector>

class TvqRichText;

// What one logged change did to the document. Undo walks a step's actions last to first, redo
// first to last; each direction keeps what the other needs, so a step costs only the paragraphs it
// touched, never a copy of the whole body.
enum TvqUndoActionKind : quint8 {
    uakPara,   // a paragraph's record before its first change in the step (Before) and after it (After)
    uakInsert, // a paragraph inserted at Index; After holds its record once the step was undone
    uakDelete, // the paragraph at Index deleted; Before holds its record
    uakMove,   // a paragraph moved from Index to Index2
    uakHeader, // document attributes, column fields and style table (Before / After)
};

struct TvqUndoAction {
    TvqUndoActionKind Kind = uakPara;
    int Index = -1;
    int Index2 = -1;
    QByteArray Before;
    QByteArray After;

    qsizetype Bytes() const { return qsizetype(sizeof(TvqUndoAction)) + Before.size() + After.size(); }
};

// One undo step: the caret before it (ParaNo, CaretPos) and after it, and the changes in order.
struct TvqUndoItem {
    int ParaNo = -1;
    qint32 CaretPos = 0;
    int AfterParaNo = -1;
    qint32 AfterCaretPos = 0;
    std::vector<TvqUndoAction> Actions;
    quint64 Serial = 0; // paragraphs touched in this step carry it (TvqRTPara::FUndoSerial)
    bool HeaderSaved = false;
    qsizetype Bytes = 0;
};

// A run of keystrokes that a later keystroke of the same kind may join instead of opening a step.
enum class TvqUndoChain : quint8 { None, Typing, Backspace, Delete };

// The list of undo steps of one document, oldest first, bounded by a number of steps and by bytes
// (oldest dropped first). Items up to Index() are done and can be undone; the ones above were undone
// and can be redone until a new step drops them. The document records into it (RTUndo.cpp).
class TvqUndoHistory {
public:
    static constexpr int vqDefaultMaxSteps = 10000;
    static constexpr qsizetype vqDefaultMaxBytes = qsizetype(64) * 1024 * 1024;

    int UndoCount() const { return FIndex + 1; }
    int RedoCount() const { return int(FItems.size()) - FIndex - 1; }
    qsizetype Bytes() const { return FBytes; }
    int MaxSteps() const { return FMaxSteps; }
    qsizetype MaxBytes() const { return FMaxBytes; }
    // Takes effect at once: the oldest steps beyond the new bounds are dropped.
    void SetLimits(int AMaxSteps, qsizetype AMaxBytes);
    void Clear();

    // The step being recorded, or null.
    TvqUndoItem* Open() const { return FOpen; }
    // Drops every undone step and opens a new one.
    TvqUndoItem* Begin(int AParaNo, qint32 ACaretPos);
    // Opens the newest done step again (a keystroke joining its run); false when there is none.
    bool Reopen(quint64 ASerial);
    // Ends the open step; a step that logged nothing is dropped. Applies the bounds.
    void Close();
    void Add(TvqUndoItem& AItem, TvqUndoAction AAction);
    // An action's stored bytes changed by ADelta (a record kept for redo).
    void Account(TvqUndoItem& AItem, qsizetype ADelta);

    TvqUndoItem* ItemToUndo() const { return FIndex >= 0 ? FItems[size_t(FIndex)].get() : nullptr; }
    TvqUndoItem* ItemToRedo() const { return RedoCount() > 0 ? FItems[size_t(FIndex + 1)].get() : nullptr; }
    // Forgets the undone steps (a step rolled back is not to be redone).
    void DropRedo();
    void Undone() { --FIndex; }
    void Redone() { ++FIndex; }
    void Trim();

private:
    std::deque<std::unique_ptr<TvqUndoItem>> FItems;
    int FIndex = -1;
    TvqUndoItem* FOpen = nullptr;
    qsizetype FBytes = 0;
    quint64 FSerial = 0;
    int FMaxSteps = vqDefaultMaxSteps;
    qsizetype FMaxBytes = vqDefaultMaxBytes;
};

// Brackets one command as one undo step (UndoStart / UndoEnd), also when an exception passes: the
// changes made before it stay recorded as the step, so they can be undone.
class TvqUndoStep {
public:
    explicit TvqUndoStep(TvqRichText& ADocument);
    TvqUndoStep(TvqRichText& ADocument, TvqUndoChain AChain);
    TvqUndoStep(const TvqUndoStep&) = delete;
    TvqUndoStep& operator=(const TvqUndoStep&) = delete;
    ~TvqUndoStep();

private:
    TvqRichText& FDocument;
};
