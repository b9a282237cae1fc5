// Web pages: metadata from the head (each value decoded exactly once), the body's text by heading
// level, the page's own charset, and the head alone for the download service.

#include "acquisition/FileParserHTML.h"

#include "DocFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary folder that is deleted with the fixture, so pages never leak
// between tests; within one test a repeated name overwrites the earlier file.
class HTMLParser : public ::testing::Test {
protected:
    // Writes the bytes unchanged, so a case can supply any encoding, then runs the whole parse on
    // the file. A page without a title takes its title from the file name, so the default name
    // shows up as "Title=page". EXPECT_TRUE is used because a fatal gtest assertion needs a
    // function that returns void.
    TFileParserResult ParseBytes(const QByteArray& ABytes,
                                 const QString& AName = QStringLiteral("page.html")) {
        const QString path = FDir.filePath(AName);
        EXPECT_TRUE(VqWriteFile(path, ABytes));
        TFileParserHTML parser(path, {});
        parser.Parse();
        return *parser.TakeResult();
    }
    TFileParserResult Parse(const QString& APage) { return ParseBytes(APage.toUtf8()); }
    QTemporaryDir FDir;
};

TEST_F(HTMLParser, MetadataDecodedExactlyOnce) {
    struct TCase {
        const char* Page;
        const char* Title;
    };
    // Each value is entity-decoded once and no more, so "&amp;amp;" must come out as "&amp;" and
    // never "&". The cases also cover double-quoted, single-quoted and unquoted attribute values.
    // A title of only spaces counts as missing, so og:title supplies it.
    const TCase cases[] = {
        {"<html><head><title>A &amp; B</title></head><body>x</body></html>", "A & B"},
        {"<html><head><title>Tom &amp;amp; Jerry</title></head><body>x</body></html>", "Tom &amp; Jerry"},
        {"<html><head><meta name=\"title\" content=\"Caf&eacute; &amp;amp; co\"></head></html>",
         "Café &amp; co"},
        {"<html><head><meta name=title content=R&amp;amp;D></head></html>", "R&amp;D"},
        {"<html><head><meta property='og:title' content='OG &lt;title&gt;'/></head></html>", "OG <title>"},
        {"<html><head><title>  </title><meta property=\"og:title\" content=\"X\"></head></html>", "X"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Parse(QString::fromUtf8(c.Page)).MetaValue(QStringLiteral("Title")),
                  QString::fromUtf8(c.Title))
            << c.Page;
}

TEST_F(HTMLParser, MetaNamesThenOpenGraphFallbacks) {
    const TFileParserResult r = Parse(QStringLiteral(
        "<html><head><META NAME=\"Keywords\" CONTENT=\"sun, wind\">"
        "<meta property=\"og:keywords\" content=\"ignored\"><meta property=\"og:author\" content=\"Ann\">"
        "<meta name=\"description\" content=\" About &quot;energy&quot; \"></head><body></body></html>"));
    // The entries keep a fixed order: Title, Keywords, Author, Description. Tag and attribute
    // names match in any case. A named meta beats its og: twin, which only fills a gap:
    // og:keywords is dropped and og:author is kept. The description is trimmed and its &quot; is
    // decoded.
    EXPECT_EQ(r.MetaInfos,
              QStringList({QStringLiteral("Title=page"), QStringLiteral("Keywords=sun, wind"),
                           QStringLiteral("Author=Ann"), QStringLiteral("Description=About \"energy\"")}));
    // Weights line up with MetaInfos by index.
    EXPECT_EQ(r.MetaWeights,
              std::vector<TMetaInfoWeight>({miwCritical, miwCritical, miwImportant, miwImportant}));
    EXPECT_TRUE(r.ErrorMessage.isEmpty());
}

TEST_F(HTMLParser, NoHeadGivesTheFileNameAndEmptyEntries) {
    // A title counts only inside a head, and this one sits in body text. All four entries still
    // appear, each empty except the title, which is "notes.htm" without ".htm".
    const TFileParserResult r =
        ParseBytes("<p>Just text <title>not a head</title></p>", QStringLiteral("notes.htm"));
    EXPECT_EQ(r.MetaInfos, QStringList({QStringLiteral("Title=notes"), QStringLiteral("Keywords="),
                                        QStringLiteral("Author="), QStringLiteral("Description=")}));
}

TEST_F(HTMLParser, BodyTextLandsInThePartOfItsHeading) {
    const TFileParserResult r = Parse(QStringLiteral(
        "<html><head><title>T</title></head><body><h1>Main <b>title</b></h1><p>intro<hr>after rule</p>"
        "<h3>Sub</h3><div><h2>Deep <span>heading</span></h2>tail</div></body></html>"));
    // Each text run is appended behind one space, so "Main " and then "title" across the <b> give
    // " " + "Main " + " " + "title" = " Main  title", with two spaces.
    EXPECT_EQ(r.ContentCritical, QStringLiteral(" Main  title"));
    // Both h3 and h2 feed the important part, even when the heading sits inside a div.
    EXPECT_EQ(r.ContentImportant, QStringLiteral(" Sub Deep  heading"));
    // The <hr> ends one run and starts another, and text after a closed heading goes back to the
    // regular part.
    EXPECT_EQ(r.ContentRegular, QStringLiteral(" intro after rule tail"));
}

TEST_F(HTMLParser, BodyWithoutClosedHeadIsStillText) {
    // "</head>" may be left out; the body's text must not be taken for head content.
    const TFileParserResult r =
        Parse(QStringLiteral("<html><head><title>Kept</title><body><p>visible text</p></body></html>"));
    EXPECT_EQ(r.MetaValue(QStringLiteral("Title")), QStringLiteral("Kept"));
    // Text after <body> is content even though </head> never came.
    EXPECT_EQ(r.ContentRegular, QStringLiteral(" visible text"));
}

TEST_F(HTMLParser, CharsetOfThePageIsHonoured) {
    struct TCase {
        const char* Name;
        QByteArray Bytes;
    };
    // The same title is given six ways: a declared single-byte charset, a charset inside an
    // http-equiv content value, undeclared bytes that are invalid UTF-8, a false UTF-8
    // declaration, real UTF-8, and a UTF-8 byte-order mark that overrides a contrary declaration.
    const TCase cases[] = {
        {"declared 1252",
         "<html><head><meta charset=\"windows-1252\"><title>\xC9t\xE9</title></head></html>"},
        {"declared in http-equiv",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">"
         "<title>\xC9t\xE9</title></head></html>"},
        {"undeclared, not UTF-8", "<html><head><title>\xC9t\xE9</title></head></html>"},
        {"declared UTF-8 but not", "<html><head><meta charset=utf-8><title>\xC9t\xE9</title></head></html>"},
        {"UTF-8", "<html><head><title>\xC3\x89t\xC3\xA9</title></head></html>"},
        {"UTF-8 mark over a declaration",
         "\xEF\xBB\xBF<head><meta charset=windows-1252><title>\xC3\x89t\xC3\xA9</title></head>"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ParseBytes(c.Bytes).MetaValue(QStringLiteral("Title")), QStringLiteral("Été")) << c.Name;
    const QString page = QStringLiteral("<html><head><title>Été</title></head></html>");
    // Big-endian UTF-16 is built by hand: the FE FF mark, then each QChar's high byte and low
    // byte. Every character of this page is a single QChar.
    QByteArray utf16 = "\xFE\xFF";
    for (QChar c : page) {
        utf16 += char(c.unicode() >> 8);
        utf16 += char(c.unicode() & 0xFF);
    }
    EXPECT_EQ(ParseBytes(utf16).MetaValue(QStringLiteral("Title")), QStringLiteral("Été"));

    // A page cut at the size limit inside a character is still read as UTF-8.
    const QByteArray big =
        "<html><head><title>\xC3\x89t\xC3\xA9</title></head><body><p>" + QByteArray("\xC3\xA9").repeated(100);
    ASSERT_TRUE(VqWriteFile(FDir.filePath(QStringLiteral("big.html")), big));
    TFileParserOptions limited;
    // The page ends in 100 two-byte characters. Cutting 51 bytes drops 25 whole ones (50 bytes)
    // plus the second byte of the 26th, which leaves a lone lead byte at the end.
    limited.Limits.MaxMarkupBytes = big.size() - 51; // inside the 26th "é" from the end
    TFileParserHTML cut(FDir.filePath(QStringLiteral("big.html")), limited);
    cut.Parse();
    EXPECT_EQ(cut.ParserResult().MetaValue(QStringLiteral("Title")), QStringLiteral("Été"));
    // The charset is found in a meta content value in any case and is returned in lower case.
    EXPECT_EQ(TFileParserHTML::DeclaredCharset("<META content='text/html; CHARSET=Shift_JIS'>"),
              QStringLiteral("shift_jis"));
    // Outside a meta tag, "charset=" is plain text.
    EXPECT_EQ(TFileParserHTML::DeclaredCharset("<p>charset=x</p>"), QString());
}

TEST_F(HTMLParser, HeadAloneForTheDownloadService) {
    // With an empty path the markup comes from SetContentString, and ParseHeader reads only the
    // head.
    TFileParserHTML parser(QString(), {});
    parser.SetContentString(QStringLiteral(
        "<html><head><title>Shop</title><link rel=\"stylesheet\" href=\"a.css\">"
        "<LINK REL=\"Shortcut Icon\" HREF=\"/i.ico?v=1&amp;s=2\"><link rel=icon href=/second.png>"
        "</head><body><link rel=\"icon\" href=\"body.png\"><h1>Big</h1></body></html>"));
    parser.ParseHeader();
    // Tag names match in any case.
    EXPECT_EQ(parser.GetTagValue(QStringLiteral("TITLE")), QStringLiteral("Shop"));
    // The rel value is compared as a whole and in any case. The href is entity-decoded once, so
    // "&amp;" becomes "&".
    EXPECT_EQ(parser.GetTagForAttributeValue(QStringLiteral("link"), QStringLiteral("rel"),
                                             QStringLiteral("href"), QStringLiteral("shortcut icon")),
              QStringLiteral("/i.ico?v=1&s=2"));
    // "icon" does not match "Shortcut Icon", so the answer is the first link whose rel is exactly
    // "icon". The link in the body is never reached.
    EXPECT_EQ(parser.GetTagForAttributeValue(QStringLiteral("link"), QStringLiteral("rel"),
                                             QStringLiteral("href"), QStringLiteral("icon")),
              QStringLiteral("/second.png"));
    EXPECT_EQ(parser.GetTagForAttributeValue(QStringLiteral("link"), QStringLiteral("rel"),
                                             QStringLiteral("href"), QStringLiteral("apple-touch-icon")),
              QString());
    // The head only: no metadata, no body text.
    EXPECT_TRUE(parser.ParserResult().MetaInfos.isEmpty());
    EXPECT_TRUE(parser.ParserResult().ContentCritical.isEmpty());
}

TEST_F(HTMLParser, UnreadableFileIsAnError) {
    TFileParserHTML parser(FDir.filePath(QStringLiteral("gone.html")), {});
    parser.Parse();
    EXPECT_FALSE(parser.ParserResult().ErrorMessage.isEmpty());
    // Unlike a page with no head, an unreadable file yields no entries at all rather than four
    // empty ones.
    EXPECT_TRUE(parser.ParserResult().MetaInfos.isEmpty());
}

TEST(HTMLBodyText, ALineABlockWithoutTheHead) {
    // Each heading, paragraph, list item and <br/> gets its own line, and inline <i> stays in its
    // line. The head's title is left out, and a newline ends the last line.
    EXPECT_EQ(TFileParserHTML::BodyText(QStringLiteral(
                  "<html><head><title>No</title></head><body><h1>Chapter</h1><p>One <i>two</i></p>"
                  "<ul><li>a</li><li>b<br/>c</li></ul></body></html>")),
              QStringLiteral("Chapter\nOne two\na\nb\nc\n"));
}

} // namespace
