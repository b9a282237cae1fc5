#pragma once

// A real library in a temporary folder, for view tests: a portable installation opened by the
// program's own start-up (configuration, main and index databases, controllers, default objects),
// without windows, services or background workers. Everything goes when it goes.
//
//   TVqTempLibrary lib;
//   auto tag = lib.AddTag("Work");
//   auto note = lib.AddNote("Plan", tag.get());
//   TfSomeView view(dialogs, lib.Notes(), ...);

#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"

#include <QTemporaryDir>

#include <memory>

// The environment of a portable installation in ADir: configuration, data and documents below it.
TAppConfigEnv VqPortableEnv(const QString& ADir);

class TVqTempLibrary {
public:
    // Raises when the library cannot be made.
    TVqTempLibrary();
    ~TVqTempLibrary();
    TVqTempLibrary(const TVqTempLibrary&) = delete;
    TVqTempLibrary& operator=(const TVqTempLibrary&) = delete;

    // The installation's base folder ("Bin/Config.ini" below it).
    QString Path() const { return FDir.path(); }
    TSuperCT& Super() { return *FSuper; }
    TSQLiteDAL& DAL() { return *FSuper->MainDAL(); }
    TInfraMgr& Infra() { return *FSuper->Infra(); }
    TTagMgr& Tags() { return *FTags; }
    TNoteMgr& Notes() { return *FNotes; }

    // Made and committed in a transaction of their own.
    TTag::Ptr AddTag(const QString& ALabel, TTag* AParent = nullptr);
    TNote::Ptr AddNote(const QString& ATitle, TTag* ATag = nullptr);

private:
    QTemporaryDir FDir;
    std::unique_ptr<TSuperCT> FSuper;
    TTagMgr* FTags = nullptr;
    TNoteMgr* FNotes = nullptr;
};
