/*
 * Turns a web page's bytes into text and indexes it. A SAX parser is given callbacks for one run
 * only. Text inside the head is recorded in FHeader in document order, together with head tags
 * that carry attributes. Body text is appended to one of three parts chosen by the innermost
 * heading level. ExtractMetaInfos then reads title, keywords, author and description out of
 * FHeader, so Tokenize must run first. The static helpers DecodeHTML, DeclaredCharset and BodyText
 * keep no state and need no object.
 */
#include "acquisition/FileParserHTML.h"

#include "acquisition/WeightedContent.h"
#include "core/TextDecode.h"

#include <QStringDecoder>

namespace {

// Only the first 4096 bytes are searched for a charset declaration.
constexpr qsizetype CharsetScanBytes = 4096;

// Lowers only ASCII letters and leaves every other byte as it is, independent of locale.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// Applied after lowering; a quote, space, semicolon or '>' ends the name.
bool IsCharsetNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

// The element names after which the body's text starts a new line.
bool IsLineBreaking(const QString& ATag) {
    // Built once, on first call.
    static const QStringList names = {
        QStringLiteral("p"),       QStringLiteral("div"),        QStringLiteral("br"),
        QStringLiteral("hr"),      QStringLiteral("li"),         QStringLiteral("ul"),
        QStringLiteral("ol"),      QStringLiteral("dl"),         QStringLiteral("dt"),
        QStringLiteral("dd"),      QStringLiteral("tr"),         QStringLiteral("table"),
        QStringLiteral("h1"),      QStringLiteral("h2"),         QStringLiteral("h3"),
        QStringLiteral("h4"),      QStringLiteral("h5"),         QStringLiteral("h6"),
        QStringLiteral("section"), QStringLiteral("article"),    QStringLiteral("aside"),
        QStringLiteral("header"),  QStringLiteral("footer"),     QStringLiteral("blockquote"),
        QStringLiteral("figure"),  QStringLiteral("figcaption"), QStringLiteral("nav"),
        QStringLiteral("body"),
    };
    return names.contains(ATag);
}

// "name=value" with the value as text: quoted values still hold their character references.
QStringList DecodedAttributes(const TvqHSPTagInfo& ATag) {
    QStringList out;
    out.reserve(ATag.Attributes.size());
    for (qsizetype i = 0; i < ATag.Attributes.size(); ++i) {
        const QString& a = ATag.Attributes[i];
        // QuotedValues may be shorter than Attributes; a missing flag counts as unquoted, and the
        // value is kept undecoded.
        const bool quoted = i < ATag.QuotedValues.size() && ATag.QuotedValues[i];
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        if (!quoted || eq < 0)
            out << a;
        else
            out << a.left(eq + 1) + TvqHTMLSAXParser::HTMLDecode(QStringView(a).mid(eq + 1));
    }
    return out;
}

// The value of attribute AName (any case) in "name=value" pairs; AFound tells whether it is there.
QString AttributeValue(const QStringList& AAttributes, const QString& AName, bool& AFound) {
    // First match wins. An attribute without '=' is found with an empty value.
    for (const QString& a : AAttributes) {
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        const QStringView name = eq < 0 ? QStringView(a) : QStringView(a).left(eq);
        if (name.compare(AName, Qt::CaseInsensitive) == 0) {
            AFound = true;
            return eq < 0 ? QString() : a.mid(eq + 1);
        }
    }
    AFound = false;
    return {};
}

} // namespace

TFileParserHTML::TFileParserHTML(const QString& AFile, TFileParserOptions AOptions)
    : TFileParserSvc(AFile, std::move(AOptions)) {}

TFileParserHTML::~TFileParserHTML() = default;

void TFileParserHTML::Parse() {
    // When the file cannot be read, LoadTextBytes has set ErrorMessage and no metadata is added.
    if (LoadAsString(FOptions.Limits.MaxMarkupBytes))
        ParseContent();
}

void TFileParserHTML::ParseContent() {
    // Reset so that head entries from an earlier tokenize do not mix with this one.
    FHeader.clear();
    FInHeader = false;
    FParser.SetHTMLText(FContentString);
    Tokenize();
    ExtractMetaInfos();
    // Runs after the metadata is added, on the three content parts.
    VqCapContent(*FResult, FOptions.Limits.MaxTextChars);
}

bool TFileParserHTML::LoadAsString(qint64 AMaxBytes) {
    if (!LoadTextBytes(AMaxBytes))
        return false;
    FContentString = DecodeHTML(FContentStream);
    // The raw bytes are freed once decoded.
    FContentStream.clear();
    return true;
}

