/*
 * Tests the process and folder helpers: the running test's own path and name, counting processes
 * by exact executable name using copies of a program started under a unique name, and the private
 * run-time folder used when XDG_RUNTIME_DIR is unset.
 */
#include "platform/System.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

TEST(System, ProgramPathIsTheRunningFile) {
    const QString path = TvqSystem::ProgramPath();
    EXPECT_TRUE(QFileInfo(path).isAbsolute());
    EXPECT_EQ(TvqSystem::ProgramFileName(), QStringLiteral("test_platform"));
    // At least one, since this test process itself carries that name.
    EXPECT_GE(TvqSystem::CountProcessByExeName(QStringLiteral("test_platform")), 1);
}

TEST(System, CountsProcessesByExactFileName) {
    // A copy of a harmless program under a name nobody else uses.
    QTemporaryDir dir;
    // The process id makes the name unique to this run, so no other process shares it.
    const QString name = QStringLiteral("vqcount-%1").arg(::getpid());
    const QString copy = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/cat"), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(TvqSystem::CountProcessByExeName(name), 0);

    QProcess a, b;
    a.start(copy, {});
    ASSERT_TRUE(a.waitForStarted());
    EXPECT_TRUE(VqWaitUntil([&] { return TvqSystem::CountProcessByExeName(name) == 1; }));
    b.start(copy, {});
    ASSERT_TRUE(b.waitForStarted());
    EXPECT_TRUE(VqWaitUntil([&] { return TvqSystem::CountProcessByExeName(name) == 2; }));
    // Whole names only.
    EXPECT_EQ(TvqSystem::CountProcessByExeName(name.left(name.size() - 1)), 0);
    // Closing its input ends each copy, since a copy of cat stops at end of input.
    a.closeWriteChannel();
    b.closeWriteChannel();
    ASSERT_TRUE(a.waitForFinished());
    ASSERT_TRUE(b.waitForFinished());
    EXPECT_TRUE(VqWaitUntil([&] { return TvqSystem::CountProcessByExeName(name) == 0; }));
}

TEST(System, RuntimeFolderIsPrivate) {
    const TVqEnvGuard guard("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = TvqSystem::UserRuntimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
    // Owned by this user, with no group or other permission bits set.
    EXPECT_EQ(st.st_mode & 0077, 0u);

    QTemporaryDir dir;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    EXPECT_EQ(TvqSystem::UserRuntimeFolder(), dir.path());
}
