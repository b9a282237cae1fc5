// Clipboard commands of a document and the conversions behind them: a body stream inserted at a
// place, HTML and plain text imported at the caret, the plain text of a selection.

#include "core/Exception.h"
#include "richtext/Clipboard.h"
#include "richtext/RTBinStream.h"
#include "richtext/RTHTMLImport.h"
#include "richtext/RTHTMLWriter.h"
#include "richtext/RTTextSteps.h"
#include "richtext/RichText.h"

#include <algorithm>

namespace {

// Thrown inside a paste whose HTML gave no text, so that it is rolled back and the plain text
// pasted instead.
struct TNoHTMLText {};

// Restores the caret, the selection and the changed flag after a paste was rolled back.
struct TEditorPlace {
    // Para and Pos hold the caret; Selection records whether a selection existed, and the four
    // fields after it receive the selection's start and end in the order SelectRange takes them
    // back; Changed holds the content-updated flag.
    int Para;
    qint32 Pos;
    bool Selection;
    int AnchorPara;
    qint32 AnchorIndex;
    int MovingPara;
    qint32 MovingIndex;
    bool Changed;
};

} // namespace

// A null backend leaves the document without a clipboard, so every clipboard command returns false
// until one is set again; a non-null one is wrapped in a new TvqClipboard that replaces the
// previous wrapper.
void TvqRichText::SetClipboard(IvqClipboardBackend* ABackend) {
    FClipboard = ABackend ? std::make_unique<TvqClipboard>(*ABackend) : nullptr;
}

// ---------------------------------------------------------------- commands

bool TvqRichText::ClipboardCopy() {
    // Nothing is written and false comes back when there is no clipboard or no selected text.
    if (!FClipboard || !HasSelectedText())
        return false;
    QByteArray stream;
    SaveSelectionToStream(stream);
    const QString text = SelectedTextFormatted();
    const QString html =
        TvqRTHTMLWriter::Fragment(*this, SelParaStart(), SelIndexStart(), SelParaEnd(), SelIndexEnd());
    // The clipboard is cleared first so no flavour left by an earlier copy sits beside the three
    // new ones: the private body stream, which ClipboardPaste reads first, the formatted plain
    // text and an HTML fragment.
    FClipboard->Clear();
    FClipboard->SetClipboardAsBinary(QLatin1String(vqClipFmtPrivate), stream);
    FClipboard->SetClipboardAsText(QLatin1String(vqClipFmtText), text);
    FClipboard->SetClipboardAsText(QLatin1String(vqClipFmtHTML), html);
    return true;
}

bool TvqRichText::ClipboardCut() {
    // A selection that cannot be edited is still refused here, even though ClipboardCopy alone
    // would accept it.
    if (!FClipboard || !HasSelectedText() || !SelectionEditable())
        return false;
    {
        // Copy and delete share one undo step, so a single undo brings the text back;
        // ClipboardCopy succeeds here because the guard above already checked its own conditions.
        TvqUndoStep step(*this);
        ClipboardCopy();
        DeleteSelectedText();
    }
    EndChain();
    // The typing attributes are reloaded from the caret's new place after the selected text is
    // gone.
    LoadAttributesFromCaret();
    return true;
}

