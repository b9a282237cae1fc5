/*
 * Runs the program's life: it builds the configuration and services, opens the note library,
 * creates the main window and the secondary windows, and tears everything down in a fixed order.
 * LoadStartupContext comes first: the configuration, every service except the index manager, then
 * a restore or a global synchronisation. StartupSequence then loads the data, runs the start-up
 * tasks, creates the forms, starts the index and parser workers and takes over the command line.
 * The library reports its progress through OnLibraryStep, which copies its managers into
 * FControlers, creates the index manager and hands out key stamps. FreeContext runs at most once,
 * from the destructor or earlier; it saves pending work, then frees the services, windows,
 * controllers and databases, each before what it depends on.
 */
#include "app/SuperCT.h"

#include "app/QtPictureScaler.h"
#include "app/SQLiteMemory.h"
#include "app/SearchViewSlot.h"
#include "core/DebugLog.h"
#include "core/LocaleMgr.h"
#include "model/AuthorCT.h"
#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "model/NoteLibrary.h"
#include "model/TagCT.h"
#include "persistence/GlobalMgrCT.h"
#include "persistence/SQLiteDAL.h"
#include "platform/CrashReporter.h"
#include "platform/Shell.h"
#include "sharing/PkgMgr.h"
#include "sync/DOFilerClient.h"
#include "sync/SyncHost.h"
#include "ui/DocEdit.h"
#include "ui/MainTabs.h"
#include "ui/SplashForm.h"
#include "ui/WindowSlots.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

namespace {

// Preference asking for a VACUUM at the next start; VacuumIfRequested reads it and clears it.
const QString CVacuumPref = QStringLiteral("Pref.Database.VacuumRequested");

} // namespace

TSuperCT::TSuperCT(TAppConfigEnv AEnv, QString AProgramPath, QStringList AArgs)
    : FRelMgr(std::make_shared<TvqDORelMgr>()), FMsgPump(std::make_unique<TvqMessagePump>()),
      FEnv(std::move(AEnv)), FProgramPath(std::move(AProgramPath)), FArgs(std::move(AArgs)),
      FWindows(std::make_unique<TvqWindowRegistry>()) {
    // The tag and note slots start with no Create function. One set before LoadStartupData makes
    // the library use that function in place of its own manager.
    FControllerSlots.push_back({TTagMgr::RegistryName, {}});
    FControllerSlots.push_back({TNoteMgr::RegistryName, {}});
}

// FreeContext returns at once if it already ran, so an earlier shutdown followed by this
// destructor frees nothing twice; the pump and the relation manager go only after it.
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
    // The untranslated text goes to the trace. The translated text goes to the handler when one is
    // set, and to standard error otherwise, so a run with no window still shows it.
    if (OnShowMessage)
        OnShowMessage(t(AText));
    else
        std::fprintf(stderr, "%s\n", qPrintable(t(AText)));
}

void TSuperCT::WriteDebugLog(const QString& AText) const {
    // The crash reporter's file comes first. Only when it has none and a configuration exists does
    // the log go to debuglog.txt in the temporary folder.
    QString path = TvqCrashReporter::ReportFile();
    if (path.isEmpty() && FConfig)
        path = FConfig->TempFolder(QStringLiteral("debuglog.txt"));
    VqAppendDebugLog(path, AText);
}

void TSuperCT::CreateService(TvqService AId) {
    // Only a service that Create reports as built is traced.
    if (FServices.Create(AId, *this))
        Trace(QStringLiteral("service ") + TvqServiceRegistry::NameOf(AId));
}

void TSuperCT::RegisterController(const QString& AName, std::unique_ptr<TBaseCT2> AController) {
    // FControlers gets a non-owning pointer for lookup by name, while FOwnedControllers owns the
    // object; registering a name twice replaces the lookup entry but keeps both objects alive.
    FControlers[AName] = AController.get();
    FOwnedControllers.push_back(std::move(AController));
    Trace(QStringLiteral("create ") + AName);
}

TBaseCT2* TSuperCT::Manager(const QString& AName) const {
    // FControlers also holds the library's managers once OnLibraryStep has copied them in; an
    // unknown name gives null.
    auto it = FControlers.find(AName);
    return it == FControlers.end() ? nullptr : it->second;
}

