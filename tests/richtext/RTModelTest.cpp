// The document model: ranges, the adjustment of runs and metas, font styles, metas, styles.

#include "RTTestUtil.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs a base vector A with a probe V, the class A.IntersectTypeOf(V) must return, and
// the overlap it must write to its out-parameter; {0, 0} is the expected out-value whenever the
// two do not overlap.
struct TIntersectCase {
    TvqVector A, V;
    TvqIntersectType Type;
    TvqVector Intersection;
};

TEST(RTVector, IntersectTypeOfClassifiesEveryCase) {
    // Each boundary is checked from both sides. V ending exactly at 5, or starting exactly at 10,
    // counts as outside, while an empty V anywhere in [5,10] is embedded. {5,12} shares A's start
    // but runs past its end, so it is a full overlap and not a right overlap.
    const TIntersectCase cases[] = {
        {{5, 10}, {0, 3}, sitOutsideLeft, {0, 0}},
        {{5, 10}, {0, 5}, sitOutsideLeft, {0, 0}}, // V ends where A begins: touching is outside
        {{5, 10}, {12, 15}, sitOutsideRight, {0, 0}},
        {{5, 10}, {10, 15}, sitOutsideRight, {0, 0}}, // V begins where A ends
        {{5, 10}, {3, 7}, sitLeftOverlap, {5, 7}},
        {{5, 10}, {8, 14}, sitRightOverlap, {8, 10}},
        {{5, 10}, {2, 12}, sitFullOverlap, {5, 10}},
        {{5, 10}, {5, 12}, sitFullOverlap, {5, 10}},
        {{5, 10}, {6, 8}, sitEmbedded, {6, 8}},
        {{5, 10}, {5, 7}, sitEmbedded, {5, 7}},
        {{5, 10}, {7, 7}, sitEmbedded, {7, 7}}, // empty V strictly inside
        {{5, 10}, {5, 5}, sitEmbedded, {5, 5}}, // empty V at A's start
        {{5, 10}, {10, 10}, sitEmbedded, {10, 10}},
        {{5, 10}, {5, 10}, sitEqual, {5, 10}},
    };
    for (const TIntersectCase& c : cases) {
        // Seeded with {-1, -1} so the check on k proves the call writes the out-value in every
        // case, including the outside ones that expect {0, 0}.
        TvqVector k{-1, -1};
        EXPECT_EQ(c.A.IntersectTypeOf(c.V, k), c.Type)
            << c.A.VFrom << ".." << c.A.VTo << " vs " << c.V.VFrom << ".." << c.V.VTo;
        EXPECT_EQ(k, c.Intersection) << c.V.VFrom << ".." << c.V.VTo;
    }
    // FromPosLen takes a start and a length: position 3 with length 4 ends at 7, and Length gives
    // the 4 back.
    EXPECT_EQ(TvqVector::FromPosLen(3, 4), TvqVector(3, 7));
    EXPECT_EQ(TvqVector(3, 7).Length(), 4);
}

// Each test starts from a document holding the preset styles, so names such as N0, H1 and C1
// resolve; paragraphs made through Para are inserted into that document.
class RTParaTest : public ::testing::Test {
protected:
    std::unique_ptr<TvqRichText> Doc = VqNewPresetDoc();
    TvqRTPara* Para(const QString& AText, const QString& AStyle = QStringLiteral("N0")) {
        return Doc->InsertPara(AText, AStyle);
    }
    // Copies the paragraph's runs into a QList so a whole run list can be compared with EXPECT_EQ
    // in one step.
    static QList<TvqRTRun> Runs(const TvqRTPara* P) {
        return QList<TvqRTRun>(P->Runs().begin(), P->Runs().end());
    }
};

