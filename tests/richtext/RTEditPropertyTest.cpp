// Random documents under random editing. After every operation the model's invariants hold, the
// body saved, read back and saved again gives the same bytes, and the view's own list of paragraphs
// still matches the document. Every step undone gives back the body before it and every step redone
// the body after it; undoing everything gives the first body byte for byte, redoing everything the
// last. VQ_EDIT_PROPERTY_RUNS sets the number of documents (default 40), VQ_EDIT_PROPERTY_SEED the
// first seed; a failure names its seed.

#include "RTClipTestUtil.h"

#include "richtext/RTTextSteps.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Wraps one Mersenne Twister, so every random choice in a run comes from the one seed. Replaying a
// seed repeats the same documents and operations, provided the calls are made in the same order.
class TRandom {
public:
    explicit TRandom(quint32 ASeed) : FGen(ASeed) {}
    // Both bounds are inclusive, so Int(0, 3) yields 0, 1, 2 or 3. A fresh distribution is built
    // on each call, so no state is kept outside FGen.
    int Int(int ALow, int AHigh) { return std::uniform_int_distribution<int>(ALow, AHigh)(FGen); }
    // Draws a value in 1..100 and compares it, so Chance(25) holds for 25 of the 100 equally
    // likely values and Chance(0) never holds.
    bool Chance(int APercent) { return Int(1, 100) <= APercent; }
    template <typename T>
    const T& Pick(const std::vector<T>& AItems) {
        // Draws an index from 0 to size - 1; every call in this file passes a non-empty list.
        return AItems[size_t(Int(0, int(AItems.size()) - 1))];
    }

private:
    std::mt19937 FGen;
};

// Joins 0 to AMaxPieces pieces, so empty text comes out too. The pieces mix plain letters with a
// carriage return, a letter with a combining accent and code points of several code units, so
// cluster and surrogate handling get exercised.
QString RandomText(TRandom& R, int AMaxPieces) {
    static const std::vector<QString> pieces = {
        QStringLiteral("a"),
        QStringLiteral("word"),
        QStringLiteral(" "),
        QStringLiteral(", "),
        QStringLiteral("'"),
        QStringLiteral("-"),
        QStringLiteral("\r"),
        QStringLiteral("e\u0301"),
        QString::fromUtf8("\xF0\x9F\x98\x80"),                 // a surrogate pair
        QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"), // two pairs, one cluster
        QString::fromUtf8("\xC3\xA9t\xC3\xA9"),
    };
    QString text;
    // With AMaxPieces 8 this is 0..8 pieces, each picked on its own, so the same piece often
    // repeats.
    const int n = R.Int(0, AMaxPieces);
    for (int i = 0; i < n; ++i)
        text += R.Pick(pieces);
    return text;
}

// The paragraph style names drawn for new paragraphs and for restyling. Broken requires every
// paragraph's style to be found in the style table.
const std::vector<QString> vqStyles = {QStringLiteral("H1"), QStringLiteral("H2"), QStringLiteral("N0"),
                                       QStringLiteral("N1"), QStringLiteral("C1")};

// Each attribute bit is drawn on its own, so any combination can come out, including no bit at
// all.
quint64 RandomAttr(TRandom& R) {
    quint64 attr = 0;
    if (R.Chance(25))
        attr |= paCheckboxVisible;
    if (R.Chance(15))
        attr |= paChecked;
    if (R.Chance(10))
        attr |= paHidden;
    if (R.Chance(10))
        attr |= paReadOnly;
    if (R.Chance(10))
        attr |= paProtect;
    if (R.Chance(10))
        attr |= paLockedReturn;
    return attr;
}

// Both ends are drawn in 0..ALength and then ordered, so the range can be empty, reach the
// paragraph's end or cover it whole. For example, draws of 5 and 2 give {2, 5}.
TvqVector RandomRange(TRandom& R, qint32 ALength) {
    const qint32 a = R.Int(0, ALength);
    const qint32 b = R.Int(0, ALength);
    return {std::min(a, b), std::max(a, b)};
}

