/*
 * Tests the result-list action presenter against a temporary library, a scripted dialog service, a
 * host that records every request it gets and an exporter that records its arguments. The fixture
 * chains the library's notes into TNoteResultSource, then TResultListModel, then TResultActionsVM.
 * Actions therefore make real note changes, and each test reads back both the library and the list
 * model. Dialog answers are queued on the scripted service before each Execute, in the order the
 * questions are expected. SQLite triggers that abort inserts or updates stand for a full disk, so
 * tests can check that a failed action is shown and leaves nothing behind.
 */
#include "ui/vm/ResultActionsVM.h"

#include "support/ScriptedDialogService.h"
#include "support/TempLibrary.h"

#include "model/NoteLinkDO.h"
#include "persistence/BaseCT.h"
#include "persistence/SQLiteDAL.h"
#include "ui/ResultActions.h"
#include "ui/vm/MultiCastEvent.h"
#include "ui/vm/ResultListModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The result list's part, over a scripted dialog service; what the presenter asked of it is kept.
class TTestHost : public IResultActionsHost {
public:
    explicit TTestHost(TScriptedDialogService& ADialogs) : FDialogs(ADialogs) {}

    // Returned as SelectedKeys; the Select helper replaces it as a whole before each check.
    std::vector<uint64_t> Selected;
    uint64_t Current = 0;
    // Returned as CurrentTag; zero means no tag is current, and then CanDrop answers false.
    uint64_t Tag = 0;
    // The answer AskTag gives, set by a test before it runs raAddTag.
    TTag::Ptr TagToGive;
    QStringList Offered;  // the display names SelectFromList was given
    QStringList Proposed; // the default names of the save dialog
    // Each records the argument of every call in call order, so tests can count calls as well as
    // check keys.
    std::vector<uint64_t> Opened, ResultChanges, RefreshedTags;
    QStringList Folders;
    // One entry per StartProgress call, so its size tells how many progress runs were started.
    std::vector<int> ProgressMax;
    int ProgressSteps = 0, ProgressStops = 0;

    std::vector<uint64_t> SelectedKeys() const override { return Selected; }
    uint64_t CurrentKey() const override { return Current; }
    uint64_t CurrentTag() const override { return Tag; }
    // The format and argument go through the shared AskConfirmWith helper, so the texts the tests
    // queue, such as "Delete Alpha ?", are the texts that helper builds.
    bool AskConfirm(const QString& AFormat, const QVariant& AArg) override {
        return TvqResultActions::AskConfirmWith(FDialogs, AFormat, AArg);
    }
    void ShowException(const std::exception& AError) override { FDialogs.ShowException(AError); }
    void ShowInfo(const QString& AText) override { FDialogs.ShowInfo(nullptr, AText); }
    // Records each item's display name in the order given, before the scripted service picks one
    // by its queued answer.
    TvqDataObjectPtr SelectFromList(const std::vector<TvqDataObjectPtr>& AItems) override {
        for (const auto& o : AItems)
            Offered << o->DisplayName();
        return FDialogs.SelectFromList(nullptr, AItems);
    }
    TTag::Ptr AskTag() override { return TagToGive; }
    QString AskSaveFileName(const QString& ACaption, const QString& ADefaultName,
                            const QString& AFilter) override {
        Proposed << ADefaultName;
        return FDialogs.AskSaveFileName(nullptr, ACaption, ADefaultName, AFilter);
    }
    void OpenNote(uint64_t AKey) override { Opened.push_back(AKey); }
    // Also moves Current, so later state checks see the key the presenter reported, including 0
    // when the current note went away.
    void ResultChanged(uint64_t AKey) override {
        ResultChanges.push_back(AKey);
        Current = AKey;
    }
    void RefreshTagNode(uint64_t ATagKey) override { RefreshedTags.push_back(ATagKey); }
    void OpenFolder(const QString& APath) override { Folders << APath; }
    void StartProgress(int AMax, const QString&) override { ProgressMax.push_back(AMax); }
    void StepProgress() override { ++ProgressSteps; }
    void StopProgress() override { ++ProgressStops; }

private:
    TScriptedDialogService& FDialogs;
};

