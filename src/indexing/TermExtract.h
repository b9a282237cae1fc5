#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

// Term extraction for the index: the words of a text and their accumulated weights.
//
// A word is a maximal run of letters and decimal digits. It becomes a term when it has at least
// 3 characters and does not read as a 64-bit integer (decimal within the signed range, or
// hexadecimal with an "x" / "0x" prefix). A word starting with an upper-case letter counts
// double. Terms are lower-cased; a term's weight in one note is capped at 255, so it always fits
// the byte the statistics are designed around.

using TTermWeights = QHash<QString, int>;

constexpr int VqMaxTermWeight = 255;

// True when AWord reads as a signed 64-bit integer ("123", "xff", "0x1F"); a 20-digit number
// is out of range and reads as a word.
bool VqWordIsInt64(const QString& AWord);

// Adds the terms of AText with weight AWeight to ATerms.
void VqExtractTerms(const QString& AText, int AWeight, TTermWeights& ATerms);

// A tag label split for indexing: before every upper-case letter and around every run of digits,
// and at every other character ("HomeOffice2024" -> "Home", "Office", "2024").
QStringList VqSplitTagLabel(const QString& ALabel);
