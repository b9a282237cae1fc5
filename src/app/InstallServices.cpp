// Where the subsystems fill the start-up slots. A subsystem that lands adds its factory here;
// the order of creation and release is fixed by the slots, not by this file.

#include "acquisition/DownloadSvc.h"
#include "acquisition/FileParserSvc.h"
#include "app/AppServices.h"
#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "core/LocaleMgr.h"
#include "indexing/IndexCT.h"
#include "indexing/IndexSvc.h"
#include "indexing/IndexSvcModel.h"
#include "indexing/ParserSvc.h"
#include "indexing/ParserSvcModel.h"
#include "model/AuthorCT.h"
#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "model/NoteLibrary.h"
#include "model/TagCT.h"
#include "persistence/GlobalMgrCT.h"
#include "search/SearchModelSource.h"
#include "search/SearchSvc.h"
#include "search/ToolsSvc.h"
#include "search/WebEngineSvc.h"
#include "sharing/PkgMgr.h"
#include "spell/SpellCheckSvc.h"
#include "spell/SpellResultRouter.h"
#include "sync/BackupMgr.h"
#include "sync/SyncHost.h"
#include "sync/SyncMgr.h"
#include "ui/Binding.h"
#include "ui/HintMgr.h"
#include "ui/MainTabs.h"
#include "ui/vm/SearchViewVM.h"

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
        if (auto* notes = dynamic_cast<TNoteMgr*>(FSuper.Manager(TNoteMgr::RegistryName))) {
            FModelIndexer = std::make_unique<TModelIndexer>(FSvc, *notes);
            // The main window's status line says what was indexed.
            FModelIndexer->OnIndexed = [this](uint64_t AKey, TIndexObjClass AClass) {
                if (TfMainTabs* main = FSuper.MainForm())
                    main->OnIndexed(AKey, AClass == iocTag);
            };
        }
        FSvc.StartIndexer();
    }

    int QueuedWork() const override {
        return FSvc.QueueCount() + (FModelIndexer ? int(FModelIndexer->Backlog()) : 0);
    }

    bool IsIdle() const override { return FSvc.IsIdle() && (!FModelIndexer || FModelIndexer->IsSettled()); }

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

// The resource parsers: their workers start with the indexer's; the adapter that applies their
// results needs the note manager, so it is made then too. Resources whose parse never ended (a
// quit with jobs queued drops them) are asked for again, a batch at a time.
class TParserServiceSlot : public IvqAppService, public IvqStartableService, public IvqParserService {
public:
    explicit TParserServiceSlot(TSuperCT& ASuper)
        : FSuper(ASuper), FSvc(ASuper.MessagePump(), Factory(ASuper)) {
        FSvc.Create(TParserService::DefaultPipelines, TParserService::DefaultCapacity);
    }
    ~TParserServiceSlot() override {
        FModelParser.reset();
        FSvc.StopParsers();
    }

    void StartService() override {
        if (auto* notes = dynamic_cast<TNoteMgr*>(FSuper.Manager(TNoteMgr::RegistryName))) {
            FModelParser = std::make_unique<TModelResourceParser>(FSvc, *notes);
            FModelParser->Applier().SetGlobalMgr(FSuper.GlobalMgr());
        }
        FSvc.StartParsers();
        if (FModelParser)
            FModelParser->RequeueUnfinished();
    }
    bool IsIdle() const override {
        return FSvc.StatsReadP() == 0 && (!FModelParser || (FModelParser->RequeueBacklog() == 0 &&
                                                            FModelParser->ResultsWaiting() == 0));
    }
    int QueuedWork() const override { return FSvc.StatsReadP(); }
    TParserService& ParserSvc() override { return FSvc; }
    TModelResourceParser* ModelParser() override { return FModelParser.get(); }

private:
    static TParserFactory Factory(TSuperCT& ASuper) {
        auto* files = dynamic_cast<TFileParserService*>(ASuper.Services().Get(TvqService::FileParserSvc));
        if (!files)
            return {};
        TFileParserSvc* factory = &files->Svc();
        return [factory](const QString& APath) {
            return factory->Construct(APath);
        };
    }
    TSuperCT& FSuper;
    TParserService FSvc;
    std::unique_ptr<TModelResourceParser> FModelParser;
};

// The spell checker with its worker, switched on by the start-up sequence from the preferences.
class TSpellCheckService : public IvqAppService, public TSpellCheckMgr, public IvqSpellRouterService {
public:
    explicit TSpellCheckService(TSuperCT& ASuper)
        : TSpellCheckMgr(ASuper.MessagePump(), ASuper.Config()->DictFolder()), FRouter(ASuper.MessagePump()) {
    }
    TSpellResultRouter& SpellRouter() override { return FRouter; }

private:
    TSpellResultRouter FRouter;
};

