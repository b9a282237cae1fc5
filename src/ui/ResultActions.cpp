/*
 * Binds the result list of a TfDocResults to a TResultActionsVM. It builds one QAction per
 * presenter action for the context menu and the shortcuts, filters the list's menu and drag
 * events, and lets the search view's tag tree take dragged rows. The presenter calls back through
 * the IResultActionsHost methods here for the selection, dialogs, progress and navigation. Drops
 * run on a zero-delay timer, after the drag has returned.
 */
#include "ui/ResultActions.h"

#include "core/LocaleMgr.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "platform/Shell.h"
#include "ui/DialogService.h"
#include "ui/DocResults.h"
#include "ui/DocSearch.h"
#include "ui/ProgressDialog.h"
#include "ui/TagSelect.h"
#include "ui/TagTreeView.h"
#include "ui/TreeViewVM.h"
#include "ui/WindowSlots.h"
#include "ui/vm/ResultListModel.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QUrl>

#include <algorithm>

TvqResultActions::TvqResultActions(TfDocResults& AResults, TfDocSearch* ATagView, TNoteMgr& ANotes,
                                   TBaseCT2* AInfra, IvqDialogService* ADialogs, QObject* AParent)
    : QObject(AParent), FResults(AResults), FTagView(ATagView), FNotes(ANotes), FDialogs(ADialogs),
      FVM(*this, ANotes, AInfra, AResults.Model()) {
    setObjectName(QStringLiteral("ResultActions"));
    // Must run before the UpdateActions call at the end, which sets the state of every entry of
    // FActions.
    MakeActions();

    TvqResultListView* list = FResults.List();
    // Rows are dragged out (onto a tag); files and texts are dropped in. Both go through the
    // filter below, never through the list's own moves.
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragDrop);
    list->setDefaultDropAction(Qt::CopyAction);
    list->setDropIndicatorShown(false);
    list->viewport()->setAcceptDrops(true);
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);

    // The states follow the selection at once: a key pressed right after a click must find them
    // up to date.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TvqResultActions::UpdateActions);
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TvqResultActions::UpdateActions);
    connect(&FResults.Model(), &QAbstractItemModel::modelReset, this, &TvqResultActions::UpdateActions);
    PrepareTree();
    UpdateActions();
}

TvqResultActions::~TvqResultActions() = default;

IvqDialogService& TvqResultActions::Dialogs() const {
    return FDialogs ? *FDialogs : VqDialogs();
}

void TvqResultActions::MakeActions() {
    TvqResultListView* list = FResults.List();
    FMenu = new QMenu(list);
    FMenu->setObjectName(QStringLiteral("pmResults"));
    FMenu->setAccessibleName(t(QStringLiteral("Result actions")));
    // In TResultAction order: entry i names action i.
    static const char* const names[raCount] = {"acResultDelete",    "acResultEdit",   "acResultAddTag",
                                               "acResultRemoveTag", "acResultAddFav", "acResultRemoveFav",
                                               "acResultResearch",  "acResultSaveAs"};
    for (int i = 0; i < raCount; ++i) {
        const auto a = TResultAction(i);
        auto* action = new QAction(t(TResultActionsVM::Caption(a)), this);
        action->setObjectName(QString::fromLatin1(names[i]));
        connect(action, &QAction::triggered, this, [this, a] {
            // Execute asks the presenter again (the list may have changed since the last update).
            FVM.Execute(a);
            UpdateActions();
        });
        FActions[size_t(i)] = action;
        // A separator before these four splits the menu into five groups: delete and edit, tags,
        // favourites, research, and save.
        if (a == raAddTag || a == raAddFavorite || a == raResearchNote || a == raSaveAs)
            FMenu->addSeparator();
        FMenu->addAction(action);
    }
    // Delete while the list has the focus (Enter opens the row through the list itself).
    QAction* del = FActions[raDelete];
    del->setShortcut(QKeySequence::Delete);
    // Works only while the list or one of its children has the focus, so Delete pressed elsewhere
    // in the window is not taken.
    del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    list->addAction(del);
    // The menu from the keyboard, at the current row.
    auto* menuKey = new QAction(this);
    menuKey->setObjectName(QStringLiteral("acResultMenu"));
    menuKey->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    menuKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The point is ignored, because AAtCurrentRow places the menu at the current row.
    connect(menuKey, &QAction::triggered, this, [this] { ShowMenu({}, true); });
    list->addAction(menuKey);
}

