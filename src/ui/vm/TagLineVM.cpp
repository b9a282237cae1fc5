/*
 * Implements the tag line's behaviour. It keeps the components in FTags, the raw line (the
 * components joined by the delimiter) and the shown text (the components joined by the separator),
 * and SetComponents and SyncDisplay keep the three in step. StartEdit remembers the line for Esc,
 * shows the candidate list and asks the host for candidates through GetInplaceTags; the host
 * answers with SetInplaceTagList. Keys reach KeyPress, typed text collects in FEditText, and
 * Space, Tab, Right or Enter turn it into components. Enter and Esc close the edit and emit
 * TagChanged. The chip's colour comes from an optional category manager, named either explicitly
 * or by the first components.
 */
#include "ui/vm/TagLineVM.h"

#include <QLocale>

#include <algorithm>

namespace {

// Locales whose lower case differs from Unicode's default (dotted and dotless i, Lithuanian
// accents): only there is each candidate lowered through the locale; elsewhere a case-insensitive
// search gives the same answer without a copy of every candidate at every keystroke.
bool HasSpecialCasing(const QLocale& ALocale) {
    switch (ALocale.language()) {
    case QLocale::Turkish:
    case QLocale::Azerbaijani:
    case QLocale::Lithuanian:
        return true;
    default:
        return false;
    }
}

} // namespace

TTagLineVM::TTagLineVM(QObject* AParent) : QObject(AParent) {}

TTagLineVM::~TTagLineVM() = default;

// ---------------------------------------------------------------------------------------------
// The line and its display

void TTagLineVM::SetSeparator(const QString& AValue) {
    FSeparator = AValue;
    // Only the shown text depends on the separator. The raw line and the colour category are built
    // with the delimiter, so they stay as they are, and no DisplayChanged is emitted here.
    RebuildDisplay();
}

void TTagLineVM::SetComponents(QStringList ATags) {
    FTags = std::move(ATags);
    // Keeps FRawTagLine equal to the components joined by the delimiter. The display is not
    // touched, so callers follow with SyncDisplay.
    FRawTagLine = FTags.join(FDelimiter);
}

void TTagLineVM::SetTagsLine(const QString& ALine) {
    FRawTagLine = ALine;
    // Strict: split at the delimiter only, empty pieces kept, so that the line reads back as
    // written; an empty line has no component at all.
    FTags = ALine.isEmpty() ? QStringList() : ALine.split(FDelimiter);
    // FOldTag is left alone, so a running edit keeps its Esc target. For example, "Work..x" gives
    // the three components "Work", "" and "x".
    SyncDisplay();
}

void TTagLineVM::RebuildDisplay() {
    // For example, {"Work", "Projects"} while editing with "Q" typed shows "Work > Projects > Q";
    // outside edit mode it shows "Work > Projects".
    FDisplayTagLine = FTags.join(FSeparator);
    if (FEditMode)
        FDisplayTagLine += FSeparator + FEditText;
}

void TTagLineVM::SyncDisplay() {
    // The text comes first, then the category colour from the current components, then
    // DisplayChanged, so the chip is measured with the final text.
    RebuildDisplay();
    AutoCategory();
    Q_EMIT DisplayChanged();
}

Qt::Alignment TTagLineVM::TextAlignment() const {
    return FEditMode ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter;
}

// ---------------------------------------------------------------------------------------------
// Colour

void TTagLineVM::SetBackColor(uint32_t AValue) {
    if (FBackColor == AValue)
        return;
    FBackColor = AValue;
    Q_EMIT BackColorChanged(AValue);
}

void TTagLineVM::SetColorCategory(const QString& AName) {
    FColorCategory = AName;
    if (!FColorCategMgr)
        return;
    const uint32_t color = FColorCategMgr->GetColor(AName);
    // GetColor answers 0 for a name it lacks, so 0 falls back to DefaultColor. Without a manager
    // only the name is kept, and SetColorCategoryManager applies it later.
    SetBackColor(color != 0 ? color : FDefaultColor);
}

void TTagLineVM::SetColorCategoryManager(TvqTagColorCategories* AManager) {
    if (FColorCategMgr)
        disconnect(FColorCategMgr, nullptr, this, nullptr);
    FColorCategMgr = AManager;
    if (AManager)
        connect(AManager, &TvqTagColorCategories::OnLoaded, this, [this] {
            if (!FColorCategory.isEmpty())
                SetColorCategory(FColorCategory);
        });
    if (!FColorCategory.isEmpty())
        SetColorCategory(FColorCategory);
}

void TTagLineVM::SetAutoCategoryLevel(int AValue) {
    FAutoCategLevel = AValue;
    AutoCategory();
}

void TTagLineVM::AutoCategory() {
    if (FAutoCategLevel == 0 || FTags.isEmpty())
        return;
    // For example, level 2 with {"Work", "Projects", "Q3"} names the category "Work.Projects". A
    // level above the component count takes all components, and with no components the colour
    // stays as it was.
    const qsizetype count = std::clamp<qsizetype>(FAutoCategLevel, 0, FTags.size());
    SetColorCategory(FTags.mid(0, count).join(FDelimiter));
}