// Keeps the arguments of the last successful export; with Fail set it throws before recording, so
// the fields still hold the previous call's values.
class TRecordingExporter : public IvqNoteExporter {
public:
    QString Title, Path;
    std::vector<uint64_t> Keys;
    uint32_t Options = 0;
    bool Fail = false;
    void ExportNotes(const QString& ATitle, const std::vector<uint64_t>& AKeys, const QString& APath,
                     uint32_t AOptions) override {
        if (Fail)
            throw EvqError("Cannot write the package: disk full");
        Title = ATitle, Keys = AKeys, Path = APath, Options = AOptions;
    }
};

// Collects the key of every note announced by the shared note-updated event while it is
// subscribed.
class TUpdatedListener : public TvqEventReceiver {
public:
    std::vector<uint64_t> Keys;
    void OnNoteUpdated(TNote& ANote) { Keys.push_back(ANote.Key()); }
};

class ResultActionsVMTest : public ::testing::Test {
protected:
    // Members are built in declaration order: Lib, Dialogs, Host, Source, Model, Exporter, then
    // VM, which takes references to Host, the notes, the infrastructure and Model. Moving VM above
    // any of them would hand it unbuilt objects.
    ResultActionsVMTest()
        : Host(Dialogs), Source(Lib.Notes()), Model(Source), VM(Host, Lib.Notes(), &Lib.Infra(), Model) {
        // Two ordinary, non-system tags that every test can use.
        Work = Lib.AddTag("Work");
        Home = Lib.AddTag("Home");
        VM.SetExporter(&Exporter);
    }

    // The notes listed as a search result.
    void List(const std::vector<TNote::Ptr>& ANotes) {
        // Every hit gets the same score, 1.0.
        std::vector<TSearchHit> hits;
        for (const auto& n : ANotes)
            hits.push_back({n->Key(), 1.0f});
        Model.SetHits(hits);
    }
    // Replaces the whole selection; a null ACurrent leaves no current note, shown as key 0.
    void Select(const std::vector<TNote::Ptr>& ANotes, const TNote::Ptr& ACurrent) {
        Host.Selected.clear();
        for (const auto& n : ANotes)
            Host.Selected.push_back(n->Key());
        Host.Current = ACurrent ? ACurrent->Key() : 0;
    }
    // True only when the library still finds the key and the note is not marked deleted, so it
    // catches both removal and soft deletion.
    bool Live(const TNote::Ptr& ANote) {
        const TNote::Ptr n = Lib.Notes().Note(ANote->Key());
        return n && !n->IsDeleted();
    }
    // The changes run inside one transaction that is committed only if AChange returns normally.
    template <class F>
    void Change(F AChange) {
        TvqCTTransaction txn(Lib.Notes());
        AChange();
        txn.Commit();
    }
    // Every insert of a note-tag link fails at the database, as a full disk would.
    void FailNoteTagInserts() {
        // The trigger stays for the rest of the test, so every later note-tag insert in this
        // library aborts with "disk I/O error".
        Lib.DAL().ExecSQL("create trigger fail_doctag before insert on DOCTAG begin "
                          "select raise(abort, 'disk I/O error'); end");
    }

    TVqTempLibrary Lib;
    TScriptedDialogService Dialogs;
    TTestHost Host;
    TNoteResultSource Source;
    TResultListModel Model;
    TRecordingExporter Exporter;
    TResultActionsVM VM;
    TTag::Ptr Work, Home;
};

// One letter an action, in the order of TResultAction: E enabled, d disabled, h hidden.
QString StatesText(const TResultActionsVM& AVM) {
    QString s;
    for (const auto& st : AVM.States())
        s += !st.Visible ? QLatin1Char('h') : st.Enabled ? QLatin1Char('E') : QLatin1Char('d');
    return s;
}

} // namespace

