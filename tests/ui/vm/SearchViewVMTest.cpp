/*
 * Tests the search view presenter and the result list model against in-memory fakes: a keyed table
 * of note facts, a tag source, a search runner that holds its callback until the test delivers a
 * result, a host that records what the view is told, and a map of preferences. The fixture wires
 * the table into the model, and then the host, runner, tags and model into the presenter. Queries
 * leave through the runner and results return only through Deliver, so each test decides when a
 * search ends. The free-standing tests cover the model's and presenters' static helpers:
 * filtering, title sort keys, checklist text, pictures and how origin words map to filters.
 */
#include "ui/vm/SearchViewVM.h"

#include "core/Prefs.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

namespace {

// A table of notes by key.
class TTableSource : public IResultNoteSource {
public:
    // Throws makes RowInfo fail for this key, to exercise rows that cannot be read.
    struct TRow {
        TResultHitFacts Facts;
        QString Title;
        bool Throws = false;
    };
    std::map<std::uint64_t, TRow> Rows;
    // Mutable so the const RowInfo can count how often rows are built, which the caching test
    // checks.
    mutable int RowInfoCalls = 0;

    // Any type other than ftNote counts as a resource. AElement marks a part of a note, and
    // AVisible false hides the note.
    void Add(std::uint64_t AKey, const QString& ATitle, TResFileType AType = VqFileTypes::ftNote,
             double AUpdated = 0, bool AElement = false, bool AVisible = true) {
        TRow r;
        r.Title = ATitle;
        r.Facts.FileType = AType;
        r.Facts.Resource = AType != VqFileTypes::ftNote;
        r.Facts.Element = AElement;
        r.Facts.Visible = AVisible;
        r.Facts.UpdatedOn = AUpdated;
        Rows[AKey] = r;
    }
    // An unknown key answers false, and such hits are left out of the list.
    bool HitFacts(std::uint64_t AKey, TResultHitFacts& AFacts) const override {
        auto it = Rows.find(AKey);
        if (it == Rows.end())
            return false;
        AFacts = it->second.Facts;
        return true;
    }
    QString Title(std::uint64_t AKey) const override {
        auto it = Rows.find(AKey);
        return it == Rows.end() ? QString() : it->second.Title;
    }
    void RowInfo(std::uint64_t AKey, TNoteCheckLayout, TResultRowInfo& AInfo) const override {
        ++RowInfoCalls;
        // at throws std::out_of_range for a key not in the table.
        const TRow& r = Rows.at(AKey);
        if (r.Throws)
            throw std::runtime_error("unreadable");
        AInfo.Key = AKey;
        AInfo.Name = r.Title;
    }
};

class TFakeTags : public ISearchTagSource {
public:
    // Tags, and Kids by parent key, are filled by each fixture or test.
    std::vector<TSearchTagInfo> Tags;
    std::map<std::uint64_t, std::vector<std::uint64_t>> Kids;
    std::vector<TSearchTagInfo> DocumentTypeTags() const override { return {}; }
    std::vector<TSearchTagInfo> AllTags() const override { return Tags; }
    std::vector<std::uint64_t> DescendantTags(std::uint64_t AKey) const override {
        auto it = Kids.find(AKey);
        return it == Kids.end() ? std::vector<std::uint64_t>{} : it->second;
    }
    // Keys 90 and 91 stand for the recent and to-do tags, which the presenter turns into special
    // queries instead of tag lists.
    std::uint64_t RecentTag() const override { return 90; }
    std::uint64_t ToDoTag() const override { return 91; }
};

// Records the queries; the test delivers the results.
class TFakeRunner : public ISearchRunner {
public:
    QStringList Queries;
    TvqMsgHandler Pending;
    int Cancels = 0;
    bool Throw = false;
    // With Throw set, nothing is recorded. Otherwise the query is kept, the callback replaces any
    // earlier one, and the returned id is the query count, so ids start at 1.
    std::uint64_t Search(const QString& AQuery, TvqMsgHandler ACallback) override {
        if (Throw)
            throw std::runtime_error("Bad query");
        Queries << AQuery;
        Pending = std::move(ACallback);
        return std::uint64_t(Queries.size());
    }
    void CancelSearch() override { ++Cancels; }
    void SetSearchStatus(bool) override {}
    // Invokes only the callback of the most recent search.
    void Deliver(TSearchResult& AResult) { Pending.Invoke(&AResult); }
};

class TRecordingHost : public ISearchViewHost {
public:
    QString Text;
    bool Pane = false;
    TExtendedFields Fields;
    std::vector<std::uint64_t> Checked;
    bool Band = false;
    int Selections = 0;
    std::uint64_t SelectedNode = 0, ShownNote = 0, FilterFinds = 0;
    QStringList Filters, Errors;

