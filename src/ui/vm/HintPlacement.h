#pragma once

#include <QPoint>
#include <QSize>

// Where a hint panel goes in its form, all in the form's coordinates: at the mouse, moved left so
// that it ends 16 pixels inside a form it would pass on the right, never left of the form, and
// above the mouse (its callout then pointing down) when it would pass the bottom.
struct TvqHintPlacement {
    QPoint TopLeft;
    bool CalloutDown = false;
};

TvqHintPlacement VqPlaceHint(QPoint AMouse, QSize AForm, QSize APanel);
