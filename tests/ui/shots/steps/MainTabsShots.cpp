// The main window zoomed to its largest, and the note view with the recent-notes bar.

#include "ShotTour.h"

#include "ui/MainTabs.h"

VQ_SHOT_STEP("012-main-window-zoomed", [](TShotContext& ACtx) {
    TMainTabsVM& vm = ACtx.Main.Presenter();
    while (vm.ZoomPercent() < TMainTabsVM::ZoomMax)
        vm.ZoomStep(1);
    ACtx.Capture(QStringLiteral("012-main-window-zoomed"));
    vm.ResetZoom();
});

VQ_SHOT_STEP("014-note-view-recent-notes", [](TShotContext& ACtx) {
    const int before = ACtx.Main.TabIndex();
    ACtx.Main.SwitchView(TfMainTabs::vwNote, true);
    ACtx.Capture(QStringLiteral("014-note-view-recent-notes"));
    ACtx.Main.SwitchView(before, false);
});
