// The start-up and shutdown sequence of TSuperCT against fake services and controllers that
// write into one call log.

#include "app/SearchViewSlot.h"
#include "app/SuperCT.h"

#include "model/AuthorCT.h"
#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "model/NoteLibrary.h"
#include "persistence/GlobalMgrCT.h"
#include "persistence/SQLiteDAL.h"
#include "sharing/PkgMgr.h"
#include "support/FakeTray.h"
#include "support/ModalDriver.h"
#include "support/ScriptedDialogService.h"
#include "support/TempLibrary.h"
#include "support/TestUtil.h"
#include "ui/DocSelect.h"
#include "ui/MainTabs.h"
#include "ui/SplashForm.h"
#include "ui/WindowSlots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <set>

namespace {

using TLog = QStringList;

// One fake stands in for every service interface. Each call it records appends a line carrying its
// slot name to the shared log, so the order of starts, switches and frees can be checked. Its
// destructor writes "free <Name>", which the shutdown order checks look for.
struct TFakeService : IvqAppService, IvqHintService, IvqSpellService, IvqStartableService, IvqIndexDBService {
    TFakeService(TLog& ALog, QString AName) : Log(ALog), Name(std::move(AName)) {}
    ~TFakeService() override { Log << QStringLiteral("free ") + Name; }
    void SetHintsEnabled(bool AValue) override { Log << Name + (AValue ? " hints on" : " hints off"); }
    void SetIsActive(bool AValue) override { Log << Name + (AValue ? " spell on" : " spell off"); }
    // The fake spell checker reports itself inactive and finds nothing, so no spelling work runs
    // during start-up.
    bool IsActive() const override { return false; }
    bool SpellCheck(std::int32_t, const QString&, const QString&, std::uint64_t) override { return false; }
    void AddToCustomDictionary(const QString&) override {}
    void StartService() override { Log << QStringLiteral("started ") + Name; }
    // The index database steps are logged without a name, because only one service is expected to
    // receive them, as "index defaults" and "index build".
    void CreateDefaultDBObjects() override { Log << QStringLiteral("index defaults"); }
    void BuildIndexes() override { Log << QStringLiteral("index build"); }
    TLog& Log;
    QString Name;
};

// A model controller: logs its steps; the note controller posts a message while it loads.
struct TFakeController : TBaseCT2 {
    // Keeps the TSuperCT so that LoadObjects can post to its message pump and CreateDefaultObjects
    // can compare the key stamp with its author number.
    TFakeController(TSQLiteDAL* ADAL, TLog& ALog, QString AName, TSuperCT& ASuper)
        : TBaseCT2(ADAL), Log(ALog), Name(std::move(AName)), Super(ASuper) {}
    ~TFakeController() override { Log << QStringLiteral("free ") + Name; }
    void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) override {
        TBaseCT2::SetRelationships(ARelMgr);
        Log << QStringLiteral("relations ") + Name;
    }
    void LoadObjects() override {
        // The throw comes before the log line, so a failed load leaves no "loading" entry.
        if (FailLoad)
            throw EvqError("disk on fire");
        Log << QStringLiteral("loading ") + Name;
        // Only the note controller posts a message, and its handler logs "message handled". The
        // start-up test uses this to show the handler runs only after "pump active".
        if (Name == QLatin1String("NoteMgr"))
            Super.MessagePump().PostMessage(50, nullptr, false, TvqMsgHandler::Of([this](TObject*) {
                                                Log << QStringLiteral("message handled");
                                            }));
    }
    void CreateDefaultObjects() override {
        // Defaults are made with the library's own number already in the key stamp.
        Log << QStringLiteral("defaults made ") + Name;
        EXPECT_EQ(KeyStamp(), TAuthorMgr::KeyStampFor(Super.AuthorNumber()));
    }
    void AtStartup() override { Log << QStringLiteral("indexed ") + Name; }
    // NoteMgr reports 12 objects and every other name 3, which gives the "12 notes, 3 tags" text
    // checked in the main window.
    int ObjectCount() const override { return Name == QLatin1String("NoteMgr") ? 12 : 3; }
    void SaveTransaction(TvqDOCollection* ACollection = nullptr) override {
        // The throw comes before the base save, so this controller's changes are lost while other
        // controllers still save theirs.
        if (FailSave)
            throw EvqError("disk full");
        TBaseCT2::SaveTransaction(ACollection);
    }
    TLog& Log;
    QString Name;
    TSuperCT& Super;
    bool FailLoad = false;
    bool FailSave = false;
};

