// The main window as it opens on the library.

#include "ShotTour.h"

VQ_SHOT_STEP("010-main-window", [](TShotContext& ACtx) { ACtx.Capture(QStringLiteral("010-main-window")); });