TInfraMgr* TSuperCT::Infra() const {
    // Null before the library's managers are copied in, and also when the registered object is not
    // a TInfraMgr.
    return dynamic_cast<TInfraMgr*>(Manager(TInfraMgr::RegistryName));
}

IPrefStore* TSuperCT::ModelPrefs() const {
    // Preferences come from the library itself, so they are null until a library exists.
    return FLibrary ? &FLibrary->Prefs() : nullptr;
}

TAuthorMgr* TSuperCT::Authors() const {
    return dynamic_cast<TAuthorMgr*>(Manager(TAuthorMgr::RegistryName));
}

TvqControllerSlot* TSuperCT::ControllerSlot(const QString& AName) {
    // This is a linear search over the slots; a name with no slot gives null.
    for (TvqControllerSlot& s : FControllerSlots)
        if (s.Name == AName)
            return &s;
    return nullptr;
}

void TSuperCT::SplashMessage(const QString& AText) {
    Trace(QStringLiteral("splash: ") + AText);
    // Without a splash form the message is only traced.
    if (!FSplash)
        return;
    FSplash->SetMessage(t(AText));
    FSplash->raise();
    FSplash->repaint();
    // The event pass lets the repaint reach the screen while start-up work keeps the event loop
    // busy.
    QApplication::processEvents();
}

// --- phase 1 ------------------------------------------------------------------------------------

void TSuperCT::SetGlobalParams() {
    // FConfig must exist here; LoadStartupContext creates it just before this call.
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
    // The configuration comes first because the crash reporter, the command line and the locale
    // manager all read its folders and values.
    FConfig = std::make_unique<TAppConfig>(FEnv);
    Trace(QStringLiteral("config"));
    SetGlobalParams();
    LoadCommandLineParams();
    CreateService(TvqService::Platform);
    TvqShell::RegisterFileType(QStringLiteral("kbn"), FProgramPath, QStringLiteral("Tallwyn Notes"));
    CreateService(TvqService::BindManager);
    FLocaleMgr = std::make_unique<TLocaleMgr>(FConfig->ResFolder(), FConfig->DictFolder());
    Trace(QStringLiteral("locale"));
    SplashMessage(QStringLiteral("Starting..."));
    // The rest in slot order; the index manager waits for the preferences.
    for (const auto& slot : TvqServiceRegistry::Slots())
        if (slot.Id != TvqService::Platform && slot.Id != TvqService::BindManager &&
            slot.Id != TvqService::IndexMgr)
            CreateService(slot.Id);

    const QString archive = FConfig->GetSessionValue(QStringLiteral("DatabaseArchive"));
    // A pending archive restore takes the place of the rest of the start-up context: after the
    // restore the function returns at once and skips the synchronisation below.
    if (!archive.isEmpty()) {
        SplashMessage(QStringLiteral("Restoring the database..."));
        auto* backup = FServices.As<IvqBackupService>(TvqService::BackupMgr);
        // Without a backup service the restore counts as failed.
        const bool ok = backup && backup->PerformRestore(archive);
        ShowMessage(ok ? QStringLiteral("The database has been restored")
                       : QStringLiteral("The database could not be restored"));
        return true;
    }
    if (auto* sync = FServices.As<IvqSyncService>(TvqService::SyncMgr); sync && sync->IsNodeSynchronized()) {
        SplashMessage(QStringLiteral("Synchronizing the database..."));
        // The sync is retried for as long as the user agrees to wait. With no OnConfirm handler,
        // wait is false, so the loop ends after the first failure with a message.
        while (!sync->SyncGlobal()) {
            const bool wait =
                OnConfirm &&
                OnConfirm(t(QStringLiteral("Failed to synchronize.\u00A4Your shared folder may be still "
                                           "updating.\u00A4Wait until the folder is updated?")));
            if (!wait) {
                ShowMessage(QStringLiteral("Please import data updates manually when your shared folder is "
                                           "updated:\u00A4Options -> Tools -> Synchronize -> Manually "
                                           "synchronize"));
                break;
            }
        }
    }
    // Every path returns true; failures appear only as messages.
    return true;
}

// --- phase 2 ------------------------------------------------------------------------------------