// Each test gets a fresh portable installation in its own temporary folder. Log collects the trace
// lines of the TSuperCT and the lines of every fake, and Messages holds what was shown to the
// user.
struct TStartupFixture : ::testing::Test {
    QTemporaryDir Dir;
    TAppConfigEnv Env;
    TLog Log;
    // Raw pointers to the controllers made since the last Make. The controllers themselves go to
    // the slot as the unique_ptr that Create returns.
    std::vector<TFakeController*> Fakes;
    QStringList Messages;
    // Both flags are read inside the Create callbacks, so they must be set before the start that
    // creates the controllers.
    bool FailTagLoad = false;
    bool FailNoteSave = false;

    void SetUp() override {
        Env = VqPortableEnv(Dir.path());
        ASSERT_TRUE(TAppConfig::CreatePortableInstallation(Dir.path(), Env));
    }

    // Builds a TSuperCT whose trace goes into Log and whose messages go into Messages. With
    // AWithFakes, four services are replaced by TFakeService and the TagMgr and NoteMgr
    // controllers by TFakeController; every other slot keeps what it already had. The default
    // argument starts the program hidden.
    std::unique_ptr<TSuperCT> Make(bool AWithFakes = true, const QStringList& AArgs = {"-Hide"}) {
        Fakes.clear();
        auto super = std::make_unique<TSuperCT>(Env, QStringLiteral("/opt/vq/VqNotes"), AArgs);
        TSuperCT& s = *super;
        s.OnTrace = [this](const QString& AText) {
            Log << AText;
        };
        s.OnShowMessage = [this](const QString& AText) {
            Messages << AText;
        };
        if (!AWithFakes)
            return super;
        for (TvqService id :
             {TvqService::HintMgr, TvqService::SpellCheckMgr, TvqService::IndexSvc, TvqService::IndexMgr})
            s.Services().SetFactory(id, [this, id](TSuperCT&) {
                return std::make_unique<TFakeService>(Log, TvqServiceRegistry::NameOf(id));
            });
        for (const char* name : {"TagMgr", "NoteMgr"}) {
            TvqControllerSlot* slot = s.ControllerSlot(QString::fromLatin1(name));
            // name points at a string literal, so capturing the pointer stays valid for as long as
            // the callback lives.
            slot->Create = [this, name](TSuperCT& ASuper) {
                auto c = std::make_unique<TFakeController>(ASuper.MainDAL(), Log, QString::fromLatin1(name),
                                                           ASuper);
                c->FailLoad = FailTagLoad && QLatin1String(name) == QLatin1String("TagMgr");
                c->FailSave = FailNoteSave && QLatin1String(name) == QLatin1String("NoteMgr");
                // Recorded before the unique_ptr is handed over, while c still owns the
                // controller.
                Fakes.push_back(c.get());
                return c;
            };
        }
        return super;
    }

    // Asserts that the entries appear in the log in this order (others may come between).
    void ExpectInOrder(const QStringList& AEntries) {
        // Each entry is searched for from just after the previous match, so the entries must
        // appear in this order, with other lines allowed between them. For a log [a, x, b], {a, b}
        // passes: a is at 0 and b is found from 1 at 2. {b, a} fails, because the search for a
        // starts at 3. ASSERT_GE returns only from this helper, and the calling test continues.
        int from = 0;
        for (const QString& e : AEntries) {
            const int at = Log.indexOf(e, from);
            ASSERT_GE(at, 0) << "missing or out of order: " << e.toStdString() << "\nlog:\n"
                             << Log.join(QLatin1Char('\n')).toStdString();
            from = at + 1;
        }
    }
};

} // namespace