// ---------------------------------------------------------------------------------------------
// Editing

void TTagLineVM::StartEdit() {
    Q_EMIT EditStarting();
    if (FEditMode) {
        // A second start (a click on the chip being edited) keeps the line of the first and the
        // typed text, so that Esc still goes back to where the user began.
        Q_EMIT PlaceList();
        return;
    }
    // The line as it stood before edit mode, which CancelEdit restores.
    FOldTag = FTags.join(FDelimiter);
    FEditMode = true;
    SyncDisplay();
    SetListVisible(true);
    Q_EMIT PlaceList();
    // No candidate is selected and the whole list is asked for with an empty filter. The host's
    // answer arrives through SetInplaceTagList, which selects by the still empty typed text, which
    // means no row.
    SelectRow(-1);
    Q_EMIT GetInplaceTags(QString());
}

void TTagLineVM::RefreshAfterTyping() {
    SyncDisplay();
    // With live requests off, the candidates from the edit's start stay and only the selection
    // follows the typed text.
    if (FGetInplaceTagsLive)
        Q_EMIT GetInplaceTags(FEditText);
    SyncSelection(FEditText);
}

void TTagLineVM::CommitEditText() {
    // Blank text adds nothing and leaves the typed text in place.
    if (FEditText.trimmed().isEmpty())
        return;
    QString text = FEditText;
    if (!FSeparator.isEmpty())
        text.replace(FSeparator, FDelimiter);
    QStringList tags = FTags;
    // An empty piece ("Work..x", ".x", "x.") names no tag: a line holding one would find no
    // candidates any more, so only the pieces with text are taken.
    for (const QString& piece : text.split(FDelimiter))
        if (!piece.trimmed().isEmpty())
            tags << piece;
    // For example, with the separator " > " the typed "Projects > Q3" becomes "Projects.Q3" and
    // adds two components; pieces keep their blanks.
    SetComponents(std::move(tags));
    FEditText.clear();
    SyncDisplay();
    // A component was added, so the list moves to the new end of the text and candidates are asked
    // for again for the longer line.
    Q_EMIT PlaceList();
    Q_EMIT GetInplaceTags(QString());
}

void TTagLineVM::AcceptSelection() {
    if (!FEditMode)
        return;
    if (FSelected >= 0 && FSelected < FCandidates.rowCount())
        FEditText = SelectedText();
    CommitEditText();
}

void TTagLineVM::DeleteLastComponent() {
    // For example, FixedLevel 1 with {"Work", "Projects"} drops "Projects", but with {"Work"}
    // alone nothing is removed.
    if (FTags.isEmpty() || FTags.size() <= FFixedLevel)
        return;
    QStringList tags = FTags;
    tags.removeLast();
    SetComponents(std::move(tags));
    FEditText.clear();
    SyncDisplay();
    Q_EMIT PlaceList();
    Q_EMIT GetInplaceTags(QString());
}

void TTagLineVM::EndEdit() {
    // Typed text is cleared before the display is rebuilt, so the chip returns to the bare
    // components. The line is not restored here and no TagChanged is sent.
    FEditText.clear();
    SetListVisible(false);
    FEditMode = false;
    SyncDisplay();
}

void TTagLineVM::CancelEdit() {
    SetTagsLine(FOldTag);
    EndEdit();
    // TagChanged follows even when the restored line equals the one shown before.
    Q_EMIT TagChanged(FRawTagLine);
}

bool TTagLineVM::TypeText(const QString& AText) {
    if (!FEditMode || AText.isEmpty())
        return false;
    QString text = AText;
    // This applies only when nothing is typed yet and only to ASCII a to z: "p" becomes "P" and a
    // pasted "pro" becomes "Pro". Later characters stay as typed.
    if (FEditText.isEmpty() && text.front() >= QLatin1Char('a') && text.front() <= QLatin1Char('z'))
        text.front() = text.front().toUpper();
    FEditText += text;
    RefreshAfterTyping();
    return true;
}

