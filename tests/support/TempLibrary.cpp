/*
 * VqPortableEnv starts from the system environment and moves the executable, runtime,
 * application-data and documents folders into one directory. The constructor makes a portable
 * installation in a temporary folder and starts a TSuperCT on it, with no program path and
 * "-Hide". It then discards its messages, loads the start-up context and data, and fetches the tag
 * and note managers; any failed step throws EvqError. The destructor frees the context first;
 * FSuper is declared after FDir, so it is destroyed before the folder goes.
 */
#include "support/TempLibrary.h"

#include "core/AppConfig.h"

#include <QDir>

TAppConfigEnv VqPortableEnv(const QString& ADir) {
    TAppConfigEnv env = TAppConfigEnv::FromSystem();
    env.ExeDir = ADir;
    env.AppDataFolder = QDir(ADir).filePath(QStringLiteral("appdata"));
    env.DocumentsFolder = QDir(ADir).filePath(QStringLiteral("docs"));
    env.RuntimeFolder = ADir;
    return env;
}

TVqTempLibrary::TVqTempLibrary() {
    if (!FDir.isValid())
        throw EvqError("No temporary folder for the library");
    const TAppConfigEnv env = VqPortableEnv(FDir.path());
    if (!TAppConfig::CreatePortableInstallation(FDir.path(), env))
        throw EvqError("The portable installation could not be made");
    // No program path: a test registers no file type for the user.
    FSuper = std::make_unique<TSuperCT>(env, QString(), QStringList{QStringLiteral("-Hide")});
    // The handler takes messages raised during start-up and does nothing with them.
    FSuper->OnShowMessage = [](const QString&) {
    };
    FSuper->LoadStartupContext();
    FSuper->LoadStartupData();
    // dynamic_cast gives null when the registered manager is missing or of another type, and that
    // case throws just below.
    FTags = dynamic_cast<TTagMgr*>(FSuper->Manager(TTagMgr::RegistryName));
    FNotes = dynamic_cast<TNoteMgr*>(FSuper->Manager(TNoteMgr::RegistryName));
    if (!FTags || !FNotes)
        throw EvqError("The library has no tag or note manager");
}

TVqTempLibrary::~TVqTempLibrary() {
    FSuper->FreeContext();
}

TTag::Ptr TVqTempLibrary::AddTag(const QString& ALabel, TTag* AParent) {
    TvqCTTransaction txn(*FNotes);
    TTag::Ptr tag = FTags->CreateTag(AParent, ALabel);
    txn.Commit();
    return tag;
}

TNote::Ptr TVqTempLibrary::AddNote(const QString& ATitle, TTag* ATag) {
    TvqCTTransaction txn(*FNotes);
    TNote::Ptr note = FNotes->CreateNote(nullptr, false);
    note->SetDocTitle(ATitle);
    if (ATag)
        FNotes->CreateNoteTag(note.get(), ATag);
    txn.Commit();
    return note;
}
