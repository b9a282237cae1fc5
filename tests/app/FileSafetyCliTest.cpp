// The library's files under a crash: each operation that moves files is killed at every step it
// takes on the file system in turn (VQ_KILL_AT_FILE_STEP), then the library is opened again.
// Every note must reach its file, no file may be stray, "check" must pass, and the operation must
// be either whole or not begun.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace {

// Even-numbered files are tagged Files.T0 and odd ones Files.T1, so each tag holds CFiles / 2 = 3
// files, the count the tests check for.
constexpr int CFiles = 6;

// Copies recursively, hidden entries included, and returns false at the first failed mkpath or
// copy; QFile::copy does not overwrite, so the target must not hold those files yet.
bool CopyDir(const QString& AFrom, const QString& ATo) {
    if (!QDir().mkpath(ATo))
        return false;
    for (const QFileInfo& fi :
         QDir(AFrom).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString to = ATo + "/" + fi.fileName();
        if (fi.isDir() ? !CopyDir(fi.filePath(), to) : !QFile::copy(fi.filePath(), to))
            return false;
    }
    return true;
}

// Lists regular files only, as sorted paths relative to ADir; empty folders are not counted, and a
// folder that does not exist gives an empty list.
QStringList FilesUnder(const QString& ADir) {
    QStringList r;
    QDirIterator it(ADir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        r << QDir(ADir).relativeFilePath(it.next());
    r.sort();
    return r;
}

// With AKillAt > 0 the cli is told through VQ_KILL_AT_FILE_STEP at which file step to die; 0 runs
// it normally. Each run may take up to 120 s.
TVqRun Cli(const QString& ABase, const QStringList& AArgs, int AKillAt = 0) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (AKillAt > 0)
        env.insert("VQ_KILL_AT_FILE_STEP", QString::number(AKillAt));
    QStringList args{"--base", ABase};
    args += AArgs;
    return VqRunProgram(VqCliPath(), args, 120000, env);
}

class FileSafetyCliTest : public ::testing::Test {
protected:
    // One library with CFiles files in the library under Files.T0 and Files.T1 (policy 2), made
    // once and copied for every round.
    static void SetUpTestSuite() {
        // Template is shared by every test of the suite and freed in TearDownTestSuite.
        Template = new QTemporaryDir;
        const QString base = Template->filePath("base");
        const QString orig = Template->filePath("orig");
        QDir().mkpath(orig);
        // The files are added under policy 0 and the switch to policy 2 follows, so that switch is
        // what brings them into the library.
        ASSERT_EQ(Cli(base, {"library", "policy", "0"}).ExitCode, 0);
        for (int i = 0; i < CFiles; ++i) {
            const QString f = orig + QString("/f%1.txt").arg(i);
            QFile file(f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Each file gets its own size (100 + i bytes) and its own letter, so no two files are
            // alike.
            file.write(QByteArray(100 + i, char('a' + i)));
            file.close();
            const auto r = Cli(base, {"note", "add-file", f, "--tag", i % 2 ? "Files.T1" : "Files.T0"});
            ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        }
        // "Other" is the destination for the tag move test.
        ASSERT_EQ(Cli(base, {"tag", "add", "Other"}).ExitCode, 0);
        ASSERT_EQ(Cli(base, {"library", "policy", "2"}).ExitCode, 0);
    }
    static void TearDownTestSuite() {
        delete Template;
        Template = nullptr;
    }

    // Each round copies the template to its own r<round> folder inside this test's Dir, so no
    // round sees another's leftovers and CopyDir never meets existing files.
    QString Fresh(int ARound) {
        const QString base = Dir.filePath(QString("r%1/base").arg(ARound));
        EXPECT_TRUE(CopyDir(Template->filePath("base"), base));
        return base;
    }

    // Kills AArgs at step 1, 2, ... until a run is not killed. After each kill: "check" passes
    // (it opens the library, which settles what the kill left) and ADone or ANotBegun holds.
    void KillTable(const QStringList& AArgs, const std::function<bool(const QString&)>& ADone,
                   const std::function<bool(const QString&)>& ANotBegun,
                   const std::function<void(const QString&)>& APrepare = {}) {
        int completed = 0, undone = 0;
        // The 400-step cap ends the loop even if a kill never stops firing.
        for (int step = 1; step < 400; ++step) {
            SCOPED_TRACE("killed at step " + std::to_string(step));
            const QString base = Fresh(step);
            if (APrepare)
                APrepare(base);
            const TVqRun run = Cli(base, AArgs, step);
            // A killed run shows as CrashExit; once the step number passes the operation's last
            // file step, the run ends normally.
            const bool killed = run.Status == QProcess::CrashExit;
            if (!killed) {
                EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
            }
            const TVqRun check = Cli(base, {"check"});
            EXPECT_EQ(check.ExitCode, 0) << check.Out.toStdString() << check.Err.toStdString();
            // notBegun is only tested when done is false, so at most one of the two holds.
            const bool done = ADone(base), notBegun = !done && ANotBegun(base);
            EXPECT_TRUE(done || notBegun);
            (done ? completed : undone) += notBegun || done ? 1 : 0;
            if (!killed) {
                EXPECT_TRUE(done);
                // Step 1 must have been killed, which proves that the operation takes at least one
                // file step.
                EXPECT_GT(step, 1) << "no file step was killed";
                break;
            }
            // A retry of an operation that was undone completes it.
            if (notBegun && step % 3 == 1) {
                const TVqRun retry = Cli(base, AArgs);
                EXPECT_EQ(retry.ExitCode, 0) << retry.Err.toStdString();
                EXPECT_TRUE(ADone(base));
                EXPECT_EQ(Cli(base, {"check"}).ExitCode, 0);
            }
            // The first failing round ends the table, so one fault is not reported again for every
            // later step.
            if (HasFailure())
                break;
        }
        // The two counts go into the test's recorded properties.
        RecordProperty("completed", completed);
        RecordProperty("undone", undone);
    }

    // Counts files recursively, so a missing folder counts as 0.
    static bool HasFilesIn(const QString& ADir, int ACount) { return FilesUnder(ADir).size() == ACount; }

    QTemporaryDir Dir;
    static QTemporaryDir* Template;
};

QTemporaryDir* FileSafetyCliTest::Template = nullptr;

} // namespace

