// The restore of a backup through a start of the program: the archive named on the command line
// replaces both databases before they open, and a start after a killed restore finishes it.

#include "PortableStart.h"

#include "persistence/SQLiteDAL.h"
#include "sync/BackupMgr.h"
#include "sync/DBRestore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

struct RestoreStartup : TPortableStartFixture {
    static int64_t Marks(TSuperCT& ASuper) {
        TSQLiteDAL& dal = *ASuper.MainDAL();
        return dal.TableExists("MARKS") ? dal.QueryInt("select count(*) from MARKS") : -1;
    }
};

TEST_F(RestoreStartup, TheArchiveOfTheCommandLineReplacesTheDatabases) {
    TBackupPlaces places;
    {
        auto super = Start();
        super->MainDAL()->ExecSQL("create table MARKS (x integer)");
        super->MainDAL()->ExecSQL("insert into MARKS values (1)");
        places = TBackupPlaces::For(*super->Config());
    }
    const QString archive = TBackupMgr(places).PerformBackup("one mark").FPath;
    {
        auto super = Start();
        super->MainDAL()->ExecSQL("insert into MARKS values (2)");
        EXPECT_EQ(Marks(*super), 2);
    }
    Messages.clear();
    auto super = Start({"-Restart", "-RestoreDatabase", archive});
    EXPECT_TRUE(Messages.contains("The database has been restored")) << Messages.join("\n").toStdString();
    EXPECT_EQ(Marks(*super), 1);
    EXPECT_TRUE(QFile::exists(TDBRestore::BakPath(places.MainDB)));
}

TEST_F(RestoreStartup, AStartFinishesARestoreThatWasKilledDuringTheSwap) {
    TBackupPlaces places;
    {
        auto super = Start();
        super->MainDAL()->ExecSQL("create table MARKS (x integer)");
        places = TBackupPlaces::For(*super->Config());
    }
    const QString archive = TBackupMgr(places).PerformBackup("").FPath;
    {
        auto super = Start();
        super->MainDAL()->ExecSQL("insert into MARKS values (2)");
    }
    // Killed right after the main database went aside: no main database on the disk at all.
    TDBRestore restore(places.MainDB, places.IndexDB);
    restore.OnStep = [](const QString& AStep) {
        if (AStep.startsWith("aside:vqmnotes.db"))
            throw std::runtime_error("killed");
    };
    EXPECT_THROW(restore.Perform(archive), std::runtime_error);
    ASSERT_FALSE(QFile::exists(places.MainDB));

    auto super = Start();
    EXPECT_EQ(Marks(*super), 0);
    EXPECT_FALSE(QFile::exists(restore.JournalPath()));
}

} // namespace
