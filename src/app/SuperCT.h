#pragma once

// TSuperCT: the start-up and shutdown of the program.
//
//   TSuperCT super(env, programPath, args);
//   VqInstallAppServices(super);                 // fills the service and controller slots
//   super.SetSplash(splash);
//   try {
//       if (super.LoadStartupContext() && super.StartupSequence())
//           ... run the event loop ...
//   } catch (...) { ... }                        // reported; shutdown still runs
//   super.FreeContext();
//
// LoadStartupContext: configuration, command line, services, restore or early synchronisation.
// StartupSequence: databases and controllers (LoadStartupData), the library's identity, default
// objects, start-up tasks (vacuum, hints, synchronisation, message pump, spell checking), the
// main window, hot key, background workers, command line and listener.
// FreeContext: pending changes saved, services freed, windows destroyed, then the controllers and
// the databases. Every member may be missing (a start that failed part-way), so FreeContext
// always completes.

#include "app/AppServices.h"
#include "app/QtPictureScaler.h"

#include "core/AppConfig.h"
#include "core/MessagePump.h"

#include <QStringList>

#include <map>
#include <memory>
#include <vector>

class IAddressOpener;
class IPrefStore;
class IvqTrayHost;
class TAuthorMgr;
class TBaseCT2;
class TfMainTabs;
class TfSplash;
class TGlobalMgr;
class TInfraMgr;
class TLocaleMgr;
class TNoteLibrary;
enum class TLibraryStep;
class TSQLiteDAL;
class TvqDORelMgr;
class TvqWindowRegistry;

enum TApplicationState { sasStarting, sasRunning, sasShutdown };

// Gives the secondary windows that exist their factories (slots already filled are kept, so tests
// can put fakes there first).
void VqInstallAppWindows(TSuperCT& ASuper);

class TSuperCT {
public:
    TSuperCT(TAppConfigEnv AEnv, QString AProgramPath, QStringList AArgs);
    ~TSuperCT();
    TSuperCT(const TSuperCT&) = delete;
    TSuperCT& operator=(const TSuperCT&) = delete;

    // --- the sequence ---------------------------------------------------------------------------
    bool LoadStartupContext();
    bool StartupSequence();
    void SetGlobalParams();
    void LoadCommandLineParams();
    void LoadStartupData();
    void PerformStartupTasks();
    void SplashMessage(const QString& AText);
    // Saves every controller's pending changes; a failure is logged and shown, never raised.
    void SavePendingUpdates();
    void FreeContext();

    // --- state ----------------------------------------------------------------------------------
    TApplicationState AppState() const { return FAppState; }
    TvqMessagePump& MessagePump() { return *FMsgPump; }
    const std::shared_ptr<TvqDORelMgr>& RelMgr() const { return FRelMgr; }
    // The controller registry: "BaseMgr", "InfraMgr", "TagMgr", "NoteMgr", "AuthorMgr".
    const std::map<QString, TBaseCT2*>& Managers() const { return FControlers; }
    TBaseCT2* Manager(const QString& AName) const;
    TAppConfig* Config() const { return FConfig.get(); }
    TSQLiteDAL* MainDAL() const { return FMainDAL.get(); }
    TSQLiteDAL* IndexDAL() const { return FIndexDAL.get(); }
    TInfraMgr* Infra() const;
    TAuthorMgr* Authors() const;
    // The preferences and MRU lists as the tag and note managers take them.
    IPrefStore* ModelPrefs() const;
    TGlobalMgr* GlobalMgr() const { return FGlobalMgr.get(); }
    // The background workers have nothing left to do and no result waits in the message pump.
    bool WorkersIdle();
    TLocaleMgr* LocaleMgr() const { return FLocaleMgr.get(); }
    // The library once LoadStartupData has opened it.
    TNoteLibrary* Library() const { return FLibrary.get(); }
    TfMainTabs* MainForm() const { return FMainForm.get(); }
    // The secondary windows (tag selector ... diary), each made when first asked for.
    TvqWindowRegistry& Windows() { return *FWindows; }
    uint32_t AuthorNumber() const { return FAuthorNumber; }
    TvqServiceRegistry& Services() { return FServices; }
    // The controllers tests replace with fakes ("TagMgr", "NoteMgr"); a slot without Create gets
    // the real one.
    std::vector<TvqControllerSlot>& ControllerSlots() { return FControllerSlots; }
    TvqControllerSlot* ControllerSlot(const QString& AName);

    // The note and tag counts of the library, shown in the main window's status line.
    int NoteCount();
    int TagCount();
    void UpdateLibraryCounts();

    // --- hooks ----------------------------------------------------------------------------------
    void SetSplash(TfSplash* ASplash) { FSplash = ASplash; }
    // Each step of the sequence, for diagnostics and tests ("load InfraMgr", "pump active" ...).
    std::function<void(const QString&)> OnTrace;
    // A plain message to the user (restore result, synchronisation trouble, a failed final save).
    // Default: standard error.
    std::function<void(const QString&)> OnShowMessage;
    // A yes/no question; default: no.
    std::function<bool(const QString&)> OnConfirm;
    // Lines for scripts ("import <path>", "activate"), when set.
    std::function<void(const QString&)> OnScriptLine;
    // The notification area the main window's icon goes to; unset: the desktop's.
    std::function<std::unique_ptr<IvqTrayHost>()> MakeTrayHost;
    // How the welcome window opens the tutorials page; unset: the desktop's browser.
    std::shared_ptr<IAddressOpener> AddressOpener;
    // Every secondary window is made during start-up rather than on first use (to compare the
    // two); the program sets it from VQ_EAGER_WINDOWS=1.
    bool EagerWindows = false;

    // Appends a dated entry to "debuglog.txt" of the temporary folder.
    void WriteDebugLog(const QString& AText) const;

private:
    void Trace(const QString& AText) const;
    void ShowMessage(const QString& AText) const;
    void CreateService(TvqService AId);
    void RegisterController(const QString& AName, std::unique_ptr<TBaseCT2> AController);
    void CreateForms();
    void VacuumIfRequested();
    void FreeControllers();
    void OnLibraryStep(TLibraryStep AStep, TNoteLibrary& ALib);

    bool FFormsCreated = false;
    QStringList FInitConfig;
    std::map<QString, TBaseCT2*> FControlers;
    // Ownership of the controllers, in creation order (freed in reverse).
    std::vector<std::unique_ptr<TBaseCT2>> FOwnedControllers;
    std::shared_ptr<TvqDORelMgr> FRelMgr;
    TApplicationState FAppState = sasStarting;
    std::unique_ptr<TvqMessagePump> FMsgPump;
    TfSplash* FSplash = nullptr;

    TAppConfigEnv FEnv;
    QString FProgramPath;
    QStringList FArgs;
    std::unique_ptr<TAppConfig> FConfig;
    std::unique_ptr<TLocaleMgr> FLocaleMgr;
    std::unique_ptr<TSQLiteDAL> FMainDAL;
    std::unique_ptr<TSQLiteDAL> FIndexDAL;
    std::unique_ptr<TGlobalMgr> FGlobalMgr;
    TQtPictureScaler FPictures;
    std::unique_ptr<TNoteLibrary> FLibrary;
    std::unique_ptr<TfMainTabs> FMainForm;
    std::unique_ptr<TvqWindowRegistry> FWindows;
    TvqServiceRegistry FServices;
    std::vector<TvqControllerSlot> FControllerSlots;
    uint32_t FAuthorNumber = 1;
    uint8_t FDeviceCode = 1; // the node number of a synchronised device
    bool FContextFreed = false;
};
