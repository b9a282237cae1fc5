/*
 * Drives TMainTabsVM against a real note library in a temporary folder, with a recording host and
 * one recording view per tab standing in for the window. Each test builds notes and tags through
 * committed library calls, then calls the VM's view switching, action and event handlers, and
 * reads back what the host and views were told. Clocks, queue sizes, package import and index
 * saving are swapped through the VM's function hooks, so timing and failures are set by the test.
 * The pump is active, so queued work runs only when a test calls ProcessMessages.
 */
#include "ui/vm/MainTabsVM.h"

#include "core/MessagePump.h"
#include "core/Prefs.h"
#include "model/NoteLibrary.h"
#include "persistence/BaseCT.h"
#include "sharing/PkgMgr.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// Stands in for the main window: each call appends to a list or bumps a counter, and the answers
// to Confirm and SelectFrom come from Answer and Choice.
class TRecordingHost : public IMainTabsHost {
public:
    void ShowPage(int AView) override { Pages << AView; }
    void ShowRecentNotes(const std::vector<TMRUTile>& ATiles, bool AVisible) override {
        Tiles.clear();
        for (const auto& tile : ATiles)
            Tiles << tile.Name;
        BarVisible = AVisible;
    }
    void SetStatusText(const QString& AText) override { Status = AText; }
    void ActionsChanged() override { ++ActionUpdates; }
    void StartForceCaret() override { ++CaretStarts; }
    void ShowWindow() override { ++WindowShows; }
    void ToggleFullScreen() override { ++FullScreenToggles; }
    void ApplyZoom(int APercent) override { Zooms << APercent; }
    // Records the format and argument joined by '|', then runs During if it is set, so a test can
    // change the library while the question is open, and finally returns Answer.
    bool Confirm(const QString& AFormat, const QString& AArg) override {
        Asked << AFormat.arg(QString()) + "|" + AArg;
        if (During)
            During();
        return Answer;
    }
    void ShowError(const std::exception& AError) override { Errors << QString::fromUtf8(AError.what()); }
    void ShowInfo(const QString& AText) override { Infos << AText; }
    // Records the offered names in the given order and returns the first item whose name equals
    // Choice, or null when none matches.
    TvqDataObjectPtr SelectFrom(const std::vector<TvqDataObjectPtr>& AItems) override {
        Offered.clear();
        for (const auto& o : AItems)
            Offered << o->DisplayName();
        for (const auto& o : AItems)
            if (o->DisplayName() == Choice)
                return o;
        return nullptr;
    }
    void Quit() override { ++Quits; }

    QList<int> Pages, Zooms;
    QStringList Tiles, Asked, Errors, Infos, Offered;
    QString Status, Choice;
    bool BarVisible = false, Answer = true;
    std::function<void()> During;
    int ActionUpdates = 0, CaretStarts = 0, WindowShows = 0, FullScreenToggles = 0, Quits = 0;
};

// Stands in for one tab's view. Tag and Note hold the keys from the last ShowWith, 0 for a null
// tag or note, and tests set Pos and Count to fake the navigation history.
class TRecordingView : public IvqMainView {
public:
    void ShowWith(TTag* ATag, TNote* ANote, bool ARefresh) override {
        ++Shows;
        Tag = ATag ? ATag->Key() : 0;
        Note = ANote ? ANote->Key() : 0;
        Refresh = ARefresh;
    }
    void Leave() override { ++Leaves; }
    void StopMedia() override { ++MediaStops; }
    void TakeFocus() override { ++Focus; }
    void ReloadTagTree() override { ++TreeReloads; }
    int HistoryPosition() const override { return Pos; }
    int HistoryCount() const override { return Count; }
    void ImportPackage(const QString& APath) override { Imported << APath; }
    int Shows = 0, Leaves = 0, MediaStops = 0, Focus = 0, TreeReloads = 0, Pos = 0, Count = 0;
    uint64_t Tag = 0, Note = 0;
    bool Refresh = false;
    QStringList Imported;
};

