// The undo history: what makes a step, bounds, typing runs, redo and what undo restores.

#include "RTTestUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(RTUndo, ABoundOf21StepsKeepsTheLast21) {
    auto doc = VqEditDoc({{"N0", "start"}});
    doc->SetUndoLimits(21, TvqUndoHistory::vqDefaultMaxBytes);
    std::vector<QByteArray> before; // before[i]: the body before step i + 1
    for (int i = 0; i < 25; ++i) {
        before.push_back(doc->SaveToBytes());
        ASSERT_TRUE(doc->InsertTextAt(QStringLiteral("s%1").arg(i), 0, 0));
    }
    EXPECT_EQ(doc->UndoCount(), 21);
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(doc->UndoPerform());
    EXPECT_EQ(doc->SaveToBytes(), before[4]); // the state before step 5
    EXPECT_FALSE(doc->UndoPerform());
    EXPECT_EQ(doc->SaveToBytes(), before[4]);
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(doc->RedoPerform());
    EXPECT_FALSE(doc->RedoPerform());
    EXPECT_EQ(doc->GetText(0),
              QStringLiteral("s24s23s22s21s20s19s18s17s16s15s14s13s12s11s10s9s8s7s6s5s4s3s2s1s0start"));
}

TEST(RTUndo, NestedStepsRecordOnceAndAStepThatChangesNothingLeavesNone) {
    auto doc = VqEditDoc({{"N0", "abc"}, {"N0", "def"}});
    const QByteArray start = doc->SaveToBytes();
    doc->UndoStart();
    doc->UndoStart();
    doc->InsertTextAt(QStringLiteral("x"), 0, 1);
    doc->UndoEnd();
    doc->SplitPara(1, 1);
    doc->ApplyStyleToPara(QStringLiteral("H2"), 0);
    doc->UndoEnd();
    EXPECT_EQ(doc->UndoCount(), 1);
    doc->UndoStart();
    doc->ApplyStyleToPara(QStringLiteral("H2"), 0); // already so
    doc->UndoEnd();
    doc->UndoEnd(); // unbalanced: ignored
    EXPECT_EQ(doc->UndoCount(), 1);
    ASSERT_TRUE(doc->UndoPerform());
    EXPECT_EQ(doc->SaveToBytes(), start);
}

