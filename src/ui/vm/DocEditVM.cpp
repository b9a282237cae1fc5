/*
 * Edits one note at a time in a rich-text document. Showing a note loads its stored body, and
 * saving writes the body, title and checklist counts back inside a transaction: StageSave changes
 * the note object, and FinishSave clears the changed mark and notifies only after the commit. The
 * read-only state of the document combines preview mode, inspector mode, an unreadable body and
 * having no note. FCurMeta and FCurMetaPara track the comment or address shown in the host's
 * strip. Commands that ask the host a question check their state again afterwards, because the
 * question runs an event loop that may change the document.
 */
#include "ui/vm/DocEditVM.h"

#include "core/Exception.h"
#include "core/LocaleMgr.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "persistence/BaseCT.h"
#include "richtext/RTMeta.h"
#include "richtext/RTPara.h"
#include "richtext/RTUndo.h"
#include "richtext/RichText.h"
#include "richtext/RichTextVM.h"
#include "search/ToolsSvc.h"

#include <QFileInfo>

#include <algorithm>

// The styles the toolbar offers. ToolbarState reports a paragraph's style only when its name is in
// this list, and otherwise leaves Style at its default.
const QStringList TDocEditVM::ParaStyles = {QStringLiteral("H1"), QStringLiteral("H2"), QStringLiteral("N0"),
                                            QStringLiteral("N1"), QStringLiteral("C1")};

namespace {

// These are the title, chapter-heading and normal styles. An H2 paragraph starts a chapter both
// for sorting checklists and for chapter navigation.
const QString styleTitle = QStringLiteral("H1");
const QString styleHeading = QStringLiteral("H2");
const QString styleNormal = QStringLiteral("N0");

// A paragraph's text on one line: the line breaks typed inside it (Ctrl+Enter) and any other
// line separator become blanks, so a title never spans lines.
QString OneLine(const QString& AText) {
    QString s = AText;
    // The pair is replaced first so that a Windows line end becomes one blank, not two.
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : s)
        if (c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == QChar(0x2028) ||
            c == QChar(0x2029) || c == QChar(0x85))
            c = u' ';
    // The result is trimmed, so a paragraph holding only breaks gives an empty string, which
    // TitleFromBody skips.
    return s.trimmed();
}

// A checkbox shown in a heading or any non-normal style does not count as an item, so
// SortChecklists leaves such paragraphs where they are.
bool IsChecklistItem(const TvqRTPara* APara) {
    return APara->CheckboxVisible() && APara->StyleName() == styleNormal;
}

// A paragraph takes a style whatever its locks say: grouping and expanding restyle the paragraphs
// they build, which is no edit of the user's through the toolbar.
void Restyle(TvqRichText& ADoc, TvqRTPara* APara, const QString& AStyle) {
    // An unknown style name leaves the paragraph unchanged.
    if (TvqRTStylePtr style = ADoc.StyleMgr().StyleByName(AStyle))
        APara->ApplyParaStyle(style);
}

// The live outgoing link of that type from ANote to ATarget.
TNoteLink::Ptr LinkOfType(TNote& ANote, uint64_t ATarget, TNoteLinkType AType) {
    // Returns the first matching live link, or null when there is none.
    for (const auto& l : ANote.LiveLinksTo())
        if (l->ToId() == ATarget && l->LinkType() == AType)
            return l;
    return nullptr;
}

// The document is read-only while spelling marks are applied, and afterwards exactly as it was
// before, also when an exception passes (a preview stays read-only, an editor writable).
class TReadOnlyScope {
public:
    // The previous state is recorded before the document is forced to read-only, and the
    // destructor restores exactly that state.
    explicit TReadOnlyScope(TvqRichText& ADoc) : FDoc(ADoc), FWas(ADoc.ReadOnly()) { FDoc.SetReadOnly(true); }
    ~TReadOnlyScope() { FDoc.SetReadOnly(FWas); }
    TReadOnlyScope(const TReadOnlyScope&) = delete;
    TReadOnlyScope& operator=(const TReadOnlyScope&) = delete;

private:
    TvqRichText& FDoc;
    bool FWas;
};

} // namespace

// ANotes may be null. Every method that needs the note manager checks for it and does nothing, or
// returns an empty result, without it.
TDocEditVM::TDocEditVM(TvqRichText& ADoc, IDocEditHost& AHost, TNoteMgr* ANotes)
    : FDoc(ADoc), FHost(AHost), FNotes(ANotes) {}

TDocEditVM::~TDocEditVM() = default;

// --- note shown -----------------------------------------------------------------------------------

TNote::Ptr TDocEditVM::CurNote() const {
    // A note deleted while it is shown counts as no note, so saves and commands stop touching it.
    return FNote && !FNote->IsDeleted() ? FNote : nullptr;
}

// The order matters. The outgoing note is saved while FDoc still holds its body. The meta strip is
// closed because its pointers belong to the old document. Only then is the new body loaded, and
// the unreadable flag is reset so an earlier failure does not block the new note.
void TDocEditVM::SetCurNote(TNote* ANote) {
    if (CurNote())
        SaveNote();
    CancelMeta();
    // shared_from_this requires ANote to be owned by a shared_ptr already; the pointer kept here
    // holds the note while it is shown.
    FNote = ANote ? std::static_pointer_cast<TNote>(ANote->shared_from_this()) : nullptr;
    FBodyUnreadable = false;
    if (!FNote) {
        // With no note, the editor is empty and read-only.
        FDoc.Clear(true);
        FDoc.SetReadOnly(true);
        return;
    }
    LoadBody(*FNote);
    // The illustration is looked for only when the body has paragraphs.
    if (FDoc.ParaCount() > 0)
        ExtendedContentChanged();
    // Resources, templates and system notes are kept out of the recently-used list.
    if (FNotes && !FNote->IsResource() && !FNote->IsTemplate() && !FNote->IsSystem())
        FNotes->Prefs().AddToMRU(MRUKind, FNote->Key());
}

