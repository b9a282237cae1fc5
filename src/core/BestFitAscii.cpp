/*
 * Turns text into 7-bit ASCII one code point at a time: ASCII passes through unchanged, and any
 * other code point is decomposed by compatibility normalization, with its ASCII pieces kept,
 * combining marks dropped and each other piece replaced by "?".
 */
#include "core/BestFitAscii.h"

QString VqBestFitAscii(const QString& AText) {
    QString out;
    out.reserve(AText.size());
    for (qsizetype i = 0; i < AText.size();) {
        char32_t cp = AText.at(i).unicode();
        qsizetype len = 1;
        // Only a valid surrogate pair is joined into one code point; a lone high surrogate stays a
        // single unit and goes through the non-ASCII branch by itself.
        if (QChar::isHighSurrogate(cp) && i + 1 < AText.size() && AText.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(AText.at(i), AText.at(i + 1));
            len = 2;
        }
        if (cp < 0x80) {
            out += QChar(char16_t(cp));
        } else {
            // Only this one code point is normalized, not the whole text, so a decomposition never
            // merges with its neighbours; "Å" gives "A" plus a combining ring, which leaves "A".
            const QString decomposed = AText.mid(i, len).normalized(QString::NormalizationForm_KD);
            bool any = false;
            for (qsizetype k = 0; k < decomposed.size(); ++k) {
                const QChar c = decomposed.at(k);
                if (c.unicode() < 0x80) {
                    out += c;
                    any = true;
                } else if (c.category() == QChar::Mark_NonSpacing ||
                           c.category() == QChar::Mark_SpacingCombining ||
                           c.category() == QChar::Mark_Enclosing) {
                    continue;
                } else if (c.isLowSurrogate()) {
                    continue; // counted with its high surrogate
                } else {
                    out += QLatin1Char('?');
                    any = true;
                }
            }
            // A code point whose decomposition is nothing but marks, such as a lone U+0301, still
            // gives one "?", so no character disappears without a trace.
            if (!any)
                out += QLatin1Char('?');
        }
        i += len;
    }
    return out;
}
