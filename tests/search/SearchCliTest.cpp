// The search commands of vqnotes-cli, run as a program on a portable installation.

#include "persistence/SQLiteDB.h"
#include "support/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Path of the built command-line program, read once for all tests.
const QString Cli = VqCliPath();

TEST(SearchCli, ToolsListAddRemove) {
    QTemporaryDir dir;
    const QString base = dir.path();
    // Every run points --base at the temporary directory, so each test starts from an empty
    // installation of its own.
    auto run = [&](QStringList AArgs) {
        return VqRunProgram(Cli, QStringList{"--base", base} + AArgs);
    };

    // A tool is a name and a URL with a <param> placeholder. The tools are stored in
    // Bin/SearchTools.ini under the base.
    TVqRun r = run({"tools", "add", "wiki", "https://en.wikipedia.org/wiki/<param>"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = run({"tools", "add", "Books", "https://books/?q=<param>"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = run({"tools", "list"});
    // list prints one name=url line per tool, sorted by name.
    EXPECT_EQ(r.Out,
              QStringLiteral("Books=https://books/?q=<param>\nwiki=https://en.wikipedia.org/wiki/<param>\n"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("Bin/SearchTools.ini"))));

    // remove matches the name without regard to case, so 'books' removes Books. A second remove
    // finds nothing and exits 1, a name containing '=' is refused with 1, and a missing URL is a
    // usage error with exit 2.
    EXPECT_EQ(run({"tools", "remove", "books"}).ExitCode, 0);
    EXPECT_EQ(run({"tools", "remove", "books"}).ExitCode, 1);
    EXPECT_EQ(run({"tools", "add", "a=b", "x"}).ExitCode, 1);
    EXPECT_EQ(run({"tools", "add", "onlyname"}).ExitCode, 2);
    EXPECT_EQ(run({"tools", "list"}).Out, QStringLiteral("wiki=https://en.wikipedia.org/wiki/<param>\n"));
}

TEST(SearchCli, SearchUrlOfAQuery) {
    QTemporaryDir dir;
    // The typed words are lowercased and joined by +, :pdf becomes an encoded filetype:pdf, and
    // <400 does not appear in the URL.
    TVqRun r = VqRunProgram(Cli, {"--base", dir.path(), "search-url", "Solar", "panel", ":pdf", "<400"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(
        r.Out,
        QStringLiteral("http://www.google.com/search?hl=fr&q=solar+panel+filetype%3apdf&meta=&tbm=&tbs=\n"));
    // With no query words, the command exits 2.
    EXPECT_EQ(VqRunProgram(Cli, {"--base", dir.path(), "search-url"}).ExitCode, 2);
}

TEST(SearchCli, SearchesTheLibrary) {
    QTemporaryDir dir;
    auto run = [&](QStringList AArgs) {
        return VqRunProgram(Cli, QStringList{"--base", dir.path()} + AArgs);
    };
    ASSERT_EQ(run({"init"}).ExitCode, 0);
    // note add prints the key of the new note, which the expected outputs below are built from.
    const QString budget =
        run({"note", "add", "--title", "Budget report", "--tag", "Projects.Alpha"}).Out.trimmed();
    const QString holiday = run({"note", "add", "--title", "Holiday", "--tag", "Home"}).Out.trimmed();
    ASSERT_FALSE(budget.isEmpty());
    ASSERT_FALSE(holiday.isEmpty());

    // Without an index database a keyword search fails, and says so.
    TVqRun r = run({"search", "report"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("search failed"))) << r.Err.toStdString();

    // The index the indexer would have written.
    const QString config = run({"config"}).Out;
    const qsizetype at = config.indexOf(QStringLiteral("IndexDBPath="));
    ASSERT_GE(at, 0);
    // 12 is the length of 'IndexDBPath=', so mid starts at the path and section keeps only its
    // line.
    const QString indexPath = config.mid(at + 12).section(QLatin1Char('\n'), 0, 0).trimmed();
    {
        TSQLiteDatabase index;
        index.Open(indexPath);
        index.Exec(QStringLiteral(
            "create table DOCSTATS (NOTE_ID uint64, TERM text, CL_WEIGHT int, CL_FOCUS double)"));
        // The budget note gets report and budget, and the holiday note gets reports, so a prefix
        // search for 'report' finds both.
        index.Exec(
            QStringLiteral("insert into DOCSTATS values (%1, 'report', 5, 0.5), (%1, 'budget', 3, 0.9), "
                           "(%2, 'holiday', 4, 0.7), (%2, 'reports', 1, 0.1)")
                .arg(budget, holiday));
    }
    r = run({"search", "report"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // One line per hit (key, tab, rating, tab, title) in weight order, 5 then 1, followed by the
    // count line.
    EXPECT_EQ(r.Out, budget + QStringLiteral("\t5\tBudget report\n") + holiday +
                         QStringLiteral("\t1\tHoliday\n2 results (2 notes, 0 web pages, 0 documents)\n"));

    // !proj selects Projects and its child Projects.Alpha, so only the budget note comes back.
    r = run({"search", "!proj", "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    const QJsonArray results = o.value(QStringLiteral("results")).toArray();
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].toObject().value(QStringLiteral("key")).toString(), budget);
    EXPECT_EQ(o.value(QStringLiteral("count")).toString(),
              QStringLiteral("1 results (1 notes, 0 web pages, 0 documents)"));

    // A tag name that matches nothing gives zero results rather than an error.
    EXPECT_TRUE(run({"search", "!nosuchtag"}).Out.startsWith(QStringLiteral("0 results")));

    // A note's web search: its most significant words first.
    r = run({"search-url", budget});
    // budget comes before report although report has the higher weight, 5 against 3.
    EXPECT_EQ(r.Out, QStringLiteral("http://www.google.com/search?hl=fr&q=budget+report&meta=&tbm=&tbs=\n"));
}

} // namespace
