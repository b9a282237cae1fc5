/*
 * Gives the rich text editor a screen-reader interface built on the paragraph that holds the
 * caret, which supplies the text, the character count and the selection offsets.
 * VqInstallRTEditAccessibility registers Factory with Qt once per process, and Qt then asks it for
 * an interface whenever it meets a TvqRichTextEdit widget. Geometry is coarse: every offset
 * reports the caret's rectangle, and points map to no offset.
 */
#include "richtext/RTEditAccessible.h"

#include "richtext/RichTextEdit.h"

#include <QAccessibleWidget>

namespace {

// Screen readers read the current paragraph: it is what the caret moves in, and a whole note of
// thousands of paragraphs would be too long to hand over at every keystroke.
class TvqRTEditAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TvqRTEditAccessible(TvqRichTextEdit* AEdit)
        : QAccessibleWidget(AEdit, QAccessible::EditableText) {}

    TvqRichTextEdit* Edit() const { return static_cast<TvqRichTextEdit*>(widget()); }
    TvqRichText& Doc() const { return Edit()->Doc(); }

    // Qt asks this to find the text interface; this object serves as both the widget interface and
    // the text interface.
    void* interface_cast(QAccessible::InterfaceType AType) override {
        if (AType == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(AType);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !Edit()->ReadOnly();
        s.readOnly = Edit()->ReadOnly();
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text AType) const override {
        if (AType == QAccessible::Value)
            return Paragraph();
        return QAccessibleWidget::text(AType);
    }

    // --- QAccessibleTextInterface
    void selection(int AIndex, int* AStart, int* AEnd) const override {
        *AStart = *AEnd = 0;
        if (AIndex != 0 || selectionCount() == 0)
            return;
        const TvqVector r = Doc().GetSelectedRangeInPara(Doc().CurParaIdx());
        *AStart = r.VFrom;
        *AEnd = r.VTo;
    }
    int selectionCount() const override {
        if (!Doc().HasSelectedText() || Doc().CurParaIdx() < 0)
            return 0;
        // A selection that covers other paragraphs but none of this one counts as none.
        return Doc().GetSelectedRangeInPara(Doc().CurParaIdx()).Length() > 0 ? 1 : 0;
    }
    void addSelection(int AStart, int AEnd) override { setSelection(0, AStart, AEnd); }
    void removeSelection(int AIndex) override {
        if (AIndex == 0)
            Doc().CancelSelect();
    }
    void setSelection(int AIndex, int AStart, int AEnd) override {
        const int para = Doc().CurParaIdx();
        if (AIndex == 0 && para >= 0)
            Doc().SelectRange(para, AStart, para, AEnd);
    }
    int cursorPosition() const override { return Doc().CaretPos(); }
    void setCursorPosition(int APosition) override { Doc().SetCaretPos(APosition); }
    QString text(int AStart, int AEnd) const override {
        const QString t = Paragraph();
        // An end that is negative or past the paragraph means its end, and the start is then
        // clamped into 0..end; (5, -1) on "abc" gives an empty string.
        if (AEnd < 0 || AEnd > t.size())
            AEnd = int(t.size());
        AStart = std::clamp(AStart, 0, AEnd);
        return t.mid(AStart, AEnd - AStart);
    }
    int characterCount() const override { return int(Paragraph().size()); }
    QRect characterRect(int AOffset) const override {
        Q_UNUSED(AOffset);
        // Every offset gets the caret's rectangle, mapped from viewport to screen coordinates.
        const QRect r = Edit()->CaretViewportRect();
        return QRect(Edit()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& APoint) const override {
        Q_UNUSED(APoint);
        // Returning -1 reports that no character lies at that point.
        return -1;
    }
    void scrollToSubstring(int, int) override { Edit()->MakeCaretVisible(); }
    QString attributes(int AOffset, int* AStart, int* AEnd) const override {
        *AStart = *AEnd = AOffset;
        return QString();
    }

private:
    QString Paragraph() const {
        const TvqRTPara* p = Doc().CurPara();
        return p ? p->GetText() : QString();
    }
};

QAccessibleInterface* Factory(const QString& AClassName, QObject* AObject) {
    // The isWidgetType check, together with the class name, guards the static cast.
    if (AClassName == QLatin1String("TvqRichTextEdit") && AObject && AObject->isWidgetType())
        return new TvqRTEditAccessible(static_cast<TvqRichTextEdit*>(AObject));
    return nullptr;
}

} // namespace

void VqInstallRTEditAccessibility() {
    // A function-local static is initialised once, even when threads call at the same time, so the
    // factory is installed only once however often this runs.
    static const bool done = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(done);
}
