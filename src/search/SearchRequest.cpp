/*
 * Turns query text into a TSearchRequest and builds the SQL and HTTP pieces for its keywords.
 * VqSplitQueryItems cuts the text into items, BuildSearchRequest sorts each item into a keyword or
 * a filter by the key before its first "=", and the keyword helpers make the term condition and
 * the group condition for the search's SQL, with every word passed through VqSqlQuote. Tag lookups
 * for "type=" go through the tag source the caller passes.
 */
#include "search/SearchRequest.h"

#include <QStringBuilder>

#include <cmath>

using namespace VqFileTypes;

namespace {

// Tries unsigned first so keys above the signed range still parse; "-1" then falls back to signed
// and wraps to the largest unsigned value. For "abc" it returns false and leaves AValue unchanged.
bool ParseUInt64(const QString& AText, std::uint64_t& AValue) {
    bool ok = false;
    const qulonglong v = AText.toULongLong(&ok);
    if (ok) {
        AValue = v;
        return true;
    }
    // Keys are unsigned, but a negative one ("-1", which matches nothing) is still a number.
    const qlonglong s = AText.toLongLong(&ok);
    if (ok)
        AValue = std::uint64_t(s);
    return ok;
}

// Splits on commas, trims each part and drops empty ones: " 4, ,8," gives "4" and "8".
QStringList SplitCommaList(const QString& AValue) {
    QStringList parts;
    for (const QString& part : AValue.split(QLatin1Char(','))) {
        const QString p = part.trimmed();
        if (!p.isEmpty())
            parts << p;
    }
    return parts;
}

// Every other byte, including every byte of a multi-byte UTF-8 character, is escaped by the
// encoder.
bool IsQueryUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '$' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '@' ||
           c == '_';
}

// One word's condition on the term column. Terms are stored lower-case, so a range on the binary
// term index finds the same terms as a prefix "like" would, without reading the whole table.
QString WordCondition(const QString& AWord) {
    // The length counts code points, not UTF-16 units. "cat" allows terms up to 5 long, so "cats"
    // and "cater" match but "catchy" does not.
    const qsizetype length = AWord.toUcs4().size();
    // The word enters the SQL only as a quoted literal.
    const QString q = VqSqlQuote(AWord);
    return QStringLiteral("(term>=") % q % QStringLiteral(" and term<") % q %
           QStringLiteral("||char(1114111) and length(term)<=") % QString::number(length + 2) %
           QLatin1Char(')');
}

} // namespace

QString TSearchRequest::TagsAsCommaSeparatedList() const {
    // No tags give an empty string.
    QStringList parts;
    for (std::uint64_t key : Tags)
        parts << QString::number(key);
    return parts.join(QStringLiteral(", "));
}

QString TSearchRequest::KeywordsAsString(const QString& ASeparator, bool AEncode, bool AQuote) const {
    QStringList parts;
    for (const QString& k : Keywords) {
        // Encoding comes before quoting, so with both set the literal holds the encoded text.
        QString v = AEncode ? VqUrlEncodeQueryWord(k) : k;
        parts << (AQuote ? VqSqlQuote(v) : v);
    }
    return parts.join(ASeparator);
}