void TSuperCT::LoadStartupData() {
    // Both data layers use the same sequence table name, each in its own database file.
    FMainDAL = std::make_unique<TSQLiteDAL>();
    FMainDAL->SetDatabaseName(FConfig->MainDBPath());
    FMainDAL->SetSeqTableName(QStringLiteral("vqm_seq"));
    VqKeepWritesInMemory(FMainDAL->Database());
    FIndexDAL = std::make_unique<TSQLiteDAL>();
    FIndexDAL->SetDatabaseName(FConfig->IndexDBPath());
    FIndexDAL->SetSeqTableName(QStringLiteral("vqm_seq"));
    // The indexer writes while the user interface reads.
    FIndexDAL->QueryList(QStringLiteral("pragma journal_mode=WAL"));
    Trace(QStringLiteral("databases"));
    // A new relation manager is made only if the old one was released; normally the constructor's
    // instance is kept.
    if (!FRelMgr)
        FRelMgr = std::make_shared<TvqDORelMgr>();

    // BaseMgr is registered before the library exists, so it is first in FOwnedControllers and is
    // freed last.
    RegisterController(QStringLiteral("BaseMgr"), std::make_unique<TBaseCT2>(FMainDAL.get()));

    TNoteLibraryOptions options = TNoteLibrary::OptionsFor(*FConfig, FLocaleMgr.get());
    options.DAL = FMainDAL.get();
    options.RelMgr = FRelMgr;
    options.Thumbnails = &FPictures;
    // The device code is kept in FDeviceCode for the key stamp made at the Identified step;
    // without a sync service that field stays as it was.
    if (auto* sync = FServices.As<IvqSyncService>(TvqService::SyncMgr))
        options.DeviceCode = FDeviceCode = sync->KeyDeviceCode();
    // Only slots with a Create function replace the library's manager. The lambda captures the
    // slot by reference, so FControllerSlots must not grow while the library can still call it.
    for (TvqControllerSlot& slot : FControllerSlots)
        if (slot.Create)
            options.Replace[slot.Name] = [this, &slot](TNoteLibrary&) {
                return slot.Create(*this);
            };
    options.OnTrace = [this](const QString& AText) {
        Trace(AText);
    };
    options.OnStep = [this](TLibraryStep AStep, TNoteLibrary& ALib) {
        OnLibraryStep(AStep, ALib);
    };
    // The library is built first and opened by a separate call, so the step callbacks above are in
    // place for every step that Open reports.
    FLibrary = std::make_unique<TNoteLibrary>(std::move(options), TNoteLibrary::TOpenLater{});
    FLibrary->Open();
}

void TSuperCT::OnLibraryStep(TLibraryStep AStep, TNoteLibrary& ALib) {
    switch (AStep) {
    case TLibraryStep::Created:
        // The index manager reads the preferences through the infrastructure manager.
        for (const auto& [name, mgr] : ALib.Managers())
            FControlers[name] = mgr;
        // With a sync service the file channels feed its delta sink; without one they get only the
        // library's data layer.
        if (auto* sync = FServices.As<IvqSyncService>(TvqService::SyncMgr))
            VqInstallFileChannels(ALib.Managers(), ALib.DAL(), sync->DeltaSink());
        else
            VqInstallFileChannels(ALib.Managers(), ALib.DAL());
        // LoadStartupContext skipped this service so that it is made only now, when the library's
        // managers can be found by name.
        CreateService(TvqService::IndexMgr);
        break;
    case TLibraryStep::InfraLoaded:
        // The managers are copied again so that FControlers matches the library's managers as they
        // stand after the infrastructure loads.
        for (const auto& [name, mgr] : ALib.Managers())
            FControlers[name] = mgr;
        if (auto* indexMgr = FServices.As<IvqIndexDBService>(TvqService::IndexMgr))
            indexMgr->CreateDefaultDBObjects();
        break;
    case TLibraryStep::ModelLoaded: {
        if (auto* indexMgr = FServices.As<IvqIndexDBService>(TvqService::IndexMgr))
            indexMgr->BuildIndexes();
        // Infrastructure, authors, then tags and notes: the order of the objects in a global
        // transaction, and so in what a synchronisation writes.
        FGlobalMgr = TSyncLibraryHost::MakeGlobalMgr(ALib, nullptr);
        Trace(QStringLiteral("global manager"));
        break;
    }
    case TLibraryStep::Identified: {
        FAuthorNumber = ALib.AuthorNumber();
        // FGlobalMgr is used without a check, so the ModelLoaded step, which creates it, must have
        // run before this one.
        const uint64_t stamp = VqMakeKeyStamp(FDeviceCode, FAuthorNumber);
        // Only the controllers this class owns get the stamp here, not the library's own managers.
        for (const auto& c : FOwnedControllers)
            c->SetKeyStamp(stamp);
        FGlobalMgr->SetKeyStamp(stamp);
        break;
    }
    case TLibraryStep::Completed:
        // The sync service receives the library and the global manager at the Completed step.
        if (auto* sync = FServices.As<IvqSyncService>(TvqService::SyncMgr))
            sync->LibraryOpened(ALib, FGlobalMgr.get());
        break;
    }
}

