/*
 * Turns HTML text into paragraphs, runs and metas of a TvqRichText at its caret by feeding it to
 * an HTML SAX parser with three callbacks. Import resets the per-import state and reads the
 * clipboard's source address as the base for relative links. It wraps a fragment that has no body
 * element in one, then lets TagOpen, TagClose and Content update the character style, the list and
 * table counters and the pending meta as the parser walks the text. Content inserts each text with
 * the style in force, and a pending meta grows with every insert until its element closes or the
 * parse ends. Blanks are held in FPendingBlank until text follows them in the same paragraph.
 */
#include "richtext/RTHTMLImport.h"

#include "richtext/RTTextSteps.h"
#include "richtext/RichText.h"

#include <algorithm>
#include <utility>

namespace {

// Names of the paragraph styles looked up in the document's style manager; vqStyleQuote is only
// compared against, so text landing in a quote paragraph keeps that style.
const QString vqStyleTitle = QStringLiteral("H1");
const QString vqStyleHeading = QStringLiteral("H2");
const QString vqStyleNormal = QStringLiteral("N0");
const QString vqStyleQuote = QStringLiteral("C1");

// The comparison is case-sensitive: every caller lower-cases the scheme first.
bool IsWebScheme(const QString& AScheme) {
    return AScheme == QLatin1String("http") || AScheme == QLatin1String("https");
}

// The value of attribute AName, with its character references decoded (the tokenizer leaves
// them in quoted values).
QString Attribute(const TvqHSPTagInfo& ATag, QLatin1String AName) {
    // Attributes hold "name=value" strings, and QuotedValues flags them at the same index. The
    // first attribute whose name matches wins, and one without '=' is skipped. An absent attribute
    // gives an empty string, so callers treat absent and empty alike.
    for (qsizetype i = 0; i < ATag.Attributes.size(); ++i) {
        const QString& a = ATag.Attributes.at(i);
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (eq < 0 || QStringView(a).left(eq).compare(AName, Qt::CaseInsensitive) != 0)
            continue;
        const bool quoted = i < ATag.QuotedValues.size() && ATag.QuotedValues.at(i);
        const QStringView value = QStringView(a).mid(eq + 1);
        return quoted ? TvqHTMLSAXParser::HTMLDecode(value) : value.toString();
    }
    return QString();
}

// True for an empty string as well, since all_of over an empty range holds.
bool Blank(const QString& AText) {
    return std::all_of(AText.begin(), AText.end(), [](QChar c) { return c.isSpace(); });
}

} // namespace

TvqRTHTMLImport::TvqRTHTMLImport(TvqRichText& ADocument) : D(ADocument) {}

TvqRTHTMLImport::~TvqRTHTMLImport() = default;

QUrl TvqRTHTMLImport::ClipboardSourceURL(const QString& AText) {
    // The same line the tokenizer strips as the header: up to the carriage return after it.
    static const QString key = QStringLiteral("SourceURL:");
    const qsizetype at = AText.indexOf(key);
    if (at < 0)
        return {};
    // The search for the carriage return starts at the key, so a SourceURL line that ends in a
    // bare line feed or at the end of the text gives no address.
    const qsizetype cr = AText.indexOf(QLatin1Char('\r'), at);
    if (cr < 0)
        return {};
    // Only an http or https address with a host is kept; a file, relative or unparsable value
    // gives an empty QUrl, which later turns every relative link into plain text.
    const QUrl url(AText.mid(at + key.size(), cr - at - key.size()).trimmed(), QUrl::StrictMode);
    return url.isValid() && IsWebScheme(url.scheme().toLower()) && !url.host().isEmpty() ? url : QUrl();
}