TEST_F(RTParaTest, InsertTextMovesAndGrowsRunsAndMetas) {
    // Run is given as position and length, so {2, 3} covers [2,5); the meta is laid over the same
    // span and must end up with the same position and length as the expected run.
    struct TCase {
        TvqRTRun Run;
        QString Insert;
        qint32 Pos;
        TvqRTRun Expected;
    };
    // In the ten-character text, two characters at 0 widen the run [0,5) to length 7, but six
    // characters move it to 6 with its length kept; for [2,5), position 5 leaves it alone, 4
    // widens it to 4, and 1 shifts it to start at 4.
    const TCase cases[] = {
        {{0, 5, fsBold}, QStringLiteral("ab"), 0, {0, 7, fsBold}},     // shorter than the run: joins it
        {{0, 5, fsBold}, QStringLiteral("abcdef"), 0, {6, 5, fsBold}}, // longer: pushes it right
        {{2, 3, fsBold}, QStringLiteral("x"), 5, {2, 3, fsBold}},      // at the run's end: not joined
        {{2, 3, fsBold}, QStringLiteral("x"), 4, {2, 4, fsBold}},      // one earlier: joined
        {{2, 3, fsBold}, QStringLiteral("xy"), 1, {4, 3, fsBold}},     // before: moved
    };
    for (const TCase& c : cases) {
        // A fresh paragraph per case keeps the runs and metas of earlier cases out of later
        // checks.
        TvqRTPara* p = Para(QStringLiteral("0123456789"));
        p->ApplyFontStyle(vqFontStyleBit(c.Run.Flag), c.Run.Range());
        // Because the meta covers the run's span, the checks below require metas to be moved and
        // widened by the same rule as runs.
        p->AddMeta(smtLink, c.Run.Pos, c.Run.Length, QStringLiteral("n"));
        p->InsertText(c.Insert, c.Pos);
        EXPECT_EQ(Runs(p), QList<TvqRTRun>{c.Expected}) << c.Insert.toStdString() << " at " << c.Pos;
        EXPECT_EQ(p->GetMeta(0)->FPos, c.Expected.Pos);
        EXPECT_EQ(p->GetMeta(0)->FLength, c.Expected.Length);
    }
}

TEST_F(RTParaTest, DeleteTextShrinksMovesAndRemoves) {
    TvqRTPara* p = Para(QStringLiteral("0123456789abcdef"));
    p->AddMeta(smtComment, 3, 5, QStringLiteral("c")); // [3,8)
    p->AddMeta(smtURL, 10, 2, QStringLiteral("u"));    // [10,12): after the cut, moves left
    p->AddMeta(smtLink, 0, 1, QStringLiteral("l"));    // [0,1): before the cut
    // Cutting [2,4): the comment at [3,8) loses one inner character and now starts at the cut,
    // giving [2,6); the URL at [10,12) slides left by 2 to [8,10); the link at [0,1) is untouched,
    // and the metas keep their order.
    p->DeleteText(2, 2);
    ASSERT_EQ(p->MetaCount(), 3);
    EXPECT_EQ(TvqVector::FromPosLen(p->GetMeta(0)->FPos, p->GetMeta(0)->FLength), TvqVector(2, 6));
    EXPECT_EQ(TvqVector::FromPosLen(p->GetMeta(1)->FPos, p->GetMeta(1)->FLength), TvqVector(8, 10));
    EXPECT_EQ(TvqVector::FromPosLen(p->GetMeta(2)->FPos, p->GetMeta(2)->FLength), TvqVector(0, 1));
    EXPECT_EQ(p->GetText(), QStringLiteral("01456789abcdef"));

    p->DeleteText(0, 10); // covers every meta
    // A meta wholly inside the deleted span is removed rather than kept with zero length.
    ASSERT_EQ(p->MetaCount(), 0);
    EXPECT_EQ(p->GetText(), QStringLiteral("cdef"));

    TvqRTPara* q = Para(QStringLiteral("abcdef"));
    q->ApplyFontStyle(vqFontStyleBit(fsItalic), {1, 5});
    // The huge length deletes to the end of the text; the italic run over [1,5) keeps only [1,3),
    // that is position 1, length 2.
    q->DeleteText(3, std::numeric_limits<qint32>::max()); // to the end
    EXPECT_EQ(q->GetText(), QStringLiteral("abc"));
    EXPECT_EQ(Runs(q), (QList<TvqRTRun>{{1, 2, fsItalic}}));
    // A start past the end and a zero length both leave the text and the runs unchanged.
    q->DeleteText(5, 3); // past the end: nothing
    q->DeleteText(1, 0);
    EXPECT_EQ(q->GetText(), QStringLiteral("abc"));
}