void TDocEditVM::LoadBody(TNote& ANote) {
    // The presets first: they win over the copies of the styles stored in the body, and an empty
    // note needs them to take its first paragraphs.
    TRichTextVM(FNotes ? FNotes->PrefReader() : nullptr).RefreshDefaultFontsForEditor(&FDoc);
    try {
        const QByteArray& body = ANote.DocBody();
        if (body.isEmpty()) {
            FDoc.Clear(true);
        } else {
            // When a BodyLoader callback is set, it takes the load in place of LoadFromStream.
            if (BodyLoader)
                BodyLoader(body);
            else
                FDoc.LoadFromStream(body, true, true);
        }
        // A freshly loaded body is no edit. Clearing the mark keeps SaveNote from writing the body
        // straight back.
        FDoc.SetContentUpdated(false);
        // FBodyUnreadable is false at this point, so only inspector and preview mode can make the
        // editor read-only.
        FDoc.SetReadOnly(FInspector || FPreview);
    } catch (const std::exception& e) {
        // What was read so far must not look like the note: an empty, read-only editor, and the
        // stored body is never overwritten from it (SaveNote skips the note).
        FBodyUnreadable = true;
        FDoc.Clear(true);
        FDoc.SetContentUpdated(false);
        FDoc.SetReadOnly(true);
        FHost.ShowError(e);
    }
}

// Loads new bytes into the shown note's document and marks them as an edit, so the next SaveNote
// stores them. On failure the document is emptied, the body is flagged unreadable so saving skips
// the note, and the exception goes on to the caller.
void TDocEditVM::ReplaceBody(const QByteArray& ABody) {
    if (!CurNote())
        return;
    try {
        FDoc.LoadFromStream(ABody, true, true);
    } catch (...) {
        FBodyUnreadable = true;
        FDoc.Clear(true);
        FDoc.SetContentUpdated(false);
        throw;
    }
    FBodyUnreadable = false;
    FDoc.SetContentUpdated(true);
}

void TDocEditVM::SetPreview(bool AValue) {
    FPreview = AValue;
    // This is the one read-only rule, repeated in SetInspectorMode: any of preview, inspector, an
    // unreadable body or no note makes the document read-only.
    FDoc.SetReadOnly(FPreview || FInspector || FBodyUnreadable || !FNote);
}

void TDocEditVM::SetInspectorMode(bool AValue) {
    FInspector = AValue;
    FDoc.SetReadOnly(FPreview || FInspector || FBodyUnreadable || !FNote);
}

// Returns the key of the live tag named "Title", or 0 when there is no manager, no such tag, or
// the tag is deleted. A 0 turns off the first pass of TitleFromBody.
uint64_t TDocEditVM::TitleContentType() const {
    if (!FNotes)
        return 0;
    TTag::Ptr tag = FNotes->TagMgr().TagContentOf(QStringLiteral("Title"));
    return tag && !tag->IsDeleted() ? tag->Key() : 0;
}

// Uses two passes. The first looks for the first paragraph with text whose content type is the
// title type. The second takes the first paragraph with text that is not a heading. A paragraph
// whose text is only line breaks gives an empty string and is passed over. The result is empty
// when nothing qualifies, and callers then keep the stored title.
QString TDocEditVM::TitleFromBody(const TvqRichText& ADoc, uint64_t ATitleContentType) {
    if (ATitleContentType)
        for (int i = 0; i < ADoc.ParaCount(); ++i)
            if (const TvqRTPara* p = ADoc.GetPara(i); p->ContentType() == ATitleContentType && p->HasText())
                if (QString t = OneLine(p->GetText()); !t.isEmpty())
                    return t;
    for (int i = 0; i < ADoc.ParaCount(); ++i)
        if (const TvqRTPara* p = ADoc.GetPara(i); p->HasText() && !p->IsHeading())
            if (QString t = OneLine(p->GetText()); !t.isEmpty())
                return t;
    return {};
}

// Writes the changes into the note object but commits nothing, so callers run it inside a
// transaction. Templates never take a title from their body.
TDocEditVM::TStagedSave TDocEditVM::StageSave(TNote& ANote) {
    TStagedSave staged;
    staged.Note = std::static_pointer_cast<TNote>(ANote.shared_from_this());
    staged.BodyChanged = FDoc.ContentUpdated();
    const QString title =
        ANote.IsTemplate() || FDoc.ParaCount() == 0 ? QString() : TitleFromBody(FDoc, TitleContentType());
    if (staged.BodyChanged) {
        ANote.SetDocBody(FDoc.SaveToBytes());
        int ticked = 0, total = 0;
        FDoc.CheckedStats(ticked, total);
        // The stored counts are capped at 255. For example, 300 ticked items are stored as 255.
        ANote.SetCheckedDocItems(std::min(ticked, 255));
        ANote.SetTotalDocItem(std::min(total, 255));
    }
    // An empty title never clears the stored one, and an unchanged title is not written again.
    if (!title.isEmpty() && title != ANote.DocTitle())
        ANote.SetDocTitle(title);
    // Updated records whether the note object has changed for any reason. Only then is it
    // re-indexed, and templates never are.
    staged.Updated = ANote.IsUpdated();
    if (staged.Updated && !ANote.IsTemplate())
        ANote.IndexDocument();
    return staged;
}

// Called only after a successful commit. When the commit throws, this is skipped and the document
// keeps its changed mark.
void TDocEditVM::FinishSave(const TStagedSave& AStaged) {
    if (AStaged.BodyChanged)
        FDoc.SetContentUpdated(false);
    if (AStaged.Updated && AStaged.Note) {
        if (DelegateNoteSaved)
            DelegateNoteSaved(*AStaged.Note);
        VqNoteUpdatedEvent().NotifySubscribers(*AStaged.Note);
    }
}

// Returns false only when a save was tried, failed and its error was shown. It returns true when
// there is nothing to save: no note, no manager, an unreadable body, or no change. NewVersion and
// SetDictionary stop when it returns false.
bool TDocEditVM::SaveNote() {
    TNote::Ptr note = CurNote();
    if (!note || !FNotes || FBodyUnreadable)
        return true;
    const bool bodyChanged = FDoc.ContentUpdated();
    const QString title =
        note->IsTemplate() || FDoc.ParaCount() == 0 ? QString() : TitleFromBody(FDoc, TitleContentType());
    // When the body is unchanged and the title is new or empty, no transaction is opened.
    if (!bodyChanged && (title.isEmpty() || title == note->DocTitle()))
        return true;
    TStagedSave staged;
    try {
        // Body, title and counts go together: a failed commit rolls all of them back and the
        // document keeps its changed mark, so the next save tries again instead of losing the edit.
        TvqCTTransaction txn(*FNotes);
        staged = StageSave(*note);
        txn.Commit();
    } catch (const std::exception& e) {
        FHost.ShowError(e);
        return false;
    }
    FinishSave(staged);
    return true;
}

// --- toolbar --------------------------------------------------------------------------------------

