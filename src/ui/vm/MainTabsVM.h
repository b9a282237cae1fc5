#pragma once

// TMainTabsVM: what the main window decides, without its widgets. It keeps the current tag and
// note that every view shares, chooses the view shown and what it is given, enables the
// window's actions, creates and deletes notes, zooms, and turns the background services'
// reports into the status line. The window (TfMainTabs) lays out the controls, implements
// IMainTabsHost for it and forwards its events here.
//
//   TMainTabsVM vm(host, &notes, &pump);
//   vm.SetView(TMainTabsVM::vwSearch, &searchView);   // one IvqMainView a view number
//   vm.InitializeLayout();                            // the recent-tags tag, then the search view
//   vm.Execute(maCreateBlank);                        // a new note, shown in the note view
//
// The current note and tag are held by key: one deleted meanwhile reads as none, so no view is
// ever handed a deleted object. Questions are modal (the host's nested event loop): keys are
// taken before asking and looked up again after.

#include "model/NoteDO.h"
#include "model/TagDO.h"
#include "ui/vm/MainView.h"
#include "ui/vm/NoteVM.h"

#include "core/Object.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class IPrefReader;
class IvqSyncState;
class TBaseCT2;
class TNoteMgr;
class TTagMgr;
class TvqMessagePump;

enum TMainAction {
    maDocDelete,
    maNavPrev,
    maNavNext,
    maDocInfo,
    maCreateBlank,
    maCreateTemplate,
    maCreateCopy,
    maCreateSelect,
    maFullScreen,
    maCapture,
    maCount
};

// What the presenter asks of its window.
class IMainTabsHost {
public:
    virtual ~IMainTabsHost() = default;
    // Shows the view's page alone and presses only its button.
    virtual void ShowPage(int AView) = 0;
    // The recent-notes bar: its tiles, top first, and whether it shows at all.
    virtual void ShowRecentNotes(const std::vector<TMRUTile>& ATiles, bool AVisible) = 0;
    virtual void SetStatusText(const QString& AText) = 0;
    // The enabling of the actions may have changed.
    virtual void ActionsChanged() = 0;
    // Puts the focus and a visible caret into the search box shortly (once the page shows).
    virtual void StartForceCaret() = 0;
    // Shows the window when hidden.
    virtual void ShowWindow() = 0;
    virtual void ToggleFullScreen() = 0;
    // Scales the content's fonts and pictures to APercent of their size.
    virtual void ApplyZoom(int APercent) = 0;

    // Yes or No to the question (an untranslated format with one argument).
    virtual bool Confirm(const QString& AFormat, const QString& AArg) = 0;
    virtual void ShowError(const std::exception& AError) = 0;
    virtual void ShowInfo(const QString& AText) = 0;
    // One of the objects, by display name; null when cancelled.
    virtual TvqDataObjectPtr SelectFrom(const std::vector<TvqDataObjectPtr>& AItems) = 0;
    // Ends the application.
    virtual void Quit() = 0;
};

// The payload of message 0: the key of the recent note clicked (the note itself may be deleted
// before the pump delivers the message).
class TvqMsgResultKey : public TObject {
public:
    explicit TvqMsgResultKey(uint64_t AKey) : Key(AKey) {}
    uint64_t Key;
};

class TMainTabsVM : public QObject {
    Q_OBJECT
public:
    enum TView { vwTags = 0, vwSearch = 1, vwNote = 2, vwGrab = 3, vwShare = 4, vwConfig = 5 };
    static constexpr int ViewCount = 6;
    static constexpr int ZoomMin = 80;
    static constexpr int ZoomMax = 150;
    static constexpr int ZoomIncrement = 5;
    // The status line changes at most this often during a stream of reports (a re-index).
    static constexpr int StatusIntervalMs = 250;
    static constexpr std::uint8_t MsgRecentNote = 0;
    static inline const QString PrefMRUToolbar = QStringLiteral("Pref.Ergonomics.MRUToolbar");

    // ANotes and APump may be null (a window without a library): nothing is current then and
    // nothing can be created.
    TMainTabsVM(IMainTabsHost& AHost, TNoteMgr* ANotes, TvqMessagePump* APump, QObject* AParent = nullptr);
    ~TMainTabsVM() override;

    void SetView(int AView, IvqMainView* AMainView);
    IvqMainView* View(int AView) const;
    // The preferences (the recent-notes bar's switch); null: the defaults.
    void SetPrefs(const IPrefReader* APrefs) { FPrefs = APrefs; }
    const IPrefReader* Prefs() const { return FPrefs; }
    // The global manager, whose transactions hold back the index requests.
    void SetGlobalMgr(TBaseCT2* AGlobal) { FGlobal = AGlobal; }
    // What the file channel is switched back to after a database-only save; null: off.
    void SetSyncState(const IvqSyncState* ASync) { FSync = ASync; }
    const IvqSyncState* SyncState() const { return FSync; }

    // Seams: the work queued by the parser and the indexer (0 while a service is missing), the
    // clock of the status texts and of their throttle, and the save behind the start-up index
    // reports (the note manager's save by default).
    std::function<int()> ParserQueued;
    std::function<int()> IndexerQueued;
    std::function<QDateTime()> Now;
    std::function<qint64()> ClockMs;
    std::function<void()> SaveIndexFlags;
    // A package file given on the command line (message 7) while no share view takes it: its
    // description (raises for a file that is no package) and its import (the key of its first
    // note). Unset: the file goes to the share view.
    std::function<QString(const QString&)> PackagePreview;
    std::function<uint64_t(const QString&)> PackageImport;

