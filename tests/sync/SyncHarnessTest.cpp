// Three devices, each a vqnotes-cli installation with its own copy of the shared folder, kept in
// step by a replicator that misbehaves as file-replicating programs do: files arrive late and in
// any order (a data file before its header or after it), through temporary names that sometimes
// stay behind, half-written for a while, and two changes of one file leave a conflict copy.
// A seeded driver edits at random (notes, tags, links, deletions, a note's text), synchronises
// and kills devices (SIGKILL at a random step). After quiescence every device's "db dump" must
// be the same and no key may be drawn twice.
//
// The short run is part of the suite. A long one by hand:
//   VQ_SYNC_HARNESS_SEED=7 VQ_SYNC_HARNESS_ROUNDS=300 [VQ_SYNC_HARNESS_KEEP=1]
//       build/debug/tests/sync/test_sync --gtest_filter='SyncHarness.*'

#include "SyncCliUtil.h"

#include <QSet>

#include <algorithm>
#include <iostream>
#include <map>
#include <random>
#include <set>

namespace {

// A server that each device's copy of the folder is brought in step with, one device at a time.
class TCloud {
public:
    explicit TCloud(std::mt19937& ARng) : FRng(ARng) {}

    bool Misbehave = true;
    int Conflicts = 0;

    // Sends the device's changes up and the server's down. AFolder: the device's copy.
    void Pass(int ADevice, const QString& AFolder) {
        if (!QFileInfo(AFolder).isDir())
            return; // this device has not joined yet
        auto& known = FKnown[ADevice];
        auto& strays = FStrays[ADevice];
        for (auto it = strays.begin(); it != strays.end();) {
            if (!Misbehave || Chance(0.5)) {
                QFile::remove(AFolder + "/" + *it);
                it = strays.erase(it);
            } else {
                ++it;
            }
        }
        std::map<QString, QByteArray> local;
        for (const QFileInfo& fi : QDir(AFolder).entryInfoList(QDir::Files | QDir::Hidden))
            if (!strays.count(fi.fileName()))
                local[fi.fileName()] = VqReadFile(fi.filePath());
        std::set<QString> forced;

        // Up: what changed here since the last pass. A file changed on both sides keeps the newer
        // version, the other one becomes a conflict copy.
        for (const QString& name : Shuffled(local)) {
            if (Misbehave && Chance(0.2))
                continue; // late
            const QByteArray& data = local[name];
            const auto k = known.find(name);
            if (k != known.end() && k->second == data)
                continue;
            const qint64 time = QFileInfo(AFolder + "/" + name).lastModified().toMSecsSinceEpoch();
            auto s = FServer.find(name);
            const bool serverMoved = s != FServer.end() && (k == known.end() || s->second.Data != k->second);
            if (!serverMoved || s->second.Data == data) {
                FServer[name] = {data, time};
                known[name] = data;
                continue;
            }
            ++Conflicts;
            const QString copy = ConflictName(name);
            if (time > s->second.Time) {
                FServer[copy] = s->second;
                s->second = {data, time};
                known[name] = data;
            } else {
                FServer[copy] = {data, time};
                forced.insert(name);
            }
        }
        // Deleted here: deleted there, unless it changed there since.
        for (auto it = known.begin(); it != known.end();) {
            if (local.count(it->first)) {
                ++it;
                continue;
            }
            auto s = FServer.find(it->first);
            if (s != FServer.end() && s->second.Data == it->second)
                FServer.erase(s);
            it = known.erase(it);
        }
        // Deleted there: deleted here, unless it changed here since.
        for (auto it = known.begin(); it != known.end();) {
            if (FServer.count(it->first) || (Misbehave && Chance(0.2))) {
                ++it;
                continue;
            }
            if (local[it->first] == it->second)
                QFile::remove(AFolder + "/" + it->first);
            it = known.erase(it);
        }
        // Down.
        std::vector<QString> names;
        for (const auto& [name, f] : FServer)
            names.push_back(name);
        std::shuffle(names.begin(), names.end(), FRng);
        for (const QString& name : names) {
            const TFile& f = FServer[name];
            const QString path = AFolder + "/" + name;
            const bool here = QFileInfo::exists(path);
            const QByteArray now = here ? VqReadFile(path) : QByteArray();
            if (here && now == f.Data) {
                known[name] = f.Data;
                continue;
            }
            const auto k = known.find(name);
            if (here && !forced.count(name) && (k == known.end() || k->second != now))
                continue; // changed here: goes up next time
            if (Misbehave && Chance(0.25))
                continue; // late
            if (Misbehave && Chance(0.1)) {
                // Half a file under its own name, for a while.
                Write(path, f.Data.left(f.Data.size() / 2));
                known[name] = f.Data.left(f.Data.size() / 2);
                continue;
            }
            const bool dotted = Chance(0.5);
            const QString temp = dotted ? QString(AFolder + "/." + name + ".tmp") : QString(path + ".part");
            Write(temp, f.Data);
            if (Misbehave && Chance(0.1)) {
                const QString stray = dotted ? QString("~" + name + ".tmp") : QString(name + ".part");
                QFile::copy(temp, AFolder + "/" + stray);
                strays.insert(stray);
            }
            QFile::remove(path);
            EXPECT_TRUE(QFile::rename(temp, path));
            QFile out(path);
            if (out.open(QIODevice::ReadWrite))
                out.setFileTime(QDateTime::fromMSecsSinceEpoch(f.Time), QFileDevice::FileModificationTime);
            known[name] = f.Data;
        }
    }

private:
    struct TFile {
        QByteArray Data;
        qint64 Time = 0;
    };