    QString QueryText() const override { return Text; }
    void SetQueryText(const QString& AText) override { Text = AText; }
    void SelectQueryText() override { ++Selections; }
    bool PaneOpen() const override { return Pane; }
    void SetPaneOpen(bool AOpen) override { Pane = AOpen; }
    TExtendedFields ExtendedFields() const override { return Fields; }
    std::vector<std::uint64_t> CheckedTags() const override { return Checked; }
    void ShowSearching(bool AOn) override { Band = AOn; }
    void SelectTagNode(std::uint64_t AKey) override { SelectedNode = AKey; }
    // Empty text finds nothing (0); any other text finds the tag key a test puts in FilterFinds.
    std::uint64_t FilterTree(const QString& AText) override {
        Filters << AText;
        return AText.isEmpty() ? 0 : FilterFinds;
    }
    void ShowCurrentNote(std::uint64_t AKey) override { ShownNote = AKey; }
    void ShowError(const QString& AText) override { Errors << AText; }
};

class TPrefs : public IPrefReader {
public:
    std::map<QString, QString> Values;
    QString GetString(const QString& AKey, const QString& ADefault) const override {
        auto it = Values.find(AKey);
        return it == Values.end() ? ADefault : it->second;
    }
};

// Every hit is counted as a note, whatever type the table gives its key.
std::unique_ptr<TSearchResult> Result(std::initializer_list<std::pair<std::uint64_t, float>> AHits) {
    auto r = std::make_unique<TSearchResult>();
    for (const auto& [k, v] : AHits) {
        r->Hits.push_back({k, v});
        r->Counts.Add(VqFileTypes::ftNote);
    }
    return r;
}

class SearchViewVM : public ::testing::Test {
protected:
    // Key 1 is a note updated at 10, 2 a web page at 30, 3 a PDF at 20, 4 a part at 40, 5 a hidden
    // note and 6 a page of unknown type at 5. Tag 10 has tag 11 below it.
    SearchViewVM() {
        Notes.Add(1, "Beta", VqFileTypes::ftNote, 10);
        Notes.Add(2, "alpha", VqFileTypes::ftHTML, 30);
        Notes.Add(3, "Gamma", VqFileTypes::ftPDF, 20);
        Notes.Add(4, "Part", VqFileTypes::ftNote, 40, true);
        Notes.Add(5, "Hidden", VqFileTypes::ftNote, 50, false, false);
        Notes.Add(6, "Page", VqFileTypes::ftUnknown, 5);
        Tags.Tags = {{10, "Projects", "Projects"}, {11, "Alpha", "Projects.Alpha"}, {12, "Home", "Home"}};
        Tags.Kids[10] = {11};
    }
    std::vector<std::uint64_t> Listed() { return Model.Keys(); }

    TTableSource Notes;
    TFakeTags Tags;
    TFakeRunner Runner;
    TRecordingHost Host;
    // Declared after Notes and before VM, because each is built from the member before it.
    TResultListModel Model{Notes};
    TSearchViewVM VM{Host, &Runner, &Tags, Model};
};

} // namespace