QString TvqRTHTMLImport::SafeLinkTarget(const QString& AHref, const QUrl& ABase) {
    // Browsers drop control characters and blanks around an address and tabs and line breaks
    // inside it: " java\tscript:" is still a script. Read it the way they do.
    QString href;
    // Every character below 0x20, and DEL, is dropped wherever it stands, so tabs and line breaks
    // inside the address go too; trimmed() then removes the blanks around it.
    href.reserve(AHref.size());
    for (QChar c : AHref)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            href += c;
    href = href.trimmed();
    if (href.isEmpty())
        return {};
    auto asciiLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    // A scheme is an ASCII letter followed by letters, digits, '+', '-' or '.', up to the first
    // colon. Any other character first means there is no scheme, so "a/b:c" is read as relative.
    // "HTTP:x" gives colon 4 and scheme "http", and is kept as written, not lowered.
    qsizetype colon = -1;
    if (asciiLetter(href.at(0))) {
        for (qsizetype i = 1; i < href.size(); ++i) {
            const QChar c = href.at(i);
            if (c == QLatin1Char(':')) {
                colon = i;
                break;
            }
            if (!asciiLetter(c) && !c.isDigit() && c != QLatin1Char('+') && c != QLatin1Char('-') &&
                c != QLatin1Char('.'))
                break;
        }
    }
    // The scan starts at index 1, so a found colon is always above 0. Any scheme outside the four
    // listed, such as "javascript", empties the link.
    if (colon > 0) {
        const QString scheme = href.left(colon).toLower();
        if (IsWebScheme(scheme) || scheme == QLatin1String("ftp") || scheme == QLatin1String("mailto"))
            return href;
        return {};
    }
    // A relative address means something only against the web page it came from.
    if (!ABase.isValid() || !IsWebScheme(ABase.scheme().toLower()))
        return {};
    const QUrl relative(href, QUrl::TolerantMode);
    if (!relative.isValid())
        return {};
    // The resolved result is checked again, so only an http or https address ever leaves this
    // branch.
    const QUrl resolved = ABase.resolved(relative);
    return resolved.isValid() && IsWebScheme(resolved.scheme().toLower()) ? resolved.toString() : QString();
}

// ---------------------------------------------------------------- the import

void TvqRTHTMLImport::Import(const QString& AText) {
    // All import state is reset on each call, so one importer can run several imports. FBase must
    // be set before parsing, because link tags read it.
    FBase = ClipboardSourceURL(AText);
    ResetStyle();
    FClipMeta.reset();
    FClipMetaTag.clear();
    FClipBulletNum = false;
    FClipBulletLvl = 0;
    FClipTableCol = 0;
    FImportedText = false;

    TvqHTMLSAXParser parser;
    parser.SetHTMLText(AText);
    // The header is removed only after the source address was read from the raw text, since that
    // address lives in the header.
    parser.RemoveClipboardHeader();
    // A fragment without a body element (what most programs put on the clipboard) is all body,
    // blanks between its elements included: the tokenizer keeps those only once a body is open.
    FNoBody = !parser.HTMLText().contains(QLatin1String("<body"), Qt::CaseInsensitive);
    if (FNoBody)
        parser.SetHTMLText(QLatin1String("<body>") + parser.HTMLText());
    // Nothing counts as text until the body opens; for a wrapped fragment, the added body tag
    // opens it.
    FClipInBody = false;
    // The parser is local to this call, so the callbacks capturing this never run after Import
    // returns.
    parser.OnTagOpen = [this](TvqHTMLSAXParser& P, TvqHSPElementType K, TvqHSPTagInfo& T) {
        TagOpen(P, K, T);
    };
    parser.OnTagClose = [this](TvqHTMLSAXParser& P, TvqHSPElementType K, TvqHSPTagInfo& T) {
        TagClose(P, K, T);
    };
    parser.OnContent = [this](TvqHTMLSAXParser& P, const QString& T) {
        Content(P, T);
    };
    parser.ParseHTML();
    // A link still open at the end covers what it gathered.
    AttachMeta();
}

// Used at the start and at each hr: the bold, italic, underline and strike-out flags and the
// colour come back to the document's default font, cancelling any still-open b or i.
void TvqRTHTMLImport::ResetStyle() {
    FClipStyle = RStyleInfo();
    const TvqFontStyles s = D.DefaultFont().Style;
    FClipStyle.StyleBold = s & vqFontStyleBit(fsBold);
    FClipStyle.StyleItalic = s & vqFontStyleBit(fsItalic);
    FClipStyle.StyleUnderline = s & vqFontStyleBit(fsUnderline);
    FClipStyle.StyleStrikeOut = s & vqFontStyleBit(fsStrikeOut);
    FClipStyle.Color = D.DefaultFontColor();
}

TvqRTPara* TvqRTHTMLImport::Current() const {
    return D.CurPara();
}