    static QByteArray VqReadFile(const QString& APath) {
        QFile f(APath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void Write(const QString& APath, const QByteArray& AData) {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(AData);
    }
    bool Chance(double AP) { return std::uniform_real_distribution<double>(0, 1)(FRng) < AP; }
    template <class TMap>
    std::vector<QString> Shuffled(const TMap& AMap) {
        std::vector<QString> out;
        for (const auto& [name, v] : AMap)
            out.push_back(name);
        std::shuffle(out.begin(), out.end(), FRng);
        return out;
    }
    QString ConflictName(const QString& AName) {
        const int dot = AName.lastIndexOf('.');
        return AName.left(dot) + QString(".sync-conflict-%1").arg(++FConflictNo) + AName.mid(dot);
    }

    std::mt19937& FRng;
    std::map<QString, TFile> FServer;
    std::map<int, std::map<QString, QByteArray>> FKnown;
    std::map<int, std::set<QString>> FStrays;
    int FConflictNo = 0;
};

class SyncHarness : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Root.isValid() && Home.isValid());
        const int seed = qEnvironmentVariableIntValue("VQ_SYNC_HARNESS_SEED");
        Seed = seed > 0 ? unsigned(seed) : 35u;
        const int rounds = qEnvironmentVariableIntValue("VQ_SYNC_HARNESS_ROUNDS");
        Rounds = rounds > 0 ? rounds : 10;
        std::cout << "sync harness: seed " << Seed << ", " << Rounds << " rounds" << std::endl;
        Rng.seed(Seed);
        // VQ_SYNC_HARNESS_KEEP=1: the devices and their folders stay for a look after a failure.
        if (qEnvironmentVariableIntValue("VQ_SYNC_HARNESS_KEEP") > 0) {
            Root.setAutoRemove(false);
            std::cout << "sync harness: devices in " << Root.path().toStdString() << std::endl;
        }
    }

    static char Name(int ANode) { return char('a' + ANode - 1); }
    QString Base(int ANode) const { return Root.filePath(QString("device_%1").arg(Name(ANode))); }
    QString Cloud(int ANode) const { return Root.filePath(QString("cloud_%1").arg(Name(ANode))); }
    QString Folder(int ANode) const { return Cloud(ANode) + "/TallwynNotesSync"; }
    TVqRun Run(int ANode, const QStringList& AArgs, int AKillAt = 0) {
        const TVqRun r = VqSyncCli(Home, Base(ANode), AArgs, AKillAt);
        Log << QString("%1%2 %3 -> %4")
                   .arg(Name(ANode))
                   .arg(AKillAt ? QString(" (kill at %1)").arg(AKillAt) : QString(), AArgs.join(' '))
                   .arg(r.Status == QProcess::CrashExit ? QString("killed") : QString::number(r.ExitCode));
        return r;
    }
    QString Must(int ANode, const QStringList& AArgs) {
        const TVqRun r = Run(ANode, AArgs);
        EXPECT_EQ(r.ExitCode, 0) << Name(ANode) << " " << AArgs.join(' ').toStdString() << "\n"
                                 << r.Out.toStdString() << r.Err.toStdString();
        return r.Out;
    }
    int Pick(int AFrom, int ATo) { return std::uniform_int_distribution<int>(AFrom, ATo)(Rng); }
    void Pass(int ANode) { Cloud_.Pass(ANode, Folder(ANode)); }

    // A note added on the device: its key is recorded with the device that drew it.
    void AddNote(int ANode, const QStringList& AArgs, int AKillAt = 0) {
        const TVqRun r = Run(ANode, QStringList{"note", "add"} + AArgs, AKillAt);
        if (r.Status == QProcess::NormalExit && r.ExitCode == 0)
            Keys.push_back({VqKeyOf(r.Out), ANode});
    }
    QString RandomTag() {
        static const QStringList tags = {"Work", "Work.Sub", "Home", "Home.Garden", "Trips.2026", "Misc"};
        return tags[Pick(0, int(tags.size()) - 1)];
    }
    QString RandomNote() {
        if (Keys.empty())
            return QString::number(Shared);
        return QString::number(Keys[size_t(Pick(0, int(Keys.size()) - 1))].first);
    }

