#pragma once
// The note editor: the editor control (rtMain) under a tabbed toolbar ("Style", "Highlighters",
// "Organizers", "Search") with the common strip (info, save, undo, web report), the meta strip
// that edits a comment or a web address, and a hint callout over the text. What it decides is
// TDocEditVM's; the window lays out the controls and forwards their events.
//
//   TfDocEdit edit(VqDialogs(), &notes);
//   edit.SetCurNote(note.get());    // the note shown before is saved first
//
// Until the note view wraps it, it is also the main window's view 2 (IvqMainView): shown with the
// window's current note and saved when the view is left.
#include "spell/SpellResultRouter.h"
#include "ui/vm/DocEditVM.h"
#include "ui/vm/MainView.h"
#include "ui/vm/MultiCastEvent.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class IPrefReader;
class IvqDialogService;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class TNoteMgr;
class TRichTextVM;
class TvqRichTextEdit;

// Opens addresses with the desktop's handler (QDesktopServices: an argument list, no shell).
class TvqDesktopOpener : public IvqUrlOpener {
public:
    void OpenUrl(const QUrl& AUrl) override;
};

class TfDocEdit : public QWidget, public IvqMainView, public IFormElement, private IDocEditHost {
    Q_OBJECT
public:
    // Every command of the toolbar, the menu and the keys.
    enum TCommand {
        cmStyleH1,
        cmStyleH2,
        cmStyleN0,
        cmStyleN1,
        cmStyleC1, // buttons: current paragraph
        cmKeyH1,
        cmKeyH2,
        cmKeyN0,
        cmKeyN1,
        cmKeyC1, // F1..F5, menu: selection
        cmBold,
        cmItalic,
        cmUnderline,
        cmAlignLeft,
        cmAlignCenter,
        cmAlignRight, // buttons: selection
        cmMenuAlignLeft,
        cmMenuAlignCenter,
        cmMenuAlignRight, // menu: current paragraph
        cmSepNone,
        cmSepDash,
        cmSepDot,
        cmListStyle,
        cmUncheck,
        cmCheck,
        cmCritical,
        cmImportant,
        cmWeightCritical,
        cmWeightImportant,
        cmWeightNormal,
        cmWeightNoIndex,
        cmNoteLink,
        cmWebLink,
        cmHighlight1,
        cmHighlight2,
        cmHighlight3,
        cmHighlight4,
        cmComment,
        cmClear,
        cmAddComment,
        cmAddLink,
        cmShowChecked,
        cmSortItems,
        cmDeleteChecked,
        cmNextChapter,
        cmPrevChapter,
        cmSearch,
        cmSearchPrev,
        cmSearchNext,
        cmSearchClear,
        cmFind,
        cmInfo,
        cmSave,
        cmUndo,
        cmWebReport,
        cmCut,
        cmCopy,
        cmPaste,
        cmGroup,
        cmExpand,
        cmNewVersion,
        cmSpellCheck,
        cmCount
    };
    static inline const QString PrefExtendedMenus = QStringLiteral("Pref.Ergonomics.ExtendedMenus");
    static inline const QString PrefBackgroundColor = QStringLiteral("RichText.BackgroundColor");
    static constexpr int DefaultFontSize = 14;

    // ADialogs null: the program's dialog service (VqDialogs(), looked up when needed). ANotes
    // null: notes are shown but never saved. APresets: the program's editor presets (null: the
    // note manager's preferences).
    TfDocEdit(IvqDialogService* ADialogs, TNoteMgr* ANotes, QWidget* AParent = nullptr,
              TRichTextVM* APresets = nullptr);
    ~TfDocEdit() override;

    TDocEditVM& VM() { return *FVM; }
    TvqRichTextEdit* Editor() const { return rtMain; }
    QMenu* ContextMenu() const { return pmEdit; }
    QWidget* MetaStrip() const { return FMetaStrip; }
    QLineEdit* MetaBox() const { return edMeta; }
    QLabel* HintCallout() const { return FHint; }
    QTabWidget* Toolbar() const { return FTabs; }
    QLineEdit* SearchBox() const { return edSearch; }
    QComboBox* DictionaryList() const { return cbDictionary; }
    QMenu* SpellingMenu() const { return FSpellingMenu; }
    QMenu* ToolsMenu() const { return FToolsMenu; }
    QToolButton* Button(TCommand ACommand) const { return FButtons[std::size_t(ACommand)]; }
    QAction* Action(TCommand ACommand) const { return FActions[std::size_t(ACommand)]; }
    // Runs a command as its button, menu item or key would.
    void Execute(TCommand ACommand);

