#pragma once

// A layout that places its items left to right and starts a new line where the width runs out,
// like words in a paragraph. Rows of buttons use it so that a narrow window (a small screen, or a
// scale of 2) wraps them instead of growing wider than the screen: its minimum width is that of
// its widest item, and its height follows from the width it is given.
//
//   auto* flow = new TvqFlowLayout(parent);
//   flow->addWidget(button);  // in reading order; hidden widgets take no room

#include <QLayout>
#include <QList>

class TvqFlowLayout : public QLayout {
public:
    // ASpacing below 0 takes the style's spacing between items, across and down.
    explicit TvqFlowLayout(QWidget* AParent = nullptr, int ASpacing = -1);
    ~TvqFlowLayout() override;

    void addItem(QLayoutItem* AItem) override;
    int count() const override;
    QLayoutItem* itemAt(int AIndex) const override;
    QLayoutItem* takeAt(int AIndex) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int AWidth) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& ARect) override;

private:
    int HorizontalSpacing() const;
    int VerticalSpacing() const;
    // Places the items in ARect (only measures when AMeasure); returns the height used.
    int Arrange(const QRect& ARect, bool AMeasure) const;

    QList<QLayoutItem*> FItems;
};
