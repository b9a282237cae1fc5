// How paragraphs are cut into the words sent to the dictionary.

#include "spell/SpellWords.h"

#include <gtest/gtest.h>

#include <QString>

#include <vector>

namespace {

std::vector<QString> Words(const QString& AText) {
    std::vector<QString> out;
    VqSpellWords::ForEachWord(AText, [&](int APos, int ALen) { out.push_back(AText.mid(APos, ALen)); });
    return out;
}

std::vector<std::pair<int, int>> Spans(const QString& AText) {
    std::vector<std::pair<int, int>> out;
    VqSpellWords::ForEachWord(AText, [&](int APos, int ALen) { out.emplace_back(APos, ALen); });
    return out;
}

} // namespace

TEST(SpellWords, CutsTextIntoWords) {
    const QString math = QStringLiteral("\U0001D41A\U0001D41B\U0001D41C"); // three bold letters
    struct TCase {
        QString Text;
        std::vector<QString> Words;
    } cases[] = {
        {QStringLiteral("l'\u00E9t\u00E9 est-il beau"),
         {QStringLiteral("l'\u00E9t\u00E9"), QStringLiteral("est-il"), QStringLiteral("beau")}},
        {QStringLiteral("abc123def"), {QStringLiteral("abc"), QStringLiteral("def")}},
        {QStringLiteral("a b c 1 x9y"), {}},
        {QStringLiteral("ends with wrd"),
         {QStringLiteral("ends"), QStringLiteral("with"), QStringLiteral("wrd")}},
        {QStringLiteral("-- __ ''' -'_"), {}},
        {QStringLiteral("'quoted' \"too\" (so)"),
         {QStringLiteral("quoted"), QStringLiteral("too"), QStringLiteral("so")}},
        {QStringLiteral("--well-known_thing-- don't'"),
         {QStringLiteral("well-known_thing"), QStringLiteral("don't")}},
        {QStringLiteral("l' d'"), {}},
        {QStringLiteral("aujourd\u2019hui"), {QStringLiteral("aujourd\u2019hui")}},
        {math + QStringLiteral(" \U0001D41A"), {math}},
        // A decomposed accent and an Indic vowel sign stay with their letters.
        {QStringLiteral("cafe\u0301 \u0939\u093F\u0928\u094D\u0926\u0940"),
         {QStringLiteral("cafe\u0301"), QStringLiteral("\u0939\u093F\u0928\u094D\u0926\u0940")}},
        {QStringLiteral("\u0301ab"), {QStringLiteral("ab")}},
        {QString(), {}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Words(c.Text), c.Words) << c.Text.toStdString();
}

TEST(SpellWords, PositionsAreUtf16UnitsOfTheWholeText) {
    EXPECT_EQ(Spans(QStringLiteral("l'\u00E9t\u00E9 est-il beau")),
              (std::vector<std::pair<int, int>>{{0, 5}, {6, 6}, {13, 4}}));
    EXPECT_EQ(Spans(QStringLiteral("'quoted'")), (std::vector<std::pair<int, int>>{{1, 6}}));
    // A surrogate pair is two units, before and inside a word.
    EXPECT_EQ(Spans(QStringLiteral("\U0001D41A\U0001D41B x\U0001F600ab")),
              (std::vector<std::pair<int, int>>{{0, 4}, {8, 2}}));
}

TEST(SpellWords, OverlongWordsAreSkipped) {
    const QString longest(VqSpellWords::MaxWordLength, QLatin1Char('a'));
    const QString tooLong(VqSpellWords::MaxWordLength + 1, QLatin1Char('b'));
    EXPECT_EQ(Words(longest + QLatin1Char(' ') + tooLong + QStringLiteral(" ok")),
              (std::vector<QString>{longest, QStringLiteral("ok")}));
}

TEST(SpellWords, StopsBetweenWordsWhenTold) {
    std::atomic<bool> stop{false};
    int seen = 0;
    const bool finished = VqSpellWords::ForEachWord(
        QStringLiteral("one two three four"),
        [&](int, int) {
            if (++seen == 2)
                stop.store(true);
        },
        &stop);
    EXPECT_FALSE(finished);
    EXPECT_EQ(seen, 2);
}
