// The note view's editor with a note as a new user writes it: a title, a heading, a checklist
// with one ticked item, a comment and the hit of an in-note search.

#include "ShotTour.h"

#include "app/SuperCT.h"
#include "model/NoteCT.h"
#include "persistence/BaseCT.h"
#include "richtext/RTPara.h"
#include "richtext/RichTextEdit.h"
#include "ui/DocEdit.h"
#include "ui/MainTabs.h"

#include <QLineEdit>
#include <QTabWidget>

namespace {

// The body typed into the new note; the caret ends on the comment.
void WriteTripNote(TvqRichText& ADoc, TDocEditVM& AVM) {
    ADoc.KeyChar(QStringLiteral("Weekend in the mountains"));
    // A new paragraph 1 is text: the heading style comes after, as F2 gives it.
    ADoc.InsertPara(QStringLiteral("Packing"), QStringLiteral("N0"));
    AVM.ApplyParaStyle(QStringLiteral("H2"));
    const QString items[] = {QStringLiteral("passport"), QStringLiteral("walking boots"),
                             QStringLiteral("rain jacket")};
    for (const QString& item : items) {
        TvqRTPara* p = ADoc.InsertPara(item, QStringLiteral("N0"));
        p->SetCheckboxVisible(true);
        p->SetIsChecked(item == items[0]);
    }
    ADoc.InsertPara(QStringLiteral("The train leaves at 7:40 from platform 3."), QStringLiteral("N0"));
    ADoc.SelectRange(5, 4, 5, 9);
    AVM.EditMetaButton(smtComment);
    AVM.AcceptMeta(QStringLiteral("Book the seats on Thursday"));
}

} // namespace

VQ_SHOT_STEP("015-note-editor", [](TShotContext& ACtx) {
    auto* notes = dynamic_cast<TNoteMgr*>(ACtx.Super.Manager(TNoteMgr::RegistryName));
    auto* edit = ACtx.Main.findChild<TfDocEdit*>();
    if (!notes || !edit)
        return;
    const int before = ACtx.Main.TabIndex();
    TNote::Ptr note = ACtx.Main.Presenter().CreateNoteFrom(nullptr);
    if (!note)
        return;
    TvqRichText& doc = edit->Editor()->Doc();
    TDocEditVM& vm = edit->VM();
    WriteTripNote(doc, vm);
    edit->Execute(TfDocEdit::cmFind);
    edit->SearchBox()->setText(QStringLiteral("boots"));
    edit->Execute(TfDocEdit::cmSearch);
    doc.MoveCaretToCharPos(5, 6);
    doc.LoadAttributesFromCaret(); // the caret on the comment shows it in the strip
    ACtx.Capture(QStringLiteral("015-note-editor"));

    // The "Highlighters" tab with its spelling toggle and dictionary list, and a misspelt word
    // marked as a checker's result would mark one.
    edit->Toolbar()->setCurrentIndex(1);
    TSpellCheckResults spelling(note->Key(), 5, doc.GetText(5));
    spelling.ProposalList.push_back({10, 6, QStringLiteral("leaves;leaven")});
    vm.ApplySpellCheckResults(spelling);
    ACtx.Capture(QStringLiteral("015-note-editor-1-highlighters"));
    edit->Toolbar()->setCurrentIndex(2);
    ACtx.Capture(QStringLiteral("015-note-editor-2-organizers"));

    vm.ClearSearch();
    ACtx.Main.SwitchView(before, false);
    TvqCTTransaction txn(*notes);
    notes->DeleteNote(note.get());
    txn.Commit();
});