TEST_F(RTParaTest, ApplyFontStyleSplitsSkipsAndClears) {
    TvqRTPara* p = Para(QStringLiteral("0123456789ab"));
    p->ApplyFontStyle(vqFontStyleBit(fsBold), {2, 10});
    // Italic over [4,6) inside bold [2,10) splits the bold run around it instead of stacking
    // flags, so each run holds a single flag.
    p->ApplyFontStyle(vqFontStyleBit(fsItalic), {4, 6});
    EXPECT_EQ(Runs(p), (QList<TvqRTRun>{{2, 2, fsBold}, {4, 2, fsItalic}, {6, 4, fsBold}}));
    EXPECT_EQ(p->GetCurrentStyleAtPos(5), vqFontStyleBit(fsItalic));
    // Position 1 lies before every run and the N0 style adds no flag, so the reported set is
    // empty.
    EXPECT_EQ(p->GetCurrentStyleAtPos(1), TvqFontStyles(0));

    // A set takes its first flag; a range across runs replaces what it covers.
    p->ApplyFontStyle(vqFontStyleBit(fsUnderline) | vqFontStyleBit(fsStrikeOut), {3, 8});
    // Only underline is applied over [3,8): bold [2,4) is cut to [2,3), italic [4,6) is swallowed,
    // and bold [6,10) is cut to [8,10).
    EXPECT_EQ(Runs(p), (QList<TvqRTRun>{{2, 1, fsBold}, {3, 5, fsUnderline}, {8, 2, fsBold}}));

    p->ApplyFontStyle(0, {0, 9}); // the empty set clears the range
    // Clearing [0,9) removes everything there and leaves bold only at [9,10).
    EXPECT_EQ(Runs(p), (QList<TvqRTRun>{{9, 1, fsBold}}));

    // The style's own look adds no run: a bold title cannot be bolded again.
    TvqRTPara* title = Para(QStringLiteral("Title"), QStringLiteral("H1"));
    title->ApplyFontStyle(vqFontStyleBit(fsBold), {0, 5});
    EXPECT_TRUE(title->Runs().empty());
    // Even with no run, the reported style includes the bold of the H1 paragraph style.
    EXPECT_EQ(title->GetCurrentStyleAtPos(2), vqFontStyleBit(fsBold));

    // Ranges are clamped into the text; an empty range does nothing.
    TvqRTPara* q = Para(QStringLiteral("abc"));
    // [-5,50) is clamped to [0,3), the whole of "abc".
    q->ApplyFontStyle(vqFontStyleBit(fsItalic), {-5, 50});
    q->ApplyFontStyle(vqFontStyleBit(fsBold), {1, 1});
    EXPECT_EQ(Runs(q), (QList<TvqRTRun>{{0, 3, fsItalic}}));
}

TEST_F(RTParaTest, SplittingRunsAndMetasAtAPosition) {
    TvqRTPara* p = Para(QStringLiteral("0123456789"));
    p->ApplyFontStyle(vqFontStyleBit(fsBold), {2, 8});
    p->AddMeta(smtLink, 2, 6, QStringLiteral("n:1"));
    p->SplitAttributeAtPos(0, 2); // touching: left alone
    // At 5, the bold run [2,8) becomes [2,5) and [5,8), and the link meta is split the same way,
    // its second half copying the type and the text.
    p->SplitAttributeAtPos(0, 5);
    p->SplitMetaAtPos(0, 5);
    EXPECT_EQ(Runs(p), (QList<TvqRTRun>{{2, 3, fsBold}, {5, 3, fsBold}}));
    ASSERT_EQ(p->MetaCount(), 2);
    EXPECT_EQ(p->GetMeta(0)->FLength, 3);
    EXPECT_EQ(p->GetMeta(1)->FPos, 5);
    EXPECT_EQ(p->GetMeta(1)->FLength, 3);
    EXPECT_EQ(p->GetMeta(1)->FText, QStringLiteral("n:1"));
    EXPECT_EQ(p->GetMeta(1)->FMetaType, smtLink);
}

