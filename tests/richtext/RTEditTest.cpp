// Editing a document as the editor does: caret, tokens, selection, typing, the key commands, styles,
// checklists and what the view is told.

#include "RTTestUtil.h"

#include "support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

const QString vqEmoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one code point, two code units
const QString vqFlag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"); // two code points, one cluster

// A caret as a paragraph index plus a position. The defaulted == compares both fields, so each
// expectation reads as one value.
struct TCaret {
    int Para;
    qint32 Pos;
    bool operator==(const TCaret&) const = default;
};

// gtest finds PrintTo by argument type, so a failing comparison prints the caret as (para, pos).
void PrintTo(const TCaret& C, std::ostream* AOut) {
    *AOut << '(' << C.Para << ", " << C.Pos << ')';
}

// Reads the current paragraph number and the caret position together.
TCaret Caret(const TvqRichText& D) {
    return {D.CurParaNo(), D.CaretPos()};
}

TEST(RTCaret, MoveCaretByStepsClustersAndParagraphBoundaries) {
    // "ab😀c" (0..5), "", "e◌́🇫🇷" (0..6)
    const QString third = QStringLiteral("e\u0301") + vqFlag;
    // Each case holds the starting caret, a step count (negative goes back), the expected caret
    // and whether MoveCaretBy should report a move.
    struct TCase {
        TCaret From;
        int Count;
        TCaret To;
        bool Moved;
    } cases[] = {
        {{0, 0}, 1, {0, 1}, true},   {{0, 2}, 1, {0, 4}, true},  // the emoji is one step
        {{0, 4}, -1, {0, 2}, true},  {{0, 5}, 1, {1, 0}, true},  // end of a paragraph: start of the next
        {{1, 0}, 1, {2, 0}, true},   {{2, 0}, -1, {1, 0}, true}, // an empty paragraph is one stop
        {{1, 0}, -1, {0, 5}, true},  {{2, 0}, 1, {2, 2}, true},  // e with its accent is one step
        {{2, 2}, 1, {2, 6}, true},   {{2, 6}, -1, {2, 2}, true}, // so is the flag
        {{0, 0}, -1, {0, 0}, false}, {{2, 6}, 1, {2, 6}, false}, // the document's ends
        {{0, 4}, 3, {1, 0}, true},                               // crosses one boundary, cut there
        {{2, 2}, -3, {1, 0}, true},  {{0, 1}, 2, {0, 4}, true},
    };
    // A fresh document per case, so no case depends on where the one before left the caret. For
    // example, from (0, 2) one step lands on 4 because the pair takes units 2 and 3; from (0, 4)
    // three steps go to 5, then to (1, 0), and stop there.
    for (const auto& c : cases) {
        auto doc = VqEditDoc(
            {{"N0", QStringLiteral("ab") + vqEmoji + QStringLiteral("c")}, {"N0", ""}, {"N0", third}});
        ASSERT_TRUE(doc->MoveCaretToCharPos(c.From.Para, c.From.Pos));
        EXPECT_EQ(doc->MoveCaretBy(c.Count), c.Moved)
            << c.From.Para << "," << c.From.Pos << " by " << c.Count;
        EXPECT_EQ(Caret(*doc), c.To) << c.From.Para << "," << c.From.Pos << " by " << c.Count;
    }

    // A place inside a surrogate pair is the pair's start.
    auto doc = VqEditDoc({{"N0", QStringLiteral("a") + vqEmoji}});
    // Position 2 lies between the pair's two units; the call still succeeds but the caret lands on
    // 1.
    EXPECT_TRUE(doc->MoveCaretToCharPos(0, 2));
    EXPECT_EQ(Caret(*doc), (TCaret{0, 1}));
    // A selection end snaps the same way: the start of 2 becomes 1.
    EXPECT_TRUE(doc->SelectRange(0, 2, 0, 3));
    EXPECT_EQ(doc->SelIndexStart(), 1);
    // CurChar returns the whole code point at the caret, not a single code unit.
    EXPECT_EQ(doc->CurChar(), char32_t(0x1F600));
    doc->MoveToEndOfPara();
    EXPECT_EQ(doc->PrevChar(), char32_t(0x1F600));
    // At a paragraph's end no character follows the caret, so CurChar gives 0 while PrevChar still
    // gives the pair's code point.
    EXPECT_EQ(doc->CurChar(), char32_t(0));
}

