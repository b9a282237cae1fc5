/*
 * Tests TSyncFile, the header that names a sync packet's data file, producer, consumers, type,
 * CRC, size and session map. The header is written and read as "Key=Value" lines. Consumers live
 * in three slots in which -1 marks an empty slot, and the producer counts as having consumed its
 * own packet. The same file tests the device list and handshake parsers, the filter that
 * recognises copies made by replicating programs, and VqUtcDays. It also checks that Save can keep
 * a given file time without leaving temporaries.
 */
#include "sync/SyncFile.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Returns the parser's error message, or "ok" when LoadFromText accepts the text.
std::string ErrorOf(const QByteArray& AText) {
    try {
        TSyncFile h;
        h.LoadFromText(AText);
    } catch (const EvqError& e) {
        return e.what();
    }
    return "ok";
}

} // namespace

TEST(SyncFileTest, AHeaderRoundTripsWithItsExactLines) {
    QTemporaryDir dir;
    TSyncFile h(dir.filePath("42.sdh"));
    h.ProducerID = 1;
    h.AddConsumer(2);
    h.AddConsumer(3);
    h.AddConsumer(2); // already listed: nothing changes
    h.ArchiveType = sftDelta;
    h.ArchiveFileName = "42.sdo";
    h.CRC = 2147483647;
    // The product is 5368709120, which does not fit in 32 bits, so the size has to be carried as a
    // 64-bit value.
    h.FileSize = 5LL * 1024 * 1024 * 1024; // above 4 GiB
    h.Wait = [](int) {
    };
    h.Save(46000.5);

    QFile f(h.FullPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Lines end in CRLF, each consumer is followed by ';', and a session map with all bits set is
    // written as -1.
    EXPECT_EQ(f.readAll().toStdString(), "Producer=1\r\nConsumers=2;3;\r\nArchiveType=Delta\r\n"
                                         "ArchiveFileName=42.sdo\r\nTimestamp=46000.5\r\n"
                                         "CRC=2147483647\r\nSessionMap=-1\r\nFileSize=5368709120\r\n");
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"42.sdh"}));

    TSyncFile back(h.FullPath);
    back.Load();
    EXPECT_EQ(back.ProducerID, 1);
    EXPECT_EQ(back.Consumers, (std::array<int32_t, 3>{2, 3, -1}));
    EXPECT_TRUE(back.WasConsumedBy(3));
    EXPECT_FALSE(back.WasConsumedBy(1));
    EXPECT_EQ(back.ArchiveFileName, "42.sdo");
    EXPECT_DOUBLE_EQ(back.Timestamp, 46000.5);
    EXPECT_EQ(back.CRC, 2147483647);
    EXPECT_EQ(back.SessionMap, ~uint64_t(0));
    EXPECT_EQ(back.FileSize, 5368709120LL);
    // True although only 2 and 3 are listed: the producer, 1, counts as a consumer.
    EXPECT_TRUE(back.IsConsumedByAllSubscribers({1, 2, 3}));

    // Producer 1 now fills the third slot, so a fourth consumer has no room left.
    back.AddConsumer(1);
    try {
        back.AddConsumer(4);
        FAIL() << "a fourth consumer was taken";
    } catch (const EvqError& e) {
        EXPECT_STREQ(e.what(), "Too many consumers");
    }
}

TEST(SyncFileTest, ReadsWhatOtherWritersLeaveAndRefusesWhatIsNotAHeader) {
    // Windows-1252, LF, blanks, an empty consumer entry and a missing session map.
    TSyncFile h;
    // Blanks around '=', empty consumer entries and a missing SessionMap are tolerated; the map
    // then defaults to all bits set.
    h.LoadFromText("Producer = 3\nConsumers=;1;;\nArchiveType=Global\nArchiveFileName=global_sync_x.zip\n"
                   "Timestamp=45000.25\nCRC=7\nFileSize=0\n");
    EXPECT_EQ(h.ProducerID, 3);
    EXPECT_EQ(h.Consumers, (std::array<int32_t, 3>{1, -1, -1}));
    EXPECT_EQ(h.ArchiveType, sftGlobal);
    EXPECT_EQ(h.SessionMap, ~uint64_t(0));
    // Subscriber 2 has not consumed yet; with subscribers {1, 3}, consumer 1 and producer 3 cover
    // them all.
    EXPECT_FALSE(h.IsConsumedByAllSubscribers({1, 2, 3}));
    EXPECT_TRUE(h.IsConsumedByAllSubscribers({1, 3}));

    const QByteArray good = "Producer=1\r\nArchiveType=Delta\r\nArchiveFileName=1.sdo\r\n";
    struct TCase {
        QByteArray Text;
        std::string Error;
    };
    // Each row differs from a valid header in one way: too many consumers, a bad or missing type,
    // a missing producer, a file name that is empty, a path or "..", or a bad number.
    const std::vector<TCase> cases = {
        {good, "ok"},
        {good + "Consumers=1;2;3;2;\r\n", "Too many registered consumers"},
        {"Producer=1\r\nArchiveType=Snapshot\r\nArchiveFileName=1.sdo\r\n", "Unknown sync archive type"},
        {"Producer=1\r\nArchiveFileName=1.sdo\r\n", "Unknown sync archive type"},
        {"ArchiveType=Delta\r\nArchiveFileName=1.sdo\r\n", "Corrupt synchronization header"},
        {"Producer=1\r\nArchiveType=Delta\r\nArchiveFileName=../x\r\n", "Corrupt synchronization header"},
        {"Producer=1\r\nArchiveType=Delta\r\nArchiveFileName=/etc/passwd\r\n",
         "Corrupt synchronization header"},
        {"Producer=1\r\nArchiveType=Delta\r\nArchiveFileName=..\r\n", "Corrupt synchronization header"},
        {"Producer=1\r\nArchiveType=Delta\r\nArchiveFileName=\r\n", "Corrupt synchronization header"},
        {good + "FileSize=-5\r\n", "Corrupt synchronization header"},
        {good + "Timestamp=abc\r\n", "Corrupt synchronization header"},
        {good + "CRC=99999999999\r\n", "Corrupt synchronization header"},
        {"Producer=1\r\nArchiveType=Del", "Unknown sync archive type"}, // cut short by a replicator
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.Text), c.Error) << c.Text.toStdString();
}