void TFileParserHTML::ParseHeader() {
    // The file is read only when no text was given and a file is named; otherwise the text held,
    // even empty, is tokenized.
    if (FContentString.isEmpty() && !FFile.isEmpty() && !LoadAsString(FOptions.Limits.MaxMarkupBytes))
        return;
    FHeader.clear();
    FInHeader = false;
    FParser.SetHTMLText(FContentString);
    FParser.RemoveBody();
    Tokenize();
}

void TFileParserHTML::Tokenize() {
    // The index order 0 regular, 1 critical, 2 important matches the level mapping in OnContent.
    QString* parts[] = {&FResult->ContentRegular, &FResult->ContentCritical, &FResult->ContentImportant};
    // The callbacks capture this and the local parts array by reference, so they are cleared after
    // ParseHTML to leave nothing pointing at parts.
    FParser.OnTagOpen = [this](TvqHTMLSAXParser&, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
        if (AKind != hetTag)
            return;
        if (ATag.Tag == QLatin1String("head"))
            FInHeader = true;
        else if (ATag.Tag == QLatin1String("body"))
            FInHeader = false; // "</head>" may be left out: the body ends the head all the same
        // The head tag itself is recorded too when it has attributes.
        if (FInHeader)
            RecordTag(ATag);
    };
    FParser.OnTagClose = [this](TvqHTMLSAXParser&, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
        if (AKind != hetTag)
            return;
        if (ATag.Tag == QLatin1String("head")) {
            FInHeader = false;
            return;
        }
        // A tag closed by a closing tag was recorded when it opened; a self-closing one was not.
        if (FInHeader && ATag.Text.endsWith(QLatin1Char('/')))
            RecordTag(ATag);
    };
    FParser.OnContent = [this, &parts](TvqHTMLSAXParser& AParser, const QString& AText) {
        if (FInHeader) {
            // The tokenizer has decoded the text already: it is kept as it is.
            FHeader.push_back(THeadEntry{false, AParser.CurTag(), AText, {}});
            return;
        }
        // Level 0, outside any heading, goes to regular; 1 (h1) goes to critical; 2 to 6 go to
        // important. The leading space keeps runs apart: "Intro" then "Text" gives " Intro Text".
        const int level = AParser.InnermostHeadingLevel();
        QString& part = *parts[level == 0 ? 0 : level == 1 ? 1 : 2];
        part += QLatin1Char(' ');
        part += AText;
    };
    FParser.ParseHTML();
    FParser.OnTagOpen = nullptr;
    FParser.OnTagClose = nullptr;
    FParser.OnContent = nullptr;
}

void TFileParserHTML::RecordTag(const TvqHSPTagInfo& ATag) {
    // Tags without attributes, such as <title>, are not recorded, so GetTagValue finds only text
    // entries.
    if (ATag.Attributes.isEmpty())
        return;
    FHeader.push_back(THeadEntry{true, ATag.Tag, {}, DecodedAttributes(ATag)});
}