// Keeps only the keys of tags sent to RebuildTag, so a test can compare them with what the VM
// reports; the other requests are ignored.
class TNullIndexer : public IModelIndexer {
public:
    void QueueNote(uint64_t) override {}
    void RebuildTag(uint64_t AKey) override { Rebuilt.push_back(AKey); }
    void DropNote(uint64_t) override {}
    void DropTag(uint64_t) override {}
    std::vector<uint64_t> Rebuilt;
};

// Always reports a synchronised library; the test passes its fixed folder to EnableFilerDAL.
class TFakeSync : public IvqSyncState {
public:
    bool IsSynchronised() const override { return true; }
    QString SyncFolder() const override { return QStringLiteral("/shared/sync"); }
};

class MainTabsVM : public ::testing::Test {
protected:
    // Builds the library on files inside the temporary folder, activates the pump before the VM is
    // built on it, and gives the VM one recording view per index, so Views[i] is what view i was
    // told.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        TNoteLibraryOptions o;
        o.DBPath = Dir.filePath("vqmnotes.db");
        o.DocFolder = Dir.path() + "/Library";
        o.Prefs = &Prefs;
        o.Indexer = &Indexer;
        Lib = std::make_unique<TNoteLibrary>(o);
        Pump.SetActive(true);
        Vm = std::make_unique<TMainTabsVM>(Host, &Lib->Notes(), &Pump);
        for (int i = 0; i < TMainTabsVM::ViewCount; ++i)
            Vm->SetView(i, &Views[i]);
        Vm->SetPrefs(&Prefs);
    }
    // The VM holds a pointer to the library's note manager, so the VM is destroyed first.
    void TearDown() override {
        Vm.reset();
        Lib.reset();
    }

    TNoteMgr& Notes() { return Lib->Notes(); }
    TTagMgr& Tags() { return Lib->Tags(); }
    // Creates the object inside Commit so it is stored before the VM sees it; AddNote does the
    // same for a note or, with ATemplate, a template.
    TTag::Ptr AddTag(const QString& ALabel) {
        TTag::Ptr tag;
        Lib->Commit([&] { tag = Tags().CreateTag(nullptr, ALabel); });
        return tag;
    }
    TNote::Ptr AddNote(const QString& ATitle, bool ATemplate = false) {
        TNote::Ptr n;
        Lib->Commit([&] {
            n = ATemplate ? Notes().CreateTemplate() : Notes().CreateNote(nullptr, false);
            n->SetDocTitle(ATitle);
        });
        return n;
    }
    // Deleted notes stay in the collection flagged as deleted, so only notes without the flag are
    // counted.
    int LiveNoteCount() {
        int n = 0;
        for (const auto& o : *Notes().Notes)
            n += !o->IsDeleted();
        return n;
    }

    QTemporaryDir Dir;
    TMemPrefStore Prefs;
    TNullIndexer Indexer;
    std::unique_ptr<TNoteLibrary> Lib;
    TvqMessagePump Pump;
    TRecordingHost Host;
    TRecordingView Views[TMainTabsVM::ViewCount];
    std::unique_ptr<TMainTabsVM> Vm;
};

