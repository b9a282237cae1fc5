/*
 * Builds the dialog in the constructor: a title, a short text, the default tutorials button, a
 * "don't ask" check box and a cancel button. The check box starts from the stored preference and
 * writes it back at each toggle, so the choice is saved even if the dialog is then cancelled. The
 * tutorials button opens the tutorials address and accepts the dialog; cancel rejects it.
 */
#include "ui/Welcome.h"

#include "ui/SpeedButtonVM.h"

#include "core/LocaleMgr.h"
#include "core/Prefs.h"
#include "search/WebEngineSvc.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfWelcome::TfWelcome(IPrefStore& APrefs, IAddressOpener& AOpener, QWidget* AParent)
    : QDialog(AParent), FPrefs(APrefs), FOpener(AOpener) {
    setObjectName(QStringLiteral("TfWelcome"));
    setWindowTitle(t(QStringLiteral("Welcome to Tallwyn Notes!")));
    setAccessibleName(windowTitle());
    // A light card with an edge: it stays apart from the main window it opens over, even where
    // no window manager draws a frame.
    setStyleSheet(QStringLiteral("TfWelcome { background-color: #ffffff; border: 1px solid #9aaabb; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 8);

    auto* title = new QLabel(t(QStringLiteral("Welcome to Tallwyn Notes!")), this);
    title->setObjectName(QStringLiteral("lbTitle"));
    QFont big = title->font();
    // The title is one and a half times the default size, for example 9 points becomes 13.5.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    col->addWidget(title);
    auto* text = new QLabel(
        t(QStringLiteral(
            "A few short tutorials on our web site show how to collect, tag and find your notes.")),
        this);
    text->setObjectName(QStringLiteral("lbText"));
    text->setWordWrap(true);
    col->addWidget(text);

    FTutorials = new QPushButton(this);
    FTutorials->setObjectName(QStringLiteral("btTutorials"));
    FTutorials->setMinimumSize(260, 40);
    TSpeedButtonVM::InitImageButton(FTutorials, QStringLiteral("Find"), 5,
                                    QStringLiteral("Watch the tutorials"));
    // As the default button, it takes Enter, so Enter opens the tutorials.
    FTutorials->setDefault(true);
    col->addWidget(FTutorials, 0, Qt::AlignHCenter);
    col->addStretch(1);

    auto* row = new QHBoxLayout;
    FDontAsk = new QCheckBox(t(QStringLiteral("Dont ask me again")), this);
    FDontAsk->setObjectName(QStringLiteral("cbDontAsk"));
    FDontAsk->setAccessibleName(FDontAsk->text());
    row->addWidget(FDontAsk);
    row->addStretch(1);
    FCancel = new QPushButton(this);
    FCancel->setObjectName(QStringLiteral("btCancel"));
    FCancel->setFixedSize(TSpeedButtonVM::BarButtonSize);
    TSpeedButtonVM::InitImageButton(FCancel, QStringLiteral("Close"), 5, QStringLiteral("Cancel"));
    // Without auto-default, focusing Cancel does not make it take Enter away from the tutorials
    // button.
    FCancel->setAutoDefault(false);
    row->addWidget(FCancel);
    col->addLayout(row);
    resize(520, 260);

    // The box asks not to be asked again: ticked means no more offers.
    FDontAsk->setChecked(!FPrefs.GetBool(PrefOfferTutorials, true));
    // The signal is connected after the initial setChecked, so showing the stored state never
    // writes the preference.
    connect(FDontAsk, &QCheckBox::toggled, this, &TfWelcome::DontAskToggled);
    connect(FTutorials, &QPushButton::clicked, this, &TfWelcome::OpenTutorials);
    connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfWelcome::~TfWelcome() = default;

void TfWelcome::DontAskToggled(bool AChecked) {
    // A ticked box stores "N" and an unticked box stores "Y".
    FPrefs.SetString(PrefOfferTutorials, AChecked ? QStringLiteral("N") : QStringLiteral("Y"));
}

void TfWelcome::OpenTutorials() {
    FOpener.OpenAddress(TutorialsAddress);
    // The dialog closes as accepted only after the address has been handed to the opener.
    accept();
}