TEST(RTCaret, WordsAndTokens) {
    // Word and Token are ranges whose end is one past the last unit, so {0, 5} covers "l'été".
    // Next and Prev are token positions, -1 where there is none.
    struct TCase {
        QString Text;
        qint32 Caret;
        TvqVector Word;
        TvqRTTokenType Type;
        TvqVector Token;
        qint32 Next, Prev;
    } cases[] = {
        {QString::fromUtf8("l'été x"), 0, {0, 5}, ttWord, {0, 5}, 5, -1},
        {QString::fromUtf8("l'été x"), 1, {0, 5}, ttSeparator, {1, 2}, 2, 0}, // the apostrophe joins words
                                                                              // only
        {QString::fromUtf8("l\u2019été"), 4, {0, 5}, ttWord, {0, 5}, 5, 0},
        {QStringLiteral("a-b_c"), 2, {0, 5}, ttWord, {0, 5}, 5, 1},
        {QStringLiteral("x, y"), 1, {1, 1}, ttSeparator, {1, 3}, 3, 0},
        {QStringLiteral("x, y"), 3, {3, 4}, ttWord, {3, 4}, 4, 1},
        {QStringLiteral("x, y"), 4, {3, 4}, ttWord, {3, 4}, -1, 3}, // at the end the last character decides
        {QStringLiteral("hi ") + vqEmoji + QStringLiteral(" yo"), 3, {3, 3}, ttSeparator, {2, 6}, 6, 2},
        {QStringLiteral("hi ") + vqEmoji + QStringLiteral(" yo"), 6, {6, 8}, ttWord, {6, 8}, 8, 2},
        {QString(), 0, {0, 0}, ttSeparator, {0, 0}, -1, -1},
    };
    // Worked case: in "x, y" at 1 the caret stands on the separator ", ". The word range is
    // therefore empty at {1, 1} while the token is {1, 3}; the next token starts at 3 and the
    // previous one at 0.
    for (const TCase& c : cases) {
        auto doc = VqEditDoc({{"N0", c.Text}});
        doc->SetCaretPos(c.Caret);
        const std::string at = c.Text.toStdString() + " @" + std::to_string(c.Caret);
        EXPECT_EQ(doc->CurWordRange(), c.Word) << at;
        EXPECT_EQ(doc->CurTokenType(), c.Type) << at;
        EXPECT_EQ(doc->CurTokenRange(), c.Token) << at;
        EXPECT_EQ(doc->NextTokenPos(), c.Next) << at;
        EXPECT_EQ(doc->PrevTokenPos(), c.Prev) << at;
    }

    // Ctrl+Left and Ctrl+Right go by tokens, then across visible paragraphs.
    auto doc = VqEditDoc({{"N0", "one two"}, {"N0", "hidden", paHidden}, {"N0", "three"}});
    // From (0, 0) TokenRight stops at 3, the end of "one".
    doc->KeyMoveCaret(TvqRTCaretMove::TokenRight, false);
    EXPECT_EQ(Caret(*doc), (TCaret{0, 3}));
    doc->MoveToEndOfPara();
    // From the end of paragraph 0 the next stop is the start of paragraph 2; hidden paragraph 1 is
    // passed over.
    doc->KeyMoveCaret(TvqRTCaretMove::TokenRight, false);
    EXPECT_EQ(Caret(*doc), (TCaret{2, 0}));
    // TokenLeft from (2, 0) goes back to the end of paragraph 0, again skipping the hidden
    // paragraph, and then to 4, the start of "two".
    doc->KeyMoveCaret(TvqRTCaretMove::TokenLeft, false);
    EXPECT_EQ(Caret(*doc), (TCaret{0, 7}));
    doc->KeyMoveCaret(TvqRTCaretMove::TokenLeft, false);
    EXPECT_EQ(Caret(*doc), (TCaret{0, 4}));
    // At 4, SelectCurWord selects "two", 4..7.
    EXPECT_TRUE(doc->SelectCurWord());
    EXPECT_EQ(doc->GetSelectedRangeInPara(0), TvqVector(4, 7));
}

TEST(RTSelection, BoundsAreOrderedWhicheverWayTheSelectionWasMade) {
    auto doc = VqEditDoc({{"N0", "zero"}, {"N0", "one"}, {"N0", "two"}, {"N0", "three"}});
    // The same range made forwards and backwards must give the same ordered bounds, start (0, 2)
    // and end (2, 1). Paragraph 1 is selected whole, and paragraph 3, outside the range, gives {0,
    // 0}.
    for (bool backward : {false, true}) {
        if (backward)
            ASSERT_TRUE(doc->SelectRange(2, 1, 0, 2));
        else
            ASSERT_TRUE(doc->SelectRange(0, 2, 2, 1));
        EXPECT_EQ(doc->SelParaStart(), 0);
        EXPECT_EQ(doc->SelIndexStart(), 2);
        EXPECT_EQ(doc->SelParaEnd(), 2);
        EXPECT_EQ(doc->SelIndexEnd(), 1);
        EXPECT_EQ(doc->GetSelectedRangeInPara(0), TvqVector(2, 4));
        EXPECT_EQ(doc->GetSelectedRangeInPara(1), TvqVector(0, 3));
        EXPECT_EQ(doc->GetSelectedRangeInPara(2), TvqVector(0, 1));
        EXPECT_EQ(doc->GetSelectedRangeInPara(3), TvqVector(0, 0));
    }
    // Within one paragraph, a backward range from 3 to 1 comes out as {1, 3}.
    ASSERT_TRUE(doc->SelectRange(1, 3, 1, 1));
    EXPECT_EQ(doc->GetSelectedRangeInPara(1), TvqVector(1, 3));

    // Shift with the arrows: the anchor stays, the moving end follows the caret; no Shift cancels.
    doc->CancelSelect();
    doc->MoveCaretToCharPos(1, 1);
    // From (1, 1), two Shift+Left moves go to (1, 0) and then to (0, 4), the end of "zero", while
    // the anchor stays at (1, 1).
    doc->KeyMoveCaret(TvqRTCaretMove::CharLeft, true);
    doc->KeyMoveCaret(TvqRTCaretMove::CharLeft, true);
    EXPECT_EQ(doc->SelAnchorPara(), 1);
    EXPECT_EQ(doc->SelAnchorIndex(), 1);
    EXPECT_EQ(doc->SelParaStart(), 0);
    EXPECT_EQ(doc->SelIndexStart(), 4);
    // Moving without Shift drops the selection.
    doc->KeyMoveCaret(TvqRTCaretMove::CharRight, false);
    EXPECT_FALSE(doc->HasSelectedText());

    doc->SelectAll();
    EXPECT_EQ(doc->GetSelectedRangeInPara(3), TvqVector(0, 5));
    // A paragraph's own SelectAll replaces the document-wide selection with that paragraph alone.
    doc->GetPara(2)->SelectAll();
    EXPECT_EQ(doc->SelParaStart(), 2);
    EXPECT_EQ(doc->SelParaEnd(), 2);
    EXPECT_EQ(doc->GetSelectedRangeInPara(2), TvqVector(0, 3));
    doc->CancelSelect();
    // With no selection, the start paragraph is -1 and every paragraph's selected range is empty.
    EXPECT_EQ(doc->SelParaStart(), -1);
    EXPECT_EQ(doc->GetSelectedRangeInPara(0), TvqVector(0, 0));
}

