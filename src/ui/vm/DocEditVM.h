#pragma once
// TDocEditVM: what the note editor decides, without its widgets. It loads a note's body into a
// document, saves it back (body, title, checklist counts) in one note-manager transaction, and
// runs the editor's commands on the document: paragraph styles, weights, separators, checklists,
// metas, the in-note search, sorting and chapters. The editor window (TfDocEdit) owns the control
// whose document this is, implements IDocEditHost and forwards its events here; vqnotes-cli and
// the tests hand it a document without a screen.
//
//   TDocEditVM vm(doc, host, &notes);
//   vm.SetCurNote(note.get());     // the note shown; the one before is saved first
//   ...                            // the user edits the document
//   vm.SaveNote();                 // false when the save failed: the edit is kept, still marked
#include "model/NoteDO.h"
#include "richtext/RTTypes.h"
#include "spell/SpellChecker.h"
#include "ui/vm/MultiCastEvent.h"

#include <QString>
#include <QUrl>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

class TNoteMgr;
class TTag;
class TToolsMgr;
class TvqRichText;
class TvqRTMeta;
class TvqRTPara;

// Hands an address to the system (a browser, a mail program, the file's program). The window's
// opener never goes through a shell; tests record what would have been opened.
class IvqUrlOpener {
public:
    virtual ~IvqUrlOpener() = default;
    virtual void OpenUrl(const QUrl& AUrl) = 0;
};

// What the view logic asks of its window.
class IDocEditHost {
public:
    virtual ~IDocEditHost() = default;
    // Yes or No to the question (an untranslated format with one argument, may be empty).
    virtual bool Confirm(const QString& AFormat, const QString& AArg) = 0;
    virtual void ShowError(const std::exception& AError) = 0;
    virtual IvqUrlOpener& Opener() = 0;
    // A note link was clicked: the hosting view shows that note.
    virtual void OpenNote(uint64_t ANoteKey) { (void)ANoteKey; }
    // The meta strip: shown with a text (cursor at its end when asked), or hidden.
    virtual void ShowMetaStrip(const QString& AText, bool ACursorAtEnd) { (void)AText, (void)ACursorAtEnd; }
    virtual void HideMetaStrip() {}
    // The editor takes the keyboard focus.
    virtual void FocusEditor() {}
    // The note selector opened on a tag (null: every note); null when the user chose none.
    virtual TNote::Ptr ChooseNote(TTag* ATag) {
        (void)ATag;
        return nullptr;
    }
    // The hosting view shows the note shown again (its links, its previews).
    virtual void RefreshHost() {}
};

// The toolbar's pressed buttons for the caret's place.
struct TDocToolbarState {
    QString Style; // "H1", "H2", "N0", "N1", "C1", or empty for none of them
    bool Bold = false, Italic = false, Underline = false;
    bool Critical = false, Important = false;
    int Align = -1;     // TvqTextAlign, -1 without a current paragraph
    int Separator = -1; // TvqParaSeparatorStyle
    bool operator==(const TDocToolbarState&) const = default;
};

class TDocEditVM {
public:
    // The five paragraph styles of the toolbar and of F1 to F5, in that order.
    static const QStringList ParaStyles;
    // The kind of the recently used notes.
    static inline const QString MRUKind = QStringLiteral("Note");
    static inline const QString MsgSortItems = QStringLiteral("Sort list items in each chapter");
    static inline const QString MsgDeleteChecked = QStringLiteral("Delete all checked items?");
    static inline const QString MsgOpenAddress = QStringLiteral("Open %s?");
    static inline const QString MsgGroup = QStringLiteral("Group selected paragraphs into a new note?");
    static inline const QString MsgExpand =
        QStringLiteral("Replace the paragraph with its linked note content?");
    static inline const QString MsgNewVersion = QStringLiteral("Create a new version of the note");
    // The "Spelling" menu's last item.
    static inline const QString MsgAddToDictionary = QStringLiteral("Add to dictionary");

    // ANotes null: notes are shown and edited but never saved (a window without a library).
    TDocEditVM(TvqRichText& ADoc, IDocEditHost& AHost, TNoteMgr* ANotes);
    ~TDocEditVM();
    TDocEditVM(const TDocEditVM&) = delete;
    TDocEditVM& operator=(const TDocEditVM&) = delete;

    TvqRichText& Doc() { return FDoc; }

    // --- note shown ---------------------------------------------------------------------------
    // Saves the note shown, then loads ANote's body (undo history cleared). A body that cannot be
    // read leaves an empty, read-only document, reports the error and is never written back.
    void SetCurNote(TNote* ANote);
    TNote::Ptr CurNote() const;
    void RefreshView() { SetCurNote(CurNote().get()); }
    bool BodyUnreadable() const { return FBodyUnreadable; }
    void SetPreview(bool AValue);
    bool Preview() const { return FPreview; }
    void SetInspectorMode(bool AValue);
    bool InspectorMode() const { return FInspector; }

