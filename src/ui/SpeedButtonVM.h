#pragma once

// Picture buttons: how the views dress their buttons. A picture of the program's set on the left
// (drawn at the screen's density, so sharp at any scale), an optional translated caption to its
// right, and a glow while the mouse is over the button.
//
//   TSpeedButtonVM::InitImageButton(btSelect, "Accept", 5, "Select");
//   TSpeedButtonVM::InitImageButton(btBack, "Back", 4);          // the picture alone
//
// Calling it again replaces what an earlier call put on the button.

#include <QString>
#include <QWidget>

class QAbstractButton;
class QDialog;
class QLabel;

// The picture part of a picture button: paints its drawing into its whole area.
class TvqPictureBox : public QWidget {
    Q_OBJECT
public:
    TvqPictureBox(const QString& APicture, QWidget* AParent);
    const QString& Picture() const { return FPicture; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QString FPicture;
};

class TSpeedButtonVM {
public:
    static constexpr int CaptionRightMargin = 8;

    // ACaption null: the picture fills the button. The button's own text is cleared; its
    // accessible name becomes the translated caption, or the picture's name.
    static void InitImageButton(QAbstractButton* AButton, const QString& APicture, int AMargin,
                                const QString& ACaption = QString());
    // The parts an earlier call added (null when none).
    static TvqPictureBox* PictureOf(QAbstractButton* AButton);
    static QLabel* CaptionOf(QAbstractButton* AButton);

    // The bar at the foot of the selector windows: 47 high, "Select" (picture "Accept", the
    // default button: Enter) and "Cancel" (picture "Cancel"; Esc), 145 by 40, closing the dialog
    // as accepted or rejected. The buttons are named "btSelect" and "btCancel".
    static constexpr int BarHeight = 47;
    static constexpr QSize BarButtonSize{145, 40};
    static QWidget* MakeSelectBar(QDialog* ADialog);
    // Lays out a selector window: AContent, inside AMargin pixels, over the select bar.
    static void LayOutSelector(QDialog* ADialog, QWidget* AContent, int AMargin);
};
