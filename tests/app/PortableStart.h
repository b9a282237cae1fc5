#pragma once

// A portable installation in a temporary folder, and starts of the program on it with the real
// services: what the start-up tests that need a whole program (restore, synchronisation) share.

#include "app/AppServices.h"
#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "support/TempLibrary.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TPortableStartFixture : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    TAppConfigEnv Env;
    // What the starts showed the user.
    QStringList Messages;

    void SetUp() override {
        Env = VqPortableEnv(Dir.path());
        Env.ProgramPath = "/opt/vq/VqNotes";
        ASSERT_TRUE(TAppConfig::CreatePortableInstallation(Dir.path(), Env));
    }

    std::unique_ptr<TSuperCT> Start(const QStringList& AArgs = {"-Hide"}) {
        auto super = std::make_unique<TSuperCT>(Env, "/opt/vq/VqNotes", AArgs);
        super->OnShowMessage = [this](const QString& AText) {
            Messages << AText;
        };
        VqInstallAppServices(*super);
        EXPECT_TRUE(super->LoadStartupContext());
        EXPECT_TRUE(super->StartupSequence());
        return super;
    }
};