// True until the body tag opens. TagOpen tests for body before calling this, so the body tag
// itself can switch the flag.
bool TvqRTHTMLImport::Ignored(const TvqHTMLSAXParser& AParser) const {
    if (!FClipInBody)
        return true;
    // Without a body element the head's title would otherwise read as text.
    return FNoBody &&
           (AParser.FindOpenTag(QStringLiteral("title")) || AParser.FindOpenTag(QStringLiteral("head")));
}

// An empty current paragraph is reused and only restyled, so nested p, div and li elements do not
// leave empty paragraphs; otherwise a new one is inserted after the current index. A pending blank
// is dropped because it belonged before the block boundary.
void TvqRTHTMLImport::NewParagraph() {
    const int level = FClipStyle.HeadingLevel;
    // h3 to h6 have no style of their own: they are headings all the same.
    const QString& name = level < 1 ? vqStyleNormal : level == 1 ? vqStyleTitle : vqStyleHeading;
    FPendingBlank.clear();
    TvqRTPara* cur = Current();
    if (cur && cur->ParaLength() == 0) {
        if (TvqRTStylePtr style = D.StyleMgr().StyleByName(name); style && cur->Style() != style)
            cur->ApplyParaStyle(style);
    } else {
        D.InsertPara(QString(), name, D.CurParaIdx() + 1);
    }
    // A pending meta goes on in the new paragraph and covers only what it gathers there.
    if (FClipMeta) {
        // Position 0, because the paragraph the meta continues in starts out empty.
        FClipMeta->FPos = 0;
        FClipMeta->FLength = 0;
    }
}

// Runs before each piece of text: heading level 1 picks H1, any higher level H2, and level 0 N0. A
// current C1 paragraph at level 0 is left as it is, and a style name the manager does not know
// changes nothing.
void TvqRTHTMLImport::ApplyPredefinedStyle() {
    TvqRTPara* cur = Current();
    const int level = FClipStyle.HeadingLevel;
    QString name;
    if (level == 1)
        name = vqStyleTitle;
    else if (level > 1)
        name = vqStyleHeading;
    else if (!cur || cur->StyleName() != vqStyleQuote)
        name = vqStyleNormal;
    if (name.isEmpty())
        return;
    const TvqRTStylePtr style = D.StyleMgr().StyleByName(name);
    if (!style)
        return;
    FClipStyle.InitFromStyle(*style);
    if (cur && cur->Style() != style)
        cur->ApplyParaStyle(style);
}

void TvqRTHTMLImport::StartMeta(std::unique_ptr<TvqRTMeta> AMeta, const QString& ATag) {
    // The pending blank goes in before the start position is taken, so it stays outside the new
    // meta.
    if (!FPendingBlank.isEmpty())
        InsertPlain(std::exchange(FPendingBlank, QString())); // the blank before a link is not linked
    AMeta->FPos = Current() ? D.CaretPos() : 0;
    AMeta->FLength = 0;
    FClipMeta = std::move(AMeta);
    FClipMetaTag = ATag;
}

// The meta is moved out first, so FClipMeta and FClipMetaTag are empty on every return path.
void TvqRTHTMLImport::AttachMeta() {
    std::unique_ptr<TvqRTMeta> meta = std::move(FClipMeta);
    FClipMetaTag.clear();
    TvqRTPara* cur = Current();
    if (!meta || !cur)
        return;
    const qint32 len = cur->ParaLength();
    const qint32 from = std::clamp(meta->FPos, 0, len);
    // The sum is taken in 64 bits so FPos + FLength cannot overflow. For example, FPos 5 and
    // FLength 10 in an 8-character paragraph give from 5 and to 8, so the meta covers 3
    // characters.
    const qint32 to =
        std::clamp(qint32(std::min<qint64>(qint64(meta->FPos) + meta->FLength, len)), from, len);
    if (to <= from)
        return; // <a href=x></a> links nothing
    meta->FPos = from;
    meta->FLength = to - from;
    cur->ApplyMeta(std::move(meta));
}