    // Replaces the body of the note shown by a body stream, marked as an edit for SaveNote (the
    // way to give a note with an unreadable body a new one). Raises on a bad stream; the document
    // is then left empty and nothing of it is saved.
    void ReplaceBody(const QByteArray& ABody);
    // Writes a changed body with its checklist counts, and the title the body gives, in one
    // note-manager transaction; the document's changed mark is cleared only once that committed.
    // A failure is rolled back, shown, and leaves the mark set: false. Nothing to save: true.
    bool SaveNote();
    // Called with the note after a save that changed it.
    std::function<void(TNote&)> DelegateNoteSaved;
    // Reads a body into the document; the editor control's own reader (which also scrolls back to
    // the top) when a screen shows it. Null: the document reads it.
    std::function<void(const QByteArray&)> BodyLoader;
    // Called after the current paragraph changed (the toolbar followed it).
    std::function<void(TvqRichText&)> DelegateParaChanged;
    // The title a body gives its note: the text of the paragraph of that content type, else the
    // first paragraph with text that is no heading; line breaks become blanks. Empty: none.
    static QString TitleFromBody(const TvqRichText& ADoc, uint64_t ATitleContentType);
    uint64_t TitleContentType() const;

    // --- toolbar ------------------------------------------------------------------------------
    TDocToolbarState ToolbarState() const;
    bool CanApplyParaStyle() const;
    bool CanUndo() const;
    bool CanSave() const;
    bool CanSearch() const;
    // A new paragraph: paragraph 0 becomes the note's title ("H1", critical, the "Title" content
    // type), paragraph 1 its first line of text ("N0").
    void OnParaCreated(int AIndex);

    // --- paragraph, font and weight commands ----------------------------------------------------
    // F1..F5: the style on every selected paragraph, or the current one (no undo step).
    void ApplyParaStyle(const QString& AStyle);
    // The style buttons: the current paragraph only, one undo step.
    void ApplyStyleToPara(const QString& AStyle);
    // Ctrl+B/I/U: the pen becomes that flag alone when its button is not pressed, else no flag.
    void ToggleFontStyle(TvqFontStyle AFlag, bool AButtonPressed);
    void SetWeight(TvqParaContentWeight AWeight);
    // The "!" buttons: pressed sets that weight, released goes back to normal.
    void WeightButton(TvqParaContentWeight AWeight, bool APressed);
    // The menu's alignment: the current paragraph; the buttons': the selected ones or the current.
    void SetAlignment(TvqTextAlign AAlign, bool ASelected);
    void SetSeparator(TvqParaSeparatorStyle AStyle);
    void ToggleListStyle();
    void SetChecked(bool AValue);
    // Highlighters over the selected text.
    void Highlight(TvqRTMetaType AType);
    // "Clear": the meta under the caret goes.
    void ClearMeta();
    void Undo();

    // --- metas ----------------------------------------------------------------------------------
    // The "text" (comment) and "web" buttons: the meta of that type under the caret is shown,
    // else one is added over the selection and shown empty.
    void EditMetaButton(TvqRTMetaType AType);
    // The menu's "Add a comment" (nothing on a meta) and "Add a link" (a meta there is shown).
    void MenuAddComment();
    void MenuAddLink();
    // The caret reached metas (null: none): comments and web links are shown in the strip.
    void OnMetaChanged(TvqRTMeta* AMeta);
    // The strip's accept: the meta edited takes the text, the note is saved.
    void AcceptMeta(const QString& AText);
    void CancelMeta();
    bool EditingMeta() const { return FCurMeta != nullptr; }
    // The hover callout's text for a meta; nullopt: the callout is hidden.
    std::optional<QString> HoverText(const TvqRTMeta* AMeta) const;
    // A click on a meta: a note link opens the note in the host, a web link goes to the system.
    void ClickMeta(const TvqRTMeta* AMeta, bool ACtrl);
    // Hands an address to the system: web and mail addresses at once, anything else (a file, a
    // script address) only when the user confirms it. Never raises.
    void OpenAddress(const QString& AText);

    // --- search, checklists, chapters -----------------------------------------------------------
    // Marks every occurrence (no overlaps) and moves to the next one; returns the hits marked.
    int Search(const QString& AText, bool ACaseSensitive);
    void SearchNext();
    void SearchPrevious();
    void ClearSearch();
    void ShowCheckedItems(bool AShow);
    // Asks first; false when declined.
    bool SortChecklists();
    bool DeleteCheckedItems();
    void NextChapter();
    void PreviousChapter();

