#include "markup/HTMLSAXParser.h"
#include "markup/HexDigit.h"

#include "core/Exception.h"
#include "markup/HTMLEntities.h"

#include <QLatin1StringView>

namespace {

// A character reference is read only when its name is short and closed by ";": an "&" in
// ordinary text ("R&D", "a & b") must not swallow what follows it up to some distant ";".
constexpr qsizetype MaxReferenceName = 32;
constexpr char32_t MaxCodePoint = 0x10FFFF;

bool IsAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// The digits of a numeric reference (after "#"): decimal, or hexadecimal after "x". Returns 0
// for anything that is not a number or lies beyond Unicode.
char32_t ParseNumericReference(QStringView ADigits) {
    int base = 10;
    if (!ADigits.isEmpty() && (ADigits[0] == u'x' || ADigits[0] == u'X')) {
        base = 16;
        ADigits = ADigits.mid(1);
    }
    if (ADigits.isEmpty())
        return 0;
    char32_t value = 0;
    for (QChar ch : ADigits) {
        const int d = base == 16 ? VqHexDigitValue(ch.unicode())
                                 : (ch >= u'0' && ch <= u'9' ? ch.unicode() - u'0' : -1);
        if (d < 0)
            return 0;
        value = value * base + char32_t(d);
        if (value > MaxCodePoint)
            return 0;
    }
    return value;
}

void AppendCodePoint(char32_t ACode, QString& AOut) {
    if (ACode == 0 || ACode > MaxCodePoint)
        return;
    if (ACode > 0xFFFF) {
        AOut += QChar(QChar::highSurrogate(ACode));
        AOut += QChar(QChar::lowSurrogate(ACode));
    } else {
        AOut += QChar(char16_t(ACode));
    }
}

// AText starts with "&". When it starts a character reference, appends what the reference stands
// for (nothing for a numeric reference that is no character) and returns its length up to and
// including the ";". Returns 0 when the "&" is an ordinary character: no ";" within reach, an
// empty name, or a name that is not an entity of HTML 4.01 (kept as written).
qsizetype DecodeReference(QStringView AText, QString& AOut) {
    const qsizetype n = AText.size();
    qsizetype i = 1;
    while (i < n && i - 1 < MaxReferenceName && (IsAsciiAlnum(AText[i].unicode()) || AText[i] == u'#'))
        ++i;
    if (i == 1 || i >= n || AText[i] != u';')
        return 0;
    const QStringView name = AText.mid(1, i - 1);
    if (name[0] == u'#') {
        AppendCodePoint(ParseNumericReference(name.mid(1)), AOut);
        return i + 1;
    }
    if (const THTMLEntity* e = FindHTMLEntity(name)) {
        AppendCodePoint(e->ECode, AOut);
        return i + 1;
    }
    return 0;
}

// The end delimiters of the blocks, in lower case; matched without regard to ASCII case, so that
// '</SCRIPT>' and '</Script>' both end a script.
constexpr QLatin1StringView DelimiterTexts[] = {
    QLatin1StringView("</script>"), QLatin1StringView("]]>"), QLatin1StringView("]>"),
    QLatin1StringView("]-->"),      QLatin1StringView("->"),  QLatin1StringView("</style>"),
    QLatin1StringView(">"),         QLatin1StringView("%>"),  QLatin1StringView("?>"),
    QLatin1StringView("</pre>"),
};

// Case-insensitive (ASCII) search of an ASCII needle; -1 when absent.
qsizetype FindCaseless(const QChar* AData, qsizetype ALen, qsizetype AFrom, QLatin1StringView ANeedle) {
    const qsizetype m = ANeedle.size();
    const char16_t first = AsciiLower(char16_t(ANeedle[0].unicode()));
    for (qsizetype i = AFrom; i + m <= ALen; ++i) {
        if (AsciiLower(AData[i].unicode()) != first)
            continue;
        qsizetype k = 1;
        while (k < m && AsciiLower(AData[i + k].unicode()) == char16_t(ANeedle[k].unicode()))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

bool StartsWithCaseless(const QChar* AData, qsizetype ALen, qsizetype AFrom, QLatin1StringView APrefix) {
    if (ALen - AFrom < APrefix.size())
        return false;
    for (qsizetype k = 0; k < APrefix.size(); ++k)
        if (AsciiLower(AData[AFrom + k].unicode()) != char16_t(APrefix[k].unicode()))
            return false;
    return true;
}

// Lower-cases AText in place; most names already are, and then nothing is allocated.
const QString& LowerCased(QString& AText) {
    const QChar* d = AText.constData();
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t c = d[i].unicode();
        if ((c >= u'A' && c <= u'Z') || c >= 0x80) {
            AText = AText.toLower();
            break;
        }
    }
    return AText;
}

qsizetype LeadingNameLength(QStringView AText) {
    qsizetype i = 0;
    while (i < AText.size() && AText[i].isLetterOrNumber())
        ++i;
    return i;
}

const QString BlockTags[] = {
    QStringLiteral("p"),     QStringLiteral("ul"),  QStringLiteral("ol"), QStringLiteral("li"),
    QStringLiteral("table"), QStringLiteral("div"), QStringLiteral("h1"), QStringLiteral("h2"),
    QStringLiteral("h3"),    QStringLiteral("h4"),  QStringLiteral("h5"), QStringLiteral("h6"),
};

// The opaque blocks, tested in this order against what follows "<" (plain prefixes, so the
// longer ones come first where they share a start).
struct TvqHSPBlock {
    QLatin1StringView Prefix;
    int Delimiter;
    bool Decoded; // read through the character decoding, else copied as it stands
    TvqHSPElementType Kind;
};

} // namespace

TvqHTMLSAXParser::TvqHTMLSAXParser() = default;
TvqHTMLSAXParser::~TvqHTMLSAXParser() = default;

void TvqHTMLSAXParser::ParseHTML(const QString& AText) {
    if (FRunning)
        throw EvqError("The markup parser is already running");
    FRunning = true;
    struct TRunGuard {
        TvqHTMLSAXParser& P;
        ~TRunGuard() {
            P.FRunning = false;
            P.FData = nullptr;
            P.FLen = 0;
            P.FParsing.clear();
        }
    } guard{*this};

    if (!AText.isEmpty())
        FText = AText;
    FParsing = FText;
    FData = FParsing.constData();
    FLen = FParsing.size();
    FPos = 0;
    FInBody = false;
    FInAttribute = false;
    FInQuote = false;
    FCurWord.truncate(0); // keeps the buffer
    FCurTag.clear();
    FSearch.fill(TSearchCache{});
    ClearStack();

    while (FPos < FLen) {
        if (!FInBody) {
            while (FPos < FLen && FData[FPos].isSpace())
                ++FPos;
            if (FPos >= FLen)
                break;
        }
        if (FData[FPos] == u'<')
            ReadTag();
        else
            ReadContent();
    }
}

void TvqHTMLSAXParser::ReadContent() {
    FCurWord.truncate(0); // keeps the buffer
    while (FPos < FLen && (FData[FPos] == u'\r' || FData[FPos] == u'\n'))
        ++FPos;
    GatherUntil(u'<', FLen);
    // Text after the last tag is reported too: pasted fragments often end in text.
    if (!FCurWord.isEmpty() && OnContent)
        OnContent(*this, FCurWord);
}

void TvqHTMLSAXParser::ReadTag() {
    static const TvqHSPBlock blocks[] = {
        {QLatin1StringView("script"), dlScript, false, hetScript},
        {QLatin1StringView("![cdata["), dlCData, false, hetCData},
        {QLatin1StringView("!--["), dlCondStart, false, hetComment},
        {QLatin1StringView("!["), dlCondEnd, false, hetComment},
        {QLatin1StringView("!-#"), dlComment, true, hetSSI},
        {QLatin1StringView("!-"), dlComment, false, hetComment},
        {QLatin1StringView("style"), dlStyle, true, hetStyle},
        {QLatin1StringView("?xml"), dlGreater, true, hetXML},
        {QLatin1StringView("%"), dlASP, true, hetASP},
        {QLatin1StringView("?php"), dlPHP, true, hetPHP},
        {QLatin1StringView("pre"), dlPre, true, hetPre},
    };

    FCurWord.truncate(0); // keeps the buffer
    ++FPos;               // past "<"
    if (FPos >= FLen)
        return;
    if (FData[FPos] == u'/') {
        ReadClosingTag();
        return;
    }

    FInAttribute = true;
    bool isBlock = false;
    for (const TvqHSPBlock& b : blocks) {
        if (StartsWithCaseless(FData, FLen, FPos, b.Prefix)) {
            ReadUntil(TDelimiter(b.Delimiter), b.Decoded, b.Kind);
            isBlock = true;
            break;
        }
    }
    if (!isBlock) {
        const bool opensBody = StartsWithCaseless(FData, FLen, FPos, QLatin1StringView("body"));
        GatherUntil(u'>', FLen);
        if (FPos < FLen)
            ++FPos; // past ">"
        const bool selfClosing = FCurWord.endsWith(u'/');
        if (StackCurWord()) {
            if (selfClosing) {
                if (OnTagClose)
                    OnTagClose(*this, hetTag, *FTags.back());
                PopTop();
            } else {
                if (opensBody)
                    FInBody = true;
                if (OnTagOpen)
                    OnTagOpen(*this, hetTag, *FTags.back());
            }
        }
    }
    FInAttribute = false;
    FInQuote = false;
}

void TvqHTMLSAXParser::ReadClosingTag() {
    FInAttribute = false;
    FInQuote = false;
    GatherUntil(u'>', FLen);
    if (FPos < FLen)
        ++FPos;            // past ">"
    FCurWord.remove(0, 1); // the "/"
    const qsizetype nameLength = LeadingNameLength(FCurWord);
    if (nameLength == 0)
        return;
    FNameBuffer.truncate(0);
    FNameBuffer.append(FCurWord.constData(), nameLength);
    const QString& name = LowerCased(FNameBuffer);
    // A closing tag closes the topmost open element of its name, and with it whatever was left
    // open above (void elements such as br never get a closing tag of their own). A closing tag
    // with nothing to close is ignored: stray end tags are common and must not lose the context.
    const qsizetype index = TopIndexOf(name, qsizetype(FTags.size()));
    if (index < 0)
        return;
    if (OnTagClose)
        OnTagClose(*this, hetTag, *FTags[std::size_t(index)]);
    UnwindTo(std::size_t(index));
}

void TvqHTMLSAXParser::ReadUntil(TDelimiter ADelimiter, bool ADecoded, TvqHSPElementType AKind) {
    qsizetype end = FindDelimiter(ADelimiter, FPos);
    qsizetype delimiterLength = DelimiterTexts[ADelimiter].size();
    if (end < 0) {
        // An unterminated block ends with its opening tag; what follows is read as markup.
        end = FindDelimiter(dlGreater, FPos);
        delimiterLength = 1;
    }
    FCurWord.truncate(0); // keeps the buffer
    if (end < 0) {
        FPos = FLen; // no ">" either: the rest of the text is the unfinished tag
        return;
    }
    if (ADecoded)
        GatherUntil(0, end);
    else
        FCurWord.append(FData + FPos, end - FPos);
    FPos = end + delimiterLength;
    if (OnTagClose && StackCurWord()) {
        OnTagClose(*this, AKind, *FTags.back());
        PopTop();
    }
}

void TvqHTMLSAXParser::GatherUntil(char16_t AStop, qsizetype ALimit) {
    // AStop 0 means no stop character: a NUL in the text is read like any other character.
    const bool hasStop = AStop != 0;
    // The characters that end a plain run: the stop character and those ReadChar translates.
    bool special[128] = {};
    special[u'&'] = special[u'\\'] = true;
    if (FInAttribute)
        special[u'"'] = special[u'\''] = true;
    else
        special[u'\r'] = special[u'\n'] = true;
    if (hasStop && AStop < 128)
        special[AStop] = true;
    while (FPos < ALimit) {
        qsizetype run = FPos;
        while (run < ALimit) {
            const char16_t c = FData[run].unicode();
            if (c < 128 ? special[c] : (hasStop && c == AStop))
                break;
            ++run;
        }
        if (run > FPos) {
            FCurWord.append(FData + FPos, run - FPos);
            FPos = run;
        }
        if (FPos >= ALimit || (hasStop && FData[FPos] == AStop))
            return;
        ReadChar(ALimit);
    }
}

void TvqHTMLSAXParser::ReadChar(qsizetype ALimit) {
    const QChar c = FData[FPos];
    const char16_t u = c.unicode();
    if (!FInAttribute && (u == u'\r' || u == u'\n')) {
        while (FPos < ALimit && (FData[FPos] == u'\r' || FData[FPos] == u'\n'))
            ++FPos;
        FCurWord += u' ';
        return;
    }
    if (FInAttribute && (u == u'"' || u == u'\'')) {
        if (!FInQuote) {
            FInQuote = true;
            FQuoteChar = c;
        } else if (c == FQuoteChar) {
            FInQuote = false;
        }
    } else if (u == u'&' && !FInQuote) {
        const qsizetype used = DecodeReference(QStringView(FData + FPos, ALimit - FPos), FCurWord);
        if (used > 0) {
            FPos += used;
            return;
        }
    } else if (u == u'\\' && ALimit - FPos >= 6 && FData[FPos + 1] == u'u') {
        int value = 0;
        int k = 2;
        for (; k < 6; ++k) {
            const int d = VqHexDigitValue(FData[FPos + k].unicode());
            if (d < 0)
                break;
            value = value * 16 + d;
        }
        if (k == 6) {
            FCurWord += QChar(char16_t(value));
            FPos += 6;
            return;
        }
    }
    FCurWord += c;
    ++FPos;
}

qsizetype TvqHTMLSAXParser::FindDelimiter(TDelimiter ADelimiter, qsizetype AFrom) {
    // The text does not change during a parse, so an earlier search answers every later one that
    // starts at or after its start and not past its find: an unterminated block is never searched
    // for twice over the same text, which keeps a page of unclosed <script> tags linear.
    TSearchCache& c = FSearch[ADelimiter];
    if (c.From >= 0 && AFrom >= c.From && (c.At < 0 || c.At >= AFrom))
        return c.At;
    c.From = AFrom;
    c.At = FindCaseless(FData, FLen, AFrom, DelimiterTexts[ADelimiter]);
    return c.At;
}

bool TvqHTMLSAXParser::StackCurWord() {
    if (FCurWord.isEmpty())
        return false;
    auto entry = std::make_unique<TvqHSPTagInfo>();
    entry->Text = QString(FCurWord.constData(), FCurWord.size()); // a copy of its own: FCurWord is reused
    const QChar* d = entry->Text.constData();
    const qsizetype n = entry->Text.size();
    qsizetype i = LeadingNameLength(entry->Text);
    FCurTag = entry->Text.left(i);
    entry->Tag = FCurTag;
    LowerCased(entry->Tag);
    ++i; // the character after the name
    while (i < n) {
        while (i < n && d[i].isSpace())
            ++i;
        const qsizetype nameStart = i;
        while (i < n && !d[i].isSpace() && d[i] != u'=')
            ++i;
        QString attribute(d + nameStart, i - nameStart);
        // A name without a value borrows the value of the next "=": the callers expect
        // '<option selected value=2>' to give "selected=2".
        while (i < n && d[i] != u'=')
            ++i;
        if (i < n) {
            attribute += u'=';
            ++i;
        }
        while (i < n && d[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const qsizetype valueStart = (d[i] == u'"' || d[i] == u'\'') ? i + 1 : i;
        entry->QuotedValues.append(valueStart > i);
        if (valueStart > i) {
            const QChar quote = d[i];
            i = valueStart;
            while (i < n && d[i] != quote)
                ++i;
            attribute.append(d + valueStart, i - valueStart);
            if (i < n)
                ++i;
        } else {
            while (i < n && !d[i].isSpace())
                ++i;
            attribute.append(d + valueStart, i - valueStart);
        }
        entry->Attributes.append(attribute);
    }
    const int id = TagId(entry->Tag);
    FBelowSame.push_back(FTopById[std::size_t(id)]);
    FTopById[std::size_t(id)] = qsizetype(FTags.size());
    FEntryIds.push_back(id);
    FTags.push_back(std::move(entry));
    return true;
}

int TvqHTMLSAXParser::TagId(const QString& ATag) {
    auto it = FTagIds.constFind(ATag);
    if (it != FTagIds.cend())
        return *it;
    const int id = int(FTopById.size());
    FTagIds.insert(ATag, id);
    FTopById.push_back(-1);
    return id;
}

void TvqHTMLSAXParser::PopTop() {
    if (FTags.empty())
        return;
    FTopById[std::size_t(FEntryIds.back())] = FBelowSame.back();
    FEntryIds.pop_back();
    FBelowSame.pop_back();
    FTags.pop_back();
}

void TvqHTMLSAXParser::UnwindTo(std::size_t AIndex) {
    while (FTags.size() > AIndex)
        PopTop();
}

void TvqHTMLSAXParser::ClearStack() {
    FTags.clear();
    FEntryIds.clear();
    FBelowSame.clear();
    FTagIds.clear();
    FTopById.clear();
    // The block names take the first ids, so InBlock needs no lookups.
    for (const QString& name : BlockTags)
        TagId(name);
}

qsizetype TvqHTMLSAXParser::TopIndexOf(int AId, qsizetype ABelow) const {
    if (AId < 0 || std::size_t(AId) >= FTopById.size())
        return -1;
    qsizetype index = FTopById[std::size_t(AId)];
    while (index >= 0 && index >= ABelow) // only the top entry can lie at or above ABelow
        index = FBelowSame[std::size_t(index)];
    return index;
}

qsizetype TvqHTMLSAXParser::TopIndexOf(const QString& AName, qsizetype ABelow) const {
    auto it = FTagIds.constFind(AName);
    return it == FTagIds.cend() ? -1 : TopIndexOf(*it, ABelow);
}

QString TvqHTMLSAXParser::CurTag() const {
    return FTags.empty() ? QString() : FTags.back()->Tag.toLower();
}

QStringList* TvqHTMLSAXParser::CurAttributes() const {
    return FTags.empty() ? nullptr : &FTags.back()->Attributes;
}

TvqHSPTagInfo* TvqHTMLSAXParser::FindOpenTag(const QString& AName) const {
    const qsizetype index = TopIndexOf(AName, qsizetype(FTags.size()));
    return index < 0 ? nullptr : FTags[std::size_t(index)].get();
}

bool TvqHTMLSAXParser::InTag(const QString& AName) const {
    // The bottom entry (the document's root) does not count.
    return TopIndexOf(AName, qsizetype(FTags.size())) >= 1;
}

bool TvqHTMLSAXParser::InBlock(bool ASkipTop) const {
    const qsizetype below = qsizetype(FTags.size()) - (ASkipTop ? 1 : 0);
    for (int id = 0; id < int(std::size(BlockTags)); ++id)
        if (TopIndexOf(id, below) >= 1)
            return true;
    return false;
}

int TvqHTMLSAXParser::InnermostHeadingLevel() const {
    // h1..h6 take the ids after the other block names (ClearStack).
    constexpr int firstHeadingId = 6;
    const qsizetype below = qsizetype(FTags.size());
    qsizetype best = 0;
    int level = 0;
    for (int l = 1; l <= 6; ++l) {
        const qsizetype index = TopIndexOf(firstHeadingId + l - 1, below);
        if (index >= 1 && index > best) {
            best = index;
            level = l;
        }
    }
    return level;
}

void TvqHTMLSAXParser::RemoveClipboardHeader() {
    const qsizetype at = FText.indexOf(QLatin1StringView("SourceURL:"));
    if (at < 0)
        return;
    qsizetype end = at;
    while (end < FText.size() && FText[end] != u'\r' && FText[end] != u'\n')
        ++end;
    if (end >= FText.size())
        return; // no line end: not a header we know
    if (FText[end] == u'\r' && end + 1 < FText.size() && FText[end + 1] == u'\n')
        ++end;
    FText.remove(0, end + 1);
}

void TvqHTMLSAXParser::RemoveBody() {
    const qsizetype at = FText.indexOf(QLatin1StringView("<body"));
    if (at >= 0)
        FText.truncate(at);
}

QString TvqHTMLSAXParser::HTMLDecode(QStringView AText) {
    QString out;
    out.reserve(AText.size());
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n) {
        const qsizetype amp = AText.indexOf(u'&', i);
        if (amp < 0) {
            out.append(AText.mid(i));
            break;
        }
        out.append(AText.mid(i, amp - i));
        const qsizetype used = DecodeReference(AText.mid(amp), out);
        if (used > 0) {
            i = amp + used;
        } else {
            out += u'&';
            i = amp + 1;
        }
    }
    return out;
}