void TvqRTHTMLImport::InsertPlain(const QString& AText, bool AAtStart) {
    TvqRTPara* cur = Current();
    if (!cur)
        return;
    FPendingBlank.clear();
    // AAtStart puts list marks at position 0, ahead of any text already in the paragraph.
    const qint32 pos = AAtStart ? 0 : D.CaretPos();
    const qint32 n = qint32(AText.size());
    cur->InsertText(AText, pos);
    // Example: a meta at 3 with length 0, given 2 characters at 3, moves to 5. A meta at 3 with
    // length 4, given 2 characters at its end 7, grows to 6. Text inserted past the end changes
    // nothing.
    if (FClipMeta) {
        // Before the element's first text it is not part of it; after that, while the element is
        // open, it is.
        if (pos < FClipMeta->FPos || (pos == FClipMeta->FPos && FClipMeta->FLength == 0))
            FClipMeta->FPos += n;
        else if (pos <= FClipMeta->EndPos())
            FClipMeta->FLength += n;
    }
}

void TvqRTHTMLImport::TagOpen(TvqHTMLSAXParser& AParser, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
    // Only hetTag elements are handled. body is checked before Ignored(), which stays true until
    // body has opened.
    if (AKind != hetTag)
        return;
    const QString& tag = ATag.Tag;
    if (tag == QLatin1String("body")) {
        FClipInBody = true;
        return;
    }
    if (Ignored(AParser) || tag.isEmpty())
        return;
    if (tag == QLatin1String("b") || tag == QLatin1String("strong")) {
        FClipStyle.StyleBold = true;
    } else if (tag == QLatin1String("i")) {
        FClipStyle.StyleItalic = true;
    } else if (tag == QLatin1String("u")) {
        FClipStyle.StyleUnderline = true;
    } else if (tag == QLatin1String("s") || tag == QLatin1String("strike")) {
        FClipStyle.StyleStrikeOut = true;
    } else if (tag == QLatin1String("code")) {
        StartMeta(std::make_unique<TvqRTMetaHighlight>(), tag);
    } else if (tag == QLatin1String("div")) {
        // A div starts a paragraph only when the parser reports no enclosing block, so a div
        // inside a p or li adds none.
        if (!AParser.InBlock(true))
            NewParagraph();
    } else if (tag == QLatin1String("ul") || tag == QLatin1String("ol")) {
        // The counter restarts at each ul or ol and goes up at each li, so it numbers the items:
        // the third item of an ol gets "  3  ".
        FClipBulletLvl = 0;
        FClipBulletNum = tag == QLatin1String("ol");
    } else if (tag == QLatin1String("li")) {
        ++FClipBulletLvl;
        ATag.IsBullet = true;
        NewParagraph();
        InsertPlain(FClipBulletNum ? QStringLiteral("  %1  ").arg(FClipBulletLvl)
                                   : QStringLiteral("  \u00FE  "),
                    true);
    } else if (tag == QLatin1String("tr")) {
        NewParagraph();
        FClipTableCol = 0;
    } else if (tag == QLatin1String("td")) {
        // A tab goes before every cell but the first of a row, and only inside a tr: three cells
        // give two tabs.
        ++FClipTableCol;
        if (FClipTableCol > 1 && Current() && AParser.InTag(QStringLiteral("tr")))
            InsertPlain(QStringLiteral("\t"));
    } else if (tag == QLatin1String("p")) {
        NewParagraph();
    } else if (tag == QLatin1String("br")) {
        if (const TvqRTPara* cur = Current(); cur && cur->HasText())
            InsertPlain(QStringLiteral("\r"));
    } else if (tag == QLatin1String("hr")) {
        ResetStyle();
        // The rule becomes a paragraph holding one blank, with a dotted separator.
        NewParagraph();
        InsertPlain(QStringLiteral(" "));
        Current()->SetSeparatorStyle(pssDot);
    } else if (tag == QLatin1String("a")) {
        // The href is decoded and then filtered; an unsafe target leaves the link's text plain,
        // and no meta is started.
        const QString target = SafeLinkTarget(Attribute(ATag, QLatin1String("href")), FBase);
        if (!target.isEmpty()) {
            auto meta = std::make_unique<TvqRTMetaURL>();
            meta->FText = VqWholeCodePoints(TvqRichText::CleanPastedText(target));
            StartMeta(std::move(meta), tag);
        }
    } else if (tag == QLatin1String("acronym")) {
        const QString title = TvqRichText::CleanPastedText(Attribute(ATag, QLatin1String("title")));
        if (!title.isEmpty()) {
            auto meta = std::make_unique<TvqRTMetaComment>();
            meta->FText = VqWholeCodePoints(title);
            StartMeta(std::move(meta), tag);
        }
    } else if (tag.size() == 2 && tag.at(0) == QLatin1Char('h') && tag.at(1) >= QLatin1Char('1') &&
               tag.at(1) <= QLatin1Char('6')) {
        const int level = tag.at(1).digitValue();
        ATag.HeadingLvl = level;
        FClipStyle.HeadingLevel = level;
        NewParagraph();
    }
}