TEST(RTTyping, TheTypedTextContinuesItsNeighbourOrTakesThePen) {
    // Each case styles "abcdef", places the caret, sets the pen and types "x"; runs read as {pos,
    // length, style}. For example, with bold {0, 3} and the caret at 3, a bold pen grows the run
    // to {0, 4}, while no pen leaves x plain and the run at {0, 3}.
    struct TCase {
        const char* Name;
        QList<TvqRTRun> Runs; // on "abcdef"
        qint32 Caret;
        TvqFontStyles Pen;
        QList<TvqRTRun> Expected; // after typing "x"
    } cases[] = {
        {"bold run's end, pen bold", {{0, 3, fsBold}}, 3, vqFontStyleBit(fsBold), {{0, 4, fsBold}}},
        {"bold run's end, no pen", {{0, 3, fsBold}}, 3, 0, {{0, 3, fsBold}}},
        {"inside a bold run", {{0, 3, fsBold}}, 2, vqFontStyleBit(fsBold), {{0, 4, fsBold}}},
        {"between bold and italic, pen bold",
         {{0, 3, fsBold}, {3, 3, fsItalic}},
         3,
         vqFontStyleBit(fsBold),
         {{0, 4, fsBold}, {4, 3, fsItalic}}},
        {"before a bold run, no pen", {{3, 3, fsBold}}, 3, 0, {{4, 3, fsBold}}},
        {"plain text, pen italic", {}, 2, vqFontStyleBit(fsItalic), {{2, 1, fsItalic}}},
        {"at the start, pen bold", {{0, 3, fsBold}}, 0, vqFontStyleBit(fsBold), {{0, 4, fsBold}}},
    };
    for (const auto& c : cases) {
        auto doc = VqEditDoc({{"N0", "abcdef"}});
        TvqRTPara* p = doc->GetPara(0);
        // The runs are made through ApplyFontStyle, as an editing command would make them.
        for (const TvqRTRun& r : c.Runs)
            p->ApplyFontStyle(vqFontStyleBit(r.Flag), r.Range());
        doc->SetCaretPos(c.Caret);
        doc->SetPenStyle(c.Pen);
        ASSERT_TRUE(doc->KeyChar(QStringLiteral("x"))) << c.Name;
        // The x lands at the caret, and the caret ends just after it.
        EXPECT_EQ(p->GetText().indexOf(QLatin1Char('x')), c.Caret) << c.Name;
        EXPECT_EQ(VqRuns(p), c.Expected) << c.Name;
        EXPECT_EQ(doc->CaretPos(), c.Caret + 1) << c.Name;
    }

    // A lone surrogate is typed as the replacement character a stored body would make of it.
    auto doc = VqEditDoc({{"N0", "a"}});
    // With the caret at 0, the replacement character goes in before "a".
    doc->InsertText(QString(QChar(0xD83D)));
    EXPECT_EQ(doc->GetText(0), QStringLiteral("\uFFFDa"));
}

