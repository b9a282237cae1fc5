#include "ui/vm/DocEditVM.h"

#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "persistence/BaseCT.h"
#include "richtext/RTMeta.h"
#include "richtext/RTPara.h"
#include "richtext/RTUndo.h"
#include "richtext/RichText.h"
#include "richtext/RichTextVM.h"

#include <QFileInfo>

#include <algorithm>

const QStringList TDocEditVM::ParaStyles = {QStringLiteral("H1"), QStringLiteral("H2"), QStringLiteral("N0"),
                                            QStringLiteral("N1"), QStringLiteral("C1")};

namespace {

const QString styleTitle = QStringLiteral("H1");
const QString styleHeading = QStringLiteral("H2");
const QString styleNormal = QStringLiteral("N0");

// A paragraph's text on one line: the line breaks typed inside it (Ctrl+Enter) and any other
// line separator become blanks, so a title never spans lines.
QString OneLine(const QString& AText) {
    QString s = AText;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : s)
        if (c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == QChar(0x2028) ||
            c == QChar(0x2029) || c == QChar(0x85))
            c = u' ';
    return s.trimmed();
}

bool IsChecklistItem(const TvqRTPara* APara) {
    return APara->CheckboxVisible() && APara->StyleName() == styleNormal;
}

} // namespace

TDocEditVM::TDocEditVM(TvqRichText& ADoc, IDocEditHost& AHost, TNoteMgr* ANotes)
    : FDoc(ADoc), FHost(AHost), FNotes(ANotes) {}

TDocEditVM::~TDocEditVM() = default;

// --- note shown -----------------------------------------------------------------------------------

TNote::Ptr TDocEditVM::CurNote() const {
    return FNote && !FNote->IsDeleted() ? FNote : nullptr;
}

void TDocEditVM::SetCurNote(TNote* ANote) {
    if (CurNote())
        SaveNote();
    CancelMeta();
    FNote = ANote ? std::static_pointer_cast<TNote>(ANote->shared_from_this()) : nullptr;
    FBodyUnreadable = false;
    if (!FNote) {
        FDoc.Clear(true);
        FDoc.SetReadOnly(true);
        return;
    }
    LoadBody(*FNote);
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
            if (BodyLoader)
                BodyLoader(body);
            else
                FDoc.LoadFromStream(body, true, true);
        }
        FDoc.SetContentUpdated(false);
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
    FDoc.SetReadOnly(FPreview || FInspector || FBodyUnreadable || !FNote);
}

void TDocEditVM::SetInspectorMode(bool AValue) {
    FInspector = AValue;
    FDoc.SetReadOnly(FPreview || FInspector || FBodyUnreadable || !FNote);
}

uint64_t TDocEditVM::TitleContentType() const {
    if (!FNotes)
        return 0;
    TTag::Ptr tag = FNotes->TagMgr().TagContentOf(QStringLiteral("Title"));
    return tag && !tag->IsDeleted() ? tag->Key() : 0;
}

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

bool TDocEditVM::SaveNote() {
    TNote::Ptr note = CurNote();
    if (!note || !FNotes || FBodyUnreadable)
        return true;
    const bool bodyChanged = FDoc.ContentUpdated();
    const QString title =
        note->IsTemplate() || FDoc.ParaCount() == 0 ? QString() : TitleFromBody(FDoc, TitleContentType());
    const bool titleChanged = !title.isEmpty() && title != note->DocTitle();
    if (!bodyChanged && !titleChanged)
        return true;
    bool updated = false;
    try {
        // Body, title and counts go together: a failed commit rolls all of them back and the
        // document keeps its changed mark, so the next save tries again instead of losing the edit.
        TvqCTTransaction txn(*FNotes);
        if (bodyChanged) {
            note->SetDocBody(FDoc.SaveToBytes());
            int ticked = 0, total = 0;
            FDoc.CheckedStats(ticked, total);
            note->SetCheckedDocItems(std::min(ticked, 255));
            note->SetTotalDocItem(std::min(total, 255));
        }
        if (titleChanged)
            note->SetDocTitle(title);
        updated = note->IsUpdated();
        if (updated && !note->IsTemplate())
            note->IndexDocument();
        txn.Commit();
    } catch (const std::exception& e) {
        FHost.ShowError(e);
        return false;
    }
    if (bodyChanged)
        FDoc.SetContentUpdated(false);
    if (updated) {
        if (DelegateNoteSaved)
            DelegateNoteSaved(*note);
        VqNoteUpdatedEvent().NotifySubscribers(*note);
    }
    return true;
}

// --- toolbar --------------------------------------------------------------------------------------

TDocToolbarState TDocEditVM::ToolbarState() const {
    TDocToolbarState s;
    const TvqFontStyles pen = FDoc.PenStyle();
    s.Bold = pen & vqFontStyleBit(fsBold);
    s.Italic = pen & vqFontStyleBit(fsItalic);
    s.Underline = pen & vqFontStyleBit(fsUnderline);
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
    return FDoc.UndoCount() > 0 && !FDoc.ReadOnly();
}