TEST_F(MainTabsVM, ActionsFollowTheViewTheNoteAndTheTag) {
    auto tag = AddTag("Work");
    auto tmpl = AddNote("Minutes", true);
    auto note = AddNote("Plan");
    auto system = AddNote("Welcome");
    Lib->Commit([&] { system->SetIsSystem(true); });

    // On the search view (1), a tag alone enables blank and select, and a default template on that
    // tag adds template. A note enables copy, info and delete, except that a system note cannot be
    // deleted. The note view allows only copy and info, and views 0 and 4 allow nothing.
    struct TCase {
        int View;
        TNote* Note;
        bool Tag, Template;
        QString
            Enabled; // one letter an enabled action: B blank, S select, T template, C copy, I info, D delete
    } cases[] = {
        {1, nullptr, false, false, ""},        {1, nullptr, true, false, "BS"},
        {1, nullptr, true, true, "BST"},       {1, note.get(), false, false, "CID"},
        {1, system.get(), false, false, "CI"}, {2, note.get(), true, true, "CI"},
        {2, nullptr, true, true, ""},          {0, note.get(), true, true, ""},
        {4, note.get(), true, true, ""},
    };
    const std::pair<TMainAction, QChar> letters[] = {{maCreateBlank, 'B'},    {maCreateSelect, 'S'},
                                                     {maCreateTemplate, 'T'}, {maCreateCopy, 'C'},
                                                     {maDocInfo, 'I'},        {maDocDelete, 'D'}};
    for (const TCase& c : cases) {
        // Each case first sets or clears the tag's default template inside a commit, with key 0
        // meaning none.
        Lib->Commit([&] { tag->SetDefNoteTempl(c.Template ? tmpl->Key() : 0); });
        Vm->SetCurrentNote(c.Tag ? tag.get() : nullptr, c.Note);
        Vm->DisplayGUI(c.View, false);
        QString enabled;
        // Letters are appended in the order of the letters table, so the expected strings follow
        // that order.
        for (const auto& [action, letter] : letters)
            if (Vm->ActionEnabled(action))
                enabled += letter;
        EXPECT_EQ(enabled, c.Enabled)
            << "view " << c.View << " note " << (c.Note ? 1 : 0) << " tag " << c.Tag;
    }

    // Back and forward follow the note view's history, on the note view only.
    Vm->DisplayGUI(TMainTabsVM::vwNote, false);
    // Position 0 of 3 is the first entry, so only forward is possible; position 2 is the last, so
    // only back.
    Views[2].Pos = 0, Views[2].Count = 3;
    EXPECT_FALSE(Vm->ActionEnabled(maNavPrev));
    EXPECT_TRUE(Vm->ActionEnabled(maNavNext));
    Views[2].Pos = 2;
    EXPECT_TRUE(Vm->ActionEnabled(maNavPrev));
    EXPECT_FALSE(Vm->ActionEnabled(maNavNext));
    Vm->SwitchView(TMainTabsVM::vwSearch, false);
    EXPECT_FALSE(Vm->ActionEnabled(maNavPrev));
}

TEST_F(MainTabsVM, SwitchingLeavesTheOldViewAndShowsTheNewOne) {
    // The layout starts on the search view with the _Recent tag current, shows that view once and
    // starts the caret once.
    Vm->InitializeLayout();
    EXPECT_EQ(Vm->TabIndex(), TMainTabsVM::vwSearch);
    ASSERT_TRUE(Vm->CurTag());
    EXPECT_EQ(Vm->CurTag()->TagLabel(), QStringLiteral("_Recent"));
    EXPECT_EQ(Views[1].Shows, 1);
    EXPECT_EQ(Host.CaretStarts, 1);

    // Each switch sends Leave to the view being left: share (4) when going to config, then config
    // (5) when going to tags.
    Vm->SwitchView(TMainTabsVM::vwShare, true);
    Vm->SwitchView(TMainTabsVM::vwConfig, true);
    EXPECT_EQ(Views[4].Leaves, 1);
    Vm->SwitchView(TMainTabsVM::vwTags, true);
    EXPECT_EQ(Views[5].Leaves, 1);

    // The view shown already: nothing at all happens.
    const int shows = Views[0].Shows, pages = Host.Pages.size();
    // Pages keeps its size and its last entry stays vwTags, so no page was shown again.
    Vm->SwitchView(TMainTabsVM::vwTags, true);
    EXPECT_EQ(Views[0].Shows, shows);
    EXPECT_EQ(Views[0].Leaves, 0);
    EXPECT_EQ(Host.Pages.size(), pages);
    EXPECT_EQ(Host.Pages.last(), TMainTabsVM::vwTags);
    // Every switch stops the note view's player.
    EXPECT_EQ(Views[2].MediaStops, 4);

    // The recent-notes bar: view 2 only, and only while the preference allows it.
    Vm->SwitchView(TMainTabsVM::vwNote, true);
    EXPECT_TRUE(Host.BarVisible);
    Vm->SwitchView(TMainTabsVM::vwSearch, true);
    EXPECT_FALSE(Host.BarVisible);
    // The value N turns the bar off, so the note view now shows no bar.
    Prefs.SetString(TMainTabsVM::PrefMRUToolbar, "N");
    Vm->SwitchView(TMainTabsVM::vwNote, true);
    EXPECT_FALSE(Host.BarVisible);
}