// The search manager is made with the other services, before the library is loaded; the notes
// and tags it filters against are looked up once they exist.
class TSearchMgrService : public IvqAppService,
                          public IvqSearchService,
                          public ISearchNoteSource,
                          public ISearchTagSource {
public:
    explicit TSearchMgrService(TSuperCT& ASuper)
        : FSuper(ASuper), FMgr(ASuper.MessagePump(), ASuper.Config()->MainDBPath(),
                               ASuper.Config()->IndexDBPath(), this, this),
          FRunner(FMgr) {}
    TSearchMgr& Mgr() { return FMgr; }
    ISearchRunner& Runner() override { return FRunner; }
    const ISearchTagSource& SearchTags() const override { return *this; }

    bool FindNote(std::uint64_t AKey, TSearchNoteInfo& AInfo) const override {
        return Source() && Source()->FindNote(AKey, AInfo);
    }
    void ForEachNote(const std::function<void(const TSearchNoteInfo&)>& AVisit) const override {
        if (Source())
            Source()->ForEachNote(AVisit);
    }
    std::vector<std::uint64_t> RecentNotes() const override {
        return Source() ? Source()->RecentNotes() : std::vector<std::uint64_t>{};
    }
    std::uint64_t ResearchNote() const override { return Source() ? Source()->ResearchNote() : 0; }
    void SetSearchRating(std::uint64_t AKey, float ARating) override {
        if (Source())
            Source()->SetSearchRating(AKey, ARating);
    }
    std::vector<TSearchTagInfo> DocumentTypeTags() const override {
        return Source() ? Source()->DocumentTypeTags() : std::vector<TSearchTagInfo>{};
    }
    std::vector<TSearchTagInfo> AllTags() const override {
        return Source() ? Source()->AllTags() : std::vector<TSearchTagInfo>{};
    }
    std::vector<std::uint64_t> DescendantTags(std::uint64_t AKey) const override {
        return Source() ? Source()->DescendantTags(AKey) : std::vector<std::uint64_t>{};
    }
    std::uint64_t RecentTag() const override { return Source() ? Source()->RecentTag() : 0; }
    std::uint64_t ToDoTag() const override { return Source() ? Source()->ToDoTag() : 0; }

private:
    TSearchModelSource* Source() const {
        if (!FSource) {
            auto* notes = dynamic_cast<TNoteMgr*>(FSuper.Manager(TNoteMgr::RegistryName));
            auto* tags = dynamic_cast<TTagMgr*>(FSuper.Manager(TTagMgr::RegistryName));
            if (notes && tags)
                FSource = std::make_unique<TSearchModelSource>(*notes, *tags);
        }
        return FSource.get();
    }
    TSuperCT& FSuper;
    mutable std::unique_ptr<TSearchModelSource> FSource;
    TSearchMgr FMgr; // after the source: its workers stop before the source goes
    TSearchMgrRunner FRunner;
};

class TWebEngineService : public IvqAppService, public IvqWebEngineService {
public:
    TWebEngineSvc& Svc() { return FSvc; }
    TWebEngineSvc& WebEngine() override { return FSvc; }

private:
    TWebEngineSvc FSvc{std::make_shared<TShellAddressOpener>()};
};

// The user's search tools, kept in "SearchTools.ini" beside the configuration (made empty on
// the first start).
class TToolsService : public IvqAppService, public IvqToolsService {
public:
    explicit TToolsService(const TAppConfig& AConfig)
        : FMgr(AConfig.BinFolder(QStringLiteral("SearchTools.ini")),
               std::make_shared<TShellAddressOpener>()) {}
    TToolsMgr& Mgr() { return FMgr; }
    TToolsMgr& Tools() override { return FMgr; }

private:
    TToolsMgr FMgr;
};

// The network library is set up here, on the main thread while no worker runs yet: the parser
// threads build download services of their own later.
class TDownloadService : public IvqAppService {
public:
    TDownloadService() { TDownloadSvc::GlobalInit(); }
};