TDocToolbarState TDocEditVM::ToolbarState() const {
    TDocToolbarState s;
    const TvqFontStyles pen = FDoc.PenStyle();
    s.Bold = pen & vqFontStyleBit(fsBold);
    s.Italic = pen & vqFontStyleBit(fsItalic);
    s.Underline = pen & vqFontStyleBit(fsUnderline);
    // The paragraph fields are filled only when there is a current paragraph. Critical and
    // Important come from the same IndexWeight, so at most one of them is set.
    if (const TvqRTPara* p = FDoc.CurPara()) {
        if (ParaStyles.contains(p->StyleName()))
            s.Style = p->StyleName();
        s.Critical = p->IndexWeight() == pcwCritical;
        s.Important = p->IndexWeight() == pcwImportant;
        s.Align = p->Alignment();
        s.Separator = p->SeparatorStyle();
    }
    return s;
}

bool TDocEditVM::CanApplyParaStyle() const {
    return FDoc.CurPara() != nullptr;
}

bool TDocEditVM::CanUndo() const {
    // Undo is offered only in an editable document, whatever the undo steps held.
    return FDoc.UndoCount() > 0 && !FDoc.ReadOnly();
}

bool TDocEditVM::CanSave() const {
    return FDoc.ContentUpdated() && CurNote() && !FBodyUnreadable;
}

bool TDocEditVM::CanSearch() const {
    return FDoc.ParaCount() > 0;
}

// Paragraphs created while a body loads keep their stored styles. A new first paragraph becomes
// the title: H1, critical weight, and the title content type when one exists, so TitleFromBody
// finds it in its first pass. The second paragraph is set to the normal style, so typing below the
// title is not H1.
void TDocEditVM::OnParaCreated(int AIndex) {
    TvqRTPara* p = FDoc.GetPara(AIndex);
    if (!p || FDoc.IsLoading())
        return;
    if (AIndex == 0) {
        FDoc.ApplyStyleToPara(styleTitle, 0);
        p->SetContentWeight(pcwCritical);
        if (const uint64_t type = TitleContentType())
            p->SetContentType(type);
    } else if (AIndex == 1) {
        if (TvqRTStylePtr normal = FDoc.StyleMgr().StyleByName(styleNormal))
            p->ApplyParaStyle(normal);
    }
}

// --- paragraph, font and weight commands ------------------------------------------------------------

std::vector<TvqRTPara*> TDocEditVM::TargetParas() const {
    // With a selection, this gives every paragraph from SelParaStart to SelParaEnd inclusive.
    // Otherwise it gives the current paragraph, and an empty vector when there is neither.
    std::vector<TvqRTPara*> out;
    if (FDoc.HasSelectedText()) {
        for (int i = FDoc.SelParaStart(); i <= FDoc.SelParaEnd(); ++i)
            if (TvqRTPara* p = FDoc.GetPara(i))
                out.push_back(p);
    } else if (TvqRTPara* p = FDoc.CurPara()) {
        out.push_back(p);
    }
    return out;
}

void TDocEditVM::ApplyParaStyle(const QString& AStyle) {
    const TvqRTStylePtr style = FDoc.StyleMgr().StyleByName(AStyle);
    if (!style || FDoc.ReadOnly())
        return;
    {
        // The inner block ends the update before the caret's attributes are read back, so the
        // toolbar sees the new style. Paragraphs marked read-only are skipped.
        TvqRTUpdate update(FDoc);
        for (TvqRTPara* p : TargetParas())
            if (!p->IsReadOnly())
                p->ApplyParaStyle(style);
    }
    FDoc.LoadAttributesFromCaret();
}

void TDocEditVM::ApplyStyleToPara(const QString& AStyle) {
    FDoc.ApplyStyleToPara(AStyle);
}

void TDocEditVM::ToggleFontStyle(TvqFontStyle AFlag, bool AButtonPressed) {
    if (!FDoc.CurPara() || FDoc.ReadOnly())
        return;
    // A pressed button sets the pen to no style. Otherwise the pen becomes that one style alone.
    FDoc.SetPenStyle(AButtonPressed ? TvqFontStyles(0) : vqFontStyleBit(AFlag));
}

void TDocEditVM::SetWeight(TvqParaContentWeight AWeight) {
    TvqRTPara* p = FDoc.CurPara();
    if (!p || FDoc.ReadOnly() || p->IsReadOnly())
        return;
    p->SetContentWeight(AWeight);
}

void TDocEditVM::WeightButton(TvqParaContentWeight AWeight, bool APressed) {
    // Pressing sets the weight, and releasing returns the paragraph to normal weight.
    SetWeight(APressed ? AWeight : pcwNormal);
}

void TDocEditVM::SetAlignment(TvqTextAlign AAlign, bool ASelected) {
    if (FDoc.ReadOnly())
        return;
    // A single undo step covers every paragraph changed. ASelected chooses between all the
    // selection's paragraphs and the current one alone.
    TvqUndoStep step(FDoc);
    TvqRTUpdate update(FDoc);
    if (ASelected) {
        for (TvqRTPara* p : TargetParas())
            if (!p->IsReadOnly())
                p->SetAlignment(AAlign);
    } else if (TvqRTPara* p = FDoc.CurPara(); p && !p->IsReadOnly()) {
        p->SetAlignment(AAlign);
    }
}

void TDocEditVM::SetSeparator(TvqParaSeparatorStyle AStyle) {
    TvqRTPara* p = FDoc.CurPara();
    if (!p || FDoc.ReadOnly() || p->IsReadOnly())
        return;
    p->SetSeparatorStyle(AStyle);
}

void TDocEditVM::ToggleListStyle() {
    if (const TvqRTPara* p = FDoc.CurPara())
        FDoc.SetSelectedParaCheckboxVisible(!p->CheckboxVisible());
}

void TDocEditVM::SetChecked(bool AValue) {
    if (FDoc.CurPara())
        FDoc.SetSelectedParaCheckboxChecked(AValue);
}

void TDocEditVM::Highlight(TvqRTMetaType AType) {
    // A highlight needs selected text, and it carries an empty text.
    if (FDoc.CurPara() && FDoc.HasSelectedText())
        FDoc.SetMetaFromSelection(AType, QString());
}

void TDocEditVM::ClearMeta() {
    // The strip is closed only when a meta was actually deleted at the caret.
    if (FDoc.DeleteMetaAtPos())
        CancelMeta();
}

void TDocEditVM::Undo() {
    FDoc.UndoPerform();
}

// --- metas ------------------------------------------------------------------------------------------