// Each case sets a selection and a current note, then compares the whole state string.
TEST_F(ResultActionsVMTest, AvailabilityFollowsSelectionCurrentNoteAndKind) {
    const TNote::Ptr plain = Lib.AddNote("Plain", Work.get());
    const TNote::Ptr sys = Lib.AddNote("System", Work.get());
    const TNote::Ptr res = Lib.AddNote("Resource", Work.get());
    const TNote::Ptr fav = Lib.AddNote("Favourite", Work.get());
    Change([&] {
        sys->SetIsSystem(true);
        res->SetIsResource(true);
        fav->AddTag(false, Lib.Tags().TagFavorites().get());
    });
    List({plain, sys, res, fav});
    struct TCase {
        const char* Name;
        std::vector<TNote::Ptr> Selected;
        TNote::Ptr Current;
        const char* States; // Delete Edit AddTag RemoveTag AddFav RemoveFav Research SaveAs
    };
    // A system note alone disables only Delete, but with a plain note beside it Delete is enabled
    // again. A resource disables the research action. A favourite hides Add favourite and shows
    // Remove favourite. With nothing selected but a current row, the actions use that row.
    const TCase cases[] = {
        {"nothing", {}, nullptr, "dddddhdd"},
        {"one plain note", {plain}, plain, "EEEEEhEE"},
        {"a system note alone", {sys}, sys, "dEEEEhEE"},
        {"a system note with another", {sys, plain}, sys, "EEEEEhEE"},
        {"a resource", {res}, res, "EEEEEhdE"},
        {"a favourite", {fav}, fav, "EEEEhEEE"},
        {"a current row not selected", {}, plain, "EEEEEhEE"},
    };
    for (const TCase& c : cases) {
        Select(c.Selected, c.Current);
        EXPECT_EQ(StatesText(VM), QString::fromLatin1(c.States)) << c.Name;
    }
    // Without a package writer there is no "Save as" at all.
    VM.SetExporter(nullptr);
    Select({plain}, plain);
    EXPECT_FALSE(VM.State(raSaveAs).Visible);
}

TEST_F(ResultActionsVMTest, DeletingSeveralAsksOnceAndLeavesSystemNotes) {
    const TNote::Ptr a = Lib.AddNote("A"), b = Lib.AddNote("B"), c = Lib.AddNote("C");
    const TNote::Ptr sys = Lib.AddNote("System");
    Change([&] { sys->SetIsSystem(true); });
    List({a, sys, b, c});
    Select({a, sys, b, c}, b);
    // The count is 3 because the selected system note is left out of both the question and the
    // deletion.
    Dialogs.ExpectConfirm("Delete 3 notes?", true);
    VM.Execute(raDelete);
    EXPECT_FALSE(Live(a) || Live(b) || Live(c));
    EXPECT_TRUE(Live(sys));
    // Deleted rows leave the list model, so only the system note's row stays.
    EXPECT_EQ(Model.Keys(), std::vector<uint64_t>{sys->Key()});
    EXPECT_EQ(Model.CountLine(), "1 results (1 notes, 0 web pages, 0 documents)");
    // The current note went: none is current, and the host heard it.
    EXPECT_EQ(Host.ResultChanges, std::vector<uint64_t>{0});
    // A successful delete shows no error.
    EXPECT_TRUE(Dialogs.Errors().isEmpty());

    // A system note alone asks nothing and stays.
    Select({sys}, sys);
    // Delete is called directly here rather than through Execute.
    VM.Delete();
    EXPECT_TRUE(Live(sys));
    // Still only the one question from the earlier delete, so the system note alone asked nothing.
    EXPECT_EQ(Dialogs.Asked().size(), 1);
}

TEST_F(ResultActionsVMTest, DeletingOneNamesIt) {
    const TNote::Ptr a = Lib.AddNote("Alpha"), b = Lib.AddNote("Beta");
    List({a, b});
    Select({a}, a);
    // The first answer declines and the second accepts. With one note, the question names its
    // title instead of a count.
    Dialogs.ExpectConfirm("Delete Alpha ?", false).ExpectConfirm("Delete Alpha ?", true);
    VM.Execute(raDelete);
    EXPECT_TRUE(Live(a));
    VM.Execute(raDelete);
    EXPECT_FALSE(Live(a));
    EXPECT_EQ(Model.Keys(), std::vector<uint64_t>{b->Key()});
}

