// vqnotes-cli gen: the same seed makes the same library, whatever its author number.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Runs the cli on the library in ABase, with "--base" put before the arguments.
TVqRun Cli(const QTemporaryDir& ABase, const QStringList& AArgs) {
    return VqRunProgram(VqCliPath(), QStringList{"--base", ABase.path()} + AArgs);
}

// The note list without the keys (they carry each library's own author number).
QStringList Titles(const QTemporaryDir& ABase) {
    const TVqRun r = Cli(ABase, {"note", "list"});
    QStringList out;
    // Each line is a key, a tab and the rest; section(1) keeps everything after the first tab, so
    // two libraries can be compared without their keys.
    for (const QString& line : r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << line.section(QLatin1Char('\t'), 1);
    return out;
}

} // namespace

TEST(GenCli, SameSeedSameCorpus) {
    QTemporaryDir a, b, c;
    // Libraries a and b use the same seed, and c uses a different one.
    TVqRun r = Cli(a, {"gen", "--notes", "60", "--seed", "5"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.startsWith(QStringLiteral("generated 60 notes, 3 tags, "))) << r.Out.toStdString();
    ASSERT_EQ(Cli(b, {"gen", "--notes", "60", "--seed", "5"}).ExitCode, 0);
    ASSERT_EQ(Cli(c, {"gen", "--notes", "60", "--seed", "6"}).ExitCode, 0);

    const QStringList ta = Titles(a);
    // 61 is the welcome note plus the 60 generated notes.
    EXPECT_EQ(ta.size(), 61) << "the welcome note and the generated ones";
    EXPECT_EQ(Titles(b), ta);
    // A different seed must give a different list of titles.
    EXPECT_NE(Titles(c), ta);

    // Each call must exit 2: no --notes, a non-number, --seed without a value, an unknown option.
    for (const QStringList& bad :
         {QStringList{"gen"}, QStringList{"gen", "--notes", "x"},
          QStringList{"gen", "--notes", "5", "--seed"}, QStringList{"gen", "--bogus"}})
        EXPECT_EQ(Cli(a, bad).ExitCode, 2) << bad.join(' ').toStdString();
}

TEST(GenCli, TagCountAndWideTag) {
    QTemporaryDir a;
    const TVqRun r = Cli(a, {"gen", "--notes", "20", "--tags", "30", "--wide-tag", "50"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The expected 81 equals the 30 tags asked for plus the wide tag and its 50 children.
    EXPECT_TRUE(r.Out.startsWith(QStringLiteral("generated 20 notes, 81 tags, "))) << r.Out.toStdString();
    // The tree as the windows show it: the wide tag with its children, found by the filter.
    const TVqRun tree = Cli(a, {"tag", "tree", "--filter", "WIDE"});
    ASSERT_EQ(tree.ExitCode, 0) << tree.Err.toStdString();
    const QStringList lines = tree.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 51 lines: the wide tag first, then its 50 children, indented under it.
    ASSERT_EQ(lines.size(), 51) << tree.Out.toStdString();
    EXPECT_EQ(lines.front(), QStringLiteral("* Wide"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("    "))) << lines[1].toStdString();
    EXPECT_EQ(Cli(a, {"tag", "tree", "--bogus"}).ExitCode, 2);
    // A negative tag count and a non-numeric wide-tag size must both exit 2.
    for (const QStringList& bad : {QStringList{"gen", "--notes", "5", "--tags", "-1"},
                                   QStringList{"gen", "--notes", "5", "--wide-tag", "many"}})
        EXPECT_EQ(Cli(a, bad).ExitCode, 2) << bad.join(' ').toStdString();
}
