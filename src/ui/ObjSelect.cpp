/*
 * Fills a modal list with one line per object of a collection and returns the object behind the
 * chosen line. Each line stores its index into a copy of the collection's items, so the choice is
 * read back by index, not by text; the copy is cleared when the dialog closes.
 */
#include "ui/ObjSelect.h"

#include "ui/SpeedButtonVM.h"

#include "core/LocaleMgr.h"

#include <QListWidget>

TfObjSelect::TfObjSelect(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("TfObjSelect"));
    resize(WindowSize);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("lbObjects"));
    FList->setAccessibleName(t(QStringLiteral("Choices")));
    TSpeedButtonVM::LayOutSelector(this, FList, 8);
    connect(FList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

TfObjSelect::~TfObjSelect() = default;

TvqDataObjectPtr TfObjSelect::SelectObject(const TvqDOCollection& ACollection, const QString& ACaption) {
    setWindowTitle(ACaption);
    setAccessibleName(ACaption);
    FList->clear();
    FObjects = ACollection.Items();
    for (size_t i = 0; i < FObjects.size(); ++i) {
        auto* item =
            new QListWidgetItem(TvqDataObject::ToName(FObjects[i].get(), QStringLiteral("?")), FList);
        // The index identifies the object, so two objects with the same display name stay apart.
        item->setData(Qt::UserRole, qulonglong(i));
    }
    FList->setFocus();
    TvqDataObjectPtr result;
    if (exec() == QDialog::Accepted) {
        const QList<QListWidgetItem*> selected = FList->selectedItems();
        if (!selected.isEmpty()) {
            const auto i = size_t(selected.front()->data(Qt::UserRole).toULongLong());
            // An index out of range, or an object deleted while the dialog was open, gives null.
            if (i < FObjects.size() && !FObjects[i]->IsDeleted())
                result = FObjects[i];
        }
    }
    FList->clear();
    FObjects.clear();
    return result;
}
