#include "app/cli/CliLibrary.h"

#include "app/cli/CliConfig.h"
#include "app/cli/CliIndexing.h"
#include "core/AppConfig.h"

#include <QCoreApplication>
#include <QTimer>

TCliLibrary::TCliLibrary(const TCliContext& ACtx) : FCtx(ACtx) {
    Open(CliAppConfig(ACtx).MainDBPath());
}

TCliLibrary::TCliLibrary(const QString& AMainDBPath) {
    Open(AMainDBPath);
}

TCliLibrary::~TCliLibrary() {
    // Reverse order of creation: later controllers may refer to earlier ones.
    FManagers.clear();
    if (FLocale)
        FLocale->SetPrefStore(nullptr); // it outlives the preferences it reads
    FNotes.reset();
    FTags.reset();
    FModelImages.reset();
    FModelPrefs.reset();
    FAuthors.reset();
    FInfra.reset();
}

void TCliLibrary::Open(const QString& AMainDBPath) {
    FDAL.SetDatabaseName(AMainDBPath);
    FDAL.SetSeqTableName(QStringLiteral("vqm_seq"));

    FInfra = std::make_unique<TInfraMgr>(&FDAL);
    FAuthors = std::make_unique<TAuthorMgr>(&FDAL, FInfra.get());
    FModelPrefs = std::make_unique<TInfraModelPrefs>(*FInfra);
    FTags = std::make_unique<TTagMgr>(&FDAL, FModelPrefs.get());
    FNotes = std::make_unique<TNoteMgr>(&FDAL, FTags.get(), FModelPrefs.get());
    FNotes->SetAuthorMgr(FAuthors.get());
    FNotes->SetPrefReader(&FInfra->PrefReader());
    FModelImages = std::make_unique<TInfraModelImages>(*FInfra);
    FNotes->SetImages(FModelImages.get());
    FManagers = {FInfra.get(), FAuthors.get(), FTags.get(), FNotes.get()};

    for (TBaseCT2* m : FManagers)
        m->SetRelationships(FRelMgr);
    for (TBaseCT2* m : FManagers)
        m->LoadObjects();

    FAuthorNumber = FAuthors->InitLibraryIdentity(VqOSAccountName());
    for (TBaseCT2* m : FManagers)
        m->SetKeyStamp(TAuthorMgr::KeyStampFor(FAuthorNumber));

    FInfra->CreateDefaultObjects();
    // The library's language, as the program reads it: notes made here get it as their language,
    // and the texts the model stores (the welcome note's title) are written in it.
    if (!TLocaleMgr::Instance()) {
        QString res, dict;
        if (FCtx) {
            const TAppConfig& config = CliAppConfig(*FCtx);
            res = config.ResFolder();
            dict = config.DictFolder();
        }
        FLocale = std::make_unique<TLocaleMgr>(res, dict, &FInfra->PrefStore());
        FLocale->InitGUILanguage();
    }
    FAuthors->CreateDefaultObjects();
    FAuthors->SaveTransaction();
    FTags->CreateDefaultObjects();
    FNotes->CreateDefaultObjects();
}

void TCliLibrary::CommitNotes(const std::function<void()>& AChange) {
    FNotes->StartTransaction();
    try {
        AChange();
        FNotes->SaveTransaction();
    } catch (...) {
        FNotes->RollbackTransaction();
        throw;
    }
    if (FCtx && FIndexAfterCommit)
        CliIndexChanges(*FCtx, *this);
}

void CliWaitUntil(const std::function<bool()>& ADone, int ATickMs) {
    // processEvents with a time limit returns at once when nothing is pending, which would spin;
    // waiting for the next event, with a timer as the latest one, does not.
    QTimer tick;
    tick.start(ATickMs);
    while (!ADone())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int CliGuarded(TCliContext& ACtx, const std::function<int()>& ARun) {
    try {
        return ARun();
    } catch (const std::exception& e) {
        ACtx.Err() << "error: " << QString::fromUtf8(e.what()) << "\n";
        return cliFailed;
    }
}

int CliWithLibrary(TCliContext& ACtx, const std::function<int(TCliLibrary&)>& ABody) {
    return CliGuarded(ACtx, [&] {
        TCliLibrary lib(ACtx);
        return ABody(lib);
    });
}

TNote::Ptr CliExistingNote(TCliContext& ACtx, TCliLibrary& ALib, const QString& AKey) {
    auto n = ALib.Notes().NoteByStringKey(AKey);
    if (!n || n->IsDeleted()) {
        ACtx.Err() << "error: no note " << AKey << "\n";
        return nullptr;
    }
    return n;
}
