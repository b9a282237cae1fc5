#pragma once

// TSearchViewVM: what the search view and the note selector decide, without their widgets. It
// composes the query from the box, the extended pane, the tag tree and the fixed query, runs it
// on the search service, puts the results into the result list model and keeps the current note
// and tag. The view (TfDocSelect) implements ISearchViewHost and forwards its events here.
//
//   TSearchViewVM vm(host, runner, tags, results);
//   vm.SetTyped("!proj budget"); vm.OnEnter();   // plain search, "Searching notes..." meanwhile
//   vm.CancelSearch();                           // the band clicked: the previous list back

#include "search/SearchQueryVM.h"
#include "search/SearchSvc.h"
#include "ui/vm/ResultListModel.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IPrefReader;
class TWebEngineSvc;

// The search service as the view uses it; the program's is TSearchMgr, tests pass a fake.
class ISearchRunner {
public:
    virtual ~ISearchRunner() = default;
    // Starts a search whose TSearchResult reaches ACallback; 0 when nothing started. Raises
    // for a query that cannot be read.
    virtual std::uint64_t Search(const QString& AQuery, TvqMsgHandler ACallback) = 0;
    virtual void CancelSearch() = 0;
    virtual void SetSearchStatus(bool AValue) = 0;
};

class TSearchMgrRunner : public ISearchRunner {
public:
    explicit TSearchMgrRunner(TSearchMgr& AMgr) : FMgr(AMgr) {}
    std::uint64_t Search(const QString& AQuery, TvqMsgHandler ACallback) override {
        return FMgr.Search(AQuery, std::move(ACallback));
    }
    void CancelSearch() override { FMgr.CancelSearch(); }
    void SetSearchStatus(bool AValue) override { FMgr.SetSearchStatus(AValue); }

private:
    TSearchMgr& FMgr;
};

// The extended-search pane's fields.
struct TExtendedFields {
    int AgeDays = 360;
    QString Author;
    std::vector<int> FileTypes; // checked file type numbers
    QString DocType;            // the label chosen, "Any" or empty for none
};

// What the presenter asks of its view.
class ISearchViewHost {
public:
    virtual ~ISearchViewHost() = default;
    virtual QString QueryText() const = 0;
    virtual void SetQueryText(const QString& AText) = 0;
    virtual void SelectQueryText() = 0;
    virtual bool PaneOpen() const = 0;
    virtual void SetPaneOpen(bool AOpen) = 0;
    virtual TExtendedFields ExtendedFields() const = 0;
    // The tags ticked in the tree.
    virtual std::vector<std::uint64_t> CheckedTags() const = 0;
    // The list disabled under the "Searching notes..." band, or back.
    virtual void ShowSearching(bool AOn) = 0;
    // The tag's node selected in the tree (0: none); no query follows.
    virtual void SelectTagNode(std::uint64_t AKey) = 0;
    // The tree filtered by the text (empty: unfiltered); the key of the node it selects, 0 none.
    virtual std::uint64_t FilterTree(const QString& AText) = 0;
    // The current note changed: its row is selected.
    virtual void ShowCurrentNote(std::uint64_t AKey) = 0;
    virtual void ShowError(const QString& AText) = 0;
};

class TSearchViewVM {
public:
    static inline const QString PrefHierarchical = QStringLiteral("Pref.Ergonomics.HierarchicalBrowsing");

    TSearchViewVM(ISearchViewHost& AHost, ISearchRunner* ARunner, const ISearchTagSource* ATags,
                  TResultListModel& AResults, const IPrefReader* APrefs = nullptr);
    ~TSearchViewVM();
    // The search service goes before the view: a running search is cancelled and none started.
    void ReleaseRunner();

    TSearchQueryVM& Query() { return FQuery; }
    TResultListModel& Results() { return FResults; }

    // The host's callbacks: the current note or tag changed (the main window follows them).
    std::function<void(std::uint64_t ANoteKey)> OnResultChanged;
    std::function<void(std::uint64_t ATagKey)> OnTagChanged;
    // The web search's engine service (null: the button does nothing).
    void SetWebEngine(TWebEngineSvc* ASvc) { FWeb = ASvc; }

    // --- state --------------------------------------------------------------------------------
    std::uint64_t CurrentNote() const { return FCurrentNote; }
    void SetCurrentNote(std::uint64_t AKey);
    std::uint64_t CurrentTag() const { return FCurrentTag; }
    bool Hierarchical() const { return FHierarchical; }
    void SetHierarchical(bool AValue) { FHierarchical = AValue; }
    const QString& DefaultQuery() const { return FDefaultQuery; }
    void SetDefaultQuery(const QString& AQuery) { FDefaultQuery = AQuery; }
    bool Searching() const { return FSearching; }
    // The last query sent to the search service.
    const QString& LastQuery() const { return FLastQuery; }

    // --- queries ------------------------------------------------------------------------------
    // Enter in the query box: the extended search when the pane is open, else the plain one.
    void OnEnter();
    void RunPlain();
    void RunExtended();
    // The text into the box, then run.
    void Search(const QString& AText);
    // Makes the tag current and selects its node, without a query.
    void SetTag(std::uint64_t AKey);
    // The query of the current tag (the tree's choice).
    void DoQuerySingleTag();
    // A tag chosen in the tree: current, then its query.
    void ChooseTag(std::uint64_t AKey);
    // The band clicked: the search stops and the previous list comes back.
    void CancelSearch();
    // The box's text changed: while a "!" item is typed the tree is filtered by it.
    void OnTypedChanged(const QString& AText);
    // The clear button.
    void Clear();
    // "Search the web": the extended query as a web search; the address opened, empty for none.
    QString SearchTheWeb();
    // The query the web search would use (extended, composed).
    QString ExtendedQuery() const;

    // --- results ------------------------------------------------------------------------------
    void OnSearchResult(TObject* AResult);
    // The similar-notes list (note key, score): a smaller score ranks higher.
    void SetResultList(const std::vector<std::pair<std::uint64_t, float>>& AList);
    // Before any query.
    void ShowWaiting();

    // The note selector's start: the tag (0 none; ASystemTag for a system tag), the default query
    // and the fixed query. A query runs at once for a tag or a default query; with neither the
    // list waits. The display filters follow the origin words of the composed query.
    void StartSelector(std::uint64_t ATagKey, bool ASystemTag, const QString& ADefault,
                       const QString& AFixed);
    // The selector's query for a tag: the notes of the tag and of its descendants, by key, and
    // the default query.
    QString SelectorTagQuery(std::uint64_t ATagKey, const QString& ADefault) const;

    // The display filters of the origin filter: "file", "http", "note" switch on files, web, notes.
    static int FiltersOfOrigin(const QString& AOriginFilter);

private:
    void Run(const QString& AQuery);
    void SetSearching(bool AOn);

    ISearchViewHost& FHost;
    ISearchRunner* FRunner;
    const ISearchTagSource* FTags;
    TResultListModel& FResults;
    TWebEngineSvc* FWeb = nullptr;
    TSearchQueryVM FQuery;
    std::uint64_t FCurrentNote = 0;
    std::uint64_t FCurrentTag = 0;
    bool FHierarchical = true;
    bool FSearching = false;
    bool FTreeFiltered = false;
    QString FDefaultQuery;
    QString FLastQuery;
    // Withdrawn when the presenter goes, so that a result posted to a closed view is dropped.
    std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};