void TSuperCT::VacuumIfRequested() {
    TInfraMgr* infra = Infra();
    // Nothing happens unless the preference is set; the default is false.
    if (!infra || !infra->GetPrefAsBoolean(CVacuumPref, false))
        return;
    SplashMessage(QStringLiteral("Compacting database..."));
    // The request is cleared and committed first: a vacuum that fails is not retried forever.
    TvqCTTransaction txn(*infra);
    infra->SetPrefAsBoolean(CVacuumPref, false);
    txn.Commit();
    // The main database is compacted before the index one. Both run after the commit, since SQLite
    // cannot VACUUM inside an open transaction.
    FMainDAL->ExecSQL(QStringLiteral("VACUUM"));
    Trace(QStringLiteral("vacuum main"));
    FIndexDAL->ExecSQL(QStringLiteral("VACUUM"));
    Trace(QStringLiteral("vacuum index"));
}

void TSuperCT::PerformStartupTasks() {
    VacuumIfRequested();
    TInfraMgr* infra = Infra();
    // Hints are turned off when the preference is false or missing; nothing here turns them back
    // on.
    if (infra && !infra->GetPrefAsBoolean(QStringLiteral("Pref.Ergonomics.UseHints"), false)) {
        if (auto* hints = FServices.As<IvqHintService>(TvqService::HintMgr))
            hints->SetHintsEnabled(false);
        Trace(QStringLiteral("hints off"));
    }
    if (auto* sync = FServices.As<IvqSyncService>(TvqService::SyncMgr)) {
        // An exception from synchronisation becomes a message, so start-up goes on.
        try {
            // Delta synchronisation is skipped when the node is not synchronised or its handshake
            // failed.
            if (sync->IsNodeSynchronized() && !sync->HandshakeFailed()) {
                SplashMessage(QStringLiteral("Synchronizing notes..."));
                if (!sync->SyncDeltas())
                    ShowMessage(QStringLiteral("Failed to synchronize.\u00A4Your shared folder may not be "
                                               "up to date.\u00A4Please "
                                               "try to resync manually or relaunch the application later."));
            }
        } catch (const std::exception& e) {
            ShowMessage(QString::fromUtf8(e.what()));
        }
    }
    FMsgPump->SetActive(true);
    Trace(QStringLiteral("pump active"));
    // Spell checking follows the preference and stays off when there is no infrastructure manager.
    const bool spell = infra && infra->GetPrefAsBoolean(QStringLiteral("Locale.SpellChecker.Use"), false);
    if (auto* speller = FServices.As<IvqSpellService>(TvqService::SpellCheckMgr))
        speller->SetIsActive(spell);
    Trace(spell ? QStringLiteral("spell on") : QStringLiteral("spell off"));
}

