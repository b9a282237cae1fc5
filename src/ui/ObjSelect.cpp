#include "ui/ObjSelect.h"

#include "ui/SpeedButtonVM.h"

#include "core/LocaleMgr.h"

#include <QListWidget>
#include <QVBoxLayout>

TfObjSelect::TfObjSelect(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("TfObjSelect"));
    resize(WindowSize);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* holder = new QVBoxLayout;
    holder->setContentsMargins(8, 8, 8, 8);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("lbObjects"));
    FList->setAccessibleName(t(QStringLiteral("Choices")));
    holder->addWidget(FList);
    col->addLayout(holder, 1);
    col->addWidget(TSpeedButtonVM::MakeSelectBar(this));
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
        item->setData(Qt::UserRole, qulonglong(i));
    }
    FList->setFocus();
    TvqDataObjectPtr result;
    if (exec() == QDialog::Accepted) {
        const QList<QListWidgetItem*> selected = FList->selectedItems();
        if (!selected.isEmpty()) {
            const auto i = size_t(selected.front()->data(Qt::UserRole).toULongLong());
            if (i < FObjects.size() && !FObjects[i]->IsDeleted())
                result = FObjects[i];
        }
    }
    FList->clear();
    FObjects.clear();
    return result;
}
