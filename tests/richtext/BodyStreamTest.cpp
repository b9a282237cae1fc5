// The body stream: the golden bytes, the older versions, slices, errors and hostile input.

#include "GoldenBody.h"
#include "RTTestUtil.h"

#include "core/Exception.h"
#include "richtext/RTBinStream.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

namespace {

// Turns the annotated hex table into the bytes of a version-7 stream; tests copy and corrupt these
// bytes rather than the file.
QByteArray Golden() {
    return VqHexBytes(vqGoldenBodyHex);
}

// Fixture files live in the richtext subfolder of the folder named by VQ_TEST_DATA.
QString TestData(const QString& AName) {
    return QString::fromLocal8Bit(qgetenv("VQ_TEST_DATA")) + QStringLiteral("/richtext/") + AName;
}

// Loads with both flags false and returns the EvqError message, or the text no error if loading
// succeeds, so tests compare messages as plain strings while the document keeps whatever the load
// left in it.
std::string LoadError(const QByteArray& ABytes, TvqRichText& ADoc) {
    try {
        ADoc.LoadFromStream(ABytes, false, false);
    } catch (const EvqError& e) {
        return e.what();
    }
    return "no error";
}

// The same on a new preset document, for tests that only check the message.
std::string LoadError(const QByteArray& ABytes) {
    auto doc = VqNewPresetDoc();
    return LoadError(ABytes, *doc);
}

// Writes the stream header of a version (no paragraphs yet); the style table is given raw.
struct TStreamBuilder {
    QByteArray Bytes;
    TvqBinWriter W{Bytes};
    int Version;
    // The header is the format name, the version byte, a zero-length reserved block and the
    // document attribute; callers write the style table and the rest, then call End.
    explicit TStreamBuilder(int AVersion, quint64 AAttr = 0) : Version(AVersion) {
        W.WriteString(QStringLiteral("BrevokNotesStreamFormat"));
        W.WriteByte(quint8(AVersion));
        W.WriteInt32(0);
        W.WriteUInt64(AAttr);
    }
    // The end marker; without it a load fails with Unexpected end of file.
    void End() { W.WriteString(QStringLiteral("BrevokNotesStreamEOF")); }
};

TEST(BodyStream, PrimitiveEncodings) {
    QByteArray b;
    TvqBinWriter w(b);
    w.WriteString(QString());
    // An empty string is a single zero length byte.
    EXPECT_EQ(b, QByteArray(1, '\0'));
    b.clear();
    w.WriteString(QString(200, QLatin1Char('a')));
    // 200 does not fit in one 7-bit group, so its length takes two bytes before the first
    // character.
    EXPECT_EQ(b.left(3), QByteArray::fromHex("c80161"));
    w.WriteSingle(-2.5f);
    w.WriteInt32(-2);
    w.WriteUInt16(0xBEEF);
    // Offset 202 skips the string's two length bytes and 200 characters; the float, int32 and
    // uint16 then follow little-endian with no padding.
    EXPECT_EQ(b.mid(202), QByteArray::fromHex("000020c0feffffffefbe"));

    TvqBinReader r(b);
    EXPECT_EQ(r.ReadString(), QString(200, QLatin1Char('a')));
    EXPECT_EQ(r.ReadSingle(), -2.5f);
    EXPECT_EQ(r.ReadInt32(), -2);
    EXPECT_EQ(r.ReadUInt16(), 0xBEEF);
    EXPECT_TRUE(r.AtEnd());

    // Lengths: a sixth 7-bit group, more than 31 bits, or past the end are refused.
    for (const char* hex : {"ffffffffff01", "ffffffff0f", "ffffffff08", "0561626364", "80"}) {
        const QByteArray bytes = QByteArray::fromHex(hex);
        TvqBinReader bad(bytes);
        EXPECT_THROW(bad.ReadString(), EvqError) << hex;
    }
    const QByteArray maxBytes = QByteArray::fromHex("ffffffff07");
    TvqBinReader maxLen(maxBytes);
    EXPECT_THROW(maxLen.ReadString(), EvqError); // a valid length with no bytes behind it
}

TEST(BodyStream, GoldenStreamReadsAndWritesBackByteForByte) {
    const QByteArray golden = Golden();
    QFile f(TestData(QStringLiteral("golden-v7.body")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), golden) << "the committed fixture and the annotated bytes differ";

    TvqRichText doc; // only the fallback "S", which equals the stored one
    doc.LoadFromStream(golden, false, false);
    EXPECT_EQ(doc.Attr(), 0x0102030405060708u);
    EXPECT_TRUE(doc.ColumnLayout());
    EXPECT_EQ(doc.ColumnWidth(), 300);
    EXPECT_EQ(doc.ColumnFontSize(), 20);
    // Loading does not count as a change, so the content flag stays clear.
    EXPECT_FALSE(doc.ContentUpdated());
    const TvqRTStylePtr n0 = doc.StyleMgr().StyleByName(QStringLiteral("N0"));
    ASSERT_TRUE(n0);
    EXPECT_EQ(n0->Font, (TvqRTFont{QStringLiteral("Courier New"), 14.5f, TvqFontStyles(5)}));
    EXPECT_EQ(n0->Color, 0xFF112233u);
    EXPECT_EQ(n0->Align, taTrailing);
    EXPECT_EQ(n0->Separator, pssDash);
    EXPECT_EQ(n0->Indent, 10);
    EXPECT_EQ(n0->BackColor, 0xFFF0F0F0u);

    ASSERT_EQ(doc.ParaCount(), 2);
    const TvqRTPara* p = doc.GetPara(0);
    EXPECT_EQ(p->GetText(), QStringLiteral("Hello w\u00f6rld"));
    EXPECT_EQ(p->StyleName(), QStringLiteral("N0"));
    EXPECT_EQ(p->ExtendedContent(), 0x1000000ABu);
    EXPECT_EQ(p->ExtendedIndex(), 7);
    EXPECT_EQ(p->ExtendedNote(), QStringLiteral("x"));
    EXPECT_EQ(p->Attr(), quint64(paProtect | paCheckboxVisible));
    EXPECT_EQ(p->ParaTitle(), QStringLiteral("T"));
    // The paragraph's own fields win over its style's, checklist indent included.
    EXPECT_EQ(p->Alignment(), taCenter);
    EXPECT_EQ(p->SeparatorStyle(), pssDot);
    EXPECT_EQ(p->Indent(), 20);
    EXPECT_EQ(p->BackColor(), 0xFFAABBCCu);
    EXPECT_EQ(p->IndexWeight(), pcwCritical);
    EXPECT_FLOAT_EQ(p->Opacity(), 1.0f);
    EXPECT_EQ(p->ContentType(), 5u);
    // Each run has a position, a length and one font style; the space at 5 has none.
    EXPECT_EQ(QList<TvqRTRun>(p->Runs().begin(), p->Runs().end()),
              (QList<TvqRTRun>{{0, 5, fsItalic}, {6, 5, fsStrikeOut}}));
    ASSERT_EQ(p->MetaCount(), 2);
    EXPECT_EQ(p->GetMeta(0)->FMetaType, smtLink);
    EXPECT_EQ(p->GetMeta(0)->FText, QStringLiteral("note:42"));
    EXPECT_EQ(p->GetMeta(1)->FMetaType, smtHighlight);
    // The second paragraph uses the fallback style, which even a bare document has.
    EXPECT_EQ(doc.GetPara(1)->StyleName(), QStringLiteral("S"));

    // Comparing spaced hex makes a failing comparison readable byte by byte.
    EXPECT_EQ(doc.SaveToBytes().toHex(' '), golden.toHex(' '));
}

TEST(BodyStream, RoundTripOfEveryField) {
    // A preset document supplies the named styles, such as N0 and H1, that the paragraphs below
    // use.
    auto doc = VqNewPresetDoc();
    doc->SetAttr(0xFEDCBA9876543210u);
    doc->SetColumnLayout(true);
    // A negative width is stored as it stands, and the byte comparison below shows it reads back
    // unchanged.
    doc->SetColumnWidth(-7);
    doc->SetColumnFontSize(33);
    auto custom = doc->StyleMgr().AddStyleLike(QStringLiteral("Noto \u00e9"), 17.25f, 0x0A, 0x80FF0000,
                                               taTrailing, pssDash, true, true, QStringLiteral("Mine"));
    doc->InsertPara(QStringLiteral("Title"), QStringLiteral("H1"));
    TvqRTPara* p =
        doc->InsertPara(QStringLiteral("Some text \U0001F600 here and more"), QStringLiteral("Mine"));
    // The top bit is set along with the named flags, so the check covers all 64 bits.
    p->SetAttr(0x8000000000000000u | paReadOnly | paChecked | paCheckboxVisible | paGrouped);
    p->SetAlignment(taCenter);
    p->SetSeparatorStyle(pssDot);
    p->SetContentWeight(pcwDoNotIndex);
    p->SetBackText(QStringLiteral("placeholder"));
    p->SetParaTitle(QStringLiteral("Role"));
    p->SetContentType(0xFFFFFFFFFFFFFFFFu);
    p->SetIndent(-3);
    p->SetBackColor(0x12345678);
    p->SetExtContent(99);
    p->SetExtIndex(65535);
    p->SetExtNote(QStringLiteral("ext \u00fc"));
    // Bold over 0 to 4, underline over 5 to 9 and strike-out over 10 to 12 give three separate
    // runs.
    p->ApplyFontStyle(vqFontStyleBit(fsBold), {0, 4});
    p->ApplyFontStyle(vqFontStyleBit(fsUnderline), {5, 9});
    p->ApplyFontStyle(vqFontStyleBit(fsStrikeOut), {10, 12});
    p->AddMeta(smtInvisible, 0, 4, QStringLiteral("hidden index text"));
    p->AddMeta(smtParaHeading, 5, 4, QStringLiteral("mark"));
    p->AddMeta(smtError, 0, 4, QStringLiteral("spelling")); // never stored
    p->AddMeta(smtSearchResult, 5, 2, QString());           // never stored
    doc->InsertPara(QString(), QStringLiteral("N0"));
    const QByteArray first = doc->SaveToBytes();

    auto back = VqNewPresetDoc();
    back->LoadFromStream(first, true, true);
    // Writing the loaded copy again gives the same bytes, which covers every stored field at once;
    // the checks below name only a few.
    EXPECT_EQ(back->SaveToBytes(), first);
    EXPECT_FALSE(back->ContentUpdated());
    // After a load, the current paragraph is the first one.
    EXPECT_EQ(back->CurParaIdx(), 0);
    const TvqRTPara* q = back->GetPara(1);
    EXPECT_EQ(q->StyleName(), QStringLiteral("Mine"));
    // Four metas were added, but only two are stored.
    EXPECT_EQ(q->MetaCount(), 2);
    EXPECT_EQ(q->Attr(), p->Attr());
    EXPECT_EQ(q->Indent(), -3);
    EXPECT_EQ(q->ExtendedNote(), p->ExtendedNote());
    EXPECT_EQ(q->GetText(), p->GetText());
    const TvqRTStylePtr mine = back->StyleMgr().StyleByName(QStringLiteral("Mine"));
    EXPECT_EQ(mine->Font, custom->Font);
    EXPECT_EQ(mine->BackColor, custom->BackColor);

    // Styles keep their order: the same document gives the same bytes every time.
    EXPECT_EQ(doc->SaveToBytes(), first);
}

TEST(BodyStream, PresetsWinOverStoredCopies) {
    auto doc = VqNewPresetDoc();
    // The stored copy of N0 gets size 99, and a new style X1 is added; loaded into fresh presets,
    // N0 keeps its preset 14, while X1, which is not a preset, is taken from the stream.
    doc->StyleMgr().StyleByName(QStringLiteral("N0"))->Font.Size = 99;
    doc->StyleMgr().AddStyleLike(QStringLiteral("Extra"), 10, 0, 0, 1, 0, false, false, QStringLiteral("X1"));
    doc->InsertPara(QStringLiteral("a"), QStringLiteral("X1"));
    const QByteArray bytes = doc->SaveToBytes();

    auto fresh = VqNewPresetDoc();
    fresh->LoadFromStream(bytes, false, false);
    EXPECT_EQ(fresh->StyleMgr().StyleByName(QStringLiteral("N0"))->Font.Size, 14.0f);
    ASSERT_TRUE(fresh->StyleMgr().StyleByName(QStringLiteral("X1")));
    EXPECT_EQ(fresh->GetPara(0)->StyleName(), QStringLiteral("X1"));
}

TEST(BodyStream, OlderVersions) {
    // Version 2: no titles, no column fields, style records of five fields, runs naming styles.
    TStreamBuilder v2(2, 5);
    // Two style records, each a name, font name, size, style bits and colour.
    v2.W.WriteInt32(2);
    for (auto [name, styles] : {std::pair{"B", 1 | 4}, std::pair{"Plain", 0}}) {
        v2.W.WriteString(QString::fromLatin1(name));
        v2.W.WriteString(QStringLiteral("Tahoma"));
        v2.W.WriteSingle(13);
        v2.W.WriteInt32(styles);
        v2.W.WriteUInt32(0xFF0000FF);
    }
    // One paragraph: a zero byte, the attribute, the style name, alignment, separator, index
    // weight, background text, content type and the text.
    v2.W.WriteInt32(1);
    v2.W.WriteByte(0);
    v2.W.WriteUInt64(paHeading);
    v2.W.WriteString(QStringLiteral("C1"));
    v2.W.WriteInt32(taTrailing);
    v2.W.WriteInt32(pssDash);
    v2.W.WriteByte(pcwImportant);
    v2.W.WriteString(QStringLiteral("bg"));
    v2.W.WriteUInt64(42);
    v2.W.WriteString(QStringLiteral("bold plain missing"));
    // Three runs naming styles: B gives a bold run, Plain adds nothing, and Nope names no style
    // and is dropped, leaving one run.
    v2.W.WriteInt32(3);
    for (auto [pos, len, style] :
         {std::tuple{0, 4, "B"}, std::tuple{5, 5, "Plain"}, std::tuple{11, 7, "Nope"}}) {
        v2.W.WriteInt32(pos);
        v2.W.WriteInt32(len);
        v2.W.WriteString(QString::fromLatin1(style));
    }
    // One meta record: type, position, length and text.
    v2.W.WriteInt32(1);
    v2.W.WriteInt32(smtURL);
    v2.W.WriteInt32(5);
    v2.W.WriteInt32(5);
    v2.W.WriteString(QStringLiteral("https://example.org/"));
    v2.End();

    auto doc = VqNewPresetDoc();
    doc->LoadFromStream(v2.Bytes, false, false);
    EXPECT_EQ(doc->Attr(), 5u);
    EXPECT_EQ(doc->ColumnWidth(), 200); // untouched defaults
    const TvqRTStylePtr b = doc->StyleMgr().StyleByName(QStringLiteral("B"));
    ASSERT_TRUE(b);
    // Version 2 style records carry no alignment or background, so both stay zero.
    EXPECT_EQ(b->Align, 0);
    EXPECT_EQ(b->BackColor, 0u);
    const TvqRTPara* p = doc->GetPara(0);
    EXPECT_EQ(p->ParaTitle(), QString());
    EXPECT_EQ(p->Alignment(), taTrailing);
    EXPECT_EQ(p->Indent(), 50); // the quote style's, as the stream has no indent
    // Like the indent, the colour comes from the paragraph's style.
    EXPECT_EQ(p->BackColor(), 0xFFF0F0F0u);
    EXPECT_EQ(p->ContentType(), 42u);
    EXPECT_EQ(p->BackgroundText(), QStringLiteral("bg"));
    EXPECT_EQ(QList<TvqRTRun>(p->Runs().begin(), p->Runs().end()), (QList<TvqRTRun>{{0, 4, fsBold}}));
    ASSERT_EQ(p->MetaCount(), 1);
    EXPECT_EQ(p->GetMeta(0)->FText, QStringLiteral("https://example.org/"));

    // Version 4: titles, column fields and the extended content; runs still name styles.
    TStreamBuilder v4(4);
    // No styles, then the column fields (layout flag, width, font size) and one paragraph.
    v4.W.WriteInt32(0);
    v4.W.WriteBool(true);
    v4.W.WriteInt32(640);
    v4.W.WriteInt32(11);
    v4.W.WriteInt32(1);
    v4.W.WriteByte(0);
    // 1234 becomes the extended content, and the string after the style name becomes the title.
    v4.W.WriteUInt64(1234);
    v4.W.WriteUInt64(0);
    v4.W.WriteString(QStringLiteral("H1"));
    v4.W.WriteString(QStringLiteral("Author"));
    v4.W.WriteInt32(taCenter);
    v4.W.WriteInt32(pssNone);
    v4.W.WriteByte(pcwNormal);
    v4.W.WriteString(QString());
    v4.W.WriteUInt64(0);
    v4.W.WriteString(QStringLiteral("title"));
    v4.W.WriteInt32(1);
    v4.W.WriteInt32(0);
    v4.W.WriteInt32(5);
    v4.W.WriteString(QStringLiteral("H1")); // bold, like the title's own look: no run
    v4.W.WriteInt32(0);
    v4.End();
    // Loading into the same document replaces its earlier paragraphs, leaving one.
    doc->LoadFromStream(v4.Bytes, false, false);
    EXPECT_EQ(doc->ColumnWidth(), 640);
    ASSERT_EQ(doc->ParaCount(), 1);
    EXPECT_EQ(doc->GetPara(0)->ExtendedContent(), 1234u);
    EXPECT_EQ(doc->GetPara(0)->ParaTitle(), QStringLiteral("Author"));
    EXPECT_TRUE(doc->GetPara(0)->Runs().empty());

    // Version 6: full style records, run codes, paragraph indent and colour; no extended index.
    TStreamBuilder v6(6);
    v6.W.WriteInt32(0);
    v6.W.WriteBool(false);
    v6.W.WriteInt32(200);
    v6.W.WriteInt32(18);
    v6.W.WriteInt32(1);
    v6.W.WriteByte(0);
    v6.W.WriteUInt64(0);
    v6.W.WriteUInt64(0);
    v6.W.WriteString(QStringLiteral("N0"));
    v6.W.WriteString(QString());
    v6.W.WriteInt32(taLeading);
    v6.W.WriteInt32(pssNone);
    v6.W.WriteByte(pcwNormal);
    v6.W.WriteString(QString());
    v6.W.WriteUInt64(0);
    // Version 6 puts the paragraph's own indent and colour after the content type.
    v6.W.WriteInt32(7);
    v6.W.WriteUInt32(0xFF00FF00);
    v6.W.WriteString(QStringLiteral("abcdefgh"));
    v6.W.WriteInt32(3);
    // Runs carry codes instead of style names; code 2 gives underline, and the runs coded 9 and -1
    // give none.
    for (auto [pos, len, code] : {std::tuple{0, 2, 2}, std::tuple{2, 2, 9}, std::tuple{4, 2, -1}}) {
        v6.W.WriteInt32(pos);
        v6.W.WriteInt32(len);
        v6.W.WriteInt32(code);
    }
    v6.W.WriteInt32(0);
    v6.End();
    doc->LoadFromStream(v6.Bytes, false, false);
    const TvqRTPara* q = doc->GetPara(0);
    EXPECT_EQ(q->Indent(), 7);
    EXPECT_EQ(q->BackColor(), 0xFF00FF00u);
    // Without the field, the extended index reads as zero.
    EXPECT_EQ(q->ExtendedIndex(), 0);
    EXPECT_EQ(QList<TvqRTRun>(q->Runs().begin(), q->Runs().end()), (QList<TvqRTRun>{{0, 2, fsUnderline}}));
}

TEST(BodyStream, SliceWritesTheCutRunsAndMetas) {
    auto doc = VqNewPresetDoc();
    doc->InsertPara(QStringLiteral("first paragraph"), QStringLiteral("N0"));
    TvqRTPara* p = doc->InsertPara(QStringLiteral("0123456789abcdef"), QStringLiteral("N0"));
    p->AddMeta(smtLink, 5, 7, QStringLiteral("n:5"));
    p->ApplyFontStyle(vqFontStyleBit(fsItalic), {0, 4});
    p->AddMeta(smtComment, 9, 2, QStringLiteral("outside"));
    QByteArray slice;
    // The arguments are first paragraph, start index, last paragraph and end index, so paragraph 1
    // from 3 to 8 of 0123456789abcdef gives 34567.
    doc->SaveToStreamAtPos(slice, 1, 3, 1, 8);

    auto back = VqNewPresetDoc();
    back->LoadFromStream(slice, false, false);
    ASSERT_EQ(back->ParaCount(), 1);
    const TvqRTPara* q = back->GetPara(0);
    EXPECT_EQ(q->GetText(), QStringLiteral("34567"));
    ASSERT_EQ(q->MetaCount(), 1);
    // The link at 5 of length 7 covers 5 to 12; cut to 3 to 8 it covers 5 to 8, which shifts by 3
    // to position 2, length 3. The comment at 9 lies outside and is dropped, and italic 0 to 4
    // keeps only 3 to 4, which becomes position 0, length 1.
    EXPECT_EQ(q->GetMeta(0)->FPos, 2);
    EXPECT_EQ(q->GetMeta(0)->FLength, 3);
    EXPECT_EQ(QList<TvqRTRun>(q->Runs().begin(), q->Runs().end()), (QList<TvqRTRun>{{0, 1, fsItalic}}));

    // Across paragraphs: the first cut at its start index, the last at its end index.
    QByteArray two;
    doc->SaveToStreamAtPos(two, 0, 6, 1, 2);
    back->LoadFromStream(two, false, false);
    ASSERT_EQ(back->ParaCount(), 2);
    EXPECT_EQ(back->GetText(0), QStringLiteral("paragraph"));
    EXPECT_EQ(back->GetText(1), QStringLiteral("01"));
}

TEST(BodyStream, PasteIntoTheMiddleOfAParagraph) {
    auto src = VqNewPresetDoc();
    TvqRTPara* s = src->InsertPara(QStringLiteral("XY"), QStringLiteral("N0"));
    s->AddMeta(smtComment, 0, 2, QStringLiteral("c"));
    QByteArray bytes;
    src->SaveToStream(bytes);

    auto doc = VqNewPresetDoc();
    TvqRTPara* p = doc->InsertPara(QStringLiteral("abcdef"), QStringLiteral("H2"));
    p->AddMeta(smtLink, 1, 4, QStringLiteral("n"));
    // Skip to the first paragraph record: header, styles, columns, count.
    TvqBinReader r(bytes);
    r.ReadString();
    r.ReadByte();
    r.ReadInt32();
    r.ReadUInt64();
    // The style table is read through a style manager with version 7, which leaves the reader at
    // the column fields.
    src->StyleMgr().LoadFromStream(r, false, 7);
    // Column layout flag, width, font size, then the paragraph count.
    r.ReadBool();
    r.ReadInt32();
    r.ReadInt32();
    r.ReadInt32();
    // Inserts the stored paragraph XY at offset 3 of abcdef.
    p->InsertFromStream(3, r, 7);
    EXPECT_EQ(p->GetText(), QStringLiteral("abcXYdef"));
    EXPECT_EQ(p->StyleName(), QStringLiteral("H2")); // a paragraph with text keeps its style
    ASSERT_EQ(p->MetaCount(), 3);
    // The link over 1 to 5 is cut at the insertion point, so the first meta keeps 1 to 3, and the
    // pasted comment lies at 3 to 5 as the last of three metas.
    EXPECT_EQ(TvqVector::FromPosLen(p->GetMeta(0)->FPos, p->GetMeta(0)->FLength), TvqVector(1, 3));
    EXPECT_EQ(p->GetMeta(2)->FText, QStringLiteral("c"));
    EXPECT_EQ(TvqVector::FromPosLen(p->GetMeta(2)->FPos, p->GetMeta(2)->FLength), TvqVector(3, 5));
}

TEST(BodyStream, TheFourErrors) {
    auto doc = VqNewPresetDoc();
    doc->InsertPara(QStringLiteral("keep me"), QStringLiteral("N0"));

    QByteArray wrongName = Golden();
    // Byte 1 lies inside the format name, so the header no longer matches.
    wrongName[1] = 'X';
    EXPECT_EQ(LoadError(wrongName, *doc), "Unknown file format");
    EXPECT_EQ(LoadError(QByteArray("plain text, not a body"), *doc), "Unknown file format");
    QByteArray newer = Golden();
    // Index 24 is the version byte, after one length byte and the 23 characters of the format
    // name; 8 is above the fixture's 7 and brings the newer-format error.
    newer[24] = 8;
    EXPECT_EQ(
        LoadError(newer, *doc),
        "The document was saved with a more recent file format. Please use a more recent version of the "
        "software to open the document.");
    ASSERT_EQ(doc->ParaCount(), 1); // refused before anything was cleared
    EXPECT_EQ(doc->GetText(0), QStringLiteral("keep me"));

    QByteArray noEnd = Golden();
    // Drops the 21-byte end marker (one length byte and 20 characters) and puts a different short
    // string in its place.
    noEnd.chop(21);
    noEnd += QByteArray::fromHex("03454f46");
    EXPECT_EQ(LoadError(noEnd, *doc), "Unexpected end of file");
    EXPECT_EQ(doc->ParaCount(), 2); // what was read stays

    // A paragraph naming a style that is neither preset nor stored.
    QByteArray unknownStyle = Golden();
    const qsizetype at = unknownStyle.indexOf(QByteArray::fromHex("01530001000000"), 0x100);
    ASSERT_GT(at, 0);
    unknownStyle[at + 1] = 'Z';
    TvqRichText bare;
    // A bare document has only the fallback style, so the changed name cannot be resolved; the
    // document still holds two paragraphs afterwards.
    EXPECT_EQ(LoadError(unknownStyle, bare), "Unuable to find a style: Z");
    EXPECT_EQ(bare.ParaCount(), 2);

    // An empty stream changes nothing.
    doc->LoadFromStream(QByteArray(), true, true);
    EXPECT_EQ(doc->ParaCount(), 2);
}

TEST(BodyStream, EveryPrefixFailsCleanly) {
    const QByteArray golden = Golden();
    // Every cut, from one byte up to one short of the whole, must fail with one of two messages
    // and leave IsLoading false.
    for (qsizetype n = 1; n < golden.size(); ++n) {
        TvqRichText doc;
        const std::string err = LoadError(golden.left(n), doc);
        EXPECT_TRUE(err == "Unexpected end of file" || err == "Unknown file format") << n << ": " << err;
        EXPECT_FALSE(doc.IsLoading());
    }
}

TEST(BodyStream, HostileValuesAreRefusedOrClamped) {
    // Builds a version-7 stream with one style, Odd, and one paragraph of ten digits whose italic
    // run, comment meta and style font size come from the arguments.
    auto paragraph = [](qint32 ARunPos, qint32 ARunLen, qint32 AMetaPos, qint32 AMetaLen, float ASize) {
        TStreamBuilder b(7);
        b.W.WriteInt32(1);
        b.W.WriteString(QStringLiteral("Odd"));
        b.W.WriteString(QStringLiteral("Arial"));
        b.W.WriteSingle(ASize);
        b.W.WriteInt32(-1); // every bit: only the four flags are kept
        b.W.WriteUInt32(0);
        b.W.WriteUInt32(77); // alignment out of range
        b.W.WriteUInt32(9);
        b.W.WriteInt32(0);
        b.W.WriteUInt32(0);
        b.W.WriteBool(false);
        b.W.WriteInt32(0);
        b.W.WriteInt32(0);
        b.W.WriteInt32(1);
        b.W.WriteByte(0);
        b.W.WriteUInt64(0);
        // A 16-bit field and a string that the version 4 and 6 records above lack.
        b.W.WriteUInt16(0);
        b.W.WriteString(QString());
        b.W.WriteUInt64(0);
        b.W.WriteString(QStringLiteral("Odd"));
        b.W.WriteString(QString());
        // Paragraph alignment -5, separator 1000 and index weight 200 are out of range and read as
        // leading, none and normal.
        b.W.WriteInt32(-5);
        b.W.WriteInt32(1000);
        b.W.WriteByte(200);
        b.W.WriteString(QString());
        b.W.WriteUInt64(0);
        b.W.WriteInt32(0);
        b.W.WriteUInt32(0);
        b.W.WriteString(QStringLiteral("0123456789"));
        b.W.WriteInt32(1);
        b.W.WriteInt32(ARunPos);
        b.W.WriteInt32(ARunLen);
        b.W.WriteInt32(fsItalic);
        b.W.WriteInt32(2);
        b.W.WriteInt32(smtComment);
        b.W.WriteInt32(AMetaPos);
        b.W.WriteInt32(AMetaLen);
        b.W.WriteString(QStringLiteral("m"));
        b.W.WriteInt32(smtLink);
        b.W.WriteInt32(3);
        b.W.WriteInt32(0); // empty: skipped
        b.W.WriteString(QStringLiteral("l"));
        b.End();
        return b.Bytes;
    };
    // NaN, infinity, a negative size and zero all fall back to 12.
    for (float size : {std::nanf(""), INFINITY, -3.0f, 0.0f}) {
        auto doc = VqNewPresetDoc();
        // In numbers: the run from -4 of length 8 ends at 4, so 0 to 4 stays; the meta at 8 with
        // the largest length keeps 8 to 10, length 2, although 8 plus that length overflows 32
        // bits.
        doc->LoadFromStream(paragraph(-4, 8, 8, std::numeric_limits<qint32>::max(), size), false, false);
        const TvqRTStylePtr odd = doc->StyleMgr().StyleByName(QStringLiteral("Odd"));
        EXPECT_EQ(odd->Font.Size, 12.0f);
        EXPECT_EQ(odd->Font.Style, 0x0F);
        EXPECT_EQ(odd->Align, taLeading);
        EXPECT_EQ(odd->Separator, pssNone);
        const TvqRTPara* p = doc->GetPara(0);
        EXPECT_EQ(p->Alignment(), taLeading);
        EXPECT_EQ(p->SeparatorStyle(), pssNone);
        EXPECT_EQ(p->IndexWeight(), pcwNormal);
        // The run and the meta are cut to the text; the empty link is skipped.
        EXPECT_EQ(QList<TvqRTRun>(p->Runs().begin(), p->Runs().end()), (QList<TvqRTRun>{{0, 4, fsItalic}}));
        ASSERT_EQ(p->MetaCount(), 1);
        EXPECT_EQ(p->GetMeta(0)->FPos, 8);
        EXPECT_EQ(p->GetMeta(0)->FLength, 2);
    }
    auto doc = VqNewPresetDoc();
    // The run at 20 and the meta at -10 of length 5 both lie outside the ten characters.
    doc->LoadFromStream(paragraph(20, 5, -10, 5, 10), false, false);
    EXPECT_EQ(doc->GetPara(0)->MetaCount(), 0); // wholly outside the text, or empty
    EXPECT_TRUE(doc->GetPara(0)->Runs().empty());

    // Counts that are negative or larger than the bytes left.
    for (qint32 count : {-1, 0x7FFFFFFF, 1000}) {
        TStreamBuilder b(7);
        b.W.WriteInt32(0);
        b.W.WriteBool(false);
        b.W.WriteInt32(0);
        b.W.WriteInt32(0);
        // No paragraph bytes follow the count, so each count ends in the same error.
        b.W.WriteInt32(count);
        b.End();
        EXPECT_EQ(LoadError(b.Bytes), "Unexpected end of file") << count;
    }
    TStreamBuilder b(7);
    b.W.WriteInt32(-3); // style count
    EXPECT_EQ(LoadError(b.Bytes), "Unexpected end of file");
    QByteArray reserved = Golden();
    // Index 28 is the top byte of the little-endian int32 at 25 to 28, which the builder writes as
    // zero after the version; 0x7F makes that length about two billion.
    reserved[28] = char(0x7F); // reserved block longer than the stream
    EXPECT_EQ(LoadError(reserved), "Unexpected end of file");
    QByteArray badMeta = Golden();
    // The first byte of that meta record becomes 12, a type the loader refuses.
    badMeta[badMeta.indexOf(QByteArray::fromHex("01000000060000000500000007"))] = 12;
    EXPECT_EQ(LoadError(badMeta), "Unknown meta type");
}

TEST(BodyStream, RunsInAnyOrderReadAsIfAppliedOneByOne) {
    // Streams of this program hold runs in order; others take another path, which must agree
    // with applying the runs one after the other.
    std::mt19937 rnd(7);
    const QString text = QStringLiteral("0123456789012345678901234567890123456789");
    for (int round = 0; round < 300; ++round) {
        TStreamBuilder b(7);
        b.W.WriteInt32(0);
        b.W.WriteBool(false);
        b.W.WriteInt32(0);
        b.W.WriteInt32(0);
        b.W.WriteInt32(1);
        b.W.WriteByte(0);
        b.W.WriteUInt64(0);
        b.W.WriteUInt16(0);
        b.W.WriteString(QString());
        b.W.WriteUInt64(0);
        const QString style = round % 2 ? QStringLiteral("N1") : QStringLiteral("N0"); // N1 is italic
        b.W.WriteString(style);
        b.W.WriteString(QString());
        b.W.WriteInt32(1);
        b.W.WriteInt32(0);
        b.W.WriteByte(0);
        b.W.WriteString(QString());
        b.W.WriteUInt64(0);
        b.W.WriteInt32(0);
        b.W.WriteUInt32(0);
        b.W.WriteString(text);
        // 1 to 25 runs, starting anywhere from -2 to 41, of length 0 to 11, with codes -1 to 3;
        // the expected paragraph applies each one in stream order, clamped to 0 to 40.
        const int count = 1 + int(rnd() % 25);
        auto expected = VqNewPresetDoc();
        TvqRTPara* e = expected->InsertPara(text, style);
        b.W.WriteInt32(count);
        for (int i = 0; i < count; ++i) {
            const qint32 start = qint32(rnd() % 44) - 2;
            const qint32 length = qint32(rnd() % 12);
            const qint32 code = qint32(rnd() % 5) - 1;
            b.W.WriteInt32(start);
            b.W.WriteInt32(length);
            b.W.WriteInt32(code);
            // Example: start 38, length 6 clamps to 38 to 40; start -2, length 1 gives 0 to 0 and
            // is skipped.
            const qint32 from = std::clamp(start, 0, 40);
            const qint32 to = std::clamp(start + length, from, 40);
            if (to > from)
                e->ApplyFontStyle(TvqRTStylesMgr::SingleFontStyleDecode(code), {from, to});
        }
        b.W.WriteInt32(0);
        b.End();
        auto doc = VqNewPresetDoc();
        doc->LoadFromStream(b.Bytes, false, false);
        const TvqRTPara* p = doc->GetPara(0);
        ASSERT_EQ(QList<TvqRTRun>(p->Runs().begin(), p->Runs().end()),
                  QList<TvqRTRun>(e->Runs().begin(), e->Runs().end()))
            << "round " << round;
    }
}

TEST(BodyStream, DocumentsAreBuiltOnWorkerThreads) {
    const QByteArray golden = Golden();
    QByteArray results[2];
    std::thread workers[2];
    for (int i = 0; i < 2; ++i)
        workers[i] = std::thread([&, i] {
            TvqRichText doc;
            // Twenty loads into the same document on each thread; each load replaces the previous
            // one, so both end with the golden contents.
            for (int k = 0; k < 20; ++k)
                doc.LoadFromStream(golden, false, true);
            results[i] = doc.SaveToBytes();
        });
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(results[0], golden);
    EXPECT_EQ(results[1], golden);
}

TEST(BodyStream, TextAndSpellStatusAreReadableFromAnotherThread) {
    auto doc = VqNewPresetDoc();
    TvqRTPara* p = doc->InsertPara(QStringLiteral("start"), QStringLiteral("N0"));
    std::atomic<bool> done{false};
    // The reader asks for text, spell status and the last paragraph while the main thread appends
    // text, sets the status and adds paragraphs, and the first paragraph must always begin with
    // start.
    std::thread reader([&] {
        while (!done) {
            const TvqRTPara* q = doc->GetPara(0);
            const QString text = q ? q->GetText() : QString();
            if (!text.startsWith(QStringLiteral("start")))
                ADD_FAILURE() << text.toStdString();
            q->GetSpellCheckStatus();
            doc->GetPara(doc->ParaCount() - 1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        p->InsertText(QStringLiteral("x"), p->ParaLength());
        p->SetSpellCheckStatus(pscSpellChecked);
        doc->InsertPara(QStringLiteral("more"), QStringLiteral("N0"));
    }
    done = true;
    reader.join();
    // Five starting characters plus one x per round.
    EXPECT_EQ(p->ParaLength(), 5 + 2000);
}

TEST(InspectCommand, DecodesTheGoldenFixtureAndReportsErrors) {
    // The inspect output of the command-line tool for the fixture must match the stored JSON, both
    // trimmed at the ends.
    TVqRun r =
        VqRunProgram(VqCliPath(), {QStringLiteral("inspect"), TestData(QStringLiteral("golden-v7.body"))});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QFile expected(TestData(QStringLiteral("golden-v7.json")));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(r.Out.trimmed().toStdString(), QString::fromUtf8(expected.readAll()).trimmed().toStdString());

    QTemporaryDir dir;
    const QString cut = dir.filePath(QStringLiteral("cut.body"));
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A 200-byte cut must fail with a non-zero exit code and the end-of-file message.
    f.write(Golden().left(200));
    f.close();
    r = VqRunProgram(VqCliPath(), {QStringLiteral("inspect"), cut});
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Unexpected end of file"))) << r.Err.toStdString();

    // Passing the JSON file itself checks that a file that is not a stream is refused by its
    // format.
    r = VqRunProgram(VqCliPath(), {QStringLiteral("inspect"), TestData(QStringLiteral("golden-v7.json"))});
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Unknown file format"))) << r.Err.toStdString();
}

} // namespace
