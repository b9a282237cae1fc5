/*
 * Adds a file to a library through the command-line program and follows that file as the library's
 * storage policy and folder change. The base lives in a "base" subfolder of the temporary folder,
 * so the original file and the new library location sit outside it.
 */
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class ResourceCliTest : public ::testing::Test {
protected:
    TVqRun Cli(QStringList AArgs) {
        AArgs.prepend(Dir.path() + "/base");
        AArgs.prepend("--base");
        return VqRunProgram(VqCliPath(), AArgs);
    }
    QTemporaryDir Dir;
};

} // namespace

TEST_F(ResourceCliTest, AFileFollowsThePolicyAndTheLibraryMove) {
    const QString file = Dir.filePath("report.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
    }
    // Policy 0 leaves the added file where it is. The later policy 2 makes the move carry the file
    // into the library under its tag path, Work/Docs, and remove the original.
    ASSERT_EQ(Cli({"library", "policy", "0"}).ExitCode, 0);
    auto r = Cli({"note", "add-file", file, "--tag", "Work.Docs"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QString key = r.Out.trimmed();
    EXPECT_EQ(Cli({"note", "add-url", "www.example.com/a#x"}).ExitCode, 0);
    EXPECT_EQ(Cli({"note", "add-file", Dir.filePath("missing.txt")}).ExitCode, 1);

    ASSERT_EQ(Cli({"library", "policy", "2"}).ExitCode, 0);
    const QString moved = Dir.path() + "/New/TallwynDocuments";
    // A target inside the library's own folder is refused before anything moves.
    r = Cli({"library", "move", Dir.path() + "/base/Library/Inner/Library"});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("into one of its own folders")) << r.Err.toStdString();
    r = Cli({"library", "move", moved});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(file));
    QFile lib(moved + "/Work/Docs/report.txt");
    ASSERT_TRUE(lib.open(QIODevice::ReadOnly));
    EXPECT_EQ(lib.readAll(), "content");

    // Back to originals: the file returns to where it came from.
    ASSERT_EQ(Cli({"library", "policy", "0"}).ExitCode, 0);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(moved + "/Work/Docs/report.txt"));

    r = Cli({"note", "report", key});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The report lists the file name between CR LF pairs and ends with "Library".
    EXPECT_TRUE(r.Out.contains("\r\nreport.txt\r\n")) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.endsWith("Library"));
}