TEST_F(RTParaTest, MetaQueries) {
    TvqRTPara* p = Para(QStringLiteral("one two three"));
    TvqRTMeta* link = p->AddMeta(smtLink, 4, 3, QStringLiteral("n:7"));
    // The highlight [0,7) overlaps the link [4,7), so positions 4 to 6 lie in both.
    TvqRTMeta* hl = p->AddMeta(smtHighlight, 0, 7, QString());
    // At 5 the link is returned even though the highlight also covers it; at 7, the end both
    // share, nothing is found.
    EXPECT_EQ(p->GetMetaAtPos(5), link);
    EXPECT_EQ(p->GetMetaAtPos(1), hl);
    EXPECT_EQ(p->GetMetaAtPos(7), nullptr);
    EXPECT_EQ(p->GetMetaAllAtPos(5), (QList<TvqRTMeta*>{link, hl}));
    EXPECT_EQ(p->MetaAtPos(7, smtLink), link); // a caret just behind the link is on it
    // The signature sets one bit, numbered by meta type, for each type present at the position.
    EXPECT_EQ(p->GetMetasSignatureAtPos(5), quint16((1u << smtLink) | (1u << smtHighlight)));
    // Searching forward from 1 finds the link starting at 4; from 5, already inside the link, no
    // later link exists.
    EXPECT_EQ(p->NextMetaFromPos(1, smtLink), link);
    EXPECT_EQ(p->NextMetaFromPos(5, smtLink), nullptr);
    EXPECT_EQ(p->PreviousMetaFromPos(12, smtLink), link);
    EXPECT_TRUE(link->Clickable());
    EXPECT_FALSE(hl->Clickable());

    // With only the link bit in the mask, the text falls into the link's chunk and the plain text
    // on either side of it; the highlight is ignored.
    const QList<TvqRTTextChunk> chunks = p->GetTextMetaChunks(1u << smtLink);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0].Text, QStringLiteral("one "));
    EXPECT_EQ(chunks[0].Meta, nullptr);
    EXPECT_EQ(chunks[1].Text, QStringLiteral("two"));
    EXPECT_EQ(chunks[1].Meta, link);
    EXPECT_EQ(chunks[2].Text, QStringLiteral(" three"));

    // Overlapping metas are stepped over, an empty meta never stalls the walk.
    p->AddMeta(smtComment, 4, 0, QStringLiteral("empty"));
    // With no mask every meta type counts. The chunks must still join back into the whole text,
    // and the first chunk belongs to the highlight starting at 0.
    const QList<TvqRTTextChunk> all = p->GetTextMetaChunks();
    QString joined;
    for (const auto& c : all)
        joined += c.Text;
    EXPECT_EQ(joined, p->GetText());
    EXPECT_EQ(all[0].Meta, hl);

    p->DeleteMetasOfType(smtLink);
    EXPECT_EQ(p->MetaCount(), 2);
    p->DeleteMeta(hl);
    p->DeleteMeta(hl); // no longer in the list: ignored
    EXPECT_EQ(p->MetaCount(), 1);

    // Type values 11 and -1 throw EvqError. Spelling errors and search results are created as
    // non-persistent.
    EXPECT_THROW(TvqRTMetaFactory::Create(0, 11, 0, 1, QString()), EvqError);
    EXPECT_THROW(TvqRTMetaFactory::Create(0, -1, 0, 1, QString()), EvqError);
    EXPECT_FALSE(TvqRTMetaFactory::Create(0, smtError, 0, 1, QString())->FPersistent);
    EXPECT_FALSE(TvqRTMetaFactory::Create(0, smtSearchResult, 0, 1, QString())->FPersistent);
}

