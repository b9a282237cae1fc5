#pragma once

// TfLinkSelect: the window that asks for a link type and direction (the links view, to link a
// note to an existing note or to a new one). Each line shows the type's name as seen from the
// note the link starts from, with its description below; the reverse names stand indented under
// their type. It starts on "Related".

#include "model/NoteLinkDO.h"

#include <QDialog>

#include <optional>
#include <vector>

class QListWidget;

// A link type with the side it is seen from (0: from the source, 1: from the target).
struct TLinkInfo {
    TNoteLinkType LinkType = nltRelated;
    int Direction = 0;
    bool operator==(const TLinkInfo&) const = default;
};

class TfLinkSelect : public QDialog {
    Q_OBJECT
public:
    static constexpr int WindowWidth = 415;
    static constexpr int ItemHeight = 40;
    static constexpr int ExtraHeight = 138;

    explicit TfLinkSelect(QWidget* AParent = nullptr);
    ~TfLinkSelect() override;

    // The entries offered between a note of kind AFrom and one of kind ATo, in list order:
    // every type but versions, each seen from the source and then (but "Related", the same both
    // ways) from the target, when the kinds fit.
    static std::vector<TLinkInfo> Entries(TNoteTypeConstraint AFrom, TNoteTypeConstraint ATo);

    // Modal; the selected entry when closed with Select, else none.
    std::optional<TLinkInfo> SelectLinkForNote(TNoteTypeConstraint AFrom, TNoteTypeConstraint ATo);
    QListWidget* List() const { return FList; }

private:
    QListWidget* FList;
};
