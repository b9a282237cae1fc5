#pragma once

#include <QString>

// Steps through a paragraph's text the way a user sees it. Positions are UTF-16 code units; the
// caret and every edit step over whole grapheme clusters (an emoji, a letter with its accents), and
// a position never rests between the two halves of a surrogate pair.

// The code point starting at APos (a lone surrogate as itself); 0 outside the text.
char32_t VqCodePointAt(const QString& AText, qint32 APos);
// The start of the code point holding the code unit before APos.
qint32 VqPrevCodePoint(const QString& AText, qint32 APos);
// The position after the code point starting at APos.
qint32 VqNextCodePoint(const QString& AText, qint32 APos);
// APos, or the start of the surrogate pair it lies inside.
qint32 VqSnapToCodePoint(const QString& AText, qint32 APos);
// The next / previous grapheme cluster boundary; the text's end / 0 at most.
qint32 VqNextCluster(const QString& AText, qint32 APos);
qint32 VqPrevCluster(const QString& AText, qint32 APos);
// AText with every lone surrogate replaced by U+FFFD, as a body stream would store it.
QString VqWholeCodePoints(const QString& AText);