// Builds 1 to 6 styled paragraphs in one document, then reads its saved body into a second
// document. The edits therefore start from a document as a load produces it, not as direct calls
// built it.
std::unique_ptr<TvqRichText> RandomDoc(TRandom& R) {
    auto built = VqNewPresetDoc();
    const int count = R.Int(1, 6);
    for (int i = 0; i < count; ++i) {
        TvqRTPara* p = built->InsertPara(RandomText(R, 8), R.Pick(vqStyles));
        for (int k = R.Int(0, 3); k > 0; --k)
            p->ApplyFontStyle(vqFontStyleBit(TvqFontStyle(R.Int(0, 3))), RandomRange(R, p->ParaLength()));
        for (int k = R.Int(0, 2); k > 0; --k) {
            const TvqVector r = RandomRange(R, p->ParaLength());
            // Empty ranges are skipped, so each meta added covers at least one code unit of the
            // paragraph.
            if (r.Length() > 0)
                p->AddMeta(R.Int(0, vqRTMetaTypeCount - 1), r.VFrom, r.Length(), QStringLiteral("m"));
        }
        const quint64 attr = RandomAttr(R);
        // The checkbox is set through its own setter as well as through the OR of the attribute
        // bits below; the OR keeps whatever bits the paragraph already had.
        p->SetCheckboxVisible(attr & paCheckboxVisible);
        p->SetAttr(p->Attr() | attr);
    }
    auto doc = VqNewPresetDoc();
    doc->LoadFromStream(built->SaveToBytes(), true, true);
    // Limits of one million steps and 2^40 bytes lie far above what 80 operations reach, so the
    // undo-all check at the end of RunOne can walk back to the first body.
    doc->SetUndoLimits(1000000, qsizetype(1) << 40);
    return doc;
}

// A position between the two code units of a pair snaps to the pair's start, so the snapped value
// differs from APos. For example, in "a" followed by one pair, position 2 snaps to 1 and counts as
// inside.
bool InsidePair(const QString& AText, qint32 APos) {
    return VqSnapToCodePoint(AText, APos) != APos;
}

// The model's invariants; returns what is broken, empty when nothing is.
std::string Broken(const TvqRichText& D) {
    // Checks the paragraphs in order and returns at the first broken rule, so the message names
    // only the first problem found.
    for (int i = 0; i < D.ParaCount(); ++i) {
        const TvqRTPara* p = D.GetPara(i);
        const std::string at = "paragraph " + std::to_string(i) + ": ";
        if (D.FindParaNo(p) != i)
            return at + "index";
        // Compares the text with what VqWholeCodePoints makes of it; any difference is reported as
        // a lone surrogate.
        if (VqWholeCodePoints(p->GetText()) != p->GetText())
            return at + "a lone surrogate";
        if (!D.StyleMgr().StyleByName(p->StyleName()))
            return at + "style " + p->StyleName().toStdString() + " not in the table";
        // A run is broken if its style bit equals the paragraph style's whole font style set,
        // since it would add nothing. The same goes for a run that overlaps the one before it, is
        // empty or passes the paragraph's end.
        const TvqFontStyles base = p->Style()->Font.Style;
        // end holds the previous run's end, so runs must come in order. A run may start exactly
        // where the last one ended, for example {0, 3} followed by {3, 2}.
        qint32 end = 0;
        for (const TvqRTRun& r : p->Runs()) {
            if (r.Pos < end || r.Length <= 0 || r.EndPos() > p->ParaLength() ||
                vqFontStyleBit(r.Flag) == base)
                return at + "run at " + std::to_string(r.Pos);
            end = r.EndPos();
        }
        for (int m = 0; m < p->MetaCount(); ++m) {
            const TvqRTMeta* meta = p->GetMeta(m);
            if (meta->FPos < 0 || meta->FLength < 0 || meta->EndPos() > p->ParaLength())
                return at + "meta at " + std::to_string(meta->FPos);
        }
    }
    // A CurParaNo of -1 means no current paragraph and is allowed; cur is then null and the caret
    // must be 0.
    const TvqRTPara* cur = D.CurPara();
    if (D.CurParaNo() < -1 || D.CurParaNo() >= D.ParaCount())
        return "current paragraph " + std::to_string(D.CurParaNo());
    const qint32 len = cur ? cur->ParaLength() : 0;
    if (D.CaretPos() < 0 || D.CaretPos() > len || (cur && InsidePair(cur->GetText(), D.CaretPos())))
        return "caret " + std::to_string(D.CaretPos());
    // A selection end is valid when its paragraph exists and its index lies in 0..length on a code
    // point boundary, not between the two units of a pair.
    auto validEnd = [&](int APara, qint32 AIndex) {
        const TvqRTPara* p = D.GetPara(APara);
        return p && AIndex >= 0 && AIndex <= p->ParaLength() && !InsidePair(p->GetText(), AIndex);
    };
    if (D.HasSelectedText() && (!validEnd(D.SelAnchorPara(), D.SelAnchorIndex()) ||
                                !validEnd(D.SelMovingPara(), D.SelMovingIndex())))
        return "selection";
    return {};
}

