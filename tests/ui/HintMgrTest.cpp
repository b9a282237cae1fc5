// Hints on real widgets: mouse events sent to the controls, the panel looked at.

#include "ui/HintMgr.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// A control with mouse handlers of its own.
class TOwnHandlers : public QPushButton {
public:
    using QPushButton::QPushButton;
    // Count how often each handler override ran, so tests can check that the hint manager still
    // lets the events reach the control.
    int Enters = 0, Leaves = 0, Moves = 0;

protected:
    // Each override counts and then calls the QPushButton handler, so the button's normal
    // behaviour is kept.
    void enterEvent(QEnterEvent* AEvent) override {
        ++Enters;
        QPushButton::enterEvent(AEvent);
    }
    void leaveEvent(QEvent* AEvent) override {
        ++Leaves;
        QPushButton::leaveEvent(AEvent);
    }
    void mouseMoveEvent(QMouseEvent* AEvent) override {
        ++Moves;
        QPushButton::mouseMoveEvent(AEvent);
    }
};

// Sends a synthetic enter event carrying the point in control, window and screen coordinates; the
// default point is (5, 5).
void Enter(QWidget* AControl, QPoint ALocal = {5, 5}) {
    QEnterEvent e(ALocal, AControl->mapTo(AControl->window(), ALocal),
                  AControl->mapToGlobal(QPointF(ALocal)));
    QApplication::sendEvent(AControl, &e);
}

// A leave event carries no position, so a plain QEvent is enough.
void Leave(QWidget* AControl) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(AControl, &e);
}

// Sends a move with no button held, the kind that only reaches a control with mouse tracking on.
void Move(QWidget* AControl, QPoint ALocal) {
    QMouseEvent e(QEvent::MouseMove, ALocal, AControl->mapToGlobal(QPointF(ALocal)), Qt::NoButton,
                  Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(AControl, &e);
}

// Hints is declared first, so it is destroyed after Form and the button that Form owns as its
// parent.
struct THints : ::testing::Test {
    TvqHintMgr Hints;
    QWidget Form;
    TOwnHandlers* Button = new TOwnHandlers(QStringLiteral("Up"), &Form);

    void SetUp() override {
        Form.resize(600, 400);
        Button->setGeometry(10, 10, 80, 30);
        Form.show();
    }
    // The panel is a top-level window, so its position is global and is mapped back into form
    // coordinates here.
    QPoint PanelInForm() { return Form.mapFromGlobal(Hints.Panel()->pos()); }
    bool Shown() { return Hints.Panel()->isVisible(); }
};

} // namespace

// The button sits at (10, 10) in the form. An enter at (5, 6) is therefore the form point (15,
// 16), where the panel's top-left corner is expected. The hint text must also become the button's
// accessible description. The panel must be a parentless, frameless window at 0.8 opacity that
// ignores input and focus. Leaving must hide it and clear the current binding.
TEST_F(THints, AHintShowsWhereTheMouseEntersAndGoesWhenItLeaves) {
    Hints.SetControlHint(Button, QStringLiteral("Move link up"));
    EXPECT_EQ(Button->accessibleDescription(), QStringLiteral("Move link up"));
    Enter(Button, {5, 6});
    ASSERT_TRUE(Shown());
    TvqHintPanel* panel = Hints.Panel();
    EXPECT_EQ(panel->Text(), QStringLiteral("Move link up"));
    EXPECT_EQ(PanelInForm(), QPoint(15, 16));
    EXPECT_EQ(panel->size(), QSize(200, 104));
    EXPECT_NEAR(panel->windowOpacity(), 0.8, 0.01);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(panel->parent(), nullptr);
    EXPECT_EQ(Hints.CurrentForm(), &Form);
    EXPECT_EQ(Button->Enters, 1) << "the control's own handler runs after the hint's work";
    Leave(Button);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(Hints.CurrentBinding(), nullptr);
    EXPECT_EQ(Button->Leaves, 1);
}

// In follow mode the panel tracks mouse moves, which needs mouse tracking on the button. The
// button covers the whole 600 by 400 form. Near the right edge the panel is expected at x 384.
// Near the bottom it is expected at y 282 with its callout pointing down.
TEST_F(THints, AFollowingHintStaysInsideItsForm) {
    Button->setGeometry(0, 0, 600, 400);
    Hints.SetControlHint(Button, QStringLiteral("Open the note"), nullptr, true);
    EXPECT_TRUE(Button->hasMouseTracking());
    Enter(Button, {50, 50});
    struct TCase {
        QPoint Mouse;
        QPoint TopLeft;
        bool Down;
    } cases[] = {{{60, 70}, {60, 70}, false}, {{550, 70}, {384, 70}, false}, {{60, 390}, {60, 282}, true}};
    for (const TCase& c : cases) {
        Move(Button, c.Mouse);
        EXPECT_EQ(PanelInForm(), c.TopLeft) << c.Mouse.x() << "," << c.Mouse.y();
        EXPECT_EQ(Hints.Panel()->CalloutDown(), c.Down);
    }
    // Three moves reached the button's own handler as well.
    EXPECT_EQ(Button->Moves, 3);
    // Entering at the bottom right places it by the same rules.
    Leave(Button);
    // Entering at the bottom right corner must give the same clamped position as the moves did.
    Enter(Button, {590, 390});
    EXPECT_EQ(PanelInForm(), QPoint(384, 282));
}

