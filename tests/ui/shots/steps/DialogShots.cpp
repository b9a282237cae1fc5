// The pop-ups of the dialog service over the main window's content area.

#include "ShotTour.h"

#include "ui/DialogService.h"

// The step name is also the name of the picture that CaptureModal takes.
VQ_SHOT_STEP("020-info-popup", [](TShotContext& ACtx) {
    ACtx.CaptureModal(QStringLiteral("020-info-popup"), [&] {
        // A null parent leaves the placement to the dialog service. The text is passed as one
        // UTF-8 string.
        ACtx.Dialogs.ShowInfo(nullptr,
                              QString::fromUtf8("Failed to synchronize.\xC2\xA4Your shared folder may "
                                                "not be up to date.\xC2\xA4Please try to resync "
                                                "manually or relaunch the application later."));
    });
});

VQ_SHOT_STEP("030-input-popup", [](TShotContext& ACtx) {
    ACtx.CaptureModal(QStringLiteral("030-input-popup"), [&] {
        // The answer would land in value, which is dropped when the lambda returns, so nothing is
        // created from it.
        QString value;
        ACtx.Dialogs.AskInputString(nullptr, QStringLiteral("Name of the new tag"), value,
                                    QStringLiteral("Projects"));
    });
});
