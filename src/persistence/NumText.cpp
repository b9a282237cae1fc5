/*
 * Converts integers and doubles to and from text with std::to_chars and std::from_chars, which
 * ignore the locale, and quotes text as an SQL string literal.
 */
#include "persistence/NumText.h"

#include <charconv>
#include <cmath>

QString VqIntToText(int64_t AValue) {
    // 32 bytes hold any 64-bit value, which takes at most 20 characters including a sign.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, AValue);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString VqUIntToText(uint64_t AValue) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, AValue);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString VqFloatToText(double AValue) {
    char buf[64];
    // With 15 significant digits, 0.1+0.2 is written as 0.3, so values needing 17 digits do not
    // survive a round trip exactly.
    const auto r = std::to_chars(buf, buf + sizeof buf, AValue, std::chars_format::general, 15);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

std::optional<int64_t> VqTextToInt(const QString& AText) {
    const QByteArray a = AText.trimmed().toLatin1();
    const char* b = a.constData();
    const char* e = b + a.size();
    // from_chars rejects a leading '+', so it is skipped here; a '-' is handled by from_chars
    // itself.
    if (b != e && *b == '+')
        ++b;
    int64_t v = 0;
    const auto r = std::from_chars(b, e, v);
    // Rejects trailing text, overflow and empty input, e.g. "12a", "+" or "".
    if (r.ec != std::errc() || r.ptr != e || b == e)
        return std::nullopt;
    return v;
}

// No '+' is skipped here, so "+5" yields nothing, and from_chars rejects a '-' for an unsigned
// target.
std::optional<uint64_t> VqTextToUInt(const QString& AText) {
    const QByteArray a = AText.trimmed().toLatin1();
    const char* b = a.constData();
    const char* e = b + a.size();
    uint64_t v = 0;
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e || b == e)
        return std::nullopt;
    return v;
}

QString VqSqlQuote(const QString& AText) {
    QString s;
    s.reserve(AText.size() + 2);
    s += QLatin1Char('\'');
    // Example: it's becomes 'it''s'.
    for (QChar c : AText) {
        if (c.unicode() == 0)
            continue;
        if (c == QLatin1Char('\''))
            s += QLatin1Char('\'');
        s += c;
    }
    s += QLatin1Char('\'');
    return s;
}