void TTagLineVM::EnterKey() {
    bool done = false;
    // There are three outcomes. A selected candidate in the visible list is taken. Otherwise the
    // typed text is committed when unknown tags are allowed or nothing is typed. Otherwise Enter
    // does nothing and the edit stays open.
    if (FListVisible && FSelected >= 0 && FSelected < FCandidates.rowCount()) {
        AcceptSelection();
        done = true;
    } else if (FAllowUnknownTags || FEditText.trimmed().isEmpty()) {
        // Without unknown tags only typed text is refused: with nothing typed Enter keeps what
        // the edit built (with Right or Space from candidates), as it does elsewhere.
        CommitEditText();
        done = true;
    }
    if (!done)
        return;
    EndEdit();
    Q_EMIT TagChanged(FRawTagLine);
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TTagLineVM::IsTypedText(Qt::KeyboardModifiers AModifiers, const QString& AText) {
    // Meta always refuses. Ctrl or Alt alone refuses, while both together or neither passes.
    if (AText.isEmpty() || (AModifiers & Qt::MetaModifier))
        return false;
    const bool ctrl = AModifiers & Qt::ControlModifier;
    const bool alt = AModifiers & Qt::AltModifier;
    if (ctrl != alt)
        return false;
    // Every code point has to be printable, so the "\r" of Return or the control character of
    // Ctrl+letter does not count as text.
    for (const char32_t c : AText.toUcs4())
        if (!QChar::isPrint(c))
            return false;
    return true;
}

bool TTagLineVM::TrapsKey(int AKey, Qt::KeyboardModifiers AModifiers, const QString& AText) const {
    if (!FEditMode)
        return false;
    switch (AKey) {
    // The same keys KeyPress handles itself, so none of them reaches a shortcut first.
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Space:
    case Qt::Key_Backspace:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    default:
        return IsTypedText(AModifiers, AText);
    }
}

bool TTagLineVM::KeyPress(int AKey, Qt::KeyboardModifiers AModifiers, const QString& AText) {
    if (!FEditMode)
        return false;
    switch (AKey) {
    case Qt::Key_Down:
        SelectDown();
        return true;
    case Qt::Key_Up:
        SelectUp();
        return true;
    case Qt::Key_Right:
        AcceptSelection();
        return true;
    case Qt::Key_Space:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        CommitEditText();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EnterKey();
        return true;
    case Qt::Key_Escape:
        CancelEdit();
        return true;
    case Qt::Key_Backspace:
        // With nothing typed, Backspace removes a whole component, never one within FixedLevel.
        if (FEditText.isEmpty()) {
            DeleteLastComponent();
        } else {
            // A whole character: half a surrogate pair would be a broken label.
            qsizetype cut = 1;
            if (FEditText.size() >= 2 && FEditText.back().isLowSurrogate() &&
                FEditText.at(FEditText.size() - 2).isHighSurrogate())
                cut = 2;
            FEditText.chop(cut);
            RefreshAfterTyping();
        }
        return true;
    default:
        // A key with no printable text is not used, so the widget can pass it on.
        if (!IsTypedText(AModifiers, AText))
            return false;
        return TypeText(AText);
    }
}

// ---------------------------------------------------------------------------------------------
// Candidates

QString TTagLineVM::InplaceTags() const {
    return FCandidates.stringList().join(QLatin1Char('\n'));
}

void TTagLineVM::SetInplaceTags(const QString& AValue) {
    QStringList items;
    for (QString line : AValue.split(QLatin1Char('\n'))) {
        // Accepts CRLF text, and empty lines are dropped, so "A\r\n\r\nB" gives {"A", "B"}.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            items << line;
    }
    SetInplaceTagList(items);
}

void TTagLineVM::SetInplaceTagList(const QStringList& AList) {
    FCandidates.setStringList(AList);
    // An old row number means nothing in the new list, so the selection is reset and then found
    // again from the typed text.
    FSelected = -1;
    SyncSelection(FEditText);
}

QString TTagLineVM::SelectedText() const {
    return FSelected >= 0 && FSelected < FCandidates.rowCount()
               ? FCandidates.data(FCandidates.index(FSelected), Qt::DisplayRole).toString()
               : QString();
}

void TTagLineVM::SetListVisible(bool AValue) {
    if (FListVisible == AValue)
        return;
    FListVisible = AValue;
    Q_EMIT ListVisibleChanged(AValue);
}

void TTagLineVM::SelectRow(int ARow) {
    // An out-of-range row becomes -1. SelectionChanged is emitted even when the row is unchanged.
    FSelected = ARow >= 0 && ARow < FCandidates.rowCount() ? ARow : -1;
    Q_EMIT SelectionChanged(FSelected);
}

void TTagLineVM::SyncSelection(const QString& AText) {
    if (AText.isEmpty()) {
        SelectRow(-1);
        return;
    }
    // Uses the default locale. Each candidate is lowered only where casing is special; elsewhere a
    // case-insensitive contains with the lowered text is used.
    const QLocale locale;
    const QString needle = locale.toLower(AText);
    const bool special = HasSpecialCasing(locale);
    const QStringList& items = FCandidates.stringList();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString& item = items.at(i);
        // The first candidate that contains the text anywhere, not only at its start: typed "ject"
        // selects "Projects".
        if (special ? locale.toLower(item).contains(needle) : item.contains(needle, Qt::CaseInsensitive)) {
            SelectRow(int(i));
            return;
        }
    }
    SelectRow(-1);
}

void TTagLineVM::SelectDown() {
    const int count = FCandidates.rowCount();
    if (count == 0)
        return;
    // From no selection it goes to the first row, otherwise one row down, stopping at the last. An
    // empty list changes nothing and sends no signal.
    SelectRow(FSelected < 0 ? 0 : std::min(FSelected + 1, count - 1));
}

void TTagLineVM::SelectUp() {
    const int count = FCandidates.rowCount();
    if (count == 0)
        return;
    // Up never goes back to no selection; from none it starts at the first, as Down does.
    SelectRow(FSelected < 0 ? 0 : std::max(FSelected - 1, 0));
}
