/*
 * Checks the HTML tokenizer from the outside. A table of short snippets is run through a fresh
 * parser with an event log attached, and the logged lines must match the expected ones exactly.
 * Separate tests read the parser's list of open entries (Tags) after a parse and from inside
 * handlers, showing which tags stay open, which queries skip the top or bottom entry, and that
 * fields a handler sets on an entry last until it closes. Further tests cover held text, the
 * clipboard header, a refused nested call, empty handlers and very deep input, and finally the
 * static HTMLDecode and the entity table.
 */
#include "markup/HTMLSAXParser.h"
#include "core/Exception.h"
#include "markup/HTMLEntities.h"
#include "markup/HTMLEventLog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A new parser for every call, so no open entries or flags from an earlier case can change this
// one; the log is attached before parsing so it records every event.
QStringList Events(const QString& AHtml) {
    TvqHTMLSAXParser parser;
    TvqHTMLEventLog log(parser);
    parser.ParseHTML(AHtml);
    return log.Lines();
}

// Joining with line breaks makes a failing EXPECT_EQ print both whole event sequences, one event
// per line, instead of a list comparison.
std::string Joined(const QStringList& ALines) {
    return ALines.join(QLatin1Char('\n')).toStdString();
}

// Name labels the case in failure output and becomes the test's name, so it must be unique and
// made of letters, digits or underscores, as googletest requires of parameter names.
struct TEventCase {
    const char* Name;
    QString Html;
    QStringList Expected;
};