TEST(RTUndo, ARunOfTypingIsOneStepUndoneAndRedoneWhole) {
    auto doc = VqEditDoc({{"N0", "ab"}, {"N0", "cd"}});
    const QByteArray start = doc->SaveToBytes();
    doc->MoveToEndOfPara();
    for (QChar c : QStringLiteral("hello wor"))
        doc->KeyChar(QString(c));
    doc->KeyChar(QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(doc->UndoCount(), 1);
    const QByteArray typed = doc->SaveToBytes();

    // The caret moved by hand: a new run, a new step. Backspaces make one run of their own.
    doc->MoveCaretToCharPos(1, 0);
    doc->KeyChar(QStringLiteral("Z"));
    doc->KeyBackspace();
    doc->KeyBackspace(); // joins the paragraphs: a step of its own
    EXPECT_EQ(doc->UndoCount(), 4);
    doc->KeyBackspace();
    doc->KeyBackspace();
    EXPECT_EQ(doc->UndoCount(), 5);
    doc->KeyDelete();
    doc->KeyDelete();
    EXPECT_EQ(doc->UndoCount(), 6);

    while (doc->UndoCount() > 1)
        doc->UndoPerform();
    EXPECT_EQ(doc->SaveToBytes(), typed);
    doc->UndoPerform();
    EXPECT_EQ(doc->SaveToBytes(), start);
    EXPECT_EQ(doc->CurParaNo(), 0);
    EXPECT_EQ(doc->CaretPos(), 2); // where the typing began
    doc->RedoPerform();
    EXPECT_EQ(doc->SaveToBytes(), typed);
    EXPECT_EQ(doc->CaretPos(), 13); // where it ended

    // A new step drops what was undone.
    doc->KeyChar(QStringLiteral("!"));
    EXPECT_EQ(doc->RedoCount(), 0);
    EXPECT_FALSE(doc->RedoPerform());
}

TEST(RTUndo, UndoAndRedoMarkTheDocumentChanged) {
    auto doc = VqEditDoc({{"N0", "abc"}});
    doc->KeyChar(QStringLiteral("x"));
    doc->SetContentUpdated(false); // saved
    ASSERT_TRUE(doc->UndoPerform());
    EXPECT_TRUE(doc->ContentUpdated());
    doc->SetContentUpdated(false);
    ASSERT_TRUE(doc->RedoPerform());
    EXPECT_TRUE(doc->ContentUpdated());
}

TEST(RTUndo, AnExceptionInsideAStepEndsItAndItsChangesCanBeUndone) {
    auto doc = VqEditDoc({{"N0", "abc"}});
    const QByteArray start = doc->SaveToBytes();
    try {
        TvqUndoStep step(*doc);
        doc->InsertTextAt(QStringLiteral("x"), 0, 0);
        doc->SplitPara(0, 2);
        throw std::runtime_error("half way");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(doc->UndoCount(), 1);
    doc->KeyChar(QStringLiteral("y")); // the next command is a step of its own
    EXPECT_EQ(doc->UndoCount(), 2);
    doc->UndoPerform();
    doc->UndoPerform();
    EXPECT_EQ(doc->SaveToBytes(), start);
}

TEST(RTUndo, ChangesOutsideAStepArePerCallOrPerUpdateBracket) {
    auto doc = VqEditDoc({{"N0", "abc"}, {"N0", "def"}});
    const QByteArray start = doc->SaveToBytes();
    TvqRTPara* p = doc->GetPara(0);
    p->SetContentWeight(pcwCritical); // the view's weight command
    p->SetAlignment(taCenter);
    EXPECT_EQ(doc->UndoCount(), 2);
    // An update opened before the changes does not swallow them: the bracket is one step.
    doc->BeginUpdate();
    doc->BeginUpdate();
    p->InsertText(QStringLiteral("12"), 0);
    doc->EndUpdate(false);
    doc->InsertPara(QStringLiteral("new"), QStringLiteral("N1"), 1);
    doc->GetPara(2)->SetProtect(true);
    doc->MovePara(doc->GetPara(2), 0);
    doc->EndUpdate(true);
    EXPECT_EQ(doc->UndoCount(), 3);
    // A command inside a caller's update still records its own step.
    doc->BeginUpdate();
    doc->SelectRange(1, 0, 1, 2);
    doc->ApplyStyleToSelection(vqFontStyleBit(fsItalic));
    doc->EndUpdate(true);
    EXPECT_EQ(doc->UndoCount(), 4);
    // Spelling errors and search hits are not recorded, nor do they mark the note changed.
    doc->SetContentUpdated(false);
    doc->GetPara(1)->AddMeta(smtError, 0, 2, QStringLiteral("abc"));
    doc->GetPara(1)->AddMeta(smtSearchResult, 0, 2, QString());
    doc->GetPara(1)->DeleteMetasOfType(smtError);
    EXPECT_EQ(doc->UndoCount(), 4);
    EXPECT_FALSE(doc->ContentUpdated());
    while (doc->UndoPerform()) {
    }
    EXPECT_EQ(doc->SaveToBytes(), start);
}

TEST(RTUndo, ParagraphStructureAndTheStyleTableComeBack) {
    auto doc = VqEditDoc({{"H1", "Title"}, {"N0", "one"}, {"N0", "two"}, {"N0", "three"}});
    std::vector<QByteArray> states{doc->SaveToBytes()};
    doc->MovePara(doc->GetPara(3), 1);
    states.push_back(doc->SaveToBytes());
    doc->DeletePara(2);
    states.push_back(doc->SaveToBytes());
    {
        // What a paste does: a style the document lacks, and paragraphs that use it.
        TvqUndoStep step(*doc);
        doc->StyleMgr().CreateStyle(QStringLiteral("Pasted"))->Font.Size = 30;
        doc->InsertPara(QStringLiteral("pasted"), QStringLiteral("Pasted"), 1);
        doc->SetAttr(7);
    }
    states.push_back(doc->SaveToBytes());
    doc->Clear(false);
    states.push_back(doc->SaveToBytes());
    EXPECT_EQ(doc->UndoCount(), 4);
    for (int i = int(states.size()) - 2; i >= 0; --i) {
        ASSERT_TRUE(doc->UndoPerform());
        EXPECT_EQ(doc->SaveToBytes(), states[size_t(i)]) << i;
    }
    EXPECT_EQ(doc->StyleMgr().StyleByName(QStringLiteral("Pasted")), nullptr);
    for (size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(doc->RedoPerform());
        EXPECT_EQ(doc->SaveToBytes(), states[i]) << i;
    }

    // The presets are not an edit of the note: refreshing them records nothing.
    const int steps = doc->UndoCount();
    TRichTextVM().RefreshDefaultFontsForEditor(doc.get());
    EXPECT_EQ(doc->UndoCount(), steps);
}

TEST(RTUndo, TheHistoryIsBoundedByBytesAndEmptiedByAWholeBodyRead) {
    auto doc = VqEditDoc({{"N0", QString(2000, QLatin1Char('a'))}});
    doc->SetUndoLimits(1000, 10000); // room for a few records of this paragraph
    for (int i = 0; i < 20; ++i)
        doc->InsertTextAt(QStringLiteral("bb"), 0, i);
    EXPECT_LT(doc->UndoCount(), 20);
    EXPECT_GT(doc->UndoCount(), 0);
    EXPECT_LE(doc->UndoBytes(), 10000);
    // The newest step is kept even when it alone is over the bound.
    doc->SetUndoLimits(1000, 10);
    EXPECT_EQ(doc->UndoCount(), 1);
    ASSERT_TRUE(doc->UndoPerform());
    EXPECT_EQ(doc->ParaCount(), 1);

    doc->SetUndoLimits(0, 0); // recording off
    doc->KeyChar(QStringLiteral("x"));
    EXPECT_EQ(doc->UndoCount(), 0);
    doc->SetUndoLimits(10, 1 << 20);
    doc->KeyChar(QStringLiteral("y"));
    EXPECT_EQ(doc->UndoCount(), 1);
    doc->LoadFromStream(doc->SaveToBytes(), true, false);
    EXPECT_EQ(doc->UndoCount(), 0);
    EXPECT_FALSE(doc->UndoPerform());
}

} // namespace