void TvqRTHTMLImport::TagClose(TvqHTMLSAXParser& AParser, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
    if (AKind != hetTag || Ignored(AParser))
        return;
    const QString& tag = ATag.Tag;
    // Example: closing an h2 inside an h1 finds the h1 and restores level 1. With no outer
    // heading, or when this tag is not among the open ones, the level becomes 0.
    if (ATag.HeadingLvl > 0) {
        // The heading level of the nearest heading still open around this one.
        const auto& tags = AParser.Tags();
        qsizetype at = qsizetype(tags.size()) - 1;
        while (at >= 0 && tags[size_t(at)].get() != &ATag)
            --at;
        int level = 0;
        for (qsizetype i = at - 1; i >= 0 && level == 0; --i)
            level = tags[size_t(i)]->HeadingLvl;
        FClipStyle.HeadingLevel = level;
    }
    if (tag == QLatin1String("b") || tag == QLatin1String("strong"))
        FClipStyle.StyleBold = false;
    else if (tag == QLatin1String("i"))
        FClipStyle.StyleItalic = false;
    else if (tag == QLatin1String("u"))
        FClipStyle.StyleUnderline = false;
    else if (tag == QLatin1String("s") || tag == QLatin1String("strike"))
        FClipStyle.StyleStrikeOut = false;
    // A meta is attached only when the closing tag has the same name as the one that opened it, so
    // a b closing inside a link leaves the link open.
    if (FClipMeta && tag == FClipMetaTag && Current())
        AttachMeta();
    if (tag == QLatin1String("br"))
        InsertPlain(QStringLiteral("\r")); // nothing without a current paragraph
    else if (tag == QLatin1String("ul") || tag == QLatin1String("ol"))
        FClipBulletLvl = 0;
    else if (tag == QLatin1String("tr") || tag == QLatin1String("table"))
        FClipTableCol = 0;
}

void TvqRTHTMLImport::Content(TvqHTMLSAXParser& AParser, const QString& AText) {
    if (Ignored(AParser))
        return;
    // Text is cleaned before any test, so content that cleans to nothing is skipped entirely.
    const QString text = TvqRichText::CleanPastedText(AText);
    if (text.isEmpty())
        return;
    TvqRTPara* cur = Current();
    // A blank between two elements counts only when more text follows in the same paragraph: the
    // one between two blocks belongs to neither.
    if (Blank(text)) {
        // Example: in "foo</b> <i>bar" the blank after "foo" is held and goes in before "bar". A
        // blank at the paragraph's start, or after another space, is dropped.
        if (cur && D.CaretPos() > 0 && !QChar::isSpace(D.PrevChar()))
            FPendingBlank = text;
        return;
    }
    // The pending blank is taken out before NewParagraph, which would otherwise clear it.
    const QString pending = std::exchange(FPendingBlank, QString());
    if (!cur)
        NewParagraph();
    ApplyPredefinedStyle();
    if (!pending.isEmpty())
        InsertPlain(pending);
    cur = Current();
    const int index = D.CurParaIdx();
    const qint32 pos = D.CaretPos();
    // n is measured from the paragraph's growth, not from text.size(), so the font style and the
    // meta cover what the document actually inserted.
    const qint32 before = cur->ParaLength();
    D.InsertTextAt(text, index, pos);
    const qint32 n = cur->ParaLength() - before;
    if (n <= 0)
        return;
    if (const TvqFontStyles styles = FClipStyle.Style())
        cur->ApplyFontStyle(styles, TvqVector::FromPosLen(pos, n));
    if (FClipMeta)
        FClipMeta->FLength += n;
    FImportedText = true;
}