TEST(ResultListFilter, ButtonsDecideWhichNotesAreListed) {
    using M = TResultListModel;
    struct TCase {
        int Filters;
        TResFileType Type;
        bool Element;
        bool Listed;
    } cases[] = {
        {0, VqFileTypes::ftPDF, false, true},               // nothing pressed: every visible note
        {M::dfElements, VqFileTypes::ftNote, false, false}, // elements alone: no plain written note
        {M::dfElements, VqFileTypes::ftNote, true, true},   // ... but its parts
        {M::dfElements, VqFileTypes::ftHTML, false, false}, // ... and no resource
        {M::dfElements, VqFileTypes::ftPDF, false, false},
        {M::dfNotes, VqFileTypes::ftNote, false, true},
        {M::dfNotes, VqFileTypes::ftNote, true, false}, // a part needs "elements"
        {M::dfNotes, VqFileTypes::ftHTML, false, false},
        {M::dfWeb, VqFileTypes::ftHTML, false, true},
        {M::dfWeb, VqFileTypes::ftUnknown, false, true},
        {M::dfWeb, VqFileTypes::ftPDF, false, false},
        {M::dfFiles, VqFileTypes::ftPicture, false, true},
        {M::dfFiles, VqFileTypes::ftUnknown, false, false},
    };
    for (const TCase& c : cases) {
        TResultHitFacts f;
        f.FileType = c.Type;
        f.Resource = c.Type != VqFileTypes::ftNote;
        f.Element = c.Element;
        // The case fields are streamed on failure to show which row failed.
        EXPECT_EQ(M::Passes(c.Filters, f), c.Listed)
            << c.Filters << " type " << int(c.Type) << " el " << c.Element;
    }
    TResultHitFacts hidden;
    hidden.Visible = false;
    // A hidden note is never listed, even with no filter pressed.
    EXPECT_FALSE(M::Passes(0, hidden));
}

TEST(ResultTitleKey, OrdersAsAReaderExpects) {
    auto key = [](const QString& ATitle) {
        std::u16string k;
        TResultVM::AppendTitleKey(ATitle, k);
        return k;
    };
    // Each title sorts before the next.
    const QStringList ascending = {"",         " lead",    "-dash",      "(1) first",   "1 one",  "a b",
                                   "ab",       "Abc",      "\u00e9cole", "Eden",        "Note 2", "note 10",
                                   "Note 10b", "Note 100", "zebra",      "\u03b1\u03b2"};
    for (int i = 1; i < ascending.size(); ++i)
        EXPECT_LT(key(ascending[i - 1]), key(ascending[i]))
            << ascending[i - 1].toStdString() << " / " << ascending[i].toStdString();
    // Case, accents, ligatures, full-width and mathematical letters, leading zeros: the same key.
    const std::pair<QString, QString> same[] = {
        {"ALPHA", "alpha"},     {"\u00c9t\u00e9", "ete"}, {"e\u0301t\u00e9", "ETE"},
        {"\ufb01le", "file"},   {"\uff21\uff22", "ab"},   {"\U0001D400", "a"}, // mathematical bold A
        {"Note 007", "note 7"},
    };
    for (const auto& [a, b] : same)
        EXPECT_EQ(key(a), key(b)) << a.toStdString() << " / " << b.toStdString();
    // No key holds a zero unit.
    for (const QString& title : ascending)
        for (char16_t unit : key(title))
            EXPECT_GT(unit, 0u);
}