// The backups. Made before any database is open, which is when a restore that a killed process
// left half done must be finished: the databases are opened only after it.
class TBackupService : public IvqAppService, public IvqBackupService {
public:
    explicit TBackupService(TSuperCT& ASuper) : FMgr(TBackupPlaces::For(*ASuper.Config())) {
        FMgr.RecoverRestore();
        FMgr.IsSynchronised = [&ASuper] {
            auto* sync = ASuper.Services().As<IvqSyncService>(TvqService::SyncMgr);
            return sync && sync->IsNodeSynchronized();
        };
        TAppConfig* config = ASuper.Config();
        FMgr.Restart = [config](const QStringList& AParams) {
            return config->RestartWithParams(AParams);
        };
        try {
            FMgr.LoadBackupInfos();
        } catch (const std::exception&) {
            // The list is only shown; an unreadable folder shows none.
        }
    }
    bool PerformRestore(const QString& AArchive) override { return FMgr.PerformRestore(AArchive); }
    TBackupMgr& Mgr() { return FMgr; }

private:
    TBackupMgr FMgr;
};

// The note packages. The library exists only once the data is loaded, so the package manager is
// made on first use; its imports run in the global transaction, mirrored like any other change.
class TPkgMgrService : public IvqAppService, public IvqPackageService {
public:
    explicit TPkgMgrService(TSuperCT& ASuper) : FSuper(ASuper) {}
    TPkgMgr* PackageMgr() override { return Mgr(); }
    // Null until the library is open.
    TPkgMgr* Mgr() {
        TNoteLibrary* lib = FSuper.Library();
        if (!FMgr && lib) {
            FMgr = std::make_unique<TPkgMgr>(lib->Notes(), lib->Authors(), lib->Infra());
            FMgr->SetGlobalMgr(FSuper.GlobalMgr());
        }
        return FMgr.get();
    }

private:
    TSuperCT& FSuper;
    std::unique_ptr<TPkgMgr> FMgr;
};

// Synchronisation through a shared folder. Made after the backups, whose archives are its global
// packets, and before any database is open, when a global packet is applied.
class TSyncService : public IvqAppService, public IvqSyncService {
public:
    explicit TSyncService(TSuperCT& ASuper)
        : FMgr(ASuper.Config()->BinFolder(QStringLiteral("sync.cfg"))),
          FBackups(TBackupPlaces::For(*ASuper.Config())), FHost(*ASuper.Config(), Backups(ASuper), FMgr) {
        FMgr.SetHost(&FHost);
        FMgr.Translate = [](const QString& AText) {
            return t(AText);
        };
        TAppConfig* config = ASuper.Config();
        FHost.OnRestart = [config] {
            config->RestartWithParams({});
        };
    }
    bool IsNodeSynchronized() override { return FMgr.IsNodeSynchronized(); }
    bool SyncGlobal() override { return FMgr.SyncGlobal(); }
    bool SyncDeltas() override { return FMgr.SyncDeltas(); }
    bool HandshakeFailed() override { return FMgr.HandshakeFailed(); }
    uint8_t KeyDeviceCode() override { return FMgr.KeyDeviceCode(); }
    IvqDeltaSink* DeltaSink() override { return &FMgr; }
    void LibraryOpened(TNoteLibrary& ALib, TGlobalMgr* AGlobal) override { FHost.Attach(ALib, AGlobal); }
    const IvqSyncState* SyncState() override { return &FHost; }
    TSyncMgr& Mgr() { return FMgr; }

private:
    // The program's backup manager when its slot is filled, else one of our own.
    TBackupMgr& Backups(TSuperCT& ASuper) {
        if (auto* b = dynamic_cast<TBackupService*>(ASuper.Services().Get(TvqService::BackupMgr)))
            return b->Mgr();
        return FBackups;
    }

    TSyncMgr FMgr;
    TBackupMgr FBackups;
    TSyncLibraryHost FHost;
};

} // namespace

void VqInstallAppServices(TSuperCT& ASuper) {
    auto& services = ASuper.Services();
    services.SetFactory(TvqService::SearchMgr, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TSearchMgrService>(ASuper);
    });
    services.SetFactory(TvqService::WebEngineSvc, [](TSuperCT&) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TWebEngineService>();
    });
    services.SetFactory(TvqService::ToolsMgr, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TToolsService>(*ASuper.Config());
    });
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
    services.SetFactory(TvqService::ParserService, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TParserServiceSlot>(ASuper);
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
    services.SetFactory(TvqService::BackupMgr, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TBackupService>(ASuper);
    });
    services.SetFactory(TvqService::PkgMgr, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TPkgMgrService>(ASuper);
    });
    services.SetFactory(TvqService::SyncMgr, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TSyncService>(ASuper);
    });
    services.SetFactory(TvqService::SpellCheckMgr, [](TSuperCT& ASuper) -> std::unique_ptr<IvqAppService> {
        return std::make_unique<TSpellCheckService>(ASuper);
    });
}