TEST_F(RTParaTest, FlagsStyleAndOpacity) {
    TvqRTPara* p = Para(QStringLiteral("quote"), QStringLiteral("C1"));
    EXPECT_EQ(p->Indent(), 50);
    EXPECT_EQ(p->BackColor(), 0xFFF0F0F0u);
    EXPECT_FLOAT_EQ(p->Opacity(), 0.8f);
    // Critical weight lifts the opacity to 1.0; a visible, checked box then brings it down to 0.6,
    // so the checked state outweighs the weight.
    p->SetContentWeight(pcwCritical);
    EXPECT_FLOAT_EQ(p->Opacity(), 1.0f);
    p->SetCheckboxVisible(true);
    p->SetIsChecked(true);
    EXPECT_FLOAT_EQ(p->Opacity(), 0.6f);
    EXPECT_EQ(p->Attr(), quint64(paCheckboxVisible | paChecked));
    p->ApplyParaStyle(Doc->StyleMgr().StyleByName(QStringLiteral("N0")));
    EXPECT_EQ(p->Indent(), 50); // a checklist item keeps its indent
    p->SetCheckboxVisible(false);
    // Once the box is hidden, the indent follows N0 again, which is 0.
    EXPECT_EQ(p->Indent(), 0);
    p->SetAttr(p->Attr() | (quint64(1) << 40)); // unknown bits are kept
    EXPECT_EQ(p->Attr() >> 40, 1u);
}

