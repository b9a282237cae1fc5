#pragma once

#include <QString>

// The text in 7-bit ASCII for folder and tag names: each character is decomposed (compatibility
// decomposition, so "é" gives "e" and "ﬁ" gives "fi"), combining marks are dropped, and whatever
// is still outside ASCII becomes one "?" per character. The result depends on nothing but the
// text (no locale, no code page).
QString VqBestFitAscii(const QString& AText);
