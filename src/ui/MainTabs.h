#pragma once

#include <QMainWindow>

#include <array>

class QLabel;
class QStackedWidget;
class QToolButton;
class QWidget;

// The main window: a column of six view buttons, the content area showing one view at a time,
// the narrow recent-notes bar on the left of the content, and the status line.
class TfMainTabs : public QMainWindow {
    Q_OBJECT
public:
    enum TView { vwTags = 0, vwSearch = 1, vwNote = 2, vwGrab = 3, vwShare = 4, vwConfig = 5 };
    static constexpr int ViewCount = 6;

    struct TViewButton {
        const char* Name;    // object name of the button
        const char* Prefix;  // number prefix, added after translation
        const char* Caption; // English caption
        const char* Image;   // picture name
        const char* Hint;    // English hint
    };
    static const std::array<TViewButton, ViewCount> ViewButtons;

    explicit TfMainTabs(QWidget* AParent = nullptr);

    void SwitchView(int AView, bool ARefresh);
    void DisplayGUI(int AView, bool ARefresh);
    int TabIndex() const { return FTabIndex; }

    // The view's container in the content area; later views put their content in it.
    QWidget* ViewContainer(int AView) const;
    QToolButton* ViewButton(int AView) const;
    void SetStatusText(const QString& AText);
    QString StatusText() const;
    // The size of the open library ("12 notes, 3 tags"), until the views show it themselves.
    void SetLibraryCounts(int ANotes, int ATags);
    QString LibraryCountsText() const;

private:
    void InitializeLayout();
    void SelectButton(int AView);

    std::array<QToolButton*, ViewCount> FButtons{};
    std::array<QWidget*, ViewCount> FContainers{};
    QStackedWidget* FContent = nullptr;
    QWidget* FTopBar = nullptr;
    QLabel* FStatusText = nullptr;
    QLabel* FWorkCounters = nullptr;
    QLabel* FLibraryCounts = nullptr;
    int FTabIndex = -1;
    bool FLayoutInitialized = false;
};
