// Where the subsystems fill the start-up slots. A subsystem that lands adds its factory here;
// the order of creation and release is fixed by the slots, not by this file.

#include "acquisition/DownloadSvc.h"
#include "acquisition/FileParserSvc.h"
#include "app/AppServices.h"
#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "indexing/IndexCT.h"
#include "indexing/IndexSvc.h"
#include "indexing/IndexSvcModel.h"
#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "spell/SpellCheckSvc.h"
#include "ui/Binding.h"
#include "ui/HintMgr.h"

#include <memory>

namespace {

// The index queries on the user-interface thread's own connection to the index database.
class TIndexMgrService : public IvqAppService, public IvqIndexDBService {
public:
    TIndexMgrService(TSQLiteDAL& ADAL, const IPrefReader* APrefs) : FMgr(ADAL) { FMgr.SetPrefReader(APrefs); }
    void CreateDefaultDBObjects() override { FMgr.CreateDefaultDBObjects(); }
    // The query indexes are created with the tables.
    void BuildIndexes() override {}
    TIndexMgr& Mgr() { return FMgr; }

private:
    TIndexMgr FMgr;
};

// The indexer worker and the adapter through which the tag and note managers reach it. The
// adapter needs the note manager, which exists only once the data is loaded, so it is made when
// the worker starts (after the windows, before the start-up re-index is queued).
class TIndexSvcService : public IvqAppService, public IvqStartableService {
public:
    explicit TIndexSvcService(TSuperCT& ASuper)
        : FSuper(ASuper), FSvc(ASuper.Config()->IndexDBPath(), &ASuper.MessagePump()) {}

    ~TIndexSvcService() override {
        // The managers outlive the services: the adapter withdraws from the tag manager as it
        // goes, then the worker stops.
        FModelIndexer.reset();
        FSvc.StopIndexer();
    }

    void StartService() override {
        // The adapter makes itself the tag manager's (and so the note manager's) indexer.
        if (auto* notes = dynamic_cast<TNoteMgr*>(FSuper.Manager(TNoteMgr::RegistryName)))
            FModelIndexer = std::make_unique<TModelIndexer>(FSvc, *notes);
        FSvc.StartIndexer();
    }

private:
    TSuperCT& FSuper;
    TIndexSvc FSvc;
    std::unique_ptr<TModelIndexer> FModelIndexer;
};

// The binding manager of the editing views: every write through a control is saved at once, and
// system objects refuse edits.
class TBindManagerService : public IvqAppService {
public:
    TBindManagerService() {
        TvqBindManager::SetSaveMethodName(QStringLiteral("SaveImmediate"));
        TvqBindManager::SetSystemMode(false);
    }

private:
    TvqBindManager FMgr;
};

class THintMgrService : public IvqAppService, public IvqHintService {
public:
    void SetHintsEnabled(bool AValue) override { FMgr.SetEnabled(AValue); }

private:
    TvqHintMgr FMgr;
};

// The file parsers' factory and type table. The external tools are looked for in the library
// folder first and run in the temporary folder.
class TFileParserService : public IvqAppService {
public:
    explicit TFileParserService(const TAppConfig& AConfig) : FSvc(Options(AConfig)) {}
    TFileParserSvc& Svc() { return FSvc; }

private:
    static TFileParserOptions Options(const TAppConfig& AConfig) {
        TFileParserOptions o;
        o.ToolFolder = AConfig.LibFolder();
        o.TempFolder = AConfig.TempFolder();
        return o;
    }
    TFileParserSvc FSvc;
};

// The spell checker with its worker, switched on by the start-up sequence from the preferences.
class TSpellCheckService : public IvqAppService, public TSpellCheckMgr {
public:
    explicit TSpellCheckService(TSuperCT& ASuper)
        : TSpellCheckMgr(ASuper.MessagePump(), ASuper.Config()->DictFolder()) {}
};

// The network library is set up here, on the main thread while no worker runs yet: the parser
// threads build download services of their own later.
class TDownloadService : public IvqAppService {
public:
    TDownloadService() { TDownloadSvc::GlobalInit(); }
};

} // namespace

void VqInstallAppServices(TSuperCT& ASuper) {
    auto& services = ASuper.Services();
    services.SetFactory(TvqService::IndexMgr, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        // The similar-notes threshold follows the preference as the user changes it.
        return std::make_unique<TIndexMgrService>(*ASuper.IndexDAL(),
                                                  ASuper.Infra() ? &ASuper.Infra()->PrefReader() : nullptr);
    });
    services.SetFactory(TvqService::DownloadSvc, [](TSuperCT&) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TDownloadService>();
    });
    services.SetFactory(TvqService::FileParserSvc, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TFileParserService>(*ASuper.Config());
    });
    services.SetFactory(TvqService::IndexSvc, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TIndexSvcService>(ASuper);
    });
    services.SetFactory(TvqService::BindManager, [](TSuperCT&) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TBindManagerService>();
    });
    services.SetFactory(TvqService::HintMgr, [](TSuperCT&) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<THintMgrService>();
    });
    services.SetFactory(TvqService::SpellCheckMgr, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TSpellCheckService>(ASuper);
    });
}