    // --- current note and tag -------------------------------------------------------------------
    TNote::Ptr CurNote() const;
    TTag::Ptr CurTag() const;
    void SetNote(TNote* ANote);
    void SetTag(TTag* ATag);
    void SetCurrentNote(TTag* ATag, TNote* ANote);
    void SetTabIndex(int AView);
    int TabIndex() const { return FTabIndex; }
    bool LayoutInitialized() const { return FLayoutInitialized; }

    // --- views ----------------------------------------------------------------------------------
    void InitializeLayout();
    void SwitchView(int AView, bool ARefresh);
    void DisplayGUI(int AView, bool ARefresh);
    // The view shown is given the current tag and note again.
    void RefreshView();
    // Every view saves what it holds (before the window closes, at shutdown).
    void LeaveAll();
    void ReleaseServices();
    // The window is about to close: the note view saves its note, the preferences view the
    // preferences (whichever is shown).
    void SaveBeforeClose();
    void Search(const QString& AQuery);
    void QueryTag(TTag* ATag);
    void SetResultList(const std::vector<std::pair<uint64_t, float>>& AList);
    void CloseApp(const QString& AText);
    // A key the window did not handle goes to the note view; true when it used it.
    bool RouteDocumentKey(int AKey, int AModifiers);

    // --- actions --------------------------------------------------------------------------------
    bool ActionEnabled(TMainAction AAction) const;
    void Execute(TMainAction AAction);
    // A new note from the source (null: blank) tagged with the current tag, made current and
    // shown in the note view; null when it failed (rolled back and shown).
    TNote::Ptr CreateNoteFrom(TNote* ASource);
    void DeleteCurrentNote();
    // The templates, sorted by name, to choose the source of a new note from.
    std::vector<TvqDataObjectPtr> TemplatesByName() const;

    // --- zoom -----------------------------------------------------------------------------------
    // One wheel step with Ctrl: up for a positive delta, down for a negative one.
    void ZoomStep(int ADelta);
    void ResetZoom();
    int ZoomPercent() const { return FZoom; }

    // --- recent-notes bar -----------------------------------------------------------------------
    bool RecentNotesVisible() const;
    void RebuildMRUToolbar();
    // A tile was clicked: handled through the message pump, after the click has returned.
    void OnMRUClick(uint64_t ANoteKey);
    void RefreshMRUToolbarHandler(TObject* AResult);

    // --- callbacks ------------------------------------------------------------------------------
    void OnResultChanged(TNote* ANote) { SetNote(ANote); }
    void OnResultDblClick(TNote* ANote);
    void OnTagChanged(TTag* ATag) { SetTag(ATag); }
    void OnTagCollectionChanged();
    void OnNoteInfoChanged();
    void OnImportFile(TObject* AResult);
    // Shows the package's description, asks, imports it and shows its first note.
    void ImportPackageFile(const QString& APath);
    // A parse result for the note: AApply stores it in the note (inside a transaction).
    void OnResourceParsed(uint64_t ANoteKey, const std::function<void(TNote&)>& AApply);
    void OnNoteIndexed(uint64_t ANoteKey);
    void OnTagIndexed(uint64_t ATagKey);
    // The start-up index: the object's mark cleared and saved to the database only.
    void OnIndexedSaveDBOnly(uint64_t AKey, bool AIsTag);

    // --- timers ---------------------------------------------------------------------------------
    // "<parser's queued work> > <indexer's>".
    QString ThreadStatsText() const;
    // Asks the indexer for the tags that need it unless work is queued or a transaction is
    // open; returns how many were asked for.
    int IndexRequests();

    // The status text waiting for the throttle, if any; FlushStatus shows it now.
    const QString& PendingStatus() const { return FPendingStatus; }
    void FlushStatus();

private:
    TNote::Ptr LiveNote(uint64_t AKey) const;
    TTag::Ptr LiveTag(uint64_t AKey) const;
    TTag::Ptr DefaultViewTag();
    TNote::Ptr DefaultTemplate() const;
    bool AnyTransaction() const;
    void ShowStatus(const QString& AText);
    QString IndexedText(const QString& ASeparator, const QString& AName) const;
    void CreateFromChosenTemplate();
    qint64 Clock() const;

    IMainTabsHost& FHost;
    TNoteMgr* FNotes;
    TvqMessagePump* FPump;
    const IPrefReader* FPrefs = nullptr;
    TBaseCT2* FGlobal = nullptr;
    const IvqSyncState* FSync = nullptr;
    std::array<IvqMainView*, ViewCount> FViews{};
    int FTabIndex = -1;
    uint64_t FNoteKey = 0;
    uint64_t FTagKey = 0;
    bool FLayoutInitialized = false;
    // The tag tree changed since the search view last showed it.
    bool FTagTreeChanged = false;
    int FZoom = 100;
    QString FPendingStatus;
    qint64 FLastStatusMs = -1;
    QTimer FStatusTimer;
};
