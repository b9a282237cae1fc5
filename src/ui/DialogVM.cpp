/*
 * Implements the dialog service with Qt widgets. Questions, errors and warnings use QMessageBox
 * through RunBox. The info, input and list pop-ups are built by MakePopup and AddButtonRow and run
 * through Exec. Each modal run is watched by a QPointer, because the nested event loop may destroy
 * the dialog together with its parent window. Each dialog is deleted after it closes. Pop-up
 * parents come from FindBestParent and MainForm.
 */
#include "ui/DialogVM.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Translated texts carry CR LF for "¤"; a Qt label wants plain line feeds.
QString ForDisplay(QString AText) {
    AText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return AText;
}

QString Title() {
    return t(QStringLiteral("Tallwyn Notes"));
}

struct TButtonDef {
    const char* Name;
    const char* Caption;
    bool Accepts; // closes with OK, and is the default (Enter); the others cancel
};

// The row of buttons at the bottom of a pop-up, centred or to the right.
void AddButtonRow(QVBoxLayout* AColumn, QDialog* ADialog, std::initializer_list<TButtonDef> AButtons,
                  bool ACentred) {
    // The leading stretch pushes the buttons right; a second stretch after them centres them
    // instead.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (const TButtonDef& def : AButtons) {
        const QString caption = t(QString::fromLatin1(def.Caption));
        auto* b = new QPushButton(caption, ADialog);
        b->setObjectName(QString::fromLatin1(def.Name));
        b->setAccessibleName(caption);
        // With autoDefault off, Enter triggers only the Accepts button, even while another button
        // has focus.
        b->setAutoDefault(false);
        b->setDefault(def.Accepts);
        QObject::connect(b, &QPushButton::clicked, ADialog,
                         def.Accepts ? &QDialog::accept : &QDialog::reject);
        row->addWidget(b);
    }
    if (ACentred)
        row->addStretch(1);
    AColumn->addLayout(row);
}

void CentreOn(QWidget* AWindow, QWidget* AContainer) {
    // A visible container gives its on-screen rectangle; otherwise the container's screen or the
    // primary screen is used, and with no screen at all the window stays where it is.
    QRect area;
    if (AContainer && AContainer->isVisible())
        area = QRect(AContainer->mapToGlobal(QPoint(0, 0)), AContainer->size());
    else if (QScreen* s = AContainer ? AContainer->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid())
        AWindow->move(area.center() - QPoint(AWindow->width() / 2, AWindow->height() / 2));
}

// Runs a pop-up modally and says whether it closed with OK. A pop-up that went away with its
// window meanwhile counts as cancelled.
bool Exec(QPointer<QDialog>& ADialog) {
    const int r = ADialog->exec();
    // The QPointer is checked after exec, so a dialog destroyed meanwhile reads as cancelled and
    // is not dereferenced.
    return ADialog && r == QDialog::Accepted;
}

} // namespace

TfDialogVM::TfDialogVM(QObject* AParent) : QObject(AParent) {
    setObjectName(QStringLiteral("TfDialogVM"));
}

TfDialogVM::~TfDialogVM() = default;

QWidget* TfDialogVM::MainForm() const {
    // Without an explicit main form, the top-level widget named TfMainTabs is used, or null when
    // none exists.
    if (FMainForm)
        return FMainForm;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("TfMainTabs"))
            return w;
    return nullptr;
}

QWidget* TfDialogVM::FindBestParent(QWidget* AComponent) {
    if (!AComponent) {
        QWidget* main = MainForm();
        if (!main)
            return nullptr;
        auto* content = main->findChild<QWidget*>(QStringLiteral("pnContent"));
        return content ? content : main;
    }
    // findChild searches recursively, so the "Container" may be any descendant, not only a direct
    // child.
    if (auto* container = AComponent->findChild<QWidget*>(QStringLiteral("Container")))
        return container;
    return AComponent;
}

QDialog* TfDialogVM::MakePopup(QWidget* AContainer, const QString& AName, QSize ASize,
                               QVBoxLayout*& AColumn) {
    // The dialog is parented to the container's window; with no container it is a top-level
    // window.
    auto* d = new QDialog(AContainer ? AContainer->window() : nullptr);
    d->setObjectName(AName);
    d->setWindowTitle(Title());
    d->setFixedSize(ASize);
    // A panel with a border of its own: without a window manager's frame a pop-up would melt
    // into the window under it.
    auto* outer = new QVBoxLayout(d);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(d);
    frame->setObjectName(QStringLiteral("frPopup"));
    frame->setStyleSheet(QStringLiteral("QFrame#frPopup { background: palette(base); border: 1px solid "
                                        "palette(dark); border-radius: 4px; }"));
    outer->addWidget(frame);
    AColumn = new QVBoxLayout(frame);
    AColumn->setContentsMargins(12, 12, 12, 12);
    // Centring works at creation because setFixedSize has already given the dialog its final size.
    CentreOn(d, AContainer);
    return d;
}

int TfDialogVM::RunBox(QMessageBox* ABox) {
    QPointer<QMessageBox> box(ABox);
    box->setWindowTitle(Title());
    box->setTextFormat(Qt::PlainText);
    for (QAbstractButton* b : box->buttons())
        b->setAccessibleName(b->text());
    CentreOn(box, box->parentWidget() ? box->parentWidget()->window() : nullptr);
    box->exec();
    // A box destroyed during exec returns NoButton, so Confirm then answers No.
    if (!box)
        return QMessageBox::NoButton;
    const int r = box->standardButton(box->clickedButton());
    delete box;
    return r;
}