TEST_F(FileSafetyCliTest, TagRenameKilledAtEveryStep) {
    KillTable(
        {"tag", "rename", "Files.T0", "Renamed0"},
        [](const QString& B) {
            // Done means the new tag path is listed, its folder holds the 3 files, and the old
            // folder is gone.
            return Cli(B, {"tag", "list"}).Out.contains("Files.Renamed0") &&
                   HasFilesIn(B + "/Library/Files/Renamed0", CFiles / 2) &&
                   !QFileInfo::exists(B + "/Library/Files/T0");
        },
        [](const QString& B) {
            return Cli(B, {"tag", "list"}).Out.contains("Files.T0") &&
                   HasFilesIn(B + "/Library/Files/T0", CFiles / 2);
        });
}

TEST_F(FileSafetyCliTest, TagMoveKilledAtEveryStep) {
    KillTable(
        {"tag", "move", "Files.T1", "Other"},
        [](const QString& B) {
            // The moved tag's folder follows its new tag path, Other/T1.
            return Cli(B, {"tag", "list"}).Out.contains("Other.T1") &&
                   HasFilesIn(B + "/Library/Other/T1", CFiles / 2);
        },
        [](const QString& B) {
            return Cli(B, {"tag", "list"}).Out.contains("Files.T1") &&
                   HasFilesIn(B + "/Library/Files/T1", CFiles / 2);
        });
}

TEST_F(FileSafetyCliTest, TagMergeKilledAtEveryStep) {
    KillTable(
        {"tag", "merge", "Files.T1", "Files.T0"},
        [](const QString& B) {
            // A finished merge leaves all six files in T0's folder and no Files.T1 in the list.
            return !Cli(B, {"tag", "list"}).Out.contains("Files.T1") &&
                   HasFilesIn(B + "/Library/Files/T0", CFiles);
        },
        [](const QString& B) {
            return Cli(B, {"tag", "list"}).Out.contains("Files.T1") &&
                   HasFilesIn(B + "/Library/Files/T1", CFiles / 2);
        });
}

