/*
 * Maps UTF-16 positions to code point and grapheme cluster boundaries for caret moves and edits.
 * The code point helpers look at surrogate halves directly. The cluster helpers first move the
 * start position out of a surrogate pair, then ask QTextBoundaryFinder for the neighbouring
 * grapheme boundary. VqWholeCodePoints is a separate pass that keeps paired surrogates and
 * replaces unpaired ones.
 */
#include "richtext/RTTextSteps.h"

#include <QTextBoundaryFinder>

#include <algorithm>

char32_t VqCodePointAt(const QString& AText, qint32 APos) {
    if (APos < 0 || APos >= AText.size())
        return 0;
    const QChar c = AText.at(APos);
    if (c.isHighSurrogate() && APos + 1 < AText.size() && AText.at(APos + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, AText.at(APos + 1));
    return c.unicode();
}

qint32 VqPrevCodePoint(const QString& AText, qint32 APos) {
    if (APos <= 0)
        return 0;
    // APos is first clamped to the text's end, so a position past the end steps back from the last
    // code unit. For example, "a😀" has 3 units; APos 3 gives p 2, a low surrogate after a high
    // one, so the result is 1.
    const qint32 p = std::min<qint32>(APos, qint32(AText.size())) - 1;
    if (p > 0 && AText.at(p).isLowSurrogate() && AText.at(p - 1).isHighSurrogate())
        return p - 1;
    return p;
}

qint32 VqNextCodePoint(const QString& AText, qint32 APos) {
    const qint32 len = qint32(AText.size());
    if (APos >= len)
        return len;
    if (AText.at(APos).isHighSurrogate() && APos + 1 < len && AText.at(APos + 1).isLowSurrogate())
        return APos + 2;
    return APos + 1;
}

qint32 VqSnapToCodePoint(const QString& AText, qint32 APos) {
    if (APos > 0 && APos < AText.size() && AText.at(APos).isLowSurrogate() &&
        AText.at(APos - 1).isHighSurrogate())
        return APos - 1;
    return APos;
}

qint32 VqNextCluster(const QString& AText, qint32 APos) {
    const qint32 len = qint32(AText.size());
    if (APos >= len)
        return len;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, AText);
    // A negative APos is raised to 0, and a position inside a pair starts from the pair's start,
    // so the finder never begins in the middle of a code point.
    finder.setPosition(VqSnapToCodePoint(AText, std::max(APos, 0)));
    const qsizetype next = finder.toNextBoundary();
    // toNextBoundary gives -1 when no boundary follows; the text's end is taken then.
    return next < 0 ? len : qint32(next);
}

qint32 VqPrevCluster(const QString& AText, qint32 APos) {
    if (APos <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, AText);
    finder.setPosition(std::min<qint32>(VqSnapToCodePoint(AText, APos), qint32(AText.size())));
    const qsizetype prev = finder.toPreviousBoundary();
    return prev < 0 ? 0 : qint32(prev);
}

QString VqWholeCodePoints(const QString& AText) {
    QString out = AText;
    const qsizetype len = out.size();
    for (qsizetype i = 0; i < len; ++i) {
        const QChar c = out.at(i);
        if (!c.isSurrogate())
            continue;
        // A valid pair: its low half is skipped so the loop does not see it as a lone surrogate.
        if (c.isHighSurrogate() && i + 1 < len && out.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}