// A search result tells what the list needs of each note: the list does not ask again, and still
// filters by it.
TEST(ResultListModel, TakesTheFactsOfASearchResult) {
    // The table is empty, so any hit kept must have kept its own facts.
    TTableSource none; // nothing loaded: a lookup would drop every hit
    TResultListModel model(none);
    std::vector<TSearchHit> hits(3);
    for (std::uint64_t k = 0; k < 3; ++k) {
        hits[k].Key = k + 1;
        // Known marks a hit that carries its own facts, so the model does not look the note up.
        hits[k].Known = true;
        hits[k].UpdatedOn = double(k);
        hits[k].FileType = VqFileTypes::ftNote;
    }
    hits[1].Element = true;
    hits[2].FileType = VqFileTypes::ftPDF;
    TSearchResultCounts counts;
    model.SetHits(hits, counts);
    EXPECT_EQ(model.Keys(), (std::vector<std::uint64_t>{1, 2, 3}));
    model.SetFilters(TResultListModel::dfNotes);
    EXPECT_EQ(model.Keys(), (std::vector<std::uint64_t>{1}));
    model.SetFilters(TResultListModel::dfAll);
    model.SetSort(TResultListModel::rsDate);
    // Newest first: hits updated at 2, 1 and 0 list as keys 3, 2, 1.
    EXPECT_EQ(model.Keys(), (std::vector<std::uint64_t>{3, 2, 1}));
    // A row that cannot be read shows its (empty) name rather than failing.
    ASSERT_NE(model.RowAt(0), nullptr);
    // Row 0 is key 3, which the empty table cannot build, so it is marked failed instead of
    // throwing.
    EXPECT_TRUE(model.RowAt(0)->Failed);
}

TEST(ResultRows, ChecklistTextByLayoutAndCounts) {
    struct TCase {
        TNoteCheckLayout Layout;
        int Checked, Total;
        const char* Text;
    } cases[] = {
        {nclNumbers, 3, 5, "3/5"},  {nclPercent, 3, 5, "60%"}, {nclRemaining, 3, 5, "-2"},
        {nclPercent, 1, 8, "12%"},  {nclPercent, 3, 8, "38%"}, {nclPercent, 1, 3, "33%"},
        {nclPercent, 5, 5, "100%"}, {nclNumbers, 0, 5, ""},    {nclNotVisible, 3, 5, ""},
        {nclDefault, 3, 5, "-2"}, // the default (here "remaining") stands in
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TResultVM::StatsText(c.Layout, nclRemaining, c.Checked, c.Total), QString::fromUtf8(c.Text))
            << int(c.Layout) << " " << c.Checked << "/" << c.Total;

    TPrefs prefs;
    // With no preference reader the checklist is not shown. A stored "2" means percent, and an
    // out-of-range "77" falls back to numbers.
    EXPECT_EQ(TResultVM::DefaultLayout(nullptr), nclNotVisible);
    prefs.Values[QStringLiteral("Pref.Ergonomics.ProgressLayout")] = "2";
    EXPECT_EQ(TResultVM::DefaultLayout(&prefs), nclPercent);
    prefs.Values[QStringLiteral("Pref.Ergonomics.ProgressLayout")] = "77";
    EXPECT_EQ(TResultVM::DefaultLayout(&prefs), nclNumbers);

    // A true first argument gives "FavSelected" whatever the type. Web and unknown resources share
    // "IconURL", and other resources get "IconFile".
    EXPECT_EQ(TResultVM::TypePicture(true, true, VqFileTypes::ftPDF), "FavSelected");
    EXPECT_EQ(TResultVM::TypePicture(false, false, VqFileTypes::ftNote), "IconNote");
    EXPECT_EQ(TResultVM::TypePicture(false, true, VqFileTypes::ftUnknown), "IconURL");
    EXPECT_EQ(TResultVM::TypePicture(false, true, VqFileTypes::ftHTML), "IconURL");
    EXPECT_EQ(TResultVM::TypePicture(false, true, VqFileTypes::ftAudio), "IconFile");
}