void TvqResultActions::UpdateActions() {
    const auto states = FVM.States();
    for (int i = 0; i < raCount; ++i) {
        FActions[size_t(i)]->setVisible(states[size_t(i)].Visible);
        FActions[size_t(i)]->setEnabled(states[size_t(i)].Enabled);
    }
}

void TvqResultActions::ShowMenu(QPoint AViewportPos, bool AAtCurrentRow) {
    TvqResultListView* list = FResults.List();
    QPoint at = AViewportPos;
    // Keyboard requests and right clicks below the last row both go to the current row. A row
    // starting at x 0 with its centre at y 30 opens the menu at (24, 30); with no current row, the
    // menu opens at (8, 8).
    if (AAtCurrentRow || !list->indexAt(at).isValid()) {
        const QRect row = list->visualRect(list->currentIndex());
        at = row.isValid() ? QPoint(row.left() + 24, row.center().y()) : QPoint(8, 8);
    }
    UpdateActions();
    FMenu->popup(list->viewport()->mapToGlobal(at));
}

// --- drops ---------------------------------------------------------------------------------------

bool TvqResultActions::ReadDrop(const QMimeData* AData, QStringList& APaths, QString& AText) {
    APaths.clear();
    AText.clear();
    if (!AData)
        return false;
    QString otherUrl;
    // Every local file is kept. Of the other URLs only the first is remembered, and it serves as
    // text for a drop with no files and no text of its own.
    for (const QUrl& url : AData->urls()) {
        if (url.isLocalFile())
            APaths << url.toLocalFile();
        else if (otherUrl.isEmpty())
            otherUrl = url.toString();
    }
    if (!APaths.isEmpty())
        return true;
    AText = AData->hasText() ? AData->text() : otherUrl;
    // Whitespace-only text counts as nothing, so a drop of "  " is refused.
    return !AText.trimmed().isEmpty();
}