TEST_F(FileSafetyCliTest, LibraryMoveKilledAtEveryStep) {
    KillTable(
        {"library", "move", Dir.filePath("new/Library")},
        [&](const QString& B) {
            // The target lies in the test's Dir, not in the round's folder, so every round uses
            // the same path; the prepare step below clears it before each round.
            return Cli(B, {"config"}).Out.contains("DocFolder=" + Dir.filePath("new/Library")) &&
                   HasFilesIn(Dir.filePath("new/Library"), CFiles) && !QFileInfo::exists(B + "/Library");
        },
        [&](const QString& B) {
            return HasFilesIn(B + "/Library", CFiles) &&
                   !QFileInfo::exists(Dir.filePath("new/Library/Files"));
        },
        [&](const QString&) { QDir(Dir.filePath("new/Library")).removeRecursively(); });
}

// Across file systems the move copies, checks and deletes; the copy is where a kill hurts most.
TEST_F(FileSafetyCliTest, LibraryMoveAcrossFileSystemsKilledAtEveryStep) {
    const QString shm = "/dev/shm";
    // Skips unless /dev/shm can be written and lies on a different device from the test folder.
    if (!QFileInfo(shm).isWritable() || QStorageInfo(shm).device() == QStorageInfo(Dir.path()).device())
        GTEST_SKIP() << "no second writable file system (/dev/shm) to move the library to";
    QTemporaryDir other(shm + "/vq-move-XXXXXX");
    ASSERT_TRUE(other.isValid());
    const QString target = other.filePath("TallwynDocuments");
    KillTable(
        {"library", "move", target},
        [&](const QString& B) {
            return Cli(B, {"config"}).Out.contains("DocFolder=" + target) && HasFilesIn(target, CFiles) &&
                   !QFileInfo::exists(B + "/Library");
        },
        [&](const QString& B) { return HasFilesIn(B + "/Library", CFiles) && FilesUnder(target).isEmpty(); },
        [&](const QString&) { QDir(target).removeRecursively(); });
}

TEST_F(FileSafetyCliTest, PolicyChangesKilledAtEveryStep) {
    // 2 -> 0 brings the originals back, 0 -> 1 copies them in again.
    KillTable(
        {"library", "policy", "0"},
        [&](const QString& B) {
            // Going to policy 0 must leave no files under Library.
            return Cli(B, {"pref", "get", "Pref.Library.LocalFilesPolicy"}).Out.trimmed() == "0" &&
                   FilesUnder(B + "/Library").isEmpty();
        },
        [&](const QString& B) {
            return Cli(B, {"pref", "get", "Pref.Library.LocalFilesPolicy"}).Out.trimmed() == "2";
        },
        [&](const QString&) {
            // The originals' folder lives in the shared template, so each round empties it before
            // the files are brought back into it.
            QDir(Template->filePath("orig")).removeRecursively();
            QDir().mkpath(Template->filePath("orig"));
        });
}

// The other directions start from the originals brought back (policy 0), copied in again for
// 1 -> 2. The originals' folder is shared by the rounds, so each round makes it anew.
class FilePolicyKillTest : public FileSafetyCliTest {
protected:
    // Compares the trimmed pref output, so the printed line end does not matter.
    bool PolicyIs(const QString& ABase, const char* AValue) {
        return Cli(ABase, {"pref", "get", "Pref.Library.LocalFilesPolicy"}).Out.trimmed() == AValue;
    }
    // Empties the shared originals' folder, then applies each policy in turn: {"0", "1"} first
    // brings the files back out, then copies them in again.
    void StartAt(const QString& ABase, const QStringList& APolicies) {
        QDir(Orig()).removeRecursively();
        QDir().mkpath(Orig());
        for (const QString& p : APolicies) {
            const TVqRun r = Cli(ABase, {"library", "policy", p});
            EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        }
    }
    static QString Orig() { return Template->filePath("orig"); }
};