TEST(RTDocument, ParagraphsStatisticsAndEvents) {
    auto doc = VqNewPresetDoc();
    std::vector<int> created;
    std::vector<TvqRTPara*> deleted;
    doc->OnParaCreated = [&](TvqRichText*, int i) {
        created.push_back(i);
    };
    doc->OnParaDeleted = [&](TvqRichText*, TvqRTPara* p) {
        deleted.push_back(p);
    };

    TvqRTPara* a = doc->InsertPara(QStringLiteral("two words"), QStringLiteral("N0"));
    TvqRTPara* b = doc->InsertPara(QStringLiteral("two words,."), QStringLiteral("H3")); // unknown: N0
    // Inserted at index 0, so the events report 0, 1 and then 0 again, and a moves to index 1.
    TvqRTPara* c = doc->InsertPara(QStringLiteral("   "), QStringLiteral("H1"), 0);
    EXPECT_EQ(created, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(b->StyleName(), QStringLiteral("N0"));
    EXPECT_EQ(doc->FindParaNo(a), 1);
    // Two words in each of a and b; the trailing ",." adds no word, and c holds only spaces.
    EXPECT_EQ(doc->CountWords(), 4);
    EXPECT_EQ(TvqRichText::WordsCount(QString()), 0);
    // CountPara gives 2 for three paragraphs, while CountChars includes the three spaces of c.
    EXPECT_EQ(doc->CountPara(), 2);
    EXPECT_EQ(doc->CountChars(), 9 + 11 + 3);
    EXPECT_FALSE(c->HasText());
    EXPECT_TRUE(a->HasText());
    EXPECT_TRUE(doc->ContentUpdated());

    c->SetProtect(true);
    doc->DeletePara(0); // protected: stays
    EXPECT_EQ(doc->ParaCount(), 3);
    doc->SetCurPara(2);
    // The order is c, a, b, so index 1 is a; the current paragraph 2 (b) shifts to 1 when a goes,
    // and the delete event carries a's pointer.
    doc->DeletePara(1);
    EXPECT_EQ(deleted, std::vector<TvqRTPara*>{a});
    EXPECT_EQ(doc->CurParaIdx(), 1);
    // MovePara places b at index 0; an index past the end yields nullptr.
    doc->MovePara(b, 0);
    EXPECT_EQ(doc->GetPara(0), b);
    EXPECT_EQ(doc->GetPara(5), nullptr);

    c->SetContentType(77);
    c->SetIsHeading(true);
    TvqRTPara* typed = doc->InsertPara(QStringLiteral("typed"), QStringLiteral("N0"));
    typed->SetContentType(77);
    EXPECT_EQ(doc->GetParaByContentType(77), typed); // the heading of the same type is skipped
    EXPECT_EQ(doc->GetParaByContentType(78), nullptr);
}

TEST(RTStyles, StyleManager) {
    TvqRichText doc;
    TvqRTStylesMgr& m = doc.StyleMgr();
    EXPECT_EQ(m.StyleByName(QStringLiteral("S"))->BackColor, 0xFFFFFFFFu);
    // With an empty name, AddStyleLike picks one itself, S0 here, and NewStyleName then offers S1.
    auto s = m.AddStyleLike(QStringLiteral("Arial"), 9, vqFontStyleBit(fsItalic), 0xFF00FF00, taCenter,
                            pssDot, true, true, QString());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->StyleName, QStringLiteral("S0"));
    EXPECT_EQ(s->Indent, 50);
    EXPECT_EQ(s->BackColor, 0xFFF0F0F0u);
    EXPECT_EQ(s->ToString(), QStringLiteral("S0 (Arial,9px,[Italic ],#FF00FF00)"));
    EXPECT_EQ(m.NewStyleName(), QStringLiteral("S1"));
    // A name already in use returns nullptr and leaves the existing style unchanged.
    EXPECT_EQ(m.AddStyleLike(QStringLiteral("Other"), 20, 0, 0, 0, 0, false, false, QStringLiteral("S0")),
              nullptr);
    EXPECT_EQ(s->Font.Family, QStringLiteral("Arial")); // untouched
    // An empty family with a new name throws and registers nothing under that name.
    EXPECT_THROW(m.AddStyleLike(QString(), 9, 0, 0, 0, 0, false, false, QStringLiteral("X")), EvqError);
    EXPECT_EQ(m.StyleByName(QStringLiteral("X")), nullptr);

    // Encoding gives -1 for no flag and a single index for a set, 1 for underline with italic;
    // decoding gives strike-out for 3 and no flag for 4.
    EXPECT_EQ(TvqRTStylesMgr::SingleFontStyleEncode(0), -1);
    EXPECT_EQ(TvqRTStylesMgr::SingleFontStyleEncode(vqFontStyleBit(fsUnderline) | vqFontStyleBit(fsItalic)),
              1);
    EXPECT_EQ(TvqRTStylesMgr::SingleFontStyleDecode(3), vqFontStyleBit(fsStrikeOut));
    EXPECT_EQ(TvqRTStylesMgr::SingleFontStyleDecode(4), 0);
    // Extracting a single style from the empty set throws.
    EXPECT_THROW(TvqRTStylesMgr::SingleFontStyleExtract(0), EvqError);
    // The font keeps the family of S0, but its style is the given bold in place of the style's
    // italic.
    const TvqRTFont f = m.GetStyledFont(QStringLiteral("S0"), fsBold);
    EXPECT_EQ(f.Family, QStringLiteral("Arial"));
    EXPECT_EQ(f.Style, vqFontStyleBit(fsBold));

    RStyleInfo info;
    auto h1 = m.AddStyleLike(QStringLiteral("A"), 20, vqFontStyleBit(fsBold), 0xFF123456, 0, 0, false, false,
                             QStringLiteral("H1"));
    // Built from a bold style named H1, RStyleInfo reports heading level 1, bold and the style's
    // color.
    info.InitFromStyle(*h1);
    EXPECT_EQ(info.HeadingLevel, 1);
    EXPECT_TRUE(info.StyleBold);
    EXPECT_EQ(info.Style(), vqFontStyleBit(fsBold));
    EXPECT_EQ(info.Color, 0xFF123456u);
}

} // namespace