bool TvqResultActions::ListDragEvent(QEvent* AEvent) {
    // Serves DragEnter, DragMove and Drop alike, so the cursor's accept or refuse matches what a
    // drop would do. The cast holds because both drag events derive from QDropEvent.
    auto* e = static_cast<QDropEvent*>(AEvent);
    QStringList paths;
    QString text;
    // Rows dragged over their own list go nowhere.
    if (e->mimeData()->hasFormat(TResultListModel::NoteKeysMime) || !ReadDrop(e->mimeData(), paths, text) ||
        !FVM.CanDrop()) {
        e->ignore();
        return true;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    if (AEvent->type() == QEvent::Drop) {
        // Imported once the drop has returned: the file manager is not kept waiting while the
        // question is open.
        QTimer::singleShot(0, this, [this, paths, text] { FVM.Drop(paths, text); });
    }
    return true;
}

bool TvqResultActions::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // The list and its viewport are watched. Only the events below are looked at: while the
    // window goes the list goes first, and its last events must not reach a list half destroyed.
    const QEvent::Type type = AEvent->type();
    if (type != QEvent::ContextMenu && type != QEvent::DragEnter && type != QEvent::DragMove &&
        type != QEvent::Drop)
        return QObject::eventFilter(AWatched, AEvent);
    TvqResultListView* list = FResults.List();
    switch (type) {
    case QEvent::ContextMenu: {
        auto* e = static_cast<QContextMenuEvent*>(AEvent);
        const bool mouse = e->reason() == QContextMenuEvent::Mouse;
        const QPoint pos =
            AWatched == list->viewport() ? e->pos() : list->viewport()->mapFrom(list, e->pos());
        // A mouse request opens at the pointer; any other reason, such as the Menu key, opens at
        // the current row.
        ShowMenu(pos, !mouse);
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        // Drag events reach both the list and its viewport. Only the viewport's are handled here;
        // the list's pass on.
        if (AWatched == list->viewport())
            return ListDragEvent(AEvent);
        break;
    default:
        break;
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TvqResultActions::PrepareTree() {
    if (!FTagView)
        return;
    TvqTagTreeView* view = FTagView->View();
    TTreeViewVM::PrepareTreeViewForDrop(view);
    // The tree shows a proxy over its model, so the index is mapped to the source before the key
    // is read.
    auto tagAt = [view](const QModelIndex& AProxyIndex) -> uint64_t {
        TvqTagTree& tree = view->Tree();
        return tree.Model().KeyAt(tree.Proxy().mapToSource(AProxyIndex));
    };
    view->OnCanDrop = [this, tagAt](const QModelIndex& AIndex, const QMimeData* AData) {
        // Only rows dragged from a result list are taken; files and texts dropped on the tree are
        // refused here.
        return AData && AData->hasFormat(TResultListModel::NoteKeysMime) &&
               FVM.CanAssignPrimaryTag(tagAt(AIndex));
    };
    view->OnDrop = [this, tagAt](const QModelIndex& AIndex, const QMimeData* AData) {
        const std::vector<uint64_t> keys =
            TResultListModel::DecodeKeys(AData->data(TResultListModel::NoteKeysMime));
        const uint64_t tag = tagAt(AIndex);
        QTimer::singleShot(0, this, [this, keys, tag] { FVM.AssignPrimaryTag(keys, tag); });
    };
}

// --- IResultActionsHost --------------------------------------------------------------------------

std::vector<uint64_t> TvqResultActions::SelectedKeys() const {
    // From the selection's ranges: listing the selected rows through the selection model costs
    // a search of every range per row, too much for thousands of ticked rows.
    std::vector<int> rows;
    // Overlapping ranges can list a row twice; the sort and unique below leave each row once, in
    // ascending order.
    for (const QItemSelectionRange& r : FResults.List()->selectionModel()->selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const TResultListModel& model = FResults.Model();
    std::vector<uint64_t> keys;
    keys.reserve(rows.size());
    for (int row : rows)
        if (const uint64_t k = model.KeyAt(row))
            keys.push_back(k);
    return keys;
}

uint64_t TvqResultActions::CurrentKey() const {
    return FResults.CurrentKey();
}

uint64_t TvqResultActions::CurrentTag() const {
    // 0 when the host has not set MainTag.
    return MainTag ? MainTag() : 0;
}

bool TvqResultActions::AskConfirm(const QString& AFormat, const QVariant& AArg) {
    return AskConfirmWith(Dialogs(), AFormat, AArg);
}

bool TvqResultActions::AskConfirmWith(IvqDialogService& ADialogs, const QString& AFormat,
                                      const QVariant& AArgs) {
    auto isNumber = [](const QVariant& V) {
        // Only a plain int counts as a number; any other type, a qint64 or a double included, is
        // passed as text.
        return V.typeId() == QMetaType::Int;
    };
    if (!AArgs.isValid())
        return ADialogs.AskConfirm(AFormat);
    if (AArgs.typeId() != QMetaType::QVariantList)
        return isNumber(AArgs) ? ADialogs.AskConfirm(AFormat, AArgs.toInt())
                               : ADialogs.AskConfirm(AFormat, AArgs.toString());
    // A list picks the overload from its values: {3, "Work"} calls AskConfirm(format, 3, "Work"),
    // and {5} is handled as 5 alone.
    const QVariantList args = AArgs.toList();
    if (args.size() == 1)
        return AskConfirmWith(ADialogs, AFormat, args[0]);
    if (args.size() != 2)
        return ADialogs.AskConfirm(AFormat);
    const QVariant &a = args[0], &b = args[1];
    if (isNumber(a) && isNumber(b))
        return ADialogs.AskConfirm(AFormat, a.toInt(), b.toInt());
    if (isNumber(a))
        return ADialogs.AskConfirm(AFormat, a.toInt(), b.toString());
    if (isNumber(b))
        return ADialogs.AskConfirm(AFormat, a.toString(), b.toInt());
    return ADialogs.AskConfirm(AFormat, a.toString(), b.toString());
}

void TvqResultActions::ShowException(const std::exception& AError) {
    Dialogs().ShowException(AError);
}

void TvqResultActions::ShowInfo(const QString& AText) {
    Dialogs().ShowInfo(&FResults, AText);
}

TvqDataObjectPtr TvqResultActions::SelectFromList(const std::vector<TvqDataObjectPtr>& AItems) {
    return Dialogs().SelectFromList(&FResults, AItems);
}

TTag::Ptr TvqResultActions::AskTag() {
    // The override comes first, then the program's shared tag selector. Only when the registry has
    // no such window is a selector of our own made on the stack, parented to the results' window.
    if (AskTagOverride)
        return AskTagOverride();
    if (TvqWindowRegistry* windows = VqWindows())
        if (auto* select = windows->As<TfTagSelect>(TvqWindow::TagSelect))
            return select->SelectTag(nullptr);
    TfTagSelect select(FNotes.TagMgr(), &FNotes, FResults.window());
    return select.SelectTag(nullptr);
}

QString TvqResultActions::AskSaveFileName(const QString& ACaption, const QString& ADefaultName,
                                          const QString& AFilter) {
    const QString proposed = QDir(TvqShell::UserDocumentsFolder()).filePath(ADefaultName);
    return Dialogs().AskSaveFileName(&FResults, ACaption, proposed, AFilter);
}

void TvqResultActions::OpenNote(uint64_t AKey) {
    if (OnOpenNote)
        OnOpenNote(AKey);
}

void TvqResultActions::ResultChanged(uint64_t AKey) {
    FResults.ShowCurrent(AKey);
    if (OnResultChanged)
        OnResultChanged(AKey);
}

void TvqResultActions::RefreshTagNode(uint64_t ATagKey) {
    if (FTagView)
        TTagVM::Instance().RefreshNode(FTagView->View()->Tree(), ATagKey);
}

void TvqResultActions::OpenFolder(const QString& APath) {
    TvqShell::OpenFile(APath);
}

void TvqResultActions::StartProgress(int AMax, const QString& AFormat) {
    // Cleared first, so a registry window found now takes the place of any dialog from an earlier
    // run.
    FProgress = nullptr;
    if (TvqWindowRegistry* windows = VqWindows())
        FProgress = windows->As<TfProgressDialog>(TvqWindow::Progress);
    // Without a registry window, one dialog of our own is made once and reused. FOwnProgress
    // becomes null if the list's window destroys it, and the next run then makes another.
    if (!FProgress) {
        if (!FOwnProgress)
            FOwnProgress = new TfProgressDialog(FResults.window());
        FProgress = FOwnProgress;
    }
    FProgress->Start(0, AMax, AFormat);
    // Start shows the raw format through Update, so the label is replaced here by the format
    // filled in at 0 of AMax, the same way CounterCallback fills in later steps.
    FProgress->Label()->setText(t(AFormat, 0, AMax));
}

void TvqResultActions::StepProgress() {
    if (FProgress)
        FProgress->CounterCallback();
}

void TvqResultActions::StopProgress() {
    if (FProgress)
        FProgress->Stop();
    // Forgotten, so later steps do nothing. The dialog is only hidden, not destroyed, and is kept
    // for the next run.
    FProgress = nullptr;
}
