// vqnotes-cli export-html: the page of a note in its library folder, the note pointed at it, and
// the options checked against the export view's ranges.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Puts "--base" and the temporary folder before every argument list, so all calls in a test work
// on one library.
TVqRun Cli(const QTemporaryDir& ABase, const QStringList& AArgs) {
    return VqRunProgram(VqCliPath(), QStringList{"--base", ABase.path()} + AArgs);
}

QString ReadPage(const QString& APath) {
    QFile f(APath);
    // Gives an empty string when the page cannot be opened, so the content checks below fail
    // instead of reading a missing file.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

TEST(ExportCli, WritesThePageAndPointsTheNoteAtIt) {
    QTemporaryDir base;
    ASSERT_EQ(Cli(base, {"init"}).ExitCode, 0);
    // "note add" prints the new note's key; trimmed() drops the line end so the key can serve as
    // an argument and inside file paths.
    const QString plan =
        Cli(base, {"note", "add", "--title", "Plan <x>", "--text", "step one", "--tag", "Work"})
            .Out.trimmed();
    const QString budget = Cli(base, {"note", "add", "--title", "Budget", "--tag", "Work"}).Out.trimmed();
    ASSERT_EQ(Cli(base, {"link", "add", plan, budget, "--type", "related"}).ExitCode, 0);

    TVqRun r = Cli(base, {"export-html", plan});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QString path = r.Out.trimmed();
    // The page goes into a folder named after the note's tag under Library, with the key as its
    // file name.
    EXPECT_TRUE(path.endsWith("/Library/Work/" + plan + ".html")) << path.toStdString();
    QString page = ReadPage(path);
    // The title "Plan <x>" must come out escaped, and the page's lines end in CRLF.
    EXPECT_TRUE(page.startsWith("<html lang=\"en\">\r\n<head>\r\n<title>Plan &lt;x&gt;</title>\r\n"));
    EXPECT_TRUE(page.contains("<H3 class=\"H3\">\r\nRelated\r\n</H3>"));
    EXPECT_TRUE(page.contains("text-align:justify;"));
    EXPECT_TRUE(QFile::exists(QFileInfo(path).absolutePath() + "/tallwyn_icon.png"));
    r = Cli(base, {"note", "show", plan, "--json"});
    EXPECT_EQ(QJsonDocument::fromJson(r.Out.toUtf8()).object()["url"].toString(), "kbn:" + plan + ".html");

    // Exports again to the same path with every option off; depth 0 and height 32 must be
    // accepted.
    r = Cli(base, {"export-html", plan, "--no-references", "--no-justify", "--no-illustration", "--depth",
                   "0", "--height", "32"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    page = ReadPage(path);
    EXPECT_FALSE(page.contains("References"));
    EXPECT_TRUE(page.contains("text-align:left;"));

    // Each malformed call must exit 2: no key, depth 3, a non-number, height 31 or 2049, a second
    // key, an unknown option.
    for (const QStringList& bad :
         {QStringList{"export-html"}, QStringList{"export-html", plan, "--depth", "3"},
          QStringList{"export-html", plan, "--depth", "x"},
          QStringList{"export-html", plan, "--height", "31"},
          QStringList{"export-html", plan, "--height", "2049"}, QStringList{"export-html", plan, budget},
          QStringList{"export-html", plan, "--bogus"}})
        EXPECT_EQ(Cli(base, bad).ExitCode, 2) << bad.join(' ').toStdString();
    // A well-formed call naming a key with no note exits 1, not 2.
    EXPECT_EQ(Cli(base, {"export-html", "999"}).ExitCode, 1);
}
