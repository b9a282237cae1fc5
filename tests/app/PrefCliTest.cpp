// The preference and author commands of vqnotes-cli on a real library.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

TEST(PrefCli, SetGetListAndAuthors) {
    QTemporaryDir base;
    const QString cli = VqCliPath();
    auto run = [&](const QStringList& AArgs) {
        return VqRunProgram(cli, QStringList{QStringLiteral("--base"), base.path()} + AArgs);
    };

    TVqRun r = run({"pref", "set", "Pref.Ergonomics.UseHints", "N"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = run({"pref", "get", "pref.ergonomics.usehints"});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, QStringLiteral("N\n"));

    // Defaults were filled in, the user's value was not overwritten on the next opening.
    r = run({"pref", "list"});
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Pref.Grabber.HotKey=Ctrl+Shift+G\n"))) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Pref.Ergonomics.UseHints=N\n")));

    r = run({"pref", "get", "No.Such.Key"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("no preference No.Such.Key")));
    EXPECT_EQ(run({"pref", "set", "OnlyKey"}).ExitCode, 2);

    // The default author and the library's own author, marked as the user; the same on each run.
    r = run({"author", "list"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.Out.toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\t")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("\t*")));
    EXPECT_EQ(run({"author", "list"}).Out, r.Out);
}