QStringList VqSplitQueryItems(const QString& AQuery) {
    QStringList items;
    QString current;
    bool inQuotes = false;
    auto flush = [&] {
        const QString item = current.trimmed();
        if (!item.isEmpty())
            items << item;
        current.clear();
    };
    // `say "big red" dog` gives "say", "big red" and "dog"; an unclosed quote runs to the end of
    // the query.
    for (QChar c : AQuery) {
        if (c == QLatin1Char('"')) {
            // A quote closes the item it ends and opens a new one.
            flush();
            inQuotes = !inQuotes;
        } else if (c.isSpace() && !inQuotes) {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return items;
}

TSearchRequest BuildSearchRequest(const QString& AQuery, const ISearchTagSource* ATags, double ANow) {
    TSearchRequest r;
    for (const QString& item : VqSplitQueryItems(AQuery)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // An item with no "=" is a keyword, including a phrase taken from quotes.
        if (eq < 0) {
            // A phrase's inner white space is kept as single blanks.
            r.Keywords << item.toLower().simplified();
            continue;
        }
        // Only the first "=" splits, so the value may hold more of them; keys are compared with
        // case, so "Tag=" is not "tag=".
        const QString key = item.left(eq);
        const QString value = item.mid(eq + 1);
        if (key == QLatin1String("tag")) {
            for (const QString& part : SplitCommaList(value)) {
                std::uint64_t k = 0;
                // One bad part rejects the whole query. Repeated "tag=" items add up rather than
                // replace each other.
                if (!ParseUInt64(part, k))
                    throw EvqSearchQueryError("'" + part.toStdString() + "' is not a valid tag key");
                r.Tags.push_back(k);
            }
        } else if (key == QLatin1String("type")) {
            if (!ATags)
                continue;
            // Each name matches every document-type tag whose label contains it, ignoring case, so
            // one name can add several types.
            const std::vector<TSearchTagInfo> types = ATags->DocumentTypeTags();
            for (const QString& part : SplitCommaList(value)) {
                const QString name = part.toLower();
                for (const TSearchTagInfo& tag : types)
                    if (tag.Label.toLower().contains(name))
                        r.NoteTypes.push_back(tag.Key);
            }
        } else if (key == QLatin1String("origin")) {
            const QString v = value.trimmed();
            // An empty value or "*" turns on all three origins; otherwise only the listed ones are
            // on, and any other word is ignored, so "origin=web" leaves all three off.
            if (v.isEmpty() || v == QLatin1String("*")) {
                r.OriginNote = r.OriginWeb = r.OriginFile = true;
            } else {
                const QStringList parts = SplitCommaList(v);
                r.OriginNote = parts.contains(QStringLiteral("note"), Qt::CaseInsensitive);
                r.OriginWeb = parts.contains(QStringLiteral("http"), Qt::CaseInsensitive);
                r.OriginFile = parts.contains(QStringLiteral("file"), Qt::CaseInsensitive);
            }
        } else if (key == QLatin1String("age")) {
            const QString v = value.trimmed();
            if (v.isEmpty()) {
                r.MaxDate = 0;
            } else {
                bool ok = false;
                const int days = v.toInt(&ok);
                // Anything but a whole number of days ("<abc", "<1.5") leaves the age as it was.
                if (ok)
                    r.MaxDate = ANow - days;
            }
        } else if (key == QLatin1String("file")) {
            for (const QString& part : SplitCommaList(value)) {
                bool ok = false;
                // A number keeps only its low byte, and only 0 to 15 then fit the bit set: "260"
                // is read as 4, while "300" gives 44 and is dropped.
                const qlonglong n = part.toLongLong(&ok);
                if (ok) {
                    const int low = int(std::uint64_t(n) & 0xFF);
                    if (low <= 15)
                        r.AddFileType(low);
                } else {
                    // A non-number is looked up as an extension, lower-cased and with a dot added;
                    // an unknown type is not added.
                    const TResFileType t =
                        TFileParserSvc::FileTypeOfExtension(QLatin1Char('.') + part.toLower());
                    if (t != ftUnknown)
                        r.AddFileType(t);
                }
            }
        } else if (key == QLatin1String("anytag")) {
            // Any other value, "True" or "1" included, turns the operator off.
            r.TagsOperatorOR = value == QLatin1String("true") || value == QLatin1String("yes") ||
                               value == QLatin1String("y");
        } else if (key == QLatin1String("special")) {
            // A recognized special value stops the reading, and the items after it are not looked
            // at; an unrecognized one is ignored.
            if (value == QLatin1String("recent")) {
                r.SpecialQuery = sqRecent;
                break;
            }
            if (value == QLatin1String("todo")) {
                r.SpecialQuery = sqTODO;
                break;
            }
        }
        // "templ", "author" and unknown keys are accepted and change nothing.
    }
    return r;
}

QString VqUrlEncodeQueryWord(const QString& AText) {
    // Each escaped byte is written as its high four bits and then its low four bits: "é" is two
    // bytes in UTF-8 and gives "%c3%a9".
    static const char Hex[] = "0123456789abcdef";
    QString out;
    for (char c : AText.toUtf8()) {
        // Blanks are tested first, as a blank is not in the unreserved set.
        if (c == ' ') {
            out += QLatin1Char('+');
        } else if (IsQueryUnreserved(c)) {
            out += QLatin1Char(c);
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(Hex[b >> 4]);
            out += QLatin1Char(Hex[b & 0x0F]);
        }
    }
    return out;
}

QStringList VqKeywordWords(const QString& AKeyword) {
    // Runs of blanks are skipped; keywords from BuildSearchRequest already hold single ones.
    return AKeyword.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Every word of every keyword becomes one alternative: the keywords "tea" and "big red" give three
// word conditions joined by " or ".
QString VqKeywordCondition(const QStringList& AKeywords) {
    QStringList parts;
    for (const QString& k : AKeywords)
        for (const QString& w : VqKeywordWords(k))
            parts << WordCondition(w);
    return parts.join(QStringLiteral(" or "));
}

QString VqKeywordHavingClause(const QStringList& AKeywords) {
    // Without a phrase, any matching term is enough for a group.
    bool anyPhrase = false;
    for (const QString& k : AKeywords)
        anyPhrase = anyPhrase || VqKeywordWords(k).size() > 1;
    if (!anyPhrase)
        return QStringLiteral("count(1)>0");
    QStringList alternatives;
    for (const QString& k : AKeywords) {
        QStringList all;
        for (const QString& w : VqKeywordWords(k))
            all << QStringLiteral("max(") % WordCondition(w) % QStringLiteral(")=1");
        // A keyword with no words adds nothing; "tea" and "big red" give the tea test or the
        // big-and-red test.
        if (!all.isEmpty())
            alternatives << QLatin1Char('(') % all.join(QStringLiteral(" and ")) % QLatin1Char(')');
    }
    return alternatives.join(QStringLiteral(" or "));
}
