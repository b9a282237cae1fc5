// vqnotes-cli spell, spell add and spell dicts on a portable installation.

#include "SpellTestUtil.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Resolved once, when the test binary starts.
const QString Cli = VqCliPath();

class SpellCliTest : public ::testing::Test {
protected:
    // Every run gets --base with the temporary folder, so Dictionaries and the custom list are
    // created there and nowhere else.
    TVqRun Run(const QStringList& AArgs) {
        return VqRunProgram(Cli, QStringList{QStringLiteral("--base"), Base.path()} + AArgs);
    }
    QString DictFolder() const { return Base.filePath(QStringLiteral("Dictionaries")); }

    QTemporaryDir Base;
};

} // namespace

TEST_F(SpellCliTest, PrintsEachMisspeltWordWithItsPlaceAndSuggestions) {
    const QString small = SpellFixture("small");
    TVqRun r = Run({"spell", "--dict", small, "Ths is a tst of the wrld"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.Out.toStdString();
    // Each line is offset, length, word and ';'-separated suggestions, separated by tabs.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("0\t3\tThs\t"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("9\t3\ttst\t")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("20\t4\twrld\t")));
    EXPECT_TRUE(
        lines[2].section(QLatin1Char('\t'), 3).split(QLatin1Char(';')).contains(QStringLiteral("world")));

    // The standard input, line by line; positions count from the start of the whole text.
    QProcess p;
    // "-" makes the program read standard input.
    p.start(VqBuildPath(Cli), {"--base", Base.path(), "spell", "--dict", small, "-"});
    ASSERT_TRUE(p.waitForStarted());
    p.write("the wrld\r\n\nis gud\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList stdinLines =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(stdinLines.size(), 2);
    EXPECT_TRUE(stdinLines[0].startsWith(QStringLiteral("4\t4\twrld\t")));
    // "the wrld\r\n" is 10 units and the blank line adds 1, so "gud" starts at 11 + 3 = 14: line
    // ends count in the offsets.
    EXPECT_TRUE(stdinLines[1].startsWith(QStringLiteral("14\t3\tgud\t")));
}

TEST_F(SpellCliTest, AddedWordsAreKeptForLaterRuns) {
    const QString small = SpellFixture("small");
    ASSERT_EQ(Run({"spell", "add", "zorglub", "--dict", small}).ExitCode, 0);
    ASSERT_EQ(Run({"spell", "add", "Alpha", "--dict", small}).ExitCode, 0);
    QFile custom(DictFolder() + QStringLiteral("/Custom.dic"));
    ASSERT_TRUE(custom.open(QIODevice::ReadOnly));
    // Two separate runs leave one sorted list, and the next run reports neither word.
    EXPECT_EQ(custom.readAll(), "Alpha\nzorglub\n");
    TVqRun r = Run({"spell", "--dict", small, "zorglub Alpha"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, QString());

    r = Run({"spell", "add", "\u65E5\u672C", "--dict", SpellFixture("latin1")});
    // The latin1 dictionary cannot hold the CJK word: exit code 1 with the reason on standard
    // error.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("cannot be represented in the loaded dictionary's codepage")))
        << r.Err.toStdString();
}

TEST_F(SpellCliTest, DictionariesOfTheUserComeFirstAndErrorsAreClear) {
    ASSERT_TRUE(QDir().mkpath(DictFolder()));
    for (const char* ext : {".aff", ".dic"})
        ASSERT_TRUE(QFile::copy(SpellFixture("small").replace(QLatin1String(".dic"), QLatin1String(ext)),
                                DictFolder() + QStringLiteral("/zz_TEST") + QLatin1String(ext)));
    TVqRun r = Run({"spell", "dicts"});
    ASSERT_EQ(r.ExitCode, 0);
    // The user's Dictionaries folder is listed before any other source.
    EXPECT_TRUE(r.Out.startsWith(DictFolder() + QStringLiteral("/zz_TEST.dic\n"))) << r.Out.toStdString();
    // --lang zz selects the zz_TEST dictionary copied above.
    EXPECT_EQ(Run({"spell", "--lang", "zz", "wrld"}).Out.section(QLatin1Char('\t'), 0, 2), "0\t4\twrld");

    r = Run({"spell", "--lang", "qq", "text"});
    // Runtime failures give exit code 1; the runs with no text, a --dict without its value, or
    // both --lang and --dict give exit code 2.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("no dictionary for the language qq")));
    r = Run({"spell", "--dict", Base.filePath(QStringLiteral("none.dic")), "text"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("The affix file was not found")));
    EXPECT_EQ(Run({"spell"}).ExitCode, 2);
    EXPECT_EQ(Run({"spell", "--dict"}).ExitCode, 2);
    EXPECT_EQ(Run({"spell", "--lang", "en", "--dict", "x.dic", "text"}).ExitCode, 2);
}

// The system's French dictionary (Debian's hunspell-fr).
TEST_F(SpellCliTest, FrenchFromTheSystemDictionaries) {
    // Depends on a French dictionary being installed on the system.
    const TVqRun r = Run({"spell", "--lang", "fr", "Ceci est une phrse"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // "Ceci est une " is 13 units long, so "phrse" starts at 13, length 5.
    ASSERT_TRUE(r.Out.startsWith(QStringLiteral("13\t5\tphrse\t"))) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.trimmed()
                    .section(QLatin1Char('\t'), 3)
                    .split(QLatin1Char(';'))
                    .contains(QStringLiteral("phrase")));
}