TEST_F(MainTabsVM, TheSearchViewFindsATagWhenNoneIsCurrent) {
    auto research = AddTag("Research");
    auto recent = AddTag("Recent work");
    // Older goes into the recent list first and Recent work second, which makes Recent work the
    // newest entry.
    Prefs.AddToMRU(TTagMgr::MRUList, AddTag("Older")->Key());
    Prefs.AddToMRU(TTagMgr::MRUList, recent->Key());

    Vm->DisplayGUI(TMainTabsVM::vwTags, false);
    // The research tag is set while the tags view is shown, and the next switch with refresh picks
    // it up.
    Tags().SetResearchTag(research.get());
    Vm->SwitchView(TMainTabsVM::vwSearch, true);
    EXPECT_EQ(Views[1].Tag, research->Key());

    // Without a research tag: the newest of the recent tags. Without refresh: none is chosen.
    Vm->SetTag(nullptr);
    Tags().SetResearchTag(nullptr);
    Vm->SwitchView(TMainTabsVM::vwTags, false);
    Vm->SwitchView(TMainTabsVM::vwSearch, false);
    EXPECT_EQ(Views[1].Tag, 0u);
    Vm->SwitchView(TMainTabsVM::vwTags, false);
    Vm->SwitchView(TMainTabsVM::vwSearch, true);
    EXPECT_EQ(Views[1].Tag, recent->Key());

    // The tree is reloaded once after a change of the tag collection, not on every visit.
    EXPECT_EQ(Views[1].TreeReloads, 0);
    // The note view reloads its tree at once, while the search view waits for its next visit.
    Vm->OnTagCollectionChanged();
    EXPECT_EQ(Views[2].TreeReloads, 1);
    for (int i = 0; i < 2; ++i) {
        Vm->SwitchView(TMainTabsVM::vwTags, false);
        Vm->SwitchView(TMainTabsVM::vwSearch, false);
    }
    EXPECT_EQ(Views[1].TreeReloads, 1);
}

TEST_F(MainTabsVM, NewNotesAreTitledAndTaggedThenShownInTheEditor) {
    auto work = AddTag("Work");
    auto tmpl = AddNote("Minutes", true);
    auto plan = AddNote("Plan");
    // Expected title and primary tag for each source: a blank note is New note, a copy is Copy of
    // plus the source title, and a template gives New plus its title. Without a current tag, the
    // note goes under _Unclassified.
    struct TCase {
        TNote* Source;
        TTag* Tag;
        QString Title, TagLabel;
    } cases[] = {
        {nullptr, work.get(), "New note", "Work"},
        {plan.get(), work.get(), "Copy of Plan", "Work"},
        {tmpl.get(), work.get(), "New Minutes", "Work"},
        {nullptr, nullptr, "New note", "_Unclassified"},
    };
    for (const TCase& c : cases) {
        Vm->DisplayGUI(TMainTabsVM::vwSearch, false);
        // Each round starts on the search view with plan current, so every new note must replace
        // it and move to the note view.
        Vm->SetCurrentNote(c.Tag, plan.get());
        const int focus = Views[2].Focus;
        auto n = Vm->CreateNoteFrom(c.Source);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->DocTitle(), c.Title);
        ASSERT_TRUE(n->PrimaryTag());
        EXPECT_EQ(n->PrimaryTag()->TagLabel(), c.TagLabel);
        // A note made from a template is an ordinary note, not another template.
        EXPECT_FALSE(n->IsTemplate());
        EXPECT_EQ(Vm->CurNote(), n);
        EXPECT_EQ(Vm->TabIndex(), TMainTabsVM::vwNote);
        EXPECT_EQ(Views[2].Note, n->Key());
        EXPECT_EQ(Views[2].Focus, focus + 1);
    }
    EXPECT_TRUE(Host.Errors.isEmpty());

    // The chosen template, offered among the templates sorted by name.
    AddNote("Agenda", true);
    Vm->DisplayGUI(TMainTabsVM::vwSearch, false);
    Vm->SetTag(work.get());
    Host.Choice = "Minutes";
    // Select offers only the two templates, Agenda before Minutes by name, and the host's choice,
    // Minutes, becomes the source.
    Vm->Execute(maCreateSelect);
    EXPECT_EQ(Host.Offered, (QStringList{"Agenda", "Minutes"}));
    EXPECT_EQ(Vm->CurNote()->DocTitle(), QStringLiteral("New Minutes"));
}

