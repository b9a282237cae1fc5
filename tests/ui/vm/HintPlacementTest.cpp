/*
 * Checks that VqPlaceHint keeps a hint panel inside its form. It puts the panel at the mouse when
 * it fits, otherwise shifts it left or lifts it above the mouse with the callout pointing down.
 */
#include "ui/vm/HintPlacement.h"

#include <gtest/gtest.h>

TEST(HintPlacement, StaysInsideItsForm) {
    const QSize form(600, 400), panel(200, 104);
    // The bottom-right case works out as x = 600 - 200 - 16 = 384 and y = 390 - 104 - 4 = 282,
    // because 390 + 104 runs past the form's height of 400.
    struct TCase {
        const char* Name;
        QSize Form;
        QPoint Mouse;
        QPoint TopLeft;
        bool Down;
    } cases[] = {
        {"at the mouse", form, {50, 60}, {50, 60}, false},
        {"right edge: ends 16 inside", form, {500, 60}, {600 - 200 - 16, 60}, false},
        {"exactly fits on the right", form, {400, 60}, {400, 60}, false},
        {"left of the form", form, {-30, 60}, {0, 60}, false},
        {"form narrower than the panel", {150, 400}, {10, 60}, {0, 60}, false},
        {"bottom: above the mouse, callout down", form, {50, 350}, {50, 350 - 104 - 4}, true},
        {"exactly fits at the bottom", form, {50, 296}, {50, 296}, false},
        {"bottom right corner", form, {590, 390}, {384, 390 - 108}, true},
    };
    for (const TCase& c : cases) {
        const TvqHintPlacement p = VqPlaceHint(c.Mouse, c.Form, panel);
        EXPECT_EQ(p.TopLeft, c.TopLeft) << c.Name;
        EXPECT_EQ(p.CalloutDown, c.Down) << c.Name;
    }
}