// A service slot is an enumerator: a misspelt slot, or a slot named by text, does not compile.
template <class E>
concept HasSlotHintMgr = requires {
    E::HintMgr;
};
// A misspelt enumerator. The static_assert below requires that it does not exist.
template <class E>
concept HasSlotHintMrg = requires {
    E::HintMrg;
};
// This would hold if the registry's As accepted a service name as text. The static_assert requires
// that it does not.
template <class R>
concept FindsServicesByText = requires(const R& r) {
    r.template As<IvqHintService>(QString());
};
static_assert(HasSlotHintMgr<TvqService> && !HasSlotHintMrg<TvqService>);
static_assert(!FindsServicesByText<TvqServiceRegistry>);

TEST(ServiceSlots, OneTableServesCreationAndRelease) {
    const auto& slots = TvqServiceRegistry::Slots();
    QStringList names;
    for (size_t i = 0; i < slots.size(); ++i) {
        // Each slot's Id equals its position, so the table is in enumerator order with no gaps.
        EXPECT_EQ(size_t(slots[i].Id), i);
        names << TvqServiceRegistry::NameOf(slots[i].Id);
    }
    // A repeated name would make the set smaller than the list.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    const std::vector<TvqService> order = TvqServiceRegistry::FreeOrder();
    ASSERT_EQ(order.size(), slots.size());
    // The equal sizes show that every slot appears exactly once in the free order.
    EXPECT_EQ(std::set<TvqService>(order.begin(), order.end()).size(), slots.size());
    // The hot keys of the platform point at the main window, freed right after the services.
    EXPECT_EQ(order.back(), TvqService::Platform);
}