void TSuperCT::CreateForms() {
    SplashMessage(QStringLiteral("Initializing..."));
    // The program ends when asked to (the tray's menu, the close question, a signal), always
    // through the shutdown sequence; never because its last visible window closed, which
    // happens whenever the welcome window or a selector closes while the main window sits in
    // the tray.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    FMainForm = std::make_unique<TfMainTabs>(dynamic_cast<TNoteMgr*>(Manager(TNoteMgr::RegistryName)),
                                             FMsgPump.get());
    TMainTabsVM& main = FMainForm->Presenter();
    if (TInfraMgr* infra = Infra())
        main.SetPrefs(&infra->PrefReader());
    main.SetGlobalMgr(FGlobalMgr.get());
    // Without it a save that must not reach the other devices (the index marks) would leave the
    // note manager's file channel off for the rest of the run.
    if (auto* sync = FServices.As<IvqSyncService>(TvqService::SyncMgr))
        main.SetSyncState(sync->SyncState());
    // View 2: the note editor, until the note view wraps it.
    {
        auto* notes = dynamic_cast<TNoteMgr*>(Manager(TNoteMgr::RegistryName));
        // The editor is created with no parent and is handed to the main form as the note view by
        // SetView below.
        auto* editor = new TfDocEdit(nullptr, notes);
        if (TInfraMgr* infra = Infra())
            editor->SetPrefs(&infra->PrefReader());
        // A request to open a note is ignored when there is no note manager, when the key has no
        // note, or when the note is deleted.
        editor->OnOpenNote = [&main, notes](uint64_t AKey) {
            if (TNote::Ptr note = notes ? notes->Note(AKey) : nullptr; note && !note->IsDeleted()) {
                main.SetNote(note.get());
                main.RefreshView();
            }
        };
        auto* speller = FServices.As<IvqSpellService>(TvqService::SpellCheckMgr);
        // Both interfaces are asked of the same service id. Either may be missing, and the router
        // is passed as null when it is.
        auto* router = FServices.As<IvqSpellRouterService>(TvqService::SpellCheckMgr);
        editor->SetSpellServices(speller, router ? &router->SpellRouter() : nullptr);
        if (auto* tools = FServices.As<IvqToolsService>(TvqService::ToolsMgr))
            editor->SetTools(&tools->Tools());
        editor->NoteSelector = [this](TTag* ATag, QWidget* AParent) {
            return VqSelectNote(*this, ATag, QString(), QString(), AParent);
        };
        FMainForm->SetView(TfMainTabs::vwNote, editor, editor);
    }
    // The work counters of the status line; a worker not built counts nothing.
    auto queued = [this](TvqService AId) {
        auto* worker = FServices.As<IvqStartableService>(AId);
        return worker ? worker->QueuedWork() : 0;
    };
    main.ParserQueued = [queued] {
        return queued(TvqService::ParserService);
    };
    main.IndexerQueued = [queued] {
        return queued(TvqService::IndexSvc);
    };
    // FAppState becomes sasRunning at the end of StartupSequence and sasShutdown in FreeContext;
    // in between start-up and shutdown this reads true.
    FMainForm->IsRunning = [this] {
        return FAppState == sasRunning;
    };
    if (MakeTrayHost)
        FMainForm->TrayIcon().SetManager(MakeTrayHost());
    // Packages given on the command line, until the share view takes them: through the package
    // manager, looked up at each use (the services go before the windows).
    auto packages = [this]() -> TPkgMgr& {
        auto* service = FServices.As<IvqPackageService>(TvqService::PkgMgr);
        TPkgMgr* mgr = service ? service->PackageMgr() : nullptr;
        // A missing service or manager throws EvqError, which reaches whoever called
        // PackagePreview or PackageImport.
        if (!mgr)
            throw EvqError("The library is not open");
        return *mgr;
    };
    main.PackagePreview = [packages](const QString& APath) {
        QString description;
        std::vector<TNoteInfo> infos;
        // The note infos are extracted but not used; only the description is returned.
        packages().ExtractKBNContent(APath, description, infos);
        return description;
    };
    main.PackageImport = [packages](const QString& APath) {
        return packages().ImportKBNFile(APath, {});
    };
    // The search view goes in after the note view and the counters, and before FFormsCreated is
    // set.
    VqInstallSearchView(*this, *FMainForm);
    FFormsCreated = true;
    Trace(QStringLiteral("main form"));
    // The auxiliary windows: the dialog service is installed before start-up begins and the
    // pictures are drawn on demand; no window shows authors yet.
    Trace(QStringLiteral("form dialogs"));
    Trace(QStringLiteral("form controls"));
    Trace(QStringLiteral("form authors (empty)"));
    SplashMessage(QStringLiteral("Initializing..."));

    // Factories set earlier stay, because VqInstallAppWindows fills only empty slots.
    VqInstallAppWindows(*this);
    FWindows->OnTrace = OnTrace;
    // Each window is traced in registry order and marked empty when no factory was offered for it.
    for (TvqWindow id : TvqWindowRegistry::Order())
        Trace(QStringLiteral("window ") + TvqWindowRegistry::NameOf(id) +
              (FWindows->HasFactory(id) ? QString() : QStringLiteral(" (empty)")));
    // With EagerWindows every window is built now; otherwise each waits for its first request.
    if (EagerWindows)
        FWindows->CreateAll();
    VqSetWindows(FWindows.get());
    FMainForm->SetWindows(FWindows.get());

    // StartHidden is read once and reset to False, so only the one start that follows the setting
    // opens hidden.
    const bool startHidden = FConfig->GetSessionValue(QStringLiteral("StartHidden")) == QLatin1String("True");
    if (startHidden)
        FConfig->SetSessionValue(QStringLiteral("StartHidden"), QStringLiteral("False"));
    FMainForm->Start(startHidden);
    Trace(startHidden ? QStringLiteral("main form hidden") : QStringLiteral("main form shown"));
}

