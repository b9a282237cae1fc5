// Devices kept in step by vqnotes-cli sync through a shared folder: each device is an installation
// of its own (--base), and their libraries must end up identical ("db dump").

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <map>

namespace {

// What a file-replicating program does between two copies of the shared folder: new and newer
// files go across (written under a temporary name, then renamed), deletions too. AHold keeps
// the files it names back, as a slow upload would.
class TReplicator {
public:
    TReplicator(QString AOne, QString ATwo) : FOne(std::move(AOne)), FTwo(std::move(ATwo)) {}

    void Sync(const std::function<bool(const QString&)>& AHold = {}) {
        const auto one = List(FOne), two = List(FTwo);
        // Deleted on one side since the last pass: deleted on the other.
        for (const QString& name : FKnown) {
            if (AHold && AHold(name))
                continue;
            if (!one.count(name) && two.count(name))
                QFile::remove(FTwo + "/" + name);
            else if (!two.count(name) && one.count(name))
                QFile::remove(FOne + "/" + name);
        }
        auto copyNewer = [&](const QString& AFrom, const QString& ATo, const auto& AFromList,
                             const auto& AToList) {
            for (const auto& [name, time] : AFromList) {
                if (AHold && AHold(name))
                    continue;
                auto it = AToList.find(name);
                if (it != AToList.end() && it->second >= time)
                    continue;
                const QString tmp = ATo + "/." + name + ".tmp";
                QFile::remove(tmp);
                ASSERT_TRUE(QFile::copy(AFrom + "/" + name, tmp));
                QFile::remove(ATo + "/" + name);
                ASSERT_TRUE(QFile::rename(tmp, ATo + "/" + name));
                // The copy carries the writer's time, so it does not look newer than it is.
                QFile f(ATo + "/" + name);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.setFileTime(time, QFileDevice::FileModificationTime);
            }
        };
        copyNewer(FOne, FTwo, List(FOne), List(FTwo));
        copyNewer(FTwo, FOne, List(FTwo), List(FOne));
        FKnown.clear();
        for (const auto& [name, time] : List(FOne))
            if (List(FTwo).count(name))
                FKnown.insert(name);
    }

private:
    static std::map<QString, QDateTime> List(const QString& AFolder) {
        std::map<QString, QDateTime> out;
        for (const QFileInfo& fi : QDir(AFolder).entryInfoList(QDir::Files))
            out[fi.fileName()] = fi.lastModified();
        return out;
    }

    QString FOne, FTwo;
    QSet<QString> FKnown;
};

class SyncCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Root.isValid() && Home.isValid()); }

    QString Base(char ADevice) const { return Root.filePath(QString("device_%1").arg(ADevice)); }
    TVqRun Cli(char ADevice, const QStringList& AArgs) {
        return VqRunProgram(VqCliPath(), QStringList{"--base", Base(ADevice)} + AArgs, 120000,
                            VqPrivateProfile(Home));
    }
    QString Ok(char ADevice, const QStringList& AArgs) {
        const TVqRun r = Cli(ADevice, AArgs);
        EXPECT_EQ(r.ExitCode, 0) << ADevice << " " << AArgs.join(' ').toStdString() << "\n"
                                 << r.Out.toStdString() << r.Err.toStdString();
        return r.Out.trimmed();
    }
    void Join(char ADevice, int ANode, const QString& AFolder) {
        Ok(ADevice, {"sync", "setup", AFolder, "--node", QString::number(ANode)});
        Ok(ADevice, {"sync", "start", "--wait", "2"});
    }
    QString Dump(char ADevice) { return Ok(ADevice, {"db", "dump"}); }

    QTemporaryDir Root, Home;
};

uint64_t KeyOf(const QString& AOut) {
    return AOut.section('\n', -1).trimmed().toULongLong();
}

} // namespace