TEST_F(TStartupFixture, StartsAndStopsInOrder) {
    auto super = Make();
    TfSplash splash; // its messages spin the event loop before the pump may run
    super->SetSplash(&splash);
    ASSERT_TRUE(super->LoadStartupContext());
    ASSERT_TRUE(super->StartupSequence());
    EXPECT_EQ(super->AppState(), sasRunning);
    // The message posted while NoteMgr loads must not be handled before the pump is active, but it
    // must be handled afterwards; VqWaitUntil waits for that.
    const int pumpAt = Log.indexOf(QStringLiteral("pump active"));
    ASSERT_GE(pumpAt, 0);
    EXPECT_FALSE(Log.mid(0, pumpAt).contains(QStringLiteral("message handled")));
    EXPECT_TRUE(VqWaitUntil([&] { return Log.contains(QStringLiteral("message handled")); }));

    ExpectInOrder({"config",
                   "locale",
                   "splash: Starting...",
                   "service HintMgr",
                   "service IndexSvc",
                   "service SpellCheckMgr",
                   "splash: Loading data...",
                   "databases",
                   "create BaseMgr",
                   "create InfraMgr",
                   "create TagMgr",
                   "create NoteMgr",
                   "service IndexMgr",
                   "create AuthorMgr",
                   "load InfraMgr",
                   "index defaults",
                   "relations TagMgr",
                   "loading TagMgr",
                   "relations NoteMgr",
                   "loading NoteMgr",
                   "load AuthorMgr",
                   "index build",
                   "global manager",
                   "identity",
                   "defaults InfraMgr",
                   "defaults made TagMgr",
                   "defaults made NoteMgr",
                   "defaults AuthorMgr",
                   "language",
                   "pump active",
                   "SpellCheckMgr spell off",
                   "splash: Initializing...",
                   "main form",
                   "started IndexSvc",
                   "command line listener",
                   "running"});
    EXPECT_FALSE(Log.contains(QStringLiteral("hints off"))) << "hints are on by default";
    EXPECT_EQ(super->MainForm()->LibraryCountsText(), QStringLiteral("12 notes, 3 tags"));
    // The library's own author number is expected to be at least 2.
    EXPECT_GE(super->AuthorNumber(), 2u);
    // The index database is expected to run in WAL journal mode.
    EXPECT_EQ(super->IndexDAL()->Query(QStringLiteral("pragma journal_mode")), QStringLiteral("wal"));
    // A global transaction lists its objects infrastructure first, then authors, tags, notes.
    std::vector<TBaseCT2*> expected;
    for (const char* name : {"InfraMgr", "AuthorMgr", "TagMgr", "NoteMgr"})
        expected.push_back(super->Manager(QString::fromLatin1(name)));
    // The global manager's order differs from the creation order, where TagMgr and NoteMgr come
    // before AuthorMgr.
    EXPECT_EQ(super->GlobalMgr()->Managers(), expected);

    // Cleared so that only the shutdown lines are checked below.
    Log.clear();
    super->FreeContext();
    EXPECT_EQ(super->AppState(), sasShutdown);
    // Services (in their order), then the windows, then the controllers in reverse, then the data.
    ExpectInOrder({"shutdown", "save pending", "free HintMgr", "free IndexSvc", "free SpellCheckMgr",
                   "free IndexMgr", "services freed", "windows freed", "free NoteMgr", "free TagMgr",
                   "controllers freed", "databases freed"});
    // A clean start and stop shows nothing to the user.
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(TStartupFixture, VacuumRequestCompactsBothDatabasesOnce) {
    QString mainPath, indexPath;
    {
        // Real controllers, no fakes, on one installation across three starts: the request, the
        // start that compacts, and a start after it.
        auto super = Make(false);
        ASSERT_TRUE(super->LoadStartupContext());
        ASSERT_TRUE(super->StartupSequence());
        mainPath = super->MainDAL()->DatabaseName();
        indexPath = super->IndexDAL()->DatabaseName();
        EXPECT_FALSE(Log.contains(QStringLiteral("vacuum main")));
        // Free pages in both files, and the request.
        for (TSQLiteDAL* dal : {super->MainDAL(), super->IndexDAL()}) {
            dal->ExecSQL(QStringLiteral("create table BLOAT (x blob)"));
            // 200 rows of 4000-byte zero blobs, then deleted, leave free pages in each file for
            // the vacuum to remove.
            dal->ExecSQL(
                QStringLiteral("insert into BLOAT select zeroblob(4000) from (with recursive c(i) as "
                               "(select 1 union all select i+1 from c where i<200) select i from c)"));
            dal->ExecSQL(QStringLiteral("delete from BLOAT"));
            EXPECT_GT(dal->QueryInt(QStringLiteral("pragma freelist_count")), 0);
        }
        super->Infra()->StartTransaction();
        // The request is a preference saved through the infrastructure controller, so the next
        // start reads it from the main database.
        super->Infra()->SetPrefAsBoolean(QStringLiteral("Pref.Database.VacuumRequested"), true);
        super->Infra()->SaveTransaction();
    }
    Log.clear();
    {
        auto super = Make(false);
        ASSERT_TRUE(super->LoadStartupContext());
        ASSERT_TRUE(super->StartupSequence());
        // Each database is vacuumed exactly once, before the pump starts, and the flag is cleared
        // afterwards.
        EXPECT_EQ(Log.count(QStringLiteral("vacuum main")), 1);
        EXPECT_EQ(Log.count(QStringLiteral("vacuum index")), 1);
        ExpectInOrder({"splash: Compacting database...", "vacuum main", "vacuum index", "pump active"});
        // The default passed is true, so a preference that was not found would also fail this
        // check.
        EXPECT_FALSE(super->Infra()->GetPrefAsBoolean(QStringLiteral("Pref.Database.VacuumRequested"), true));
        EXPECT_EQ(super->MainDAL()->QueryInt(QStringLiteral("pragma freelist_count")), 0);
        EXPECT_EQ(super->IndexDAL()->QueryInt(QStringLiteral("pragma freelist_count")), 0);
    }
    Log.clear();
    auto super = Make(false);
    ASSERT_TRUE(super->LoadStartupContext());
    ASSERT_TRUE(super->StartupSequence());
    // The cleared flag means the third start does not vacuum.
    EXPECT_FALSE(Log.contains(QStringLiteral("vacuum main")));
    // The same library: the identity and the author records did not change.
    EXPECT_EQ(super->Authors()->Authors()->Count(), 2);
}

// A package named on the command line is imported at start-up through the package manager,
// after the user agreed, and its note is the current one.
TEST_F(TStartupFixture, APackageOnTheCommandLineIsImported) {
    const QString pkg = Dir.filePath(QStringLiteral("travel.kbn"));
    uint64_t key = 0;
    {
        TMemPrefStore prefs;
        TNoteLibraryOptions o;
        o.DBPath = Dir.filePath(QStringLiteral("other.db"));
        o.DocFolder = Dir.filePath(QStringLiteral("OtherLibrary"));
        o.Prefs = &prefs;
        // The package comes from a separate library with its own key stamp, so its note key is not
        // one the started library made.
        o.KeyStamp = VqMakeKeyStamp(1, 77);
        TNoteLibrary other(o);
        other.Commit([&] {
            auto n = other.Notes().CreateNote(nullptr, false);
            n->SetDocTitle(QStringLiteral("Packed"));
            key = n->Key();
        });
        TPkgMgr(other.Notes(), other.Authors(), other.Infra())
            .ExportKBNFile(QStringLiteral("Travel"), {key}, pkg, 0);
    }
    TScriptedDialogService dialogs;
    // The scripted dialog answers yes to the import question.
    dialogs.ExpectConfirm(QStringLiteral("Import the notes of this package?¤¤%s"), true);
    // The global dialog service is swapped for the scripted one and put back after the shutdown.
    IvqDialogService* previous = VqSetDialogs(&dialogs);
    Env.ProgramPath = QStringLiteral("/opt/vq/VqNotes"); // the command line names the program first
    auto super = Make(false, {QStringLiteral("-Hide"), pkg});
    // The package slot as the program fills it: a package manager over the opened library.
    struct TPackages : IvqAppService, IvqPackageService {
        explicit TPackages(TSuperCT& ASuper) : Super(ASuper) {}
        TPkgMgr* PackageMgr() override {
            // Made on first use, and only once a library is open. A call before then returns null.
            if (!Mgr && Super.Library())
                Mgr = std::make_unique<TPkgMgr>(Super.Library()->Notes(), Super.Library()->Authors(),
                                                Super.Library()->Infra());
            return Mgr.get();
        }
        TSuperCT& Super;
        std::unique_ptr<TPkgMgr> Mgr;
    };
    super->Services().SetFactory(TvqService::PkgMgr,
                                 [](TSuperCT& ASuper) { return std::make_unique<TPackages>(ASuper); });
    ASSERT_TRUE(super->LoadStartupContext());
    ASSERT_TRUE(super->StartupSequence());
    auto* notes = dynamic_cast<TNoteMgr*>(super->Manager(TNoteMgr::RegistryName));
    ASSERT_TRUE(notes);
    // Waits until the note has arrived or an error dialog was recorded, with a limit of 120000
    // passed to VqWaitUntil.
    EXPECT_TRUE(VqWaitUntil([&] { return notes->Note(key) || !dialogs.Errors().isEmpty(); }, 120000));
    const TNote::Ptr current = super->MainForm()->Presenter().CurNote();
    EXPECT_TRUE(current && current->Key() == key);
    // Exactly one DOCINS row carries the key, so the import created the note once.
    EXPECT_EQ(super->MainDAL()->QueryInt(QStringLiteral("select count(*) from DOCINS where uuid=") +
                                         QString::number(key)),
              1);
    EXPECT_TRUE(dialogs.Errors().isEmpty()) << dialogs.Errors().join(QLatin1Char('\n')).toStdString();
    super->FreeContext();
    VqSetDialogs(previous);
}

TEST_F(TStartupFixture, AFailedStartStillShutsDown) {
    // The TagMgr load throws during StartupSequence, after the databases and controllers exist but
    // before the main window.
    FailTagLoad = true;
    auto super = Make();
    ASSERT_TRUE(super->LoadStartupContext());
    EXPECT_THROW(super->StartupSequence(), EvqError);
    EXPECT_EQ(super->MainForm(), nullptr);
    super->FreeContext();
    // No "save pending" or "windows freed" entry is required here: no main window was made.
    ExpectInOrder(
        {"shutdown", "free IndexMgr", "services freed", "free NoteMgr", "free TagMgr", "databases freed"});
    // And one that failed before any database was opened.
    Log.clear();
    // A TSuperCT that never loaded a context still logs the end of its shutdown.
    TSuperCT bare(Env, QString(), {});
    bare.OnTrace = [this](const QString& AText) {
        Log << AText;
    };
    bare.FreeContext();
    EXPECT_TRUE(Log.contains(QStringLiteral("databases freed")));
}

TEST_F(TStartupFixture, AFailedFinalSaveIsLoggedAndShown) {
    FailNoteSave = true;
    auto super = Make();
    ASSERT_TRUE(super->LoadStartupContext());
    ASSERT_TRUE(super->StartupSequence());
    // The debug log path is taken while the configuration is still available.
    const QString logFile = super->Config()->TempFolder(QStringLiteral("debuglog.txt"));
    // Another controller's change is still saved.
    super->Infra()->SetPrefAsString(QStringLiteral("Pref.Test"), QStringLiteral("kept"));
    const QString mainPath = super->MainDAL()->DatabaseName();
    bool windowAlive = false;
    // Replaces the hook to record whether the main window still existed when the error was shown.
    super->OnShowMessage = [&](const QString& AText) {
        Messages << AText;
        windowAlive = super->MainForm() != nullptr;
    };
    super->FreeContext();
    // Exactly one message, the save error, shown while the main window was still alive.
    ASSERT_EQ(Messages.size(), 1);
    EXPECT_TRUE(Messages[0].contains(QStringLiteral("disk full")));
    EXPECT_TRUE(windowAlive);
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("disk full"));
    // A new connection opened after the shutdown reads the file directly.
    TSQLiteDAL dal;
    dal.SetDatabaseName(mainPath);
    EXPECT_EQ(dal.Query(QStringLiteral("select PREF_VALUE from VQMPREF where PREF_CODE='Pref.Test'")),
              QStringLiteral("kept"));
}

