// vqnotes-cli backup, backup list, restore, library move and inspect on a generated library.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Each test gets its own library folder and home. SetUp fills the library with 15 generated notes
// from a fixed seed, and every Cli call prefixes --base and uses the private environment with a
// 120-second limit.
class BackupCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Base.isValid() && Home.isValid());
        Env = VqPrivateProfile(Home);
        ASSERT_EQ(Cli({"gen", "--notes", "15", "--seed", "3"}).ExitCode, 0);
    }
    TVqRun Cli(const QStringList& AArgs) {
        return VqRunProgram(VqCliPath(), QStringList{"--base", Base.path()} + AArgs, 120000, Env);
    }
    // The note list output serves as a fingerprint of the library's state before and after each
    // step.
    QString Titles() { return Cli({"note", "list"}).Out; }

    QTemporaryDir Base, Home;
    QProcessEnvironment Env;
};

TEST_F(BackupCli, BackupListAndRestoreRoundTrip) {
    const QString before = Titles();
    TVqRun r = Cli({"backup", "--comment", "before the change"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // backup prints the archive's path on standard output.
    const QString archive = r.Out.trimmed();
    EXPECT_TRUE(QFileInfo(archive).fileName().startsWith("backup_tallwyn_notes_")) << archive.toStdString();
    EXPECT_TRUE(archive.endsWith(".zip"));

    ASSERT_EQ(Cli({"note", "add", "--title", "Added after the backup"}).ExitCode, 0);
    ASSERT_NE(Titles(), before);
    r = Cli({"backup", "list"});
    ASSERT_EQ(r.ExitCode, 0);
    // backup list prints one line per archive: the path, a tab, then the comment.
    EXPECT_TRUE(r.Out.contains(archive + "\tbefore the change")) << r.Out.toStdString();

    // Refused while the program runs: it holds the per-user lock.
    {
        // Takes the same per-user lock file in the test home with an exclusive non-blocking flock,
        // as a running program would. The descriptor is closed right after the restore attempt so
        // that the later restore is not blocked.
        const int fd =
            ::open(QFile::encodeName(Home.filePath("TallwynNotes.lock")).constData(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        r = Cli({"restore", archive});
        ::close(fd);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_TRUE(r.Err.contains("running")) << r.Err.toStdString();
        // The refused restore left the library as it was, with the added note still in it.
        EXPECT_NE(Titles(), before);
    }

    r = Cli({"restore", archive});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(Titles(), before);

    QFile junk(Base.filePath("junk.zip"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an archive");
    junk.close();
    // A file that is not a zip archive fails with exit code 1, and the library is left untouched.
    r = Cli({"restore", junk.fileName()});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(Titles(), before);
}

TEST_F(BackupCli, LibraryMoveGoesThroughTheChecks) {
    QDir().mkpath(Base.filePath("else"));
    // A target folder with this name is refused with exit code 1 and a fixed message.
    TVqRun r = Cli({"library", "move", Base.filePath("else/Docs")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err.trimmed(), "Error: Invalid folder name");
    // --backup makes an automatic backup before moving, which later appears in backup list with
    // its fixed comment.
    r = Cli({"library", "move", Base.filePath("else/TallwynDocuments"), "--backup"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("library moved to")) << r.Out.toStdString();
    r = Cli({"backup", "list"});
    EXPECT_TRUE(r.Out.contains("Automatic backup before move of documents library")) << r.Out.toStdString();
}

TEST(InspectCli, SyncHeaderAndDataFiles) {
    QTemporaryDir dir;
    QFile h(dir.filePath("42.sdh"));
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    // The header is key=value lines. "2;3;" must give two consumers, so the trailing separator
    // adds no empty entry.
    h.write(
        "Producer=1\nConsumers=2;3;\nArchiveType=Delta\nArchiveFileName=42.sdo\nTimestamp=45000.5\nCRC=77\n"
        "SessionMap=-1\nFileSize=12\n");
    h.close();
    TVqRun r = VqRunProgram(VqCliPath(), {"inspect", h.fileName()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // If the output is not a JSON object, the object is empty and each field check fails.
    const QJsonObject o = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    EXPECT_EQ(o["Producer"].toString(), "1");
    EXPECT_EQ(o["Consumers"].toVariant().toList().size(), 2);
    EXPECT_EQ(o["ArchiveFileName"].toString(), "42.sdo");

    // "DOCINS", key 42, deleted.
    QFile d(dir.filePath("42.sdo"));
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    // The explicit length of 12 is needed because the literal contains raw bytes that must be
    // written exactly as given.
    d.write(QByteArray("\x06\x06"
                       "DOCINS"
                       "\x02\x2A"
                       "\x02\x05",
                       12));
    d.close();
    r = VqRunProgram(VqCliPath(), {"inspect", d.fileName()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonObject s = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    EXPECT_EQ(s["table"].toString(), "DOCINS");
    EXPECT_EQ(s["key"].toString(), "42");
    EXPECT_EQ(s["state"].toInt(), 5);

    QFile cut(dir.filePath("7.sdo"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Only 5 bytes: the record stops short of its declared field, and inspect must report failure
    // with exit code 1.
    cut.write(QByteArray("\x06\x06"
                         "DOC",
                         5));
    cut.close();
    EXPECT_EQ(VqRunProgram(VqCliPath(), {"inspect", cut.fileName()}).ExitCode, 1);
}

} // namespace