bool TDocEditVM::ValidMeta() const {
    // The strip's pointers may be stale after edits. The paragraph must still be in the document
    // at the index found, and must still hold the meta, before its text is written.
    if (!FCurMeta || !FCurMetaPara)
        return false;
    const int no = FDoc.FindParaNo(FCurMetaPara);
    return no >= 0 && FDoc.GetPara(no) == FCurMetaPara && FCurMetaPara->IndexOfMeta(FCurMeta) >= 0;
}

void TDocEditVM::ShowMeta(TvqRTPara* APara, TvqRTMeta* AMeta, bool ACursorAtEnd) {
    FCurMetaPara = APara;
    FCurMeta = AMeta;
    // AMeta is dereferenced here, so callers pass only non-null metas.
    FHost.ShowMetaStrip(AMeta->FText, ACursorAtEnd);
}

TvqRTMeta* TDocEditVM::AddMetaOverSelection(TvqRTMetaType AType) {
    // Returns null when the document made no meta, or when no paragraph in the selection holds the
    // new meta.
    TvqRTMeta* m = FDoc.SetMetaFromSelection(AType, QString());
    if (!m)
        return nullptr;
    // The meta made last lies in the selection's last paragraph that could take it.
    for (int i = FDoc.SelParaEnd(); i >= FDoc.SelParaStart() && i >= 0; --i)
        if (TvqRTPara* p = FDoc.GetPara(i); p && p->IndexOfMeta(m) >= 0) {
            ShowMeta(p, m, false);
            return m;
        }
    return nullptr;
}

void TDocEditVM::EditMetaButton(TvqRTMetaType AType) {
    TvqRTPara* p = FDoc.CurPara();
    if (!p)
        return;
    // An existing meta of that type at the caret is opened with the cursor at the end of its text.
    // Otherwise a new meta is made over the selection.
    if (TvqRTMeta* m = FDoc.CurMetaOfType(AType)) {
        ShowMeta(p, m, true);
        return;
    }
    AddMetaOverSelection(AType);
}

void TDocEditVM::MenuAddComment() {
    // No comment is added while the caret stands in any meta.
    if (!FDoc.CurPara() || FDoc.GetCurMeta())
        return;
    AddMetaOverSelection(smtComment);
}

void TDocEditVM::MenuAddLink() {
    TvqRTPara* p = FDoc.CurPara();
    if (!p)
        return;
    // Any meta at the caret is shown in the strip, not only an address.
    if (TvqRTMeta* m = FDoc.GetCurMeta()) {
        ShowMeta(p, m, false);
        return;
    }
    AddMetaOverSelection(smtURL);
}

void TDocEditVM::OnMetaChanged(TvqRTMeta* AMeta) {
    // Moving onto a comment or address in the current paragraph shows it in the strip, and moving
    // off every meta closes the strip. Other meta types leave the strip as it is.
    if (AMeta && (AMeta->FMetaType == smtComment || AMeta->FMetaType == smtURL)) {
        if (TvqRTPara* p = FDoc.CurPara(); p && p->IndexOfMeta(AMeta) >= 0)
            ShowMeta(p, AMeta, false);
    } else if (!AMeta) {
        CancelMeta();
    }
}

void TDocEditVM::AcceptMeta(const QString& AText) {
    // The text is written, marked as an edit and saved at once. The editor gets the focus back
    // even when nothing was written.
    if (ValidMeta() && !FDoc.ReadOnly()) {
        FDoc.SetMetaText(FCurMetaPara, FCurMeta, AText);
        FDoc.SetContentUpdated(true);
        FDoc.CancelSelect();
        SaveNote();
    }
    FHost.FocusEditor();
}

void TDocEditVM::CancelMeta() {
    const bool shown = FCurMeta != nullptr;
    FCurMeta = nullptr;
    FCurMetaPara = nullptr;
    // The host is told to hide the strip only when something was shown.
    if (shown)
        FHost.HideMetaStrip();
}

std::optional<QString> TDocEditVM::HoverText(const TvqRTMeta* AMeta) const {
    if (!AMeta)
        return std::nullopt;
    switch (AMeta->FMetaType) {
    case smtComment:
    case smtURL:
        return AMeta->FText;
    // A link meta holds the target note's key as decimal text. For example, " 1234 " is trimmed to
    // note 1234 and shows its display name. Text that does not parse, or an unknown or deleted
    // note, gives no hover text.
    case smtLink: {
        if (!FNotes)
            return std::nullopt;
        bool ok = false;
        const uint64_t key = AMeta->FText.trimmed().toULongLong(&ok);
        TNote::Ptr target = ok ? FNotes->Note(key) : nullptr;
        if (!target || target->IsDeleted())
            return std::nullopt;
        return target->DisplayName();
    }
    default:
        return std::nullopt;
    }
}

void TDocEditVM::ClickMeta(const TvqRTMeta* AMeta, bool ACtrl) {
    // Ctrl-clicks are ignored here. A link whose key does not parse, or is 0, opens nothing.
    if (!AMeta || ACtrl)
        return;
    if (AMeta->FMetaType == smtLink) {
        bool ok = false;
        const uint64_t key = AMeta->FText.trimmed().toULongLong(&ok);
        if (ok && key)
            FHost.OpenNote(key);
    } else if (AMeta->FMetaType == smtURL) {
        OpenAddress(AMeta->FText);
    }
}

void TDocEditVM::OpenAddress(const QString& AText) {
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return;
    QUrl url(text, QUrl::StrictMode);
    QString scheme = url.isValid() ? url.scheme().toLower() : QString();
    // "www.example.org" is what people type for a web page.
    if (scheme.isEmpty() && text.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) {
        url = QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);
        scheme = url.isValid() ? QStringLiteral("http") : QString();
    }
    // These four schemes open without a question. Every other scheme, and text with no scheme,
    // needs the user's confirmation.
    static const QStringList safe = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ftp"),
                                     QStringLiteral("mailto")};
    if (!safe.contains(scheme)) {
        // A file, a launcher, a script address: the system would run it, so the user says so first.
        if (!FHost.Confirm(MsgOpenAddress, text))
            return;
        // A Windows drive letter parses as a scheme of one letter: it is a path all the same.
        if (scheme.isEmpty() || scheme.size() == 1 || QFileInfo(text).isAbsolute())
            url = QUrl::fromLocalFile(text);
    }
    // If the address is still invalid after conversion, nothing is opened.
    if (!url.isValid())
        return;
    try {
        FHost.Opener().OpenUrl(url);
    } catch (const std::exception& e) {
        FHost.ShowError(e);
    }
}

