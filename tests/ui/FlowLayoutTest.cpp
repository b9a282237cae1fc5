#include "ui/FlowLayout.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

// Buttons in reading order: one line when there is room, more lines when there is not, never
// wider than the widest button demands, a hidden button taking no room.
TEST(FlowLayout, WrapsToTheWidthItIsGiven) {
    QWidget host;
    auto* flow = new TvqFlowLayout(&host, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    std::vector<QPushButton*> buttons;
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(&host);
        b->setFixedSize(100, 20);
        flow->addWidget(b);
        buttons.push_back(b);
    }
    EXPECT_EQ(flow->minimumSize(), QSize(100, 20));
    EXPECT_EQ(flow->sizeHint(), QSize(4 * 100 + 3 * 4, 20));
    EXPECT_EQ(flow->heightForWidth(412), 20);
    EXPECT_EQ(flow->heightForWidth(300), 20 + 4 + 20);
    EXPECT_EQ(flow->heightForWidth(100), 4 * 20 + 3 * 4);

    flow->setGeometry(QRect(0, 0, 250, 44));
    EXPECT_EQ(buttons[0]->geometry(), QRect(0, 0, 100, 20));
    EXPECT_EQ(buttons[1]->geometry(), QRect(104, 0, 100, 20));
    EXPECT_EQ(buttons[2]->geometry(), QRect(0, 24, 100, 20));
    EXPECT_EQ(buttons[3]->geometry(), QRect(104, 24, 100, 20));

    buttons[1]->hide();
    EXPECT_EQ(flow->heightForWidth(250), 20 + 4 + 20); // three left: two, then one
    flow->setGeometry(QRect(0, 0, 250, 44));
    EXPECT_EQ(buttons[2]->geometry(), QRect(104, 0, 100, 20));
    EXPECT_EQ(buttons[3]->geometry(), QRect(0, 24, 100, 20));
}