// The commands by paragraph kind and caret: the texts, styles and caret after a sequence of keys.
TEST(RTCommands, BackspaceDeleteAndEnterByParagraphKind) {
    // Char types "z"; Enter and CtrlEnter call KeyEnter with false and true.
    enum TKey { Enter, CtrlEnter, Backspace, Delete, Char };
    // Each case holds the expected text and style name of each paragraph and the final caret. For
    // example, in the clusters case the text "a", pair, e, accent, "b" takes units 0..5. From 3,
    // Backspace removes the pair and leaves the caret at 1, then Delete removes e with its accent,
    // leaving "ab".
    struct TCase {
        const char* Name;
        std::initializer_list<TVqParaSpec> Doc;
        TCaret Start;
        std::vector<TKey> Keys;
        QStringList Texts;
        QStringList Styles;
        TCaret End;
    } cases[] = {
        {"title, heading, normal, normal",
         {{"H1", "Title"}},
         {0, 5},
         {Enter, Enter, Enter},
         {"Title", "", "", ""},
         {"H1", "H2", "N0", "N0"},
         {3, 0}},
        {"Enter in the middle splits", {{"N0", "abcd"}}, {0, 2}, {Enter}, {"ab", "cd"}, {"N0", "N0"}, {1, 0}},
        {"Enter at the start", {{"H2", "abc"}}, {0, 0}, {Enter}, {"", "abc"}, {"H2", "H2"}, {1, 0}},
        {"Ctrl+Enter breaks the line", {{"N0", "abcd"}}, {0, 2}, {CtrlEnter}, {"ab\rcd"}, {"N0"}, {0, 3}},
        {"checklist: line break, then a new item",
         {{"N0", "buy", paCheckboxVisible}},
         {0, 3},
         {Enter, Enter},
         {"buy", ""},
         {"N0", "N0"},
         {1, 0}},
        {"checklist: an empty item loses its box",
         {{"N0", "", paCheckboxVisible}},
         {0, 0},
         {Enter},
         {""},
         {"N0"},
         {0, 0}},
        {"LockedReturn", {{"N0", "ab", paLockedReturn}}, {0, 2}, {Enter}, {"ab\r"}, {"N0"}, {0, 3}},
        {"read-only refuses every key",
         {{"N0", "ab", paReadOnly}, {"N0", "cd"}},
         {0, 1},
         {Enter, Backspace, Delete, Char},
         {"ab", "cd"},
         {"N0", "N0"},
         {0, 1}},
        {"Backspace at the document's start", {{"N0", "ab"}}, {0, 0}, {Backspace}, {"ab"}, {"N0"}, {0, 0}},
        {"Backspace joins", {{"N0", "ab"}, {"H2", "cd"}}, {1, 0}, {Backspace}, {"abcd"}, {"N0"}, {0, 2}},
        {"Backspace never joins into read-only",
         {{"N0", "ab", paReadOnly}, {"N0", "cd"}},
         {1, 0},
         {Backspace},
         {"ab", "cd"},
         {"N0", "N0"},
         {0, 2}},
        {"Backspace never joins a protected paragraph away",
         {{"N0", "ab"}, {"N0", "cd", paProtect}},
         {1, 0},
         {Backspace},
         {"ab", "cd"},
         {"N0", "N0"},
         {0, 2}},
        {"Backspace in an empty paragraph deletes it",
         {{"N0", "ab"}, {"N0", ""}},
         {1, 0},
         {Backspace},
         {"ab"},
         {"N0"},
         {0, 2}},
        {"Delete joins the next", {{"N0", "ab"}, {"N0", "cd"}}, {0, 2}, {Delete}, {"abcd"}, {"N0"}, {0, 2}},
        {"Delete never joins a protected one",
         {{"N0", "ab"}, {"N0", "cd", paProtect}},
         {0, 2},
         {Delete},
         {"ab", "cd"},
         {"N0", "N0"},
         {0, 2}},
        {"Delete in an empty paragraph deletes it",
         {{"N0", ""}, {"N1", "cd"}},
         {0, 0},
         {Delete},
         {"cd"},
         {"N1"},
         {0, 0}},
        {"Backspace and Delete take whole clusters",
         {{"N0", QStringLiteral("a") + vqEmoji + QStringLiteral("e\u0301b")}},
         {0, 3},
         {Backspace, Delete},
         {"ab"},
         {"N0"},
         {0, 1}},
        {"a hidden paragraph is never joined",
         {{"N0", "ab"}, {"N0", "hid", paHidden}, {"N0", "cd"}},
         {2, 0},
         {Backspace},
         {"ab", "hid", "cd"},
         {"N0", "N0", "N0"},
         {1, 3}},
    };
    // A fresh document per case. The keys are sent in order with their results ignored, so only
    // the final texts, styles and caret count. For example, Enter at the end of an H1 makes an H2,
    // Enter at the end of that makes an N0, then another N0.
    for (const TCase& c : cases) {
        auto doc = VqEditDoc(c.Doc);
        ASSERT_TRUE(doc->MoveCaretToCharPos(c.Start.Para, c.Start.Pos)) << c.Name;
        for (TKey k : c.Keys) {
            switch (k) {
            case Enter:
                doc->KeyEnter(false);
                break;
            case CtrlEnter:
                doc->KeyEnter(true);
                break;
            case Backspace:
                doc->KeyBackspace();
                break;
            case Delete:
                doc->KeyDelete();
                break;
            case Char:
                doc->KeyChar(QStringLiteral("z"));
                break;
            }
        }
        EXPECT_EQ(VqTexts(*doc), c.Texts) << c.Name;
        EXPECT_EQ(VqStyles(*doc), c.Styles) << c.Name;
        EXPECT_EQ(Caret(*doc), c.End) << c.Name;
    }
}

TEST(RTCommands, ChecklistEnterAndTab) {
    auto doc = VqEditDoc({{"N0", "buy", paCheckboxVisible | paChecked}});
    doc->MoveToEndOfPara();
    doc->KeyEnter(); // a line break first
    doc->KeyEnter(); // then a new item: the line break goes, the new item is not ticked
    // After both Enters there are only two paragraphs; the line break from the first Enter is gone
    // from "buy".
    ASSERT_EQ(doc->ParaCount(), 2);
    EXPECT_EQ(doc->GetText(0), QStringLiteral("buy"));
    EXPECT_TRUE(doc->GetPara(1)->CheckboxVisible());
    EXPECT_FALSE(doc->GetPara(1)->IsChecked());
    EXPECT_EQ(doc->GetPara(1)->Indent(), 50);

    // Tab toggles the box of every selected paragraph to the opposite of the current one's.
    auto list = VqEditDoc({{"N0", "a"}, {"N0", "b", paCheckboxVisible}, {"N0", "c"}});
    // Paragraphs 0 and 2 lack a box and paragraph 1 has one; after Tab all three have one.
    list->SelectRange(0, 0, 2, 1);
    EXPECT_TRUE(list->KeyTab(false));
    EXPECT_TRUE(list->GetPara(0)->CheckboxVisible());
    EXPECT_TRUE(list->GetPara(1)->CheckboxVisible());
    EXPECT_TRUE(list->GetPara(2)->CheckboxVisible());
    // KeyTab(true) ticks all three, so the stats read three ticked of three.
    EXPECT_TRUE(list->KeyTab(true));
    int ticked = 0, total = 0;
    list->CheckedStats(ticked, total);
    EXPECT_EQ(ticked, 3);
    EXPECT_EQ(total, 3);
    // Enter at the start of a paragraph: the new one continues the list above it.
    auto after = VqEditDoc({{"N0", "a", paCheckboxVisible | paChecked}, {"N0", "b"}});
    after->MoveCaretToCharPos(1, 0);
    // The new paragraph goes in at index 1 with paragraph 0's box and tick, "b" moves to 2, and
    // the caret stays with "b".
    after->KeyEnter();
    EXPECT_TRUE(after->GetPara(1)->CheckboxVisible());
    EXPECT_TRUE(after->GetPara(1)->IsChecked());
    EXPECT_EQ(after->GetText(2), QStringLiteral("b"));
    EXPECT_EQ(after->CurParaNo(), 2);
}