bool TfDialogVM::Confirm(const QString& /*AFormat*/, const QString& AText) {
    auto* box = new QMessageBox(QMessageBox::Question, QString(), ForDisplay(AText), QMessageBox::NoButton,
                                QApplication::activeWindow() ? QApplication::activeWindow() : MainForm());
    box->setObjectName(QStringLiteral("mbConfirm"));
    box->addButton(QMessageBox::Yes)->setText(t(QStringLiteral("Yes")));
    QAbstractButton* no = box->addButton(QMessageBox::No);
    no->setText(t(QStringLiteral("No")));
    box->setDefaultButton(QMessageBox::Yes);
    // Esc clicks No, so both Esc and closing the box read as No.
    box->setEscapeButton(no);
    return RunBox(box) == QMessageBox::Yes;
}

void TfDialogVM::ShowException(const std::exception& AError) {
    auto* box = new QMessageBox(QMessageBox::Critical, QString(),
                                VqTranslateLines(QString::fromUtf8(AError.what())), QMessageBox::NoButton,
                                QApplication::activeWindow() ? QApplication::activeWindow() : MainForm());
    box->setObjectName(QStringLiteral("mbError"));
    box->addButton(QMessageBox::Ok)->setText(t(QStringLiteral("OK")));
    RunBox(box);
}

void TfDialogVM::ShowInfoSys(const QString& AText) {
    QString text;
    try {
        text = t(AText);
    } catch (...) {
        text = VqReplaceLineMarkers(AText);
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), ForDisplay(text), QMessageBox::NoButton,
                                QApplication::activeWindow() ? QApplication::activeWindow() : MainForm());
    box->setObjectName(QStringLiteral("mbWarning"));
    box->addButton(QMessageBox::Ok)->setText(t(QStringLiteral("OK")));
    RunBox(box);
}

void TfDialogVM::ShowInfo(QWidget* AContainer, const QString& AText) {
    QWidget* container = FindBestParent(AContainer);
    QVBoxLayout* col = nullptr;
    QPointer<QDialog> d = MakePopup(container, QStringLiteral("pnInfo"), InfoSize, col);
    auto* label = new QLabel(ForDisplay(t(AText)), d);
    label->setObjectName(QStringLiteral("lbInfo"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(label, 1);
    AddButtonRow(col, d, {{"btClose", VQ_TR("Close"), true}}, true);
    // Focus on Close lets Enter or Space dismiss the pop-up at once.
    d->findChild<QPushButton*>(QStringLiteral("btClose"))->setFocus();
    Exec(d);
    // Deleting the QPointer's null value is a no-op when the dialog already went away.
    delete d;
}

bool TfDialogVM::AskInputString(QWidget* AContainer, const QString& AHint, QString& AValue,
                                const QString& ADefault) {
    // Cleared first, so every path that does not validate leaves AValue empty.
    AValue.clear();
    QWidget* container = FindBestParent(AContainer);
    QVBoxLayout* col = nullptr;
    QPointer<QDialog> d = MakePopup(container, QStringLiteral("pnInput"), InputSize, col);
    auto* hint = new QLabel(ForDisplay(t(AHint)), d);
    hint->setObjectName(QStringLiteral("lbHint"));
    hint->setWordWrap(true);
    col->addWidget(hint);
    auto* edit = new QLineEdit(ADefault, d);
    edit->setObjectName(QStringLiteral("edInput"));
    edit->setAccessibleName(hint->text());
    hint->setBuddy(edit);
    edit->selectAll();
    col->addWidget(edit);
    AddButtonRow(col, d, {{"btCancel", VQ_TR("Cancel"), false}, {"btValidate", VQ_TR("Validate"), true}},
                 false);
    // The focus goes to the edit box as soon as the pop-up is active.
    edit->setFocus();
    const bool ok = Exec(d);
    if (ok)
        AValue = edit->text();
    delete d;
    return ok;
}

TvqDataObjectPtr TfDialogVM::SelectFromList(QWidget* AContainer,
                                            const std::vector<TvqDataObjectPtr>& AItems) {
    QWidget* container = FindBestParent(AContainer);
    QVBoxLayout* col = nullptr;
    QPointer<QDialog> d = MakePopup(container, QStringLiteral("pnSelect"), SelectSize, col);
    auto* list = new QListWidget(d);
    list->setObjectName(QStringLiteral("lbItems"));
    list->setAccessibleName(t(QStringLiteral("Choices")));
    for (size_t i = 0; i < AItems.size(); ++i) {
        auto* item = new QListWidgetItem(TvqDataObject::ToName(AItems[i].get(), QStringLiteral("?")), list);
        // The item stores an index into AItems rather than a pointer, and the index is
        // bounds-checked after the dialog closes.
        item->setData(Qt::UserRole, qulonglong(i));
    }
    col->addWidget(list, 1);
    AddButtonRow(col, d, {{"btSelect", VQ_TR("Select"), true}, {"btCancel", VQ_TR("Cancel"), false}}, false);
    // A double click accepts like Select, taking the item that was clicked as the selection.
    QObject::connect(list, &QListWidget::itemDoubleClicked, d, &QDialog::accept);
    list->setFocus();
    TvqDataObjectPtr result;
    if (Exec(d)) {
        const QList<QListWidgetItem*> selected = list->selectedItems();
        if (!selected.isEmpty()) {
            const auto i = size_t(selected.front()->data(Qt::UserRole).toULongLong());
            if (i < AItems.size())
                result = AItems[i];
        }
    }
    delete d;
    return result;
}

QString TfDialogVM::AskSaveFileName(QWidget* AContainer, const QString& ACaption, const QString& ADefaultName,
                                    const QString& AFilter) {
    QWidget* container = FindBestParent(AContainer);
    // Caption and filter are translated; the dialog returns an empty string when cancelled.
    return QFileDialog::getSaveFileName(container ? container->window() : nullptr, t(ACaption), ADefaultName,
                                        t(AFilter));
}
