/*
 * Runs the CLI's html-events command on a sample page and on bad input. The good run must print
 * one event per line and then the tags left open, with exit code 0. A missing file must exit with
 * 1 and print nothing on stdout; no argument at all must exit with 2 and print usage.
 */
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Resolved once, when the file's statics are initialised, and shared by both tests.
const QString Cli = VqCliPath();

// The sample lies under VQ_TEST_DATA; if that variable is unset, the path begins at "/markup/".
QString DataFile(const char* AName) {
    return QString::fromLocal8Bit(qgetenv("VQ_TEST_DATA")) + QStringLiteral("/markup/") +
           QLatin1StringView(AName);
}

TEST(HTMLEventsCli, PrintsOneEventALineThenWhatIsLeftOpen) {
    const TVqRun r = VqRunProgram(Cli, {QStringLiteral("html-events"), DataFile("events.html")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // Each line gives the event kind, the tag name or "-", the raw tag text, and any attributes in
    // brackets. The last three lines list the tags that were never closed.
    const QStringList expected = {
        R"(open tag - "!DOCTYPE html")",
        R"(open tag html "html lang=fr" ["lang=fr"])",
        R"(open tag head "head")",
        R"(open tag meta "meta charset=\"utf-8\"" ["charset=utf-8"])",
        R"(open tag title "title")",
        R"(text "Été & hiver")",
        R"(close tag title "title")",
        R"(close script script "script>if (a<b) go();")",
        R"(close tag head "head")",
        R"(open tag body "body")",
        R"(close comment - "!-- menu -")",
        R"(open tag p "p class=intro" ["class=intro"])",
        R"(text "Deux lignes de texte")",
        R"(close tag br "br/")",
        R"(close tag p "p class=intro" ["class=intro"])",
        R"(text "fin ")",
        R"(left open - "!DOCTYPE html")",
        R"(left open html "html lang=fr" ["lang=fr"])",
        R"(left open body "body")",
    };
    // Both sides are turned into std::string, so a mismatch prints both texts in full.
    EXPECT_EQ(r.Out.trimmed().split(QLatin1Char('\n')).join(QLatin1Char('\n')).toStdString(),
              expected.join(QLatin1Char('\n')).toStdString());
}

TEST(HTMLEventsCli, ReportsBadArgumentsAndMissingFiles) {
    QTemporaryDir dir;
    const TVqRun missing =
        VqRunProgram(Cli, {QStringLiteral("html-events"), dir.filePath(QStringLiteral("none.html"))});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_TRUE(missing.Err.contains(QLatin1StringView("no such file"))) << missing.Err.toStdString();
    EXPECT_TRUE(missing.Out.isEmpty());

    const TVqRun usage = VqRunProgram(Cli, {QStringLiteral("html-events")});
    EXPECT_EQ(usage.ExitCode, 2);
    EXPECT_TRUE(usage.Err.contains(QLatin1StringView("usage"))) << usage.Err.toStdString();
}

} // namespace