bool TSuperCT::StartupSequence() {
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    SplashMessage(QStringLiteral("Loading data..."));
    LoadStartupData();
    PerformStartupTasks();
    CreateForms();

    // Infra() is dereferenced without a check, so the infrastructure manager must exist once the
    // library has opened.
    const QString hotKey = Infra()->GetPrefAsString(QStringLiteral("Pref.Grabber.HotKey"), QString());
    if (!hotKey.isEmpty())
        if (auto* platform = FServices.As<IvqHotKeyService>(TvqService::Platform))
            platform->RegisterHotKeyFormPopup(hotKey, FMainForm.get());

    // The index and parser workers start only after the forms and the hot key are in place.
    for (TvqService id : {TvqService::IndexSvc, TvqService::ParserService})
        if (auto* worker = FServices.As<IvqStartableService>(id)) {
            worker->StartService();
            Trace(QStringLiteral("start ") + TvqServiceRegistry::NameOf(id));
        }

    TfMainTabs* form = FMainForm.get();
    TAppConfig::TCommandLineTarget target;
    target.Pump = FMsgPump.get();
    target.ShowMainForm = [form] {
        if (!form->isVisible())
            form->show();
    };
    target.ImportHandler = TvqMsgHandler::Guarded(form, [this, form](TObject* AResult) {
        // A result that is not a string is ignored.
        auto* path = dynamic_cast<TvqMsgResultString*>(AResult);
        if (!path)
            return;
        // Said first: the import may ask the user (a preview, an error) before it returns.
        if (OnScriptLine)
            OnScriptLine(QStringLiteral("import ") + path->Value);
        form->Presenter().OnImportFile(AResult);
    });
    target.Activate = [this, form] {
        // Activation restores a minimised window before showing, raising and focusing it, then
        // reports "activate" to the script listener.
        if (form->isMinimized())
            form->showNormal();
        form->show();
        form->raise();
        form->activateWindow();
        if (OnScriptLine)
            OnScriptLine(QStringLiteral("activate"));
    };
    FConfig->SetCommandLineTarget(std::move(target));
    // This start's own arguments run first; only then does the listener take over those of later
    // starts, and if it fails this is only reported on standard error.
    FConfig->ExecuteCommandLine();
    if (!FConfig->ListenToCommandLine())
        std::fprintf(stderr, "Tallwyn Notes: later starts cannot hand over their command line (%s)\n",
                     qPrintable(FConfig->PipePath()));
    Trace(QStringLiteral("command line listener"));

    SplashMessage(QStringLiteral("Starting..."));
    // The start-up re-index of the notes and tags marked while the program was closed.
    for (const auto& [name, c] : FLibrary->Managers()) {
        c->AtStartup();
        Trace(QStringLiteral("at start-up ") + name);
    }
    // The counts are refreshed after the start-up work of every manager, before the state becomes
    // running.
    UpdateLibraryCounts();
    FAppState = sasRunning;
    Trace(QStringLiteral("running"));
    return true;
}

