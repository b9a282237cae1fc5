// A real start and stop of VqNotes on a private profile.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// Rows of every table and the key sequence of the main database, through the cli.
QString Snapshot(const QTemporaryDir& AHome) {
    // Takes the first vqmnotes.db found anywhere under the profile's data folder. If none is found
    // the snapshot is empty, and the test's "sequence:" assertion then fails.
    QString db;
    QDirIterator it(AHome.filePath(QStringLiteral("data")), {QStringLiteral("vqmnotes.db")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (it.hasNext())
        db = it.next();
    if (db.isEmpty())
        return QString();
    // The output of db check is the snapshot. Equal output on two runs means the rows and the key
    // sequence were unchanged.
    const TVqRun r = VqRunProgram(VqCliPath(), {QStringLiteral("db"), QStringLiteral("check"), db});
    return r.Out;
}

} // namespace

TEST(StartupRun, SplashUnlessHiddenAndASecondStartCreatesNothing) {
    QTemporaryDir home;
    const QString app = VqProgramPath();
    TVqRun r =
        VqRunProgram(app, {"-Hide", "--quit-when-ready", "--ready-line"}, 60000, VqPrivateProfile(home));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_FALSE(r.Out.contains(QStringLiteral("splash"))) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("ready")));
    const QString first = Snapshot(home);
    ASSERT_TRUE(first.contains(QStringLiteral("sequence:"))) << first.toStdString();
    // The new library has its welcome note.
    r = VqRunProgram(VqCliPath(), {"note", "list"}, 60000, VqPrivateProfile(home));
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_FALSE(r.Out.trimmed().isEmpty());
    const QString notes = r.Out;

    // A second start without -Hide prints "splash" first. It must leave the database snapshot and
    // the note list exactly as the first start left them.
    r = VqRunProgram(app, {"--quit-when-ready", "--ready-line"}, 60000, VqPrivateProfile(home));
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.startsWith(QStringLiteral("splash\n"))) << r.Out.toStdString();
    EXPECT_EQ(Snapshot(home), first);
    EXPECT_EQ(VqRunProgram(VqCliPath(), {"note", "list"}, 60000, VqPrivateProfile(home)).Out, notes);
}
