#include "app/SuperCT.h"

#include "core/DebugLog.h"
#include "core/LocaleMgr.h"
#include "model/AuthorCT.h"
#include "model/InfraCT.h"
#include "model/ModelInfraImages.h"
#include "model/ModelInfraPrefs.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "persistence/GlobalMgrCT.h"
#include "persistence/SQLiteDAL.h"
#include "platform/CrashReporter.h"
#include "platform/Shell.h"
#include "ui/MainTabs.h"
#include "ui/SplashForm.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

namespace {

const QString CVacuumPref = QStringLiteral("Pref.Database.VacuumRequested");

int LiveCount(const TvqDOCollection& AColl) {
    int n = 0;
    for (const auto& o : AColl.Items())
        n += o->IsDeleted() ? 0 : 1;
    return n;
}

TvqControllerSlot TagSlot() {
    TvqControllerSlot s{QStringLiteral("TagMgr"), {}, {}, {}, {}};
    s.Create = [](TSuperCT& ASuper) -> std::unique_ptr<TBaseCT2> {
        auto tags = std::make_unique<TTagMgr>(ASuper.MainDAL(), ASuper.ModelPrefs());
        tags->SetDocFolder(ASuper.Config()->DocFolder());
        return tags;
    };
    s.CreateDefaultObjects = [](TBaseCT2& AMgr) {
        static_cast<TTagMgr&>(AMgr).CreateDefaultObjects();
    };
    // The tags' start-up indexing is queued by the note manager's, after the notes.
    s.ObjectCount = [](TBaseCT2& AMgr) {
        return LiveCount(*static_cast<TTagMgr&>(AMgr).Tags);
    };
    return s;
}

TvqControllerSlot NoteSlot() {
    TvqControllerSlot s{QStringLiteral("NoteMgr"), {}, {}, {}, {}};
    s.Create = [](TSuperCT& ASuper) -> std::unique_ptr<TBaseCT2> {
        auto* tags = dynamic_cast<TTagMgr*>(ASuper.Manager(TTagMgr::RegistryName));
        if (!tags)
            throw EvqError("The note manager needs the tag manager");
        auto notes = std::make_unique<TNoteMgr>(ASuper.MainDAL(), tags, ASuper.ModelPrefs());
        notes->SetPrefReader(&ASuper.Infra()->PrefReader());
        return notes;
    };
    s.CreateDefaultObjects = [](TBaseCT2& AMgr) {
        static_cast<TNoteMgr&>(AMgr).CreateDefaultObjects();
    };
    s.AtStartup = [](TBaseCT2& AMgr) {
        static_cast<TNoteMgr&>(AMgr).IndexNotesAtStartup();
    };
    s.ObjectCount = [](TBaseCT2& AMgr) {
        return LiveCount(*static_cast<TNoteMgr&>(AMgr).Notes);
    };
    return s;
}

} // namespace

TSuperCT::TSuperCT(TAppConfigEnv AEnv, QString AProgramPath, QStringList AArgs)
    : FRelMgr(std::make_shared<TvqDORelMgr>()), FMsgPump(std::make_unique<TvqMessagePump>()),
      FEnv(std::move(AEnv)), FProgramPath(std::move(AProgramPath)), FArgs(std::move(AArgs)) {
    FControllerSlots.push_back(TagSlot());
    FControllerSlots.push_back(NoteSlot());
}

TSuperCT::~TSuperCT() {
    FreeContext();
    FMsgPump.reset();
    FRelMgr.reset();
    FInitConfig.clear();
    FControlers.clear();
}

// --- helpers ------------------------------------------------------------------------------------

void TSuperCT::Trace(const QString& AText) const {
    if (OnTrace)
        OnTrace(AText);
}

void TSuperCT::ShowMessage(const QString& AText) const {
    Trace(QStringLiteral("message: ") + AText);
    if (OnShowMessage)
        OnShowMessage(t(AText));
    else
        std::fprintf(stderr, "%s\n", qPrintable(t(AText)));
}

void TSuperCT::WriteDebugLog(const QString& AText) const {
    QString path = TvqCrashReporter::ReportFile();
    if (path.isEmpty() && FConfig)
        path = FConfig->TempFolder(QStringLiteral("debuglog.txt"));
    VqAppendDebugLog(path, AText);
}

void TSuperCT::CreateService(const QString& AName) {
    if (FServices.Create(AName, *this))
        Trace(QStringLiteral("service ") + AName);
}