bool TvqRichText::ClipboardPaste() {
    if (!FClipboard || FReadOnly)
        return false;
    // With paragraphs present the current one must be writable; an empty document passes this
    // check.
    if (ParaCount() > 0 && !CurParaNotReadOnly())
        return false;
    if (HasSelectedText() && !SelectionEditable())
        return false;
    // Deleting the selection runs inside each rolled-back work, so a failed paste also restores
    // the deleted selection.
    auto deleteSelection = [this] {
        if (HasSelectedText())
            DeleteSelectedText();
    };
    QByteArray stream;
    FClipboard->GetClipboardAsBinary(QLatin1String(vqClipFmtPrivate), &stream);
    EndChain();
    // A private body stream wins over every other flavour; a current paragraph index of -1 becomes
    // 0 for the insert.
    if (!stream.isEmpty()) {
        RunRolledBack([&] {
            deleteSelection();
            LoadFromStreamAtPos(stream, std::max(FCurParaIdx, 0), FCaretPos);
        });
    } else {
        QString html;
        QString text;
        FClipboard->GetHTMLContent(html);
        FClipboard->GetClipboardAsText(QLatin1String(vqClipFmtText), true, text);
        // With neither HTML nor text on the clipboard nothing changes and false comes back.
        if (html.isEmpty() && text.isEmpty())
            return false;
        bool pasted = false;
        if (!html.isEmpty()) {
            // Only TNoHTMLText is caught here, after RunRolledBack has undone the HTML attempt;
            // any other exception leaves this method once the attempt is rolled back.
            try {
                RunRolledBack([&] {
                    deleteSelection();
                    // HTML that gives nothing to read (images only, say) leaves the way to the
                    // plain-text flavour open.
                    if (!ImportHTML(html) && !text.isEmpty())
                        throw TNoHTMLText{};
                });
                pasted = true;
            } catch (const TNoHTMLText&) {
            }
        }
        // The plain text is used when there was no HTML or when the HTML gave no text; HTML that
        // gave no text while the text flavour is also empty is kept as pasted.
        if (!pasted)
            RunRolledBack([&] {
                deleteSelection();
                ImportText(text);
            });
    }
    LoadAttributesFromCaret();
    return true;
}

// Runs AWork in one undo step and, if it throws, undoes everything it did, restores the caret,
// selection and changed flag, and rethrows.
void TvqRichText::RunRolledBack(const std::function<void()>& AWork) {
    // Undone through the history when the paste is a step of its own; inside a caller's step (or
    // with no history) the whole body is put back instead.
    const bool byUndo = FUndoNesting == 0 && !FUndo.Open() && Recording();
    // A snapshot of the whole body is taken only when the rollback cannot go through the history.
    QByteArray snapshot;
    if (!byUndo)
        SaveToStream(snapshot);
    // The serial of the top undo item before the work; after a failure a different top item means
    // the work recorded something to undo, while 0 stands for an empty history.
    const TvqUndoItem* done = FUndo.ItemToUndo();
    const quint64 doneSerial = done ? done->Serial : 0;
    const TEditorPlace place{FCurParaIdx,    FCaretPos,   HasSelectedText(), FSelParaStart,
                             FSelIndexStart, FSelParaEnd, FSelIndexEnd,      FContentUpdated};
    // The step and update objects are destroyed before the handler runs, so the step is already
    // closed when UndoPerform undoes it.
    try {
        TvqUndoStep step(*this);
        TvqRTUpdate update(*this);
        AWork();
    } catch (...) {
        if (byUndo) {
            const TvqUndoItem* now = FUndo.ItemToUndo();
            if (now && now->Serial != doneSerial) {
                UndoPerform();
                // Dropping the redo entry keeps the failed paste from being redone.
                FUndo.DropRedo();
            }
        } else {
            LoadFromStream(snapshot, true, true);
        }
        PlaceCaret(place.Para, place.Pos);
        if (place.Selection)
            SelectRange(place.AnchorPara, place.AnchorIndex, place.MovingPara, place.MovingIndex);
        FContentUpdated = place.Changed;
        // The exception goes on to the caller, for example ClipboardPaste's TNoHTMLText handler.
        throw;
    }
}

// ---------------------------------------------------------------- body stream at a place

TvqRTPara* TvqRichText::SplitParaPlain(int AIndex, qint32 APos) {
    // The clone keeps the text from APos on and the original the text before it; with length 10
    // and APos 4 the original keeps 4 characters and the clone the other 6.
    TvqRTPara* para = GetPara(AIndex);
    const qint32 len = para->ParaLength();
    TvqRTPara* tail = ClonePara(AIndex);
    para->DeleteText(APos, len - APos);
    tail->DeleteText(0, APos);
    return tail;
}

