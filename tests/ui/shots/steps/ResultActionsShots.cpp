// The result list's actions: the context menu over several selected notes, the question before
// they are deleted, and the progress of a drop of many files.

#include "ShotTour.h"

#include "app/SuperCT.h"
#include "model/NoteCT.h"
#include "ui/DocResults.h"
#include "ui/DocSelect.h"
#include "ui/MainTabs.h"
#include "ui/ProgressDialog.h"
#include "ui/ResultActions.h"
#include "ui/WindowSlots.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QScreen>

#include <algorithm>

namespace {

// The search view listing some notes, the first three selected.
TfDocSelect* ViewWithSelection(TShotContext& ACtx) {
    ACtx.Main.SwitchView(TfMainTabs::vwSearch, false);
    auto* view = ACtx.Main.ViewContainer(TfMainTabs::vwSearch)->findChild<TfDocSelect*>();
    if (!view || !view->ResultActions())
        return nullptr;
    TResultListModel& model = view->Results();
    if (model.rowCount() < 3) {
        // The list of a few notes of the library, given as a result list: a keyword could find
        // fewer than three in a generated library.
        std::vector<std::pair<std::uint64_t, float>> list;
        if (auto* notes = dynamic_cast<TNoteMgr*>(ACtx.Super.Manager(TNoteMgr::RegistryName)))
            for (const auto& o : *notes->Notes) {
                auto* note = static_cast<TNote*>(o.get());
                if (note->IsVisible() && !note->IsDeleted() && !note->IsResource() && list.size() < 12)
                    list.emplace_back(note->Key(), float(12 - list.size()));
            }
        view->SetResultList(list);
    }
    ACtx.Settle();
    if (model.rowCount() < 3)
        return nullptr;
    QItemSelectionModel* sel = view->ResultsView()->List()->selectionModel();
    sel->select(QItemSelection(model.index(0), model.index(2)), QItemSelectionModel::ClearAndSelect);
    sel->setCurrentIndex(model.index(0), QItemSelectionModel::NoUpdate);
    view->ResultsView()->List()->setFocus();
    return view;
}

} // namespace

VQ_SHOT_STEP("064-result-menu", [](TShotContext& ACtx) {
    TfDocSelect* view = ViewWithSelection(ACtx);
    if (!view)
        return;
    TvqResultActions* actions = view->ResultActions();
    QWidget* viewport = view->ResultsView()->List()->viewport();
    const QRect row = view->ResultsView()->List()->visualRect(view->Results().index(1));
    // A pop-up closes as soon as the tour's window is not the one the pointer grabbed: the menu
    // is held open as a plain window for the picture, then made a pop-up again.
    QMenu* menu = actions->Menu();
    actions->UpdateActions();
    const Qt::WindowFlags flags = menu->windowFlags();
    menu->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    // Kept on the screen, as a pop-up places itself.
    QPoint at = viewport->mapToGlobal(QPoint(row.left() + 60, row.center().y()));
    const QRect screen = viewport->screen()->availableGeometry();
    at.setX(std::max(screen.left(), std::min(at.x(), screen.right() - menu->sizeHint().width())));
    menu->move(at);
    menu->show();
    ACtx.Capture(QStringLiteral("064-result-menu"));
    menu->hide();
    menu->setWindowFlags(flags);
});

VQ_SHOT_STEP("065-result-delete-question", [](TShotContext& ACtx) {
    TfDocSelect* view = ViewWithSelection(ACtx);
    if (!view)
        return;
    // Captured, then answered No: nothing is deleted.
    ACtx.CaptureModal(QStringLiteral("065-result-delete-question"),
                      [&] { view->ResultActions()->Action(raDelete)->trigger(); });
});

VQ_SHOT_STEP("066-result-drop-progress", [](TShotContext& ACtx) {
    TvqWindowRegistry* windows = VqWindows();
    auto* progress = windows ? windows->As<TfProgressDialog>(TvqWindow::Progress) : nullptr;
    if (!progress)
        return;
    // The window a drop of 20 files shows, held at the fifth.
    progress->Start(0, 20, QStringLiteral("Importing file %d on %d..."));
    for (int i = 0; i < 5; ++i)
        progress->CounterCallback();
    ACtx.Capture(QStringLiteral("066-result-drop-progress"));
    progress->Stop();
});