TEST_F(MainTabsVM, AFailedCreationIsRolledBackAndShown) {
    auto plan = AddNote("Plan");
    Vm->DisplayGUI(TMainTabsVM::vwSearch, false);
    Vm->SetNote(plan.get());
    const int before = LiveNoteCount();
    // A trigger makes every insert into DOCINS abort with a message, so creating any note fails
    // inside the database.
    Lib->DAL().ExecSQL(
        "CREATE TRIGGER refuse BEFORE INSERT ON DOCINS BEGIN SELECT RAISE(ABORT, 'disk is full'); END");

    // The failure returns null, keeps the live note count, closes the transaction, reports the
    // database message once and leaves plan current on the search view.
    EXPECT_EQ(Vm->CreateNoteFrom(nullptr), nullptr);
    EXPECT_EQ(LiveNoteCount(), before);
    EXPECT_FALSE(Notes().InTransaction());
    ASSERT_EQ(Host.Errors.size(), 1);
    EXPECT_TRUE(Host.Errors[0].contains("disk is full")) << Host.Errors[0].toStdString();
    EXPECT_EQ(Vm->CurNote(), plan);
    EXPECT_EQ(Vm->TabIndex(), TMainTabsVM::vwSearch);
}

TEST_F(MainTabsVM, DeleteAsksThenClearsTheCurrentNote) {
    auto plan = AddNote("Plan");
    Vm->DisplayGUI(TMainTabsVM::vwSearch, false);
    Vm->SetNote(plan.get());

    // A declined question leaves the note alive and current; the question carries the format and
    // the note's title.
    Host.Answer = false;
    Vm->Execute(maDocDelete);
    EXPECT_EQ(Host.Asked, QStringList{"Delete %s ?|Plan"});
    EXPECT_FALSE(plan->IsDeleted());
    EXPECT_EQ(Vm->CurNote(), plan);

    Host.Answer = true;
    // Once agreed, the note is deleted, nothing is current, the search view shows no note and
    // delete is disabled.
    Vm->Execute(maDocDelete);
    EXPECT_TRUE(plan->IsDeleted());
    EXPECT_EQ(Vm->CurNote(), nullptr);
    EXPECT_EQ(Views[1].Note, 0u);
    EXPECT_FALSE(Vm->ActionEnabled(maDocDelete));

    // Deleted elsewhere while the question was open: nothing fails, nothing stays current.
    auto other = AddNote("Other");
    Vm->SetNote(other.get());
    // The note is deleted from inside Confirm, so Execute meets a note that is already gone when
    // the answer comes back.
    Host.During = [&] {
        Lib->Commit([&] { Notes().DeleteNote(other.get()); });
    };
    Vm->Execute(maDocDelete);
    EXPECT_TRUE(Host.Errors.isEmpty());
    EXPECT_EQ(Vm->CurNote(), nullptr);
}