TEST_F(SearchViewVM, CountLineWaitsThenCountsTheWholeResult) {
    // Before any query, the count line waits.
    EXPECT_EQ(Model.CountLine(), "Waiting for a query");
    TSearchResult empty;
    Host.Text = "nothing";
    VM.OnEnter();
    Runner.Deliver(empty);
    EXPECT_EQ(Model.CountLine(), "0 results (0 notes, 0 web pages, 0 documents)");
    // An empty result leaves no current note.
    EXPECT_EQ(VM.CurrentNote(), 0u);

    // The line counts every hit, whatever the buttons hide.
    Model.SetFilters(TResultListModel::dfNotes);
    // The count splits into 1 note (key 1), 2 web pages (keys 2 and 6) and 1 document (key 3).
    // SetResultList also resets the filters to dfAll.
    VM.SetResultList({{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {6, 0.4f}});
    EXPECT_EQ(Model.CountLine(), "4 results (1 notes, 2 web pages, 1 documents)");
    EXPECT_EQ(Model.Filters(), TResultListModel::dfAll);
}

TEST_F(SearchViewVM, SortsByTitleDateAndRelevanceTiesByKey) {
    auto r = Result({{3, 1.f}, {1, 5.f}, {2, 5.f}, {6, 2.f}});
    VM.Search("x");
    Runner.Deliver(*r);
    // With no sort chosen, rows keep the order the search delivered.
    EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{3, 1, 2, 6})); // the search's order
    Model.SetSort(TResultListModel::rsTitle);
    EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{2, 1, 3, 6})); // alpha, Beta, Gamma, Page
    Model.SetSort(TResultListModel::rsDate);
    EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{2, 3, 1, 6})); // newest first
    Model.SetSort(TResultListModel::rsRelevance);
    // Higher scores come first, and keys 1 and 2 share 5, so the lower key leads.
    EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{1, 2, 6, 3})); // 1 and 2 tie: by key
}

TEST_F(SearchViewVM, EnterRunsPlainOrExtendedAndSelectsTheText) {
    Host.Text = "report";
    VM.OnEnter();
    EXPECT_TRUE(Host.Band);
    // A plain query gets the default origin words in front, the band shows, and the box text is
    // selected.
    EXPECT_EQ(Runner.Queries.last(), "origin=note,http,file report");
    EXPECT_EQ(Host.Selections, 1);

    Host.Pane = true;
    Host.Fields.AgeDays = 7;
    Host.Fields.Author = "Ann Lee";
    Host.Fields.FileTypes = {4, 8};
    Host.Fields.DocType = "Any";
    VM.OnEnter();
    // The blank in the author is dropped, each file type is followed by a comma, and the document
    // type "Any" adds nothing.
    EXPECT_EQ(Runner.Queries.last(), "origin=note,http,file report age=7 author=AnnLee file=4,8,");
    EXPECT_EQ(Host.Selections, 2);

    // "Search" puts the text in the box first.
    Host.Pane = false;
    VM.Search("!proj");
    EXPECT_EQ(Host.Text, "!proj");
    // The "!proj" word becomes tag 10 together with its child 11.
    EXPECT_EQ(Runner.Queries.last(), "origin=note,http,file tag=10,11 anytag=true");
}

TEST_F(SearchViewVM, TagQueriesFollowTheHierarchicalBox) {
    VM.ChooseTag(10);
    // Choosing a tag runs the query at once, ending in a space, and includes descendants only
    // while hierarchical is on.
    EXPECT_EQ(Runner.Queries.last(), "origin=* tag=10,11 anytag=true ");
    VM.SetHierarchical(false);
    VM.ChooseTag(10);
    EXPECT_EQ(Runner.Queries.last(), "origin=* tag=10 anytag=false ");
    VM.ChooseTag(90);
    EXPECT_EQ(Runner.Queries.last(), "special=recent");
    VM.ChooseTag(91);
    EXPECT_EQ(Runner.Queries.last(), "special=todo");

    // One default: browsing is hierarchical unless the preference says otherwise.
    TPrefs prefs;
    // A presenter with a preference reader reads the hierarchical default when it is built.
    TSearchViewVM fresh(Host, &Runner, &Tags, Model, &prefs);
    EXPECT_TRUE(fresh.Hierarchical());
    prefs.Values[TSearchViewVM::PrefHierarchical] = "N";
    TSearchViewVM off(Host, &Runner, &Tags, Model, &prefs);
    EXPECT_FALSE(off.Hierarchical());
}