// With hints disabled, nothing shows, yet each of the button's three handlers still runs once.
// Disabling them again while a hint is showing must hide it at once.
TEST_F(THints, DisabledHintsShowNothingAndTheControlsOwnHandlersStillRun) {
    Hints.SetControlHint(Button, QStringLiteral("Move link up"), nullptr, true);
    Hints.SetEnabled(false);
    Enter(Button);
    Move(Button, {7, 7});
    Leave(Button);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(Button->Enters, 1);
    EXPECT_EQ(Button->Moves, 1);
    EXPECT_EQ(Button->Leaves, 1);
    // Switching off hides a hint that shows.
    Hints.SetEnabled(true);
    Enter(Button);
    ASSERT_TRUE(Shown());
    Hints.SetEnabled(false);
    EXPECT_FALSE(Shown());
}

// A second call on the same control must reuse the binding and replace its text and accessible
// description. Enters stays 1, showing that the button's handler ran once on a single enter.
TEST_F(THints, ASecondHintReplacesTheTextOfTheFirst) {
    TvqHintBinding* first = Hints.SetControlHint(Button, QStringLiteral("Old text"));
    TvqHintBinding* second = Hints.SetControlHint(Button, QStringLiteral("New text"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(Hints.BindingCount(), 1);
    Enter(Button);
    EXPECT_EQ(Hints.Panel()->Text(), QStringLiteral("New text"));
    EXPECT_EQ(Button->accessibleDescription(), QStringLiteral("New text"));
    EXPECT_EQ(Button->Enters, 1);
}

// With the durations set short, the test waits for an opacity part way between full and hidden,
// then for the panel to hide on its own. No leave event was sent, so Leaves stays 0. The next
// enter must start at the full 0.8 again.
TEST_F(THints, AHintThatStaysFadesOut) {
    Hints.SetDurations(30, 120);
    Hints.SetControlHint(Button, QStringLiteral("Move link up"));
    Enter(Button);
    ASSERT_TRUE(Shown());
    EXPECT_TRUE(VqWaitUntil([&] {
        const double o = Hints.Panel()->windowOpacity();
        return o > 0.05 && o < 0.75;
    })) << "fading";
    EXPECT_TRUE(VqWaitUntil([&] { return !Shown(); }));
    EXPECT_EQ(Hints.CurrentBinding(), nullptr);
    EXPECT_EQ(Button->Leaves, 0);
    // The next hint shows at full opacity again.
    Enter(Button);
    EXPECT_NEAR(Hints.Panel()->windowOpacity(), 0.8, 0.01);
}

// The binding here belongs to owner. Deleting owner must hide the panel, drop the binding, turn
// mouse tracking back off and restore the accessible description set beforehand. A later enter
// then shows nothing, while the button's own handler still counts it.
TEST_F(THints, FreeingTheOwnerGivesTheControlBackAsItWas) {
    Button->setAccessibleDescription(QStringLiteral("Moves the link"));
    auto* owner = new QObject;
    Hints.SetControlHint(Button, QStringLiteral("Move link up"), owner, true);
    EXPECT_TRUE(Button->hasMouseTracking());
    Enter(Button);
    ASSERT_TRUE(Shown());
    delete owner;
    EXPECT_FALSE(Shown());
    EXPECT_EQ(Hints.BindingCount(), 0);
    EXPECT_FALSE(Button->hasMouseTracking());
    EXPECT_EQ(Button->accessibleDescription(), QStringLiteral("Moves the link"));
    Enter(Button);
    EXPECT_FALSE(Shown());
    EXPECT_EQ(Button->Enters, 2);
}

// Deleting the hinted control while its hint shows must hide the panel and drop the binding. A
// second case deletes a form that is both the control's parent and the binding's owner. The
// QPointer shows the panel survives it, because the panel has no parent, and the current form is
// cleared.
TEST_F(THints, AControlOrFormFreedWhileItsHintShowsLeavesThePanelSound) {
    Hints.SetControlHint(Button, QStringLiteral("Move link up"));
    Enter(Button);
    ASSERT_TRUE(Shown());
    delete Button;
    EXPECT_FALSE(Shown());
    EXPECT_EQ(Hints.BindingCount(), 0);

    auto* form = new QWidget;
    auto* control = new QPushButton(QStringLiteral("Down"), form);
    form->show();
    Hints.SetControlHint(control, QStringLiteral("Move link down"), form, true);
    Enter(control);
    ASSERT_TRUE(Shown());
    QPointer<TvqHintPanel> panel = Hints.Panel();
    delete form;
    EXPECT_FALSE(panel.isNull()) << "the panel is not the form's";
    EXPECT_FALSE(Shown());
    EXPECT_EQ(Hints.CurrentForm(), nullptr);
}
