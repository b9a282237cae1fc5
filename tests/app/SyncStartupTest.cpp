// A start of the program on a synchronised device: the main window knows the synchronisation
// state, so the saves it makes with the file channel off (the index marks) turn it back on, and
// the later saves still reach the other devices.

#include "PortableStart.h"

#include "model/NoteCT.h"
#include "sync/SyncMgr.h"
#include "ui/MainTabs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

struct SyncStartup : TPortableStartFixture {};

} // namespace

TEST_F(SyncStartup, TheMainWindowTurnsTheNoteChannelBackOnAfterAnIndexMark) {
    QString syncCfg;
    {
        auto super = Start();
        syncCfg = super->Config()->BinFolder("sync.cfg");
    }
    // This device is node 1 of a shared folder, alone in it so far.
    QDir().mkpath(Dir.filePath("cloud/TallwynNotesSync"));
    {
        TSyncMgr sync(syncCfg);
        sync.SetSyncFolder(Dir.filePath("cloud"));
        ASSERT_TRUE(sync.IdentifySelf(1, "Home"));
        sync.Subscribe();
        sync.AcquireHandshake();
    }

    auto super = Start();
    auto* notes = dynamic_cast<TNoteMgr*>(super->Manager(TNoteMgr::RegistryName));
    ASSERT_TRUE(notes);
    EXPECT_TRUE(notes->DALTypes() & dtFile);
    TMainTabsVM& main = super->MainForm()->Presenter();
    ASSERT_TRUE(main.SyncState());
    EXPECT_TRUE(main.SyncState()->IsSynchronised());

    ASSERT_FALSE(notes->Notes->Items().empty());
    const uint64_t key = notes->Notes->Items().front()->Key();
    main.OnIndexedSaveDBOnly(key, false);
    EXPECT_TRUE(notes->DALTypes() & dtFile) << "the index mark left the channel off";
}
