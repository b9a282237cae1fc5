/*
 * The view model of the search view and of the note selector: it builds queries from the host's
 * fields and checked tags, runs them through the runner and feeds the answer into the result list
 * model. Run raises the searching state and passes a handler that reaches OnSearchResult only
 * while FAlive lives; that method, a failure or a cancel lowers the state again. The current note
 * and tag are kept here, shown through the host and reported through OnResultChanged and
 * OnTagChanged. StartSelector sets the default and fixed queries and the filters before choosing
 * what to run.
 */
#include "ui/vm/SearchViewVM.h"

#include "core/LocaleMgr.h"
#include "core/Prefs.h"
#include "model/ModelSvc.h"
#include "search/SearchRequest.h"
#include "search/WebEngineSvc.h"

#include <exception>

TSearchViewVM::TSearchViewVM(ISearchViewHost& AHost, ISearchRunner* ARunner, const ISearchTagSource* ATags,
                             TResultListModel& AResults, const IPrefReader* APrefs)
    : FHost(AHost), FRunner(ARunner), FTags(ATags), FResults(AResults), FQuery(ATags) {
    // Without a preference reader, FHierarchical is true, the same as the preference's own
    // default.
    FHierarchical = APrefs ? APrefs->GetBool(PrefHierarchical, true) : true;
    FResults.SetDefaultLayout(TResultVM::DefaultLayout(APrefs));
}

TSearchViewVM::~TSearchViewVM() {
    // Resetting FAlive expires every weak copy held by pending handlers, so a result arriving
    // after destruction is dropped before it can call OnSearchResult.
    FAlive.reset();
    // A search still running would post to a view that is gone.
    ReleaseRunner();
}

void TSearchViewVM::ReleaseRunner() {
    // The runner is cancelled only while a search is marked running; nulling FRunner then keeps
    // Run, CancelSearch and OnSearchResult away from it.
    if (FSearching && FRunner)
        FRunner->CancelSearch();
    FRunner = nullptr;
}

void TSearchViewVM::SetCurrentNote(std::uint64_t AKey) {
    FCurrentNote = AKey;
}

void TSearchViewVM::SetSearching(bool AOn) {
    FSearching = AOn;
    FHost.ShowSearching(AOn);
}

void TSearchViewVM::Run(const QString& AQuery) {
    // A query of blanks only does nothing, and the searching state stays as it was.
    if (!FRunner || AQuery.trimmed().isEmpty())
        return;
    FLastQuery = AQuery;
    SetSearching(true);
    try {
        std::weak_ptr<int> alive = FAlive;
        const std::uint64_t started =
            FRunner->Search(AQuery, TvqMsgHandler::Of([this, alive](TObject* AResult) {
                                if (!alive.expired())
                                    OnSearchResult(AResult);
                            }));
        // A zero from Search is taken as no search started, so the searching state is lowered at
        // once.
        if (started == 0)
            SetSearching(false);
    } catch (const std::exception& e) {
        // The query could not be read: nothing runs, so the band must not stay up.
        SetSearching(false);
        // The error goes both to the count line and to the host.
        FResults.SetError(QString::fromUtf8(e.what()));
        FHost.ShowError(QString::fromUtf8(e.what()));
    }
}

void TSearchViewVM::OnEnter() {
    // The query depends on the pane: with the pane open, its extended fields join the typed text
    // and checked tags.
    if (FHost.PaneOpen())
        RunExtended();
    else
        RunPlain();
    FHost.SelectQueryText();
}

void TSearchViewVM::RunPlain() {
    Run(FQuery.BuildFinalQuery(FHost.QueryText(), FHost.CheckedTags()));
}

QString TSearchViewVM::ExtendedQuery() const {
    const TExtendedFields f = FHost.ExtendedFields();
    return FQuery.BuildExtendedQuery(FHost.QueryText(), FHost.CheckedTags(), f.AgeDays, f.Author, f.FileTypes,
                                     f.DocType);
}

void TSearchViewVM::RunExtended() {
    Run(ExtendedQuery());
}

void TSearchViewVM::Search(const QString& AText) {
    FHost.SetQueryText(AText);
    if (FHost.PaneOpen())
        RunExtended();
    else
        RunPlain();
}

void TSearchViewVM::SetTag(std::uint64_t AKey) {
    FCurrentTag = AKey;
    FHost.SelectTagNode(AKey);
}

void TSearchViewVM::DoQuerySingleTag() {
    // With no current tag there is nothing to query.
    if (FCurrentTag == 0)
        return;
    Run(FQuery.QueryForTag(FCurrentTag, FHierarchical));
}

void TSearchViewVM::ChooseTag(std::uint64_t AKey) {
    if (AKey == 0)
        return;
    FCurrentTag = AKey;
    // The callback hears of the new tag before its query runs.
    if (OnTagChanged)
        OnTagChanged(AKey);
    DoQuerySingleTag();
}

void TSearchViewVM::CancelSearch() {
    if (!FSearching)
        return;
    if (FRunner)
        FRunner->CancelSearch();
    // The list was never replaced: it shows the previous results again.
    SetSearching(false);
}

