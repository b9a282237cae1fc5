#include "model/NoteLibrary.h"

#include "core/AppConfig.h"
#include "persistence/RelationDO.h"

TNoteLibrary::TNoteLibrary(const TNoteLibraryOptions& AOptions)
    : FPrefs(AOptions.Prefs ? AOptions.Prefs : &FOwnPrefs) {
    DAL.SetDatabaseName(AOptions.DBPath);
    DAL.SetSeqTableName(QStringLiteral("vqm_seq"));
    RelMgr = std::make_shared<TvqDORelMgr>();
    Tags = std::make_unique<TTagMgr>(&DAL, FPrefs, AOptions.FileOps, AOptions.Indexer);
    Tags->SetDocFolder(AOptions.DocFolder);
    Notes = std::make_unique<TNoteMgr>(&DAL, Tags.get(), FPrefs);
    Tags->SetRelationships(RelMgr);
    Notes->SetRelationships(RelMgr);
    // After the registration, so that the stamp reaches every collection.
    Tags->SetKeyStamp(AOptions.KeyStamp);
    Notes->SetKeyStamp(AOptions.KeyStamp);
    Tags->LoadObjects();
    Notes->LoadObjects();
    if (AOptions.CreateDefaults) {
        Tags->CreateDefaultObjects();
        Notes->CreateDefaultObjects();
    }
}

TNoteLibrary::~TNoteLibrary() {
    // Controllers go before the database they write to.
    Notes.reset();
    Tags.reset();
}

TNoteLibraryOptions TNoteLibrary::OptionsFor(const TAppConfig& AConfig) {
    TNoteLibraryOptions o;
    o.DBPath = AConfig.MainDBPath();
    o.DocFolder = AConfig.DocFolder();
    return o;
}
