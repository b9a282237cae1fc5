// The editor presets built from the preferences.

#include "RTTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(RichTextVM, DefaultPresets) {
    auto doc = VqNewPresetDoc();
    struct TExpect {
        const char* Name;
        const char* Family;
        float Size;
        TvqFontStyles Style;
        quint8 Align, Line;
        qint32 Indent;
        quint32 Back, Color;
    };
    // Rows differ from the shared values only where listed: H1 is bold and centred, H2 has a
    // dotted separator, N1 is italic, C1 uses Courier New with an indent of 50 and a grey back
    // color, and H0 is bold with white as its color.
    const TExpect expected[] = {
        {"H1", "Segoe UI", 20, vqFontStyleBit(fsBold), taCenter, pssNone, 0, 0xFFFFFFFF, 0xFF000000},
        {"H2", "Segoe UI", 16, 0, taLeading, pssDot, 0, 0xFFFFFFFF, 0xFF000000},
        {"N0", "Segoe UI", 14, 0, taLeading, pssNone, 0, 0xFFFFFFFF, 0xFF000000},
        {"N1", "Segoe UI", 11, vqFontStyleBit(fsItalic), taLeading, pssNone, 0, 0xFFFFFFFF, 0xFF000000},
        {"C1", "Courier New", 14, 0, taLeading, pssNone, 50, 0xFFF0F0F0, 0xFF000000},
        {"H0", "Segoe UI", 12, vqFontStyleBit(fsBold), taLeading, pssNone, 0, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const TExpect& e : expected) {
        // ASSERT ends the test on a missing preset, since every check below dereferences the
        // returned pointer; the streamed name tells which preset failed.
        const TvqRTStylePtr s = doc->StyleMgr().StyleByName(QLatin1String(e.Name));
        ASSERT_TRUE(s) << e.Name;
        EXPECT_EQ(s->Font, (TvqRTFont{QLatin1String(e.Family), e.Size, e.Style})) << e.Name;
        EXPECT_EQ(s->Align, e.Align) << e.Name;
        EXPECT_EQ(s->Separator, e.Line) << e.Name;
        EXPECT_EQ(s->Indent, e.Indent) << e.Name;
        EXPECT_EQ(s->BackColor, e.Back) << e.Name;
        EXPECT_EQ(s->Color, e.Color) << e.Name;
    }
    // Besides the presets in the table, the style named S must also exist in the fresh document.
    EXPECT_TRUE(doc->StyleMgr().StyleByName(QStringLiteral("S"))); // the fallback stays
}

// Two documents take part: doc is registered and changed by a refresh from the preferences, and
// again receives the presets before it loads doc's saved body.
TEST(RichTextVM, RefreshUpdatesPresetsInPlaceAndKeepsOtherStyles) {
    TFakePrefs prefs;
    // The view model reads from prefs, whose values are filled in only after the document and its
    // paragraphs exist.
    TRichTextVM vm(&prefs);
    auto doc = VqNewPresetDoc();
    auto own = doc->StyleMgr().AddStyleLike(QStringLiteral("Arial"), 9, 0, 0, 0, 0, false, false,
                                            QStringLiteral("Mine"));
    TvqRTPara* heading = doc->InsertPara(QStringLiteral("Heading"), QStringLiteral("H2"));
    TvqRTPara* mine = doc->InsertPara(QStringLiteral("custom"), QStringLiteral("Mine"));
    // Set before the refresh so the test can show that the refresh leaves a paragraph's own
    // formatting alone.
    heading->SetAlignment(taTrailing); // the user's own formatting
    // Held so the test can prove the refresh changes this object in place rather than replacing
    // it.
    const TvqRTStylePtr h2 = doc->StyleMgr().StyleByName(QStringLiteral("H2"));

    prefs.Values = {{QStringLiteral("Editor.Font.2"), QStringLiteral("Georgia")},
                    {QStringLiteral("Editor.Size.2"), 30},
                    {QStringLiteral("Editor.Style.2"), 4},
                    {QStringLiteral("Editor.Align.2"), 2},
                    {QStringLiteral("Editor.Line.2"), 2},
                    {QStringLiteral("Editor.Indent.2"), true},
                    {QStringLiteral("Editor.Highlight.2"), true},
                    {QStringLiteral("Editor.Font.3"), QString()}, // empty family: the default
                    {QStringLiteral("Editor.Size.3"), 0},         // unusable size: the default
                    {QStringLiteral("Editor.Style.3"), 9}};       // unknown style: none
    vm.RegisterEditor(doc.get());
    // The same document is registered twice; the refresh must still produce the values checked
    // below.
    vm.RegisterEditor(doc.get());
    vm.RefreshDefaultFontsFromPrefs();

    EXPECT_EQ(doc->StyleMgr().StyleByName(QStringLiteral("H2")), h2); // same object, new values
    EXPECT_EQ(h2->Font, (TvqRTFont{QStringLiteral("Georgia"), 30, vqFontStyleBit(fsStrikeOut)}));
    EXPECT_EQ(h2->Align, taTrailing);
    EXPECT_EQ(h2->Separator, pssDash);
    EXPECT_EQ(h2->Indent, 50);
    EXPECT_EQ(h2->BackColor, 0xFFF0F0F0u);
    const TvqRTStylePtr n0 = doc->StyleMgr().StyleByName(QStringLiteral("N0"));
    EXPECT_EQ(n0->Font, (TvqRTFont{QStringLiteral("Segoe UI"), 14, 0}));
    EXPECT_EQ(doc->StyleMgr().StyleByName(QStringLiteral("Mine")), own);
    // Asking for a bold variant of H2 still yields the family taken from the preferences.
    EXPECT_EQ(doc->StyleMgr().GetStyledFont(QStringLiteral("H2"), fsBold).Family, QStringLiteral("Georgia"));
    EXPECT_EQ(heading->Style(), h2);
    EXPECT_EQ(heading->Alignment(), taTrailing);
    EXPECT_EQ(mine->StyleName(), QStringLiteral("Mine"));

    // The body still reads back: every style it names exists.
    const QByteArray body = doc->SaveToBytes();
    auto again = std::make_unique<TvqRichText>();
    // The fresh document gets the presets before loading, so the H2 paragraph in the body finds
    // its style.
    vm.RefreshDefaultFontsForEditor(again.get());
    again->LoadFromStream(body, false, false);
    EXPECT_EQ(again->ParaCount(), 2);
    // Index 1 is the second inserted paragraph, the one that uses the custom style.
    EXPECT_EQ(again->GetPara(1)->StyleName(), QStringLiteral("Mine"));

    QList<TvqRichText*> only{again.get()};
    vm.UnregisterEditor(doc.get());
    // Only the document in the list is refreshed, and doc is no longer registered in any case.
    vm.RefreshDefaultFontsFromPrefs(&only);
    EXPECT_EQ(TRichTextVM::ExtractParasByStyle(*doc, QStringLiteral("H2")), QList<TvqRTPara*>{heading});
    // Given 1 and -1 the lookup must find nothing, the only H2 paragraph being the first one.
    EXPECT_TRUE(TRichTextVM::ExtractParasByStyle(*doc, QStringLiteral("H2"), 1, -1).isEmpty());
}

} // namespace