void TSuperCT::RegisterController(const QString& AName, std::unique_ptr<TBaseCT2> AController) {
    FControlers[AName] = AController.get();
    FOwnedControllers.push_back(std::move(AController));
    Trace(QStringLiteral("create ") + AName);
}

TBaseCT2* TSuperCT::Manager(const QString& AName) const {
    auto it = FControlers.find(AName);
    return it == FControlers.end() ? nullptr : it->second;
}

TInfraMgr* TSuperCT::Infra() const {
    return dynamic_cast<TInfraMgr*>(Manager(TInfraMgr::RegistryName));
}

IModelPrefs* TSuperCT::ModelPrefs() const {
    return FModelPrefs.get();
}

TAuthorMgr* TSuperCT::Authors() const {
    return dynamic_cast<TAuthorMgr*>(Manager(TAuthorMgr::RegistryName));
}

TvqControllerSlot* TSuperCT::ControllerSlot(const QString& AName) {
    for (TvqControllerSlot& s : FControllerSlots)
        if (s.Name == AName)
            return &s;
    return nullptr;
}

void TSuperCT::SplashMessage(const QString& AText) {
    Trace(QStringLiteral("splash: ") + AText);
    if (!FSplash)
        return;
    FSplash->SetMessage(t(AText));
    FSplash->raise();
    FSplash->repaint();
    QApplication::processEvents();
}

// --- phase 1 ------------------------------------------------------------------------------------

void TSuperCT::SetGlobalParams() {
    TvqCrashReporter::Install(FConfig->TempFolder(QStringLiteral("debuglog.txt")));
    // Null columns already read as 0 / empty text in the data layer; the random generator of
    // Qt seeds itself.
    Trace(QStringLiteral("global params"));
}

void TSuperCT::LoadCommandLineParams() {
    FConfig->ParseCommandLine(TAppConfig::BuildCommandLine(FProgramPath, FArgs));
    Trace(QStringLiteral("command line"));
}

bool TSuperCT::LoadStartupContext() {
    FConfig = std::make_unique<TAppConfig>(FEnv);
    Trace(QStringLiteral("config"));
    SetGlobalParams();
    LoadCommandLineParams();
    CreateService(QStringLiteral("Platform"));
    TvqShell::RegisterFileType(QStringLiteral("kbn"), FProgramPath, QStringLiteral("Tallwyn Notes"));
    CreateService(QStringLiteral("BindManager"));
    FLocaleMgr = std::make_unique<TLocaleMgr>(FConfig->ResFolder(), FConfig->DictFolder());
    Trace(QStringLiteral("locale"));
    SplashMessage(QStringLiteral("Starting..."));
    for (const char* name :
         {"SearchMgr", "HintMgr", "IndexSvc", "DownloadSvc", "FileParserSvc", "ParserService",
          "SpellCheckMgr", "PkgMgr", "WebEngineSvc", "ToolsMgr", "BackupMgr", "SyncMgr"})
        CreateService(QString::fromLatin1(name));

    const QString archive = FConfig->GetSessionValue(QStringLiteral("DatabaseArchive"));
    if (!archive.isEmpty()) {
        SplashMessage(QStringLiteral("Restoring the database..."));
        auto* backup = FServices.As<IvqBackupService>(QStringLiteral("BackupMgr"));
        const bool ok = backup && backup->PerformRestore(archive);
        ShowMessage(ok ? QStringLiteral("The database has been restored")
                       : QStringLiteral("The database could not be restored"));
        return true;
    }
    if (auto* sync = FServices.As<IvqSyncService>(QStringLiteral("SyncMgr"));
        sync && sync->IsNodeSynchronized()) {
        SplashMessage(QStringLiteral("Synchronizing the database..."));
        while (!sync->SyncGlobal()) {
            const bool wait =
                OnConfirm &&
                OnConfirm(t(QStringLiteral("Failed to synchronize.\xC2\xA4Your shared folder may be still "
                                           "updating.\xC2\xA4Wait until the folder is updated?")));
            if (!wait) {
                ShowMessage(QStringLiteral("Please import data updates manually when your shared folder is "
                                           "updated:\xC2\xA4Options -> Tools -> Synchronize -> Manually "
                                           "synchronize"));
                break;
            }
        }
    }
    return true;
}

// --- phase 2 ------------------------------------------------------------------------------------

