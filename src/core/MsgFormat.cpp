/*
 * Walks the format once, copying plain characters and replacing each "%" specifier with the text
 * of the next argument, in order. Pad widens a piece to a field width, and Digits zero-fills
 * integer digits to a precision. A malformed or unknown specifier, a width or precision over
 * MaxWidth, or a kind or count mismatch with the arguments makes the whole result nullopt, never
 * partial text.
 */
#include "core/MsgFormat.h"

#include <cmath>

namespace {

// Width is a minimum: text already that wide is returned uncut, and "ab" at width 5 right-aligned
// becomes "   ab".
QString Pad(const QString& AText, int AWidth, bool ALeft) {
    if (AWidth <= AText.size())
        return AText;
    const QString fill(AWidth - AText.size(), QLatin1Char(' '));
    return ALeft ? AText + fill : fill + AText;
}

// Zeros go in before the sign, so magnitude "7", negative, precision 3 gives "-007".
QString Digits(const QString& ASignless, bool ANegative, int APrecision) {
    QString d = ASignless;
    if (APrecision > d.size())
        d.prepend(QString(APrecision - d.size(), QLatin1Char('0')));
    return ANegative ? QLatin1Char('-') + d : d;
}

} // namespace

std::optional<QString> VqFormatMsg(const QString& AFormat, const std::vector<TvqFmtArg>& AArgs,
                                   const QLocale& ALocale) {
    constexpr int MaxWidth = 1024; // a width is a layout hint, never a way to allocate memory
    QString out;
    out.reserve(AFormat.size() + 16);
    std::size_t next = 0;
    const qsizetype n = AFormat.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = AFormat[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // A "%" at the very end has no conversion letter.
        if (++i >= n)
            return std::nullopt;
        if (AFormat[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        bool left = false;
        if (AFormat[i] == QLatin1Char('-')) {
            left = true;
            if (++i >= n)
                return std::nullopt;
        }
        int width = 0;
        // isDigit also accepts non-ASCII digits; the check below 128 keeps only '0' to '9', whose
        // code minus '0' is the digit.
        while (i < n && AFormat[i].isDigit() && AFormat[i].unicode() < 128) {
            width = width * 10 + (AFormat[i].unicode() - '0');
            if (width > MaxWidth)
                return std::nullopt;
            ++i;
        }
        int precision = -1;
        if (i < n && AFormat[i] == QLatin1Char('.')) {
            ++i;
            // A "." with no digits after it means precision 0.
            precision = 0;
            while (i < n && AFormat[i].isDigit() && AFormat[i].unicode() < 128) {
                precision = precision * 10 + (AFormat[i].unicode() - '0');
                if (precision > MaxWidth)
                    return std::nullopt;
                ++i;
            }
        }
        // Running out of format or of arguments before the conversion letter is a mismatch.
        if (i >= n || next >= AArgs.size())
            return std::nullopt;
        const TvqFmtArg& arg = AArgs[next++];
        QString piece;
        // Lower-casing merges the cases for the switch; each case then checks the exact letter, so
        // "%D", "%S" and "%F" fail.
        switch (AFormat[i].toLower().unicode()) {
        case 'd':
            if (AFormat[i] != QLatin1Char('d'))
                return std::nullopt;
            if (arg.Kind() == TvqFmtArg::fkInt) {
                const qint64 v = arg.Int();
                // The magnitude is taken in unsigned arithmetic so that negating the most negative
                // qint64 cannot overflow.
                const quint64 mag = v < 0 ? 0ULL - static_cast<quint64>(v) : static_cast<quint64>(v);
                piece = Digits(QString::number(mag), v < 0, precision);
            } else if (arg.Kind() == TvqFmtArg::fkUInt) {
                piece = Digits(QString::number(arg.UInt()), false, precision);
            } else {
                return std::nullopt;
            }
            break;
        case 's':
            if (AFormat[i] != QLatin1Char('s') || arg.Kind() != TvqFmtArg::fkText)
                return std::nullopt;
            // For text, precision is a maximum length: "%.3s" of "abcdef" gives "abc".
            piece = precision >= 0 ? arg.Text().left(precision) : arg.Text();
            break;
        case 'f': {
            if (AFormat[i] != QLatin1Char('f'))
                return std::nullopt;
            double v = 0;
            if (arg.Kind() == TvqFmtArg::fkFloat)
                v = arg.Float();
            else if (arg.Kind() == TvqFmtArg::fkInt)
                v = static_cast<double>(arg.Int());
            else if (arg.Kind() == TvqFmtArg::fkUInt)
                v = static_cast<double>(arg.UInt());
            else
                return std::nullopt;
            QLocale l = ALocale;
            l.setNumberOptions(QLocale::OmitGroupSeparator);
            // Finite values default to 2 decimals, so 3.14159 gives "3.14" with ALocale's
            // separator; NaN and infinities skip the locale and print as fixed words.
            piece = std::isfinite(v)
                        ? l.toString(v, 'f', precision < 0 ? 2 : precision)
                        : (std::isnan(v) ? QStringLiteral("NAN")
                                         : (v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF")));
            break;
        }
        default:
            return std::nullopt;
        }
        out += Pad(piece, width, left);
    }
    // Arguments left over are a mismatch too.
    if (next != AArgs.size())
        return std::nullopt;
    return out;
}