TEST_F(SearchViewVM, TheCurrentNoteStaysWhenStillFound) {
    std::vector<std::uint64_t> changes;
    VM.OnResultChanged = [&](std::uint64_t k) {
        changes.push_back(k);
    };
    auto first = Result({{1, 1}, {2, 1}});
    VM.Search("a");
    Runner.Deliver(*first);
    // The first search makes its first hit current and reports it.
    EXPECT_EQ(VM.CurrentNote(), 1u);
    VM.SetCurrentNote(2);
    auto second = Result({{3, 1}, {2, 1}});
    VM.Search("b");
    Runner.Deliver(*second);
    // Key 2 is still found, so it stays current and no change is reported.
    EXPECT_EQ(VM.CurrentNote(), 2u);
    auto third = Result({{3, 1}});
    VM.Search("c");
    Runner.Deliver(*third);
    EXPECT_EQ(VM.CurrentNote(), 3u);
    // Only the changes made by a search are reported; the call to SetCurrentNote made none.
    EXPECT_EQ(changes, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(Host.ShownNote, 3u);
    EXPECT_FALSE(Host.Band);
}

TEST_F(SearchViewVM, AFailedOrCancelledSearchBringsThePreviousListBack) {
    auto first = Result({{1, 1}, {2, 1}});
    VM.Search("a");
    Runner.Deliver(*first);

    VM.Search("b");
    EXPECT_TRUE(Host.Band);
    TSearchResult failed;
    failed.Failed = true;
    failed.Error = "The library has no index yet";
    // The failed result brings the earlier rows back and shows its error as the count line.
    Runner.Deliver(failed);
    EXPECT_FALSE(Host.Band);
    EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(Model.CountLine(), "The library has no index yet");

    VM.Search("c");
    // Cancelling asks the runner to stop, ends the band and keeps the earlier list.
    VM.CancelSearch();
    EXPECT_EQ(Runner.Cancels, 1);
    EXPECT_FALSE(Host.Band);
    EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{1, 2}));

    // A query the service refuses leaves no band either.
    Runner.Throw = true;
    VM.Search("d");
    EXPECT_FALSE(Host.Band);
    // The runner's exception text is shown through the host.
    EXPECT_EQ(Host.Errors, QStringList{"Bad query"});
}

TEST_F(SearchViewVM, SimilarNotesListRanksAndSkipsHiddenNotes) {
    VM.SetResultList({{3, 0.5f}, {5, 0.1f}, {99, 0.2f}, {1, 0.9f}});
    // The lower value ranks first: 3 with 0.5 leads 1 with 0.9, and the rating role shows the
    // value negated. Hidden key 5 and unknown key 99 are dropped.
    EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{3, 1})); // hidden 5 and unloaded 99 left out
    EXPECT_EQ(VM.CurrentNote(), 3u);
    EXPECT_FLOAT_EQ(Model.data(Model.index(0), TResultListModel::RatingRole).toFloat(), -0.5f);

    // When every hit is dropped, there is no current note.
    VM.SetResultList({{5, 0.1f}});
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(VM.CurrentNote(), 0u);
}

