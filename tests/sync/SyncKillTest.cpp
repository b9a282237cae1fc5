// Two synchronised devices, one of them killed (SIGKILL, no clean-up) at each of its steps on the
// file system in turn (VQ_KILL_AT_FILE_STEP): during a save that the file channel publishes, and
// during the application of the other device's packets. After the restart the devices must
// converge, nothing may be applied twice over a later change, nothing may be lost, and the
// folder must hold no half-published packet.
//
// Each round costs a handful of program runs, and a save takes some forty steps: by default every
// fourth step is killed (1, 5, 9, ...). VQ_SYNC_KILL_STRIDE=1 kills at every step.

#include "SyncCliUtil.h"

#include <algorithm>
#include <functional>

namespace {

class SyncKillTest : public ::testing::Test {
protected:
    // Devices a (node 1) and b (node 2) on one shared folder, both holding note Alpha; a has then
    // published a new note in a new tag and a new text of Alpha, which b has not applied yet.
    // Made once; every round starts from a copy at the same place, so the paths in the
    // configuration files stay right.
    static void SetUpTestSuite() {
        Home = new QTemporaryDir;
        Snap = new QTemporaryDir;
        ASSERT_TRUE(Home->isValid() && Snap->isValid());
        Work = Home->filePath("work");
        const QString cloud = Work + "/cloud";
        QDir().mkpath(cloud);
        Alpha = VqKeyOf(Must('a', {"note", "add", "--title", "Alpha", "--tag", "Work"}));
        ASSERT_NE(Alpha, 0u);
        for (auto [d, n] : {std::pair{'a', 1}, std::pair{'b', 2}}) {
            Must(d, {"sync", "setup", cloud, "--node", QString::number(n)});
            Must(d, {"sync", "start", "--wait", "1"});
        }
        for (const char* who : {"A", "B"}) {
            const QString text = Work + QString("/%1.txt").arg(who);
            QFile f(text);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("Alpha by ") + who + "\nwritten on device " + who + "\n");
            f.close();
            Must('a', {"body", "from-text", text, "--out", Work + QString("/%1.body").arg(who)});
        }
        FromA = VqKeyOf(Must('a', {"note", "add", "--title", "From A", "--tag", "Work.Sub"}));
        Must('a', {"note", "body-set", QString::number(Alpha), Work + "/A.body"});
        ASSERT_TRUE(VqCopyTree(Work, Snap->filePath("work")));
    }
    static void TearDownTestSuite() {
        delete Snap;
        delete Home;
        Snap = Home = nullptr;
    }

    static QString Base(char ADevice) { return Work + QString("/device_%1").arg(ADevice); }
    static TVqRun Run(char ADevice, const QStringList& AArgs, int AKillAt = 0) {
        return VqSyncCli(*Home, Base(ADevice), AArgs, AKillAt);
    }
    static QString Must(char ADevice, const QStringList& AArgs) {
        const TVqRun r = Run(ADevice, AArgs);
        EXPECT_EQ(r.ExitCode, 0) << ADevice << " " << AArgs.join(' ').toStdString() << "\n"
                                 << r.Out.toStdString() << r.Err.toStdString();
        return r.Out;
    }
    static QString Dump(char ADevice) { return Must(ADevice, {"db", "dump"}); }
    static QString Folder() { return Work + "/cloud/TallwynNotesSync"; }

    // Runs AArgs on ADevice killed at step 1, 2, ... until a run ends by itself; after each run
    // AAfter restarts and checks the devices.
    void KillTable(char ADevice, const QStringList& AArgs, const std::function<void(bool AKilled)>& AAfter) {
        const int stride = std::max(1, qEnvironmentVariableIntValue("VQ_SYNC_KILL_STRIDE") > 0
                                           ? qEnvironmentVariableIntValue("VQ_SYNC_KILL_STRIDE")
                                           : 4);
        int step = 1;
        for (; step < 200; step += stride) {
            SCOPED_TRACE("killed at step " + std::to_string(step));
            QDir(Work).removeRecursively();
            ASSERT_TRUE(VqCopyTree(Snap->filePath("work"), Work));
            const TVqRun run = Run(ADevice, AArgs, step);
            const bool killed = run.Status == QProcess::CrashExit;
            if (!killed) {
                EXPECT_EQ(run.ExitCode, 0) << run.Out.toStdString() << run.Err.toStdString();
            }
            AAfter(killed);
            if (!killed || HasFailure())
                break;
        }
        EXPECT_GT(step, 5) << "the operation took too few steps to be a test";
        RecordProperty("steps", step);
    }

    static QTemporaryDir* Home;
    static QTemporaryDir* Snap;
    static QString Work;
    static uint64_t Alpha, FromA;
};

QTemporaryDir* SyncKillTest::Home = nullptr;
QTemporaryDir* SyncKillTest::Snap = nullptr;
QString SyncKillTest::Work;
uint64_t SyncKillTest::Alpha = 0;
uint64_t SyncKillTest::FromA = 0;

} // namespace

TEST_F(SyncKillTest, ASaveKilledAtEveryStepReachesTheOtherDeviceOrNeither) {
    KillTable('a', {"note", "add", "--title", "Killed save", "--tag", "Late.Sub"}, [&](bool AKilled) {
        // The restart publishes what the commit kept and drops what it did not.
        Must('a', {"sync", "now", "--wait", "1"});
        Must('b', {"sync", "now", "--wait", "1"});
        const QString a = Dump('a');
        EXPECT_EQ(a.toStdString(), Dump('b').toStdString());
        if (!AKilled)
            EXPECT_TRUE(a.contains("Killed save"));
        EXPECT_EQ(VqFolderProblems(Folder()), "");
    });
}

TEST_F(SyncKillTest, ApplyingKilledAtEveryStepIsFinishedOnceAndNeverOverALaterChange) {
    KillTable('b', {"sync", "now", "--wait", "1"}, [&](bool) {
        Must('b', {"sync", "now", "--wait", "1"});
        EXPECT_EQ(VqDumpTitle(Dump('b'), Alpha), "Alpha by A");
        // A change made here after the restart is the last word on Alpha: a packet of a applied
        // a second time would undo it.
        Must('b', {"note", "body-set", QString::number(Alpha), Work + "/B.body"});
        Must('a', {"sync", "now", "--wait", "1"});
        Must('b', {"sync", "now", "--wait", "1"});
        const QString a = Dump('a'), b = Dump('b');
        EXPECT_EQ(a.toStdString(), b.toStdString());
        EXPECT_EQ(VqDumpTitle(b, Alpha), "Alpha by B");
        EXPECT_EQ(VqDumpTitle(b, FromA), "From A");
        EXPECT_EQ(VqFolderProblems(Folder()), "");
    });
}