void TSuperCT::LoadStartupData() {
    FMainDAL = std::make_unique<TSQLiteDAL>();
    FMainDAL->SetDatabaseName(FConfig->MainDBPath());
    FMainDAL->SetSeqTableName(QStringLiteral("vqm_seq"));
    FIndexDAL = std::make_unique<TSQLiteDAL>();
    FIndexDAL->SetDatabaseName(FConfig->IndexDBPath());
    FIndexDAL->SetSeqTableName(QStringLiteral("vqm_seq"));
    // The indexer writes while the user interface reads.
    FIndexDAL->QueryList(QStringLiteral("pragma journal_mode=WAL"));
    Trace(QStringLiteral("databases"));
    if (!FRelMgr)
        FRelMgr = std::make_shared<TvqDORelMgr>();

    RegisterController(QStringLiteral("BaseMgr"), std::make_unique<TBaseCT2>(FMainDAL.get()));
    auto infraOwned = std::make_unique<TInfraMgr>(FMainDAL.get(), FLocaleMgr ? FLocaleMgr->FormatSettings()
                                                                             : QLocale::system());
    TInfraMgr* infra = infraOwned.get();
    RegisterController(TInfraMgr::RegistryName, std::move(infraOwned));
    FModelPrefs = std::make_unique<TInfraModelPrefs>(*infra);
    FModelImages = std::make_unique<TInfraModelImages>(*infra);
    std::vector<TBaseCT2*> model; // the controllers loaded after the infrastructure, in order
    for (TvqControllerSlot& slot : FControllerSlots) {
        if (!slot.Create)
            continue;
        std::unique_ptr<TBaseCT2> c = slot.Create(*this);
        model.push_back(c.get());
        RegisterController(slot.Name, std::move(c));
    }
    CreateService(QStringLiteral("IndexMgr"));
    auto authorsOwned = std::make_unique<TAuthorMgr>(FMainDAL.get(), infra);
    TAuthorMgr* authors = authorsOwned.get();
    RegisterController(TAuthorMgr::RegistryName, std::move(authorsOwned));
    model.push_back(authors);
    // Notes name their creators through the author manager.
    // and keep their pictures (icons, thumbnails) among the stored images.
    if (auto* notes = dynamic_cast<TNoteMgr*>(Manager(TNoteMgr::RegistryName))) {
        notes->SetAuthorMgr(authors);
        notes->SetImages(FModelImages.get());
    }

    infra->SetRelationships(FRelMgr);
    infra->LoadObjects();
    Trace(QStringLiteral("load InfraMgr"));
    auto* indexMgr = FServices.As<IvqIndexDBService>(QStringLiteral("IndexMgr"));
    if (indexMgr)
        indexMgr->CreateDefaultDBObjects();
    for (TBaseCT2* c : model) {
        c->SetRelationships(FRelMgr);
        c->LoadObjects();
        for (const auto& [name, m] : FControlers)
            if (m == c)
                Trace(QStringLiteral("load ") + name);
    }
    if (indexMgr)
        indexMgr->BuildIndexes();

    FGlobalMgr = std::make_unique<TGlobalMgr>(FMainDAL.get());
    // Infrastructure, authors, then the slots (tags, notes): the order of the objects in a global
    // transaction, and so in what a synchronisation writes.
    std::vector<TBaseCT2*> all{infra, authors};
    for (TBaseCT2* c : model)
        if (c != authors)
            all.push_back(c);
    FGlobalMgr->SetManagers(all);
    FGlobalMgr->SetRelationships(FRelMgr);
    Trace(QStringLiteral("global manager"));

    // The library's own author number goes into every key made from now on.
    FAuthorNumber = authors->InitLibraryIdentity(VqOSAccountName());
    const uint64_t stamp = TAuthorMgr::KeyStampFor(FAuthorNumber);
    for (const auto& c : FOwnedControllers)
        c->SetKeyStamp(stamp);
    FGlobalMgr->SetKeyStamp(stamp);
    Trace(QStringLiteral("identity"));

    infra->CreateDefaultObjects();
    Trace(QStringLiteral("defaults InfraMgr"));
    for (TvqControllerSlot& slot : FControllerSlots) {
        TBaseCT2* c = Manager(slot.Name);
        if (c && slot.CreateDefaultObjects) {
            slot.CreateDefaultObjects(*c);
            Trace(QStringLiteral("defaults ") + slot.Name);
        }
    }
    authors->CreateDefaultObjects();
    authors->SaveTransaction();
    Trace(QStringLiteral("defaults AuthorMgr"));
}

