/*
 * Tests TSyncMgr against a fake host that records library moves, remembers the enabled channel
 * folder, and writes tiny archives or throws on request. Each test makes its devices through
 * Device, which swaps the manager's sleep and clock hooks for the fixture's counters, so waits and
 * timestamps are decided by the test. The tests then drive registration, packet publishing,
 * consumption and leaving, and check which files remain in the TallwynNotesSync subfolder of the
 * shared folder. Headers are read back from disk with Header to see exactly what the manager
 * wrote.
 */
#include "sync/SyncMgr.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The library as a folder that moves; archives as small files; failures on request.
class TFakeHost : public IvqSyncHost {
public:
    TGlobalMgr* Global() override { return nullptr; }
    void EnableChannel(const QString& AFolder) override { Channel = AFolder; }
    void DisableChannel() override { Channel.clear(); }
    QString PendingReason(const QByteArray&) override { return {}; }
    TvqDataObjectPtr ApplyDataFile(const QByteArray&) override { return nullptr; }
    void AfterApply(const TvqDataObjectPtr&) override {}
    void CheckIntegrity() override {}
    QString LibraryFolder() override { return Library; }
    void SetLibraryPath(const QString& AFolder) override { Library = AFolder; }
    // Logs only the last path components, e.g. "move Library -> TallwynDocuments", which the tests
    // compare exactly. A kept source only gets an empty target created; otherwise the folder is
    // renamed. Either way Library points at ATo afterwards.
    void MoveLibrary(const QString& AFrom, const QString& ATo, bool AKeepSource) override {
        Moves << QString("%1 %2 -> %3")
                     .arg(AKeepSource ? "copy" : "move", QFileInfo(AFrom).fileName(),
                          QFileInfo(ATo).fileName());
        if (AKeepSource)
            QDir().mkpath(ATo);
        else
            QDir().rename(AFrom, ATo);
        Library = ATo;
    }
    void EnsureFilesInLibrary() override {}
    QString InternalLibraryFolder() override { return Internal; }
    // With FailArchive set it throws before writing anything. Otherwise it writes the three bytes
    // "zip" to ATargetBase.zip, which is why the global header's FileSize is expected to be 3.
    void MakeArchive(const QString& ATargetBase, const QString&) override {
        if (FailArchive)
            throw EvqError("disk full");
        QFile f(ATargetBase + ".zip");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("zip");
    }
    bool RestoreArchive(const QString&) override { return true; }
    void Restart() override {}

    // An empty Channel means the channel is disabled.
    QString Library, Internal, Channel;
    QStringList Moves;
    bool FailArchive = false;
};

class SyncMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        Shared = Dir.filePath("cloud");
        QDir().mkpath(Shared);
        Host.Library = Dir.filePath("Library");
        Host.Internal = Dir.filePath("Internal/Library");
        QDir().mkpath(Host.Library);
    }
    // Each node gets its own configuration file, dev<N>/sync.cfg. Sleep adds its milliseconds to
    // Slept and then calls OnSleep, so a test can deliver a file in the middle of a wait. Tick
    // returns Ticks, so time only moves when a test changes it.
    std::unique_ptr<TSyncMgr> Device(int ANode, TFakeHost* AHost = nullptr) {
        auto m = std::make_unique<TSyncMgr>(Dir.filePath(QString("dev%1/sync.cfg").arg(ANode)),
                                            AHost ? AHost : &Host);
        m->Sleep = [this](int AMs) {
            Slept += AMs;
            if (OnSleep)
                OnSleep();
        };
        m->Tick = [this] {
            return Ticks;
        };
        m->SetSyncFolder(Shared);
        EXPECT_TRUE(m->IdentifySelf(ANode, QString()));
        return m;
    }
    // With no name it returns the sync subfolder itself.
    QString S(const QString& AName = {}) const {
        return Shared + "/TallwynNotesSync" + (AName.isEmpty() ? QString() : "/" + AName);
    }
    void WriteData(const QString& AName, int ASize) {
        QFile f(S(AName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(ASize, 'x'));
    }
    // Only files, sorted by name, so whole lists can be compared.
    QStringList Files() const { return QDir(S()).entryList(QDir::Files, QDir::Name); }
    static TSyncFile Header(const QString& APath) {
        TSyncFile h(APath);
        h.Load();
        return h;
    }

    QTemporaryDir Dir;
    QString Shared;
    TFakeHost Host;
    int64_t Ticks = 1000;
    int Slept = 0;
    std::function<void()> OnSleep;
};

} // namespace

