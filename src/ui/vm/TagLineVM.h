#pragma once

// The tag line: one tag path ("Work.Projects") shown as a chip reading "Work > Projects" and
// edited in place from the keyboard. This class holds all of its behaviour, so that it is tested
// key by key without a widget; TvqTagLine (ui/TagLine.h) paints it and forwards its keys.
//
//   TTagLineVM line;
//   line.SetTagsLine("Work");                  // no TagChanged: hosts write the line they show
//   connect(&line, &TTagLineVM::GetInplaceTags, [&](const QString& AFilter) {
//       line.SetInplaceTagList(...);            // hosts answer at once (TTagVM::OnGetInplaceTags)
//   });
//   line.StartEdit();                          // shows "Work > ", candidates below
//   line.KeyPress(Qt::Key_P, {}, "p");         // "Work > P": the first letter upper-cased
//   line.KeyPress(Qt::Key_Return, {}, "\r");   // "Work.P" and TagChanged, edit over
//
// The line knows nothing of tags: its host fills the candidates and makes sense of the line that
// comes out. Components are split at the delimiter only; blanks belong to them.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QStringListModel>

#include <cstdint>

// Colours by category name, for tag lines that colour themselves from their first components
// (AutoCategoryLevel). The table is the user's to fill.
class TvqTagColorCategories : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QHash<QString, uint32_t>& ColorCategories() { return FColorCategs; }
    const QHash<QString, uint32_t>& ColorCategories() const { return FColorCategs; }
    // The colour stored under the name; 0 when there is none.
    uint32_t GetColor(const QString& AName) const { return FColorCategs.value(AName, 0); }
    // Called once the table is filled: tells the lines that use it.
    void Loaded() { Q_EMIT OnLoaded(); }

Q_SIGNALS:
    void OnLoaded();

private:
    QHash<QString, uint32_t> FColorCategs;
};