TEST_F(TStartupFixture, EveryWindowHasItsSlotInOrderAndIsMadeOnFirstUse) {
    // Run with and without a tray. The start is the same, only where the hidden window ends up
    // differs.
    for (bool hasTray : {true, false}) {
        SCOPED_TRACE(hasTray ? "tray" : "no tray");
        Log.clear();
        auto super = Make();
        super->MakeTrayHost = [hasTray] {
            return std::make_unique<TFakeTray>(hasTray);
        };
        ASSERT_TRUE(super->LoadStartupContext());
        ASSERT_TRUE(super->StartupSequence());
        ExpectInOrder({"splash: Initializing...", "main form", "form dialogs", "form controls",
                       "form authors (empty)", "splash: Initializing...", "window TagSelect",
                       "main form hidden", "started IndexSvc", "command line listener", "running"});
        // Collects the slot names from the "window X" lines, without the " (empty)" suffix, to
        // compare them with the expected order.
        QStringList slots;
        for (const QString& line : Log)
            if (line.startsWith(QLatin1String("window ")))
                slots << line.mid(7).remove(QStringLiteral(" (empty)"));
        EXPECT_EQ(slots,
                  (QStringList{"TagSelect", "TemplateEdit", "NoteSelect", "ItemSelect", "NoteInfo",
                               "IndexedTerms", "Progress", "Welcome", "Import", "Backup", "LibraryMgmt",
                               "SyncSetup", "SuggestedTags", "WebExport", "LinkTypeSelect", "Diary"}));
        // Nothing is made before it is needed, and then only once.
        EXPECT_TRUE(Log.filter(QStringLiteral("make ")).isEmpty());
        TvqWindowRegistry& windows = super->Windows();
        EXPECT_EQ(VqWindows(), &windows);
        // Existing never creates a window; Window creates it on the first call and returns the
        // same one afterwards.
        EXPECT_EQ(windows.Existing(TvqWindow::Welcome), nullptr);
        QWidget* welcome = windows.Window(TvqWindow::Welcome);
        ASSERT_NE(welcome, nullptr);
        EXPECT_EQ(windows.Window(TvqWindow::Welcome), welcome);
        EXPECT_EQ(Log.filter(QStringLiteral("make Welcome")).size(), 1);

        // "-Hide": the session value is spent; the window is in the tray, or on the task bar.
        EXPECT_EQ(super->Config()->GetSessionValue(QStringLiteral("StartHidden")), QStringLiteral("False"));
        TfMainTabs* main = super->MainForm();
        ASSERT_TRUE(
            VqWaitUntil([&] { return !main->findChild<QTimer*>(QStringLiteral("timHide"))->isActive(); }));
        // With a tray the window is hidden; without one it stays visible but minimized.
        EXPECT_EQ(main->isVisible(), !hasTray);
        EXPECT_TRUE(main->isMinimized());

        Log.clear();
        super->FreeContext();
        // The global window registry is cleared by the shutdown.
        EXPECT_EQ(VqWindows(), nullptr);
        ExpectInOrder({"shutdown", "save pending", "services freed", "windows freed", "controllers freed"});
    }
}