// opTyping marks a keystroke, the one kind that may join the undo step before it without adding a
// step. opUndo and opRedo are checked against the test's own stacks.
enum TOpKind { opStep, opTyping, opUndo, opRedo };

// One random operation; says what it was and whether it may join the step before it.
TOpKind RandomOp(TRandom& R, TvqRichText& D, std::string& AName) {
    // count is read once, before the operation. On an empty document para() and pos() fall back to
    // 0, so the operation still runs against a paragraph that does not exist.
    const int count = D.ParaCount();
    auto para = [&] {
        return count > 0 ? R.Int(0, count - 1) : 0;
    };
    auto pos = [&](int AIndex) {
        const TvqRTPara* p = D.GetPara(AIndex);
        return p ? R.Int(0, p->ParaLength()) : 0;
    };
    auto flags = [&] {
        // Values 0..15 give any mix of four style bits, including none.
        return TvqFontStyles(R.Int(0, 15));
    };
    // There are 35 codes: 33 is undo and 34 is redo. Typing (4, 5) and paste (30 to 32) each take
    // several codes, so they come up more often than single-code commands.
    const int op = R.Int(0, 34);
    AName = "op " + std::to_string(op);
    switch (op) {
    case 0: {
        const int i = para();
        D.KeyMoveCaretTo(i, pos(i), R.Chance(30));
        break;
    }
    case 1:
        D.MoveCaretBy(R.Int(-3, 3));
        break;
    case 2:
        // Draws one of eight caret moves, TvqRTCaretMove values 0..7; the flag extends the
        // selection 40% of the time.
        D.KeyMoveCaret(TvqRTCaretMove(R.Int(0, 7)), R.Chance(40));
        break;
    case 3: {
        const int a = para(), b = para();
        D.SelectRange(a, pos(a), b, pos(b));
        break;
    }
    case 4:
    case 5:
        D.KeyChar(RandomText(R, 2), R.Chance(5));
        return opTyping;
    case 6:
        D.KeyBackspace();
        return opTyping;
    case 7:
        D.KeyDelete();
        return opTyping;
    case 8:
        D.KeyEnter(R.Chance(30));
        break;
    case 9:
        D.KeyTab(R.Chance(50));
        break;
    case 10:
        D.SetPenStyle(flags());
        break;
    case 11:
        D.ApplyStyleToSelection(flags());
        break;
    case 12:
        // Half the time -1 is passed instead of a paragraph index.
        D.ApplyStyleToPara(R.Pick(vqStyles), R.Chance(50) ? -1 : para());
        break;
    case 13:
        D.SetMetaFromSelection(TvqRTMetaType(R.Int(0, vqRTMetaTypeCount - 1)), QStringLiteral("t"));
        break;
    case 14:
        D.DeleteMetaAtPos();
        break;
    case 15:
        D.CheckedItemsVisible(R.Chance(50));
        break;
    case 16:
        D.DeleteSelectedText();
        break;
    case 17: {
        const int i = para();
        D.SplitPara(i, pos(i));
        break;
    }
    case 18:
        D.MergeParas(para(), para());
        break;
    case 19:
        // The index runs from -1 to count, so both -1 and one past the last paragraph are tried.
        D.InsertPara(RandomText(R, 3), R.Pick(vqStyles), R.Int(-1, count));
        break;
    case 20:
        D.DeletePara(para());
        break;
    case 21:
        // Skipped on an empty document, which has no paragraph to move.
        if (count > 0)
            D.MovePara(D.GetPara(para()), para());
        break;
    case 22:
        if (TvqRTPara* p = D.GetPara(para()))
            p->SetAttr(p->Attr() ^ (quint64(1) << R.Pick(std::vector<int>{0, 1, 3, 5, 6, 7})));
        break;
    case 23: {
        const int i = para();
        D.InsertTextAt(RandomText(R, 3), i, pos(i));
        break;
    }
    case 24: {
        const int i = para();
        D.DeleteTextAt(i, pos(i), R.Int(0, 4), R.Chance(30));
        break;
    }
    case 25:
        switch (R.Int(0, 2)) {
        case 0:
            D.SelectAll();
            break;
        case 1:
            D.SelectCurWord();
            break;
        default:
            D.CancelSelect();
        }
        break;
    case 26:
        D.SetReadOnly(R.Chance(20));
        break;
    case 27: {
        // Changes made inside an update bracket outside any step: one step.
        D.BeginUpdate();
        if (TvqRTPara* p = D.GetPara(para()))
            p->InsertText(RandomText(R, 2), pos(D.FindParaNo(p)));
        if (TvqRTPara* p = D.GetPara(para()))
            p->SetContentWeight(TvqParaContentWeight(R.Int(0, 3)));
        D.InsertPara(QStringLiteral("in update"), QStringLiteral("N0"), R.Int(-1, count));
        D.EndUpdate(true);
        break;
    }
    case 28:
        D.ClipboardCopy();
        break;
    case 29:
        D.ClipboardCut();
        break;
    case 30:
    case 31:
    case 32: {
        // What the last copy left, or HTML or text from another program.
        static const std::vector<QString> html = {
            QStringLiteral("<p>one</p><p>t<b>w</b>o</p>"),
            QStringLiteral("<h1>T</h1><ol><li>a</li><li>b</li></ol><a href=\"http://x.org\">x</a><br/>"),
            QStringLiteral("<table><tr><td>a</td><td>b</td></tr></table><hr><acronym title=c>d</acronym>"),
            QStringLiteral("<a href=\"javascript:x\">j</a><code>c</code><p></p>"),
        };
        // A second clipboard over the same backend. Code 30 leaves whatever the last copy or cut
        // put there; 31 replaces it with one of the HTML samples and 32 with two lines of random
        // text.
        TvqClipboard clip(D.Clipboard()->Backend());
        if (op == 31) {
            clip.Clear();
            clip.SetClipboardAsText(QLatin1String(vqClipFmtHTML), R.Pick(html));
        } else if (op == 32) {
            clip.Clear();
            clip.SetClipboardAsText(QLatin1String(vqClipFmtText),
                                    RandomText(R, 6) + QStringLiteral("\n") + RandomText(R, 3));
        }
        // The name carries the code, since all three cases share this branch.
        AName = "paste " + std::to_string(op);
        D.ClipboardPaste();
        break;
    }
    case 33:
        AName = "undo";
        D.UndoPerform();
        return opUndo;
    default:
        AName = "redo";
        D.RedoPerform();
        return opRedo;
    }
    return opStep;
}

