/*
 * Tests VqMovePath, VqIsPathInside and VqReadRegularFile against a temporary folder tree. Each
 * FileOpsTest case starts from a fresh source tree of three files at three depths and a target
 * whose parent folder does not exist yet. Moves go through either the real local operations or
 * TCrossDeviceOps. TCrossDeviceOps refuses renames, so VqMovePath has to copy, and its copy
 * counter lets one chosen copy fail or come out damaged. After any failure the target must be
 * absent and the source unchanged.
 */
#include "core/FileOps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void WriteFile(const QString& APath, const QByteArray& AData) {
    // Makes the parent folders first, since QFile does not create them when opening for writing.
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

QByteArray ReadFile(const QString& APath) {
    QFile f(APath);
    // A file that cannot be opened reads as empty, so a missing file fails the content checks
    // instead of aborting the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The real file system, except that renames are refused (as across file systems) and the n-th
// file copy can be made to fail or to produce a damaged copy.
class TCrossDeviceOps : public TLocalFileOps {
public:
    bool Rename(const QString&, const QString&) override { return false; }
    bool CopyFile(const QString& AFrom, const QString& ATo) override {
        // Counted before any outcome, so Copies numbers the copy attempts from 1 in the order
        // VqMovePath makes them.
        ++Copies;
        if (Copies == FailAtCopy)
            return false;
        if (!TLocalFileOps::CopyFile(AFrom, ATo))
            return false;
        // The copy itself succeeded; one extra byte is then appended so the target differs from
        // its source in size and content, and VqMovePath must notice this and fail.
        if (Copies == DamageAtCopy) {
            QFile f(ATo);
            f.open(QIODevice::Append);
            f.write("x");
        }
        return true;
    }
    int Copies = 0;
    // -1 never equals a count that starts at 1, so by default no copy fails or is damaged.
    int FailAtCopy = -1;
    int DamageAtCopy = -1;
};

class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Src = Dir.path() + "/src";
        Dst = Dir.path() + "/other/dst";
        // Three files at three depths give three copies for the failure tests below to target one
        // by one.
        WriteFile(Src + "/a.txt", "alpha");
        WriteFile(Src + "/sub/b.bin", QByteArray(100000, 'b'));
        WriteFile(Src + "/sub/deeper/c.txt", "gamma");
    }
    void ExpectSourceIntact() {
        EXPECT_EQ(ReadFile(Src + "/a.txt"), "alpha");
        EXPECT_EQ(ReadFile(Src + "/sub/b.bin").size(), 100000);
        EXPECT_EQ(ReadFile(Src + "/sub/deeper/c.txt"), "gamma");
    }
    QTemporaryDir Dir;
    QString Src, Dst;
};

} // namespace

TEST_F(FileOpsTest, RenameMovesAFolderWithItsParents) {
    QString err;
    ASSERT_TRUE(VqMovePath(VqLocalFileOps(), Src, Dst, &err)) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Src));
    EXPECT_EQ(ReadFile(Dst + "/sub/deeper/c.txt"), "gamma");
}

TEST_F(FileOpsTest, CrossDeviceMoveCopiesChecksAndDeletes) {
    TCrossDeviceOps ops;
    QString err;
    ASSERT_TRUE(VqMovePath(ops, Src, Dst, &err)) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Src));
    EXPECT_EQ(ReadFile(Dst + "/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(Dst + "/sub/b.bin"), QByteArray(100000, 'b'));
    EXPECT_EQ(ReadFile(Dst + "/sub/deeper/c.txt"), "gamma");
}

TEST_F(FileOpsTest, FailedOrDamagedCopyLeavesOnlyTheOriginal) {
    // With failing running from 1 to 3, the fault lands on each of the first three copy attempts
    // in turn, so cleanup is checked at several stages of a partial move.
    for (int failing = 1; failing <= 3; ++failing) {
        for (bool damage : {false, true}) {
            TCrossDeviceOps ops;
            (damage ? ops.DamageAtCopy : ops.FailAtCopy) = failing;
            QString err;
            // A fresh ops object each round resets the copy counter. The fixture's tree is reused
            // across rounds, which only holds because each failed move must leave it as it was.
            EXPECT_FALSE(VqMovePath(ops, Src, Dst, &err)) << failing << damage;
            EXPECT_FALSE(err.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(Dst)) << "partial copy left behind";
            ExpectSourceIntact();
        }
    }
}

TEST_F(FileOpsTest, RefusesAnExistingTargetOrAMissingSource) {
    WriteFile(Dst + "/keep.txt", "keep");
    // Dst already holds keep.txt, so the move is refused rather than merged, and neither side
    // changes.
    EXPECT_FALSE(VqMovePath(VqLocalFileOps(), Src, Dst));
    ExpectSourceIntact();
    EXPECT_EQ(ReadFile(Dst + "/keep.txt"), "keep");
    EXPECT_FALSE(VqMovePath(VqLocalFileOps(), Dir.path() + "/missing", Dir.path() + "/x"));
}

TEST(FileOps, PathInside) {
    EXPECT_TRUE(VqIsPathInside("/lib", "/lib/a/b"));
    EXPECT_TRUE(VqIsPathInside("/lib/", "/lib/a"));
    // A folder is not inside itself, and /library shares only a text prefix with /lib, so the
    // check works on whole path components.
    EXPECT_FALSE(VqIsPathInside("/lib", "/lib"));
    EXPECT_FALSE(VqIsPathInside("/lib", "/library/a"));
    // The .. segments are resolved before comparing, so paths that climb out of /lib count as
    // outside even though their text starts with /lib/.
    EXPECT_FALSE(VqIsPathInside("/lib", "/lib/../etc"));
    EXPECT_FALSE(VqIsPathInside("/lib", "/lib/a/../../etc/passwd"));
}

// Readers take regular files only: a device never ends and a FIFO without a writer never
// starts, so both are refused before they are opened.
TEST(FileOps, ReadersRefuseSpecialFilesAndOversizedOnes) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QByteArray data;
    QString err;
    // /dev/zero is a device, the fifo has no writer and the temporary folder is a directory. None
    // of them is a regular file, so each must be refused without blocking.
    for (const QString& special : {QStringLiteral("/dev/zero"), fifo, dir.path()}) {
        EXPECT_FALSE(VqReadRegularFile(special, 1 << 20, data, err)) << special.toStdString();
        EXPECT_TRUE(err.startsWith("not a regular file")) << err.toStdString();
    }
    EXPECT_FALSE(VqReadRegularFile(dir.filePath("missing"), 10, data, err));
    EXPECT_TRUE(err.startsWith("no such file")) << err.toStdString();
    WriteFile(dir.filePath("small"), "12345");
    // The size limit is inclusive: the five-byte file is read with a limit of 5 and refused with
    // 4.
    EXPECT_TRUE(VqReadRegularFile(dir.filePath("small"), 5, data, err));
    EXPECT_EQ(data, "12345");
    EXPECT_FALSE(VqReadRegularFile(dir.filePath("small"), 4, data, err));
    EXPECT_TRUE(err.contains("too large")) << err.toStdString();
}