// The note selector is one window of the slots, made at the first choice and used for the next
// ones; each choice starts without the last one's words; the shutdown frees it after its search
// runner has gone without a fault.
TEST_F(TStartupFixture, TheNoteSelectorIsOneWindowUsedForEveryChoice) {
    auto super = Make(false);
    ASSERT_TRUE(super->LoadStartupContext());
    ASSERT_TRUE(super->StartupSequence());
    TvqWindowRegistry& windows = super->Windows();
    ASSERT_TRUE(windows.HasFactory(TvqWindow::NoteSelect));
    EXPECT_EQ(windows.Existing(TvqWindow::NoteSelect), nullptr);

    QWidget* first = nullptr;
    // The callback runs on the next modal window: it types into the query box and cancels, so
    // VqSelectNote returns null.
    VqOnNextModal([&](QWidget* AWindow) {
        first = AWindow;
        auto* view = AWindow->findChild<TfDocSelect*>();
        ASSERT_NE(view, nullptr);
        view->QueryBox()->setText(QStringLiteral("words of the first choice"));
        VqClickButton(AWindow, "btCancel");
    });
    EXPECT_EQ(VqSelectNote(*super, nullptr, QString(), QString(), super->MainForm()), nullptr);
    ASSERT_NE(first, nullptr);
    // After the first choice the registry holds that same window.
    EXPECT_EQ(windows.Existing(TvqWindow::NoteSelect), first);

    QWidget* second = nullptr;
    QString query = QStringLiteral("not read");
    VqOnNextModal([&](QWidget* AWindow) {
        second = AWindow;
        query = AWindow->findChild<TfDocSelect*>()->QueryBox()->text();
        VqClickButton(AWindow, "btCancel");
    });
    EXPECT_EQ(VqSelectNote(*super, nullptr, QString(), QString(), super->MainForm()), nullptr);
    EXPECT_EQ(second, first);
    // The query box starts empty on the second choice, although the first left text in it.
    EXPECT_EQ(query, QString());
    // One "make" line across both choices: the window was created only once.
    EXPECT_EQ(Log.filter(QStringLiteral("make NoteSelect")).size(), 1);

    super->FreeContext();
    EXPECT_EQ(VqWindows(), nullptr);
}