// --- search -----------------------------------------------------------------------------------------

int TDocEditVM::Search(const QString& AText, bool ACaseSensitive) {
    // Hits from the last search are removed from every paragraph first, so an empty AText only
    // clears them. Matches do not overlap: "aa" in "aaaa" gives two hits, at 0 and 2. When there
    // are hits, the caret moves to the next one.
    int hits = 0;
    {
        TvqRTUpdate update(FDoc);
        const Qt::CaseSensitivity cs = ACaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (int i = 0; i < FDoc.ParaCount(); ++i) {
            TvqRTPara* p = FDoc.GetPara(i);
            p->DeleteMetasOfType(smtSearchResult);
            if (AText.isEmpty())
                continue;
            // QString's case-insensitive search folds one code unit at a time: positions and
            // lengths stay those of the paragraph's own text ("ß" never becomes "SS").
            const QString text = p->GetText();
            for (qsizetype at = text.indexOf(AText, 0, cs); at >= 0;
                 at = text.indexOf(AText, at + AText.size(), cs)) {
                p->AddMeta(smtSearchResult, qint32(at), qint32(AText.size()), AText);
                ++hits;
            }
        }
    }
    if (hits > 0)
        SearchNext();
    return hits;
}

// The search starts one position past the caret, so repeated calls step forward. When no hit lies
// ahead, the caret goes to the document's start, and the next call finds the first hit.
void TDocEditVM::SearchNext() {
    if (!CurNote() || FDoc.ParaCount() == 0)
        return;
    FHost.FocusEditor();
    if (FDoc.CurParaNo() < 0)
        FDoc.SetCurPara(0);
    int para = FDoc.CurParaNo();
    qint32 pos = FDoc.CaretPos() + 1;
    if (FDoc.NextMetaFromPos(smtSearchResult, para, pos))
        FDoc.MoveCaretToCharPos(para, pos);
    else
        FDoc.MoveCaretToCharPos(0, 0);
}

// The search starts one position before the caret. At a paragraph's start it moves to the end of
// the previous paragraph. At the very start of the document, or when no hit lies behind, the caret
// wraps to the document's end.
void TDocEditVM::SearchPrevious() {
    if (!CurNote() || FDoc.ParaCount() == 0)
        return;
    FHost.FocusEditor();
    const int last = FDoc.ParaCount() - 1;
    if (FDoc.CurParaNo() < 0)
        FDoc.MoveCaretToCharPos(last, FDoc.GetPara(last)->ParaLength());
    int para = FDoc.CurParaNo();
    qint32 pos = FDoc.CaretPos() - 1;
    if (pos < 0 && para > 0) {
        --para;
        pos = FDoc.GetPara(para)->ParaLength();
    }
    if (pos >= 0 && FDoc.PreviousMetaFromPos(smtSearchResult, para, pos))
        FDoc.MoveCaretToCharPos(para, pos);
    else
        FDoc.MoveCaretToCharPos(last, FDoc.GetPara(last)->ParaLength());
}

// All search hits are removed within one update.
void TDocEditVM::ClearSearch() {
    TvqRTUpdate update(FDoc);
    for (int i = 0; i < FDoc.ParaCount(); ++i)
        FDoc.GetPara(i)->DeleteMetasOfType(smtSearchResult);
}

// --- checklists and chapters ------------------------------------------------------------------------

void TDocEditVM::ShowCheckedItems(bool AShow) {
    FDoc.CheckedItemsVisible(!AShow);
}

// A chapter runs from an H2 paragraph to the next one, and paragraphs before the first H2 are
// never sorted. Items sort unchecked first, then by higher weight, then by text without case, and
// stable_sort keeps ties in order. Sorted items are moved to the slots right after the heading, so
// other paragraphs of the chapter end up below them. For example, heading, note, "b" unchecked,
// "a" checked becomes heading, "b", "a", note.
bool TDocEditVM::SortChecklists() {
    if (FDoc.ReadOnly() || !FHost.Confirm(QStringLiteral("%s?"), MsgSortItems))
        return false;
    // The question ran an event loop: the document may have changed, so the chapters are found now.
    TvqUndoStep step(FDoc);
    TvqRTUpdate update(FDoc);
    int i = 0;
    while (i < FDoc.ParaCount() && FDoc.GetPara(i)->StyleName() != styleHeading)
        ++i;
    while (i < FDoc.ParaCount()) {
        const int heading = i;
        int end = heading + 1;
        while (end < FDoc.ParaCount() && FDoc.GetPara(end)->StyleName() != styleHeading)
            ++end;
        std::vector<TvqRTPara*> items;
        for (int k = heading + 1; k < end; ++k)
            if (TvqRTPara* p = FDoc.GetPara(k); IsChecklistItem(p))
                items.push_back(p);
        std::stable_sort(items.begin(), items.end(), [](const TvqRTPara* a, const TvqRTPara* b) {
            if (a->IsChecked() != b->IsChecked())
                return !a->IsChecked();
            if (a->IndexWeight() != b->IndexWeight())
                return a->IndexWeight() > b->IndexWeight();
            return a->GetText().compare(b->GetText(), Qt::CaseInsensitive) < 0;
        });
        for (std::size_t k = 0; k < items.size(); ++k)
            if (FDoc.FindParaNo(items[k]) != heading + 1 + int(k))
                FDoc.MovePara(items[k], heading + 1 + int(k));
        i = end;
    }
    return true;
}

bool TDocEditVM::DeleteCheckedItems() {
    if (FDoc.ReadOnly() || !FHost.Confirm(MsgDeleteChecked, QString()))
        return false;
    TvqUndoStep step(FDoc);
    TvqRTUpdate update(FDoc);
    // The walk goes from last to first, so deleting paragraph i does not shift the ones still to
    // be visited. Unlike sorting, this removes checked items in any style.
    for (int i = FDoc.ParaCount() - 1; i >= 0; --i)
        if (const TvqRTPara* p = FDoc.GetPara(i); p->CheckboxVisible() && p->IsChecked() && !p->IsReadOnly())
            FDoc.DeletePara(i);
    return true;
}

void TDocEditVM::NextChapter() {
    // The search starts after the current paragraph, or at the first when there is no caret. When
    // no heading follows, the caret stays where it is.
    const int from = FDoc.CurParaNo() < 0 ? 0 : FDoc.CurParaNo() + 1;
    for (int i = from; i < FDoc.ParaCount(); ++i)
        if (FDoc.GetPara(i)->StyleName() == styleHeading) {
            FDoc.SetCurPara(i);
            return;
        }
}