void TSearchViewVM::OnTypedChanged(const QString& AText) {
    // The "!" item being typed (the last one that starts with "!").
    QString tagText;
    bool any = false;
    // For "memo !a,b !work,pro" the last "!" item wins and tagText is "pro", the part after its
    // last comma; "!pro" alone also gives "pro".
    for (const QString& item : AText.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (item.startsWith(QLatin1Char('!'))) {
            tagText = item.mid(1).section(QLatin1Char(','), -1);
            any = true;
        }
    if (!any) {
        // The tree filter is cleared only once, when the last "!" item disappears.
        if (FTreeFiltered) {
            FTreeFiltered = false;
            FHost.FilterTree(QString());
        }
        return;
    }
    FTreeFiltered = true;
    const std::uint64_t found = FHost.FilterTree(tagText);
    // A zero key or the tag already current leaves FCurrentTag and the callback untouched.
    if (found != 0 && found != FCurrentTag) {
        FCurrentTag = found;
        if (OnTagChanged)
            OnTagChanged(found);
    }
}

void TSearchViewVM::Clear() {
    // Only the query controls are reset; the result list stays as it is.
    FHost.SetQueryText(FDefaultQuery);
    FTreeFiltered = false;
    FHost.FilterTree(QString());
    FHost.SelectTagNode(FCurrentTag);
    FHost.SetPaneOpen(false);
}

QString TSearchViewVM::SearchTheWeb() {
    if (!FWeb)
        return {};
    try {
        const TSearchRequest request = BuildSearchRequest(ExtendedQuery(), FTags, VqNowDays());
        // The web search runs synchronously; a failure is shown and gives an empty string.
        return FWeb->SearchWithEngineSync(TGoogleWebEngine(), request);
    } catch (const std::exception& e) {
        FHost.ShowError(QString::fromUtf8(e.what()));
        return {};
    }
}

void TSearchViewVM::OnSearchResult(TObject* AResult) {
    auto* result = dynamic_cast<TSearchResult*>(AResult);
    if (!result)
        return;
    if (result->Failed) {
        // The previous list stays, with the reason in the count line.
        FResults.SetError(result->Error);
    } else {
        FResults.SetHits(result->Hits, result->Counts);
        // The current note is kept when it is still a row; otherwise the first row's key takes its
        // place and is reported.
        if (FCurrentNote == 0 || FResults.RowOfKey(FCurrentNote) < 0) {
            FCurrentNote = FResults.KeyAt(0);
            if (OnResultChanged)
                OnResultChanged(FCurrentNote);
        }
        FHost.ShowCurrentNote(FCurrentNote);
    }
    // Both a failed and a successful result end the searching state.
    SetSearching(false);
    if (FRunner)
        FRunner->SetSearchStatus(false);
}

void TSearchViewVM::SetResultList(const std::vector<std::pair<std::uint64_t, float>>& AList) {
    if (FSearching && FRunner)
        FRunner->CancelSearch();
    SetSearching(false);
    std::vector<TSearchHit> hits;
    hits.reserve(AList.size());
    for (const auto& [key, score] : AList)
        hits.push_back(TSearchHit{key, -score});
    // All filters and list order, so the given notes show in the given order.
    FResults.SetFilters(TResultListModel::dfAll);
    FResults.SetSort(TResultListModel::rsList);
    FResults.SetHits(hits);
    FCurrentNote = FResults.KeyAt(0);
    if (OnResultChanged)
        OnResultChanged(FCurrentNote);
    FHost.ShowCurrentNote(FCurrentNote);
}

void TSearchViewVM::ShowWaiting() {
    FResults.Clear();
    FCurrentNote = 0;
}

QString TSearchViewVM::SelectorTagQuery(std::uint64_t ATagKey, const QString& ADefault) const {
    // By key, not by the tags line: a label with a blank would split a typed "!" item into a
    // wrong tag and a keyword.
    QStringList keys{QString::number(ATagKey)};
    // The tag's descendants follow it: tag 5 with descendants 7 and 9 gives "5,7,9".
    if (FTags)
        for (std::uint64_t k : FTags->DescendantTags(ATagKey))
            keys << QString::number(k);
    TSearchQueryItems items = TSearchQueryItems::Parse(FQuery.BuildFinalQuery(ADefault));
    // These items replace any tag or anytag item in the default query.
    items.Set(QStringLiteral("tag"), keys.join(QLatin1Char(',')));
    items.Set(QStringLiteral("anytag"), QStringLiteral("true"));
    return items.Join();
}

void TSearchViewVM::StartSelector(std::uint64_t ATagKey, bool ASystemTag, const QString& ADefault,
                                  const QString& AFixed) {
    FDefaultQuery = ADefault;
    FQuery.FixedQuery = AFixed;
    FCurrentTag = ATagKey;
    if (ATagKey != 0)
        FHost.SelectTagNode(ATagKey);
    // The filters come from the origin item of the query built with no typed text.
    const int filters = FiltersOfOrigin(FQuery.BuildFinalQuery(QString()));
    FResults.SetFilters(filters);
    // A user tag runs its tag query; a system tag or a default query runs the default text as a
    // plain query; neither leaves the waiting list.
    if (ATagKey != 0 && !ASystemTag) {
        Run(SelectorTagQuery(ATagKey, ADefault));
        FHost.SetQueryText(QString());
    } else if (ATagKey != 0 || !ADefault.isEmpty()) {
        FHost.SetQueryText(ADefault);
        RunPlain();
        FHost.SetQueryText(QString());
    } else {
        // A selector kept for the next choice starts without the last one's words.
        FHost.SetQueryText(QString());
        ShowWaiting();
    }
}

int TSearchViewVM::FiltersOfOrigin(const QString& AOriginFilter) {
    // An origin of "File,HTTP" lowers to "file,http" and gives dfFiles | dfWeb = 6; a query
    // without an origin gives 0.
    const QString origin = TSearchQueryItems::Parse(AOriginFilter).Value(QStringLiteral("origin")).toLower();
    int filters = 0;
    if (origin.contains(QLatin1String("file")))
        filters |= TResultListModel::dfFiles;
    if (origin.contains(QLatin1String("http")))
        filters |= TResultListModel::dfWeb;
    if (origin.contains(QLatin1String("note")))
        filters |= TResultListModel::dfNotes;
    return filters;
}