class TTagLineVM : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t CoralColor = 0xFFFF7F50;

    explicit TTagLineVM(QObject* AParent = nullptr);
    ~TTagLineVM() override;

    // --- the line
    QChar Delimiter() const { return FDelimiter; }
    void SetDelimiter(QChar AValue) { FDelimiter = AValue; }
    const QString& Separator() const { return FSeparator; }
    void SetSeparator(const QString& AValue);
    const QStringList& Tags() const { return FTags; }
    const QString& TagsLine() const { return FRawTagLine; }
    // Replaces the components (an edit in progress goes on with them); raises no TagChanged.
    void SetTagsLine(const QString& ALine);
    // What the chip shows: the components joined by the separator, and while editing the
    // separator and the typed text after them.
    const QString& DisplayText() const { return FDisplayTagLine; }
    // Centred while showing, left while editing.
    Qt::Alignment TextAlignment() const;

    // --- colour
    uint32_t DefaultColor() const { return FDefaultColor; }
    void SetDefaultColor(uint32_t AValue) { FDefaultColor = AValue; }
    uint32_t BackColor() const { return FBackColor; }
    void SetBackColor(uint32_t AValue);
    const QString& ColorCategory() const { return FColorCategory; }
    // With a category manager the chip takes the category's colour, or DefaultColor when the
    // manager has none for it.
    void SetColorCategory(const QString& AName);
    TvqTagColorCategories* ColorCategoryManager() const { return FColorCategMgr; }
    void SetColorCategoryManager(TvqTagColorCategories* AManager);
    // 0: off; otherwise the number of leading components that name the colour category.
    int AutoCategoryLevel() const { return FAutoCategLevel; }
    void SetAutoCategoryLevel(int AValue);

    // --- behaviour switches
    int FixedLevel() const { return FFixedLevel; }
    void SetFixedLevel(int AValue) { FFixedLevel = AValue; }
    bool GetInplaceTagsLive() const { return FGetInplaceTagsLive; }
    void SetGetInplaceTagsLive(bool AValue) { FGetInplaceTagsLive = AValue; }
    bool AllowUnknownTags() const { return FAllowUnknownTags; }
    void SetAllowUnknownTags(bool AValue) { FAllowUnknownTags = AValue; }

    // --- editing
    bool EditMode() const { return FEditMode; }
    const QString& EditText() const { return FEditText; }
    const QString& OldTag() const { return FOldTag; }
    void StartEdit();
    // Takes the typed text as the next components: separators in it become delimiters, each
    // piece is a component; blank text adds nothing.
    void CommitEditText();
    // The selected candidate replaces the typed text, then it is committed.
    void AcceptSelection();
    // Drops the last component, never one of the first FixedLevel.
    void DeleteLastComponent();
    void EndEdit();
    // The line of the edit's start back, then TagChanged.
    void CancelEdit();
    // Typed characters (a key's text, an input method's commit): the first of an edit has its
    // ASCII letter upper-cased. False, and nothing typed, outside edit mode or for empty text.
    bool TypeText(const QString& AText);

    // --- keys
    // One key of the edit; true when the line used it (the widget then accepts it). Outside edit
    // mode no key is used.
    bool KeyPress(int AKey, Qt::KeyboardModifiers AModifiers, const QString& AText);
    // True for the keys the line takes while editing before any shortcut, default button or
    // focus move would.
    bool TrapsKey(int AKey, Qt::KeyboardModifiers AModifiers, const QString& AText) const;
    // Printable text typed without Ctrl, Alt or Meta (AltGr, which some systems report as
    // Ctrl+Alt, types).
    static bool IsTypedText(Qt::KeyboardModifiers AModifiers, const QString& AText);

    // --- candidates
    // One candidate a line.
    QString InplaceTags() const;
    void SetInplaceTags(const QString& AValue);
    void SetInplaceTagList(const QStringList& AList);
    QStringListModel& Candidates() { return FCandidates; }
    bool ListVisible() const { return FListVisible; }
    // The selected row; -1 for none.
    int SelectedRow() const { return FSelected; }
    QString SelectedText() const;
    // The first candidate that contains the text in any letter case (none for the empty text).
    void SyncSelection(const QString& AText);
    void SelectRow(int ARow);
    void SelectDown();
    void SelectUp();

Q_SIGNALS:
    // An edit ended with Enter or Esc; the tags line it left.
    void TagChanged(const QString& ALine);
    // The candidates are to be given again (SetInplaceTagList), for the typed text or empty.
    void GetInplaceTags(const QString& AFilter);
    // The shown text, its alignment or the edit mode changed: the chip is to be measured and
    // painted again.
    void DisplayChanged();
    // An edit starts: the chip is to come to the front and take the focus.
    void EditStarting();
    void ListVisibleChanged(bool AVisible);
    // The list is to be placed under the end of the shown text (when an edit starts and when a
    // component is added or removed, not at each key).
    void PlaceList();
    void SelectionChanged(int ARow);
    void BackColorChanged(uint32_t AColor);

private:
    void RebuildDisplay();
    void SyncDisplay();
    void RefreshAfterTyping();
    void AutoCategory();
    void SetListVisible(bool AValue);
    void SetComponents(QStringList ATags);
    void EnterKey();

    QString FOldTag;
    QStringList FTags;
    uint32_t FBackColor = CoralColor;
    uint32_t FDefaultColor = CoralColor;
    QChar FDelimiter = QLatin1Char('.');
    QString FSeparator = QStringLiteral(" > ");
    QString FRawTagLine;
    QString FDisplayTagLine;
    QString FColorCategory;
    QPointer<TvqTagColorCategories> FColorCategMgr;
    int FAutoCategLevel = 0;
    bool FEditMode = false;
    bool FGetInplaceTagsLive = true;
    bool FAllowUnknownTags = true;
    int FFixedLevel = 0;
    QString FEditText;
    QStringListModel FCandidates;
    int FSelected = -1;
    bool FListVisible = false;
};