TEST_F(ResultActionsVMTest, AFailedDeletionRollsAllBackAndIsShown) {
    const TNote::Ptr a = Lib.AddNote("A"), b = Lib.AddNote("B");
    // The third is a template with an instance, which the note manager refuses to delete.
    const TNote::Ptr tmpl = Lib.AddNote("Template");
    Change([&] {
        tmpl->SetIsTemplate(true);
        // Makes an instance from the template, which is what makes the template undeletable.
        Lib.Notes().CreateNote(tmpl.get(), false);
    });
    List({a, b, tmpl});
    Select({a, b, tmpl}, a);
    Dialogs.ExpectConfirm("Delete 3 notes?", true);
    VM.Execute(raDelete);
    // The refusal is shown once, and nothing is deleted, not even the two deletable notes.
    ASSERT_EQ(Dialogs.Errors().size(), 1);
    EXPECT_TRUE(Live(a) && Live(b) && Live(tmpl));
    // All three rows stay, and the host hears of no change to the current note.
    EXPECT_EQ(Model.Keys().size(), 3u);
    EXPECT_TRUE(Host.ResultChanges.empty());
    // Nothing of it reached the database either.
    EXPECT_EQ(Lib.DAL().QueryInt("select count(*) from DOCINS where UUID in (" + QString::number(a->Key()) +
                                 "," + QString::number(b->Key()) + ")"),
              2);
}

TEST_F(ResultActionsVMTest, ANoteDeletedWhileTheQuestionIsOpenIsSkipped) {
    const TNote::Ptr a = Lib.AddNote("A"), b = Lib.AddNote("B");
    List({a, b});
    Select({a, b}, a);
    // During runs while the question is open, so b is already gone when the deletion starts. It
    // must be skipped without an error while a is still deleted.
    Dialogs.ExpectConfirm("Delete 2 notes?", true).During([&] {
        Change([&] { Lib.Notes().DeleteNote(b.get()); });
    });
    VM.Execute(raDelete);
    EXPECT_TRUE(Dialogs.Errors().isEmpty());
    EXPECT_FALSE(Live(a));
    EXPECT_EQ(Model.RowOfKey(a->Key()), -1);
}

TEST_F(ResultActionsVMTest, AddingAndRemovingATagOnManyNotes) {
    const TNote::Ptr a = Lib.AddNote("A", Work.get()), b = Lib.AddNote("B", Home.get());
    const TTag::Ptr extra = Lib.AddTag("Extra");
    List({a, b});

    // Two notes changed: "Done".
    Select({a, b}, a);
    // The host answers AskTag with this tag.
    Host.TagToGive = extra;
    VM.Execute(raAddTag);
    EXPECT_TRUE(a->HasTag(extra->Key()) && b->HasTag(extra->Key()));
    // Two notes changed, so one "Done" message is shown, and the added tag's node is refreshed.
    EXPECT_EQ(Dialogs.Infos(), QStringList{"Done"});
    EXPECT_NE(std::find(Host.RefreshedTags.begin(), Host.RefreshedTags.end(), extra->Key()),
              Host.RefreshedTags.end());
    // One note: nothing said.
    const TNote::Ptr c = Lib.AddNote("C");
    Select({c}, c);
    VM.Execute(raAddTag);
    EXPECT_TRUE(c->HasTag(extra->Key()));
    // Still one message, because tagging a single note says nothing.
    EXPECT_EQ(Dialogs.Infos().size(), 1);

    // The tags offered are those of the selection, each once.
    Select({a, b}, a);
    // The scripted service picks the offered item whose name is "Extra".
    Dialogs.ExpectSelect("Extra");
    VM.Execute(raRemoveTag);
    // The tags are offered in the order found: a's tags first, then those of b not yet offered.
    // Extra, on both notes, appears only once.
    EXPECT_EQ(Host.Offered, (QStringList{"Work", "Extra", "Home"}));
    EXPECT_FALSE(a->HasTag(extra->Key()) || b->HasTag(extra->Key()));
    // Only the chosen tag goes, and the notes' other tags stay.
    EXPECT_TRUE(a->HasTag(Work->Key()));
    EXPECT_EQ(Dialogs.Infos(), (QStringList{"Done", "Done"}));
}

TEST_F(ResultActionsVMTest, FavouritesToggleTheVisibleAction) {
    const TNote::Ptr a = Lib.AddNote("A");
    List({a});
    Select({a}, a);
    const uint64_t fav = Lib.Tags().TagFavorites()->Key();
    // Only one of the two favourite actions is visible at a time, and which one follows whether
    // the note already has the favourites tag.
    EXPECT_TRUE(VM.State(raAddFavorite).Visible);
    EXPECT_FALSE(VM.State(raRemoveFavorite).Visible);
    VM.Execute(raAddFavorite);
    EXPECT_TRUE(a->HasTag(fav));
    EXPECT_FALSE(VM.State(raAddFavorite).Visible);
    EXPECT_TRUE(VM.State(raRemoveFavorite).Visible);
    VM.Execute(raRemoveFavorite);
    EXPECT_FALSE(a->HasTag(fav));
    EXPECT_TRUE(Dialogs.Errors().isEmpty());
}