void TSuperCT::VacuumIfRequested() {
    TInfraMgr* infra = Infra();
    if (!infra || !infra->GetPrefAsBoolean(CVacuumPref, false))
        return;
    SplashMessage(QStringLiteral("Compacting database..."));
    // The request is cleared and committed first: a vacuum that fails is not retried forever.
    infra->StartTransaction();
    infra->SetPrefAsBoolean(CVacuumPref, false);
    infra->SaveTransaction();
    FMainDAL->ExecSQL(QStringLiteral("VACUUM"));
    Trace(QStringLiteral("vacuum main"));
    FIndexDAL->ExecSQL(QStringLiteral("VACUUM"));
    Trace(QStringLiteral("vacuum index"));
}

void TSuperCT::PerformStartupTasks() {
    VacuumIfRequested();
    TInfraMgr* infra = Infra();
    if (infra && !infra->GetPrefAsBoolean(QStringLiteral("Pref.Ergonomics.UseHints"), false)) {
        if (auto* hints = FServices.As<IvqHintService>(QStringLiteral("HintMgr")))
            hints->SetHintsEnabled(false);
        Trace(QStringLiteral("hints off"));
    }
    if (auto* sync = FServices.As<IvqSyncService>(QStringLiteral("SyncMgr"))) {
        try {
            if (sync->IsNodeSynchronized() && !sync->HandshakeFailed()) {
                SplashMessage(QStringLiteral("Synchronizing notes..."));
                if (!sync->SyncDeltas())
                    ShowMessage(QStringLiteral("Failed to synchronize.\xC2\xA4Your shared folder may not be "
                                               "up to date.\xC2\xA4Please "
                                               "try to resync manually or relaunch the application later."));
            }
        } catch (const std::exception& e) {
            ShowMessage(QString::fromUtf8(e.what()));
        }
    }
    FMsgPump->SetActive(true);
    Trace(QStringLiteral("pump active"));
    const bool spell = infra && infra->GetPrefAsBoolean(QStringLiteral("Locale.SpellChecker.Use"), false);
    if (auto* speller = FServices.As<IvqSpellService>(QStringLiteral("SpellCheckMgr")))
        speller->SetIsActive(spell);
    Trace(spell ? QStringLiteral("spell on") : QStringLiteral("spell off"));
}

void TSuperCT::CreateForms() {
    SplashMessage(QStringLiteral("Initializing..."));
    FMainForm = std::make_unique<TfMainTabs>();
    FFormsCreated = true;
    Trace(QStringLiteral("main form"));
    const bool startHidden = FConfig->GetSessionValue(QStringLiteral("StartHidden")) == QLatin1String("True");
    FConfig->SetSessionValue(QStringLiteral("StartHidden"), QString());
    if (!startHidden)
        FMainForm->show();
    SplashMessage(QStringLiteral("Initializing..."));
}

bool TSuperCT::StartupSequence() {
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    SplashMessage(QStringLiteral("Loading data..."));
    LoadStartupData();
    if (FLocaleMgr) {
        FLocaleMgr->SetPrefStore(&Infra()->PrefStore());
        FLocaleMgr->InitGUILanguage();
    }
    Trace(QStringLiteral("language"));
    PerformStartupTasks();
    CreateForms();

    const QString hotKey = Infra()->GetPrefAsString(QStringLiteral("Pref.Grabber.HotKey"), QString());
    if (!hotKey.isEmpty())
        if (auto* platform = FServices.As<IvqHotKeyService>(QStringLiteral("Platform")))
            platform->RegisterHotKeyFormPopup(hotKey, FMainForm.get());

    for (const char* name : {"IndexSvc", "ParserService"})
        if (auto* worker = FServices.As<IvqStartableService>(QString::fromLatin1(name))) {
            worker->StartService();
            Trace(QStringLiteral("start ") + QString::fromLatin1(name));
        }

    TfMainTabs* form = FMainForm.get();
    TAppConfig::TCommandLineTarget target;
    target.Pump = FMsgPump.get();
    target.ShowMainForm = [form] {
        if (!form->isVisible())
            form->show();
    };
    target.ImportHandler = TvqMsgHandler::Guarded(form, [this, form](TObject* AResult) {
        auto* path = dynamic_cast<TvqMsgResultString*>(AResult);
        if (!path)
            return;
        // The package import itself lives in the share view.
        form->DisplayGUI(TfMainTabs::vwShare, true);
        if (OnScriptLine)
            OnScriptLine(QStringLiteral("import ") + path->Value);
    });
    target.Activate = [this, form] {
        if (form->isMinimized())
            form->showNormal();
        form->show();
        form->raise();
        form->activateWindow();
        if (OnScriptLine)
            OnScriptLine(QStringLiteral("activate"));
    };
    FConfig->SetCommandLineTarget(std::move(target));
    FConfig->ExecuteCommandLine();
    if (!FConfig->ListenToCommandLine())
        std::fprintf(stderr, "Tallwyn Notes: later starts cannot hand over their command line (%s)\n",
                     qPrintable(FConfig->PipePath()));
    Trace(QStringLiteral("command line listener"));

    SplashMessage(QStringLiteral("Starting..."));
    for (TvqControllerSlot& slot : FControllerSlots) {
        TBaseCT2* c = Manager(slot.Name);
        if (c && slot.AtStartup) {
            slot.AtStartup(*c);
            Trace(QStringLiteral("at start-up ") + slot.Name);
        }
    }
    UpdateLibraryCounts();
    FAppState = sasRunning;
    Trace(QStringLiteral("running"));
    return true;
}

