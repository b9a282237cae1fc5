#pragma once

// TfDocSelect: the search view (view 1 of the main window) and, in selector mode, the body of
// the note selector. The query box with its clear button, the extended-search pane, the
// hierarchical box, the note-creation panel, the tag tree (TfDocSearch) and the results
// (TfDocResults); what it decides is TSearchViewVM's.
//
//   TfDocSelect view(ctx, parent);                 // ctx: managers, search, web engine, prefs
//   main.SetView(TfMainTabs::vwSearch, &view, &view);
//   TNote::Ptr n = TfDocSelect::SelectNote(ctx, tag, "origin=note", {}, parent); // modal

#include "model/NoteDO.h"
#include "model/TagDO.h"
#include "ui/WindowSlots.h"
#include "ui/vm/MainView.h"
#include "ui/vm/ResultActionsVM.h"
#include "ui/vm/SearchViewVM.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class IPrefReader;
class IvqDialogService;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class TNoteMgr;
class TTag;
class TTagMgr;
class TBaseCT2;
class TWebEngineSvc;
class TfDocResults;
class TfDocSearch;
class TvqResultActions;

// What a search view needs; the program fills it from its services.
struct TDocSelectContext {
    TNoteMgr* Notes = nullptr;
    TTagMgr* Tags = nullptr; // required
    ISearchRunner* Runner = nullptr;
    const ISearchTagSource* TagSource = nullptr;
    TWebEngineSvc* Web = nullptr;
    const IPrefReader* Prefs = nullptr;
    IvqDialogService* Dialogs = nullptr; // null: the program's
    // The result list's actions: the controller of the research note (null: the note manager),
    // the package writer of "Save as" (null hides it), and the callbacks of the resources made
    // from files dropped on the list.
    TBaseCT2* Infra = nullptr;
    std::shared_ptr<IvqNoteExporter> Exporter;
    TResourceCallbacks ResourceCallbacks;
};

class TfNoteSelector;

class TfDocSelect : public QWidget, public IvqMainView, private ISearchViewHost {
    friend class TfNoteSelector;

    Q_OBJECT
public:
    // The file types of the extended pane, in their order: caption and number.
    struct TFileTypeBox {
        const char* Caption;
        int Type;
    };
    static const std::array<TFileTypeBox, 12> FileTypeBoxes;

    explicit TfDocSelect(const TDocSelectContext& AContext, QWidget* AParent = nullptr);
    ~TfDocSelect() override;

    // The note selector made for one choice (the program keeps one, TfNoteSelector, in its window
    // slots). The note chosen with "Accept", null for any other close.
    static TNote::Ptr SelectNote(const TDocSelectContext& AContext, TTag* ATag, const QString& ADefaultQuery,
                                 const QString& AFixedQuery, QWidget* AParent = nullptr);

    TSearchViewVM& Presenter() { return *FVM; }
    TResultListModel& Results() { return *FModel; }
    TfDocResults* ResultsView() const { return FResults; }
    TfDocSearch* TagView() const { return FTags; }
    // The result list's menu, keys and drops; null without a note manager.
    TvqResultActions* ResultActions() const { return FActions; }
    QLineEdit* QueryBox() const { return FQuery; }
    QWidget* ExtendedPane() const { return FPane; }
    QWidget* CreationPanel() const { return FCreation; }
    QCheckBox* HierarchicalBox() const { return FHierarchical; }

    // The main window's create actions, shown as buttons of the creation panel.
    void SetCreateActions(const QList<QAction*>& AActions);
    // Selector mode: no creation panel, single selection without check boxes.
    void SetSelectorMode(bool ASelector);
    // The host's callbacks (the main window): the current note or tag changed, a note opened.
    std::function<void(TNote*)> OnResultChanged;
    std::function<void(TNote*)> OnResultDblClick;
    std::function<void(TTag*)> OnTagChanged;

    // IvqMainView
    void ShowWith(TTag* ATag, TNote* ANote, bool ARefresh) override;
    void TakeFocus() override;
    void ReleaseServices() override;
    void ReloadTagTree() override;
    void Search(const QString& AQuery) override;
    void QueryTag(TTag* ATag) override;
    void SetResultList(const std::vector<std::pair<uint64_t, float>>& AList) override;
    void ResultNoteChanged(uint64_t ANoteKey, bool AAdd) override;

private:
    // ISearchViewHost
    QString QueryText() const override;
    void SetQueryText(const QString& AText) override;
    void SelectQueryText() override;
    bool PaneOpen() const override;
    void SetPaneOpen(bool AOpen) override;
    TExtendedFields ExtendedFields() const override;
    std::vector<std::uint64_t> CheckedTags() const override;
    void ShowSearching(bool AOn) override;
    void SelectTagNode(std::uint64_t AKey) override;
    std::uint64_t FilterTree(const QString& AText) override;
    void ShowCurrentNote(std::uint64_t AKey) override;
    void ShowError(const QString& AText) override;

    QWidget* MakePane();
    void FillDocTypes();
    void OpenNote(std::uint64_t AKey);
    TNote::Ptr NoteOf(std::uint64_t AKey) const;
    TTag::Ptr TagOf(std::uint64_t AKey) const;
    IvqDialogService& Dialogs() const;

    TDocSelectContext FCtx;
    std::unique_ptr<IResultNoteSource> FSource;
    std::unique_ptr<TResultListModel> FModel;
    std::unique_ptr<TSearchViewVM> FVM;
    QLineEdit* FQuery = nullptr;
    QToolButton* FClear = nullptr;
    QToolButton* FExtended = nullptr;
    QWidget* FPane = nullptr;
    QSpinBox* FAge = nullptr;
    QLineEdit* FAuthor = nullptr;
    std::vector<QCheckBox*> FFileTypes;
    QComboBox* FDocType = nullptr;
    QPushButton* FWebSearch = nullptr;
    QCheckBox* FHierarchical = nullptr;
    QWidget* FCreation = nullptr;
    TfDocSearch* FTags = nullptr;
    TfDocResults* FResults = nullptr;
    TvqResultActions* FActions = nullptr;
    bool FTreeBuilt = false;
};

// The note selector: a modal window over a selector-mode view, made once and used for every choice.
//
//   TfNoteSelector selector(ctx);
//   TNote::Ptr n = selector.Select(tag, "origin=note", {}, mainWindow);
class TfNoteSelector : public QDialog, public IvqServiceHolder {
public:
    explicit TfNoteSelector(const TDocSelectContext& AContext, QWidget* AParent = nullptr);
    // Starts afresh on ATag with the queries, shown over AOver's window when it has no parent of
    // its own. The note chosen with "Accept" (looked up again: it may have been deleted while the
    // window was open), null for any other close.
    TNote::Ptr Select(TTag* ATag, const QString& ADefaultQuery, const QString& AFixedQuery,
                      QWidget* AOver = nullptr);
    TfDocSelect* View() const { return FView; }
    void ReleaseServices() override;

private:
    TfDocSelect* FView = nullptr;
};
