// No text of a note, however it arrived, can put markup into its web page: the text helpers as
// tables, a hostile note, and random bodies read back by the project's markup tokenizer.

#include "HTMLExpFixture.h"

#include "indexing/HTMLSAXParser.h"

#include <QRegularExpression>
#include <QSet>

#include <random>

namespace {

// Each CR, each LF and each CR LF pair becomes "<br>" plus CR LF. In "a\r\n\r\nb\n\r", the LF then
// CR after b counts as two breaks, because only CR followed by LF is a pair. One space stays as it
// is, and longer runs become &nbsp; with the counts shown.
TEST(HTMLExpText, FormatHTMLText) {
    const QString nb = QStringLiteral("&nbsp;");
    const struct {
        QString In, Out;
    } cases[] = {
        {"a\rb", "a<br>\r\nb"},
        {"a\nb", "a<br>\r\nb"},
        {"a\r\nb", "a<br>\r\nb"},
        {"a\r\n\r\nb\n\r", "a<br>\r\n<br>\r\nb<br>\r\n<br>\r\n"},
        {"a b", "a b"},
        {"a  b", "a" + nb.repeated(2) + "b"},
        {"a    b", "a" + nb.repeated(3) + " b"},
        {"      x", nb.repeated(5) + " x"},               // 6 = 5 + 1
        {QString(8, ' '), nb.repeated(7) + " "},          // 8 = 7 + 1
        {QString(9, ' '), nb.repeated(9)},                // 9 = 7 + 2
        {QString(11, ' ') + "|", nb.repeated(10) + " |"}, // 11 = 7 + 3 + 1
        {"a&amp;b\t<br>", "a&amp;b\t<br>"},               // nothing else changes
    };
    for (const auto& c : cases)
        EXPECT_EQ(THTMLExp::FormatHTMLText(c.In), c.Out) << c.In.toStdString();
    // EscapeText escapes < > & but leaves quotes, and drops the control characters 0x01 and 0x7F.
    // EscapeAttribute escapes quotes as well and keeps the tab.
    EXPECT_EQ(THTMLExp::EscapeText("<a href=\"x\">&\x01\x7f"), "&lt;a href=\"x\"&gt;&amp;");
    EXPECT_EQ(THTMLExp::EscapeAttribute("say \"hi\" <b> & bye\tnow"),
              "say &quot;hi&quot; &lt;b&gt; &amp; bye\tnow");
}

// Addresses with a scheme and relative paths are returned unchanged, quotes and & included, with
// escaping left to the attribute writer. Local paths get space, #, ?, % and ' percent-encoded with
// uppercase hex, and non-ASCII goes as UTF-8 (U+00A0 becomes %C2%A0). javascript:, data: and
// vbscript: give an empty string even with leading blanks, mixed case, a tab or newline inside the
// scheme, or a leading control character. Empty or blank input also gives empty.
TEST(HTMLExpText, SafeHref) {
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"https://example.com/a?b=1&c=\"2\"", "https://example.com/a?b=1&c=\"2\""},
        {"HTTP://Example.com", "HTTP://Example.com"},
        {"ftp://host/file", "ftp://host/file"},
        {"mailto:ada@example.com", "mailto:ada@example.com"},
        {"file:///home/ada/a.pdf", "file:///home/ada/a.pdf"},
        {"/home/ada/My Docs/a#1?%20.pdf", "/home/ada/My%20Docs/a%231%3F%2520.pdf"},
        {"C:\\Users\\Ada\\it's.doc", "C:\\Users\\Ada\\it%27s.doc"},
        {"notes/page.html", "notes/page.html"},
        {"/a\xa0"
         "b",
         "/a%C2%A0b"},
        {"javascript:alert(1)", ""},
        {"  JavaScript:alert(1)", ""},
        {"java\tscr\nipt:alert(1)", ""},
        {"\x01javascript:alert(1)", ""},
        {"data:text/html,<script>alert(1)</script>", ""},
        {"vbscript:msgbox", ""},
        {"", ""},
        {" \t ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(THTMLExp::SafeHref(QString::fromLatin1(c.In)), QString::fromLatin1(c.Out)) << c.In;
}

// Reads a page with the markup tokenizer and lists what a page of ours never holds: an element
// or attribute it does not write, an unsafe address, a block (script, comment ...), elements that
// are not closed in order, a closing tag that closes nothing, a control character.
QStringList MarkupProblems(const QString& APage) {
    // The lists hold only what the exporter writes; anything else found in a page is reported.
    static const QSet<QString> elements = {
        "html", "head", "title", "meta",       "link", "style", "body", "p",  "li", "ul", "span",
        "a",    "img",  "br",    "blockquote", "h0",   "h1",    "h2",   "h3", "h4", "h5", "h6"};
    // Void elements never get a closing tag, so they are kept off the stack of open elements.
    static const QSet<QString> voids = {"meta", "link", "img", "br"};
    static const QSet<QString> attributes = {"lang",   "name", "content", "http-equiv", "rel",
                                             "type",   "href", "class",   "style",      "title",
                                             "target", "id",   "src",     "height"};
    QStringList problems;
    std::vector<QString> open;
    int closings = 0;
    // The attribute name is the text before the first '=', lowercased. The value is
    // entity-decoded, lowercased and stripped of all whitespace before the scheme test, so
    // "Java&#x09;Script:" or "java\tscript:" are caught as well.
    auto check = [&](const TvqHSPTagInfo& ATag) {
        if (!elements.contains(ATag.Tag))
            problems << "element <" + ATag.Tag + ">";
        for (const QString& a : ATag.Attributes) {
            const QString name = a.section('=', 0, 0).toLower();
            if (!attributes.contains(name))
                problems << "attribute " + a + " of <" + ATag.Tag + ">";
            QString value = TvqHTMLSAXParser::HTMLDecode(a.section('=', 1)).toLower();
            value.remove(QRegularExpression("\\s"));
            if ((name == "href" || name == "src") &&
                (value.startsWith("javascript:") || value.startsWith("data:") ||
                 value.startsWith("vbscript:")))
                problems << "address " + a;
        }
    };
    TvqHTMLSAXParser sax;
    // Only ordinary tags are checked here. Other kinds are handled when the tokenizer reports them
    // through OnTagClose.
    sax.OnTagOpen = [&](TvqHTMLSAXParser&, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
        if (AKind != hetTag)
            return;
        check(ATag);
        if (!voids.contains(ATag.Tag))
            open.push_back(ATag.Tag);
    };
    sax.OnTagClose = [&](TvqHTMLSAXParser&, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
        // The tokenizer gives a style block as one closing event, and the text count below sees
        // its "</style" once, so both counts stay equal.
        if (AKind == hetStyle) {
            ++closings; // the whole block, "</style>" included
            return;
        }
        // Any other block kind, such as a script or a comment, must never appear in an exported
        // page.
        if (AKind != hetTag) {
            problems << "block " + ATag.Text.left(40);
            return;
        }
        // A self-closed tag is checked here and not counted: it is not a closing tag, and "/>"
        // does not match the "</" pattern either.
        if (ATag.Text.endsWith('/')) { // "<meta ... />"
            check(ATag);
            return;
        }
        ++closings;
        // A closing tag must match the innermost open element. After a mismatch the stack is left
        // as is, so the rest of the page tends to report further problems.
        if (open.empty() || open.back() != ATag.Tag)
            problems << "</" + ATag.Tag + "> closes " +
                            (open.empty() ? QString("nothing") : "<" + open.back() + ">");
        else
            open.pop_back();
    };
    sax.ParseHTML(APage);
    if (!open.empty())
        problems << "left open: " + QStringList(open.begin(), open.end()).join(',');
    // The tokenizer ignores a closing tag with nothing to close: count them in the text.
    const int written = int(APage.count(QRegularExpression("</[A-Za-z]")));
    if (written != closings)
        problems << QString("%1 closing tags, %2 closed").arg(written).arg(closings);
    // CR, LF and tab are allowed; every other character below 0x20, and DEL, is reported once per
    // occurrence.
    for (const QChar c : APage)
        if ((c.unicode() < 0x20 && c != '\r' && c != '\n' && c != '\t') || c.unicode() == 0x7F)
            problems << QString("control character %1").arg(c.unicode());
    return problems;
}

class HTMLExpSafetyTest : public THTMLExpFixture {};

TEST_F(HTMLExpSafetyTest, AHostileNoteIsHarmless) {
    // The author is saved in its own transaction before the note links to it, and its name carries
    // markup.
    Authors->StartTransaction();
    Authors->CreateOrGetAuthor(9)->SetAutName("\"><script>alert('author')</script>");
    Authors->SaveTransaction();
    auto note = NoteWithBody([](TvqRichText& D) {
        // The style family holds "</style>" and a script, and the style name holds a quote and
        // tags, to test the CSS block and the class attribute.
        D.StyleMgr().AddStyleLike("x;}</style><script>alert('family')</script>", 12, 0, 0xFF000000, taLeading,
                                  pssNone, false, false, "Bad\"><b>");
        TvqRTPara* p = D.InsertPara("<script>alert(1)</script> here", "Bad\"><b>");
        // The comment covers the first 8 characters, "<script>", and becomes a title attribute. At
        // offset 26 with length 4, the unsafe address covers "here", the word after
        // "<script>alert(1)</script> ".
        p->AddMeta(smtComment, 0, 8, "say \"hi\" <b onclick=alert(2)>");
        p->AddMeta(smtURL, 26, 4, "javascript:alert(3)");
        p = D.InsertPara("mail me", "H\">");
        // The mailto address keeps its embedded quote, which must end up as &quot; inside the
        // href.
        p->AddMeta(smtURL, 0, 4, "mailto:a@b.c\" onclick=\"alert(4)");
    });
    Commit([&] {
        note->SetDocTitle("<script>alert(1)</script>");
        note->SetDocLang("\"<");
        note->SetLinkAuthorId(9);
    });
    const QString page = Export(*note);
    // The whole page is checked first; the contains checks then pin each escape.
    EXPECT_EQ(MarkupProblems(page), QStringList()) << page.toStdString();
    EXPECT_TRUE(page.contains("<title>&lt;script&gt;alert(1)&lt;/script&gt;</title>"));
    EXPECT_TRUE(page.contains("<html lang=\"&quot;&lt;\">"));
    EXPECT_TRUE(page.contains("title=\"say &quot;hi&quot; &lt;b onclick=alert(2)&gt;\""));
    // "here" is written as plain text, because SafeHref turned the unsafe address into an empty
    // one.
    EXPECT_TRUE(page.contains("&lt;/script&gt; here</p>")) << "the unsafe address is plain text";
    EXPECT_TRUE(page.contains("<a href=\"mailto:a@b.c&quot; onclick=&quot;alert(4)\">mail</a>"));
    // The family loses ; } < > and ', so "x;}</style><script>alert('family')</script>" becomes
    // "x/stylescriptalert(family)/script".
    EXPECT_TRUE(page.contains(".Bad___b_ {\r\nfont-family:x/stylescriptalert(family)/script;\r\n"));
    // Each of the characters " > < > in "Bad\"><b>" becomes '_', which gives the class name
    // "Bad___b_".
    EXPECT_TRUE(page.contains("<p class=\"Bad___b_\""));
}

// Random bodies of hostile texts, metas, flags, styles and groupings.
TEST_F(HTMLExpSafetyTest, RandomBodiesGivePagesWithoutForeignMarkup) {
    // Mixes line-break forms, space runs, control characters, non-ASCII text, entities, comment
    // and CDATA delimiters, and tag fragments that could close or open elements.
    const QStringList pieces = {"a",
                                "b c",
                                "<",
                                ">",
                                "&",
                                "\"",
                                "'",
                                "\r",
                                "\n",
                                "\r\n",
                                "\t",
                                " ",
                                "    ",
                                "\x01",
                                "\x7f",
                                "\x1b",
                                "é",
                                "\u00a0",
                                "<script>alert(1)</script>",
                                "</p>",
                                "</ul>",
                                "<b>",
                                "&amp;",
                                "&#60;",
                                "<!--",
                                "-->",
                                "<img src=x onerror=alert(1)>",
                                "<style>",
                                "]]>"};
    // Covers unsafe schemes in disguise, a link with characters that need escaping, local paths, a
    // quote-breaking value and an empty address.
    const QStringList addresses = {"javascript:alert(1)",
                                   " JAVASCRIPT:alert(1)",
                                   "java\tscript:x",
                                   "data:text/html,<script>",
                                   "vbscript:x",
                                   "https://ok.example/?q=\"<>&",
                                   "/local path/#?%.html",
                                   "C:\\dir\\f.txt",
                                   "mailto:a@b.c",
                                   "\"><script>",
                                   ""};
    const QStringList styles = {"H0", "H1", "H2", "N0", "N1", "C1", "S", "Bad\"<x>"};
    // The fixed seed makes every run build the same 40 notes, so SCOPED_TRACE(round) points to a
    // failure that can be replayed.
    std::mt19937 rng(20240517);
    // Returns 0 to AMax-1. AMax must be positive, and every call passes a nonzero size or a
    // checked length.
    auto below = [&](int AMax) {
        return int(rng() % unsigned(AMax));
    };
    auto text = [&] {
        QString s;
        // A text has 0 to 11 pieces, so empty titles and empty paragraphs occur as well.
        for (int i = below(12); i > 0; --i)
            s += pieces[below(int(pieces.size()))];
        return s;
    };

    std::vector<TNote::Ptr> notes;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        TNote::Ptr note;
        Commit([&] {
            note = Notes().CreateNote(nullptr, false);
            note->AddTagFromTagLine("Work", false);
            note->SetDocTitle(text());
            // About one note in three links to an earlier note, with a link type drawn from the
            // first eight values.
            if (!notes.empty() && below(3) == 0)
                Notes().CreateNoteLink(note.get(), notes[size_t(below(int(notes.size())))].get(),
                                       TNoteLinkType(below(8)));
            auto doc = note->BuildRichText(false);
            // Every note gets the hostile style, so a paragraph can use it by the name "Bad\"<x>".
            doc->StyleMgr().AddStyleLike("f;}</style>", 10, 1, 0xFF000000, taTrailing, pssDash, true, true,
                                         "Bad\"<x>");
            for (int i = below(8) + 1; i > 0; --i) {
                TvqRTPara* p = doc->InsertPara(text(), styles[below(int(styles.size()))]);
                const int len = p->ParaLength();
                // The len > 0 guard keeps below(len) from taking a modulo by zero. From lies in
                // [0, len) and count in [1, len-from], so the meta stays inside the paragraph:
                // with len 5 and from 3, the count is 1 or 2.
                for (int m = below(4); m > 0 && len > 0; --m) {
                    const int from = below(len), count = 1 + below(len - from);
                    const int kind = below(3);
                    // Kind 0 gives a comment with random text. Kind 1 gives a link to an earlier
                    // note's key, or the non-number "12\"<". Kind 2 gives a URL from the address
                    // list.
                    const QString payload =
                        kind == 0   ? text()
                        : kind == 1 ? (notes.empty() || below(3) == 0
                                           ? QString("12\"<")
                                           : QString::number(notes[size_t(below(int(notes.size())))]->Key()))
                                    : addresses[below(int(addresses.size()))];
                    p->AddMeta(kind == 0 ? smtComment : kind == 1 ? smtLink : smtURL, from, count, payload);
                }
                p->SetCheckboxVisible(below(3) == 0);
                p->SetIsChecked(below(2) == 0);
                p->SetContentWeight(TvqParaContentWeight(below(4)));
                if (below(4) == 0) {
                    p->SetIsGrouped(true);
                    const int pick = below(3);
                    // The grouped paragraph stands for this note itself (an expansion that only
                    // the depth stops), for an earlier note, or for the key 99999.
                    p->SetExtContent(pick == 0 || notes.empty() ? note->Key()
                                     : pick == 1 ? notes[size_t(below(int(notes.size())))]->Key()
                                                 : 99999);
                }
            }
            note->SetBodyFromRichText(*doc);
        });
        // The depth is 0, 1 or 2, so pages are made both with and without expanded groups.
        const QString page = Export(*note, vqHTMLExpDefaults, below(3));
        EXPECT_EQ(MarkupProblems(page), QStringList()) << page.toStdString();
        // Kept so that later rounds can link to and group earlier notes.
        notes.push_back(note);
    }
}

} // namespace
