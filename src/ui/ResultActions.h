#pragma once

// TvqResultActions: the result list's actions on the screen, over a TResultActionsVM. It gives the
// list of a TfDocResults its context menu (right click, the Menu key, Shift+F10) and the Delete
// key, takes files and texts dropped on the list, lets rows be dragged, and takes rows dropped on
// the nodes of the search view's tag tree. Everything it decides is the presenter's.
//
//   auto* actions = new TvqResultActions(results, tagView, notes, infra, dialogs, parent);
//   actions->MainTag = [&] { return vm.CurrentTag(); };
//   actions->OnOpenNote = [&](uint64_t AKey) { ... };   // Edit: the double-click handler

#include "ui/vm/ResultActionsVM.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class IvqDialogService;
class QAction;
class QMenu;
class QMimeData;
class TBaseCT2;
class TNoteMgr;
class TfDocResults;
class TfDocSearch;
class TfProgressDialog;

class TvqResultActions : public QObject, private IResultActionsHost {
    Q_OBJECT
public:
    // ATagView may be null (no tree takes rows); ADialogs null: the program's.
    TvqResultActions(TfDocResults& AResults, TfDocSearch* ATagView, TNoteMgr& ANotes, TBaseCT2* AInfra,
                     IvqDialogService* ADialogs, QObject* AParent = nullptr);
    ~TvqResultActions() override;

    TResultActionsVM& Presenter() { return FVM; }
    QAction* Action(TResultAction AAction) const { return FActions[size_t(AAction)]; }
    QMenu* Menu() const { return FMenu; }

    // The main window's current tag (0: none): where drops are filed.
    std::function<uint64_t()> MainTag;
    // Edit: the host's double-click handler.
    std::function<void(uint64_t AKey)> OnOpenNote;
    // The current note changed here (0: none): the host's result-changed callback.
    std::function<void(uint64_t AKey)> OnResultChanged;
    // The tag selector of "Add a tag"; by default the program's (or one of our own).
    std::function<TTag::Ptr()> AskTagOverride;

    // Each action shown and enabled as the selection allows.
    void UpdateActions();
    // The menu over the list at a point of the list's viewport; a point off the rows puts it at
    // the current row.
    void ShowMenu(QPoint AViewportPos, bool AAtCurrentRow);

    // What a drop on the list carries: the local files (folders included, the presenter skips
    // them), else the text. False when it carries neither.
    static bool ReadDrop(const QMimeData* AData, QStringList& APaths, QString& AText);
    // A presenter's question put through a dialog service: AArgs none, one, or a list of two.
    static bool AskConfirmWith(IvqDialogService& ADialogs, const QString& AFormat, const QVariant& AArgs);

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    // IResultActionsHost
    std::vector<uint64_t> SelectedKeys() const override;
    uint64_t CurrentKey() const override;
    uint64_t CurrentTag() const override;
    bool AskConfirm(const QString& AFormat, const QVariant& AArg) override;
    void ShowException(const std::exception& AError) override;
    void ShowInfo(const QString& AText) override;
    TvqDataObjectPtr SelectFromList(const std::vector<TvqDataObjectPtr>& AItems) override;
    TTag::Ptr AskTag() override;
    QString AskSaveFileName(const QString& ACaption, const QString& ADefaultName,
                            const QString& AFilter) override;
    void OpenNote(uint64_t AKey) override;
    void ResultChanged(uint64_t AKey) override;
    void RefreshTagNode(uint64_t ATagKey) override;
    void OpenFolder(const QString& APath) override;
    void StartProgress(int AMax, const QString& AFormat) override;
    void StepProgress() override;
    void StopProgress() override;

    void MakeActions();
    void PrepareTree();
    bool ListDragEvent(QEvent* AEvent);
    IvqDialogService& Dialogs() const;

    TfDocResults& FResults;
    TfDocSearch* FTagView;
    TNoteMgr& FNotes;
    IvqDialogService* FDialogs;
    TResultActionsVM FVM;
    std::array<QAction*, raCount> FActions{};
    QMenu* FMenu = nullptr;
    TfProgressDialog* FProgress = nullptr;
    QPointer<TfProgressDialog> FOwnProgress; // a child of the list's window
};