TEST_F(SyncMgrTest, SetUpErrors) {
    TSyncMgr m(Dir.filePath("sync.cfg"), &Host);
    auto errorOf = [](const std::function<void()>& AFn) -> std::string {
        try {
            AFn();
        } catch (const EvqError& e) {
            return e.what();
        }
        return "ok";
    };
    // The device is checked before the folder: with neither set, the missing device is reported
    // first.
    EXPECT_EQ(errorOf([&] { m.RegisterSync(false); }), "Device not selected");
    EXPECT_TRUE(m.IdentifySelf(2, ""));
    EXPECT_EQ(m.SyncNodeName(), "Office");
    EXPECT_EQ(errorOf([&] { m.RegisterSync(false); }), "Synchronization folder not selected");
    // The rejected folder leaves the host's library path untouched.
    EXPECT_EQ(errorOf([&] { m.SetSyncFolder(Dir.filePath("nowhere")); }), "Synchronization folder not found");
    EXPECT_EQ(Host.Library, Dir.filePath("Library"));

    // The configuration survives the process; a listed node cannot be taken by another device.
    m.SetSyncFolder(Shared);
    m.RegisterSync(false);
    TSyncMgr again(Dir.filePath("sync.cfg"), &Host);
    EXPECT_TRUE(again.IsNodeSynchronized());
    EXPECT_EQ(again.KeyDeviceCode(), 2);
    // Node 2 is already listed in the shared folder, so this device cannot claim it, and its key
    // device code stays 1.
    TSyncMgr other(Dir.filePath("other.cfg"), &Host);
    other.SetSyncFolder(Shared);
    EXPECT_FALSE(other.IdentifySelf(2, "Mine"));
    EXPECT_EQ(other.KeyDeviceCode(), 1);
}

TEST_F(SyncMgrTest, StartingMovesTheLibraryAndPublishesTheWholeLibrary) {
    auto d1 = Device(1);
    d1->RegisterSync(false);
    EXPECT_EQ(Host.Moves, QStringList({"move Library -> TallwynDocuments"}));
    EXPECT_EQ(Host.Channel, S());
    EXPECT_TRUE(d1->IsNodeSynchronized());
    const QStringList files = Files();
    // Five files are expected, among them the marker file, nodes.sdn, and a global_sync_ archive
    // with its .sdh header.
    ASSERT_EQ(files.size(), 5) << files.join(" ").toStdString();
    EXPECT_TRUE(files.contains("_Do_Not_Alter_These_Files_"));
    EXPECT_TRUE(files.contains("nodes.sdn"));
    const QString zip = files.filter(".zip").value(0);
    EXPECT_TRUE(zip.startsWith("global_sync_")) << zip.toStdString();
    const TSyncFile h = Header(S(QString(zip).replace(".zip", ".sdh")));
    EXPECT_EQ(h.ArchiveType, sftGlobal);
    EXPECT_EQ(h.FileSize, 3);
    EXPECT_TRUE(d1->ReadHandshakeFile());
    EXPECT_EQ(d1->HandshakeOwner(), 1);
    EXPECT_EQ(d1->HandshakeCRC(), h.CRC);

    // Publishing again removes every older packet, whoever made it.
    d1->RequestDeltaSync("5.sdh", "5.sdo", 4, ~uint64_t(0));
    Ticks += 1000;
    d1->RequestGlobalSync();
    EXPECT_FALSE(QFile::exists(S("5.sdh")));
    EXPECT_EQ(Files().filter(".sdh").size(), 1);
}