// googletest finds this overload by argument-dependent lookup and uses it to print the parameter,
// so failures show the case name rather than the raw bytes of the struct.
void PrintTo(const TEventCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class EventLogTest : public ::testing::TestWithParam<TEventCase> {};

TEST_P(EventLogTest, ReportsExpectedEvents) {
    const TEventCase& c = GetParam();
    EXPECT_EQ(Joined(Events(c.Html)), Joined(c.Expected)) << "input: " << c.Html.toStdString();
}

// Each expected line, as the cases show, is the event kind, the element type, the lower-cased tag
// name or "-" when there is none, the raw text between the angle brackets in quotes, and the
// attributes when there are any. Notable rules: the first ">" ends a tag even inside quotes; a pre
// or any tag starting with "pre" is an opaque block; &#1114112; is one past the highest Unicode
// code point and, like &#0;, gives nothing; a 33-letter name is not treated as a reference.
const TEventCase EventCases[] = {
    // character references and escapes in content
    {"EntityAmp", "<p>a &amp; b</p>", {R"(open tag p "p")", R"(text "a & b")", R"(close tag p "p")"}},
    {"BareAmpersand", "<p>a & b</p>", {R"(open tag p "p")", R"(text "a & b")", R"(close tag p "p")"}},
    {"NumericAndNamed",
     "<p>&#233;|&#xE9;|&#XE9;|&eacute;|&Eacute;</p>",
     {R"(open tag p "p")", R"(text "é|é|é|é|É")", R"(close tag p "p")"}},
    {"UnknownEntityKept",
     "<p>&foo; &apos;</p>",
     {R"(open tag p "p")", R"(text "&foo; &apos;")", R"(close tag p "p")"}},
    {"AmpersandDoesNotSwallowMarkup",
     "<p>R&D <b>x</b> ;</p>",
     {R"(open tag p "p")", R"(text "R&D ")", R"(open tag b "b")", R"(text "x")", R"(close tag b "b")",
      R"(text ";")", R"(close tag p "p")"}},
    {"LongNameIsNoReference",
     "<p>&" + QString(33, u'a') + ";</p>",
     {R"(open tag p "p")", "text \"&" + QString(33, u'a') + ";\"", R"(close tag p "p")"}},
    {"AstralReferenceGivesSurrogatePair",
     "<p>&#128512;&#x1F600;</p>",
     {R"(open tag p "p")", "text \"\U0001F600\U0001F600\"", R"(close tag p "p")"}},
    {"InvalidNumericYieldsNothing",
     "<p>a&#;b&#x;c&#1114112;d&#0;e&#12a;f</p>",
     {R"(open tag p "p")", R"(text "abcdef")", R"(close tag p "p")"}},
    {"AmpersandAtEnd",
     "<p>x</p>a &amp",
     {R"(open tag p "p")", R"(text "x")", R"(close tag p "p")", R"(text "a &amp")"}},
    {"UnicodeEscape", "<p>\\u00e9t\\u00e9</p>", {R"(open tag p "p")", R"(text "été")", R"(close tag p "p")"}},
    {"ShortUnicodeEscapeKept",
     "<p>\\u12G4 \\u</p>x\\u00",
     {R"(open tag p "p")", R"(text "\\u12G4 \\u")", R"(close tag p "p")", R"(text "x\\u00")"}},

    // line breaks and white space
    {"LineBreakRunIsOneBlank",
     "<p>line one\r\n\r\nline two</p>",
     {R"(open tag p "p")", R"(text "line one line two")", R"(close tag p "p")"}},
    {"LeadingLineBreakDropped", "<p>\r\nx</p>", {R"(open tag p "p")", R"(text "x")", R"(close tag p "p")"}},
    {"BlanksReportedOnlyInBody",
     "<head> <title>t</title> </head><body> <b>x</b> <i>y</i>",
     {R"(open tag head "head")", R"(open tag title "title")", R"(text "t")", R"(close tag title "title")",
      R"(close tag head "head")", R"(open tag body "body")", R"(text " ")", R"(open tag b "b")",
      R"(text "x")", R"(close tag b "b")", R"(text " ")", R"(open tag i "i")", R"(text "y")",
      R"(close tag i "i")"}},
    {"TextAfterLastTag",
     "x<b>y</b> tail",
     {R"(text "x")", R"(open tag b "b")", R"(text "y")", R"(close tag b "b")", R"(text "tail")"}},
    {"TextOnly", "just text", {R"(text "just text")"}},

    // tags and attributes
    {"UpperCaseTag", "<P>x</P>", {R"(open tag p "P")", R"(text "x")", R"(close tag p "P")"}},
    {"SelfClosing", "<br/><br />", {R"(close tag br "br/")", R"(close tag br "br /")"}},
    {"QuotedAttributeNotDecoded",
     R"(<a title="x &amp; y" href='a b'>)",
     {R"(open tag a "a title=\"x &amp; y\" href='a b'" ["title=x &amp; y", "href=a b"])"}},
    {"UnquotedAttributeDecoded", "<a title=x&amp;y>", {R"(open tag a "a title=x&y" ["title=x&y"])"}},
    {"ValuelessAttributes",
     "<input type=checkbox checked><option selected value=2>",
     {R"(open tag input "input type=checkbox checked" ["type=checkbox"])",
      R"(open tag option "option selected value=2" ["selected=2"])"}},
    {"GreaterThanInQuotesEndsTag",
     R"(<a title="a>b">)",
     {R"(open tag a "a title=\"a" ["title=a"])", R"(text "b\">")"}},
    {"LineBreaksKeptInsideTag", "<a\r\nhref=x>", {R"(open tag a "a\r\nhref=x" ["href=x"])"}},
    {"Doctype", "<!DOCTYPE html><html>", {R"(open tag - "!DOCTYPE html")", R"(open tag html "html")"}},
    {"EmptyAndUnfinishedTags", "<>a<", {R"(text "a")"}},
    {"UnfinishedTagAtEnd", "a<b c=d", {R"(text "a")", R"(open tag b "b c=d" ["c=d"])"}},

    // opaque blocks
    {"Script", "<script>if (a<b) x();</script>", {R"(close script script "script>if (a<b) x();")"}},
    {"ScriptAnyCase",
     "<SCRIPT>a</SCRIPT><script>b</Script>",
     {R"(close script script "SCRIPT>a")", R"(close script script "script>b")"}},
    {"MissingScriptEnd", "<script>var a;", {R"(close script script "script")", R"(text "var a;")"}},
    {"Comment", "<!-- a -->", {R"(close comment - "!-- a -")"}},
    {"CommentEndsAtArrow", "<!-- a->b -->", {R"(close comment - "!-- a")", R"(text "b -->")"}},
    {"CData", "<![CDATA[a<b]]>", {R"(close cdata - "![CDATA[a<b")"}},
    {"ConditionalComment",
     "<!--[if IE]><p>x</p><![endif]-->",
     {R"(close comment - "!--[if IE")", R"(open tag p "p")", R"(text "x")", R"(close tag p "p")",
      R"(close comment - "![endif")"}},
    {"ServerSideInclude",
     "<!-#include file=x.inc->",
     {R"(close ssi - "!-#include file=x.inc" ["-#include=x.inc"])"}},
    {"Style", "<style>a { b: '&amp;' }</style>", {R"(close style style "style>a { b: '&amp;' }")"}},
    {"XmlDeclaration",
     R"(<?xml version="1.0"?><r>)",
     {R"(close xml - "?xml version=\"1.0\"?" ["xml=1.0"])", R"(open tag r "r")"}},
    {"ServerBlock", "<% a < b %>x", {R"(close asp - "% a < b ")", R"(text "x")"}},
    {"PhpBlock", "<?php echo 1; ?>", {R"(close php - "?php echo 1; ")"}},
    {"PreNeverReachesContent",
     "<pre>a\r\n &lt;b</pre>x",
     {"close pre pre \"pre>a\\r\\n <b\"", R"(text "x")"}},
    {"PrefixSelectsBlock", "<prefix>y", {R"(close pre prefix "prefix")", R"(text "y")"}},
    {"EmptyBlockRaisesNothing", "<%>x", {R"(text "x")"}},
    {"UnfinishedBlockAtEnd", "x<!-- no end", {R"(text "x")"}},

    // closing tags and the stack
    {"ClosingPopsOpenBr",
     "<b>x<br>y</b>z",
     {R"(open tag b "b")", R"(text "x")", R"(open tag br "br")", R"(text "y")", R"(close tag b "b")",
      R"(text "z")"}},
    {"UnmatchedClosingIgnored",
     "<div><p>x</span>y</p></div>",
     {R"(open tag div "div")", R"(open tag p "p")", R"(text "x")", R"(text "y")", R"(close tag p "p")",
      R"(close tag div "div")"}},
    {"ClosingMatchesAnyCase", "<P>x</p>", {R"(open tag p "P")", R"(text "x")", R"(close tag p "P")"}},
    {"ClosingWithoutName", "<p></ p></>", {R"(open tag p "p")"}},
};

// The generator names each instance after its case, so a failure reads for example
// Markup/EventLogTest.ReportsExpectedEvents/EntityAmp.
INSTANTIATE_TEST_SUITE_P(Markup, EventLogTest, ::testing::ValuesIn(EventCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Tag names of the open entries in the order Tags() returns them, bottom first as the expected
// lists show.
QStringList StackTags(const TvqHTMLSAXParser& AParser) {
    QStringList tags;
    for (const auto& e : AParser.Tags())
        tags << e->Tag;
    return tags;
}

TEST(HTMLSAXParserStack, ClosingTagsUnwindToTheirElement) {
    TvqHTMLSAXParser parser;
    // Just before </b> the stack is html, body, b, br; </b> pops both. The second li does not
    // close the first, so before </ul> it is html, body, ul, li, li, and </ul> pops all three.
    parser.ParseHTML("<html><body><b>x<br></b><ul><li>a<li>b</ul><p>x</span>");
    // </b> closes the b together with the br left open inside it; </ul> the two open li; the
    // stray </span> leaves the stack alone.
    EXPECT_EQ(StackTags(parser), QStringList({"html", "body", "p"}));
    // A second parse drops the previous stack: only the three void elements of this text remain,
    // none of which is ever closed.
    parser.ParseHTML("<br><img src=x><meta charset=utf-8>");
    EXPECT_EQ(StackTags(parser), QStringList({"br", "img", "meta"})) << "void elements stay open";
}

TEST(HTMLSAXParserStack, QueriesSeeTheOpenElements) {
    TvqHTMLSAXParser parser;
    struct TSeen {
        QString CurTag;
        bool InBlock = false, InBlockSkipTop = false, InHtml = false, InBody = false;
        QStringList Attributes;
        QString Topmost;
    };
    std::vector<TSeen> seen;
    // Every query is taken while the text event is being handled, so it sees the stack exactly as
    // it is at that piece of text.
    parser.OnContent = [&](TvqHTMLSAXParser& p, const QString&) {
        TSeen s;
        s.CurTag = p.CurTag();
        s.InBlock = p.InBlock(false);
        s.InBlockSkipTop = p.InBlock(true);
        s.InHtml = p.InTag("html");
        s.InBody = p.InTag("body");
        if (QStringList* a = p.CurAttributes())
            s.Attributes = *a;
        if (TvqHSPTagInfo* b = p.FindOpenTag("b"))
            s.Topmost = b->Text;
        seen.push_back(s);
    };
    // The three texts are seen with the stacks html body div span, then html body h3 after </div>,
    // then html body h3 b b.
    parser.ParseHTML("<html><body><div><span class=s>one</span></div><h3>two<b id=1><b id=2>three");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].CurTag, "span");
    EXPECT_TRUE(seen[0].InBlock);
    EXPECT_TRUE(seen[0].InBlockSkipTop) << "the div below the span";
    EXPECT_FALSE(seen[0].InHtml) << "the bottom entry does not count";
    EXPECT_TRUE(seen[0].InBody);
    EXPECT_EQ(seen[0].Attributes, QStringList({"class=s"}));
    EXPECT_EQ(seen[1].CurTag, "h3");
    EXPECT_TRUE(seen[1].InBlock);
    EXPECT_FALSE(seen[1].InBlockSkipTop) << "the h3 itself is skipped";
    EXPECT_EQ(seen[2].Topmost, "b id=2");

    // Together with InHtml being false above, this shows the bottom entry is left out of these
    // queries.
    parser.ParseHTML("<div><span>x");
    EXPECT_FALSE(parser.InBlock(false)) << "a div at the bottom does not count";
    EXPECT_EQ(parser.LastTag()->Tag, "span");
    // The blank-only text leaves the stack empty, so every query below answers for no open entries
    // at all.
    parser.ParseHTML("<html>");
    parser.ParseHTML(" ");
    EXPECT_EQ(parser.LastTag(), nullptr);
    EXPECT_EQ(parser.CurTag(), QString());
    EXPECT_EQ(parser.CurAttributes(), nullptr);
    EXPECT_FALSE(parser.InBlock(false));
    EXPECT_FALSE(parser.InBlock(true));
    EXPECT_FALSE(parser.InTag("html"));
}

// The open handler writes its own values into the ul entry; the close handler reads them back when
// the ul is reported.
TEST(HTMLSAXParserStack, HandlerSlotsSurviveUntilTheEntryCloses) {
    TvqHTMLSAXParser parser;
    std::vector<std::pair<QString, int>> closed;
    parser.OnTagOpen = [](TvqHTMLSAXParser&, TvqHSPElementType, TvqHSPTagInfo& t) {
        if (t.Tag == "ul") {
            t.HeadingLvl = 2;
            t.IsBullet = true;
        }
    };
    parser.OnTagClose = [&](TvqHTMLSAXParser& p, TvqHSPElementType, TvqHSPTagInfo& t) {
        closed.emplace_back(t.Tag, t.IsBullet ? t.HeadingLvl : -1);
        EXPECT_EQ(p.FindOpenTag(t.Tag), &t) << "the entry is still open while it is reported";
        EXPECT_EQ(p.LastTag()->Tag, "li") << "and so is what it encloses";
    };
    // Only the ul is reported closed: the two li entries popped along with it by </ul> raise no
    // close event.
    parser.ParseHTML("<ul><li>a<li>b</ul>");
    EXPECT_EQ(closed, (std::vector<std::pair<QString, int>>{{"ul", 2}}));
    EXPECT_TRUE(parser.Tags().empty());
}

TEST(HTMLSAXParserStack, BlocksNeverTouchEntriesTheyDidNotPush) {
    TvqHTMLSAXParser parser;
    int blockEvents = 0;
    parser.OnTagClose = [&](TvqHTMLSAXParser&, TvqHSPElementType k, TvqHSPTagInfo&) {
        blockEvents += k != hetTag;
    };
    // An empty server block and a comment with no end before the text runs out both raise no event
    // and leave only the p open.
    parser.ParseHTML("<p><%><!--");
    EXPECT_EQ(StackTags(parser), QStringList({"p"}));
    EXPECT_EQ(blockEvents, 0);
    // Without a close handler a block pushes nothing at all.
    TvqHTMLSAXParser silent;
    silent.ParseHTML("<p><script>x</script><!-- y -->");
    EXPECT_EQ(StackTags(silent), QStringList({"p"}));
}

TEST(HTMLSAXParser, ReusedParserStartsAfresh) {
    TvqHTMLSAXParser parser;
    TvqHTMLEventLog log(parser);
    parser.ParseHTML("<body><p>");
    log.Clear();
    // The blank between </head> and <b> is not reported, because the body seen by the previous
    // parse no longer counts; only the head is left open.
    parser.ParseHTML("<head> <b>x</b>");
    EXPECT_EQ(Joined(log.Lines()),
              Joined({R"(open tag head "head")", R"(open tag b "b")", R"(text "x")", R"(close tag b "b")"}))
        << "the body flag of the previous text is cleared";
    EXPECT_EQ(StackTags(parser), QStringList({"head"}));
}

TEST(HTMLSAXParser, ParsesHeldTextWhenGivenNone) {
    TvqHTMLSAXParser parser;
    TvqHTMLEventLog log(parser);
    parser.SetHTMLText("<title>T</title><body><p>body text");
    // RemoveBody cuts the held text from the lower-case "<body" on, and ParseHTML with no argument
    // then parses what is held.
    parser.RemoveBody();
    EXPECT_EQ(parser.HTMLText(), "<title>T</title>");
    parser.ParseHTML();
    EXPECT_EQ(Joined(log.Lines()),
              Joined({R"(open tag title "title")", R"(text "T")", R"(close tag title "title")"}));

    parser.SetHTMLText("<html><BODY>x");
    parser.RemoveBody();
    EXPECT_EQ(parser.HTMLText(), "<html><BODY>x") << "only the lower-case form is cut";
}

TEST(HTMLSAXParser, RemoveClipboardHeader) {
    const struct {
        QString In, Out;
    } cases[] = {
        {"Version:0.9\r\nStartHTML:0000000105\r\nSourceURL:file:///x\r\n<html>", "<html>"},
        {"Version:0.9\rSourceURL:http://a/\r<html>", "<html>"},
        {"Version:0.9\nSourceURL:http://a/\n<html>", "<html>"},
        {"<html>SourceURL: is text", "<html>SourceURL: is text"},
        {"<html>no header", "<html>no header"},
    };
    // Header lines may end in CRLF, CR or LF; text where "SourceURL:" only follows markup is left
    // whole.
    for (const auto& c : cases) {
        TvqHTMLSAXParser parser;
        parser.SetHTMLText(c.In);
        parser.RemoveClipboardHeader();
        EXPECT_EQ(parser.HTMLText(), c.Out) << c.In.toStdString();
    }
}

TEST(HTMLSAXParser, CallingItselfFromAHandlerIsRefused) {
    TvqHTMLSAXParser parser;
    bool refused = false;
    parser.OnContent = [&](TvqHTMLSAXParser& p, const QString&) {
        try {
            // The nested call throws EvqError from inside the handler; the outer parse still
            // finishes, as the check below it shows.
            p.ParseHTML("<b>");
        } catch (const EvqError&) {
            refused = true;
        }
    };
    parser.ParseHTML("<p>x</p>");
    EXPECT_TRUE(refused);
    // Cleared so the next parse does not try the nested call again.
    parser.OnContent = nullptr;
    parser.ParseHTML("<p>y");
    EXPECT_EQ(parser.CurTag(), "p") << "still usable";
}

TEST(HTMLSAXParser, HandlersMayBeLeftEmpty) {
    TvqHTMLSAXParser parser;
    // With no handlers set, the closed p, the self-closing br, the script and the comment all
    // leave nothing behind, so only html and body stay open.
    parser.ParseHTML("<html><body><p>x</p><br/><script>y</script><!-- z -->tail");
    EXPECT_EQ(StackTags(parser), QStringList({"html", "body"}));
}

TEST(HTMLSAXParser, DeepAndUnterminatedInputs) {
    TvqHTMLSAXParser parser;
    QString deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div class=x>";
    // All 100000 unclosed divs stay on the stack.
    parser.ParseHTML(deep);
    EXPECT_EQ(parser.Tags().size(), 100000u);

    int scripts = 0;
    parser.OnTagClose = [&](TvqHTMLSAXParser&, TvqHSPElementType k, TvqHSPTagInfo&) {
        scripts += k == hetScript;
    };
    // As MissingScriptEnd shows, a script with no end tag becomes a block of its opening tag alone
    // and what follows is read as text, so the next "<script" opens the next block and the count
    // equals the number of openings.
    parser.ParseHTML(QString("<script>x").repeated(50000) + "</p>");
    EXPECT_EQ(scripts, 50000) << "each unterminated script ends with its own opening tag";
}

TEST(HTMLDecode, Cases) {
    const struct {
        QString In, Out;
    } cases[] = {
        {"a &amp; b", "a & b"},
        {"&lt;p&gt; &quot;x&quot;", "<p> \"x\""},
        {"&#233;&#xe9;&eacute;&Eacute;", "éééÉ"},
        {"&#128512;", "\U0001F600"},
        {"a&#;b&#0;c&#abc;d&#x110000;e", "abcde"},
        {"&foo; &apos; &;", "&foo; &apos; &;"},
        {"R&D <b>x</b>;", "R&D <b>x</b>;"},
        {"x &amp", "x &amp"},
        {"&", "&"},
        {"&amp;amp;", "&amp;"},
        {"\\u00e9 \r\n", "\\u00e9 \r\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TvqHTMLSAXParser::HTMLDecode(c.In), c.Out) << c.In.toStdString();
}

TEST(HTMLEntities, TableOfHTML401) {
    std::set<std::string> names;
    for (const THTMLEntity& e : HTMLEntities) {
        names.insert(e.EName);
        const QString ref = QStringLiteral("&%1;").arg(QLatin1StringView(e.EName));
        // The expected value is a single UTF-16 unit, so every code in the table must fit in 16
        // bits.
        ASSERT_EQ(TvqHTMLSAXParser::HTMLDecode(ref), QString(QChar(char16_t(e.ECode)))) << e.EName;
        // The lookup must return the table's own entry, not a copy of it.
        ASSERT_EQ(FindHTMLEntity(QString::fromLatin1(e.EName)), &e);
    }
    EXPECT_EQ(names.size(), HTMLEntityCount) << "names are unique";

    const struct {
        const char* Name;
        uint32_t Code;
    } spot[] = {{"nbsp", 160},  {"yuml", 255},  {"fnof", 402},   {"diams", 9830}, {"quot", 34},
                {"OElig", 338}, {"euro", 8364}, {"Agrave", 192}, {"agrave", 224}, {"thetasym", 977}};
    for (const auto& s : spot) {
        const THTMLEntity* e = FindHTMLEntity(QString::fromLatin1(s.Name));
        ASSERT_NE(e, nullptr) << s.Name;
        EXPECT_EQ(e->ECode, s.Code) << s.Name;
    }
    // Lookups match the whole name exactly and with its case: wrong case, a prefix, a longer name
    // and the empty name all give null.
    for (const char* absent : {"apos", "AGRAVE", "Nbsp", "", "nbs", "nbspx", "thetasymx"})
        EXPECT_EQ(FindHTMLEntity(QString::fromLatin1(absent)), nullptr) << absent;
}

} // namespace