bool TSuperCT::WorkersIdle() {
    if (FMsgPump->GetQueueSizeP() != 0)
        return false;
    for (const char* name : {"IndexSvc", "ParserService"})
        if (auto* worker = FServices.As<IvqStartableService>(QString::fromLatin1(name));
            worker && !worker->IsIdle())
            return false;
    return true;
}

// --- counts -------------------------------------------------------------------------------------

int TSuperCT::NoteCount() {
    TvqControllerSlot* s = ControllerSlot(QStringLiteral("NoteMgr"));
    TBaseCT2* c = Manager(QStringLiteral("NoteMgr"));
    return s && c && s->ObjectCount ? s->ObjectCount(*c) : 0;
}

int TSuperCT::TagCount() {
    TvqControllerSlot* s = ControllerSlot(QStringLiteral("TagMgr"));
    TBaseCT2* c = Manager(QStringLiteral("TagMgr"));
    return s && c && s->ObjectCount ? s->ObjectCount(*c) : 0;
}

void TSuperCT::UpdateLibraryCounts() {
    if (FMainForm)
        FMainForm->SetLibraryCounts(NoteCount(), TagCount());
}

// --- shutdown -----------------------------------------------------------------------------------

void TSuperCT::SavePendingUpdates() {
    Trace(QStringLiteral("save pending"));
    // Every controller, not only the notes: a change anywhere is the user's work.
    for (const auto& c : FOwnedControllers) {
        try {
            c->SaveTransaction();
        } catch (const std::exception& e) {
            const QString text =
                QStringLiteral("The last changes could not be saved: ") + QString::fromUtf8(e.what());
            WriteDebugLog(text);
            ShowMessage(text);
        } catch (...) {
            WriteDebugLog(QStringLiteral("The last changes could not be saved."));
            ShowMessage(QStringLiteral("The last changes could not be saved."));
        }
    }
}

void TSuperCT::FreeControllers() {
    // Reverse order of creation: a controller may refer to those created before it.
    FControlers.clear();
    while (!FOwnedControllers.empty()) {
        FOwnedControllers.back().reset();
        FOwnedControllers.pop_back();
    }
    FModelImages.reset();
    FModelPrefs.reset();
}

void TSuperCT::FreeContext() {
    if (FContextFreed)
        return;
    FContextFreed = true;
    FAppState = sasShutdown;
    Trace(QStringLiteral("shutdown"));
    SavePendingUpdates();
    if (FConfig)
        FConfig->StopCommandLineListener();
    FServices.FreeAll();
    Trace(QStringLiteral("services freed"));
    if (FLocaleMgr && Infra())
        FLocaleMgr->SetPrefStore(nullptr);
    FLocaleMgr.reset();
    // No window may outlive the controllers it shows.
    FMainForm.reset();
    Trace(QStringLiteral("windows freed"));
    // The global manager holds the controllers' collections: it goes first.
    FGlobalMgr.reset();
    FreeControllers();
    Trace(QStringLiteral("controllers freed"));
    FMainDAL.reset();
    FIndexDAL.reset();
    FConfig.reset();
    Trace(QStringLiteral("databases freed"));
}