TEST(RTCommands, DeletingASelectionKeepsTheRunsOfBothParts) {
    auto doc =
        VqEditDoc({{"N0", "p0"}, {"N0", "AAAAbbbb"}, {"N0", "cccc"}, {"N0", "ddddEEEE"}, {"N0", "p4"}});
    // Bold covers 0..6 of "AAAAbbbb", italic covers 2..8 of "ddddEEEE", and a link meta spans 4..8
    // of it.
    doc->GetPara(1)->ApplyFontStyle(vqFontStyleBit(fsBold), {0, 6});
    doc->GetPara(3)->ApplyFontStyle(vqFontStyleBit(fsItalic), {2, 8});
    doc->GetPara(3)->AddMeta(smtLink, 4, 4, QStringLiteral("kbn:1"));
    ASSERT_TRUE(doc->SelectRange(3, 4, 1, 4)); // backwards
    ASSERT_TRUE(doc->DeleteSelectedText());
    // Worked result: paragraph 1 keeps "AAAA" with its bold cut to {0, 4}. "EEEE" from paragraph 3
    // joins at 4 with its italic as {4, 4} and the link still starting at 4. Paragraph 2 goes
    // entirely.
    EXPECT_EQ(VqTexts(*doc), (QStringList{"p0", "AAAAEEEE", "p4"}));
    EXPECT_EQ(VqRuns(doc->GetPara(1)), (QList<TvqRTRun>{{0, 4, fsBold}, {4, 4, fsItalic}}));
    ASSERT_EQ(doc->GetPara(1)->MetaCount(), 1);
    EXPECT_EQ(doc->GetPara(1)->GetMeta(0)->FPos, 4);
    EXPECT_EQ(Caret(*doc), (TCaret{1, 4}));
    EXPECT_FALSE(doc->HasSelectedText());

    // Whole paragraphs at either end go with the selection; the first paragraph stays.
    auto all = VqEditDoc({{"H1", "t"}, {"N0", "x"}, {"N0", "y"}});
    all->SelectAll();
    all->KeyBackspace();
    // SelectAll and Backspace leave one empty paragraph, which keeps the first paragraph's style,
    // H1.
    EXPECT_EQ(VqTexts(*all), QStringList{""});
    EXPECT_EQ(VqStyles(*all), QStringList{"H1"});
    auto tail = VqEditDoc({{"N0", "ab"}, {"N0", "cd"}, {"N0", "ef"}});
    // The selection runs from (0, 1) to the end of "cd". Delete leaves "a" and removes paragraph 1
    // instead of leaving it empty.
    tail->SelectRange(0, 1, 1, 2);
    tail->KeyDelete();
    EXPECT_EQ(VqTexts(*tail), (QStringList{"a", "ef"}));
}

TEST(RTCommands, ABackwardSelectionIsBoldedOverThreeParagraphs) {
    auto doc = VqEditDoc({{"N0", "first"}, {"N0", "second"}, {"N0", "third"}});
    // Worked case for the backward range from (2, 3) to (0, 2): "first" gets bold over 2..5,
    // stored as {2, 3}; "second" is bold whole, {0, 6}; "third" is bold up to 3.
    ASSERT_TRUE(doc->SelectRange(2, 3, 0, 2));
    ASSERT_TRUE(doc->ApplyStyleToSelection(vqFontStyleBit(fsBold)));
    EXPECT_EQ(VqRuns(doc->GetPara(0)), (QList<TvqRTRun>{{2, 3, fsBold}}));
    EXPECT_EQ(VqRuns(doc->GetPara(1)), (QList<TvqRTRun>{{0, 6, fsBold}}));
    EXPECT_EQ(VqRuns(doc->GetPara(2)), (QList<TvqRTRun>{{0, 3, fsBold}}));
    // The change marks the content as updated.
    EXPECT_TRUE(doc->ContentUpdated());

    // A paragraph style that is bold takes no bold runs: they would read back as nothing.
    ASSERT_TRUE(doc->ApplyStyleToPara(QStringLiteral("H1"), 1));
    EXPECT_TRUE(doc->GetPara(1)->Runs().empty());
    // An unknown style name is refused.
    EXPECT_FALSE(doc->ApplyStyleToPara(QStringLiteral("nope"), 1));
}

TEST(RTCommands, LockedParagraphsInASelectionRefuseEveryDeletion) {
    // Each lock bit is tried with each of five commands on a fresh document. Its middle paragraph
    // is ticked and locked, and the selection from (0, 1) to (2, 1) covers it.
    for (quint64 lock : {quint64(paHidden), quint64(paReadOnly)}) {
        for (int command = 0; command < 5; ++command) {
            auto doc = VqEditDoc(
                {{"N0", "ab"}, {"N0", "ticked", paCheckboxVisible | paChecked | lock}, {"N0", "cd"}});
            const QByteArray before = doc->SaveToBytes();
            doc->SelectRange(0, 1, 2, 1);
            bool changed = true;
            switch (command) {
            case 0:
                changed = doc->KeyChar(QStringLiteral("x"));
                break;
            case 1:
                changed = doc->KeyBackspace();
                break;
            case 2:
                changed = doc->KeyDelete();
                break;
            case 3:
                changed = doc->KeyEnter();
                break;
            case 4:
                changed = doc->DeleteSelectedText();
                break;
            }
            // Every command must report no change and leave the saved body the same byte for byte.
            EXPECT_FALSE(changed) << "lock " << lock << " command " << command;
            EXPECT_EQ(doc->SaveToBytes(), before) << "lock " << lock << " command " << command;
        }
    }
}

