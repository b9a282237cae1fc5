// A start of the program on a synchronised device: the main window knows the synchronisation
// state, so the saves it makes with the file channel off (the index marks) turn it back on, and
// the later saves still reach the other devices.

#include "app/AppServices.h"
#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "model/NoteCT.h"
#include "sync/SyncMgr.h"
#include "ui/MainTabs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

struct SyncStartup : ::testing::Test {
    QTemporaryDir Dir;
    TAppConfigEnv Env;

    void SetUp() override {
        Env = TAppConfigEnv::FromSystem();
        Env.ExeDir = Dir.path();
        Env.AppDataFolder = Dir.filePath("appdata");
        Env.DocumentsFolder = Dir.filePath("docs");
        Env.RuntimeFolder = Dir.path();
        Env.ProgramPath = "/opt/vq/VqNotes";
        ASSERT_TRUE(TAppConfig::CreatePortableInstallation(Dir.path(), Env));
    }
    std::unique_ptr<TSuperCT> Start() {
        auto super = std::make_unique<TSuperCT>(Env, "/opt/vq/VqNotes", QStringList{"-Hide"});
        VqInstallAppServices(*super);
        EXPECT_TRUE(super->LoadStartupContext());
        EXPECT_TRUE(super->StartupSequence());
        return super;
    }
};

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
