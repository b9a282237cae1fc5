/*
 * Renders a paragraph style as a diagnostic string and converts between a style's font flags and
 * the four booleans of an import style description; InitFromStyle and Style round-trip the bold,
 * italic, underline and strike-out bits.
 */
#include "richtext/RTStyle.h"

QString TvqRTStyle::ToString() const {
    QString s = StyleName + QStringLiteral(" (") + Font.Family + QLatin1Char(',') +
                QString::number(double(Font.Size)) + QStringLiteral("px");
    if (Font.Style != 0) {
        s += QStringLiteral(",[");
        if (Font.Style & vqFontStyleBit(fsBold))
            s += QStringLiteral("Bold ");
        if (Font.Style & vqFontStyleBit(fsItalic))
            s += QStringLiteral("Italic ");
        if (Font.Style & vqFontStyleBit(fsUnderline))
            s += QStringLiteral("Underline ");
        if (Font.Style & vqFontStyleBit(fsStrikeOut))
            s += QStringLiteral("StrikeOut ");
        s += QLatin1Char(']');
    }
    // The colour is padded to eight uppercase hex digits, so the default 0xFF000000 gives
    // ",#FF000000)".
    s += QStringLiteral(",#") + QStringLiteral("%1").arg(Color, 8, 16, QLatin1Char('0')).toUpper() +
         QLatin1Char(')');
    return s;
}

void RStyleInfo::InitFromStyle(const TvqRTStyle& AStyle) {
    HeadingLevel = 0;
    // Only the one character after 'H' is read: "H2" gives level 2, "H12" gives 1, and "Heading"
    // gives 0.
    if (AStyle.StyleName.size() >= 2 && AStyle.StyleName.at(0) == QLatin1Char('H') &&
        AStyle.StyleName.at(1).isDigit())
        HeadingLevel = AStyle.StyleName.at(1).digitValue();
    StyleBold = AStyle.Font.Style & vqFontStyleBit(fsBold);
    StyleItalic = AStyle.Font.Style & vqFontStyleBit(fsItalic);
    StyleUnderline = AStyle.Font.Style & vqFontStyleBit(fsUnderline);
    StyleStrikeOut = AStyle.Font.Style & vqFontStyleBit(fsStrikeOut);
    Color = AStyle.Color;
}

// Rebuilds the flag set from the four booleans alone; Text, HeadingLevel and Color play no part.
TvqFontStyles RStyleInfo::Style() const {
    TvqFontStyles s = 0;
    if (StyleBold)
        s |= vqFontStyleBit(fsBold);
    if (StyleItalic)
        s |= vqFontStyleBit(fsItalic);
    if (StyleUnderline)
        s |= vqFontStyleBit(fsUnderline);
    if (StyleStrikeOut)
        s |= vqFontStyleBit(fsStrikeOut);
    return s;
}