TEST_F(MainTabsVM, ZoomStopsAtItsBoundsAndSaysSo) {
    // Each 120-unit wheel step moves 5 percent. Nine steps take 100 to 145, the tenth reaches 150,
    // and the eleventh is held at that cap.
    for (int i = 0; i < 9; ++i)
        Vm->ZoomStep(120);
    EXPECT_EQ(Vm->ZoomPercent(), 145);
    Vm->ZoomStep(120);
    Vm->ZoomStep(120);
    EXPECT_EQ(Vm->ZoomPercent(), 150);
    EXPECT_EQ(Host.Zooms.last(), 150);
    EXPECT_EQ(Host.Zooms.size(), 10); // the step that changed nothing applied nothing
    EXPECT_EQ(Host.Status, QStringLiteral("Zoom: 150 %"));

    // After the reset to 100, three steps down give 85, the next gives 80, and the last is held at
    // the lower bound of 80.
    Vm->ResetZoom();
    for (int i = 0; i < 3; ++i)
        Vm->ZoomStep(-120);
    EXPECT_EQ(Vm->ZoomPercent(), 85);
    Vm->ZoomStep(-120);
    Vm->ZoomStep(-120);
    EXPECT_EQ(Vm->ZoomPercent(), 80);
    EXPECT_EQ(Host.Status, QStringLiteral("Zoom: 80 %"));
}

TEST_F(MainTabsVM, IndexReportsGoToTheStatusLineAtAMeasuredPace) {
    auto plan = AddNote("Plan");
    auto tag = AddTag("Work");
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26));
    // Fixed time and clock hooks make the stamp predictable and let the test move the clock by
    // hand.
    Vm->Now = [&] {
        return when;
    };
    qint64 ms = 1000;
    Vm->ClockMs = [&] {
        return ms;
    };
    // Reports are prefixed with the time in the current locale's short format.
    const QString stamp = QLocale().toString(when, QLocale::ShortFormat);

    Vm->OnNoteIndexed(plan->Key());
    EXPECT_EQ(Host.Status, stamp + ": Plan indexed");
    // A full interval after the first report, the next one is shown at once.
    ms += TMainTabsVM::StatusIntervalMs;
    Vm->OnTagIndexed(tag->Key());
    EXPECT_EQ(Host.Status, stamp + ": Tag Work indexed");

    // A burst: the line keeps its text until the interval is over, then shows the latest.
    ms += 10;
    Vm->OnNoteIndexed(plan->Key());
    Vm->OnTagIndexed(tag->Key());
    EXPECT_EQ(Host.Status, stamp + ": Tag Work indexed");
    // The held text is the newest report of the burst, which here matches the text already shown.
    EXPECT_EQ(Vm->PendingStatus(), stamp + ": Tag Work indexed");
    Vm->FlushStatus();
    EXPECT_TRUE(Vm->PendingStatus().isEmpty());

    // Objects deleted before their report came: nothing.
    Host.Status.clear();
    ms += 1000;
    Lib->Commit([&] { Notes().DeleteNote(plan.get()); });
    Vm->OnNoteIndexed(plan->Key());
    Vm->OnIndexedSaveDBOnly(plan->Key(), false);
    EXPECT_TRUE(Host.Status.isEmpty());
}