TEST(RTCommands, ReadOnlyControlsAndParagraphsRefuseChecklistChanges) {
    auto doc = VqEditDoc({{"N0", "a"}, {"N0", "b", paReadOnly}});
    // With the whole document read-only, neither form of Tab, setting boxes nor typing does
    // anything.
    doc->SetReadOnly(true);
    EXPECT_FALSE(doc->KeyTab(false));
    EXPECT_FALSE(doc->KeyTab(true));
    EXPECT_FALSE(doc->SetSelectedParaCheckboxVisible(true));
    EXPECT_FALSE(doc->KeyChar(QStringLiteral("x")));
    EXPECT_FALSE(doc->GetPara(0)->CheckboxVisible());
    doc->SetReadOnly(false);
    doc->SelectRange(0, 0, 1, 1); // holds the read-only paragraph
    EXPECT_FALSE(doc->KeyTab(false));
    doc->CancelSelect();
    // With the caret in the read-only paragraph, ticking is refused.
    doc->MoveCaretToCharPos(1, 0);
    EXPECT_FALSE(doc->KeyTab(true));
    EXPECT_FALSE(doc->GetPara(1)->IsChecked());
    // None of the refused commands left an undo step.
    EXPECT_EQ(doc->UndoCount(), 0);
}

TEST(RTCommands, PlacesOutsideTheDocumentAreRefusedEverywhere) {
    auto doc = VqEditDoc({{"N0", "a"}, {"N0", "longer text"}});
    const QByteArray before = doc->SaveToBytes();
    // The valid paragraph indices here are 0 and 1, so 2 and -2 fail.
    EXPECT_FALSE(doc->SetCurPara(2));
    EXPECT_FALSE(doc->SetCurPara(-2));
    EXPECT_FALSE(doc->SetCaretPos(-1));
    // Caret positions are checked against current paragraph 0, "a", whose length is 1, so 2 fails.
    EXPECT_FALSE(doc->SetCaretPos(2));
    EXPECT_FALSE(doc->MoveCaretToCharPos(0, 5));
    EXPECT_FALSE(doc->MoveCaretToCharPos(-1, 0));
    EXPECT_FALSE(doc->SelectRange(0, -1, 1, 0));
    EXPECT_FALSE(doc->SelectRange(0, 0, 2, 0));
    EXPECT_FALSE(doc->InsertTextAt(QStringLiteral("x"), 0, 5)); // paragraph 0 is checked, not the current one
    EXPECT_FALSE(doc->InsertTextAt(QStringLiteral("x"), 2, 0));
    EXPECT_FALSE(doc->InsertTextAt(QStringLiteral("x"), -1, 0));
    EXPECT_FALSE(doc->InsertTextAt(QStringLiteral("x"), 1, -1));
    EXPECT_FALSE(doc->DeleteTextAt(2, 0, 1, false));
    EXPECT_FALSE(doc->DeleteTextAt(0, -1, 1, false));
    // A negative count is refused.
    EXPECT_FALSE(doc->DeleteTextAt(0, 0, -1, false));
    EXPECT_EQ(doc->SplitPara(0, 2), nullptr);
    EXPECT_EQ(doc->SplitPara(-1, 0), nullptr);
    EXPECT_FALSE(doc->MergeParas(0, 2));
    // A paragraph cannot be merged with itself.
    EXPECT_FALSE(doc->MergeParas(1, 1));
    EXPECT_EQ(doc->ClonePara(3), nullptr);
    EXPECT_FALSE(doc->ApplyFontStyle(0, 5, vqFontStyleBit(fsBold)));
    EXPECT_FALSE(doc->DeletePara(5));
    // After all the refusals, the body, the caret and the undo history are untouched.
    EXPECT_EQ(doc->SaveToBytes(), before);
    EXPECT_EQ(Caret(*doc), (TCaret{0, 0}));
    EXPECT_EQ(doc->UndoCount(), 0);

    // The check is on paragraph i: the current paragraph is shorter than the place typed at.
    EXPECT_TRUE(doc->InsertTextAt(QStringLiteral("x"), 1, 6));
    // Inserting x at 6 in "longer text" gives "longerx text".
    EXPECT_EQ(doc->GetText(1), QStringLiteral("longerx text"));

    // Typing into an empty document makes its first paragraph.
    TvqRichText empty;
    EXPECT_TRUE(empty.KeyChar(QStringLiteral("h")));
    EXPECT_EQ(VqTexts(empty), QStringList{"h"});
}

TEST(RTChecklists, HidingTickedItemsMovesTheCaretToAVisibleParagraph) {
    const quint64 ticked = paCheckboxVisible | paChecked;
    // Caret is the current paragraph before the call; Expected is the current paragraph after it,
    // -1 when no visible paragraph is left.
    struct TCase {
        std::initializer_list<TVqParaSpec> Doc;
        int Caret;
        int Expected;
    } cases[] = {
        {{{"N0", "a"}, {"N0", "t", ticked}, {"N0", "b"}}, 1, 2},         // the next visible paragraph
        {{{"N0", "a"}, {"N0", "t", ticked}, {"N0", "u", ticked}}, 1, 0}, // else the previous
        {{{"N0", "t", ticked}}, 0, -1},                                  // none is left
        {{{"N0", "a"}, {"N0", "t", ticked}}, 0, 0},                      // a visible caret stays
    };
    for (const auto& c : cases) {
        auto doc = VqEditDoc(c.Doc);
        doc->SetCurPara(c.Caret);
        // In these cases CheckedItemsVisible(true) takes the ticked paragraphs out of view and
        // moves the caret off them; a call with false then leaves no paragraph hidden.
        doc->CheckedItemsVisible(true);
        EXPECT_EQ(doc->CurParaNo(), c.Expected) << c.Caret;
        doc->CheckedItemsVisible(false);
        for (int i = 0; i < doc->ParaCount(); ++i)
            EXPECT_FALSE(doc->GetPara(i)->IsHidden());
    }
}

