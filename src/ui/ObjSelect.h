#pragma once

// TfObjSelect: picks one object of a collection (the main window's template choice): one line
// per object, in collection order, named by its display name. Enter or a double click selects,
// Esc cancels.

#include "persistence/CollectionDO.h"

#include <QDialog>

class QListWidget;

class TfObjSelect : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize WindowSize{349, 420};

    explicit TfObjSelect(QWidget* AParent = nullptr);
    ~TfObjSelect() override;

    // Modal; the object of the selected line when closed with Select, else null.
    TvqDataObjectPtr SelectObject(const TvqDOCollection& ACollection, const QString& ACaption);
    QListWidget* List() const { return FList; }

private:
    QListWidget* FList;
    std::vector<TvqDataObjectPtr> FObjects;
};
