// vqnotes-cli records, parses and indexes resources before it returns, and parses them again.

#include "acquisition/DocFixtures.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every test gets its own QTemporaryDir, and Cli adds "--base <dir>/base" to each run. The two
// prepends go in reverse order so "--base" ends up first, so each test starts from an empty
// library that is deleted with FDir.
class ParseCli : public ::testing::Test {
protected:
    TVqRun Cli(QStringList AArgs) {
        AArgs.prepend(FDir.path() + QStringLiteral("/base"));
        AArgs.prepend(QStringLiteral("--base"));
        return VqRunProgram(VqCliPath(), AArgs);
    }
    QTemporaryDir FDir;
};

TEST_F(ParseCli, AFileIsParsedAndIndexedBeforeTheCommandReturns) {
    TPdfContent pdf;
    pdf.Title = QStringLiteral("Quarterly report");
    pdf.Author = QStringLiteral("Ann Smith");
    pdf.Pages = {{QStringLiteral("Revenue grew in every region"), QStringLiteral("Costs fell")}};
    const QString file = FDir.filePath(QStringLiteral("report.pdf"));
    ASSERT_TRUE(VqWriteFile(file, VqMakePdf(pdf)));
    // The policy is set before the file is added, because the add itself records and parses the
    // file; the check after the add expects the original to still exist.
    ASSERT_EQ(Cli({QStringLiteral("library"), QStringLiteral("policy"), QStringLiteral("1")}).ExitCode, 0);

    TVqRun r = Cli({QStringLiteral("note"), QStringLiteral("add-file"), file, QStringLiteral("--tag"),
                    QStringLiteral("Work")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // add-file prints the new note's key on stdout; trimmed drops the trailing newline so the key
    // can be passed to later commands.
    const QString key = r.Out.trimmed();
    r = Cli({QStringLiteral("note"), QStringLiteral("show"), key});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The title and author come from the PDF's metadata, and the two bucket labels show up only if
    // parsing wrote its paragraphs, so all four prove the parse ran inside add-file.
    for (const char* text :
         {"Quarterly report", "Ann Smith", "Critical indexed content", "Regular indexed content"})
        EXPECT_TRUE(r.Out.contains(QLatin1String(text))) << text << "\n" << r.Out.toStdString();
    EXPECT_TRUE(QFile::exists(file)); // policy 1 copies
    // Indexed: the note is found by a word of its text.
    r = Cli({QStringLiteral("search"), QStringLiteral("revenue")});
    EXPECT_TRUE(r.Out.contains(key)) << r.Out.toStdString() << r.Err.toStdString();

    // Right after add-file, "refresh needed: no" shows the stored parse is already current; a
    // plain parse of the same key must then still succeed.
    r = Cli({QStringLiteral("parse"), QStringLiteral("--check"), key});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains(QLatin1String("refresh needed: no"))) << r.Out.toStdString();
    r = Cli({QStringLiteral("parse"), key});
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
}

TEST_F(ParseCli, RecordedOnlyThenParsedAllAndFailuresReported) {
    const QString page = FDir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(VqWriteFile(page, "<html><head><title>Kept page</title></head><body>pears</body></html>"));
    // --no-parse records the note without parsing, so show must not yet contain the page title.
    TVqRun r = Cli({QStringLiteral("note"), QStringLiteral("add-file"), page, QStringLiteral("--no-parse")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QString key = r.Out.trimmed();
    r = Cli({QStringLiteral("note"), QStringLiteral("show"), key});
    EXPECT_FALSE(r.Out.contains(QLatin1String("Kept page"))) << r.Out.toStdString();

    r = Cli({QStringLiteral("parse"), QStringLiteral("--all")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The library holds only this one note at this point, which gives the "1 of 1" count.
    EXPECT_TRUE(r.Err.contains(QLatin1String("parsed 1 of 1"))) << r.Err.toStdString();
    r = Cli({QStringLiteral("note"), QStringLiteral("show"), key});
    EXPECT_TRUE(r.Out.contains(QLatin1String("Kept page"))) << r.Out.toStdString();

    // An address nothing can fetch: recorded, then reported as not parsed.
    r = Cli(
        {QStringLiteral("note"), QStringLiteral("add-url"), QStringLiteral("http://127.0.0.1:9/nothing")});
    // The note is still recorded, but the command exits with 1 and reports on stderr that it was
    // not parsed.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QLatin1String("not parsed"))) << r.Err.toStdString();
    // Parsing a key that no add in this test returned also exits with 1.
    EXPECT_EQ(Cli({QStringLiteral("parse"), QStringLiteral("12345")}).ExitCode, 1);
}

} // namespace