void TDocEditVM::PreviousChapter() {
    // The search starts before the current paragraph, or at the last when there is no caret.
    const int from = FDoc.CurParaNo() < 0 ? FDoc.ParaCount() - 1 : FDoc.CurParaNo() - 1;
    for (int i = from; i >= 0; --i)
        if (FDoc.GetPara(i)->StyleName() == styleHeading) {
            FDoc.SetCurPara(i);
            return;
        }
}

// --- sub-notes ----------------------------------------------------------------------------------------

bool TDocEditVM::CanGroup() const {
    return CurNote() && FNotes && !FDoc.ReadOnly() && !FBodyUnreadable && FDoc.HasSelectedText();
}

bool TDocEditVM::CanExpand() const {
    const TvqRTPara* p = FDoc.CurPara();
    return CurNote() && FNotes && !FDoc.ReadOnly() && !FBodyUnreadable && p && p->IsGrouped();
}

// The selected paragraphs are copied into a new sub-note. The first of them stays in this note as
// a grouped head paragraph that points to the sub-note through a part link.
TNote::Ptr TDocEditVM::Group() {
    if (!CanGroup() || !FHost.Confirm(MsgGroup, QString()))
        return nullptr;
    // The question ran an event loop: what it asked about is looked at again.
    if (!CanGroup())
        return nullptr;
    TNote::Ptr note = CurNote();
    const int first = FDoc.SelParaStart();
    const int last = FDoc.SelParaEnd();
    QByteArray stream;
    FDoc.SaveToStreamAtPos(stream, first, 0, last, FDoc.GetPara(last)->ParaLength());
    // The sub-note's title is the first selected paragraph on one line.
    const QString title = OneLine(FDoc.GetText(first));
    TNote::Ptr sub;
    TStagedSave staged;
    try {
        TvqCTTransaction txn(*FNotes);
        // The document changes in one undo step that is taken back when anything fails, the
        // commit included: the paragraphs never stand for a note that was not stored.
        FDoc.RunRolledBack([&] {
            sub = FNotes->CreateNote(nullptr, false);
            std::unique_ptr<TvqRichText> body = sub->BuildRichText(false);
            body->LoadFromStream(stream, false, true);
            // The sub-note's own first paragraph becomes its title.
            if (body->ParaCount() > 0)
                Restyle(*body, body->GetPara(0), styleTitle);
            sub->SetBodyFromRichText(*body);
            sub->SetDocTitle(title);
            sub->SetIsElement(true);
            // A single selected paragraph is not deleted; it only becomes the head. With more than
            // one, each paragraph's illustration link goes with it, from last to first: a part
            // link's source moves to the sub-note, and any other link type is copied. Every
            // paragraph after the first is then deleted.
            if (last > first) {
                for (int i = last; i >= first; --i) {
                    TvqRTPara* p = FDoc.GetPara(i);
                    if (const uint64_t ext = p->ExtendedContent())
                        if (TNoteLink::Ptr link = note->NoteLinkTo(ext)) {
                            if (link->LinkType() == nltPart)
                                FNotes->MoveNoteLinkSource(link.get(), sub.get());
                            else
                                FNotes->CreateNoteLink(sub.get(), link->ToNote().get(), link->LinkType());
                        }
                    if (i > first)
                        FDoc.DeletePara(i);
                }
            }
            TvqRTPara* head = FDoc.GetPara(first);
            // The head paragraph becomes normal text, marked grouped, with the sub-note's key as
            // its extended content.
            Restyle(FDoc, head, styleNormal);
            TNoteLink::Ptr part = FNotes->CreateNoteLink(note.get(), sub.get(), nltPart);
            head->SetExtContent(sub->Key());
            // The number the margin shows is this note's for the link, as the links view lists
            // them (and as showing the paragraph again would set it).
            head->SetExtIndex(quint16(note->NoteLinkRefNum(*part)));
            head->SetExtNote(QString());
            head->SetIsGrouped(true);
            FDoc.CancelSelect();
            FDoc.SetContentUpdated(true);
            // The parent's new body is staged inside the same commit as the sub-note.
            staged = StageSave(*note);
            sub->IndexDocument();
            txn.Commit();
        });
    } catch (const std::exception& e) {
        FHost.ShowError(e);
        return nullptr;
    }
    FinishSave(staged);
    // FinishSave notifies only the parent note, so the sub-note's subscribers are told here.
    VqNoteUpdatedEvent().NotifySubscribers(*sub);
    FHost.RefreshHost();
    FHost.FocusEditor();
    FDoc.MoveCaretToCharPos(first, 0);
    return sub;
}

bool TDocEditVM::Expand() {
    if (!CanExpand())
        return false;
    TNote::Ptr note = CurNote();
    // Finds the sub-note that the current paragraph stands for. It is found only if the note is
    // live and this note holds a part link to it. It is called again after the question, because
    // the caret or the document may have changed.
    auto partOf = [&]() -> TNote::Ptr {
        const TvqRTPara* p = FDoc.CurPara();
        TNote::Ptr sub = p ? FNotes->Note(p->ExtendedContent()) : nullptr;
        if (!sub || sub->IsDeleted() || !LinkOfType(*note, sub->Key(), nltPart))
            return nullptr;
        return sub;
    };
    if (!partOf() || !FHost.Confirm(MsgExpand, QString()))
        return false;
    TNote::Ptr sub = CanExpand() ? partOf() : nullptr;
    if (!sub)
        return false;
    const int index = FDoc.CurParaNo();
    TStagedSave staged;
    try {
        // A sub-note whose body cannot be read is not expanded: its text would be lost with it.
        QByteArray stream;
        sub->BuildRichText(true)->SaveToStream(stream);
        TvqCTTransaction txn(*FNotes);
        FDoc.RunRolledBack([&] {
            TvqRTPara* p = FDoc.GetPara(index);
            // The head's text is deleted and the sub-note's body is loaded at the head's index.
            // The paragraph at that index is restyled as a chapter heading and loses its link to
            // the sub-note. A deletion that fails throws, which undoes the document step and
            // abandons the transaction.
            if (p->ParaLength() > 0) {
                FDoc.SelectRange(index, 0, index, p->ParaLength());
                if (!FDoc.DeleteSelectedText())
                    throw EvqError("The paragraph can not be changed");
            }
            FDoc.LoadFromStreamAtPos(stream, index, 0);
            TvqRTPara* head = FDoc.GetPara(index);
            Restyle(FDoc, head, styleHeading);
            head->SetExtContent(0);
            head->SetExtIndex(0);
            head->SetExtNote(QString());
            head->SetIsGrouped(false);
            // The sub-note's links are copied to this note, except those that point back to this
            // note, before the sub-note is deleted.
            for (const auto& l : sub->LiveLinksTo()) {
                TNote::Ptr target = l->ToNote();
                if (target && !target->IsDeleted() && target->Key() != note->Key())
                    FNotes->CreateNoteLink(note.get(), target.get(), l->LinkType());
            }
            FNotes->DeleteNote(sub.get());
            FDoc.SetContentUpdated(true);
            staged = StageSave(*note);
            txn.Commit();
        });
    } catch (const std::exception& e) {
        FHost.ShowError(e);
        return false;
    }
    FinishSave(staged);
    FHost.RefreshHost();
    FHost.FocusEditor();
    FDoc.MoveCaretToCharPos(index, 0);
    return true;
}