TEST_F(SyncCli, ThreeDevicesOnOneFolderConverge) {
    const QString shared = Root.filePath("cloud");
    QDir().mkpath(shared);
    const uint64_t alpha = KeyOf(Ok('a', {"note", "add", "--title", "Alpha", "--tag", "Work"}));
    ASSERT_NE(alpha, 0u);
    Join('a', 1, shared);
    Join('b', 2, shared);
    Join('c', 3, shared);
    EXPECT_TRUE(Ok('c', {"note", "list"}).contains("Alpha"));
    EXPECT_TRUE(Ok('b', {"sync", "status"}).contains("Synchronized"));

    // Edits everywhere between two synchronisations; the keys carry the device's node number.
    const uint64_t fromB = KeyOf(Ok('b', {"note", "add", "--title", "From B", "--tag", "Home.Garden"}));
    const uint64_t fromC = KeyOf(Ok('c', {"note", "add", "--title", "From C", "--tag", "Work.Sub"}));
    EXPECT_EQ(fromB >> 56, 2u);
    EXPECT_EQ(fromC >> 56, 3u);
    Ok('a', {"note", "tag", QString::number(alpha), "Shared.Common"});
    Ok('a', {"note", "add", "--title", "Short lived"});
    for (char d : {'a', 'b', 'c', 'a', 'b', 'c'})
        Ok(d, {"sync", "now", "--wait", "2"});
    Ok('b', {"link", "add", QString::number(fromB), QString::number(alpha), "--type", "related"});
    Ok('c', {"note", "delete", QString::number(fromC)});
    for (char d : {'a', 'b', 'c', 'a', 'b', 'c'})
        Ok(d, {"sync", "now", "--wait", "2"});

    const QString a = Dump('a');
    EXPECT_FALSE(a.isEmpty());
    EXPECT_EQ(a.toStdString(), Dump('b').toStdString());
    EXPECT_EQ(a.toStdString(), Dump('c').toStdString());
    const QString titles = Ok('a', {"note", "list"});
    EXPECT_TRUE(titles.contains("From B"));
    EXPECT_FALSE(titles.contains("From C"));
    const QStringList left = QDir(shared + "/TallwynNotesSync").entryList(QDir::Files);
    // Everything was consumed by everyone: only the packet a later device would join from is left.
    EXPECT_EQ(left.filter(".sdh").size(), 1) << left.join(' ').toStdString();
    EXPECT_EQ(left.filter("global_sync_").size(), 2) << left.join(' ').toStdString();

    // Leaving: the others keep the folder; the last one removes it.
    Ok('c', {"sync", "stop"});
    Ok('b', {"sync", "stop"});
    EXPECT_TRUE(QFileInfo::exists(shared + "/TallwynNotesSync"));
    Ok('a', {"sync", "stop"});
    EXPECT_FALSE(QFileInfo::exists(shared + "/TallwynNotesSync"));
    EXPECT_TRUE(Ok('a', {"note", "list"}).contains("From B"));
}

// Each device sees its own copy of the folder; files cross late, one at a time, half-written.
TEST_F(SyncCli, LateAndHalfWrittenFilesWaitAndNothingIsLost) {
    const QString one = Root.filePath("cloud_a"), two = Root.filePath("cloud_b");
    QDir().mkpath(one);
    TReplicator replicator(one + "/TallwynNotesSync", two + "/TallwynNotesSync");
    Ok('a', {"note", "add", "--title", "Alpha"});
    Join('a', 1, one);
    QDir().mkpath(two + "/TallwynNotesSync");
    replicator.Sync();
    Join('b', 2, two);
    replicator.Sync();

    // A note in a new tag: its data file is held back, then arrives cut short.
    const uint64_t late = KeyOf(Ok('a', {"note", "add", "--title", "Late note", "--tag", "Late"}));
    const QString data = QString::number(late) + ".sdo";
    replicator.Sync([&](const QString& AName) { return AName == data; });
    QByteArray whole;
    {
        QFile f(one + "/TallwynNotesSync/" + data);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        whole = f.readAll();
        QFile half(two + "/TallwynNotesSync/" + data);
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write(whole.left(whole.size() / 2));
    }
    QString out = Ok('b', {"sync", "now", "--wait", "1"});
    EXPECT_TRUE(out.contains("waiting 2")) << out.toStdString(); // the note and its note-tag
    EXPECT_FALSE(Ok('b', {"note", "list"}).contains("Late note"));

    {
        QFile f(two + "/TallwynNotesSync/" + data);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole);
    }
    out = Ok('b', {"sync", "now", "--wait", "1"});
    EXPECT_TRUE(out.contains("applied 2")) << out.toStdString();
    EXPECT_TRUE(out.contains("waiting 0")) << out.toStdString();
    replicator.Sync();
    Ok('a', {"sync", "now", "--wait", "2"});
    replicator.Sync();
    EXPECT_EQ(Dump('a').toStdString(), Dump('b').toStdString());
    EXPECT_TRUE(Ok('b', {"note", "list"}).contains("Late note"));
}
