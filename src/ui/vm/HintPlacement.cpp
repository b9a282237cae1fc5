/*
 * Places a hint panel at the mouse, shifting it left or above when it would leave the form.
 */
#include "ui/vm/HintPlacement.h"

namespace {
constexpr int CRightInset = 16;
constexpr int CAboveGap = 4;
} // namespace

TvqHintPlacement VqPlaceHint(QPoint AMouse, QSize AForm, QSize APanel) {
    TvqHintPlacement p;
    int x = AMouse.x();
    int y = AMouse.y();
    if (x + APanel.width() > AForm.width())
        x = AForm.width() - APanel.width() - CRightInset;
    if (x < 0)
        x = 0;
    if (y + APanel.height() > AForm.height()) {
        y -= APanel.height() + CAboveGap;
        p.CalloutDown = true;
    }
    p.TopLeft = QPoint(x, y);
    return p;
}
