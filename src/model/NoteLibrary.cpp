/*
 * Builds and owns one library's controllers over a single SQLite database. Open runs a fixed
 * sequence: pick or create the database, settle an interrupted library move, create the
 * infrastructure, tag, note and author managers (each replaceable through the options), load every
 * manager's relations and objects, stamp keys with the library's author number, then make defaults
 * and set the language. The step callback fires between these stages. FManagers keeps raw pointers
 * in creation order while FOwned holds ownership, and the destructor releases the managers before
 * any database the library owns.
 */
#include "model/NoteLibrary.h"

#include "core/AppConfig.h"
#include "core/FileOps.h"
#include "core/LocaleMgr.h"
#include "model/ModelInfraImages.h"
#include "persistence/RelationDO.h"

// A replacement factory registered under AName in the options wins over AMake; an empty factory
// falls back to AMake. The manager is registered either way, but the returned pointer is null when
// the replacement is not a T, so callers must check it.
template <class T, class Make>
T* TNoteLibrary::Create(const QString& AName, Make&& AMake) {
    std::unique_ptr<TBaseCT2> mgr;
    if (auto it = FOptions.Replace.find(AName); it != FOptions.Replace.end() && it->second)
        mgr = it->second(*this);
    else
        mgr = AMake();
    T* typed = dynamic_cast<T*>(mgr.get());
    Add(AName, std::move(mgr));
    return typed;
}

// This form opens at once. The TOpenLater form only stores the options, so a caller can set things
// up and call Open later.
TNoteLibrary::TNoteLibrary(TNoteLibraryOptions AOptions) : TNoteLibrary(std::move(AOptions), TOpenLater{}) {
    Open();
}

// The relation manager comes from the options when given, otherwise a fresh one is made.
TNoteLibrary::TNoteLibrary(TNoteLibraryOptions AOptions, TOpenLater)
    : FOptions(std::move(AOptions)),
      FRelMgr(FOptions.RelMgr ? FOptions.RelMgr : std::make_shared<TvqDORelMgr>()) {}

void TNoteLibrary::Open() {
    if (FOpened)
        throw EvqError("The library is open already");
    // The flag is set before any work, so an Open that throws part way cannot be run again on the
    // same object.
    FOpened = true;
    // A DAL given in the options is used but not owned. Otherwise the library creates one for
    // DBPath and owns it.
    if (FOptions.DAL) {
        FDAL = FOptions.DAL;
    } else {
        FOwnDAL = std::make_unique<TSQLiteDAL>();
        FOwnDAL->SetDatabaseName(FOptions.DBPath);
        FOwnDAL->SetSeqTableName(QStringLiteral("vqm_seq"));
        FDAL = FOwnDAL.get();
    }
    // The program and vqnotes-cli may write the library at once.
    FDAL->SetImmediateTransactions(true);
    // A library move a crash interrupted is finished or taken back before anything reads the
    // library folder.
    TNoteMgr::RecoverLibraryMove(FOptions.FileOps ? *FOptions.FileOps : VqLocalFileOps(),
                                 TNoteMgr::LibraryMoveJournal(FDAL->DatabaseName()), FOptions.Config,
                                 FOptions.DocFolder);

    // 1. Creation.
    const QLocale locale = FOptions.LocaleMgr ? FOptions.LocaleMgr->FormatSettings() : QLocale::system();
    // The infrastructure is created first because the preference store and reader below come from
    // it.
    FInfra =
        Create<TInfraMgr>(TInfraMgr::RegistryName, [&] { return std::make_unique<TInfraMgr>(FDAL, locale); });
    if (!FInfra)
        throw EvqError("The infrastructure manager cannot be replaced");
    FImages = std::make_unique<TInfraModelImages>(*FInfra);
    // Preferences passed in the options take the place of the infrastructure's own store.
    FPrefs = FOptions.Prefs ? FOptions.Prefs : &FInfra->PrefStore();
    FTags = Create<TTagMgr>(TTagMgr::RegistryName, [&] {
        auto tags = std::make_unique<TTagMgr>(FDAL, FPrefs, FOptions.FileOps, FOptions.Indexer);
        tags->SetDocFolder(FOptions.DocFolder);
        return tags;
    });
    // When the tag manager was replaced by something that is not a TTagMgr, FTags is null and this
    // default maker throws. A replacement note manager bypasses this check.
    FNotes = Create<TNoteMgr>(TNoteMgr::RegistryName, [&] {
        if (!FTags)
            throw EvqError("The note manager needs the tag manager");
        auto notes = std::make_unique<TNoteMgr>(FDAL, FTags, FPrefs);
        notes->SetPrefReader(&FInfra->PrefReader());
        notes->SetImages(FImages.get());
        notes->SetLocaleMgr(FOptions.LocaleMgr);
        notes->SetConfig(FOptions.Config);
        notes->SetThumbnails(FOptions.Thumbnails);
        return notes;
    });
    Step(TLibraryStep::Created);
    FAuthors = Create<TAuthorMgr>(TAuthorMgr::RegistryName,
                                  [&] { return std::make_unique<TAuthorMgr>(FDAL, FInfra); });
    if (!FAuthors)
        throw EvqError("The author manager cannot be replaced");
    FAuthors->SetLocaleMgr(FOptions.LocaleMgr);
    // Notes name their creators through the author manager.
    if (FNotes)
        FNotes->SetAuthorMgr(FAuthors);

    // 2. Relations and data, controller by controller: the index database's defaults need the
    // preferences, which the infrastructure has just read.
    for (const auto& [name, mgr] : FManagers) {
        // Managers load in creation order: infrastructure, tags, notes, then authors. InfraLoaded
        // fires right after the first one, before the others load.
        mgr->SetRelationships(FRelMgr);
        mgr->LoadObjects();
        Trace(QStringLiteral("load ") + name);
        if (mgr == FInfra)
            Step(TLibraryStep::InfraLoaded);
    }
    Step(TLibraryStep::ModelLoaded);

    // 3. The library's own author number goes into every key made from now on.
    QString user = FOptions.UserName;
    if (user.isEmpty())
        user = VqOSAccountName();
    // The user name falls back to the operating system account name when the options leave it
    // empty.
    FAuthorNumber = FAuthors->InitLibraryIdentity(user);
    // An explicit KeyStamp wins. Otherwise the stamp is built from the device code (option or
    // default) and the author number just obtained.
    const uint64_t stamp = FOptions.KeyStamp.value_or(
        VqMakeKeyStamp(FOptions.DeviceCode.value_or(TAuthorMgr::DeviceCode), FAuthorNumber));
    for (const auto& [name, mgr] : FManagers)
        mgr->SetKeyStamp(stamp);
    Trace(QStringLiteral("identity"));
    Step(TLibraryStep::Identified);

    // 4. Defaults, made with the library's stamp.
    if (FOptions.CreateDefaults) {
        // Defaults are made only after every manager has its stamp, so their keys carry it. The
        // author manager's transaction is saved right after its own defaults.
        for (const auto& [name, mgr] : FManagers) {
            mgr->CreateDefaultObjects();
            if (mgr == FAuthors)
                FAuthors->SaveTransaction();
            Trace(QStringLiteral("defaults ") + name);
        }
    }

    // 5. The user's language, stored in the preferences.
    if (FOptions.LocaleMgr) {
        FOptions.LocaleMgr->SetPrefStore(&FInfra->PrefStore());
        FOptions.LocaleMgr->InitGUILanguage();
        Trace(QStringLiteral("language"));
    }
    Step(TLibraryStep::Completed);
}

