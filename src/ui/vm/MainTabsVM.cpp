/*
 * Runs the main window's tabbed views without their widgets: which view is shown, the current tag
 * and note, which actions are enabled, note creation and deletion, zoom, the recent-notes bar and
 * a throttled status line fed by parser and indexer callbacks. The current tag and note are kept
 * as keys and resolved on each read, so a deleted object reads as none. Views register by number
 * through SetView; SwitchView has the view left save itself, shows the page, hands the new view
 * the tag and note, and then rebuilds the recent-notes bar and the host's actions. Callable
 * members such as ClockMs, Now, PackagePreview, PackageImport, SaveIndexFlags, ParserQueued and
 * IndexerQueued replace the default behaviour when they are set.
 */
#include "ui/vm/MainTabsVM.h"

#include "core/Exception.h"
#include "core/LocaleMgr.h"
#include "core/MessagePump.h"
#include "core/Prefs.h"
#include "model/NoteCT.h"
#include "model/NoteLinkDO.h"
#include "model/TagCT.h"
#include "persistence/BaseCT.h"

#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>

namespace {

// The note manager's file channel is off for the lifetime of the guard; afterwards it is what
// the synchronisation set-up gives, whatever way the scope is left. A save that raised must not
// leave synchronisation silently without its data files.
class TFilerOffGuard {
public:
    // The channel goes off as soon as the guard is built, before any save in its scope.
    TFilerOffGuard(TBaseCT2& AMgr, const IvqSyncState* ASync) : FMgr(AMgr), FSync(ASync) {
        FMgr.DisableFilerDAL();
    }
    // With no sync state, or one that is not synchronised, the channel stays off after the scope.
    ~TFilerOffGuard() {
        if (FSync && FSync->IsSynchronised())
            FMgr.EnableFilerDAL(FSync->SyncFolder());
    }
    TFilerOffGuard(const TFilerOffGuard&) = delete;
    TFilerOffGuard& operator=(const TFilerOffGuard&) = delete;

private:
    TBaseCT2& FMgr;
    const IvqSyncState* FSync;
};

} // namespace

TMainTabsVM::TMainTabsVM(IMainTabsHost& AHost, TNoteMgr* ANotes, TvqMessagePump* APump, QObject* AParent)
    : QObject(AParent), FHost(AHost), FNotes(ANotes), FPump(APump) {
    // The single-shot timer only delivers the status text that ShowStatus held back during a
    // burst.
    FStatusTimer.setSingleShot(true);
    connect(&FStatusTimer, &QTimer::timeout, this, [this] { FlushStatus(); });
}

TMainTabsVM::~TMainTabsVM() = default;

// A number outside 0..ViewCount−1 is ignored; a null view unregisters that slot.
void TMainTabsVM::SetView(int AView, IvqMainView* AMainView) {
    if (AView >= 0 && AView < ViewCount)
        FViews[static_cast<std::size_t>(AView)] = AMainView;
}

IvqMainView* TMainTabsVM::View(int AView) const {
    return AView >= 0 && AView < ViewCount ? FViews[static_cast<std::size_t>(AView)] : nullptr;
}