TEST_F(MainTabsVM, ARecentNoteClickIsHandledByThePumpAndSkipsADeletedNote) {
    auto plan = AddNote("Plan");
    auto gone = AddNote("Gone");
    Vm->InitializeLayout();

    // The click only posts a message to the pump; the switch to the note view happens when the
    // pump runs.
    Vm->OnMRUClick(plan->Key());
    EXPECT_EQ(Vm->TabIndex(), TMainTabsVM::vwSearch); // not inside the click
    Pump.ProcessMessages(-1);
    EXPECT_EQ(Vm->TabIndex(), TMainTabsVM::vwNote);
    EXPECT_EQ(Vm->CurNote(), plan);

    Vm->SwitchView(TMainTabsVM::vwSearch, false);
    Vm->OnMRUClick(gone->Key());
    // The note is deleted after the click was posted but before the pump runs, so the queued open
    // finds nothing and plan stays current.
    Lib->Commit([&] { Notes().DeleteNote(gone.get()); });
    Pump.ProcessMessages(-1);
    EXPECT_EQ(Vm->TabIndex(), TMainTabsVM::vwSearch);
    EXPECT_EQ(Vm->CurNote(), plan);

    // The bar lists the recent notes, then the research note when they lack it.
    Prefs.AddToMRU(TNoteMgr::MRUList, plan->Key());
    auto research = AddNote("Research");
    Notes().SetResearchNote(research.get());
    // Switching to the note view refreshes the bar, so Tiles holds its current list.
    Vm->SwitchView(TMainTabsVM::vwNote, false);
    EXPECT_EQ(Host.Tiles, (QStringList{"Plan", "Welcome to Tallwyn Notes!", "Research"}));
}

TEST_F(MainTabsVM, TheFileChannelComesBackAfterADatabaseOnlySave) {
    TFakeSync sync;
    Vm->SetSyncState(&sync);
    // Turns on the file channel, so DALTypes includes dtFile before each save.
    Notes().EnableFilerDAL(sync.SyncFolder());
    auto plan = AddNote("Plan");
    // Indexing the document sets naIndexNeeded, the flag the database-only save has to clear.
    Lib->Commit([&] { plan->IndexDocument(); });
    ASSERT_TRUE(plan->HasAttrBit(naIndexNeeded));

    bool filerDuringSave = true;
    // The hook records whether the file channel was on while saving, then saves for real.
    Vm->SaveIndexFlags = [&] {
        filerDuringSave = Notes().DALTypes() & dtFile;
        Notes().SaveTransaction();
    };
    Vm->OnIndexedSaveDBOnly(plan->Key(), false);
    EXPECT_FALSE(filerDuringSave);
    EXPECT_FALSE(plan->HasAttrBit(naIndexNeeded));
    EXPECT_TRUE(Notes().DALTypes() & dtFile);

    // A save that throws must still switch the file channel back on.
    Vm->SaveIndexFlags = [] {
        throw std::runtime_error("database is locked");
    };
    Vm->OnIndexedSaveDBOnly(plan->Key(), false);
    EXPECT_TRUE(Notes().DALTypes() & dtFile);
}

TEST_F(MainTabsVM, WorkCountersAndTagIndexRequests) {
    // The text is the parser's queued count, then '>', then the indexer's count.
    EXPECT_EQ(Vm->ThreadStatsText(), QStringLiteral("0 > 0"));
    auto tag = AddTag("Work");
    Lib->Commit([&] { tag->SetIndexNeeded(true); });
    int parser = 2, indexer = 0;
    Vm->ParserQueued = [&] {
        return parser;
    };
    Vm->IndexerQueued = [&] {
        return indexer;
    };
    EXPECT_EQ(Vm->ThreadStatsText(), QStringLiteral("2 > 0"));
    // No tag index work is requested while the parser still has work queued, nor while a
    // transaction is open.
    EXPECT_EQ(Vm->IndexRequests(), 0);
    parser = 0;
    Notes().StartTransaction();
    EXPECT_EQ(Vm->IndexRequests(), 0);
    Notes().RollbackTransaction();
    Indexer.Rebuilt.clear();
    // Otherwise the returned count equals the number of tags sent to RebuildTag, and the tag
    // marked as needing an index is among them.
    const int asked = Vm->IndexRequests();
    EXPECT_EQ(asked, int(Indexer.Rebuilt.size()));
    EXPECT_NE(std::find(Indexer.Rebuilt.begin(), Indexer.Rebuilt.end(), tag->Key()), Indexer.Rebuilt.end());
}

