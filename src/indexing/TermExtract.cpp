/*
 * Splits text into words and adds each word as a lower-cased term with a weight to a TTermWeights
 * map. VqExtractTerms walks the UTF-16 text by code point and cuts a word at each character that
 * is not a letter or digit. AddTerm then drops words shorter than three units or that read as a
 * 64-bit integer, doubles the weight when the first letter is upper-case, and caps the sum at
 * VqMaxTermWeight. VqSplitTagLabel separately splits a tag label into its parts.
 */
#include "indexing/TermExtract.h"
#include "markup/HexDigit.h"

#include <QStringList>

#include <algorithm>

namespace {

// The ASCII range takes a fast path, and above 0x7F Qt's letter and digit categories decide;
// underscore and hyphen therefore end a word.
bool IsWordChar(char32_t ACode) {
    if (ACode < 0x80) // most text: no table lookup
        return (ACode >= 'a' && ACode <= 'z') || (ACode >= 'A' && ACode <= 'Z') ||
               (ACode >= '0' && ACode <= '9');
    return QChar::isLetter(ACode) || QChar::isDigit(ACode);
}

bool IsAsciiDigit(QChar AChar) {
    return AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9');
}

bool WordIsInt64(QStringView AWord);

// The word is lower-cased into ABuffer, which is reused from word to word: a word already
// counted then costs no allocation.
void AddTerm(QStringView AWord, int AWeight, TTermWeights& ATerms, QString& ABuffer) {
    // The size counts UTF-16 units. "ab" is dropped, "abc" is kept, and "123" is dropped as an
    // integer.
    if (AWord.size() < 3 || WordIsInt64(AWord))
        return;
    int weight = AWeight;
    // A surrogate pair is decoded first, so an upper-case letter outside the Basic Multilingual
    // Plane also doubles the weight.
    const char32_t first = AWord.at(0).isHighSurrogate() && AWord.size() > 1
                               ? QChar::surrogateToUcs4(AWord.at(0), AWord.at(1))
                               : AWord.at(0).unicode();
    // Example: "Paris" at weight 1 becomes weight 2 and is stored as "paris".
    if (first < 0x80 ? (first >= 'A' && first <= 'Z') : QChar::isUpper(first))
        weight *= 2;
    bool ascii = true;
    for (const QChar c : AWord)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    // Pure-ASCII words are lower-cased by hand into the buffer; other words go through toLower,
    // which may change the length.
    if (ascii) {
        ABuffer.resize(AWord.size());
        QChar* out = ABuffer.data();
        for (qsizetype k = 0; k < AWord.size(); ++k) {
            const char16_t c = AWord.at(k).unicode();
            out[k] = QChar(c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c);
        }
    } else {
        ABuffer = AWord.toString().toLower();
    }
    // Repeated words add their weights, and a term seen often stays at VqMaxTermWeight instead of
    // growing.
    auto it = ATerms.find(ABuffer);
    if (it == ATerms.end())
        ATerms.insert(ABuffer, std::min(weight, VqMaxTermWeight));
    else
        *it = std::min(*it + weight, VqMaxTermWeight);
}

// Decimal words are compared with INT64_MAX by length, then digit by digit. "9223372036854775807"
// is an integer, while "09223372036854775808" has 19 significant digits and sorts above it, so it
// stays a term. Signs are never accepted.
bool WordIsInt64(QStringView AWord) {
    if (AWord.isEmpty())
        return false;
    if (std::all_of(AWord.begin(), AWord.end(), IsAsciiDigit)) {
        // Compare against the largest value digit by digit, past the leading zeros.
        static const QString max = QStringLiteral("9223372036854775807");
        qsizetype start = 0;
        // The loop stops before the last digit, so "000" reduces to "0" rather than to nothing.
        while (start < AWord.size() - 1 && AWord.at(start) == QLatin1Char('0'))
            ++start;
        const QStringView digits = AWord.mid(start);
        if (digits.size() != max.size())
            return digits.size() < max.size();
        return digits.compare(max) <= 0;
    }
    // Hexadecimal: "x1F" or "0x1F"; up to 16 significant digits fit 64 bits.
    qsizetype pos = 0;
    // A prefix is required. "0x" alone and "x" alone fall through to false, while "0x00ff" has 2
    // significant digits and counts as an integer.
    if (AWord.size() > 2 && AWord.at(0) == QLatin1Char('0') &&
        (AWord.at(1) == QLatin1Char('x') || AWord.at(1) == QLatin1Char('X')))
        pos = 2;
    else if (AWord.size() > 1 && (AWord.at(0) == QLatin1Char('x') || AWord.at(0) == QLatin1Char('X')))
        pos = 1;
    else
        return false;
    int significant = 0;
    for (qsizetype i = pos; i < AWord.size(); ++i) {
        const int v = VqHexDigitValue(AWord.at(i).unicode());
        if (v < 0)
            return false;
        if (significant > 0 || v != 0)
            ++significant;
    }
    return significant <= 16;
}

} // namespace

bool VqWordIsInt64(const QString& AWord) {
    return WordIsInt64(AWord);
}

// Start holds the current word's first unit, or -1 between words. An unpaired surrogate is read as
// its own unit, which is not a letter or digit, so it ends a word.
void VqExtractTerms(const QString& AText, int AWeight, TTermWeights& ATerms) {
    const qsizetype n = AText.size();
    QString buffer;
    qsizetype start = -1;
    qsizetype i = 0;
    while (i < n) {
        char32_t code = AText.at(i).unicode();
        int len = 1;
        if (AText.at(i).isHighSurrogate() && i + 1 < n && AText.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(AText.at(i), AText.at(i + 1));
            len = 2;
        }
        if (IsWordChar(code)) {
            if (start < 0)
                start = i;
        } else if (start >= 0) {
            AddTerm(QStringView(AText).mid(start, i - start), AWeight, ATerms, buffer);
            start = -1;
        }
        i += len;
    }
    // Adds the word that runs to the end of the text.
    if (start >= 0)
        AddTerm(QStringView(AText).mid(start), AWeight, ATerms, buffer);
}

// Splits at each character that is not a letter or number, before each upper-case letter, and
// where digits meet letters. "myTag2" gives "my", "Tag", "2", and "ABC" gives "A", "B", "C".
QStringList VqSplitTagLabel(const QString& ALabel) {
    QStringList words;
    QString current;
    auto flush = [&] {
        if (!current.isEmpty())
            words << current;
        current.clear();
    };
    for (const QChar c : ALabel) {
        if (!c.isLetterOrNumber()) {
            flush();
            continue;
        }
        if (!current.isEmpty()) {
            const QChar last = current.back();
            const bool digitEdge = c.isDigit() != last.isDigit();
            if (c.isUpper() || digitEdge)
                flush();
        }
        current += c;
    }
    flush();
    return words;
}