TEST_F(ResultActionsVMTest, AFavouriteThatFailsIsShownAndRolledBack) {
    const TNote::Ptr a = Lib.AddNote("A");
    List({a});
    Select({a}, a);
    // Adding the favourites tag inserts a note-tag link, which now aborts.
    FailNoteTagInserts();
    VM.Execute(raAddFavorite);
    ASSERT_EQ(Dialogs.Errors().size(), 1);
    // The tag is rolled back, so Add favourite is still the visible one.
    EXPECT_FALSE(a->HasTag(Lib.Tags().TagFavorites()->Key()));
    EXPECT_TRUE(VM.State(raAddFavorite).Visible);
}

TEST_F(ResultActionsVMTest, TheResearchNoteGetsItsPicture) {
    const TNote::Ptr a = Lib.AddNote("A"), b = Lib.AddNote("B");
    List({a, b});
    // Returns an empty string when the note has no row.
    auto picture = [&](const TNote::Ptr& ANote) {
        const TResultRowInfo* row = Model.RowAt(Model.RowOfKey(ANote->Key()));
        return row ? row->Picture : QString();
    };
    EXPECT_EQ(picture(a), "IconNote");
    Select({a}, a);
    VM.Execute(raResearchNote);
    EXPECT_EQ(Lib.Notes().GetResearchNote(), a);
    // The research note's row shows "FavSelected" instead of its kind's picture.
    EXPECT_EQ(picture(a), "FavSelected");
    // Another one takes its place; the first row shows its own kind again.
    Select({b}, b);
    VM.Execute(raResearchNote);
    EXPECT_EQ(picture(a), "IconNote");
    EXPECT_EQ(picture(b), "FavSelected");
    // The preference holds the research note's key as a decimal string.
    EXPECT_EQ(Lib.Infra().PrefReader().GetString(TNoteMgr::PrefResearchNote, QString()),
              QString::number(b->Key()));
}

TEST_F(ResultActionsVMTest, AFailedResearchNoteKeepsTheOldOne) {
    const TNote::Ptr a = Lib.AddNote("A"), b = Lib.AddNote("B");
    List({a, b});
    Select({a}, a);
    VM.Execute(raResearchNote);
    ASSERT_EQ(Lib.Notes().GetResearchNote(), a);
    // The preference cannot be written, as on a full disk.
    Lib.DAL().ExecSQL("create trigger fail_pref before update on VQMPREF begin "
                      "select raise(abort, 'disk I/O error'); end");
    Select({b}, b);
    VM.Execute(raResearchNote);
    // The refused preference write is shown once.
    EXPECT_EQ(Dialogs.Errors().size(), 1);
    // The manager, the stored preference and the rows all still name the first note.
    EXPECT_EQ(Lib.Notes().GetResearchNote(), a);
    EXPECT_EQ(Lib.Infra().PrefReader().GetString(TNoteMgr::PrefResearchNote, QString()),
              QString::number(a->Key()));
    EXPECT_EQ(Model.RowAt(Model.RowOfKey(a->Key()))->Picture, "FavSelected");
    EXPECT_EQ(Model.RowAt(Model.RowOfKey(b->Key()))->Picture, "IconNote");
}