bool TSuperCT::WorkersIdle() {
    // Idle means an empty message queue and no busy worker; a worker that is not found counts as
    // idle.
    if (FMsgPump->GetQueueSizeP() != 0)
        return false;
    for (TvqService name : {TvqService::IndexSvc, TvqService::ParserService})
        if (auto* worker = FServices.As<IvqStartableService>(name); worker && !worker->IsIdle())
            return false;
    return true;
}

// --- counts -------------------------------------------------------------------------------------

int TSuperCT::NoteCount() {
    TBaseCT2* c = Manager(TNoteMgr::RegistryName);
    // Returns 0 when the manager is missing; TagCount follows the same rule.
    return c ? c->ObjectCount() : 0;
}

int TSuperCT::TagCount() {
    TBaseCT2* c = Manager(TTagMgr::RegistryName);
    return c ? c->ObjectCount() : 0;
}

void TSuperCT::UpdateLibraryCounts() {
    if (FMainForm)
        FMainForm->SetLibraryCounts(NoteCount(), TagCount());
}

// --- shutdown -----------------------------------------------------------------------------------

void TSuperCT::SavePendingUpdates() {
    Trace(QStringLiteral("save pending"));
    // Every controller, not only the notes: a change anywhere is the user's work.
    std::vector<TBaseCT2*> all;
    // The owned controllers come first, then the library's managers.
    for (const auto& c : FOwnedControllers)
        all.push_back(c.get());
    if (FLibrary)
        for (const auto& [name, c] : FLibrary->Managers())
            all.push_back(c);
    for (TBaseCT2* c : all) {
        // Each save is tried on its own: a failure is logged and shown, and the remaining
        // controllers still save.
        try {
            c->SaveTransaction();
        } catch (const std::exception& e) {
            const QString text =
                QStringLiteral("The last changes could not be saved: ") + QString::fromUtf8(e.what());
            WriteDebugLog(text);
            ShowMessage(text);
        } catch (...) {
            // Exceptions that are not std::exception get the same message without detail.
            WriteDebugLog(QStringLiteral("The last changes could not be saved."));
            ShowMessage(QStringLiteral("The last changes could not be saved."));
        }
    }
}

void TSuperCT::FreeControllers() {
    // Reverse order of creation: a controller may refer to those created before it.
    FControlers.clear();
    // The lookup map is cleared before anything it points at. The library and its managers go
    // next, then the owned controllers, last-registered first, so BaseMgr is freed last.
    FLibrary.reset();
    while (!FOwnedControllers.empty()) {
        FOwnedControllers.back().reset();
        FOwnedControllers.pop_back();
    }
}

void TSuperCT::FreeContext() {
    if (FContextFreed)
        return;
    // The flag is set first, so the destructor's later call returns at once after an earlier
    // shutdown.
    FContextFreed = true;
    // The state changes first, so IsRunning reads false for the rest of the shutdown.
    FAppState = sasShutdown;
    Trace(QStringLiteral("shutdown"));
    // The views hand over what they hold (a note being edited, settings) before the final save.
    if (FMainForm)
        FMainForm->LeaveViews();
    SavePendingUpdates();
    if (FConfig)
        FConfig->StopCommandLineListener();
    // The windows outlive the services: they let go of them first.
    if (FMainForm)
        FMainForm->ReleaseServices();
    // FWindows is used without a check because the constructor always creates it.
    FWindows->ReleaseServices();
    FServices.FreeAll();
    Trace(QStringLiteral("services freed"));
    // No window may outlive the controllers it shows; the secondary ones go first, they may
    // refer to the main window.
    if (VqWindows() == FWindows.get())
        VqSetWindows(nullptr);
    FWindows->FreeAll();
    FMainForm.reset();
    Trace(QStringLiteral("windows freed"));
    // The global manager holds the controllers' collections: it goes first.
    FGlobalMgr.reset();
    FreeControllers();
    Trace(QStringLiteral("controllers freed"));
    // After the library, which hands the language manager its preferences until it goes.
    FLocaleMgr.reset();
    // The data layers and the configuration go last, after everything that reads them.
    FMainDAL.reset();
    FIndexDAL.reset();
    FConfig.reset();
    Trace(QStringLiteral("databases freed"));
}