// Reads a body stream of header name, version byte, reserved length, attributes, styles, a column
// layout from version 3, a paragraph count, the paragraph records and an end marker, and merges
// the records into the text at the place given.
void TvqRichText::LoadFromStreamAtPos(const QByteArray& AStream, int AParaIndex, qint32 APos) {
    if (AStream.isEmpty())
        return;
    TvqUndoStep step(*this);
    TvqRTUpdate update(*this);
    // The loading flag is saved so both the success path and the handler put back the caller's
    // value.
    const bool loading = FLoading;
    FLoading = true;
    try {
        TvqBinReader r(AStream);
        QString name;
        // A header that cannot be read at all counts as an unknown format rather than as a read
        // error.
        try {
            name = r.ReadString();
        } catch (const EvqError&) {
            name.clear();
        }
        if (name != QLatin1String(vqBodyStreamFormatName))
            throw EvqError(vqMsgUnknownFileFormat);
        const int version = r.ReadByte();
        if (version > vqBodyStreamVersion)
            throw EvqError(vqMsgMoreRecentFormat);
        if (version < 1)
            throw EvqError(vqMsgUnknownFileFormat);
        const qint32 reserved = r.ReadInt32();
        // A positive reserved length is skipped unread; zero or a negative value skips nothing.
        if (reserved > 0)
            r.Skip(reserved);
        SetAttr(r.ReadUInt64());
        FStyleMgr.LoadFromStream(r, false, version);
        if (version >= 3) {
            // The column layout belongs to the note pasted into, not to the copied paragraphs.
            r.ReadBool();
            r.ReadInt32();
            r.ReadInt32();
        }
        const qint32 count = r.ReadCount(TvqRTPara::MinRecordSize(version));
        int endPara = AParaIndex;
        qint32 endPos = APos;
        if (count > 0) {
            // An empty document receives one paragraph, and the insert point moves to its start.
            if (ParaCount() == 0) {
                InsertPara(QString(), QStringLiteral("N0"), 0); // an empty note: the paste needs a place
                AParaIndex = 0;
                APos = 0;
            }
            TvqRTPara* target = GetPara(AParaIndex);
            if (!target)
                throw EvqError(vqMsgUnknownFileFormat);
            // The position is clamped to the paragraph and snapped to a code point, so a stale
            // caret past the end or inside a surrogate pair never splits a character.
            const qint32 pos = VqSnapToCodePoint(target->FText, std::clamp(APos, 0, target->ParaLength()));
            // The tail of the paragraph goes first, into a paragraph of its own that keeps its style
            // and everything it holds; the last record is read into its start.
            TvqRTPara* tail = count > 1 ? SplitParaPlain(AParaIndex, pos) : nullptr;
            const qint32 before = target->ParaLength();
            target->InsertFromStream(pos, r, version);
            endPara = AParaIndex;
            // The caret end is the start plus the target's growth: inserting 5 characters at pos 4
            // gives endPos 9.
            endPos = pos + target->ParaLength() - before;
            // Records 2 to count-1 get new paragraphs after the target; with count 4 that makes
            // two, at AParaIndex+1 and AParaIndex+2, and the fourth record goes into the tail.
            for (qint32 i = 1; i + 1 < count; ++i) {
                TvqRTPara* p = InsertPara(QString(), QStringLiteral("N0"), AParaIndex + i);
                p->InsertFromStream(0, r, version);
            }
            if (tail) {
                const qint32 tailLength = tail->ParaLength();
                tail->InsertFromStream(0, r, version);
                // The tail's index is looked up because the inserted paragraphs have moved it; the
                // caret ends after the record merged into its start.
                endPara = FindParaNo(tail);
                endPos = tail->ParaLength() - tailLength;
            }
        }
        QString end;
        try {
            end = r.ReadString();
        } catch (const EvqError&) {
            end.clear();
        }
        // A stream cut short throws here, after the records were already merged; the enclosing
        // rollback is what removes them.
        if (end != QLatin1String(vqBodyStreamEndMarker))
            throw EvqError(vqMsgUnexpectedEndOfStream);
        FLoading = loading;
        FContentUpdated = true;
        CancelSelect();
        // With no records the caret stays where it was.
        if (count > 0)
            MoveCaretToCharPos(endPara, endPos);
    } catch (...) {
        FLoading = loading;
        throw;
    }
}

// ---------------------------------------------------------------- HTML and plain text

