/*
 * Table-driven checks of VqExtractTerms and VqSplitTagLabel. Extraction lower-cases each term and
 * adds weight per occurrence into a TTermWeights map, capped at 255. Capitalised words add twice
 * the weight: "Été été" with weight 1 gives 2+1=3.
 */
#include "indexing/TermExtract.h"

#include <gtest/gtest.h>

namespace {

struct TTermCase {
    const char* Name;
    QString Text;
    int Weight;
    TTermWeights Expected;
};

TEST(TermExtract, CasesFromTheTable) {
    // The table drops short words, numbers like "3" and "2014", and the shorter hex forms, while
    // "x1g" (not hex) and the 17-hex-digit form stay. Apostrophes, "%" and "_" split words.
    const TTermCase cases[] = {
        {"sentence",
         QStringLiteral("Notes about SQLite 3 and 2014 data"),
         1,
         {{"notes", 2}, {"about", 1}, {"sqlite", 2}, {"and", 1}, {"data", 1}}},
        {"hex and short words dropped",
         QStringLiteral("xff 0x1f 0X7FFFFFFFFFFFFFFF ab x1g"),
         1,
         {{"x1g", 1}}},
        {"20-digit number kept",
         QStringLiteral("12345678901234567890 9223372036854775807"),
         1,
         {{"12345678901234567890", 1}}},
        {"17 hex digits overflow", QStringLiteral("x10000000000000000"), 1, {{"x10000000000000000", 1}}},
        {"accented capital", QStringLiteral("Été été"), 1, {{QStringLiteral("été"), 3}}},
        {"capitalised title word caps at 255", QStringLiteral("Title"), 128, {{"title", 255}}},
        {"punctuation splits",
         QStringLiteral("o'neil %_ under_score"),
         1,
         {{"neil", 1}, {"under", 1}, {"score", 1}}},
        {"letters beyond the basic plane", QStringLiteral("a𝐀𝐁c"), 1, {{QStringLiteral("a𝐀𝐁c"), 1}}},
    };
    for (const TTermCase& c : cases) {
        TTermWeights terms;
        VqExtractTerms(c.Text, c.Weight, terms);
        EXPECT_EQ(terms, c.Expected) << c.Name;
    }
}

// 300 repeats at weight 1 would sum to 300, but the total stops at 255.
TEST(TermExtract, RepeatsAccumulateAndCapAt255) {
    QString text;
    for (int i = 0; i < 300; ++i)
        text += QStringLiteral("word ");
    TTermWeights terms;
    VqExtractTerms(text, 1, terms);
    EXPECT_EQ(terms.value(QStringLiteral("word")), 255);
    // Accumulates across pieces of the same note too.
    TTermWeights two;
    // Both calls write into the same map: 16 for "alpha" plus 32 for the capitalised "Alpha" gives
    // 48.
    VqExtractTerms(QStringLiteral("alpha"), 16, two);
    VqExtractTerms(QStringLiteral("Alpha"), 16, two);
    EXPECT_EQ(two.value(QStringLiteral("alpha")), 48);
}

TEST(TermExtract, TagLabelSplitsAtCapitalsAndDigitRuns) {
    EXPECT_EQ(VqSplitTagLabel(QStringLiteral("HomeOffice2024Plans")),
              QStringList({"Home", "Office", "2024", "Plans"}));
    EXPECT_EQ(VqSplitTagLabel(QStringLiteral("travel notes")), QStringList({"travel", "notes"}));
}

} // namespace
