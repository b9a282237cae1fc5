#pragma once

// TfDocResults: the result list of the search view and of the note selector, over a
// TResultListModel: the display filter and sort buttons, the count line, the list painted by
// TResultDelegate, and the "Searching notes..." band that covers the list while a search runs
// (a click on it cancels the search).
//
//   TfDocResults results(model, notes, parent);
//   results.SetSelectorMode(false);          // the tab: extended selection with check boxes
//   connect(&results, &TfDocResults::Activated, ...); // Enter or a double click on a row

#include "ui/vm/ResultListModel.h"

#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QToolButton;
class TNoteMgr;

// Paints a result row: the check box (tab only), the note's picture, the type picture, the name
// and the information line, the primary tag's colour, the dates and the checklist progress on the
// right. Everything comes from the model's cached row data; nothing here may throw out of paint.
class TResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int PictureSize = 32;
    static constexpr int TypeSize = 16;
    static constexpr int CheckSize = 14;

    TResultDelegate(const TResultListModel& AModel, QObject* AParent = nullptr);

    // The note's picture (the program draws it from the note); null: none.
    std::function<QPixmap(std::uint64_t AKey, QSize ASize, qreal ADpr)> NotePicture;
    bool CheckBoxes() const { return FCheckBoxes; }
    void SetCheckBoxes(bool AValue) { FCheckBoxes = AValue; }

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
               const QModelIndex& AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;

    // Where the parts of a row lie, for the clicks.
    static QRect CheckRect(const QRect& ARow);
    QRect TypeRect(const QRect& ARow) const;

    // "effectdate" and "lastmoddate": short date; short date, a blank and short time.
    static QString EffectDateText(double ADays);
    static QString LastModText(double ADays);

private:
    void PaintRow(QPainter& AP, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const;
    QPixmap TypePixmap(const QString& AName, qreal ADpr) const;

    const TResultListModel& FModel;
    bool FCheckBoxes = true;
    mutable QHash<QString, QPixmap> FTypePictures;
};

// The list itself: uniform rows, Enter opens the current row, clicks on a row's check box or type
// picture do what they show.
class TvqResultListView : public QListView {
    Q_OBJECT
public:
    explicit TvqResultListView(QWidget* AParent = nullptr);
    TResultDelegate* Delegate() const { return FDelegate; }
    void SetResultDelegate(TResultDelegate* ADelegate);

Q_SIGNALS:
    void ActivatedKey(std::uint64_t AKey);
    void TypeClicked(std::uint64_t AKey);

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;

private:
    TResultDelegate* FDelegate = nullptr;
};

class TfDocResults : public QWidget {
    Q_OBJECT
public:
    TfDocResults(TResultListModel& AModel, QWidget* AParent = nullptr);

    TResultListModel& Model() { return FModel; }
    TvqResultListView* List() const { return FList; }
    QLabel* CountLine() const { return FCount; }
    QWidget* Band() const { return FBand; }
    TResultDelegate* Delegate() const { return FDelegate; }
    QToolButton* FilterButton(int AFilter) const;
    QToolButton* SortButton(TResultListModel::TSort ASort) const;

    // Single selection without check boxes (the selector), or extended selection with them.
    void SetSelectorMode(bool ASelector);
    // The list disabled under the band, or back.
    void SetSearching(bool AOn);
    bool Searching() const;
    // Selects the note's row (none for 0) without raising CurrentChanged.
    void ShowCurrent(std::uint64_t AKey);
    std::uint64_t CurrentKey() const;
    std::vector<std::uint64_t> SelectedKeys() const;
    // The buttons follow the model's filters.
    void SyncButtons();

Q_SIGNALS:
    void CurrentChanged(std::uint64_t AKey);
    void Activated(std::uint64_t AKey);
    void OpenRequested(std::uint64_t AKey);
    void CancelRequested();

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void PlaceBand();
    void ApplyFilters();

    TResultListModel& FModel;
    TvqResultListView* FList = nullptr;
    TResultDelegate* FDelegate = nullptr;
    QLabel* FCount = nullptr;
    QWidget* FBand = nullptr;
    QToolButton* FFilters[4] = {};
    QToolButton* FSorts[3] = {};
    bool FShowing = false; // selecting a row from code
};