TEST_F(ResultActionsVMTest, SaveAsExportsTheNoteWithItsParts) {
    // The title holds ':' and '/' so the cleaning of the proposed file name can be checked.
    const TNote::Ptr whole = Lib.AddNote("Plan: a/b"), part = Lib.AddNote("Step"), sub = Lib.AddNote("Sub");
    Change([&] {
        // whole has part as a part, and part has sub, so the export must follow links two levels
        // down.
        Lib.Notes().CreateNoteLink(whole.get(), part.get(), nltPart);
        Lib.Notes().CreateNoteLink(part.get(), sub.get(), nltPart);
    });
    List({whole});
    Select({whole}, whole);
    // The save dialog returns this path, and then the "open the folder" question is accepted.
    Dialogs.ExpectSaveFileName("Save as", "/tmp/out/plan.kbn")
        .ExpectConfirm("Open the target directory?", true);
    VM.Execute(raSaveAs);
    // ':' became '_' and '/' became '-'.
    EXPECT_EQ(Host.Proposed, QStringList{"Plan_ a-b.kbn"});
    // The exported keys are the note first, then its parts, including the part of a part.
    EXPECT_EQ(Exporter.Keys, (std::vector<uint64_t>{whole->Key(), part->Key(), sub->Key()}));
    EXPECT_EQ(Exporter.Options, 5u);
    EXPECT_EQ(Exporter.Path, "/tmp/out/plan.kbn");
    // The folder opened is the directory of the chosen path.
    EXPECT_EQ(Host.Folders, QStringList{"/tmp/out"});

    // A failed export is shown and asks nothing more.
    Exporter.Fail = true;
    // No confirmation is queued this time, because a failed export must not ask to open the
    // folder.
    Dialogs.ExpectSaveFileName("Save as", "/tmp/out/plan.kbn");
    VM.Execute(raSaveAs);
    EXPECT_EQ(Dialogs.Errors().size(), 1);
    EXPECT_EQ(Host.Folders.size(), 1);
}

TEST(ResultActionsFileName, TheProposedNameIsCleaned) {
    struct TCase {
        const char* Title;
        const char* Name;
    } cases[] = {
        {"a/b:c?", "a-b_c.kbn"},
        {"back\\slash", "back-slash.kbn"},
        {"\"quoted\" 'single'", "quoted single.kbn"},
        {"one, two*", "one two.kbn"},
        {"plain", "plain.kbn"},
        {"?", "12345.kbn"},
        {"\"*?\"", "12345.kbn"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TResultActionsVM::SaveAsFileName(QString::fromUtf8(c.Title), 12345),
                  QString::fromLatin1(c.Name))
            << c.Title;
}

TEST_F(ResultActionsVMTest, DroppedFilesBecomeResourcesOfTheCurrentTag) {
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("text");
        paths << f.fileName();
    }
    // The folder sits among the dropped paths but is not imported.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    paths << dir.filePath("folder");
    List({});
    Host.Tag = Work->Key();
    // An ordinary current tag accepts drops.
    ASSERT_TRUE(VM.CanDrop());
    // The folder is not imported, so not counted.
    Dialogs.ExpectConfirm("Import 3 facts and link to tag Work ?", true);
    // Each made key is a new resource note tagged Work and already listed in the model.
    const std::vector<uint64_t> made = VM.Drop(paths, QString());
    ASSERT_EQ(made.size(), 3u);
    for (uint64_t k : made) {
        const TNote::Ptr n = Lib.Notes().Note(k);
        EXPECT_TRUE(n->IsResource());
        EXPECT_TRUE(n->HasTag(Work->Key()));
        EXPECT_GE(Model.RowOfKey(k), 0);
    }
    // Three files are imported without a progress bar.
    EXPECT_TRUE(Host.ProgressMax.empty());

    // Declined: nothing made.
    Dialogs.ExpectConfirm("Import 3 facts and link to tag Work ?", false);
    // Declining the question makes nothing.
    EXPECT_TRUE(VM.Drop(paths, QString()).empty());
    // A system tag, or none, takes no drop.
    Host.Tag = Lib.Tags().TagRecent()->Key();
    EXPECT_FALSE(VM.CanDrop());
    EXPECT_TRUE(VM.Drop(paths, QString()).empty());
    Host.Tag = 0;
    EXPECT_FALSE(VM.CanDrop());
}