void RunOne(quint32 ASeed) {
    // The seed appears in every failure message of the run, so setting VQ_EDIT_PROPERTY_SEED to it
    // with one run replays it.
    SCOPED_TRACE("seed " + std::to_string(ASeed));
    TRandom R(ASeed);
    auto doc = RandomDoc(R);
    // The mirror view keeps its own list of paragraphs from what the document tells it; Matches
    // compares that list with the document.
    TVqMirrorView view(*doc);
    doc->SetView(&view);
    // An in-memory clipboard keeps cut, copy and paste within the run.
    TvqMemClipboard clipboard;
    doc->SetClipboard(&clipboard);
    const QByteArray first = doc->SaveToBytes();
    std::vector<QByteArray> undoStack; // the body before each done step
    std::vector<QByteArray> redoStack; // the body after each undone step
    QByteArray last = first;
    for (int n = 0; n < 80; ++n) {
        std::string name;
        // The step count taken before the operation shows afterwards whether the operation added a
        // step, undid one, redid one or did none of these.
        const int steps = doc->UndoCount();
        const TOpKind kind = RandomOp(R, *doc, name);
        SCOPED_TRACE(name + " #" + std::to_string(n));
        const std::string broken = Broken(*doc);
        ASSERT_TRUE(broken.empty()) << broken;
        ASSERT_TRUE(view.Matches());
        // After the invariants comes this check: the body read into a fresh document must save
        // back to the same bytes.
        const QByteArray now = doc->SaveToBytes();
        auto reread = VqNewPresetDoc();
        reread->LoadFromStream(now, false, true);
        ASSERT_EQ(reread->SaveToBytes(), now) << "save, load, save";

        // An undo counts only when the step count fell. The body must then equal the one saved
        // before that step, and the body just left becomes the next redo target.
        if (kind == opUndo && doc->UndoCount() < steps) {
            ASSERT_FALSE(undoStack.empty());
            EXPECT_EQ(now, undoStack.back()) << "undo gives the body before the step";
            undoStack.pop_back();
            redoStack.push_back(last);
        } else if (kind == opRedo && doc->UndoCount() > steps) {
            ASSERT_FALSE(redoStack.empty());
            EXPECT_EQ(now, redoStack.back()) << "redo gives the body after the step";
            redoStack.pop_back();
            undoStack.push_back(last);
        } else if (doc->UndoCount() == steps + 1) {
            undoStack.push_back(last);
            redoStack.clear();
            ASSERT_EQ(doc->RedoCount(), 0);
        } else {
            // Otherwise no step was added; an undo or redo that changed nothing also lands here.
            ASSERT_EQ(doc->UndoCount(), steps);
            // Only a keystroke may join the step before it; anything else that changed the body
            // without a step would be lost to undo.
            if (kind != opTyping)
                ASSERT_EQ(now, last) << "a change outside any step";
        }
        last = now;
    }
    // Undoes every step, then requires one more undo to fail. The body must equal the first one,
    // and redoing the same number of steps must reach the last body.
    const int done = doc->UndoCount();
    for (int i = 0; i < done; ++i)
        ASSERT_TRUE(doc->UndoPerform());
    EXPECT_FALSE(doc->UndoPerform());
    EXPECT_EQ(doc->SaveToBytes(), first) << "undo all";
    for (int i = 0; i < done; ++i)
        ASSERT_TRUE(doc->RedoPerform());
    EXPECT_EQ(doc->SaveToBytes(), last) << "redo all";
    EXPECT_TRUE(view.Matches());
    EXPECT_TRUE(Broken(*doc).empty());
}

TEST(RTEditProperty, RandomEditsKeepTheModelSoundAndUndoExact) {
    // Runs 40 documents unless VQ_EDIT_PROPERTY_RUNS is set.
    const int runs = qEnvironmentVariableIsSet("VQ_EDIT_PROPERTY_RUNS")
                         ? qEnvironmentVariableIntValue("VQ_EDIT_PROPERTY_RUNS")
                         : 40;
    const quint32 seed = qEnvironmentVariableIsSet("VQ_EDIT_PROPERTY_SEED")
                             ? quint32(qEnvironmentVariableIntValue("VQ_EDIT_PROPERTY_SEED"))
                             : 20240601u;
    for (int i = 0; i < runs; ++i) {
        // Uses consecutive seeds, one per document.
        RunOne(seed + quint32(i));
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
            break; // the first failing seed is the one to look at
    }
}

} // namespace
