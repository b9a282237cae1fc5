#pragma once

// The services and controllers the start-up sequence creates, as slots of one registry.
//
// Each slot has a fixed name and a fixed place in the start-up and shutdown order. A slot is
// empty until a subsystem fills it with a factory (VqInstallAppServices in AppServices.cpp is the
// one place where that happens), so the sequence keeps its order while subsystems arrive one by
// one. The sequence talks to a service only through the small capability interfaces below,
// found with dynamic_cast: a service implements those it has.

#include "spell/SpellChecker.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TBaseCT2;
class TSuperCT;

// Every service of the program.
class IvqAppService {
public:
    virtual ~IvqAppService() = default;
};

// Background workers started once the windows exist (indexer, parsers). Their destructors stop
// their threads before they return.
class IvqStartableService {
public:
    virtual ~IvqStartableService() = default;
    virtual void StartService() = 0;
    // Nothing queued, running or waiting to be saved.
    virtual bool IsIdle() const { return true; }
    // Jobs waiting for the worker (the status line's counters).
    virtual int QueuedWork() const { return 0; }
};

class IvqHintService {
public:
    virtual ~IvqHintService() = default;
    virtual void SetHintsEnabled(bool AValue) = 0;
};

// The spell checker, as the editor also sees it.
using IvqSpellService = IvqSpellChecker;

class TSpellResultRouter;
class TToolsMgr;

// The one receiver of the spell checker's results, which the editors subscribe to.
class IvqSpellRouterService {
public:
    virtual ~IvqSpellRouterService() = default;
    virtual TSpellResultRouter& SpellRouter() = 0;
};

// The user's search tools.
class IvqToolsService {
public:
    virtual ~IvqToolsService() = default;
    virtual TToolsMgr& Tools() = 0;
};

class IvqBackupService {
public:
    virtual ~IvqBackupService() = default;
    virtual bool PerformRestore(const QString& AArchive) = 0;
};

class IvqDeltaSink;
class IvqSyncState;
class TGlobalMgr;
class TNoteLibrary;

class IvqSyncService {
public:
    virtual ~IvqSyncService() = default;
    virtual bool IsNodeSynchronized() = 0;
    virtual bool SyncGlobal() = 0;
    virtual bool SyncDeltas() = 0;
    virtual bool HandshakeFailed() = 0;
    // The library's bring-up: the device code of its keys, where its file channels report, and
    // the library with its global manager once loaded.
    virtual uint8_t KeyDeviceCode() { return 1; }
    virtual IvqDeltaSink* DeltaSink() { return nullptr; }
    virtual void LibraryOpened(TNoteLibrary&, TGlobalMgr*) {}
    // Whether this device synchronises, and where: the windows turn file channels back on by it.
    virtual const IvqSyncState* SyncState() { return nullptr; }
};

class TPkgMgr;
// The note packages: the package manager once the library is open, else null.
class IvqPackageService {
public:
    virtual ~IvqPackageService() = default;
    virtual TPkgMgr* PackageMgr() = 0;
};

class IvqHotKeyService {
public:
    virtual ~IvqHotKeyService() = default;
    // Pressing the key shows the main window and its grab view.
    virtual bool RegisterHotKeyFormPopup(const QString& AHotKey, QWidget* AForm) = 0;
};

class TParserService;
class TModelResourceParser;

// The parser workers and the adapter that applies their results to the notes (null until the
// workers start); the main window reads the pending count and follows OnParsed and OnChecked.
class IvqParserService {
public:
    virtual ~IvqParserService() = default;
    virtual TParserService& ParserSvc() = 0;
    virtual TModelResourceParser* ModelParser() = 0;
};

// The index database's controller.
class IvqIndexDBService {
public:
    virtual ~IvqIndexDBService() = default;
    virtual void CreateDefaultDBObjects() = 0;
    virtual void BuildIndexes() = 0;
};

class ISearchRunner;
class ISearchTagSource;
class TWebEngineSvc;

// The search manager as the search views reach it, with the tags its queries read.
class IvqSearchService {
public:
    virtual ~IvqSearchService() = default;
    virtual ISearchRunner& Runner() = 0;
    virtual const ISearchTagSource& SearchTags() const = 0;
};

class IvqWebEngineService {
public:
    virtual ~IvqWebEngineService() = default;
    virtual TWebEngineSvc& WebEngine() = 0;
};

// The service slots, named by this enumeration so that a misspelt slot does not compile. Their
// names (for diagnostics) and their places in the creation and release orders are in one table,
// TvqServiceRegistry::Slots().
enum class TvqService {
    Platform,
    BindManager,
    SearchMgr,
    HintMgr,
    IndexSvc,
    DownloadSvc,
    FileParserSvc,
    ParserService,
    SpellCheckMgr,
    PkgMgr,
    WebEngineSvc,
    ToolsMgr,
    BackupMgr,
    SyncMgr,
    IndexMgr,
};

class TvqServiceRegistry {
public:
    using TFactory = std::function<std::unique_ptr<IvqAppService>(TSuperCT&)>;

    struct TSlotInfo {
        TvqService Id;
        const char* Name;
        int FreeRank; // released in increasing rank
    };
    // Every slot, in creation order.
    static const std::vector<TSlotInfo>& Slots();
    static QString NameOf(TvqService AId);
    // The slots in the order they are released.
    static std::vector<TvqService> FreeOrder();

    TvqServiceRegistry();
    ~TvqServiceRegistry();

    void SetFactory(TvqService AId, TFactory AFactory);
    bool HasFactory(TvqService AId) const;
    // Creates the service when its slot has a factory; an empty slot stays empty.
    IvqAppService* Create(TvqService AId, TSuperCT& ASuper);
    IvqAppService* Get(TvqService AId) const;
    template <class I>
    I* As(TvqService AId) const {
        return dynamic_cast<I*>(Get(AId));
    }
    void Free(TvqService AId);
    void FreeAll();

private:
    struct TSlot {
        TFactory Factory;
        std::unique_ptr<IvqAppService> Instance;
    };
    TSlot& Slot(TvqService AId);
    const TSlot& Slot(TvqService AId) const;
    std::vector<TSlot> FSlots;
};

// A controller of the main database that a test replaces with a fake, by its registry name.
struct TvqControllerSlot {
    QString Name;
    std::function<std::unique_ptr<TBaseCT2>(TSuperCT&)> Create;
};

// Fills the slots with the subsystems that exist.
void VqInstallAppServices(TSuperCT& ASuper);