TEST_F(FilePolicyKillTest, CopyingInKilledAtEveryStep) {
    KillTable(
        {"library", "policy", "1"},
        [&](const QString& B) {
            // Done needs CFiles files both in the library and among the originals, since copying
            // in leaves the originals where they are.
            return PolicyIs(B, "1") && HasFilesIn(B + "/Library", CFiles) && HasFilesIn(Orig(), CFiles);
        },
        // Notes copied in before the kill keep their copies; no original is ever touched.
        [&](const QString& B) { return PolicyIs(B, "0") && HasFilesIn(Orig(), CFiles); },
        [&](const QString& B) { StartAt(B, {"0"}); });
}

TEST_F(FilePolicyKillTest, LettingTheOriginalsGoKilledAtEveryStep) {
    KillTable(
        {"library", "policy", "2"},
        [&](const QString& B) {
            // Letting the originals go must leave the library with CFiles files and the originals'
            // folder empty.
            return PolicyIs(B, "2") && HasFilesIn(B + "/Library", CFiles) && FilesUnder(Orig()).isEmpty();
        },
        [&](const QString& B) { return PolicyIs(B, "1") && HasFilesIn(B + "/Library", CFiles); },
        [&](const QString& B) {
            StartAt(B, {"0", "1"});
        });
}

// Two processes writing one library at once: every command succeeds and no key serves twice.
TEST_F(FileSafetyCliTest, TwoProcessesAddingAtOnceNeverShareAKey) {
    const QString base = Fresh(0);
    const QString cli = VqBuildPath(VqCliPath());
    // Starts one shell that runs a cli command eight times in a row against the same base and
    // returns without waiting.
    auto loop = [&](const QString& AWhat) {
        auto p = std::make_unique<QProcess>();
        // Each command prints "ok" or its error; the shell goes on either way.
        const QString script =
            QString("for i in 1 2 3 4 5 6 7 8; do \"$0\" --base \"$1\" %1 && echo ok; done").arg(AWhat);
        p->start("sh", {"-c", script, cli, base});
        return p;
    };
    auto a = loop("note add --title A$i --tag Par.A");
    auto b = loop("note add --title B$i --tag Par.B");
    auto c = loop("tag add Par.C$i");
    // All three loops run at the same time, and each must print eight "ok" lines within 300 s.
    for (auto* p : {a.get(), b.get(), c.get()}) {
        ASSERT_TRUE(p->waitForFinished(300000));
        const QString out = p->readAllStandardOutput(), err = p->readAllStandardError();
        EXPECT_EQ(out.count("ok\n"), 8) << err.toStdString();
    }
    const TVqRun check = Cli(base, {"check"});
    // The final check finds no key used twice.
    EXPECT_EQ(check.ExitCode, 0) << check.Out.toStdString();
}

TEST_F(FileSafetyCliTest, BadLibraryPathsAndSpecialFilesAreRefusedAtOnce) {
    const QString base = Fresh(0);
    // Empty, root and blank library paths must exit 1 and leave the setting at ./Library.
    for (const QString& bad : {QString(""), QString("/"), QString("  ")}) {
        const TVqRun r = Cli(base, {"config", "set", "Library path", bad});
        EXPECT_EQ(r.ExitCode, 1) << bad.toStdString();
    }
    EXPECT_TRUE(Cli(base, {"config"}).Out.contains("Library path=./Library"));
    // A relative path leaving the base folder is taken, and said where it leads.
    const TVqRun rel = Cli(base, {"config", "set", "Library path", "../Elsewhere"});
    EXPECT_EQ(rel.ExitCode, 0);
    EXPECT_TRUE(rel.Out.contains(QDir::cleanPath(base + "/../Elsewhere"))) << rel.Out.toStdString();

    const QString fifo = Dir.filePath("fifo");
    // A FIFO, like /dev/zero, is not a regular file; each command must refuse it with "not a
    // regular file" and exit 1.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    for (const QString& special : {QString("/dev/zero"), fifo}) {
        for (const QStringList& args : {QStringList{"inspect", special}, QStringList{"html-events", special},
                                        QStringList{"note", "add-file", special}}) {
            const TVqRun r = Cli(base, args);
            EXPECT_EQ(r.ExitCode, 1) << args.join(' ').toStdString();
            EXPECT_TRUE(r.Err.contains("not a regular file")) << r.Err.toStdString();
        }
    }
}