TEST(RTMetas, SetFromTheSelectionDeleteAtTheCaretAndSearchAcrossParagraphs) {
    auto doc = VqEditDoc({{"N0", "one"}, {"N0", "two", paHidden}, {"N0", "three"}});
    // The selection from (0, 1) to (2, 2) spans a hidden paragraph. One comment meta goes into
    // each of the three paragraphs, the hidden one included, and the last paragraph's meta is
    // returned.
    doc->SelectRange(0, 1, 2, 2);
    TvqRTMeta* last = doc->SetMetaFromSelection(smtComment, QStringLiteral("note"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, doc->GetPara(2)->GetMeta(0));
    EXPECT_EQ(doc->GetPara(0)->GetMeta(0)->FPos, 1);
    EXPECT_EQ(doc->GetPara(1)->MetaCount(), 1);

    // The search starts at (0, 2) and moves para and pos to where the found meta lies, here (2,
    // 0).
    int para = 0;
    qint32 pos = 2;
    EXPECT_EQ(doc->NextMetaFromPos(smtComment, para, pos), last); // the hidden paragraph yields nothing
    EXPECT_EQ(para, 2);
    EXPECT_EQ(pos, 0);
    para = 2;
    pos = -1;
    // The backward search from paragraph 2 finds paragraph 0's meta; the meta in hidden paragraph
    // 1 is passed over.
    EXPECT_EQ(doc->PreviousMetaFromPos(smtComment, para, pos), doc->GetPara(0)->GetMeta(0));
    EXPECT_EQ(para, 0);

    std::vector<TvqRTMeta*> seen;
    // The handler receives the meta now under the caret; after a deletion it receives nullptr.
    doc->OnMetaChanged = [&](TvqRichText*, TvqRTMeta* m) {
        seen.push_back(m);
    };
    doc->CancelSelect();
    // Moving the caret to (2, 1), inside the comment over 0..2 of "three", raises the event once
    // with that meta.
    doc->KeyMoveCaretTo(2, 1, false);
    EXPECT_EQ(seen, std::vector<TvqRTMeta*>{last});
    EXPECT_EQ(doc->CurMetaOfType(smtComment), last);
    ASSERT_TRUE(doc->DeleteMetaAtPos());
    EXPECT_EQ(doc->GetPara(2)->MetaCount(), 0);
    EXPECT_EQ(seen.back(), nullptr);
}

TEST(RTEvents, CurrentParagraphSelectionAndPenEvents) {
    auto doc = VqEditDoc({{"H1", "Title"}, {"N0", "body"}});
    doc->GetPara(1)->SetExtContent(42);
    std::vector<int> changed, extended;
    int selection = 0, styles = 0, created = 0;
    doc->OnParaChanged = [&](TvqRichText* d, TvqRTPara* p) {
        changed.push_back(d->FindParaNo(p));
    };
    doc->OnExtendedContentChanged = [&](TvqRichText* d, TvqRTPara* p) {
        extended.push_back(d->FindParaNo(p));
    };
    doc->OnSelectionChanged = [&](TvqRichText*) {
        ++selection;
    };
    doc->OnStyleChanged = [&](TvqRichText*, const TvqRichTextPen&) {
        ++styles;
    };
    doc->OnParaCreated = [&](TvqRichText*, int) {
        ++created;
    };
    doc->SetCurPara(0); // already current: nothing
    doc->SetCurPara(1);
    doc->SetIsEntering(true);
    doc->SetCurPara(1); // entering: raised again
    doc->SetIsEntering(false);
    doc->KeyMoveCaret(TvqRTCaretMove::ParaUp, false);
    EXPECT_EQ(styles, 0); // the pen was on the title already
    doc->KeyMoveCaret(TvqRTCaretMove::ParaDown, false);
    // Worked trace: SetCurPara(1) gives 1, the repeat while entering gives 1 again, ParaUp gives 0
    // and ParaDown gives 1. The extended-content list lacks the repeated entering call: {1, 0, 1}.
    EXPECT_EQ(changed, (std::vector<int>{1, 1, 0, 1}));
    EXPECT_EQ(extended, (std::vector<int>{1, 0, 1}));
    // Only the move down to the body paragraph reported a pen change.
    EXPECT_EQ(styles, 1);
    doc->KeyMoveCaret(TvqRTCaretMove::ParaUp, false);
    doc->KeyMoveCaret(TvqRTCaretMove::CharLeft, true);
    // Shift+Left makes a selection and raises one event; the plain Left that cancels it raises the
    // second.
    EXPECT_EQ(selection, 1);
    doc->KeyMoveCaret(TvqRTCaretMove::CharLeft, false);
    EXPECT_EQ(selection, 2);

    doc->KeyEnter();
    EXPECT_EQ(created, 1);
    doc->UndoPerform();
    doc->RedoPerform();
    EXPECT_EQ(created, 1); // a restored paragraph is not a new one

    // Nothing is raised while a body is read.
    changed.clear();
    doc->LoadFromStream(VqEditDoc({{"N0", "x"}, {"N0", "y"}})->SaveToBytes(), false, true);
    EXPECT_EQ(created, 1);
}

TEST(RTView, TheViewIsToldPreciselyWhatChanged) {
    auto doc = VqEditDoc({{"N0", "one"}, {"N0", "two"}, {"N0", "three"}});
    TVqMirrorView view(*doc);
    doc->SetView(&view);

    doc->KeyChar(QStringLiteral("x"));
    EXPECT_EQ(view.Layouts, std::vector<TvqRTPara*>{doc->GetPara(0)}); // once per keystroke
    EXPECT_EQ(view.Carets, 1);

    doc->MoveToEndOfPara();
    view.Layouts.clear();
    view.Carets = 0;
    doc->KeyEnter(); // a new paragraph: structure, not a layout call for it
    EXPECT_TRUE(view.Matches());
    EXPECT_TRUE(view.Layouts.empty());
    EXPECT_EQ(view.Carets, 1);

    // Inside an update every changed paragraph is named once, at the end.
    view.Layouts.clear();
    // After Enter there are four paragraphs: "xone", an empty one, "two" and "three". The
    // selection spans all four.
    doc->SelectRange(0, 0, 3, 2);
    doc->ApplyStyleToSelection(vqFontStyleBit(fsItalic));
    EXPECT_EQ(view.Layouts.size(), 3u); // the empty paragraph has no text to style
    view.Layouts.clear();
    doc->BeginUpdate();
    doc->GetPara(0)->InsertText(QStringLiteral("a"), 0);
    doc->GetPara(0)->InsertText(QStringLiteral("b"), 0);
    // The deletion is a change of structure, not a layout call, so at EndUpdate only paragraph 0
    // is named.
    doc->DeletePara(2);
    EXPECT_TRUE(view.Layouts.empty());
    doc->EndUpdate(true);
    EXPECT_EQ(view.Layouts, std::vector<TvqRTPara*>{doc->GetPara(0)});
    EXPECT_TRUE(view.Matches());

    doc->MovePara(doc->GetPara(0), 2);
    EXPECT_TRUE(view.Matches());
    // Every undo and redo of the whole history must leave the mirror matching.
    while (doc->UndoPerform())
        EXPECT_TRUE(view.Matches());
    while (doc->RedoPerform())
        EXPECT_TRUE(view.Matches());

    // A spelling error is drawn, not content.
    const int refreshes = view.Refreshes;
    doc->SetContentUpdated(false);
    doc->GetPara(1)->AddMeta(smtError, 0, 1, QStringLiteral("suggestion"));
    // The error meta reaches the view as a single meta notice and leaves ContentUpdated false.
    EXPECT_EQ(view.Metas, 1);
    EXPECT_FALSE(doc->ContentUpdated());
    // Reloading the body refreshes the view and keeps it matching.
    doc->LoadFromStream(doc->SaveToBytes(), true, true);
    EXPECT_TRUE(view.Matches());
    EXPECT_GT(view.Refreshes, refreshes);
    // Clear empties the view's list of paragraphs.
    doc->Clear(true);
    EXPECT_TRUE(view.Paras.empty());
    doc->SetView(nullptr);
    // With no view attached, typing after Clear still makes one paragraph.
    doc->KeyChar(QStringLiteral("z")); // no view: nothing to tell
    EXPECT_EQ(doc->ParaCount(), 1);
}

} // namespace