TNote::Ptr TDocEditVM::NewVersion() {
    if (!CurNote() || !FNotes || !FHost.Confirm(QStringLiteral("%s?"), MsgNewVersion))
        return nullptr;
    // The question ran an event loop, so the shown note is read again.
    TNote::Ptr note = CurNote();
    // The new version starts from the body as the user sees it.
    if (!note || !SaveNote())
        return nullptr;
    TNote::Ptr version;
    try {
        TvqCTTransaction txn(*FNotes);
        version = note->CreateNewVersion();
        txn.Commit();
    } catch (const std::exception& e) {
        FHost.ShowError(e);
        return nullptr;
    }
    // Both notes are announced only after the commit, and the host then opens the new version.
    VqNoteUpdatedEvent().NotifySubscribers(*note);
    VqNoteUpdatedEvent().NotifySubscribers(*version);
    FHost.OpenNote(version->Key());
    return version;
}

// A link meta stores the chosen note's key as decimal text, which HoverText and ClickMeta parse. A
// link meta already at the caret gets its text replaced. Otherwise a new one is made over the
// selection, and the method returns false if the selection is gone.
bool TDocEditVM::LinkToNote() {
    TNote::Ptr note = CurNote();
    if (!note || !FDoc.CurPara() || !FDoc.HasSelectedText() || FDoc.ReadOnly())
        return false;
    TTag::Ptr tag = note->PrimaryTag();
    TNote::Ptr chosen = FHost.ChooseNote(tag.get());
    // The selector ran an event loop: the note and the selection are looked at again.
    if (!chosen || chosen->IsDeleted() || CurNote() != note || !FDoc.CurPara() || FDoc.ReadOnly())
        return false;
    const QString key = QString::number(chosen->Key());
    if (TvqRTMeta* m = FDoc.CurMetaOfType(smtLink)) {
        FDoc.SetMetaText(FDoc.CurPara(), m, key);
    } else if (!FDoc.HasSelectedText() || !FDoc.SetMetaFromSelection(smtLink, key)) {
        return false;
    }
    FDoc.SetContentUpdated(true);
    FDoc.CancelSelect();
    SaveNote();
    return true;
}

void TDocEditVM::SetIllustration(uint64_t AKey, int AIndex, const QString& AText) {
    TNote::Ptr note = CurNote();
    // A note without paragraphs has nothing to stand for the illustration.
    if (!note || FDoc.ParaCount() == 0)
        return;
    // The target is the current paragraph, or the first when there is no caret.
    const int no = FDoc.CurParaNo() < 0 ? 0 : FDoc.CurParaNo();
    TvqRTPara* p = FDoc.GetPara(no);
    {
        TvqUndoStep step(FDoc);
        p->SetExtContent(AKey);
        // The index is clamped to 16 bits: 70000 becomes 65535 and -3 becomes 0.
        p->SetExtIndex(quint16(std::clamp(AIndex, 0, 0xFFFF)));
        p->SetExtNote(AText);
        // The paragraph is marked grouped only when this note holds a part link to AKey. A key of
        // 0 clears the grouping.
        if (AKey != 0) {
            if (LinkOfType(*note, AKey, nltPart))
                p->SetIsGrouped(true);
        } else if (p->IsGrouped()) {
            p->SetIsGrouped(false);
        }
    }
    // A thumbnail is made only when the first paragraph gets a live picture resource. If making it
    // fails, the error is shown and the save still runs.
    if (no == 0 && AKey != 0 && FNotes)
        if (TNote::Ptr picture = FNotes->Note(AKey); picture && !picture->IsDeleted() &&
                                                     picture->IsResource() &&
                                                     picture->ResourceFileType() == VqFileTypes::ftPicture) {
            try {
                TvqCTTransaction txn(*FNotes);
                note->CreateThumbnail(*picture);
                txn.Commit();
            } catch (const std::exception& e) {
                FHost.ShowError(e);
            }
        }
    SaveNote();
}

void TDocEditVM::ExtendedContentChanged() {
    if (!DelegateIllustrationChanged)
        return;
    TNote::Ptr note = CurNote();
    TvqRTPara* p = FDoc.CurPara();
    // The current paragraph is used when it has extended content or is the first. Otherwise the
    // first paragraph is used.
    if (!p || (p->ExtendedContent() == 0 && FDoc.CurParaNo() != 0))
        p = FDoc.GetPara(0);
    TNote::Ptr target;
    if (note && p && p->ExtendedContent() != 0) {
        target = FNotes ? FNotes->Note(p->ExtendedContent()) : nullptr;
        if (target && target->IsDeleted())
            target = nullptr;
        bool outgoing = false;
        // A link in either direction counts. In an editable document the paragraph's number is
        // brought in line with the link's reference number, or its extended content is cleared
        // when no link exists. The delegate receives null whenever there is no link.
        TNoteLink::Ptr link = target ? note->NoteLinkMutual(target->Key(), outgoing) : nullptr;
        if (!FDoc.ReadOnly()) {
            if (link) {
                const int number = note->NoteLinkRefNum(*link);
                if (p->ExtendedIndex() != number)
                    p->SetExtIndex(quint16(number));
            } else {
                p->SetExtContent(0);
            }
        }
        if (!link)
            target = nullptr;
    }
    DelegateIllustrationChanged(target.get());
}

// --- spelling ----------------------------------------------------------------------------------------