// Without a share view a package from the command line is imported through the package
// manager, once the user has seen its description and agreed; its first note is shown.
TEST_F(MainTabsVM, APackageFromTheCommandLineIsImportedWithoutTheShareView) {
    Vm->InitializeLayout();
    // The package comes from another library.
    TMemPrefStore otherPrefs;
    TNoteLibraryOptions o;
    o.DBPath = Dir.filePath("other.db");
    o.DocFolder = Dir.path() + "/OtherLibrary";
    o.Prefs = &otherPrefs;
    o.KeyStamp = VqMakeKeyStamp(1, 2);
    TNoteLibrary other(o);
    TNote::Ptr note;
    other.Commit([&] {
        note = other.Notes().CreateNote(nullptr, false);
        note->SetDocTitle("Packed");
    });
    const QString pkgPath = Dir.filePath("notes.kbn");
    TPkgMgr(other.Notes(), other.Authors(), other.Infra())
        .ExportKBNFile("Travel plans", {note->Key()}, pkgPath, 0);
    // True once a note with the exported note's key exists in this test's library.
    auto imported = [&] {
        return Notes().Note(note->Key()) != nullptr;
    };
    ASSERT_FALSE(imported());
    TPkgMgr pkg(Notes(), Lib->Authors(), Lib->Infra());
    // Both hooks use a package manager on this library, so the VM reads the description before
    // asking and imports only after the answer.
    Vm->PackagePreview = [&pkg](const QString& APath) {
        QString description;
        std::vector<TNoteInfo> infos;
        pkg.ExtractKBNContent(APath, description, infos);
        return description;
    };
    Vm->PackageImport = [&pkg](const QString& APath) {
        return pkg.ImportKBNFile(APath, {});
    };

    Host.Answer = false;
    TvqMsgResultString path(pkgPath);
    Vm->OnImportFile(&path);
    ASSERT_EQ(Host.Asked.size(), 1);
    EXPECT_TRUE(Host.Asked[0].contains("|Travel plans\r\n")) << Host.Asked[0].toStdString();
    EXPECT_FALSE(imported()) << "declined: nothing imported";

    // Accepted: the imported note becomes current on the note view, and the share view is never
    // asked to import.
    Host.Answer = true;
    Vm->OnImportFile(&path);
    ASSERT_TRUE(imported());
    ASSERT_TRUE(Vm->CurNote());
    EXPECT_EQ(Vm->CurNote()->Key(), note->Key());
    EXPECT_EQ(Vm->TabIndex(), TMainTabsVM::vwNote);
    EXPECT_TRUE(Views[4].Imported.isEmpty());
    EXPECT_TRUE(Host.Errors.isEmpty()) << Host.Errors.join('\n').toStdString();

    // A file that is not a package gives one Unknown file format error before any question is
    // asked.
    QFile junk(Dir.filePath("junk.kbn"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a package");
    junk.close();
    TvqMsgResultString bad(junk.fileName());
    Vm->OnImportFile(&bad);
    EXPECT_EQ(Host.Errors, QStringList{"Unknown file format"});
    EXPECT_EQ(Host.Asked.size(), 2) << "nothing asked for a file that is no package";
}

TEST_F(MainTabsVM, AnImportedPackageGoesToTheShareView) {
    Vm->InitializeLayout();
    // With no import hooks set, the path goes to the share view's ImportPackage, the share tab is
    // selected and the window is shown once.
    TvqMsgResultString path("/tmp/notes.kbn");
    Vm->OnImportFile(&path);
    EXPECT_EQ(Vm->TabIndex(), TMainTabsVM::vwShare);
    EXPECT_EQ(Views[4].Imported, QStringList{"/tmp/notes.kbn"});
    EXPECT_EQ(Host.WindowShows, 1);

    // Closing passes the message to ShowInfo and calls Quit once.
    Vm->CloseApp("Bye");
    EXPECT_EQ(Host.Infos, QStringList{"Bye"});
    EXPECT_EQ(Host.Quits, 1);
}

} // namespace