TEST_F(ResultActionsVMTest, ManyDroppedFilesShowProgressAndAFailureIsShown) {
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        QFile f(dir.filePath(QStringLiteral("f%1.txt").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The files are created empty; nothing is written to them.
        paths << f.fileName();
    }
    List({});
    Host.Tag = Work->Key();
    Dialogs.ExpectConfirm("Import 12 facts and link to tag Work ?", true);
    EXPECT_EQ(VM.Drop(paths, QString()).size(), 12u);
    // Twelve files run one progress bar of twelve steps and stop it once.
    EXPECT_EQ(Host.ProgressMax, std::vector<int>{12});
    EXPECT_EQ(Host.ProgressSteps, 12);
    EXPECT_EQ(Host.ProgressStops, 1);

    // A text dropped alone asks nothing; a failure rolls it back and is shown.
    const int notesBefore = Lib.Notes().ObjectCount();
    FailNoteTagInserts();
    // A dropped text with no paths is imported without a question. Its tag link insert aborts, the
    // note is rolled back and the error shown, so the note count is unchanged.
    EXPECT_TRUE(VM.Drop({}, "https://example.org/page").empty());
    EXPECT_EQ(Dialogs.Errors().size(), 1);
    EXPECT_EQ(Lib.Notes().ObjectCount(), notesBefore);
}

TEST_F(ResultActionsVMTest, ANoteDroppedOnATagGetsItAsPrimaryTag) {
    const TNote::Ptr a = Lib.AddNote("A", Work.get());
    Change([&] { a->SetPrimaryTag(Work.get()); });
    List({a});
    TUpdatedListener listener;
    VqNoteUpdatedEvent().Subscribe(&listener, &TUpdatedListener::OnNoteUpdated);
    // The keys round-trip through the model's encoding, and 0 and 999999 name no note. Assignment
    // must still succeed for a.
    const std::vector<uint64_t> keys =
        TResultListModel::DecodeKeys(TResultListModel::EncodeKeys({a->Key(), 0, 999999}));
    // A system tag takes no note: nothing changes, nothing is refreshed or announced.
    for (const TTag::Ptr& sys : {Lib.Tags().TagFavorites(), Lib.Tags().TagUnclassified()}) {
        EXPECT_FALSE(VM.CanAssignPrimaryTag(sys->Key())) << sys->TagLabel().toStdString();
        EXPECT_FALSE(VM.AssignPrimaryTag(keys, sys->Key())) << sys->TagLabel().toStdString();
    }
    EXPECT_EQ(a->PrimaryTag(), Work);
    EXPECT_FALSE(a->HasTag(Lib.Tags().TagFavorites()->Key()));
    EXPECT_TRUE(Host.RefreshedTags.empty());
    EXPECT_TRUE(listener.Keys.empty());
    EXPECT_TRUE(VM.CanAssignPrimaryTag(Home->Key()));
    ASSERT_TRUE(VM.AssignPrimaryTag(keys, Home->Key()));
    EXPECT_EQ(a->PrimaryTag(), Home);
    // The old primary tag is removed from the note, not kept beside the new one.
    EXPECT_FALSE(a->HasTag(Work->Key()));
    // The tag the note left and the one it joined show their counts again.
    std::vector<uint64_t> refreshed = Host.RefreshedTags;
    std::sort(refreshed.begin(), refreshed.end());
    std::vector<uint64_t> expected{Work->Key(), Home->Key()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(refreshed, expected);
    // The moved note is announced once on the note-updated event.
    EXPECT_EQ(listener.Keys, std::vector<uint64_t>{a->Key()});
    // The event was handed the listener's address, so it must be unsubscribed before the listener
    // goes out of scope.
    VqNoteUpdatedEvent().Unsubscribe(&listener, &TUpdatedListener::OnNoteUpdated);
}

TEST_F(ResultActionsVMTest, ManyRowsAreRefreshedAndRemovedInOnePass) {
    std::vector<TNote::Ptr> notes;
    for (const char* title : {"N1", "N2", "N3", "N4", "N5", "N6"})
        notes.push_back(Lib.AddNote(title));
    List(notes);
    std::vector<uint64_t> keys;
    for (const auto& n : notes)
        keys.push_back(n->Key());
    ASSERT_EQ(Model.RowAt(0)->Name, "N1");
    // Renamed rows show their new names; hidden ones leave the list.
    Change([&] {
        notes[0]->SetDocTitle("Renamed");
        notes[2]->SetIsHidden(true);
        notes[4]->SetIsHidden(true);
    });
    // Refreshing re-reads each key and drops the rows that are now hidden.
    Model.RefreshNodes(keys);
    EXPECT_EQ(Model.RowAt(0)->Name, "Renamed");
    EXPECT_EQ(Model.Keys(), (std::vector<uint64_t>{keys[0], keys[1], keys[3], keys[5]}));
    // Key 42 is not listed and is ignored.
    Model.RemoveResults({keys[1], keys[3], 42});
    EXPECT_EQ(Model.Keys(), (std::vector<uint64_t>{keys[0], keys[5]}));
    EXPECT_EQ(Model.CountLine(), "4 results (4 notes, 0 web pages, 0 documents)");
}
