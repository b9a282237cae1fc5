// vqnotes-cli --base DIR config: a portable installation made on demand and printed.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

TEST(CliConfig, BaseMakesAPortableInstallationAndConfigPrintsIt) {
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("portable"));
    const QString cli = VqCliPath();
    // The portable folder does not exist yet, so running config with --base must create it with
    // Bin/Config.ini inside and still exit 0.
    TVqRun r = VqRunProgram(cli, {QStringLiteral("--base"), base, QStringLiteral("config")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/Bin/Config.ini")));
    // Each expected setting is matched as a whole output line, so a longer line that only starts
    // with it does not pass. The relative ./db/vqmnotes.db shows up in MainDBPath resolved under
    // the base.
    for (const QString& line :
         QStringList{QStringLiteral("Database path=./db/vqmnotes.db"), QStringLiteral("Portable=yes"),
                     QStringLiteral("BaseFolder=") + base,
                     QStringLiteral("DocFolder=") + base + QStringLiteral("/Library"),
                     QStringLiteral("MainDBPath=") + base + QStringLiteral("/db/vqmnotes.db"),
                     QStringLiteral("IndexDBPath=") + base + QStringLiteral("/db/vqmnotes_idx.db")})
        EXPECT_TRUE(r.Out.split(QLatin1Char('\n')).contains(line)) << line.toStdString() << "\n"
                                                                   << r.Out.toStdString();

    // A value set through the cli is what the next run reads; an empty database path is refused.
    r = VqRunProgram(cli, {QStringLiteral("--base"), base, QStringLiteral("config"), QStringLiteral("set"),
                           QStringLiteral("Database path"), QStringLiteral("/data/notes.db")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = VqRunProgram(cli, {QStringLiteral("--base"), base, QStringLiteral("config")});
    // The index path is derived from the database path: /data/notes.db gives /data/notes_idx.db,
    // with _idx before the extension.
    EXPECT_TRUE(r.Out.contains(QStringLiteral("IndexDBPath=/data/notes_idx.db\n"))) << r.Out.toStdString();

    r = VqRunProgram(cli, {QStringLiteral("--base"), base, QStringLiteral("config"), QStringLiteral("set"),
                           QStringLiteral("Database path"), QString()});
    // Storing an empty value itself succeeds; the refusal only comes on the next run that reads
    // it, with exit code 1.
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = VqRunProgram(cli, {QStringLiteral("--base"), base, QStringLiteral("config")});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains(QStringLiteral("database path is not set"))) << r.Err.toStdString();

    r = VqRunProgram(cli, {QStringLiteral("--base"), base, QStringLiteral("config"), QStringLiteral("set"),
                           QStringLiteral("x")});
    // set with a key and no value is a usage error, exit code 2, unlike the runtime error code 1
    // above.
    EXPECT_EQ(r.ExitCode, 2);
}
