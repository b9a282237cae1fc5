#pragma once

// TfDialogVM: the program's dialog service (see DialogService.h), one a process, made at start-up.
//
// Its three pop-ups (information, text input, list selection) are made for each question as
// children of the container's window and centred on the container, or on the screen without
// one. Being children, they close with that window: a pop-up whose window is destroyed while it
// is open (a background result deleting a view, say) ends as cancelled, never on freed memory.
// The same holds for the standard boxes.

#include "ui/DialogService.h"

#include <QObject>
#include <QPointer>
#include <QSize>

class QDialog;
class QMessageBox;
class QVBoxLayout;

class TfDialogVM : public QObject, public IvqDialogService {
    Q_OBJECT
public:
    static constexpr QSize InfoSize{290, 200};
    static constexpr QSize SelectSize{401, 401};
    static constexpr QSize InputSize{369, 130};

    explicit TfDialogVM(QObject* AParent = nullptr);
    ~TfDialogVM() override;

    // The main window whose content area takes pop-ups without a container; by default the
    // first top-level window named "TfMainTabs".
    void SetMainForm(QWidget* AMainForm) { FMainForm = AMainForm; }

    void ShowException(const std::exception& AError) override;
    void ShowInfo(QWidget* AContainer, const QString& AText) override;
    void ShowInfoSys(const QString& AText) override;
    bool AskInputString(QWidget* AContainer, const QString& AHint, QString& AValue,
                        const QString& ADefault) override;
    TvqDataObjectPtr SelectFromList(QWidget* AContainer,
                                    const std::vector<TvqDataObjectPtr>& AItems) override;
    QString AskSaveFileName(QWidget* AContainer, const QString& ACaption, const QString& ADefaultName,
                            const QString& AFilter) override;
    QWidget* FindBestParent(QWidget* AComponent) override;

protected:
    bool Confirm(const QString& AFormat, const QString& AText) override;

private:
    QWidget* MainForm() const;
    // A pop-up of the given size for the container, centred on it; AColumn is where its content
    // goes.
    QDialog* MakePopup(QWidget* AContainer, const QString& AName, QSize ASize, QVBoxLayout*& AColumn);
    // Runs the standard box modally; the button pressed, or none when the box went away.
    int RunBox(QMessageBox* ABox);

    QPointer<QWidget> FMainForm;
};
