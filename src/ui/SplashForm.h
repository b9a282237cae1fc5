#pragma once

#include <QLabel>
#include <QWidget>

// The start-up splash: borderless, on top, centred, 580 by 173, a picture with a message label on
// a half-transparent white band at the bottom.
class TfSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 580;
    static constexpr int Height = 173;

    explicit TfSplash(QWidget* AParent = nullptr);
    void SetMessage(const QString& AText);
    QString Message() const;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;

private:
    QLabel* FMessage;
};