TEST_F(SearchViewVM, RowsAreMadeWhenShownAndAFailureKeepsTheName) {
    Notes.Rows[2].Throws = true;
    VM.SetResultList({{1, 0}, {2, 0}, {3, 0}});
    // Rows are built only when read, so setting the list builds none.
    EXPECT_EQ(Notes.RowInfoCalls, 0);
    EXPECT_EQ(Model.data(Model.index(1)).toString(), "alpha");
    // Row 1 cannot be built but still shows the title read separately, and is marked failed.
    EXPECT_TRUE(Model.RowAt(1)->Failed);
    Model.data(Model.index(1));
    EXPECT_EQ(Notes.RowInfoCalls, 1); // cached
    // Refreshing a key throws its cached row away, so the next read builds it again.
    Model.RefreshNode(2);
    Model.RowAt(1);
    EXPECT_EQ(Notes.RowInfoCalls, 2);
}

TEST_F(SearchViewVM, TypingATagItemFiltersTheTreeAndClearRestores) {
    std::vector<std::uint64_t> tags;
    VM.OnTagChanged = [&](std::uint64_t k) {
        tags.push_back(k);
    };
    Host.FilterFinds = 10;
    // Only the "!" word reaches the tree filter, without its mark. The tag found becomes current
    // without running a query.
    VM.OnTypedChanged("budget !proj");
    EXPECT_EQ(Host.Filters.last(), "proj");
    EXPECT_EQ(VM.CurrentTag(), 10u);
    EXPECT_TRUE(Runner.Queries.isEmpty()); // the tag becomes current without a query
    // Once the word is gone, the tree filter is cleared with empty text.
    VM.OnTypedChanged("budget");
    EXPECT_EQ(Host.Filters.last(), "");

    VM.SetDefaultQuery("origin=note");
    Host.Text = "typed";
    Host.Pane = true;
    // Clear puts the default query back in the box, closes the pane, selects the current tag's
    // node and reports that tag once.
    VM.Clear();
    EXPECT_EQ(Host.Text, "origin=note");
    EXPECT_FALSE(Host.Pane);
    EXPECT_EQ(Host.SelectedNode, 10u);
    EXPECT_EQ(tags, std::vector<std::uint64_t>{10});
}

TEST_F(SearchViewVM, SelectorStartsByTagOrDefaultQuery) {
    // Another tag, whose label has a blank: composed from keys, never from its tags line.
    Tags.Tags.push_back({20, "My Project", "My Project"});
    Tags.Kids[20] = {21, 22};
    // The query is built from tag keys, never from the tag's label, so the blank in "My Project"
    // does no harm. The box text stays empty and the tag's node is selected.
    VM.StartSelector(20, false, "report", QString());
    EXPECT_EQ(Runner.Queries.last(), "origin=note,http,file report tag=20,21,22 anytag=true");
    EXPECT_EQ(Host.Text, "");
    EXPECT_EQ(Host.SelectedNode, 20u);

    // A system tag: the default query alone.
    VM.StartSelector(90, true, "special=recent", QString());
    EXPECT_EQ(Runner.Queries.last(), "origin=note,http,file special=recent");
    EXPECT_EQ(Host.Text, "");

    // Neither: no query, the list waits.
    const int before = int(Runner.Queries.size());
    // With no tag and no default query nothing runs. The display filters come from the origin
    // words given, here notes only.
    VM.StartSelector(0, false, QString(), QStringLiteral("origin=note"));
    EXPECT_EQ(int(Runner.Queries.size()), before);
    EXPECT_EQ(Model.CountLine(), "Waiting for a query");
    EXPECT_EQ(Model.Filters(), TResultListModel::dfNotes);
}

TEST(SearchViewOrigin, OriginWordsSwitchTheDisplayFilters) {
    using M = TResultListModel;
    struct TCase {
        const char* Query;
        int Filters;
    } cases[] = {
        {"origin=note,http,file", M::dfNotes | M::dfWeb | M::dfFiles},
        {"origin=file,http", M::dfWeb | M::dfFiles},
        {"origin=note", M::dfNotes},
        {"origin=*", 0},
        {"budget", 0},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TSearchViewVM::FiltersOfOrigin(QString::fromUtf8(c.Query)), c.Filters) << c.Query;
}