TEST(SyncFileTest, TheDeviceListAndTheHandshake) {
    // Lines without '=' are dropped, only the first '=' splits a line, and id 9 is expected to be
    // left out.
    const auto nodes = VqParseSyncNodes("1=Home\r\n2=Caf\xe9\r\n9=Nine\r\njunk\r\n3=Road=Trip\n");
    ASSERT_EQ(nodes.size(), 3u);
    // A byte outside ASCII comes back as its Windows-1252 character.
    EXPECT_EQ(nodes.at(2), QString::fromUtf8("Caf\xc3\xa9")); // read as Windows-1252
    EXPECT_EQ(nodes.at(3), "Road=Trip");
    EXPECT_EQ(VqSyncNodesLines(nodes).join("|"), QString::fromUtf8("1=Home|2=Caf\xc3\xa9|3=Road=Trip"));

    // A handshake is an owner line followed by a CRC line; an empty text, a missing CRC line or
    // trailing junk on either number is refused.
    const auto h = TSyncHandshake::Parse("2\r\n123456\r\n");
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Owner, 2);
    EXPECT_EQ(h->CRC, 123456);
    EXPECT_EQ(h->Lines().join("|"), "2|123456");
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("2\r\n"), QByteArray("x\r\n1\r\n"), QByteArray("2\r\n1a")})
        EXPECT_FALSE(TSyncHandshake::Parse(bad)) << bad.toStdString();
}

TEST(SyncFileTest, ReplicatorFilesAreNeverPackets) {
    // Plain packet headers, global headers and the handshake are the program's own files.
    for (const char* name : {"12.sdh", "global_sync_20260101_101010.sdh", "handshake.sdc"})
        EXPECT_FALSE(VqIsReplicatorFile(name)) << name;
    // Conflict copies, dot- or tilde-prefixed names and ".tmp"/".part" names are copies made by
    // other programs.
    for (const char* name :
         {"12.sync-conflict-20260101-101010-ABCDEF.sdh", "12 (conflicted copy 2026-01-01).sdh", ".12.sdh.abc",
          "~12.sdh", "12.sdh.tmp", "12.sdo.part"})
        EXPECT_TRUE(VqIsReplicatorFile(name)) << name;
}

TEST(SyncFileTest, UtcDaysDoNotDependOnTheTimeZone) {
    const QDateTime utc(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC);
    const QDateTime paris = utc.toTimeZone(QTimeZone("Europe/Paris"));
    const QDateTime tokyo = utc.toTimeZone(QTimeZone("Asia/Tokyo"));
    EXPECT_DOUBLE_EQ(VqUtcDays(utc), VqUtcDays(paris));
    EXPECT_DOUBLE_EQ(VqUtcDays(utc), VqUtcDays(tokyo));
    // The day count starts at 1899-12-30 00:00 UTC: one day plus twelve hours later gives 1.5.
    EXPECT_DOUBLE_EQ(VqUtcDays(QDateTime(QDate(1899, 12, 31), QTime(12, 0), Qt::UTC)), 1.5);
}

// A consumer's mark keeps the time the producer wrote the header: a replicating program that
// meets the mark and a newer version of the packet keeps the newer one.
TEST(SyncFileTest, ARewriteCanKeepTheFileTimeAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    TSyncFile h(dir.filePath("7.sdh"));
    h.ProducerID = 1;
    h.ArchiveFileName = "7.sdo";
    h.Save(46000.5);
    // One hour in the past, so the kept time cannot be mistaken for the moment of the rewrite.
    const QDateTime written = QDateTime::currentDateTimeUtc().addSecs(-3600);
    h.AddConsumer(2);
    h.Save(46000.5, written);
    EXPECT_EQ(QFileInfo(h.FullPath).lastModified().toUTC().toSecsSinceEpoch(), written.toSecsSinceEpoch());
    TSyncFile back(h.FullPath);
    back.Load();
    EXPECT_TRUE(back.WasConsumedBy(2));
    // Hidden files are listed too, so a dot-prefixed temporary left by Save would be caught.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"7.sdh"}));
}