qint64 TMainTabsVM::Clock() const {
    if (ClockMs)
        return ClockMs();
    // Without an injected clock: milliseconds since the first call, from one timer shared by every
    // instance.
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// --- current note and tag ---------------------------------------------------------------------

TNote::Ptr TMainTabsVM::LiveNote(uint64_t AKey) const {
    // Key 0 and a missing note manager both give null; a deleted note counts as gone, so a stale
    // key never shows it.
    if (!FNotes || !AKey)
        return nullptr;
    auto n = FNotes->Note(AKey);
    return n && !n->IsDeleted() ? n : nullptr;
}

TTag::Ptr TMainTabsVM::LiveTag(uint64_t AKey) const {
    if (!FNotes || !AKey)
        return nullptr;
    auto tag = FNotes->TagMgr().Tag(AKey);
    return tag && !tag->IsDeleted() ? tag : nullptr;
}

TNote::Ptr TMainTabsVM::CurNote() const {
    return LiveNote(FNoteKey);
}

TTag::Ptr TMainTabsVM::CurTag() const {
    return LiveTag(FTagKey);
}

void TMainTabsVM::SetNote(TNote* ANote) {
    const uint64_t key = ANote && !ANote->IsDeleted() ? ANote->Key() : 0;
    // Returns early only when the key is unchanged and is either 0 or still resolves to a live
    // note; otherwise the key is stored and the shown view gets it again.
    if (key == FNoteKey && (key == 0 || CurNote()))
        return;
    FNoteKey = key;
    RefreshView();
}

void TMainTabsVM::SetTag(TTag* ATag) {
    // Only the actions follow; the shown view is not refreshed with the new tag.
    FTagKey = ATag && !ATag->IsDeleted() ? ATag->Key() : 0;
    FHost.ActionsChanged();
}

void TMainTabsVM::SetCurrentNote(TTag* ATag, TNote* ANote) {
    // Both keys change without the shown view being told; only the recent-notes bar and the
    // actions follow.
    FTagKey = ATag && !ATag->IsDeleted() ? ATag->Key() : 0;
    FNoteKey = ANote && !ANote->IsDeleted() ? ANote->Key() : 0;
    RebuildMRUToolbar();
    FHost.ActionsChanged();
}

void TMainTabsVM::SetTabIndex(int AView) {
    // Asking for the tab already shown refreshes it, because SwitchView ignores that case.
    if (AView == FTabIndex)
        RefreshView();
    else
        SwitchView(AView, false);
}

// --- views ------------------------------------------------------------------------------------

void TMainTabsVM::InitializeLayout() {
    // Runs once; the search view then starts on the recent tag when there is one.
    if (FLayoutInitialized)
        return;
    if (FNotes)
        if (auto recent = FNotes->TagMgr().TagRecent())
            FTagKey = recent->Key();
    SwitchView(vwSearch, true);
    FLayoutInitialized = true;
}

TTag::Ptr TMainTabsVM::DefaultViewTag() {
    if (!FNotes)
        return nullptr;
    // Order of choice: the research tag, then the first live tag of the recent-tags list, else
    // none.
    if (auto research = FNotes->TagMgr().GetResearchTag(); research && !research->IsDeleted())
        return research;
    for (uint64_t key : FNotes->Prefs().MRUKeys(TTagMgr::MRUList))
        if (auto tag = LiveTag(key))
            return tag;
    return nullptr;
}

void TMainTabsVM::SwitchView(int AView, bool ARefresh) {
    // Asking for the view already shown does nothing, so callers that need a full reload set
    // FTabIndex to −1 first, as DisplayGUI, CreateNoteFrom and RefreshMRUToolbarHandler do.
    if (AView < 0 || AView >= ViewCount || AView == FTabIndex)
        return;
    // What the view left holds is saved first (the share view's and the preferences' settings,
    // the note being edited).
    if (IvqMainView* left = View(FTabIndex))
        left->Leave();
    FTabIndex = AView;
    // The note view's media stops on every switch, including one to the note view itself.
    if (IvqMainView* note = View(vwNote))
        note->StopMedia();
    FHost.ShowPage(AView);

    TTag::Ptr tag = CurTag();
    // Only a refreshing switch to the search view without a live tag picks a default, which then
    // becomes the current tag.
    if (AView == vwSearch && ARefresh && !tag) {
        tag = DefaultViewTag();
        FTagKey = tag ? tag->Key() : 0;
    }
    const TNote::Ptr note = CurNote();
    if (IvqMainView* view = View(AView)) {
        // A tag-tree change recorded by OnTagCollectionChanged reloads the search view's tree only
        // once that view is shown.
        if (AView == vwSearch && FTagTreeChanged) {
            view->ReloadTagTree();
            FTagTreeChanged = false;
        }
        view->ShowWith(tag.get(), note.get(), ARefresh);
    }
    if (AView == vwSearch)
        FHost.StartForceCaret();
    RebuildMRUToolbar();
    FHost.ActionsChanged();
}

void TMainTabsVM::DisplayGUI(int AView, bool ARefresh) {
    // The −1 forces SwitchView to run even when AView is already shown.
    FTabIndex = -1;
    SwitchView(AView, ARefresh);
    FHost.ShowWindow();
}

void TMainTabsVM::RefreshView() {
    if (IvqMainView* view = View(FTabIndex)) {
        const TTag::Ptr tag = CurTag();
        const TNote::Ptr note = CurNote();
        view->ShowWith(tag.get(), note.get(), false);
    }
    RebuildMRUToolbar();
    FHost.ActionsChanged();
}

void TMainTabsVM::SaveBeforeClose() {
    // Only the note and configuration views hold edits that must be saved before closing.
    if (FTabIndex == vwNote || FTabIndex == vwConfig)
        if (IvqMainView* view = View(FTabIndex))
            view->Leave();
}

void TMainTabsVM::LeaveAll() {
    for (IvqMainView* view : FViews)
        if (view)
            view->Leave();
}

void TMainTabsVM::ReleaseServices() {
    for (IvqMainView* view : FViews)
        if (view)
            view->ReleaseServices();
}

void TMainTabsVM::Search(const QString& AQuery) {
    // The switch does not refresh, so the view keeps its state until the query runs.
    SwitchView(vwSearch, false);
    if (IvqMainView* view = View(vwSearch))
        view->Search(AQuery);
}

void TMainTabsVM::QueryTag(TTag* ATag) {
    SwitchView(vwSearch, false);
    if (IvqMainView* view = View(vwSearch))
        view->QueryTag(ATag);
}

void TMainTabsVM::SetResultList(const std::vector<std::pair<uint64_t, float>>& AList) {
    if (IvqMainView* view = View(vwSearch))
        view->SetResultList(AList);
}

void TMainTabsVM::CloseApp(const QString& AText) {
    FHost.ShowInfo(AText);
    FHost.Quit();
}

bool TMainTabsVM::RouteDocumentKey(int AKey, int AModifiers) {
    IvqMainView* view = View(vwNote);
    // False unless the note tab is shown and its view takes the key.
    return FTabIndex == vwNote && view && view->RouteDocumentKey(AKey, AModifiers);
}

// --- actions ----------------------------------------------------------------------------------

TNote::Ptr TMainTabsVM::DefaultTemplate() const {
    const TTag::Ptr tag = CurTag();
    // The tag's default template key must resolve to a live note that is still a template.
    if (!tag || !tag->DefNoteTempl())
        return nullptr;
    auto tmpl = LiveNote(tag->DefNoteTempl());
    return tmpl && tmpl->IsTemplate() ? tmpl : nullptr;
}

bool TMainTabsVM::ActionEnabled(TMainAction AAction) const {
    const bool search = FTabIndex == vwSearch;
    const IvqMainView* noteView = View(vwNote);
    switch (AAction) {
    case maCreateBlank:
    case maCreateSelect:
        return search && CurTag();
    case maCreateTemplate:
        return search && CurTag() && DefaultTemplate();
    case maCreateCopy:
    case maDocInfo:
        return (search || FTabIndex == vwNote) && CurNote();
    case maDocDelete: {
        const TNote::Ptr note = CurNote();
        return search && note && !note->IsSystem();
    }
    case maNavPrev:
        return FTabIndex == vwNote && noteView && noteView->HistoryPosition() > 0;
    case maNavNext:
        // Example: with 3 history entries, position 2 disables "next"; an empty history never
        // enables it.
        return FTabIndex == vwNote && noteView && noteView->HistoryPosition() < noteView->HistoryCount() - 1;
    case maFullScreen:
    case maCapture:
        return true;
    case maCount:
        break;
    }
    return false;
}

void TMainTabsVM::Execute(TMainAction AAction) {
    // Because of this check the navigation cases below never get a null note view.
    if (!ActionEnabled(AAction))
        return;
    switch (AAction) {
    case maDocDelete:
        DeleteCurrentNote();
        break;
    case maNavPrev:
        View(vwNote)->NavigatePrev();
        FHost.ActionsChanged();
        break;
    case maNavNext:
        View(vwNote)->NavigateNext();
        FHost.ActionsChanged();
        break;
    case maCreateBlank:
        CreateNoteFrom(nullptr);
        break;
    case maCreateCopy:
        CreateNoteFrom(CurNote().get());
        break;
    case maCreateTemplate:
        CreateNoteFrom(DefaultTemplate().get());
        break;
    case maCreateSelect:
        CreateFromChosenTemplate();
        break;
    case maFullScreen:
        FHost.ToggleFullScreen();
        break;
    case maDocInfo: // the note information view takes it
    case maCapture: // kept for its key; screen capture is the grabber's
    case maCount:
        break;
    }
}

std::vector<TvqDataObjectPtr> TMainTabsVM::TemplatesByName() const {
    std::vector<TvqDataObjectPtr> items;
    if (!FNotes)
        return items;
    for (const auto& o : *FNotes->Notes)
        if (auto* n = static_cast<TNote*>(o.get()); n->IsTemplate() && !n->IsDeleted())
            items.push_back(o);
    // A stable sort keeps templates with equal names in collection order.
    std::stable_sort(items.begin(), items.end(), [](const TvqDataObjectPtr& A, const TvqDataObjectPtr& B) {
        return QString::localeAwareCompare(A->DisplayName(), B->DisplayName()) < 0;
    });
    return items;
}

void TMainTabsVM::CreateFromChosenTemplate() {
    const TvqDataObjectPtr chosen = FHost.SelectFrom(TemplatesByName());
    // Null: the user cancelled the choice.
    if (!chosen)
        return;
    // The choice was modal: the template may have gone meanwhile.
    if (const TNote::Ptr tmpl = LiveNote(chosen->Key()))
        CreateNoteFrom(tmpl.get());
}

TNote::Ptr TMainTabsVM::CreateNoteFrom(TNote* ASource) {
    if (!FNotes)
        return nullptr;
    const TNote::Ptr current = CurNote();
    // A copy is a note made from the current note itself; it gets "Copy of" in its title.
    const bool isCopy = ASource && current && ASource->Key() == current->Key();
    TNote::Ptr note;
    try {
        TvqCTTransaction txn(*FNotes);
        // A resource's body is its downloaded content, rebuilt by the parser: a copy of it
        // starts empty under the same title.
        const bool resource = ASource && ASource->IsResource();
        // A resource is never passed as the source; a template or another note is.
        note = FNotes->CreateNote(ASource && !resource ? ASource : nullptr, true);
        if (resource)
            note->SetDocTitle(ASource->DocTitle());
        // Titles: no source gives "New note", the current note gives "Copy of X", a template gives
        // "New X", and any other note keeps its copied title.
        if (!ASource)
            note->SetDocTitle(t(QStringLiteral("New note")));
        else if (isCopy)
            note->SetDocTitle(t(QStringLiteral("Copy of %s"), note->DocTitle()));
        else if (ASource->IsTemplate())
            note->SetDocTitle(t(QStringLiteral("New %s"), note->DocTitle()));
        TTag::Ptr tag = CurTag();
        // With no current tag the new note goes to the unclassified tag, when that exists.
        if (!tag)
            tag = FNotes->TagMgr().TagUnclassified();
        if (tag)
            note->AddTag(true, tag.get());
        txn.Commit();
    } catch (const std::exception& e) {
        // Rolled back by the guard; nothing was made current.
        FHost.ShowError(e);
        return nullptr;
    }
    // Reached only after a commit; −1 forces the note view to reload even when it is already
    // shown.
    FNoteKey = note->Key();
    FTabIndex = -1;
    SwitchView(vwNote, true);
    if (IvqMainView* view = View(vwNote))
        view->TakeFocus();
    return note;
}

void TMainTabsVM::DeleteCurrentNote() {
    const TNote::Ptr note = CurNote();
    if (!note || !FNotes)
        return;
    const uint64_t key = note->Key();
    // Cancelling the question changes nothing, not even the view.
    if (!FHost.Confirm(QStringLiteral("Delete %s ?"), note->DisplayName()))
        return;
    // The question ran a nested event loop: the note may be gone already.
    if (const TNote::Ptr live = LiveNote(key)) {
        try {
            TvqCTTransaction txn(*FNotes);
            // The delete and its commit happen together; a failure rolls back, is shown and leaves
            // the current key and the view untouched.
            FNotes->DeleteNote(live.get());
            txn.Commit();
        } catch (const std::exception& e) {
            FHost.ShowError(e);
            return;
        }
    }
    // The key is cleared only when the note deleted is still the current one.
    if (FNoteKey == key)
        FNoteKey = 0;
    RefreshView();
}

// --- zoom -------------------------------------------------------------------------------------

void TMainTabsVM::ZoomStep(int ADelta) {
    const int before = FZoom;
    // Only the sign of ADelta counts; each step moves by ZoomIncrement and is clamped to
    // ZoomMin..ZoomMax.
    if (ADelta > 0 && FZoom < ZoomMax)
        FZoom = std::min(ZoomMax, FZoom + ZoomIncrement);
    else if (ADelta < 0 && FZoom > ZoomMin)
        FZoom = std::max(ZoomMin, FZoom - ZoomIncrement);
    if (FZoom != before)
        FHost.ApplyZoom(FZoom);
    // A held-back status report is dropped so that it cannot overwrite the zoom text moments
    // later.
    FPendingStatus.clear();
    FStatusTimer.stop();
    // The zoom text is shown even when a limit left the zoom unchanged.
    FHost.SetStatusText(t(QStringLiteral("Zoom: %d %%"), FZoom));
}

void TMainTabsVM::ResetZoom() {
    // ApplyZoom runs only when the zoom really changes.
    if (FZoom != 100) {
        FZoom = 100;
        FHost.ApplyZoom(FZoom);
    }
    FHost.SetStatusText(t(QStringLiteral("Zoom: %d %%"), FZoom));
}

// --- recent-notes bar -------------------------------------------------------------------------

bool TMainTabsVM::RecentNotesVisible() const {
    // With no preferences object the bar counts as switched on.
    return FNotes && FTabIndex == vwNote && (!FPrefs || FPrefs->GetBool(PrefMRUToolbar, true));
}

void TMainTabsVM::RebuildMRUToolbar() {
    const bool visible = RecentNotesVisible();
    // A hidden bar gets an empty list; visibility also guarantees FNotes is non-null here.
    FHost.ShowRecentNotes(visible ? TNoteVM::BuildMRUToolbar(*FNotes) : std::vector<TMRUTile>{}, visible);
}

void TMainTabsVM::OnMRUClick(uint64_t ANoteKey) {
    // The bar is rebuilt by the handler: never inside the click of one of its own tiles.
    auto result = std::make_unique<TvqMsgResultKey>(ANoteKey);
    // Without a message pump the click is handled at once.
    if (!FPump) {
        RefreshMRUToolbarHandler(result.get());
        return;
    }
    FPump->PostMessage(MsgRecentNote, std::move(result),
                       TvqMsgHandler::Bind(this, &TMainTabsVM::RefreshMRUToolbarHandler));
}

void TMainTabsVM::RefreshMRUToolbarHandler(TObject* AResult) {
    // A result of another type, or a note gone meanwhile, is ignored.
    auto* r = dynamic_cast<TvqMsgResultKey*>(AResult);
    if (!r)
        return;
    const TNote::Ptr note = LiveNote(r->Key);
    if (!note)
        return;
    FNoteKey = note->Key();
    // −1 forces the note view to reload with the clicked note.
    FTabIndex = -1;
    SwitchView(vwNote, true);
}

// --- callbacks --------------------------------------------------------------------------------

void TMainTabsVM::OnResultDblClick(TNote* ANote) {
    // SetNote refreshes the search view first, and the switch then loads the note view.
    SetNote(ANote);
    SwitchView(vwNote, true);
}

void TMainTabsVM::OnTagCollectionChanged() {
    // The note view reloads its tree at once; the search view waits until it is shown.
    FTagTreeChanged = true;
    if (IvqMainView* view = View(vwNote))
        view->ReloadTagTree();
}

void TMainTabsVM::OnNoteInfoChanged() {
    if (IvqMainView* view = View(vwNote))
        view->NoteInfoChanged();
}

void TMainTabsVM::OnImportFile(TObject* AResult) {
    auto* path = dynamic_cast<TvqMsgResultString*>(AResult);
    if (!path)
        return;
    // Both package hooks set: import after a confirmation; otherwise the share view takes the
    // file.
    if (PackagePreview && PackageImport) {
        ImportPackageFile(path->Value);
        return;
    }
    DisplayGUI(vwShare, true);
    if (IvqMainView* view = View(vwShare))
        view->ImportPackage(path->Value);
}

void TMainTabsVM::ImportPackageFile(const QString& APath) {
    FHost.ShowWindow();
    QString description;
    try {
        // Any failure to read the package shows the same generic message, not the error raised.
        description = PackagePreview(APath);
    } catch (const std::exception&) {
        FHost.ShowError(EvqError("Unknown file format"));
        return;
    }
    // A double-clicked file is no order to change the library: the user sees what comes first.
    if (!FHost.Confirm(QStringLiteral("Import the notes of this package?¤¤%s"), description.trimmed()))
        return;
    // The key of a note from the package; 0, or a note gone meanwhile, shows no note.
    uint64_t first = 0;
    try {
        first = PackageImport(APath);
    } catch (const std::exception& e) {
        FHost.ShowError(e);
        return;
    }
    OnTagCollectionChanged();
    if (const TNote::Ptr note = LiveNote(first)) {
        SetNote(note.get());
        SwitchView(vwNote, true);
    }
}

bool TMainTabsVM::AnyTransaction() const {
    // True when the note manager, the tag manager or the global manager has a transaction open.
    return FNotes && (FNotes->InTransaction() || FNotes->TagMgr().InTransaction() ||
                      (FGlobal && FGlobal->InTransaction()));
}

void TMainTabsVM::OnResourceParsed(uint64_t ANoteKey, const std::function<void(TNote&)>& AApply) {
    const TNote::Ptr note = LiveNote(ANoteKey);
    if (!note)
        return;
    if (AApply) {
        // An outer transaction is left to its owner: neither saved nor rolled back here.
        const bool own = !AnyTransaction();
        try {
            if (own)
                FNotes->StartTransaction();
            AApply(*note);
            if (own)
                FNotes->SaveTransaction();
        } catch (const std::exception& e) {
            if (own && FNotes->InTransaction())
                FNotes->RollbackTransaction();
            // Parsing failures go to the status line, not to a dialog.
            ShowStatus(QString::fromUtf8(e.what()));
            return;
        }
    }
    const TNote::Ptr current = CurNote();
    // For the current note, its result row is refreshed, and the note view only when it is shown
    // and the note is a resource.
    if (current && current->Key() == ANoteKey) {
        if (IvqMainView* search = View(vwSearch))
            search->ResultNoteChanged(ANoteKey, false);
        if (FTabIndex == vwNote && note->IsResource())
            RefreshView();
        return;
    }
    if (IvqMainView* search = View(vwSearch))
        search->ResultNoteChanged(ANoteKey, true);
    // Another note: when the current note links to it, the note view selects that link.
    if (current)
        for (const auto& o : FNotes->IdxLinksByFrom.Lookup(current->Key()))
            if (auto* link = static_cast<TNoteLink*>(o.get());
                !link->IsDeleted() && link->ToId() == ANoteKey) {
                if (IvqMainView* view = View(vwNote))
                    view->SelectLinkTo(ANoteKey);
                break;
            }
}

QString TMainTabsVM::IndexedText(const QString& ASeparator, const QString& AName) const {
    // Example: the short date and time, then ": Tag Work indexed" for a tag named Work.
    const QDateTime now = Now ? Now() : QDateTime::currentDateTime();
    return QLocale().toString(now, QLocale::ShortFormat) + ASeparator + AName + QLatin1Char(' ') +
           t(QStringLiteral("indexed"));
}

void TMainTabsVM::OnNoteIndexed(uint64_t ANoteKey) {
    const TNote::Ptr note = LiveNote(ANoteKey);
    if (!note)
        return;
    ShowStatus(IndexedText(QStringLiteral(": "), note->DisplayName()));
    if (FTabIndex == vwNote)
        if (IvqMainView* view = View(vwNote))
            view->NoteIndexed(ANoteKey);
}

void TMainTabsVM::OnTagIndexed(uint64_t ATagKey) {
    const TTag::Ptr tag = LiveTag(ATagKey);
    if (!tag)
        return;
    ShowStatus(IndexedText(QStringLiteral(": Tag "), tag->DisplayName()));
}

void TMainTabsVM::OnIndexedSaveDBOnly(uint64_t AKey, bool AIsTag) {
    if (!FNotes)
        return;
    TNote::Ptr note;
    TTag::Ptr tag;
    if (AIsTag) {
        if (!(tag = LiveTag(AKey)))
            return;
        tag->SetIndexNeeded(false);
    } else {
        if (!(note = LiveNote(AKey)))
            return;
        // The mark is cleared in memory only when it is set.
        if (note->HasAttrBit(naIndexNeeded))
            note->ClearIndexNeeded();
    }
    // Inside an open transaction nothing is written here.
    if (!AnyTransaction()) {
        // These marks belong to this device: they reach the database, not the data files the
        // other devices read.
        TFilerOffGuard filerOff(*FNotes, FSync);
        try {
            if (SaveIndexFlags)
                SaveIndexFlags();
            else
                FNotes->SaveTransaction();
        } catch (const std::exception&) {
            // The mark stays set in the database: the object is indexed again at the next start.
        }
    }
    if (tag)
        ShowStatus(IndexedText(QStringLiteral(": Tag "), tag->DisplayName()));
    else
        ShowStatus(IndexedText(QStringLiteral(": "), note->DisplayName()));
}

// --- status line and timers -------------------------------------------------------------------

void TMainTabsVM::ShowStatus(const QString& AText) {
    // Example: with the last text shown 300 ms ago, this text is held and the timer fires
    // StatusIntervalMs − 300 ms later.
    const qint64 now = Clock();
    if (FLastStatusMs < 0 || now - FLastStatusMs >= StatusIntervalMs) {
        FPendingStatus.clear();
        FStatusTimer.stop();
        FLastStatusMs = now;
        FHost.SetStatusText(AText);
        return;
    }
    // A burst of reports: only the latest is shown, when the interval is over.
    FPendingStatus = AText;
    // A running timer is not restarted, so a steady stream of reports cannot keep delaying the
    // display.
    if (!FStatusTimer.isActive())
        FStatusTimer.start(int(StatusIntervalMs - (now - FLastStatusMs)));
}

void TMainTabsVM::FlushStatus() {
    FStatusTimer.stop();
    // Nothing held back: the timer only stops, and the last-shown time stays as it was.
    if (FPendingStatus.isEmpty())
        return;
    FLastStatusMs = Clock();
    FHost.SetStatusText(FPendingStatus);
    FPendingStatus.clear();
}

QString TMainTabsVM::ThreadStatsText() const {
    const int parser = ParserQueued ? ParserQueued() : 0;
    const int indexer = IndexerQueued ? IndexerQueued() : 0;
    // Example: "3 > 0" for three parser jobs and an empty indexer queue; a missing hook counts as
    // 0.
    return QString::number(parser) + QStringLiteral(" > ") + QString::number(indexer);
}

int TMainTabsVM::IndexRequests() {
    // Runs only when idle: no transaction open and both queues empty; otherwise it returns 0.
    if (!FNotes || AnyTransaction())
        return 0;
    if ((ParserQueued && ParserQueued() > 0) || (IndexerQueued && IndexerQueued() > 0))
        return 0;
    std::vector<uint64_t> keys;
    for (const auto& o : *FNotes->TagMgr().Tags)
        if (auto* tag = static_cast<TTag*>(o.get()); !tag->IsDeleted() && tag->IndexNeeded())
            keys.push_back(tag->Key());
    // Keys are collected first and handed to the indexer afterwards; the count returned is the
    // number of tags handed over.
    for (uint64_t key : keys)
        FNotes->Indexer().RebuildTag(key);
    return int(keys.size());
}
