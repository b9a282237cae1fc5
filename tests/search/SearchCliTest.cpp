// The search commands of vqnotes-cli, run as a program on a portable installation.

#include "support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString Cli = QStringLiteral("src/app/vqnotes-cli");

TEST(SearchCli, ToolsListAddRemove) {
    QTemporaryDir dir;
    const QString base = dir.path();
    auto run = [&](QStringList AArgs) {
        return VqRunProgram(Cli, QStringList{"--base", base} + AArgs);
    };

    TVqRun r = run({"tools", "add", "wiki", "https://en.wikipedia.org/wiki/<param>"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = run({"tools", "add", "Books", "https://books/?q=<param>"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = run({"tools", "list"});
    EXPECT_EQ(r.Out,
              QStringLiteral("Books=https://books/?q=<param>\nwiki=https://en.wikipedia.org/wiki/<param>\n"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Bin/SearchTools.ini"))));

    EXPECT_EQ(run({"tools", "remove", "books"}).ExitCode, 0);
    EXPECT_EQ(run({"tools", "remove", "books"}).ExitCode, 1);
    EXPECT_EQ(run({"tools", "add", "a=b", "x"}).ExitCode, 1);
    EXPECT_EQ(run({"tools", "add", "onlyname"}).ExitCode, 2);
    EXPECT_EQ(run({"tools", "list"}).Out, QStringLiteral("wiki=https://en.wikipedia.org/wiki/<param>\n"));
}

TEST(SearchCli, SearchUrlOfAQuery) {
    QTemporaryDir dir;
    TVqRun r = VqRunProgram(Cli, {"--base", dir.path(), "search-url", "Solar", "panel", ":pdf", "<400"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(
        r.Out,
        QStringLiteral("http://www.google.com/search?hl=fr&q=solar+panel+filetype%3apdf&meta=&tbm=&tbs=\n"));
    EXPECT_EQ(VqRunProgram(Cli, {"--base", dir.path(), "search-url"}).ExitCode, 2);
}

} // namespace
