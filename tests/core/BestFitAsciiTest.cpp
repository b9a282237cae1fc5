/*
 * Checks that VqBestFitAscii folds text to seven-bit ASCII by stripping accents and splitting
 * ligatures. Each character with no match becomes one question mark, and a surrogate pair counts
 * as one character.
 */
#include "core/BestFitAscii.h"

#include <gtest/gtest.h>

TEST(BestFitAscii, MapsToSevenBitAscii) {
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"plain ASCII 123 _-.", "plain ASCII 123 _-."},
        {"l'été", "l'ete"},
        {"Ångström Çà", "Angstrom Ca"},
        {"ﬁle", "file"}, // compatibility ligature
        {"日本", "??"},  // no equivalent: one "?" a character
        {"a😀b", "a?b"},  // a surrogate pair is one character
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VqBestFitAscii(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(BestFitAscii, ResultIsAlwaysAscii) {
    QString all;
    // Stops below 0xD800 so that no lone surrogate half is fed in; the step of 7 samples about
    // 7900 code points.
    for (char16_t c = 1; c < 0xD800; c += 7)
        all += QChar(c);
    for (QChar c : VqBestFitAscii(all))
        ASSERT_LT(c.unicode(), 0x80);
}