bool TDocEditVM::CanSave() const {
    return FDoc.ContentUpdated() && CurNote() && !FBodyUnreadable;
}

bool TDocEditVM::CanSearch() const {
    return FDoc.ParaCount() > 0;
}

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
    FDoc.SetPenStyle(AButtonPressed ? TvqFontStyles(0) : vqFontStyleBit(AFlag));
}

void TDocEditVM::SetWeight(TvqParaContentWeight AWeight) {
    TvqRTPara* p = FDoc.CurPara();
    if (!p || FDoc.ReadOnly() || p->IsReadOnly())
        return;
    p->SetContentWeight(AWeight);
}

void TDocEditVM::WeightButton(TvqParaContentWeight AWeight, bool APressed) {
    SetWeight(APressed ? AWeight : pcwNormal);
}

void TDocEditVM::SetAlignment(TvqTextAlign AAlign, bool ASelected) {
    if (FDoc.ReadOnly())
        return;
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
    if (FDoc.CurPara() && FDoc.HasSelectedText())
        FDoc.SetMetaFromSelection(AType, QString());
}

void TDocEditVM::ClearMeta() {
    if (FDoc.DeleteMetaAtPos())
        CancelMeta();
}

void TDocEditVM::Undo() {
    FDoc.UndoPerform();
}

// --- metas ------------------------------------------------------------------------------------------

bool TDocEditVM::ValidMeta() const {
    if (!FCurMeta || !FCurMetaPara)
        return false;
    const int no = FDoc.FindParaNo(FCurMetaPara);
    return no >= 0 && FDoc.GetPara(no) == FCurMetaPara && FCurMetaPara->IndexOfMeta(FCurMeta) >= 0;
}

void TDocEditVM::ShowMeta(TvqRTPara* APara, TvqRTMeta* AMeta, bool ACursorAtEnd) {
    FCurMetaPara = APara;
    FCurMeta = AMeta;
    FHost.ShowMetaStrip(AMeta->FText, ACursorAtEnd);
}

TvqRTMeta* TDocEditVM::AddMetaOverSelection(TvqRTMetaType AType) {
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
    if (TvqRTMeta* m = FDoc.CurMetaOfType(AType)) {
        ShowMeta(p, m, true);
        return;
    }
    AddMetaOverSelection(AType);
}

void TDocEditVM::MenuAddComment() {
    if (!FDoc.CurPara() || FDoc.GetCurMeta())
        return;
    AddMetaOverSelection(smtComment);
}

void TDocEditVM::MenuAddLink() {
    TvqRTPara* p = FDoc.CurPara();
    if (!p)
        return;
    if (TvqRTMeta* m = FDoc.GetCurMeta()) {
        ShowMeta(p, m, false);
        return;
    }
    AddMetaOverSelection(smtURL);
}

void TDocEditVM::OnMetaChanged(TvqRTMeta* AMeta) {
    if (AMeta && (AMeta->FMetaType == smtComment || AMeta->FMetaType == smtURL)) {
        if (TvqRTPara* p = FDoc.CurPara(); p && p->IndexOfMeta(AMeta) >= 0)
            ShowMeta(p, AMeta, false);
    } else if (!AMeta) {
        CancelMeta();
    }
}

void TDocEditVM::AcceptMeta(const QString& AText) {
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

void TDocEditVM::ClearSearch() {
    TvqRTUpdate update(FDoc);
    for (int i = 0; i < FDoc.ParaCount(); ++i)
        FDoc.GetPara(i)->DeleteMetasOfType(smtSearchResult);
}

// --- checklists and chapters ------------------------------------------------------------------------

void TDocEditVM::ShowCheckedItems(bool AShow) {
    FDoc.CheckedItemsVisible(!AShow);
}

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
    for (int i = FDoc.ParaCount() - 1; i >= 0; --i)
        if (const TvqRTPara* p = FDoc.GetPara(i); p->CheckboxVisible() && p->IsChecked() && !p->IsReadOnly())
            FDoc.DeletePara(i);
    return true;
}

void TDocEditVM::NextChapter() {
    const int from = FDoc.CurParaNo() < 0 ? 0 : FDoc.CurParaNo() + 1;
    for (int i = from; i < FDoc.ParaCount(); ++i)
        if (FDoc.GetPara(i)->StyleName() == styleHeading) {
            FDoc.SetCurPara(i);
            return;
        }
}

void TDocEditVM::PreviousChapter() {
    const int from = FDoc.CurParaNo() < 0 ? FDoc.ParaCount() - 1 : FDoc.CurParaNo() - 1;
    for (int i = from; i >= 0; --i)
        if (FDoc.GetPara(i)->StyleName() == styleHeading) {
            FDoc.SetCurPara(i);
            return;
        }
}