namespace {

// Test data paths lie under the directory named by VQ_TEST_DATA.
QString EditData(const QString& AName) {
    return QString::fromLocal8Bit(qgetenv("VQ_TEST_DATA")) + QStringLiteral("/richtext/") + AName;
}

QString ReadAll(const QString& APath) {
    QFile f(APath);
    // An unreadable file gives an empty string, so a missing expected file shows up as a mismatch.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(BodyEditCommand, RunsTheOperationsOfAFileAndNamesABadLine) {
    // Runs the command-line program as a child process and checks its exit code and output.
    const QString cli = VqCliPath();
    TVqRun r = VqRunProgram(cli, {QStringLiteral("body"), QStringLiteral("edit"), QStringLiteral("--new"),
                                  QStringLiteral("--ops"), EditData(QStringLiteral("edit-ops.txt"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The output is compared as text, with both sides trimmed.
    EXPECT_EQ(r.Out.trimmed().toStdString(),
              ReadAll(EditData(QStringLiteral("edit-expected.json"))).trimmed().toStdString());

    // The body written to a file reads back as the same document.
    QTemporaryDir dir;
    const QString body = dir.filePath(QStringLiteral("edited.body"));
    r = VqRunProgram(cli, {QStringLiteral("body"), QStringLiteral("edit"), QStringLiteral("--new"),
                           QStringLiteral("--ops"), EditData(QStringLiteral("edit-ops.txt")),
                           QStringLiteral("--out"), body});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = VqRunProgram(cli, {QStringLiteral("inspect"), body});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const auto inspected = nlohmann::ordered_json::parse(r.Out.toStdString());
    const auto expected =
        nlohmann::ordered_json::parse(ReadAll(EditData(QStringLiteral("edit-expected.json"))).toStdString());
    // Only the paragraphs part of the inspect JSON is compared with the expected file.
    EXPECT_EQ(inspected["document"]["paragraphs"], expected["document"]["paragraphs"]);

    // Editing that file again starts from it; a bad line stops the run with its number.
    const QString ops = dir.filePath(QStringLiteral("ops.txt"));
    QFile f(ops);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Blank and comment lines still count toward the numbering. "caret 9 0" is the fifth line of
    // this file, and the document has no paragraph 9.
    f.write("caret 1 3\n\n# comment\ntype !\ncaret 9 0\ntype never\n");
    f.close();
    r = VqRunProgram(cli,
                     {QStringLiteral("body"), QStringLiteral("edit"), body, QStringLiteral("--ops"), ops});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("line 5: no paragraph 9"))) << r.Err.toStdString();
    // A failing run writes nothing to standard output.
    EXPECT_TRUE(r.Out.isEmpty());
    for (const char* line :
         {"type \\u12", "select 0 0 1", "key hyper", "pen heavy", "meta nothing x", "flag 0 odd on"}) {
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("type a\n") + line + "\n");
        f.close();
        r = VqRunProgram(
            cli, {QStringLiteral("body"), QStringLiteral("edit"), body, QStringLiteral("--ops"), ops});
        EXPECT_EQ(r.ExitCode, 1) << line;
        EXPECT_TRUE(r.Err.contains(QStringLiteral("line 2: "))) << line << ": " << r.Err.toStdString();
    }
    // Without --ops the command exits with 2, not the 1 given for a bad line.
    r = VqRunProgram(cli, {QStringLiteral("body"), QStringLiteral("edit"), body});
    EXPECT_EQ(r.ExitCode, 2);
}

} // namespace