QString TFileParserHTML::GetTagValue(const QString& AName) const {
    for (const THeadEntry& e : FHeader)
        if (!e.IsTag && e.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return e.Value;
    return {};
}

QString TFileParserHTML::GetTagForAttributeValue(const QString& ATag, const QString& AAttribute,
                                                 const QString& AValueAttribute,
                                                 const QString& AAttributeValue) const {
    for (const THeadEntry& e : FHeader) {
        // The tag name is compared exactly, so ATag must be lower case to match.
        if (!e.IsTag || e.Name != ATag)
            continue;
        bool found = false;
        const QString value = AttributeValue(e.Attributes, AAttribute, found);
        if (!found || value.compare(AAttributeValue, Qt::CaseInsensitive) != 0)
            continue;
        // Empty when the matching tag lacks AValueAttribute.
        return AttributeValue(e.Attributes, AValueAttribute, found);
    }
    return {};
}

QString TFileParserHTML::MetaContent(const QString& AAttribute, const QString& AValue) const {
    return GetTagForAttributeValue(QStringLiteral("meta"), AAttribute, QStringLiteral("content"), AValue)
        .trimmed();
}

void TFileParserHTML::ExtractMetaInfos() {
    const QString name = QStringLiteral("name");
    const QString property = QStringLiteral("property");
    // Example: either("title") takes meta name="title", else meta property="og:title".
    auto either = [&](const char* AKey) {
        const QString key = QString::fromLatin1(AKey);
        const QString byName = MetaContent(name, key);
        return byName.isEmpty() ? MetaContent(property, QStringLiteral("og:") + key) : byName;
    };
    // Title precedence: the <title> text, then meta, then the file name without extension.
    QString title = GetTagValue(QStringLiteral("title")).trimmed();
    if (title.isEmpty())
        title = either("title");
    if (title.isEmpty())
        title = FileTitle();
    // Each entry is added even when empty.
    AddMetaInfo(QStringLiteral("Title"), title, miwCritical);
    AddMetaInfo(QStringLiteral("Keywords"), either("keywords"), miwCritical);
    AddMetaInfo(QStringLiteral("Author"), either("author"), miwImportant);
    AddMetaInfo(QStringLiteral("Description"), either("description"), miwImportant);
}

QString TFileParserHTML::DeclaredCharset(const QByteArray& ABytes) {
    // Works on a lower-cased copy, so "<META" and "Charset" match too.
    QByteArray head = ABytes.left(CharsetScanBytes);
    for (char& c : head)
        c = AsciiLower(c);
    qsizetype at = 0;
    // Example: `<meta http-equiv="Content-Type" content="text/html; charset=ISO-8859-1">` gives
    // "iso-8859-1", and `<meta charset="UTF-8">` gives "utf-8". "charset" must fall before this
    // meta's '>'; otherwise the scan moves on to the next meta.
    while ((at = head.indexOf("<meta", at)) >= 0) {
        qsizetype end = head.indexOf('>', at);
        if (end < 0)
            end = head.size();
        const qsizetype cs = head.indexOf("charset", at);
        if (cs >= 0 && cs < end) {
            qsizetype i = cs + 7;
            // Skips spaces and '=' in any order, so "charset = utf-8" is read too.
            while (i < end && (head[i] == ' ' || head[i] == '='))
                ++i;
            while (i < end && (head[i] == '"' || head[i] == '\''))
                ++i;
            const qsizetype start = i;
            while (i < end && IsCharsetNameChar(head[i]))
                ++i;
            if (i > start)
                return QString::fromLatin1(head.mid(start, i - start));
        }
        // end is always after at, so the loop advances. When no '>' was found, end is the buffer
        // size and the next search fails.
        at = end;
    }
    return {};
}

QString TFileParserHTML::DecodeHTML(const QByteArray& ABytes) {
    // Any byte-order mark wins over a declared charset.
    if (const auto bom = QStringConverter::encodingForData(ABytes))
        return VqText::DecodeWithByteOrderMark(ABytes);
    const QString charset = DeclaredCharset(ABytes);
    static const QStringList western = {QStringLiteral("windows-1252"), QStringLiteral("cp1252"),
                                        QStringLiteral("iso-8859-1"),   QStringLiteral("latin1"),
                                        QStringLiteral("iso_8859-1"),   QStringLiteral("l1")};
    // Bytes that can be read this far are no UTF-16 or UTF-32, whatever the page says.
    if (charset.isEmpty() || charset.startsWith(QLatin1String("utf")) || charset == QLatin1String("us-ascii"))
        return VqText::DecodeUtf8OrWindows1252(ABytes);
    // Latin-1 names are read as Windows-1252, its superset.
    if (western.contains(charset))
        return VqText::DecodeWindows1252(ABytes);
    QStringDecoder decoder(charset.toLatin1().constData());
    // A name Qt does not know falls back as if none were declared.
    if (!decoder.isValid())
        return VqText::DecodeUtf8OrWindows1252(ABytes);
    return decoder.decode(ABytes);
}

QString TFileParserHTML::BodyText(const QString& AMarkup) {
    TvqHTMLSAXParser parser;
    QString text;
    bool inHead = false;
    // Adds '\n' only after some text and never twice. Example: "<p>a</p><p>b</p>" gives "a\nb\n".
    auto lineBreak = [&] {
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
    };
    parser.OnTagOpen = [&](TvqHTMLSAXParser&, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
        if (AKind != hetTag)
            return;
        if (ATag.Tag == QLatin1String("head"))
            inHead = true;
        else if (ATag.Tag == QLatin1String("body"))
            inHead = false;
        if (IsLineBreaking(ATag.Tag))
            lineBreak();
    };
    parser.OnTagClose = [&](TvqHTMLSAXParser&, TvqHSPElementType AKind, TvqHSPTagInfo& ATag) {
        if (AKind != hetTag)
            return;
        if (ATag.Tag == QLatin1String("head"))
            inHead = false;
        if (IsLineBreaking(ATag.Tag))
            lineBreak();
    };
    parser.OnContent = [&](TvqHTMLSAXParser&, const QString& AText) {
        // Body runs are joined without any separator, unlike Tokenize.
        if (!inHead)
            text += AText;
    };
    parser.ParseHTML(AMarkup);
    return text;
}