QString TvqRichText::CleanPastedText(const QString& AText) {
    // Drops C0 control characters other than tab, CR and LF, plus DEL: "a\x01b\tc" becomes
    // "ab\tc".
    auto dropped = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0x7F;
    };
    // When nothing would be dropped the input comes back unchanged and no copy is built.
    if (std::none_of(AText.begin(), AText.end(), dropped))
        return AText;
    QString out;
    out.reserve(AText.size());
    for (QChar c : AText)
        if (!dropped(c))
            out += c;
    return out;
}

bool TvqRichText::ImportHTML(const QString& AText) {
    TvqUndoStep step(*this);
    TvqRTUpdate update(*this);
    const bool loading = FLoading;
    FLoading = true;
    TvqRTHTMLImport import(*this);
    try {
        import.Import(AText);
    } catch (...) {
        FLoading = loading;
        throw;
    }
    FLoading = loading;
    // Read with the loading flag like a body, but an edit of the note all the same: it is saved.
    FContentUpdated = true;
    // False means the HTML produced no text, which ClipboardPaste turns into a fall back to the
    // plain-text flavour.
    return import.ImportedText();
}

void TvqRichText::ImportText(const QString& AText) {
    TvqUndoStep step(*this);
    TvqRTUpdate update(*this);
    const bool loading = FLoading;
    FLoading = true;
    try {
        const QString text = CleanPastedText(AText);
        // CR, LF and CRLF each end a line: "a\r\nb\rc\n" gives "a", "b" and "c", and a final line
        // break adds no empty line after them.
        QStringList lines;
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
                continue;
            lines << text.mid(start, i - start);
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
        // Text ending without a line break keeps its last piece, and an empty text still yields
        // one empty line.
        if (start < text.size() || lines.isEmpty())
            lines << text.mid(start);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Each line after the first splits the current paragraph at the caret and moves to the
            // new paragraph's start, so the rest of the original paragraph follows the last pasted
            // line.
            if (i > 0) {
                const int count = ParaCount();
                TvqRTPara* next = SplitPara(FCurParaIdx, FCaretPos);
                if (ParaCount() == count) // an empty checklist item that only lost its box: split anyway
                    next = SplitParaPlain(FCurParaIdx, FCaretPos);
                MoveCaretToCharPos(FindParaNo(next), 0);
            }
            // Without a current paragraph a new one is inserted at index 0, except for a single
            // empty line, which inserts nothing.
            if (TvqRTPara* p = CurPara())
                p->InsertText(lines.at(i), FCaretPos);
            else if (!lines.at(i).isEmpty() || lines.size() > 1)
                InsertPara(VqWholeCodePoints(lines.at(i)), QStringLiteral("N0"), 0);
        }
    } catch (...) {
        FLoading = loading;
        throw;
    }
    FLoading = loading;
    FContentUpdated = true;
}

// Joins the selected part of each paragraph with CRLF; the formatted form prefixes " * " or " - "
// to a checklist paragraph whose selected range starts at 0, so "abc" and a checked "def" give
// "abc\r\n * def".
QString TvqRichText::SelectionText(bool AFormatted) const {
    QString out;
    if (!HasSelectedText())
        return out;
    const int first = SelParaStart();
    const int last = SelParaEnd();
    for (int i = first; i <= last; ++i) {
        const TvqRTPara* p = GetPara(i);
        if (!p)
            break;
        const TvqVector r = GetSelectedRangeInPara(i);
        if (i > first)
            out += QLatin1String("\r\n");
        if (AFormatted && p->CheckboxVisible() && r.VFrom == 0)
            out += p->IsChecked() ? QLatin1String(" * ") : QLatin1String(" - ");
        out += p->GetText().mid(r.VFrom, r.Length());
    }
    return out;
}

void TvqRichText::SelectedText(QString& AText) const {
    AText = SelectionText(false);
}

void TvqRichText::SelectedTextFormatted(QString& AText) const {
    AText = SelectionText(true);
}

QString TvqRichText::SelectedText() const {
    return SelectionText(false);
}

QString TvqRichText::SelectedTextFormatted() const {
    return SelectionText(true);
}