    // --- sub-notes, versions, note links, illustrations -----------------------------------------
    bool CanGroup() const;
    bool CanExpand() const;
    // After the question: the selected paragraphs, whole, become the body of a new note (its first
    // paragraph its "H1" title) that the first of them then stands for (a part link from this
    // note); the others go. Document and database change together: when anything fails, both are
    // left as they were and the error is shown. Returns the new note, null when nothing was done.
    TNote::Ptr Group();
    // After the question: the grouped current paragraph is replaced by the body of the note it
    // stands for (its first paragraph a "H2" heading), the note's links move to this note and the
    // note is deleted; all or nothing, as Group. False when nothing was done.
    bool Expand();
    // After the question: a new version of the note (the note saved first), which the host shows.
    TNote::Ptr NewVersion();
    // The "link" button: with selected text, the note chosen in the host's selector becomes the
    // target of the note link under the caret, else of a new one over the selection; saved.
    bool LinkToNote();
    // The paragraph that illustrates the note (the current one, else paragraph 0) stands for the
    // note AKey (0: none) with that number and text; a part link makes it grouped, and a picture
    // standing for the note's first paragraph becomes the note's thumbnail. Saved.
    void SetIllustration(uint64_t AKey, int AIndex, const QString& AText);
    // The current paragraph's extended content changed (or a note was shown): the note it names
    // goes to DelegateIllustrationChanged, and a reference with no link left is dropped.
    void ExtendedContentChanged();
    std::function<void(TNote*)> DelegateIllustrationChanged;

    // --- spelling -------------------------------------------------------------------------------
    // Not owned; null: no checker (the toggle is disabled).
    void SetSpellChecker(IvqSpellChecker* AChecker) { FSpeller = AChecker; }
    IvqSpellChecker* SpellChecker() const { return FSpeller; }
    bool SpellCheckActive() const { return FSpeller && FSpeller->IsActive(); }
    // Sends every paragraph that needs a check; returns how many were queued.
    int RequestSpellCheck();
    // The editor turned idle: the changed paragraphs are checked.
    void OnEnterIdle();
    // A checked paragraph: applied when it is of the note shown, its paragraph exists and its
    // text is still the checked one. False when it was ignored.
    bool ApplySpellCheckResults(const TSpellCheckResults& AResults);
    // The suggestions of the misspelt word under the caret (its end included); nullopt when the
    // caret is on none.
    std::optional<QStringList> SpellingSuggestions() const;
    // The misspelt word under the caret becomes ASuggestion, as one undo step.
    bool ApplySuggestion(const QString& ASuggestion);
    // The misspelt word under the caret goes to the user's dictionary and the paragraph is checked
    // again.
    bool AddToDictionary();
    // The "Spellchecking" toggle: on, every paragraph is checked again; off, every mark goes.
    void SetSpellChecking(bool AOn);
    // The dictionary list: the note's language becomes ADictName (a dictionary's file name without
    // extension), saved at once, and the body is read again.
    void SetDictionary(const QString& ADictName);
    // The installed dictionaries, file names without extension.
    QStringList DictionaryNames() const;

    // --- search tools ---------------------------------------------------------------------------
    // Not owned; null: no tools menu.
    void SetTools(TToolsMgr* ATools) { FTools = ATools; }
    TToolsMgr* Tools() const { return FTools; }
    QStringList ToolNames() const;
    // Runs the tool on the selected text for the note; returns the address opened (empty: none).
    QString RunTool(const QString& AName);

private:
    // A save in two halves, so that a command can write the body in its own transaction: the
    // first inside the transaction, the second once it committed.
    struct TStagedSave {
        TNote::Ptr Note;
        bool BodyChanged = false;
        bool Updated = false;
    };
    TStagedSave StageSave(TNote& ANote);
    void FinishSave(const TStagedSave& AStaged);
    void LoadBody(TNote& ANote);
    bool ValidMeta() const;
    void ShowMeta(TvqRTPara* APara, TvqRTMeta* AMeta, bool ACursorAtEnd);
    TvqRTMeta* AddMetaOverSelection(TvqRTMetaType AType);
    // The selected paragraphs, or the current one.
    std::vector<TvqRTPara*> TargetParas() const;

    TvqRichText& FDoc;
    IDocEditHost& FHost;
    TNoteMgr* FNotes;
    TNote::Ptr FNote;
    bool FBodyUnreadable = false;
    bool FPreview = false;
    bool FInspector = false;
    // The meta edited in the strip and its paragraph.
    TvqRTPara* FCurMetaPara = nullptr;
    TvqRTMeta* FCurMeta = nullptr;
    IvqSpellChecker* FSpeller = nullptr;
    TToolsMgr* FTools = nullptr;
};