TEST_F(TStartupFixture, ClosingTheLastVisibleWindowKeepsTheProgramAndTheTrayQuits) {
    auto super = Make();
    super->MakeTrayHost = [] {
        return std::make_unique<TFakeTray>(true);
    };
    ASSERT_TRUE(super->LoadStartupContext());
    ASSERT_TRUE(super->StartupSequence());
    TfMainTabs* main = super->MainForm();
    ASSERT_TRUE(
        VqWaitUntil([&] { return !main->findChild<QTimer*>(QStringLiteral("timHide"))->isActive(); }));
    // With a tray the main window is hidden once the timer has stopped.
    ASSERT_FALSE(main->isVisible());
    // Closing the last visible window therefore does not end the event loop.
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());

    // The welcome window closes while the main window sits in the tray; the event loop must
    // still be running afterwards, until the tray's Quit ends it.
    bool ranOn = false;
    // Posted so that it runs inside exec. The inner singleShot runs after the close has been
    // processed, which shows the loop survived it.
    QTimer::singleShot(0, [&] {
        QWidget* welcome = super->Windows().Window(TvqWindow::Welcome);
        welcome->show();
        welcome->close();
        QTimer::singleShot(0, [&] {
            ranOn = true;
            // Triggers the second action of the tray menu, which is expected to set Quitting and
            // end exec.
            main->TrayMenu()->actions().at(1)->trigger();
        });
    });
    // exec returns only when the tray action ends the loop.
    QApplication::exec();
    EXPECT_TRUE(ranOn);
    EXPECT_TRUE(main->Quitting());
    // As the program does after its event loop.
    Log.clear();
    super->FreeContext();
    ExpectInOrder({"shutdown", "save pending", "services freed", "windows freed", "controllers freed"});
}
