// HTML from other programs imported into a document: the elements it knows, what it passes over,
// links that are safe to follow, and the HTML fragment a copy gives other programs.

#include "RTClipTestUtil.h"

#include "richtext/RTHTMLImport.h"
#include "richtext/RTHTMLWriter.h"

#include <gtest/gtest.h>

namespace {

// One import case: the HTML given, the expected paragraph lines as style|text, and the expected
// meta and run lines, both of which default to empty so a case that omits them asserts there are
// none.
struct THTMLCase {
    const char* Html;
    QStringList Paras;
    QStringList Metas = {};
    QStringList Runs = {};
};

// Each case starts from a fresh preset document, imports the HTML, and compares its paragraphs,
// metas and runs with the expected lines.
TEST(RTHTMLImport, ElementsGiveParagraphsRunsAndMetas) {
    // Meta lines read paragraph:kind[start,end)=value, with end exclusive; in the br-inside-link
    // case the text is a¶bc¶de, so c sits at 3 and the url covers c¶d as [3,6), which shows a br
    // counts as one character.
    const THTMLCase cases[] = {
        // Headings: h1 is the title style, h2 to h6 all the heading style.
        {"<h1>Title</h1><p>text</p>", {"H1|Title", "N0|text"}},
        {"<h2>a</h2><h3>b</h3><h6>c</h6><p>d</p>", {"H2|a", "H2|b", "H2|c", "N0|d"}},
        {"<h1><b>x</b> y</h1><p>z</p>", {"H1|x y", "N0|z"}},
        // Paragraphs, line breaks, blocks.
        {"<p>a<br>b</p>", {"N0|a\u00B6b"}},
        {"<p>a<br/>b</p>", {"N0|a\u00B6b"}},
        {"<br/><p>x</p>", {"N0|x"}}, // a closing br before any paragraph reaches none
        {"<div>a</div><div>b</div>", {"N0|a", "N0|b"}},
        {"<div><div>a</div></div><p>b</p>", {"N0|a", "N0|b"}},
        {"<p>one</p> <p>two</p>", {"N0|one", "N0|two"}},
        {"<p>a <a href=\"http://x/\">b</a> <code>c</code></p>",
         {"N0|a b c"},
         {"0:url[2,3)=http://x/", "0:highlight[4,5)="}},
        // Lists and tables.
        {"<ol><li>x</li><li>y</li><li>z</li></ol>", {"N0|  1  x", "N0|  2  y", "N0|  3  z"}},
        {"<ul><li>x</li><li>y</li></ul>", {"N0|  \u00FE  x", "N0|  \u00FE  y"}},
        {"<ol><li>a</li></ol><ol><li>b</li></ol>", {"N0|  1  a", "N0|  1  b"}},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", {"N0|a\u2192b", "N0|c"}},
        // Character flags survive only in a quote paragraph.
        {"<p>a <b>bold</b> <i>it</i></p>", {"N0|a bold it"}},
        // Links, acronyms, code.
        {"<p><a href=\"http://x.org/\">word</a> tail</p>", {"N0|word tail"}, {"0:url[0,4)=http://x.org/"}},
        {"<p>a <acronym title=\"a &amp; b\">AB</acronym></p>", {"N0|a AB"}, {"0:comment[2,4)=a & b"}},
        {"<p>x<code>f()</code></p>", {"N0|xf()"}, {"0:highlight[1,4)="}},
        {"<p>a<a href=\"http://x/\"></a>b</p>", {"N0|ab"}}, // an empty link adds nothing
        {"<p><a href=\"http://x/\">abc</p>", {"N0|abc"}, {"0:url[0,3)=http://x/"}}, // still open at the end
        {"<a href=\"http://x/\"><p>one</p><p>two</p></a>", {"N0|one", "N0|two"}, {"1:url[0,3)=http://x/"}},
        {"<p>a<br>b<a href=\"http://x/\">c<br>d</a>e</p>",
         {"N0|a\u00B6bc\u00B6de"},
         {"0:url[3,6)=http://x/"}},
        // Body or no body.
        {"<html><head><title>T</title></head><body><p>in</p></body></html>", {"N0|in"}},
        {"<p>before</p><body><p>in</p></body>", {"N0|in"}},
        {"<html><head><title>T</title></head><p>x</p></html>", {"N0|x"}},
        // Nothing runs, nothing is fetched, nothing unsafe is kept.
        {"<p>a<script>alert(1)</script><style>p{}</style><!-- c -->b</p>", {"N0|ab"}},
        {"<p>a<img src=\"http://e.org/x.png\"><iframe src=\"http://e.org/\"></iframe><object data=x></object>"
         "<embed src=x><link rel=stylesheet href=x>b</p>",
         {"N0|ab"}},
        {"<p><a href=\"javascript:alert(1)\">click</a></p>", {"N0|click"}},
        {"<p>a&#1;b&#x7f;c&#xD800;d</p>", {"N0|abc\uFFFDd"}},
        // A rule: one blank over a dotted line.
        {"<p>a</p><hr><p>b</p>", {"N0|a", "N0| ", "N0|b"}},
    };
    // SCOPED_TRACE tags every failure inside this loop with its HTML, so the failing case can be
    // found in the table.
    for (const THTMLCase& c : cases) {
        SCOPED_TRACE(c.Html);
        auto d = VqNewPresetDoc();
        d->ImportHTML(QString::fromUtf8(c.Html));
        EXPECT_EQ(VqParaLines(*d), c.Paras);
        EXPECT_EQ(VqMetaLines(*d), c.Metas);
        EXPECT_EQ(VqRunLines(*d), c.Runs);
        // What was imported is what a body stores.
        auto reread = VqNewPresetDoc();
        reread->LoadFromStream(d->SaveToBytes(), true, true);
        EXPECT_EQ(reread->SaveToBytes(), d->SaveToBytes());
        // Every imported paragraph must name a style the style manager can find; a style missing
        // from the document would fail this check.
        for (int i = 0; i < d->ParaCount(); ++i)
            EXPECT_TRUE(d->StyleMgr().StyleByName(d->GetPara(i)->StyleName()));
    }
    // A lone hr is checked on its own: it gives one paragraph whose separator style is pssDot, the
    // dotted line under the blank shown in the table.
    auto hr = VqNewPresetDoc();
    hr->ImportHTML(QStringLiteral("<hr>"));
    ASSERT_EQ(hr->ParaCount(), 1);
    EXPECT_EQ(hr->GetPara(0)->SeparatorStyle(), pssDot);
}

// Unlike the N0 case in the table, where b and i are dropped, importing into a C1 paragraph keeps
// them as runs: bold is [0,4) and it is [5,7) in "bold it".
TEST(RTHTMLImport, FlagsSurviveInAQuoteParagraph) {
    auto d = VqEditDoc({{"C1", ""}});
    d->SetCurPara(0);
    d->ImportHTML(QStringLiteral("<b>bold</b> <i>it</i>"));
    EXPECT_EQ(VqParaLines(*d), QStringList{"C1|bold it"});
    EXPECT_EQ(VqRunLines(*d), (QStringList{"0:b[0,4)", "0:i[5,7)"}));
}

// SafeLinkTarget trims surrounding blanks, keeps absolute http, https, ftp and mailto addresses,
// and returns empty for script, data and file schemes and for drive paths.
TEST(RTHTMLImport, LinksKeepOnlyAddressesSafeToOpen) {
    const QUrl page(QStringLiteral("http://site.org/dir/page.html"));
    struct TCase {
        QString Href;
        QUrl Base;
        // An empty Target means the link must be dropped.
        QString Target;
    } cases[] = {
        {QStringLiteral("http://a.org/x"), {}, QStringLiteral("http://a.org/x")},
        {QStringLiteral("HTTPS://a.org"), {}, QStringLiteral("HTTPS://a.org")},
        {QStringLiteral("ftp://f.org/"), {}, QStringLiteral("ftp://f.org/")},
        {QStringLiteral("mailto:me@x.org"), {}, QStringLiteral("mailto:me@x.org")},
        {QStringLiteral("  http://a.org/ "), {}, QStringLiteral("http://a.org/")},
        {QStringLiteral("JaVaScRiPt:alert(1)"), page, {}},
        {QStringLiteral(" javascript:alert(1)"), page, {}},
        {QStringLiteral("\x01java\tscr\nipt:alert(1)"), page, {}},
        {QStringLiteral("vbscript:x"), page, {}},
        {QStringLiteral("data:text/html,<script>x</script>"), page, {}},
        {QStringLiteral("file:///etc/passwd"), page, {}},
        {QStringLiteral("C:\\Windows\\x.exe"), page, {}},
        {QStringLiteral("/path"), page, QStringLiteral("http://site.org/path")},
        {QStringLiteral("rel.html"), page, QStringLiteral("http://site.org/dir/rel.html")},
        {QStringLiteral("rel.html"), {}, {}},
        {QStringLiteral("rel.html"), QUrl(QStringLiteral("file:///C:/x.html")), {}},
        {QString(), page, {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TvqRTHTMLImport::SafeLinkTarget(c.Href, c.Base), c.Target) << c.Href.toStdString();

    // The page address comes from the clipboard header, and only an http(s) one counts.
    struct THeader {
        const char* Source;
        QStringList Metas;
    } headers[] = {
        {"http://site.org/dir/page.html", {"0:url[0,1)=http://site.org/dir/rel.html"}},
        {"file:///C:/page.html", {}},
    };
    // Each header feeds the same body through the clipboard, and only its SourceURL changes.
    for (const THeader& h : headers) {
        TVqClipDoc d;
        // The CF_HTML-style header carries SourceURL, which becomes the base for relative links.
        d.PutHTML(QStringLiteral(
                      "Version:0.9\r\nStartHTML:1\r\nSourceURL:%1\r\n<html><body><a href=\"rel.html\">r</a> "
                      "<a href='javascript:x'>j</a></body></html>")
                      .arg(QLatin1String(h.Source)));
        ASSERT_TRUE(d->ClipboardPaste());
        // Both link texts stay even when their links are dropped; only the meta differs between
        // the two sources, and the javascript link never yields one.
        EXPECT_EQ(VqParaLines(*d), QStringList{"N0|r j"});
        EXPECT_EQ(VqMetaLines(*d), h.Metas) << h.Source;
    }
}

// An HTML flavour that yields no text gives way to the plain text flavour, and either paste must
// mark the content changed and add exactly one undo step.
TEST(RTHTMLImport, PasteMarksTheNoteChangedAndFallsBackToTextWhenHTMLHasNone) {
    TVqClipDoc d(VqEditDoc({{"N0", "ab"}}));
    // The caret sits between a and b, so pasted text lands in the middle of the paragraph.
    d->MoveCaretToCharPos(0, 1);
    // This HTML holds only an image, which the import skips, so the plain text on the clipboard is
    // what gets pasted.
    d.PutHTML(QStringLiteral("<img src=\"x.png\">"));
    d.PutText(QStringLiteral("plain"));
    ASSERT_TRUE(d->ClipboardPaste());
    EXPECT_EQ(VqParaLines(*d), QStringList{"N0|aplainb"});
    EXPECT_TRUE(d->ContentUpdated());
    EXPECT_EQ(d->UndoCount(), 1);

    TVqClipDoc h(VqEditDoc({{"N0", "ab"}}));
    h->MoveCaretToCharPos(0, 1);
    // Here the HTML has text, so it wins over plain text; the bold is dropped in an N0 paragraph
    // and the trailing br stays as a break before b.
    h.PutHTML(QStringLiteral("<b>x</b> y<br>"));
    const QByteArray before = h->SaveToBytes();
    ASSERT_TRUE(h->ClipboardPaste());
    EXPECT_EQ(VqParaLines(*h), QStringList{"N0|ax y\u00B6b"});
    EXPECT_TRUE(h->ContentUpdated());
    EXPECT_EQ(h->UndoCount(), 1);
    // One undo must bring the saved bytes back to exactly what they were before the paste.
    ASSERT_TRUE(h->UndoPerform());
    EXPECT_EQ(h->SaveToBytes(), before);
}

// The writer escapes text and attribute values, writes comments as acronym titles, writes a
// checkbox paragraph as a list item, and writes a stored \r as br.
TEST(RTHTMLWriter, FragmentKeepsHeadingsEmphasisAndSafeLinks) {
    auto d =
        VqEditDoc({{"H1", "T<1>"}, {"N0", "a bold link"}, {"N0", "x", paCheckboxVisible}, {"N0", "s\rt"}});
    d->GetPara(1)->ApplyFontStyle(vqFontStyleBit(fsBold), {2, 6});
    d->GetPara(1)->AddMeta(smtURL, 7, 4, QStringLiteral("https://x.org/?a=1&b=\"2\""));
    d->GetPara(1)->AddMeta(smtComment, 0, 1, QStringLiteral("note"));
    // A javascript URL meta is not written as a link, so s<br>t comes out with no anchor.
    d->GetPara(3)->AddMeta(smtURL, 0, 1, QStringLiteral("javascript:x"));
    EXPECT_EQ(TvqRTHTMLWriter::Document(*d),
              QStringLiteral("<h1>T&lt;1&gt;</h1>\n"
                             "<p><acronym title=\"note\">a</acronym> <b>bold</b> "
                             "<a href=\"https://x.org/?a=1&amp;b=&quot;2&quot;\">link</a></p>\n"
                             "<ul><li>\u2610 x</li>\n</ul><p>s<br>t</p>\n"));
    // The fragment spans paragraph 1 from character 3 to 9 of "a bold link", which is "old li":
    // bold [2,6) clips to "old", the url [7,11) clips to "li", and the comment at [0,1) falls
    // outside and is left out.
    EXPECT_EQ(
        TvqRTHTMLWriter::Fragment(*d, 1, 3, 1, 9),
        QStringLiteral("<p><b>old</b> <a href=\"https://x.org/?a=1&amp;b=&quot;2&quot;\">li</a></p>\n"));

    // Read back by the import, the text is the same.
    auto back = VqNewPresetDoc();
    // Importing the written document gives the same texts back, with entities decoded; the list
    // item comes back with the same bullet prefix as a ul item.
    back->ImportHTML(TvqRTHTMLWriter::Document(*d));
    EXPECT_EQ(VqTexts(*back), (QStringList{"T<1>", "a bold link", "  \u00FE  \u2610 x", "s\rt"}));
}

} // namespace
