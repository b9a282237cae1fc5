#pragma once

// TvqTagLine: the chip through which views show and edit one tag path. It paints what its
// TTagLineVM (ui/vm/TagLineVM.h) decides and forwards the keys to it.
//
//   auto* chip = new TvqTagLine(form);
//   chip->setAccessibleName(t("Tags"));
//   chip->AnswerWithTags(tagMgr);                       // candidates from the library's tags
//   connect(chip, &TvqTagLine::LeftClicked, chip, &TvqTagLine::StartEdit);
//   connect(chip, &TvqTagLine::TagChanged, form, [](const QString& ALine) { ... });
//   chip->SetTagsLine("Work.Projects");                 // shows "Work > Projects"
//
// The candidate list belongs to the window (or to Container when set), not to the chip: a child
// of a chip 20 pixels high would be cut at its edge. It is placed under the end of the shown
// text when an edit starts and when a component is added or removed, and hides and comes back
// with the chip. While editing, the chip takes Esc, Enter, Tab, Space, Backspace, the arrows and
// typed text before a dialog's buttons, a window's shortcuts or the focus chain; losing the focus
// does not end the edit. Outside an edit F2 raises LeftClicked, so that keyboard users start an
// edit as hosts do on a click.

#include "ui/vm/TagLineVM.h"

#include <QPointer>
#include <QWidget>

#include <QListView>
class TTagMgr;

class TvqTagLine : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString Delimiter READ Delimiter WRITE SetDelimiter)
    Q_PROPERTY(QString Separator READ Separator WRITE SetSeparator)
    Q_PROPERTY(QStringList Tags READ Tags)
    Q_PROPERTY(QString TagsLine READ TagsLine WRITE SetTagsLine)
    Q_PROPERTY(uint DefaultColor READ DefaultColor WRITE SetDefaultColor)
    Q_PROPERTY(uint BackColor READ BackColor WRITE SetBackColor)
    Q_PROPERTY(QString ColorCategory READ ColorCategory WRITE SetColorCategory)
    Q_PROPERTY(
        TvqTagColorCategories* ColorCategoryManager READ ColorCategoryManager WRITE SetColorCategoryManager)
    Q_PROPERTY(int AutoCategoryLevel READ AutoCategoryLevel WRITE SetAutoCategoryLevel)
    Q_PROPERTY(QString InplaceTags READ InplaceTags WRITE SetInplaceTags)
    Q_PROPERTY(int FixedLevel READ FixedLevel WRITE SetFixedLevel)
    Q_PROPERTY(QWidget* Container READ Container WRITE SetContainer)
    Q_PROPERTY(bool GetInplaceTagsLive READ GetInplaceTagsLive WRITE SetGetInplaceTagsLive)
    Q_PROPERTY(bool AllowUnknownTags READ AllowUnknownTags WRITE SetAllowUnknownTags)
public:
    static constexpr uint32_t TextColor = 0xFFF5F5F5;
    static constexpr int ChipHeight = 20;
    static constexpr QSize ListSize{300, 120};

    explicit TvqTagLine(QWidget* AParent = nullptr);
    ~TvqTagLine() override;

    TTagLineVM& VM() { return *FVM; }

    QString Delimiter() const { return FVM->Delimiter(); }
    void SetDelimiter(const QString& AValue);
    QString Separator() const { return FVM->Separator(); }
    void SetSeparator(const QString& AValue) { FVM->SetSeparator(AValue); }
    QStringList Tags() const { return FVM->Tags(); }
    QString TagsLine() const { return FVM->TagsLine(); }
    void SetTagsLine(const QString& ALine) { FVM->SetTagsLine(ALine); }
    uint DefaultColor() const { return FVM->DefaultColor(); }
    void SetDefaultColor(uint AValue) { FVM->SetDefaultColor(AValue); }
    uint BackColor() const { return FVM->BackColor(); }
    void SetBackColor(uint AValue) { FVM->SetBackColor(AValue); }
    QString ColorCategory() const { return FVM->ColorCategory(); }
    void SetColorCategory(const QString& AName) { FVM->SetColorCategory(AName); }
    TvqTagColorCategories* ColorCategoryManager() const { return FVM->ColorCategoryManager(); }
    void SetColorCategoryManager(TvqTagColorCategories* AManager) { FVM->SetColorCategoryManager(AManager); }
    int AutoCategoryLevel() const { return FVM->AutoCategoryLevel(); }
    void SetAutoCategoryLevel(int AValue) { FVM->SetAutoCategoryLevel(AValue); }
    QString InplaceTags() const { return FVM->InplaceTags(); }
    void SetInplaceTags(const QString& AValue) { FVM->SetInplaceTags(AValue); }
    int FixedLevel() const { return FVM->FixedLevel(); }
    void SetFixedLevel(int AValue) { FVM->SetFixedLevel(AValue); }
    bool GetInplaceTagsLive() const { return FVM->GetInplaceTagsLive(); }
    void SetGetInplaceTagsLive(bool AValue) { FVM->SetGetInplaceTagsLive(AValue); }
    bool AllowUnknownTags() const { return FVM->AllowUnknownTags(); }
    void SetAllowUnknownTags(bool AValue) { FVM->SetAllowUnknownTags(AValue); }
    // Where the candidate list goes (not owned); none: the chip's window.
    QWidget* Container() const { return FContainer; }
    void SetContainer(QWidget* AContainer);

    bool EditMode() const { return FVM->EditMode(); }
    QString DisplayText() const { return FVM->DisplayText(); }
    // Half the chip's height: the room of each rounded end.
    int TagMarging() const { return height() / 2; }
    // The shown text measured on one line with the chip's font.
    int TextWidth() const;
    // The candidate list; null until the first edit.
    QListView* InplaceList() const { return FList; }

    // Candidates from the library's tags (TTagVM::OnGetInplaceTags) whenever the line asks.
    void AnswerWithTags(TTagMgr& ATags);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override;

public Q_SLOTS:
    void StartEdit();

Q_SIGNALS:
    void TagChanged(const QString& ALine);
    void GetInplaceTags(const QString& AFilter);
    void LeftClicked();
    void RightClicked();

protected:
    bool event(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void inputMethodEvent(QInputMethodEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;

private:
    void SyncDisplay();
    void AutoSize();
    QWidget* ListParent() const;
    QListView* EnsureList();
    void PlaceList();
    void ShowList(bool AVisible);
    void ApplySelection(int ARow);
    void EditStarting();

    TTagLineVM* FVM;
    QPointer<QListView> FList;
    QPointer<QWidget> FContainer;
    int FAutoWidth = 100;
};