    // One random thing: an edit, a synchronisation, a replicator pass, or either killed.
    void Step(int ARound) {
        const int node = Pick(1, 3);
        const int kill = Pick(0, 6) == 0 ? Pick(1, 40) : 0;
        switch (Pick(0, 9)) {
        case 0:
        case 1:
            AddNote(node,
                    {"--title", QString("Note %1 of %2").arg(ARound).arg(Name(node)), "--tag", RandomTag()},
                    kill);
            break;
        case 2:
            Run(node, {"note", "tag", RandomNote(), RandomTag()}, kill);
            break;
        case 3:
            Run(node, {"link", "add", RandomNote(), RandomNote(), "--type", "related"}, kill);
            break;
        case 4: {
            const QString key = RandomNote();
            if (key.toULongLong() != Shared)
                Run(node, {"note", "delete", key}, kill);
            break;
        }
        case 5:
            Run(node, {"note", "body-set", QString::number(Shared), Body(node)}, kill);
            break;
        case 6:
        case 7:
            Run(node, {"sync", "now", "--wait", "0"}, kill);
            break;
        default:
            Pass(node);
            break;
        }
    }
    QString Body(int ANode) const { return Root.filePath(QString("%1.body").arg(Name(ANode))); }

    // Replicates cleanly and synchronises every device in turn until their libraries agree.
    bool Settle() {
        Cloud_.Misbehave = false;
        for (int round = 0; round < 6; ++round) {
            for (int n = 1; n <= 3; ++n) {
                Pass(n);
                Run(n, {"sync", "now", "--wait", "2"});
                Pass(n);
            }
            if (round < 1)
                continue;
            Dumps.clear();
            for (int n = 1; n <= 3; ++n)
                Dumps.push_back(Must(n, {"db", "dump"}));
            if (Dumps[0] == Dumps[1] && Dumps[1] == Dumps[2])
                return true;
        }
        return false;
    }

    QTemporaryDir Root, Home;
    unsigned Seed = 0;
    int Rounds = 0;
    std::mt19937 Rng;
    TCloud Cloud_{Rng};
    uint64_t Shared = 0;
    std::vector<std::pair<uint64_t, int>> Keys;
    QStringList Log, Dumps;
};

} // namespace

TEST_F(SyncHarness, ThreeDevicesWithAMisbehavingReplicatorConverge) {
    Shared = VqKeyOf(Must(1, {"note", "add", "--title", "Shared", "--tag", "Work"}));
    ASSERT_NE(Shared, 0u);
    for (int n = 1; n <= 3; ++n) {
        QFile text(Root.filePath(QString("%1.txt").arg(Name(n))));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QString("Shared by %1\nwritten on device %1\n").arg(Name(n)).toUtf8());
        text.close();
        Must(1, {"body", "from-text", text.fileName(), "--out", Body(n)});
    }
    // Joining needs the whole global packet: the replicator behaves while the devices join.
    Cloud_.Misbehave = false;
    for (int n = 1; n <= 3; ++n) {
        QDir().mkpath(n == 1 ? Cloud(n) : Folder(n));
        Pass(n);
        Must(n, {"sync", "setup", Cloud(n), "--node", QString::number(n)});
        Must(n, {"sync", "start", "--wait", "2"});
        Pass(n);
    }
    ASSERT_FALSE(HasFailure());

    Cloud_.Misbehave = true;
    for (int round = 0; round < Rounds; ++round)
        Step(round);

    // The same note changed on two devices before either hears of the other: the replicator
    // keeps the newer files (c's, written last) and makes conflict copies of b's, so every
    // device must end with c's text.
    Cloud_.Misbehave = false;
    Must(2, {"note", "body-set", QString::number(Shared), Body(2)});
    Must(3, {"note", "body-set", QString::number(Shared), Body(3)});
    const int conflictsBefore = Cloud_.Conflicts;
    Pass(2);
    Pass(3);
    EXPECT_GT(Cloud_.Conflicts, conflictsBefore);

    const bool settled = Settle();
    EXPECT_TRUE(settled) << "seed " << Seed << "\n" << Log.join('\n').toStdString();
    ASSERT_EQ(Dumps.size(), 3);
    EXPECT_EQ(Dumps[0].toStdString(), Dumps[1].toStdString());
    EXPECT_EQ(Dumps[1].toStdString(), Dumps[2].toStdString());
    EXPECT_EQ(VqDumpTitle(Dumps[0], Shared), "Shared by c");

    // Keys: never drawn twice, and each carries the node of the device that drew it.
    std::set<uint64_t> distinct;
    for (const auto& [key, node] : Keys) {
        EXPECT_TRUE(distinct.insert(key).second) << key;
        EXPECT_EQ(int(key >> 56), node) << key;
    }
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(VqFolderProblems(Folder(n)).find("without its data file"), std::string::npos)
            << Name(n) << ": " << VqFolderProblems(Folder(n));
    RecordProperty("conflicts", Cloud_.Conflicts);
}