    // --- the note
    void SetCurNote(TNote* ANote);
    TNote::Ptr GetCurNote() const { return FVM->CurNote(); }
    void RefreshView();
    bool SaveNote();
    void SetPreview(bool AValue);
    bool Preview() const { return FVM->Preview(); }
    void SetInspectorMode(bool AValue);
    bool GetInspectorMode() const { return FVM->InspectorMode(); }
    // The opener of addresses (tests record it); not owned.
    void SetOpener(IvqUrlOpener* AOpener) { FOpener = AOpener ? AOpener : &FDesktopOpener; }
    // The preferences read at creation and on RefreshView (null: the defaults).
    void SetPrefs(const IPrefReader* APrefs);
    // The spell checker and the router of its results (not owned; null: no spelling, the toggle
    // is disabled). Results for other notes than the one shown are ignored.
    void SetSpellServices(IvqSpellChecker* AChecker, TSpellResultRouter* ARouter);
    // The search tools of the "Tools" menu (not owned; null: no menu).
    void SetTools(TToolsMgr* ATools);
    // The note selector of the "link" button, opened on a tag. Unset: a list of the tag's notes.
    std::function<TNote::Ptr(TTag*, QWidget*)> NoteSelector;
    std::function<void(TNote*)>& DelegateIllustrationChanged() { return FVM->DelegateIllustrationChanged; }
    void SetIllustration(uint64_t AKey, int AIndex, const QString& AText);
    // Fills the "Spelling" menu for the caret's place (hidden when it is on no misspelt word).
    void FillSpellingMenu();

    std::function<void(TvqRichText&)>& DelegateParaChanged() { return FVM->DelegateParaChanged; }
    std::function<void(TNote&)>& DelegateNoteSaved() { return FVM->DelegateNoteSaved; }
    // Subscribers show the note raised (a clicked note link, when no master view takes it).
    TvqMultiCastEvent& OnNoteChanged() { return FOnNoteChanged; }
    // The view that hosts the editor and navigates between notes (the note view, the main window).
    IvqMainView* MasterForm() const { return FMasterForm; }
    void SetMasterForm(IvqMainView* AMaster) { FMasterForm = AMaster; }
    // A clicked note link: the host shows that note. Unset: OnNoteChanged is raised with it.
    std::function<void(uint64_t)> OnOpenNote;

    // --- IvqMainView (view 2 of the main window)
    void ShowWith(TTag* ATag, TNote* ANote, bool ARefresh) override;
    void Leave() override;
    void TakeFocus() override;
    bool RouteDocumentKey(int AKey, int AModifiers) override;
    void ReleaseServices() override;
    // --- IFormElement
    uint64_t ElementNoteKey() const override;
    void ElementRefresh() override { RefreshView(); }

    // Follows the caret: pressed buttons and enabled commands.
    void UpdateToolbar();
    void UpdateActions();

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    // Hidden with its window (closed, sent to the tray) or its page: the note is saved.
    void hideEvent(QHideEvent* AEvent) override;

private:
    // IDocEditHost
    bool Confirm(const QString& AFormat, const QString& AArg) override;
    void ShowError(const std::exception& AError) override;
    IvqUrlOpener& Opener() override { return *FOpener; }
    void OpenNote(uint64_t ANoteKey) override;
    void ShowMetaStrip(const QString& AText, bool ACursorAtEnd) override;
    void HideMetaStrip() override;
    void FocusEditor() override;
    TNote::Ptr ChooseNote(TTag* ATag) override;
    void RefreshHost() override;

    void BuildToolbar();
    void BuildToolsMenu();
    void FillDictionaryList();
    void BuildMetaStrip();
    void BuildMenu();
    void WireEditor();
    void ApplyPrefs();
    void OnHoverMeta(TvqRTMeta* AMeta, int AX, int AY);
    void OnSpecialKey(int AKey, Qt::KeyboardModifiers AModifiers);

    IvqDialogService& Dialogs() const;

    IvqDialogService* FDialogs;
    TNoteMgr* FNotes;
    const IPrefReader* FPrefs = nullptr;
    std::unique_ptr<TRichTextVM> FOwnPresets;
    TRichTextVM* FPresets = nullptr;
    TvqDesktopOpener FDesktopOpener;
    IvqUrlOpener* FOpener = &FDesktopOpener;
    IvqMainView* FMasterForm = nullptr;
    TvqMultiCastEvent FOnNoteChanged{"DocEdit.OnNoteChanged"};

    TvqRichTextEdit* rtMain = nullptr;
    std::unique_ptr<TDocEditVM> FVM;
    QTabWidget* FTabs = nullptr;
    QWidget* FToolPanel = nullptr;
    QWidget* FMetaStrip = nullptr;
    QLineEdit* edMeta = nullptr;
    QLineEdit* edSearch = nullptr;
    QCheckBox* cbCaseSensitive = nullptr;
    QComboBox* cbDictionary = nullptr;
    QMenu* FSpellingMenu = nullptr;
    QMenu* FToolsMenu = nullptr;
    TSpellResultRouter::TSubscription FSpellSubscription;
    QLabel* FHint = nullptr;
    QMenu* pmEdit = nullptr;
    std::array<QMenu*, 6> FExtendedMenus{};
    std::array<QToolButton*, cmCount> FButtons{};
    std::array<QAction*, cmCount> FActions{};
    bool FSaving = false;
    bool FUpdatingToolbar = false;
};
