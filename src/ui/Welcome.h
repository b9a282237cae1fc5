#pragma once

// TfWelcome: offered to a new user once the main window runs: the tutorials of the product's
// site, or not now, or never again.
//
//   TfWelcome welcome(infra.PrefStore(), opener);
//   welcome.show();

#include <QDialog>

class IAddressOpener;
class IPrefStore;
class QCheckBox;
class QPushButton;

class TfWelcome : public QDialog {
    Q_OBJECT
public:
    static inline const QString TutorialsAddress = QStringLiteral("https://tallwyn-notes.org/tutorials");
    static inline const QString PrefOfferTutorials = QStringLiteral("Pref.Ergonomics.OfferTutorials");

    TfWelcome(IPrefStore& APrefs, IAddressOpener& AOpener, QWidget* AParent = nullptr);
    ~TfWelcome() override;

    QCheckBox* DontAskBox() const { return FDontAsk; }
    QPushButton* TutorialsButton() const { return FTutorials; }
    QPushButton* CancelButton() const { return FCancel; }

private:
    void DontAskToggled(bool AChecked);
    void OpenTutorials();

    IPrefStore& FPrefs;
    IAddressOpener& FOpener;
    QCheckBox* FDontAsk = nullptr;
    QPushButton* FTutorials = nullptr;
    QPushButton* FCancel = nullptr;
};