int TDocEditVM::RequestSpellCheck() {
    // Only paragraphs that still need a check are sent, so paragraphs already started are not sent
    // twice. Nothing happens without a dictionary path. The return value is the number of requests
    // queued.
    TNote::Ptr note = CurNote();
    if (!note || !SpellCheckActive() || FBodyUnreadable)
        return 0;
    const QString dict = note->DictionaryPath();
    if (dict.isEmpty())
        return 0;
    int queued = 0;
    for (int i = 0; i < FDoc.ParaCount(); ++i) {
        TvqRTPara* p = FDoc.GetPara(i);
        if (p->GetSpellCheckStatus() != pscNeedsSpellCheck)
            continue;
        // A request the checker could not queue is asked again at the next idle turn.
        if (FSpeller->SpellCheck(i, p->GetText(), dict, note->Key())) {
            p->SetSpellCheckStatus(pscSpellCheckStarted);
            ++queued;
        }
    }
    return queued;
}

void TDocEditVM::OnEnterIdle() {
    // Checks run at idle only while the document has changes not yet saved.
    if (FDoc.ContentUpdated())
        RequestSpellCheck();
}

bool TDocEditVM::ApplySpellCheckResults(const TSpellCheckResults& AResults) {
    TNote::Ptr note = CurNote();
    // Results are discarded when they belong to another note, name a paragraph that does not
    // exist, or come from text that has changed since the request.
    if (!note || AResults.NoteID != note->Key() || FBodyUnreadable)
        return false;
    TvqRTPara* p = FDoc.GetPara(AResults.ParaNo);
    if (!p || p->GetText() != AResults.Text)
        return false;
    {
        TReadOnlyScope readOnly(FDoc);
        TvqRTUpdate update(FDoc);
        p->DeleteMetasOfType(smtError);
        const qint32 length = p->ParaLength();
        for (const TSpellCheckProposal& w : AResults.ProposalList)
            if (w.FromPos >= 0 && w.Length > 0 && w.FromPos <= length - w.Length)
                p->AddMeta(smtError, w.FromPos, w.Length, w.Proposals);
    }
    p->SetSpellCheckStatus(pscSpellChecked);
    return true;
}

std::optional<QStringList> TDocEditVM::SpellingSuggestions() const {
    const TvqRTMeta* m = FDoc.CurPara() ? FDoc.CurMetaOfType(smtError) : nullptr;
    if (!m)
        return std::nullopt;
    // The proposals are stored in the error meta's text, separated by semicolons. Empty pieces are
    // dropped, so "colour;color;;" gives two suggestions.
    return m->FText.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

bool TDocEditVM::ApplySuggestion(const QString& ASuggestion) {
    TvqRTPara* p = FDoc.CurPara();
    const TvqRTMeta* m = p ? FDoc.CurMetaOfType(smtError) : nullptr;
    if (!m || FDoc.ReadOnly() || p->IsReadOnly() || ASuggestion.isEmpty())
        return false;
    const int no = FDoc.CurParaNo();
    // The error's range is read before the selection changes. The deletion and the insertion form
    // one undo step.
    const qint32 from = m->FPos, to = m->EndPos();
    TvqUndoStep step(FDoc);
    FDoc.SelectRange(no, from, no, to);
    if (!FDoc.DeleteSelectedText())
        return false;
    return FDoc.InsertText(ASuggestion);
}

bool TDocEditVM::AddToDictionary() {
    TvqRTPara* p = FDoc.CurPara();
    const TvqRTMeta* m = p ? FDoc.CurMetaOfType(smtError) : nullptr;
    if (!m || !FSpeller)
        return false;
    // The word is cut from the paragraph's text at the error's range. After it is added, only this
    // paragraph is marked for a new check and the request is sent again.
    const QString word = p->GetText().mid(m->FPos, m->FLength);
    try {
        FSpeller->AddToCustomDictionary(word);
    } catch (const std::exception& e) {
        FHost.ShowError(e);
        return false;
    }
    p->SetSpellCheckStatus(pscNeedsSpellCheck);
    RequestSpellCheck();
    return true;
}

void TDocEditVM::SetSpellChecking(bool AOn) {
    if (!FSpeller)
        return;
    FSpeller->SetIsActive(AOn);
    // Switching on marks every paragraph for a check. Switching off removes all error marks in one
    // update.
    if (AOn) {
        for (int i = 0; i < FDoc.ParaCount(); ++i)
            FDoc.GetPara(i)->SetSpellCheckStatus(pscNeedsSpellCheck);
        RequestSpellCheck();
    } else {
        TvqRTUpdate update(FDoc);
        for (int i = 0; i < FDoc.ParaCount(); ++i)
            FDoc.GetPara(i)->DeleteMetasOfType(smtError);
    }
}

QStringList TDocEditVM::DictionaryNames() const {
    QStringList out;
    if (const TLocaleMgr* lm = FNotes ? FNotes->LocaleMgr() : nullptr)
        for (const QString& path : lm->GetInstalledDictionariesList())
            out << QFileInfo(path).completeBaseName();
    return out;
}

void TDocEditVM::SetDictionary(const QString& ADictName) {
    TNote::Ptr note = CurNote();
    // Choosing the note's current language does nothing. The pending edit is saved first, so
    // reloading the body from the note afterwards loses nothing.
    if (!note || !FNotes || ADictName.isEmpty() || ADictName == note->DocLang())
        return;
    // The edit in the editor goes first, then the language alone.
    if (!SaveNote())
        return;
    try {
        TvqCTTransaction txn(*FNotes);
        note->SetDocLang(ADictName);
        txn.Commit();
    } catch (const std::exception& e) {
        FHost.ShowError(e);
        return;
    }
    VqNoteUpdatedEvent().NotifySubscribers(*note);
    // The body is reloaded from the note after the language is committed.
    LoadBody(*note);
}

// --- search tools ------------------------------------------------------------------------------------

QStringList TDocEditVM::ToolNames() const {
    QStringList out;
    if (FTools)
        for (const QString& line : FTools->SearchTools())
            out << TToolsMgr::NameOf(line);
    return out;
}

QString TDocEditVM::RunTool(const QString& AName) {
    TNote::Ptr note = CurNote();
    if (!FTools || !note)
        return {};
    const QString text = FDoc.SelectedText().trimmed();
    // The tool receives the trimmed selection, the note's initial link address, and the file path
    // when the note is a resource. A failure is shown and gives an empty result.
    TToolNoteInfo info{note->LinkInitialUrl(), note->IsResource() ? note->ResourceFilePath() : QString()};
    try {
        return FTools->SearchUsingToolForNote(AName, text, &info);
    } catch (const std::exception& e) {
        FHost.ShowError(e);
        return {};
    }
}