TEST_F(SyncMgrTest, RepublishingClearsConsumersAndTheChecksumFollowsOneWritePerCommit) {
    auto d1 = Device(1);
    d1->RegisterSync(false);
    WriteData("7.sdo", 10);
    d1->RequestDeltaSync("7.sdh", "7.sdo", 10, ~uint64_t(0));
    d1->DeltaBatchDone();
    TSyncFile h = Header(S("7.sdh"));
    h.AddConsumer(2);
    h.Save(h.Timestamp);

    // Same tick: the token still changes.
    d1->RequestDeltaSync("7.sdh", "7.sdo", 12, ~uint64_t(0));
    d1->RequestDeltaSync("8.sdh", "8.sdo", 3, ~uint64_t(0));
    const TSyncFile again = Header(S("7.sdh"));
    EXPECT_EQ(again.Consumers, (std::array<int32_t, 3>{-1, -1, -1}));
    EXPECT_NE(again.CRC, h.CRC);
    EXPECT_EQ(again.FileSize, 12);
    // The handshake bytes are captured before DeltaBatchDone to show that committing the batch
    // rewrites them.
    const QByteArray before = [&] {
        QFile f(S("handshake.sdc"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    d1->DeltaBatchDone();
    ASSERT_TRUE(d1->ReadHandshakeFile());
    // Reloading picks up the headers as they now are on disk, so the producer checksum is computed
    // over the current files.
    d1->LoadHeaderFiles();
    EXPECT_EQ(d1->HandshakeCRC(), d1->CalcHeaderFilesCRCOfProducer(1));
    EXPECT_NE(before, [&] {
        QFile f(S("handshake.sdc"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());

    // A tick past 24.8 days never makes a negative token.
    Ticks = (int64_t(1) << 31) + 5;
    d1->RequestDeltaSync("9.sdh", "9.sdo", 1, ~uint64_t(0));
    EXPECT_EQ(Header(S("9.sdh")).CRC, 5);
}

TEST_F(SyncMgrTest, AReaderWaitsForTheMissingHeadersOfTheLastWriterAndNoLonger) {
    auto d1 = Device(1);
    d1->RegisterSync(false);
    auto d2 = Device(2);
    d2->Subscribe();
    WriteData("1.sdo", 5);
    WriteData("2.sdo", 6);
    d1->RequestDeltaSync("1.sdh", "1.sdo", 5, ~uint64_t(0));
    Ticks += 7;
    d1->RequestDeltaSync("2.sdh", "2.sdo", 6, ~uint64_t(0));
    d1->DeltaBatchDone();
    // The replicator has not delivered the second header yet.
    const QByteArray second = [&] {
        QFile f(S("2.sdh"));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Removing the second header imitates a replicator that has delivered the data file and the
    // handshake, but not this header yet.
    QFile::remove(S("2.sdh"));

    int sleeps = 0;
    // The header comes back on the fifth sleep. The wait must end right there (sleeps == 5), and
    // d2 then owns the handshake.
    OnSleep = [&] {
        if (++sleeps == 5) {
            QFile f(S("2.sdh"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(second);
        }
    };
    EXPECT_TRUE(d2->WaitUntilHandshakeNotDirty(MAX_HANDSHAKE_WAIT_SEC));
    EXPECT_EQ(sleeps, 5);
    EXPECT_EQ(d2->HandshakeOwner(), 2); // taken over

    // A header that never comes: the whole wait, then failure.
    d1->RequestDeltaSync("3.sdh", "3.sdo", 0, ~uint64_t(0));
    d1->DeltaBatchDone();
    QFile::remove(S("3.sdh"));
    sleeps = 0;
    OnSleep = nullptr;
    Slept = 0;
    EXPECT_FALSE(d2->WaitUntilHandshakeNotDirty(MAX_HANDSHAKE_WAIT_SEC));
    // The failed wait sleeps one second MAX_HANDSHAKE_WAIT_SEC - 1 times before giving up.
    EXPECT_EQ(Slept, (MAX_HANDSHAKE_WAIT_SEC - 1) * 1000);
}

TEST_F(SyncMgrTest, ConsumedPacketsGoHeaderAndDataTogether) {
    auto d1 = Device(1);
    d1->RegisterSync(false);
    auto d2 = Device(2);
    d2->Subscribe();
    for (const char* k : {"1", "2"}) {
        WriteData(QString(k) + ".sdo", 3);
        d1->RequestDeltaSync(QString(k) + ".sdh", QString(k) + ".sdo", 3, ~uint64_t(0));
    }
    d1->DeltaBatchDone();
    TSyncFile one = Header(S("1.sdh"));
    // Node 2 is the only other subscriber, so marking it as a consumer makes packet 1 fully
    // consumed while packet 2 stays unconsumed.
    one.AddConsumer(2);
    one.Save(one.Timestamp);
    // d1 reloads the headers so it sees the consumer that was written straight to disk.
    d1->LoadHeaderFiles();
    d1->DeleteAllConsumedDeltas();
    EXPECT_FALSE(QFile::exists(S("1.sdh")));
    EXPECT_FALSE(QFile::exists(S("1.sdo")));
    EXPECT_TRUE(QFile::exists(S("2.sdh")));
    EXPECT_TRUE(QFile::exists(S("2.sdo")));
}

TEST_F(SyncMgrTest, LeavingLastRemovesOnlyWhatSynchronisationWrote) {
    auto d1 = Device(1);
    d1->RegisterSync(false);
    WriteData("4.sdo", 2);
    d1->RequestDeltaSync("4.sdh", "4.sdo", 2, ~uint64_t(0));
    // This file belongs to the user, not to synchronisation, and must survive leaving.
    QFile stray(S("my notes.txt"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    d1->UnregisterSync();
    // The packets, the marker, nodes.sdn and the handshake all go. The folder stays, because it
    // still holds the user's file.
    EXPECT_EQ(Files(), QStringList({"my notes.txt"}));
    EXPECT_EQ(Host.Moves.last(), "move TallwynDocuments -> Library");
    EXPECT_TRUE(Host.Channel.isEmpty());
    QFile::remove(S("my notes.txt"));
    QDir().rmdir(S());

    // Without the stray file the folder goes too.
    d1->RegisterSync(false);
    d1->UnregisterSync();
    EXPECT_FALSE(QFileInfo::exists(S()));
}

TEST_F(SyncMgrTest, LeavingWhileAnotherStaysCopiesTheLibraryAndKeepsTheFolder) {
    auto d1 = Device(1);
    d1->RegisterSync(false);
    auto d2 = Device(2);
    d2->Subscribe();
    // d2 still needs the shared library, so the library is copied back rather than moved, and
    // nodes.sdn stays for d2.
    d1->UnregisterSync();
    EXPECT_EQ(Host.Moves.last(), "copy TallwynDocuments -> Library");
    EXPECT_TRUE(QFileInfo::exists(S("nodes.sdn")));
    EXPECT_TRUE(d2->IsNodeSynchronized());
    EXPECT_FALSE(d1->IsNodeSynchronized());
}

TEST_F(SyncMgrTest, AFailedStartUndoesOnlyItsOwnSteps) {
    auto d1 = Device(1);
    // The archive fails only after the start has created the sync folder and begun moving the
    // library, so the test can check that each of those steps is undone.
    Host.FailArchive = true;
    EXPECT_THROW(d1->RegisterSync(false), EvqError);
    EXPECT_FALSE(QFileInfo::exists(S())); // it made S: it removes it
    EXPECT_EQ(Host.Library, Dir.filePath("Library"));
    EXPECT_TRUE(QFileInfo(Dir.filePath("Library")).isDir());
    EXPECT_TRUE(Host.Channel.isEmpty());

    // A forced start over a folder that existed leaves the folder and what the user keeps in it.
    QDir().mkpath(S());
    QFile keep(S("keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // A forced start over a folder that already existed must not delete it or the user's file.
    // Node 1 ends up unsubscribed and the library stays where it was.
    EXPECT_THROW(d1->RegisterSync(true), EvqError);
    EXPECT_TRUE(QFileInfo::exists(S("keep.txt")));
    EXPECT_FALSE(d1->NodeIsSubscribed(1));
    EXPECT_EQ(Host.Library, Dir.filePath("Library"));
}
