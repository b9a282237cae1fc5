#include "ui/MainTabs.h"

#include "core/LocaleMgr.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

const std::array<TfMainTabs::TViewButton, TfMainTabs::ViewCount> TfMainTabs::ViewButtons = {{
    {"btTags", "", VQ_TR("Tags"), "Tag", VQ_TR("Create and reorganize tags")},
    {"btSearch", "1. ", VQ_TR("Search"), "Find", VQ_TR("Search for notes and resources")},
    {"btNote", "2. ", VQ_TR("Note"), "Note", VQ_TR("Edit the selected note, link related notes")},
    {"btGrab", "3. ", VQ_TR("Grab"), "Import", VQ_TR("Import files, text excerpts, web pages and pictures")},
    {"btShare", "4. ", VQ_TR("Share"), "Share", VQ_TR("Save a note or share it with a contact")},
    {"btConfig", "", VQ_TR("Options"), "Tool", VQ_TR("Tune the application to you needs")},
}};

TfMainTabs::TfMainTabs(QWidget* AParent) : QMainWindow(AParent) {
    setObjectName(QStringLiteral("TfMainTabs"));
    resize(1100, 720);
    InitializeLayout();
}

void TfMainTabs::InitializeLayout() {
    if (FLayoutInitialized)
        return;
    setWindowTitle(QStringLiteral("Tallwyn Notes"));

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* buttonColumn = new QWidget(central);
    buttonColumn->setObjectName(QStringLiteral("pnButtons"));
    auto* col = new QVBoxLayout(buttonColumn);
    col->setContentsMargins(4, 4, 4, 4);
    for (int i = 0; i < ViewCount; ++i) {
        const TViewButton& b = ViewButtons[static_cast<std::size_t>(i)];
        auto* button = new QToolButton(buttonColumn);
        button->setObjectName(QString::fromLatin1(b.Name));
        button->setText(QString::fromLatin1(b.Prefix) + t(QString::fromLatin1(b.Caption)));
        button->setToolTip(t(QString::fromLatin1(b.Hint)));
        button->setProperty("image", QString::fromLatin1(b.Image));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setMinimumSize(110, 48);
        connect(button, &QToolButton::clicked, this, [this, i] { SwitchView(i, true); });
        col->addWidget(button);
        FButtons[static_cast<std::size_t>(i)] = button;
    }
    col->addStretch(1);
    row->addWidget(buttonColumn);

    FTopBar = new QWidget(central);
    FTopBar->setObjectName(QStringLiteral("tbTop"));
    FTopBar->setFixedWidth(50);
    FTopBar->hide();
    row->addWidget(FTopBar);

    FContent = new QStackedWidget(central);
    FContent->setObjectName(QStringLiteral("pnContent"));
    for (int i = 0; i < ViewCount; ++i) {
        auto* page = new QWidget(FContent);
        page->setObjectName(QStringLiteral("pnView%1").arg(i));
        FContent->addWidget(page);
        FContainers[static_cast<std::size_t>(i)] = page;
    }
    row->addWidget(FContent, 1);
    setCentralWidget(central);

    FStatusText = new QLabel(this);
    FStatusText->setObjectName(QStringLiteral("lbStatus"));
    FWorkCounters = new QLabel(this);
    FWorkCounters->setObjectName(QStringLiteral("lbWorkCounters"));
    FLibraryCounts = new QLabel(this);
    FLibraryCounts->setObjectName(QStringLiteral("lbLibraryCounts"));
    statusBar()->addWidget(FStatusText, 1);
    statusBar()->addPermanentWidget(FLibraryCounts);
    statusBar()->addPermanentWidget(FWorkCounters);

    SwitchView(vwSearch, true);
    FLayoutInitialized = true;
}

void TfMainTabs::SelectButton(int AView) {
    for (int i = 0; i < ViewCount; ++i)
        FButtons[static_cast<std::size_t>(i)]->setChecked(i == AView);
}

void TfMainTabs::SwitchView(int AView, bool /*ARefresh*/) {
    if (AView < 0 || AView >= ViewCount) {
        return;
    }
    if (AView == FTabIndex) {
        SelectButton(AView);
        return;
    }
    FTabIndex = AView;
    SelectButton(AView);
    // The recent-notes bar belongs to the search and note views only; it stays hidden until it
    // has notes to show.
    FContent->setCurrentIndex(AView);
}

void TfMainTabs::DisplayGUI(int AView, bool ARefresh) {
    FTabIndex = -1;
    SwitchView(AView, ARefresh);
    if (isHidden())
        show();
}

QWidget* TfMainTabs::ViewContainer(int AView) const {
    return (AView >= 0 && AView < ViewCount) ? FContainers[static_cast<std::size_t>(AView)] : nullptr;
}

QToolButton* TfMainTabs::ViewButton(int AView) const {
    return (AView >= 0 && AView < ViewCount) ? FButtons[static_cast<std::size_t>(AView)] : nullptr;
}

void TfMainTabs::SetStatusText(const QString& AText) {
    FStatusText->setText(AText);
}

QString TfMainTabs::StatusText() const {
    return FStatusText->text();
}

void TfMainTabs::SetLibraryCounts(int ANotes, int ATags) {
    const QString notes =
        ANotes == 1 ? t(QStringLiteral("1 note")) : t(QStringLiteral("%1 notes")).arg(ANotes);
    const QString tags = ATags == 1 ? t(QStringLiteral("1 tag")) : t(QStringLiteral("%1 tags")).arg(ATags);
    FLibraryCounts->setText(notes + QStringLiteral(", ") + tags);
}

QString TfMainTabs::LibraryCountsText() const {
    return FLibraryCounts->text();
}
