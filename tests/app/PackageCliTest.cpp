// vqnotes-cli package: notes exported from one library and imported into another, twice, and
// packages shown without being imported, keys exact.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Runs the program on the library in ABase. Each temporary folder is its own library, so a and b
// never share notes.
TVqRun Cli(const QTemporaryDir& ABase, const QStringList& AArgs) {
    return VqRunProgram(VqCliPath(), QStringList{"--base", ABase.path()} + AArgs);
}

} // namespace

TEST(PackageCli, ExportImportInspect) {
    QTemporaryDir a, b;
    const QString plan =
        Cli(a, {"note", "add", "--title", "Plan: a/b", "--text", "step one", "--tag", "Work.Projects"})
            .Out.trimmed();
    const QString budget = Cli(a, {"note", "add", "--title", "Budget", "--tag", "Money"}).Out.trimmed();
    ASSERT_EQ(Cli(a, {"link", "add", plan, budget, "--type", "related"}).ExitCode, 0);
    const QString pkg = a.filePath("out.kbn");
    // --related takes the linked notes too, so budget, linked to plan, becomes the package's
    // second note.
    TVqRun r = Cli(a, {"package", "export", plan, "--related", "-o", pkg, "--title", "Share"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();

    r = Cli(b, {"package", "inspect", pkg, "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonObject info = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    // The description begins with the --title text followed by CR LF.
    EXPECT_TRUE(info["description"].toString().startsWith("Share\r\n"));
    const QJsonArray notes = info["notes"].toArray();
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].toObject()["key"].toString(), plan) << "the key as exact decimal text";
    EXPECT_EQ(notes[1].toObject()["title"].toString(), "Budget");
    // inspect on b only reads the package file.
    EXPECT_FALSE(Cli(b, {"note", "list"}).Out.contains("Budget")) << "a preview imports nothing";

    // Importing twice is expected to leave one copy of each note, with plan's key unchanged and
    // the --tag tag starred as its primary tag.
    for (int round = 0; round < 2; ++round) {
        r = Cli(b, {"package", "import", pkg, "--tag", "Shared"});
        ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_EQ(r.Out.trimmed(), plan);
        const QString list = Cli(b, {"note", "list"}).Out;
        EXPECT_EQ(list.count("Plan: a/b"), 1) << list.toStdString();
        EXPECT_EQ(list.count("Budget"), 1) << list.toStdString();
        EXPECT_TRUE(list.contains(plan + "\tPlan: a/b\t*Shared")) << list.toStdString();
    }

    // inspect without --base reads the package file alone and prints its whole structure as JSON.
    r = VqRunProgram(VqCliPath(), {"inspect", pkg});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonObject full = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    EXPECT_EQ(full["signature"].toString(), "KBNSID");
    const QJsonObject first = full["notes"].toArray()[0].toObject();
    EXPECT_EQ(first["note"].toObject()["key"].toString(), plan);
    EXPECT_EQ(
        first["relatedNotes"].toArray()[0].toObject()["note"].toObject()["note"].toObject()["key"].toString(),
        budget);

    // The default name comes from the note's display name.
    QDir::setCurrent(a.path());
    r = Cli(a, {"package", "export", plan});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // With no -o, the file goes to the current folder. Its name is "Plan: a/b" with the colon
    // turned into an underscore and the slash into a hyphen.
    EXPECT_TRUE(QFile::exists(a.filePath("Plan_ a-b.kbn")));

    QFile bad(a.filePath("bad.kbn"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a package");
    bad.close();
    r = Cli(b, {"package", "import", bad.fileName()});
    // A file that is not a package is refused with 1. Export without a note is an argument error.
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("Wrong file format")) << r.Err.toStdString();
    EXPECT_EQ(Cli(b, {"package", "export"}).ExitCode, 2);
}
