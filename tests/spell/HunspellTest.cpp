// The Hunspell binding: code pages, loading, checking, suggesting and adding words.

#include "spell/Hunspell.h"
#include "SpellTestUtil.h"
#include "core/LocaleMgr.h"
#include "spell/CodePage.h"
#include "spell/SpellCheckSvc.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <random>

namespace {

// Runs the action and returns the message of the EHunspellError it throws, or "(no error)" when it
// throws nothing, so a missing throw fails the equality check with a readable value; any other
// exception type passes through and fails the test itself.
std::string ErrorOf(const std::function<void()>& AAction) {
    try {
        AAction();
    } catch (const EHunspellError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

// Names match regardless of case and of surrounding spaces (" Windows-1250 " still gives 1250),
// and both "UTF-8" and "utf8" give 65001; every name without an entry, the empty one included,
// yields 28591.
TEST(CodePage, CharsetNames) {
    const struct {
        const char* Name;
        int CodePage;
    } cases[] = {
        {"UTF-8", 65001},
        {"utf8", 65001},
        {"ISO8859-1", 28591},
        {"iso-8859-2", 28592},
        {"ISO8859-9", 28599},
        {"ISO8859-13", 28603},
        {"iso-8859-15", 28605},
        {"KOI8-R", 20866},
        {"koi8-u", 21866},
        {"microsoft-cp1251", 1251},
        {"windows-1252", 1252},
        {" Windows-1250 ", 1250},
        // Not recognised: the default.
        {"ISO8859-10", 28591},
        {"iso8859-", 28591},
        {"iso-8859-1x", 28591},
        {"windows-874", 28591},
        {"TIS620-2533", 28591},
        {"", 28591},
    };
    // The name is streamed after the assertion so that a failure says which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(VqCodePage::FromCharsetName(QString::fromLatin1(c.Name)), c.CodePage) << c.Name;
}

TEST(CodePage, ConvertsBothWaysAndMarksWhatACodePageLacks) {
    const struct {
        int CodePage;
        QString Text;
    } roundTrips[] = {
        {65001, QStringLiteral("\u00E9t\u00E9 \U0001D41A")},
        {28591, QStringLiteral("na\u00EFve")},
        {28592, QStringLiteral("\u0141\u00F3d\u017A")},
        {1251, QStringLiteral("\u043F\u0440\u0438\u0432\u0435\u0442")},
        {21866, QStringLiteral("\u0457\u0436\u0430\u043A")},
        {1252, QStringLiteral("\u20AC caf\u00E9")},
    };
    // Each text must encode with the lossless flag set and decode back to the same QString; the
    // 65001 case includes a character outside the BMP, stored as a surrogate pair.
    for (const auto& c : roundTrips) {
        TvqCodePageConverter conv(c.CodePage);
        ASSERT_EQ(conv.CodePage(), c.CodePage);
        // Starts false so the check proves Encode sets the flag to true; in the loop below it
        // starts true to prove Encode clears it.
        bool lossless = false;
        const QByteArray bytes = conv.Encode(c.Text, &lossless);
        EXPECT_TRUE(lossless) << c.CodePage;
        EXPECT_EQ(conv.Decode(bytes), c.Text) << c.CodePage;
    }

    // One default character a missing character, a surrogate pair counting as one.
    for (int cp : {28591, 1252, 28592}) {
        TvqCodePageConverter conv(cp);
        bool lossless = true;
        EXPECT_EQ(conv.Encode(QStringLiteral("a\u65E5\u672C\U0001D41Ab"), &lossless), QByteArray("a???b"))
            << cp;
        EXPECT_FALSE(lossless);
    }
    // Bytes a code page leaves undefined.
    EXPECT_EQ(TvqCodePageConverter(1252).Decode(QByteArray("a\x81z")), QStringLiteral("a\uFFFDz"));
    // A code page the system cannot convert falls back to the default.
    EXPECT_EQ(TvqCodePageConverter(9999).CodePage(), VqCodePage::Default);
}

// Every operation before LoadDictionary throws with the same message.
TEST(Hunspell, NeedsADictionaryFirst) {
    THunspell h;
    const std::string expected = "Operation requires a dictionary to be loaded first";
    EXPECT_EQ(ErrorOf([&] { h.IsSpeltCorrectly(QStringLiteral("word")); }), expected);
    EXPECT_EQ(ErrorOf([&] { h.GetSuggestions(QStringLiteral("wrd")); }), expected);
    EXPECT_EQ(ErrorOf([&] { h.AddCustomWord(QStringLiteral("word")); }), expected);
}

// TranslatedMessage follows the language set on the TLocaleMgr, here French, while the tests below
// compare what() against English text.
TEST(Hunspell, ErrorsAreShownInTheUsersLanguage) {
    TLocaleMgr locale;
    locale.SetCurrentLanguage(QStringLiteral("fr"));
    THunspell h;
    // The latin1 fixture cannot represent the CJK character, so AddCustomWord must throw before
    // the fail line is reached.
    h.LoadDictionary(SpellFixture("latin1"));
    try {
        h.AddCustomWord(QStringLiteral("\u65E5"));
        ADD_FAILURE();
    } catch (const EHunspellError& e) {
        EXPECT_EQ(e.TranslatedMessage(),
                  QStringLiteral("Mot non valide : \u00AB \u65E5 \u00BB contient des caract\u00E8res "
                                 "que la page de codes du dictionnaire charg\u00E9 ne peut pas "
                                 "repr\u00E9senter"));
    }
}

// Callers pass and receive QString while the dictionary is Latin-1; conversion happens inside
// THunspell in both directions.
TEST(Hunspell, Latin1DictionaryTakesAndGivesUtf16) {
    THunspell h;
    h.LoadDictionary(SpellFixture("latin1"));
    EXPECT_EQ(h.CodePage(), VqCodePage::Latin1);
    EXPECT_TRUE(h.IsAnsiCodePage());
    EXPECT_TRUE(h.IsSpeltCorrectly(QStringLiteral("\u00E9t\u00E9")));
    EXPECT_FALSE(h.IsSpeltCorrectly(QStringLiteral("ete")));
    // The suggestion comes back from the Latin-1 dictionary decoded to UTF-16, so it compares
    // equal to the accented literal.
    EXPECT_TRUE(h.GetSuggestions(QStringLiteral("ete")).contains(QStringLiteral("\u00E9t\u00E9")));
    // Checked as "??" rather than refused.
    EXPECT_FALSE(h.IsSpeltCorrectly(QStringLiteral("\u65E5\u672C")));

    EXPECT_EQ(ErrorOf([&] { h.AddCustomWord(QStringLiteral("\u65E5\u672C")); }),
              "Invalid word: '\u65E5\u672C' contains characters that cannot be represented in the loaded "
              "dictionary's codepage");
    // Empty, blank-only and words containing a newline or tab are refused, each quoted in the same
    // message.
    for (const char* bad : {"", "  ", "two\nlines", "tab\there"})
        EXPECT_EQ(ErrorOf([&] { h.AddCustomWord(QString::fromLatin1(bad)); }),
                  "Could not add custom word '" + std::string(bad) + "'");
    // A word added at run time is accepted at once, without reloading.
    h.AddCustomWord(QStringLiteral("na\u00EFf"));
    EXPECT_TRUE(h.IsSpeltCorrectly(QStringLiteral("na\u00EFf")));
}

// Both broken loads must throw without disturbing the handle already loaded with "small" and its
// run-time word.
TEST(Hunspell, AFailedLoadKeepsThePreviousDictionary) {
    QTemporaryDir dir;
    // A dictionary without its affix file, and an affix file without its dictionary.
    ASSERT_TRUE(QFile::copy(SpellFixture("small"), dir.filePath(QStringLiteral("noaff.dic"))));
    // SpellFixture gives a .dic path; swapping the extension names its affix file.
    ASSERT_TRUE(QFile::copy(SpellFixture("small").replace(QLatin1String(".dic"), QLatin1String(".aff")),
                            dir.filePath(QStringLiteral("nodic.aff"))));

    THunspell h;
    h.LoadDictionary(SpellFixture("small"));
    h.AddCustomWord(QStringLiteral("zorglub"));
    // The message names noaff.aff, the path derived from the .dic by swapping the extension.
    EXPECT_EQ(ErrorOf([&] { h.LoadDictionary(dir.filePath(QStringLiteral("noaff.dic"))); }),
              "The affix file was not found: " + dir.filePath(QStringLiteral("noaff.aff")).toStdString());
    // Given with no extension, the path gets ".dic" appended, and that derived name is what the
    // error shows.
    EXPECT_EQ(ErrorOf([&] { h.LoadDictionary(dir.filePath(QStringLiteral("nodic"))); }),
              "The dictionary file was not found: " +
                  dir.filePath(QStringLiteral("nodic.dic")).toStdString());
    EXPECT_EQ(h.DictionaryPath(), SpellFixture("small"));
    // Still 1 after two failed loads, so only successful loads are counted.
    EXPECT_EQ(h.LoadCount(), 1);
    // Still the same handle, with its run-time words.
    EXPECT_TRUE(h.IsSpeltCorrectly(QStringLiteral("world")));
    EXPECT_TRUE(h.IsSpeltCorrectly(QStringLiteral("zorglub")));
}

// A repeated query returns the same list, and the first query makes SuggestionCacheBytes positive.
TEST(Hunspell, SuggestionCacheStaysUnderItsBound) {
    THunspell h;
    h.LoadDictionary(SpellFixture("small"));
    const QStringList first = h.GetSuggestions(QStringLiteral("wrld"));
    EXPECT_TRUE(first.contains(QStringLiteral("world")));
    EXPECT_GT(h.SuggestionCacheBytes(), 0);
    EXPECT_EQ(h.GetSuggestions(QStringLiteral("wrld")), first);

    // After each of 300 random queries the cache must be at most 4096 bytes, so the limit is
    // enforced on every insertion, not only when it is set.
    const qint64 bound = 4096;
    h.SetSuggestionCacheBytes(bound);
    // A fixed seed makes the six-letter words the same on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; ++i) {
        QString w;
        for (int k = 0; k < 6; ++k)
            w += QChar(u'a' + char16_t(rng() % 26));
        h.GetSuggestions(w);
        ASSERT_LE(h.SuggestionCacheBytes(), bound);
    }
    // A word added may be the suggestion for others; a new dictionary has other suggestions.
    h.AddCustomWord(QStringLiteral("wrldwide"));
    // Adding a word empties the cache; the query that follows refills it so the load below has
    // something to clear.
    EXPECT_EQ(h.SuggestionCacheBytes(), 0);
    h.GetSuggestions(QStringLiteral("wrld"));
    h.LoadDictionary(SpellFixture("latin1"));
    EXPECT_EQ(h.SuggestionCacheBytes(), 0);

    // A bound of 0 keeps nothing: a fresh query leaves the size at 0.
    h.SetSuggestionCacheBytes(0);
    h.GetSuggestions(QStringLiteral("ete"));
    EXPECT_EQ(h.SuggestionCacheBytes(), 0);
}

// Texts built from the dictionary's own words, some of them broken: exactly the broken ones are
// reported, at their places.
TEST(Hunspell, ProposalsCoverExactlyTheMisspeltWords) {
    QFile f(SpellFixture("small"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first line of a .dic file is the word count, removed next so only words remain.
    QStringList words = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    words.removeFirst(); // the count
    THunspell h;
    h.LoadDictionary(SpellFixture("small"));
    // The separators mix spaces, a number, punctuation, a tab and an emoji (a surrogate pair),
    // none of which may be reported or shift the offsets.
    const QStringList separators = {QStringLiteral(" "),    QStringLiteral(", "),
                                    QStringLiteral(" 42 "), QStringLiteral(" (\""),
                                    QStringLiteral("\") "), QStringLiteral(" - "),
                                    QStringLiteral("\t"),   QStringLiteral(" \U0001F600 ")};
    std::mt19937 rng(11);
    for (int round = 0; round < 20; ++round) {
        QString text;
        std::vector<std::pair<int, int>> expected;
        for (int i = 0; i < 60; ++i) {
            QString w = words[int(rng() % words.size())];
            // Single letters are never checked, and a surrogate pair must not be cut: only other
            // words are broken.
            const bool breakable = w.size() >= 2 && !w.front().isSurrogate();
            // About one word in ten is broken.
            if (breakable && rng() % 10 == 0) {
                // The insert point is 1 to size-1, never before the first unit: for "world" (size
                // 5) it is 1 + rng % 4, so a remainder of 2 gives "worqxld", recorded as length 7.
                w.insert(1 + int(rng() % (w.size() - 1)), QStringLiteral("qx"));
                // Recorded before appending, so text.size() is the broken word's start offset.
                expected.emplace_back(int(text.size()), int(w.size()));
            }
            text += w + separators[int(rng() % separators.size())];
        }
        std::vector<TSpellCheckProposal> proposals;
        // Proposals must come back in text order, since they are compared pairwise with the
        // expected list.
        ASSERT_TRUE(VqSpellCheckText(h, text, proposals));
        std::vector<std::pair<int, int>> got;
        for (const TSpellCheckProposal& p : proposals)
            got.emplace_back(p.FromPos, p.Length);
        EXPECT_EQ(got, expected) << text.toStdString();
    }
}