// The locale manager is detached first because its preference store belongs to the infrastructure.
// Owned managers are then popped last to first, the reverse of creation.
TNoteLibrary::~TNoteLibrary() {
    if (FOptions.LocaleMgr)
        FOptions.LocaleMgr->SetPrefStore(nullptr);
    FManagers.clear();
    FInfra = nullptr;
    FTags = nullptr;
    FNotes = nullptr;
    FAuthors = nullptr;
    while (!FOwned.empty())
        FOwned.pop_back();
    FImages.reset();
    // Controllers go before the database they write to.
    FOwnDAL.reset();
}

// The configured library path is checked before anything is used, and the error names the key and
// the configuration file.
TNoteLibraryOptions TNoteLibrary::OptionsFor(TAppConfig& AConfig, TLocaleMgr* ALocaleMgr) {
    TNoteLibraryOptions o;
    o.DBPath = AConfig.MainDBPath();
    o.DocFolder = AConfig.DocFolder();
    // Tag folders are made under the library folder: never at the top of a file system.
    if (const QString problem = AConfig.LibraryPathProblem(AConfig.GetCfgValue(TAppConfig::KeyLibraryPath));
        !problem.isEmpty())
        throw EvqError(problem.toStdString() + " (\"" + TAppConfig::KeyLibraryPath.toStdString() + "\" in " +
                       AConfig.GetConfigFile().toStdString() + ")");
    o.LocaleMgr = ALocaleMgr;
    o.Config = &AConfig;
    return o;
}

TTagMgr& TNoteLibrary::Tags() {
    if (!FTags)
        throw EvqError("The library has no tag manager");
    return *FTags;
}

TNoteMgr& TNoteLibrary::Notes() {
    if (!FNotes)
        throw EvqError("The library has no note manager");
    return *FNotes;
}

// A linear search in creation order that returns the first match, or null when no manager has that
// name.
TBaseCT2* TNoteLibrary::Manager(const QString& AName) const {
    for (const auto& [name, mgr] : FManagers)
        if (name == AName)
            return mgr;
    return nullptr;
}

void TNoteLibrary::Trace(const QString& AText) const {
    if (FOptions.OnTrace)
        FOptions.OnTrace(AText);
}

void TNoteLibrary::Step(TLibraryStep AStep) {
    if (FOptions.OnStep)
        FOptions.OnStep(AStep, *this);
}

// The pointer list and the ownership list are appended together, so both keep the same order.
void TNoteLibrary::Add(const QString& AName, std::unique_ptr<TBaseCT2> AMgr) {
    FManagers.emplace_back(AName, AMgr.get());
    FOwned.push_back(std::move(AMgr));
    Trace(QStringLiteral("create ") + AName);
}
