/*
 * Builds and runs the note editor view: a rich-text control under a tabbed toolbar, a hidden strip
 * for editing a comment or address, a hint callout and a context menu. Two tables describe the
 * toolbar buttons and the menu and shortcut actions. The constructor turns them into widgets
 * stored in FButtons and FActions, indexed by command, and every click, shortcut, menu item or
 * routed key ends in Execute. Execute hands the command to the TDocEditVM view model, then
 * UpdateToolbar and UpdateActions read the model's state back onto the controls. Document
 * callbacks, wired in WireEditor and cleared in the destructor, keep that state current while the
 * user edits. Losing focus, hiding or leaving the view saves the note.
 */
#include "ui/DocEdit.h"

#include "ui/DialogService.h"
#include "ui/FlowLayout.h"
#include "ui/HintMgr.h"
#include "ui/SpeedButtonVM.h"

#include "core/LocaleMgr.h"
#include "core/Prefs.h"
#include "model/NoteCT.h"
#include "richtext/RTMeta.h"
#include "richtext/RichTextEdit.h"
#include "richtext/RichTextVM.h"
#include "search/ToolsSvc.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

// Hands the address to the desktop's handler and reports a failure as an exception with a
// translated message, so callers show it like any other error.
void TvqDesktopOpener::OpenUrl(const QUrl& AUrl) {
    if (!QDesktopServices::openUrl(AUrl))
        throw std::runtime_error(t("Unable to open %s", AUrl.toDisplayString()).toStdString());
}

namespace {

// One toolbar button: its page (0..3 the tabs, 4 the common strip), name, picture, optional
// caption and hint (English, translated when shown).
struct TButtonDef {
    // Doubles as the index into FButtons, so each command's button can be found again when the
    // toolbar is refreshed.
    TfDocEdit::TCommand Command;
    // Index into the five layouts built in BuildToolbar, one of the pg constants below.
    int Page;
    const char* Name;
    const char* Picture;
    // Null for a picture-only button; a caption also widens the button in BuildToolbar.
    const char* Caption;
    const char* Hint;
    // Only checkable buttons show an on/off state that UpdateToolbar sets from the model.
    bool Checkable;
};

// The first four equal the tab indexes, because the tabs are added in this order; pgCommon is a
// fifth layout outside the tabs.
constexpr int pgStyle = 0, pgHighlighters = 1, pgOrganizers = 2, pgSearch = 3, pgCommon = 4;

// Buttons are created in table order, so within a page this is also their left-to-right order.
const TButtonDef Buttons[] = {
    {TfDocEdit::cmStyleH1, pgStyle, "btTitle", "StyleTitle", nullptr, VQ_TR("Title style (F1)"), true},
    {TfDocEdit::cmStyleH2, pgStyle, "btHeading", "StyleHeading", nullptr, VQ_TR("Heading style (F2)"), true},
    {TfDocEdit::cmStyleN0, pgStyle, "btRegular", "StyleText", nullptr, VQ_TR("Regular style (F3)"), true},
    {TfDocEdit::cmStyleN1, pgStyle, "btCommentStyle", "StyleComment", nullptr, VQ_TR("Comment style (F4)"),
     true},
    {TfDocEdit::cmStyleC1, pgStyle, "btQuote", "StyleQuote", nullptr, VQ_TR("Quote style (F5)"), true},
    {TfDocEdit::cmBold, pgStyle, "btBold", "Bold", nullptr, VQ_TR("Bold"), true},
    {TfDocEdit::cmItalic, pgStyle, "btItalic", "Italic", nullptr, VQ_TR("Italic"), true},
    {TfDocEdit::cmUnderline, pgStyle, "btUnderline", "Underline", nullptr, VQ_TR("Underline"), true},
    {TfDocEdit::cmAlignLeft, pgStyle, "btAlignLeft", "AlignLeft", nullptr, VQ_TR("Alignment"), true},
    {TfDocEdit::cmAlignCenter, pgStyle, "btAlignCenter", "AlignCenter", nullptr, VQ_TR("Alignment"), true},
    {TfDocEdit::cmAlignRight, pgStyle, "btAlignRight", "AlignRight", nullptr, VQ_TR("Alignment"), true},
    {TfDocEdit::cmSepNone, pgStyle, "btSepNone", "SeparatorNone", nullptr, VQ_TR("Separator"), true},
    {TfDocEdit::cmSepDash, pgStyle, "btSepDash", "SeparatorDash", nullptr, VQ_TR("Separator"), true},
    {TfDocEdit::cmSepDot, pgStyle, "btSepDot", "SeparatorDot", nullptr, VQ_TR("Separator"), true},
    {TfDocEdit::cmListStyle, pgStyle, "btListStyle", "ListStyle", nullptr, VQ_TR("List style"), false},
    {TfDocEdit::cmUncheck, pgStyle, "btUncheck", "Uncheck", nullptr, VQ_TR("Uncheck"), false},
    {TfDocEdit::cmCheck, pgStyle, "btCheck", "Check", nullptr, VQ_TR("Check"), false},
    {TfDocEdit::cmCritical, pgStyle, "btCritical", "Critical", nullptr, VQ_TR("Critical content"), true},
    {TfDocEdit::cmImportant, pgStyle, "btImportant", "Important", nullptr, VQ_TR("Important content"), true},
    {TfDocEdit::cmNoteLink, pgHighlighters, "btNoteLink", "NoteLink", VQ_TR("link"),
     VQ_TR("Link to another note"), false},
    {TfDocEdit::cmWebLink, pgHighlighters, "btWebLink", "WebLink", VQ_TR("web"), VQ_TR("Link to a web page"),
     false},
    {TfDocEdit::cmHighlight1, pgHighlighters, "btHighlight1", "Highlight1", nullptr, VQ_TR("Highlight"),
     false},
    {TfDocEdit::cmHighlight2, pgHighlighters, "btHighlight2", "Highlight2", nullptr, VQ_TR("Highlight"),
     false},
    {TfDocEdit::cmHighlight3, pgHighlighters, "btHighlight3", "Highlight3", nullptr, VQ_TR("Highlight"),
     false},
    {TfDocEdit::cmHighlight4, pgHighlighters, "btHighlight4", "Highlight4", nullptr, VQ_TR("Highlight"),
     false},
    {TfDocEdit::cmComment, pgHighlighters, "btComment", "Comment", VQ_TR("text"), VQ_TR("Add a comment"),
     false},
    {TfDocEdit::cmSpellCheck, pgHighlighters, "btSpellCheck", "SpellCheck", nullptr, VQ_TR("Spellchecking"),
     true},
    {TfDocEdit::cmClear, pgHighlighters, "btClearStyle", "ClearStyle", nullptr, VQ_TR("Clear style"), false},
    {TfDocEdit::cmGroup, pgOrganizers, "btGroup", "Group", VQ_TR("Group"),
     VQ_TR("Group selected paragraphs into a new note"), false},
    {TfDocEdit::cmExpand, pgOrganizers, "btExpand", "Expand", VQ_TR("Expand"),
     VQ_TR("Expand the linked note into the current paragraph"), false},
    {TfDocEdit::cmShowChecked, pgOrganizers, "btShowChecked", "ShowChecked", nullptr,
     VQ_TR("Show/Hide checked items"), true},
    {TfDocEdit::cmSortItems, pgOrganizers, "btSortItems", "SortItems", nullptr,
     VQ_TR("Sort list items in each chapter"), false},
    {TfDocEdit::cmDeleteChecked, pgOrganizers, "btDeleteChecked", "DeleteChecked", nullptr,
     VQ_TR("Delete checked items"), false},
    {TfDocEdit::cmNextChapter, pgOrganizers, "btNextChapter", "NextChapter", nullptr,
     VQ_TR("Move to next chapter"), false},
    {TfDocEdit::cmPrevChapter, pgOrganizers, "btPrevChapter", "PrevChapter", nullptr,
     VQ_TR("Move to previous chapter"), false},
    {TfDocEdit::cmNewVersion, pgOrganizers, "btNewVersion", "NewVersion", nullptr,
     VQ_TR("Create a new version of the note"), false},
    {TfDocEdit::cmSearchPrev, pgSearch, "btSearchPrev", "Back", nullptr, VQ_TR("Previous search result (F7)"),
     false},
    {TfDocEdit::cmSearchNext, pgSearch, "btSearchNext", "Forward", nullptr, VQ_TR("Next search result (F8)"),
     false},
    {TfDocEdit::cmSearch, pgSearch, "btSearch", "Find", nullptr, VQ_TR("<Enter> or click to search"), false},
    {TfDocEdit::cmSearchClear, pgSearch, "btSearchClear", "ClearSearch", nullptr,
     VQ_TR("Clear search results"), false},
    {TfDocEdit::cmInfo, pgCommon, "btInfo", "Info", nullptr, VQ_TR("Display infos related to the note"),
     false},
    {TfDocEdit::cmSave, pgCommon, "btSave", "Save", nullptr, VQ_TR("Save"), false},
    {TfDocEdit::cmUndo, pgCommon, "btUndo", "Undo", nullptr, VQ_TR("Undo"), false},
    {TfDocEdit::cmWebReport, pgCommon, "btWebReport", "WebReport", nullptr,
     VQ_TR("Generate a web report (Ctrl+P)"), false},
};

// The commands of the menu and of the keys: text and shortcut.
struct TActionDef {
    TfDocEdit::TCommand Command;
    const char* Text;
    // A key sequence in Qt's portable text form; null means the item only appears in the menu and
    // gets no shortcut.
    const char* Keys;
};

// Each entry becomes one QAction stored in FActions under its command; entries with keys also
// become shortcuts of the view.
const TActionDef Actions[] = {
    {TfDocEdit::cmKeyH1, VQ_TR("Title"), "F1"},
    {TfDocEdit::cmKeyH2, VQ_TR("Paragraph title"), "F2"},
    {TfDocEdit::cmKeyN0, VQ_TR("Content"), "F3"},
    {TfDocEdit::cmKeyN1, VQ_TR("Comment"), "F4"},
    {TfDocEdit::cmKeyC1, VQ_TR("Quote"), "F5"},
    {TfDocEdit::cmBold, VQ_TR("Bold"), "Ctrl+B"},
    {TfDocEdit::cmItalic, VQ_TR("Italic"), "Ctrl+I"},
    {TfDocEdit::cmUnderline, VQ_TR("Underline"), "Ctrl+U"},
    {TfDocEdit::cmSave, VQ_TR("Save"), "Ctrl+S"},
    {TfDocEdit::cmFind, VQ_TR("Search"), "Ctrl+F"},
    {TfDocEdit::cmSearchPrev, VQ_TR("Previous search result"), "F7"},
    {TfDocEdit::cmSearchNext, VQ_TR("Next search result"), "F8"},
    {TfDocEdit::cmWebReport, VQ_TR("Generate a web report"), "Ctrl+P"},
    // The editor takes these keys itself; the menu shows them and runs the same commands.
    {TfDocEdit::cmCut, VQ_TR("Cut"), nullptr},
    {TfDocEdit::cmCopy, VQ_TR("Copy"), nullptr},
    {TfDocEdit::cmPaste, VQ_TR("Paste"), nullptr},
    {TfDocEdit::cmUndo, VQ_TR("Cancel changes"), nullptr},
    {TfDocEdit::cmWeightCritical, VQ_TR("Critical content"), nullptr},
    {TfDocEdit::cmWeightImportant, VQ_TR("Important content"), nullptr},
    {TfDocEdit::cmWeightNormal, VQ_TR("Regular content"), nullptr},
    {TfDocEdit::cmWeightNoIndex, VQ_TR("Do not index"), nullptr},
    {TfDocEdit::cmAddComment, VQ_TR("Add a comment"), nullptr},
    {TfDocEdit::cmAddLink, VQ_TR("Add a link"), nullptr},
    {TfDocEdit::cmGroup, VQ_TR("Group into a new note"), "Ctrl+G"},
    {TfDocEdit::cmExpand, VQ_TR("Expand into this note"), "Ctrl+E"},
    {TfDocEdit::cmClear, VQ_TR("Clear"), nullptr},
    {TfDocEdit::cmMenuAlignLeft, VQ_TR("Left"), nullptr},
    {TfDocEdit::cmMenuAlignCenter, VQ_TR("Center"), nullptr},
    {TfDocEdit::cmMenuAlignRight, VQ_TR("Right"), nullptr},
    {TfDocEdit::cmSepDash, VQ_TR("Dash"), nullptr},
    {TfDocEdit::cmSepDot, VQ_TR("Dot"), nullptr},
    {TfDocEdit::cmSepNone, VQ_TR("None"), nullptr},
};

// Matched by position with the keyed array in BuildMenu: Cut, Copy, Paste, Undo.
const char* const MenuKeyHints[] = {"Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+Z"};

} // namespace

// The rich-text control is made first because the view model is built on its document and the
// loader lambda writes into it.
TfDocEdit::TfDocEdit(IvqDialogService* ADialogs, TNoteMgr* ANotes, QWidget* AParent, TRichTextVM* APresets)
    : QWidget(AParent), FDialogs(ADialogs), FNotes(ANotes) {
    setObjectName(QStringLiteral("TfDocEdit"));
    FPrefs = ANotes ? ANotes->PrefReader() : nullptr;
    rtMain = new TvqRichTextEdit(this);
    rtMain->setObjectName(QStringLiteral("rtMain"));
    rtMain->setAccessibleName(t("Note"));
    // The model talks back to this view through the IDocEditHost interface, so this object must
    // outlive it; it is owned here and freed with the view.
    FVM = std::make_unique<TDocEditVM>(rtMain->Doc(), static_cast<IDocEditHost&>(*this), ANotes);
    FVM->BodyLoader = [this](const QByteArray& ABody) {
        rtMain->LoadFromStream(ABody);
    };
    // Shared presets are used when given; otherwise the view owns its own set, read from the same
    // preferences.
    if (APresets) {
        FPresets = APresets;
    } else {
        FOwnPresets = std::make_unique<TRichTextVM>(FPrefs);
        FPresets = FOwnPresets.get();
    }
    FPresets->RegisterEditor(&rtMain->Doc());
    FPresets->RefreshDefaultFontsForEditor(&rtMain->Doc());

    // Every table entry becomes an action; the menu built later reuses these same objects rather
    // than making its own.
    for (const TActionDef& d : Actions) {
        auto* a = new QAction(t(QString::fromLatin1(d.Text)), this);
        if (d.Keys) {
            a->setShortcut(QKeySequence(QString::fromLatin1(d.Keys)));
            // The shortcut fires only while the focus is inside this view, so several editors in
            // one window do not compete for F1 or Ctrl+S.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // Actions without keys are not added to the widget; they are reached only through the
            // context menu.
            addAction(a);
        }
        // The command is copied so the lambda captures a value rather than a reference to the loop
        // entry.
        const TCommand cmd = d.Command;
        connect(a, &QAction::triggered, this, [this, cmd] { Execute(cmd); });
        FActions[std::size_t(cmd)] = a;
    }

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    // The toolbar must exist before BuildMenu and FillDictionaryList, which use FActions and the
    // dictionary box it creates.
    BuildToolbar();
    col->addWidget(FToolPanel);
    BuildMetaStrip();
    col->addWidget(FMetaStrip);
    col->addWidget(rtMain, 1);
    // The callout is a child of the editor, so it floats over the text rather than taking room in
    // the layout.
    FHint = new QLabel(rtMain);
    FHint->setObjectName(QStringLiteral("pnHint"));
    FHint->setStyleSheet(
        QStringLiteral("QLabel { background: #fffbe6; border: 1px solid #c9b458; padding: 4px; }"));
    FHint->setWordWrap(true);
    // Word wrap with a width cap makes a long comment grow downward instead of across the editor.
    FHint->setMaximumWidth(360);
    FHint->hide();
    BuildMenu();
    WireEditor();
    FillDictionaryList();
    ApplyPrefs();
    // Starts with no note; the calls that follow set every control from that empty state.
    FVM->SetCurNote(nullptr);
    UpdateToolbar();
    UpdateActions();
}

TfDocEdit::~TfDocEdit() {
    // The presets may be shared with other editors, so this editor's document is taken off their
    // list.
    if (FPresets)
        FPresets->UnregisterEditor(&rtMain->Doc());
    // The document's events reach this view: they go before the control does.
    TvqRichText& doc = rtMain->Doc();
    doc.OnParaChanged = nullptr;
    doc.OnStyleChanged = nullptr;
    doc.OnParaCreated = nullptr;
    doc.OnMetaChanged = nullptr;
    doc.OnSelectionChanged = nullptr;
    doc.OnExtendedContentChanged = nullptr;
    rtMain->OnEnterIdle = nullptr;
    // Without this, a focus change while the child control is destroyed could reach eventFilter
    // and try to save.
    rtMain->removeEventFilter(this);
}

// Builds five layouts, one for each page constant: four flowing tab pages and a horizontal strip
// for the common buttons.
void TfDocEdit::BuildToolbar() {
    FToolPanel = new QWidget(this);
    FToolPanel->setObjectName(QStringLiteral("pnToolbar"));
    auto* row = new QHBoxLayout(FToolPanel);
    row->setContentsMargins(4, 2, 4, 2);
    FTabs = new QTabWidget(FToolPanel);
    FTabs->setObjectName(QStringLiteral("tcToolbar"));
    FTabs->setAccessibleName(t("Toolbar"));
    std::array<QLayout*, 5> rows{};
    const char* const tabNames[] = {VQ_TR("Style"), VQ_TR("Highlighters"), VQ_TR("Organizers"),
                                    VQ_TR("Search")};
    // Only the four tab pages are made here; index pgCommon is filled below from the corner
    // widget.
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget(FTabs);
        // A narrow window wraps the buttons onto a second line rather than growing off the screen.
        rows[std::size_t(i)] = new TvqFlowLayout(page);
        rows[std::size_t(i)]->setContentsMargins(2, 2, 2, 2);
        rows[std::size_t(i)]->setSpacing(1);
        FTabs->addTab(page, t(QString::fromLatin1(tabNames[i])));
    }
    row->addWidget(FTabs, 1);
    // The common strip sits in the tab row, where the tabs leave room.
    auto* common = new QWidget(FTabs);
    common->setObjectName(QStringLiteral("pnCommon"));
    rows[pgCommon] = new QHBoxLayout(common);
    rows[pgCommon]->setContentsMargins(2, 0, 2, 0);
    rows[pgCommon]->setSpacing(2);
    // The common buttons stay visible whichever tab is current.
    FTabs->setCornerWidget(common, Qt::TopRightCorner);

    // The search tab's box and switch come before its buttons.
    edSearch = new QLineEdit(FTabs);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setAccessibleName(t("Search in the note"));
    edSearch->setMinimumWidth(140);
    // Enter in the box runs the same command as the search button.
    connect(edSearch, &QLineEdit::returnPressed, this, [this] { Execute(cmSearch); });
    rows[pgSearch]->addWidget(edSearch);
    cbCaseSensitive = new QCheckBox(t("Case sensitive"), FTabs);
    cbCaseSensitive->setObjectName(QStringLiteral("cbCaseSensitive"));
    rows[pgSearch]->addWidget(cbCaseSensitive);
    TvqHintMgr* hints = TvqHintMgr::Instance();
    if (hints)
        hints->SetControlHint(edSearch, QStringLiteral("<Enter> or click to search"));

    // Buttons are parented to the panel at first; adding them to a page layout moves them onto
    // that page.
    for (const TButtonDef& d : Buttons) {
        auto* b = new QToolButton(d.Page == pgCommon ? common : FToolPanel);
        b->setObjectName(QString::fromLatin1(d.Name));
        // A captioned button is as wide as its translated caption needs beside the picture.
        const int captionWidth =
            d.Caption ? b->fontMetrics().horizontalAdvance(t(QString::fromLatin1(d.Caption))) + 34 : 0;
        b->setFixedSize(d.Caption ? QSize(std::max(54, captionWidth), 24) : QSize(24, 24));
        b->setCheckable(d.Checkable);
        b->setFocusPolicy(Qt::StrongFocus);
        TSpeedButtonVM::InitImageButton(b, QString::fromLatin1(d.Picture), 3,
                                        d.Caption ? QString::fromLatin1(d.Caption) : QString());
        QString hint = QString::fromLatin1(d.Hint);
        // The three character styles have no key in their hint text, so the shortcut is appended,
        // giving, for example, "Bold (Ctrl+B)".
        if (d.Command == cmBold || d.Command == cmItalic || d.Command == cmUnderline)
            hint = t(hint) + QString::fromLatin1(d.Command == cmBold     ? " (Ctrl+B)"
                                                 : d.Command == cmItalic ? " (Ctrl+I)"
                                                                         : " (Ctrl+U)");
        b->setAccessibleName(t(hint));
        if (hints)
            hints->SetControlHint(b, hint);
        const TCommand cmd = d.Command;
        // A checkable button has flipped before it reports the click; the commands read the
        // state the user saw, so the flip is undone first and the toolbar set from the result.
        connect(b, &QToolButton::clicked, this, [this, b, cmd] {
            if (b->isCheckable())
                b->setChecked(!b->isChecked());
            Execute(cmd);
        });
        rows[std::size_t(d.Page)]->addWidget(b);
        // FButtons is indexed by command, which is how Execute, UpdateToolbar and UpdateActions
        // find this button again.
        FButtons[std::size_t(cmd)] = b;
        // The dictionary box goes right after the spell-check button on the Highlighters page.
        if (cmd == cmSpellCheck) {
            cbDictionary = new QComboBox(FToolPanel);
            cbDictionary->setObjectName(QStringLiteral("cbDictionary"));
            cbDictionary->setAccessibleName(t("Dictionary"));
            cbDictionary->setMinimumWidth(90);
            cbDictionary->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            if (hints)
                hints->SetControlHint(cbDictionary, QStringLiteral("Dictionary"));
            // A choice the user makes, not one SetCurNote shows.
            connect(cbDictionary, &QComboBox::activated, this, [this](int AIndex) {
                // A negative index means no item was chosen; the dictionary is then left as it is,
                // but the controls are still refreshed.
                if (AIndex >= 0)
                    FVM->SetDictionary(cbDictionary->itemText(AIndex));
                UpdateToolbar();
                UpdateActions();
            });
            rows[pgHighlighters]->addWidget(cbDictionary);
        }
    }
    // Checked items are shown at first.
    FButtons[cmShowChecked]->setChecked(true);
}

// The strip is where the text of a comment or web address is edited; it starts hidden and is shown
// by ShowMetaStrip.
void TfDocEdit::BuildMetaStrip() {
    FMetaStrip = new QWidget(this);
    FMetaStrip->setObjectName(QStringLiteral("pnMeta"));
    auto* row = new QHBoxLayout(FMetaStrip);
    row->setContentsMargins(4, 0, 4, 0);
    edMeta = new QLineEdit(FMetaStrip);
    edMeta->setObjectName(QStringLiteral("edMeta"));
    edMeta->setAccessibleName(t("Comment or address"));
    // The filter lets Escape cancel the edit; see eventFilter.
    edMeta->installEventFilter(this);
    // Enter accepts like the Accept button, with the text as typed.
    connect(edMeta, &QLineEdit::returnPressed, this, [this] { FVM->AcceptMeta(edMeta->text()); });
    row->addWidget(edMeta, 1);
    const struct {
        const char* Name;
        const char* Picture;
        const char* Hint;
        // Each std::function is copied into its connection, so the handlers outlive this local
        // array.
        std::function<void()> Run;
    } buttons[] = {
        {"btMetaOpen", "OpenAddress", VQ_TR("Open"),
         [this] {
             FVM->OpenAddress(edMeta->text());
         }},
        {"btMetaAccept", "Accept", VQ_TR("Accept"),
         [this] {
             FVM->AcceptMeta(edMeta->text());
         }},
        {"btMetaCancel", "Cancel", VQ_TR("Cancel"),
         [this] {
             // Focus goes back to the note so the user can keep typing after cancelling.
             FVM->CancelMeta();
             FocusEditor();
         }},
    };
    for (const auto& d : buttons) {
        auto* b = new QToolButton(FMetaStrip);
        b->setObjectName(QString::fromLatin1(d.Name));
        b->setFixedSize(28, 28);
        b->setFocusPolicy(Qt::StrongFocus);
        TSpeedButtonVM::InitImageButton(b, QString::fromLatin1(d.Picture), 3);
        b->setAccessibleName(t(QString::fromLatin1(d.Hint)));
        connect(b, &QToolButton::clicked, this, d.Run);
        row->addWidget(b);
    }
    FMetaStrip->hide();
}

// The Spelling entry comes first and stays hidden until FillSpellingMenu has suggestions for the
// click point.
void TfDocEdit::BuildMenu() {
    pmEdit = new QMenu(this);
    pmEdit->setObjectName(QStringLiteral("pmEdit"));
    FSpellingMenu = pmEdit->addMenu(t("Spelling"));
    FSpellingMenu->setObjectName(QStringLiteral("miSpelling"));
    FSpellingMenu->menuAction()->setVisible(false);
    // Makes one submenu from commands already in FActions; cmCount is used here only as a
    // separator mark.
    auto sub = [this](const char* AName, const char* AText, std::initializer_list<TCommand> ACommands) {
        QMenu* m = pmEdit->addMenu(t(QString::fromLatin1(AText)));
        m->setObjectName(QString::fromLatin1(AName));
        for (TCommand c : ACommands) {
            if (c == cmCount)
                m->addSeparator();
            else
                m->addAction(FActions[std::size_t(c)]);
        }
        return m;
    };
    // These submenus are the ones the extended-menus preference shows or hides in ApplyPrefs.
    FExtendedMenus = {
        sub("miEdit", VQ_TR("Edit"), {cmCut, cmCopy, cmPaste, cmUndo, cmSave}),
        sub("miStyle", VQ_TR("Style"),
            {cmKeyH1, cmKeyH2, cmKeyN0, cmKeyN1, cmKeyC1, cmCount, cmBold, cmItalic, cmUnderline}),
        sub("miContent", VQ_TR("Content"),
            {cmWeightCritical, cmWeightImportant, cmWeightNormal, cmWeightNoIndex}),
        sub("miDecorators", VQ_TR("Decorators"), {cmAddComment, cmAddLink, cmClear}),
        sub("miAlign", VQ_TR("Align"), {cmMenuAlignLeft, cmMenuAlignCenter, cmMenuAlignRight}),
        sub("miSeparator", VQ_TR("Separator"), {cmSepDash, cmSepDot, cmSepNone}),
    };
    // The editor's own keys, shown beside the items that run the same commands.
    const TCommand keyed[] = {cmCut, cmCopy, cmPaste, cmUndo};
    // Text after a tab is drawn in the menu's shortcut column without making a shortcut, so the
    // editor keeps handling these keys itself and nothing runs twice.
    for (std::size_t i = 0; i < std::size(keyed); ++i)
        FActions[std::size_t(keyed[i])]->setText(FActions[std::size_t(keyed[i])]->text() + QLatin1Char('\t') +
                                                 QString::fromLatin1(MenuKeyHints[i]));
    // The Group submenu is outside FExtendedMenus, so it shows whatever the preference says.
    sub("miGroup", VQ_TR("Group"), {cmGroup, cmExpand});
    FToolsMenu = pmEdit->addMenu(t("Tools"));
    FToolsMenu->setObjectName(QStringLiteral("miTools"));
    FToolsMenu->menuAction()->setVisible(false);
}

// Called each time the tools service changes; clear() drops the previous set of items first.
void TfDocEdit::BuildToolsMenu() {
    FToolsMenu->clear();
    for (const QString& name : FVM->ToolNames()) {
        QAction* a = FToolsMenu->addAction(t(name));
        // The name is captured untranslated, so the tool is run under its own name while the menu
        // shows the translation.
        connect(a, &QAction::triggered, this, [this, name] { FVM->RunTool(name); });
    }
    // With no tools service or no tools, the Tools entry is hidden rather than shown empty.
    FToolsMenu->menuAction()->setVisible(!FToolsMenu->isEmpty());
}

// Rebuilt at each right-click, because the suggestions depend on the word under the pointer.
void TfDocEdit::FillSpellingMenu() {
    FSpellingMenu->clear();
    const std::optional<QStringList> words = FVM->SpellingSuggestions();
    // No value hides the submenu; an empty list still shows it, holding only the Add entry.
    FSpellingMenu->menuAction()->setVisible(words.has_value());
    if (!words)
        return;
    for (const QString& w : *words) {
        QAction* a = FSpellingMenu->addAction(w);
        connect(a, &QAction::triggered, this, [this, w] {
            // After the word is replaced, actions and the painted text are refreshed, since this
            // runs outside Execute.
            FVM->ApplySuggestion(w);
            UpdateActions();
            rtMain->viewport()->update();
        });
    }
    FSpellingMenu->addSeparator();
    QAction* add = FSpellingMenu->addAction(t(TDocEditVM::MsgAddToDictionary));
    // The data marks the entry, which sets it apart from the suggestion items above it.
    add->setData(QStringLiteral("ADD"));
    add->setEnabled(FVM->SpellChecker() != nullptr);
    connect(add, &QAction::triggered, this, [this] { FVM->AddToDictionary(); });
}

void TfDocEdit::FillDictionaryList() {
    cbDictionary->clear();
    cbDictionary->addItems(FVM->DictionaryNames());
    // An empty list leaves the box disabled, so the user cannot pick a dictionary that does not
    // exist.
    cbDictionary->setEnabled(cbDictionary->count() > 0);
}

// Connects the document's and control's events to this view and its model; the destructor clears
// the same callbacks.
void TfDocEdit::WireEditor() {
    TvqRichText& doc = rtMain->Doc();
    doc.OnParaChanged = [this](TvqRichText* ADoc, TvqRTPara*) {
        UpdateToolbar();
        UpdateActions();
        // The model can set a further handler for paragraph changes; it runs after the controls
        // are brought up to date.
        if (FVM->DelegateParaChanged)
            FVM->DelegateParaChanged(*ADoc);
    };
    doc.OnStyleChanged = [this](TvqRichText*, const TvqRichTextPen&) {
        UpdateToolbar();
        UpdateActions();
    };
    doc.OnParaCreated = [this](TvqRichText*, int AIndex) {
        FVM->OnParaCreated(AIndex);
        UpdateToolbar();
    };
    doc.OnMetaChanged = [this](TvqRichText*, TvqRTMeta* AMeta) {
        FVM->OnMetaChanged(AMeta);
    };
    doc.OnSelectionChanged = [this](TvqRichText*) {
        UpdateActions();
    };
    doc.OnExtendedContentChanged = [this](TvqRichText*, TvqRTPara*) {
        FVM->ExtendedContentChanged();
    };
    rtMain->OnEnterIdle = [this](TvqRichTextEdit*) {
        FVM->OnEnterIdle();
    };
    rtMain->OnMouseOverMeta = [this](TvqRichTextEdit*, TvqRTMeta* AMeta, int AX, int AY,
                                     Qt::KeyboardModifiers) {
        OnHoverMeta(AMeta, AX, AY);
    };
    rtMain->OnClickedMeta = [this](TvqRichTextEdit*, TvqRTMeta* AMeta, int, int,
                                   Qt::KeyboardModifiers AMods) {
        FVM->ClickMeta(AMeta, AMods & Qt::ControlModifier);
    };
    rtMain->OnSpecialKeyPressed = [this](TvqRichTextEdit*, int AKey, Qt::KeyboardModifiers AMods) {
        OnSpecialKey(AKey, AMods);
    };
    // The menu's enabled items and spelling suggestions are refreshed before it opens, so it
    // matches the current selection.
    rtMain->OnPopupMenu = [this](TvqRichTextEdit*, const QPoint& APos) {
        UpdateActions();
        FillSpellingMenu();
        pmEdit->popup(APos);
    };
    rtMain->OnClipboardError = [this](TvqRichTextEdit*, const QString& AText) {
        ShowError(std::runtime_error(AText.toStdString()));
    };
    // The filter saves the note when the editor loses focus and refreshes the actions after each
    // key.
    rtMain->installEventFilter(this);
}

void TfDocEdit::SetPrefs(const IPrefReader* APrefs) {
    FPrefs = APrefs;
    ApplyPrefs();
}

void TfDocEdit::SetSpellServices(IvqSpellChecker* AChecker, TSpellResultRouter* ARouter) {
    FVM->SetSpellChecker(AChecker);
    // The old subscription is dropped before a new one is made, so results from a previous router
    // no longer reach the model.
    FSpellSubscription.Reset();
    // Results are routed only when there is both a checker and a router.
    if (AChecker && ARouter)
        FSpellSubscription = ARouter->Subscribe(
            [this](const TSpellCheckResults& AResults) { FVM->ApplySpellCheckResults(AResults); });
    UpdateToolbar();
    UpdateActions();
}

void TfDocEdit::SetTools(TToolsMgr* ATools) {
    FVM->SetTools(ATools);
    BuildToolsMenu();
}

void TfDocEdit::ReleaseServices() {
    // The subscription goes first, so no check result reaches a model that has just lost its
    // checker.
    FSpellSubscription.Reset();
    FVM->SetSpellChecker(nullptr);
    SetTools(nullptr);
    UpdateActions();
}

void TfDocEdit::SetIllustration(uint64_t AKey, int AIndex, const QString& AText) {
    FVM->SetIllustration(AKey, AIndex, AText);
    rtMain->viewport()->update();
    UpdateActions();
}

void TfDocEdit::ApplyPrefs() {
    // With no preferences at all, the extended menus are shown.
    const bool extended = !FPrefs || FPrefs->GetBool(PrefExtendedMenus, true);
    for (QMenu* m : FExtendedMenus)
        m->menuAction()->setVisible(extended);
    // The default colour is set first on every call, so a colour removed from the preferences does
    // not linger; a stored 0 counts as no preference.
    rtMain->SetBackgroundColor(0xFFFFFFFFu);
    if (FPrefs)
        if (const quint32 back = FPrefs->GetUInt(PrefBackgroundColor, 0); back != 0)
            rtMain->SetBackgroundColor(back);
}

// --- the note ---------------------------------------------------------------------------------------

void TfDocEdit::SetCurNote(TNote* ANote) {
    // The callout belongs to the note being left.
    FHint->hide();
    // Idle watching is off while notes are swapped; it is turned back on only for a loaded note
    // that is not a resource.
    rtMain->SetIdleWatch(false);
    FVM->SetCurNote(ANote);
    // The rest works from what the model now holds, which is null when no note was given.
    TNote::Ptr note = FVM->CurNote();
    if (note && !note->IsResource())
        rtMain->SetIdleWatch(true);
    // The note's language is matched case-insensitively; a language that is not in the list, or no
    // note, gives -1, which clears the box.
    cbDictionary->setCurrentIndex(note ? cbDictionary->findText(note->DocLang(), Qt::MatchFixedString) : -1);
    UpdateToolbar();
    UpdateActions();
}

// Reloads the same note after applying the preferences again, for example after they change.
void TfDocEdit::RefreshView() {
    ApplyPrefs();
    SetCurNote(FVM->CurNote().get());
}

bool TfDocEdit::SaveNote() {
    // A nested call, such as one from the focus-out or hide handlers while a save is running,
    // returns false at once instead of saving twice.
    if (FSaving)
        return false;
    FSaving = true;
    const bool ok = FVM->SaveNote();
    FSaving = false;
    UpdateActions();
    return ok;
}

void TfDocEdit::SetPreview(bool AValue) {
    FVM->SetPreview(AValue);
    // The model decides the document's read-only flag; the control is then made to follow it.
    rtMain->SetReadOnly(rtMain->Doc().ReadOnly());
}

void TfDocEdit::SetInspectorMode(bool AValue) {
    rtMain->SetInspectorMode(AValue);
    FVM->SetInspectorMode(AValue);
    // Inspector mode hides the toolbar; cmFind shows it again.
    FToolPanel->setVisible(!AValue);
}

uint64_t TfDocEdit::ElementNoteKey() const {
    TNote::Ptr note = FVM->CurNote();
    // 0 stands for no note.
    return note ? note->Key() : 0;
}

// --- view 2 of the main window ------------------------------------------------------------------------

void TfDocEdit::ShowWith(TTag*, TNote* ANote, bool ARefresh) {
    // A null note is always applied, so the view can be cleared; the same note is not reloaded
    // unless a refresh is asked for.
    if (ARefresh || !ANote || ANote != FVM->CurNote().get())
        SetCurNote(ANote);
}

void TfDocEdit::Leave() {
    SaveNote();
}

void TfDocEdit::TakeFocus() {
    rtMain->setFocus(Qt::OtherFocusReason);
}

bool TfDocEdit::RouteDocumentKey(int AKey, int AModifiers) {
    // Only Ctrl, Shift and Alt count, so flags such as the keypad flag do not stop a match.
    const int mods = AModifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const struct {
        int Key;
        int Mods;
        TCommand Command;
    } keys[] = {
        {Qt::Key_S, Qt::ControlModifier, cmSave},
        {Qt::Key_F, Qt::ControlModifier, cmFind},
        {Qt::Key_B, Qt::ControlModifier, cmBold},
        {Qt::Key_I, Qt::ControlModifier, cmItalic},
        {Qt::Key_U, Qt::ControlModifier, cmUnderline},
        {Qt::Key_G, Qt::ControlModifier, cmGroup},
        {Qt::Key_E, Qt::ControlModifier, cmExpand},
        {Qt::Key_F1, 0, cmKeyH1},
        {Qt::Key_F2, 0, cmKeyH2},
        {Qt::Key_F3, 0, cmKeyN0},
        {Qt::Key_F4, 0, cmKeyN1},
        {Qt::Key_F5, 0, cmKeyC1},
        {Qt::Key_F7, 0, cmSearchPrev},
        {Qt::Key_F8, 0, cmSearchNext},
    };
    // The modifiers must match exactly: Ctrl+Shift+S gives Ctrl|Shift, which differs from Ctrl, so
    // it is not taken as Save.
    for (const auto& k : keys)
        if (k.Key == AKey && k.Mods == mods) {
            Execute(k.Command);
            return true;
        }
    return false;
}

void TfDocEdit::OnSpecialKey(int AKey, Qt::KeyboardModifiers AModifiers) {
    // With Alt alone, Left goes to the previous entry and any other key goes to the next; without
    // a master form the key does nothing.
    if (AModifiers == Qt::AltModifier) {
        if (FMasterForm)
            AKey == Qt::Key_Left ? FMasterForm->NavigatePrev() : FMasterForm->NavigateNext();
        return;
    }
    // Any other modifiers are ignored here; only these four letters run a command.
    if (AKey == Qt::Key_S)
        Execute(cmSave);
    else if (AKey == Qt::Key_F)
        Execute(cmFind);
    else if (AKey == Qt::Key_G)
        Execute(cmGroup);
    else if (AKey == Qt::Key_E)
        Execute(cmExpand);
}

// --- commands ---------------------------------------------------------------------------------------

void TfDocEdit::Execute(TCommand ACommand) {
    TDocEditVM& vm = *FVM;
    // Because the click handler undoes the flip, this reads the state the button had before the
    // click.
    auto pressed = [this](TCommand ACmd) {
        return FButtons[std::size_t(ACmd)]->isChecked();
    };
    switch (ACommand) {
    case cmStyleH1:
    case cmStyleH2:
    case cmStyleN0:
    case cmStyleN1:
    case cmStyleC1:
        // Assumes the five style commands are consecutive in the enum and in the order of
        // ParaStyles: cmStyleN0 − cmStyleH1 = 2 picks ParaStyles[2].
        vm.ApplyStyleToPara(TDocEditVM::ParaStyles[ACommand - cmStyleH1]);
        break;
    case cmKeyH1:
    case cmKeyH2:
    case cmKeyN0:
    case cmKeyN1:
    case cmKeyC1:
        // Uses the same order for the key commands, which call a different model method than the
        // toolbar buttons do.
        vm.ApplyParaStyle(TDocEditVM::ParaStyles[ACommand - cmKeyH1]);
        break;
    case cmBold:
        // Passes the pre-click state, so the model knows whether to turn the style on or off.
        vm.ToggleFontStyle(fsBold, pressed(cmBold));
        break;
    case cmItalic:
        vm.ToggleFontStyle(fsItalic, pressed(cmItalic));
        break;
    case cmUnderline:
        vm.ToggleFontStyle(fsUnderline, pressed(cmUnderline));
        break;
    case cmAlignLeft:
        // The second argument tells the model the request came from a toolbar button rather than
        // the menu.
        vm.SetAlignment(taLeading, true);
        break;
    case cmAlignCenter:
        vm.SetAlignment(taCenter, true);
        break;
    case cmAlignRight:
        vm.SetAlignment(taTrailing, true);
        break;
    case cmMenuAlignLeft:
        vm.SetAlignment(taLeading, false);
        break;
    case cmMenuAlignCenter:
        vm.SetAlignment(taCenter, false);
        break;
    case cmMenuAlignRight:
        vm.SetAlignment(taTrailing, false);
        break;
    case cmSepNone:
        vm.SetSeparator(pssNone);
        break;
    case cmSepDash:
        vm.SetSeparator(pssDash);
        break;
    case cmSepDot:
        vm.SetSeparator(pssDot);
        break;
    case cmListStyle:
        vm.ToggleListStyle();
        break;
    case cmUncheck:
        vm.SetChecked(false);
        break;
    case cmCheck:
        vm.SetChecked(true);
        break;
    case cmCritical:
        // The button was off when clicked, so !pressed means the weight is being switched on.
        vm.WeightButton(pcwCritical, !pressed(cmCritical));
        break;
    case cmImportant:
        vm.WeightButton(pcwImportant, !pressed(cmImportant));
        break;
    case cmWeightCritical:
        vm.SetWeight(pcwCritical);
        break;
    case cmWeightImportant:
        vm.SetWeight(pcwImportant);
        break;
    case cmWeightNormal:
        vm.SetWeight(pcwNormal);
        break;
    case cmWeightNoIndex:
        vm.SetWeight(pcwDoNotIndex);
        break;
    case cmNoteLink:
        vm.LinkToNote();
        break;
    case cmWebLink:
        vm.EditMetaButton(smtURL);
        break;
    case cmComment:
        vm.EditMetaButton(smtComment);
        break;
    case cmHighlight1:
        vm.Highlight(smtHighlight);
        break;
    case cmHighlight2:
        vm.Highlight(smtGreenHighlight);
        break;
    case cmHighlight3:
        vm.Highlight(smtPinkHighlight);
        break;
    case cmHighlight4:
        vm.Highlight(smtBlueHighlight);
        break;
    case cmClear:
        vm.ClearMeta();
        break;
    case cmAddComment:
        vm.MenuAddComment();
        // The strip gets the focus only if the model actually started editing a meta; if it
        // declined, the focus stays where it was.
        if (vm.EditingMeta())
            edMeta->setFocus(Qt::OtherFocusReason);
        break;
    case cmAddLink:
        vm.MenuAddLink();
        if (vm.EditingMeta())
            edMeta->setFocus(Qt::OtherFocusReason);
        break;
    case cmShowChecked: {
        // This button is flipped here, not in UpdateToolbar, which does not read its state from
        // the model.
        const bool show = !pressed(cmShowChecked);
        FButtons[cmShowChecked]->setChecked(show);
        vm.ShowCheckedItems(show);
        break;
    }
    case cmSortItems:
        vm.SortChecklists();
        break;
    case cmDeleteChecked:
        vm.DeleteCheckedItems();
        break;
    case cmNextChapter:
        vm.NextChapter();
        break;
    case cmPrevChapter:
        vm.PreviousChapter();
        break;
    case cmSearch:
        vm.Search(edSearch->text(), cbCaseSensitive->isChecked());
        // Selecting the text lets the next query replace it by typing.
        edSearch->selectAll();
        break;
    case cmSearchPrev:
        vm.SearchPrevious();
        break;
    case cmSearchNext:
        vm.SearchNext();
        break;
    case cmSearchClear:
        vm.ClearSearch();
        edSearch->clear();
        break;
    case cmFind:
        // The toolbar may be hidden by inspector mode; it is shown so the search box can take the
        // focus.
        FToolPanel->show();
        // Works because the Search tab was added fourth, matching pgSearch.
        FTabs->setCurrentIndex(pgSearch);
        edSearch->clear();
        edSearch->setFocus(Qt::ShortcutFocusReason);
        break;
    case cmInfo:
    case cmWebReport:
        // The note information view and the web export are other views; not built yet.
        break;
    case cmSave:
        SaveNote();
        break;
    case cmUndo:
        vm.Undo();
        break;
    case cmCut:
        rtMain->Cut();
        break;
    case cmCopy:
        rtMain->Copy();
        break;
    case cmPaste:
        rtMain->Paste();
        break;
    case cmGroup:
        vm.Group();
        break;
    case cmExpand:
        vm.Expand();
        break;
    case cmNewVersion:
        vm.NewVersion();
        break;
    case cmSpellCheck:
        vm.SetSpellChecking(!pressed(cmSpellCheck));
        break;
    case cmCount:
        break;
    }
    // Every command, including those that do nothing, ends with the controls and the painted text
    // refreshed.
    UpdateToolbar();
    UpdateActions();
    rtMain->viewport()->update();
}

void TfDocEdit::UpdateToolbar() {
    // Setting a button's state can lead back here through a model callback; a nested call returns
    // at once.
    if (FUpdatingToolbar)
        return;
    FUpdatingToolbar = true;
    const TDocToolbarState s = FVM->ToolbarState();
    // Checks exactly the style button whose ParaStyles entry equals the current style, relying on
    // the same enum order as Execute.
    for (int i = 0; i < TDocEditVM::ParaStyles.size(); ++i)
        FButtons[std::size_t(cmStyleH1 + i)]->setChecked(s.Style == TDocEditVM::ParaStyles[i]);
    FButtons[cmBold]->setChecked(s.Bold);
    FButtons[cmItalic]->setChecked(s.Italic);
    FButtons[cmUnderline]->setChecked(s.Underline);
    FButtons[cmCritical]->setChecked(s.Critical);
    FButtons[cmImportant]->setChecked(s.Important);
    FButtons[cmAlignLeft]->setChecked(s.Align == taLeading);
    FButtons[cmAlignCenter]->setChecked(s.Align == taCenter);
    FButtons[cmAlignRight]->setChecked(s.Align == taTrailing);
    FButtons[cmSepNone]->setChecked(s.Separator == pssNone);
    FButtons[cmSepDash]->setChecked(s.Separator == pssDash);
    FButtons[cmSepDot]->setChecked(s.Separator == pssDot);
    FButtons[cmSpellCheck]->setChecked(FVM->SpellCheckActive());
    FUpdatingToolbar = false;
}

void TfDocEdit::UpdateActions() {
    const bool para = FVM->CanApplyParaStyle();
    // Covers each command from cmStyleH1 to cmKeyC1 in the enum; any of them may have only a
    // button or only an action, hence the null checks.
    for (int c = cmStyleH1; c <= cmKeyC1; ++c) {
        if (QToolButton* b = FButtons[std::size_t(c)])
            b->setEnabled(para);
        if (QAction* a = FActions[std::size_t(c)])
            a->setEnabled(para);
    }
    FButtons[cmUndo]->setEnabled(FVM->CanUndo());
    FActions[cmUndo]->setEnabled(FVM->CanUndo());
    FButtons[cmSave]->setEnabled(FVM->CanSave());
    FActions[cmSave]->setEnabled(FVM->CanSave());
    const bool search = FVM->CanSearch();
    // Only these three search buttons follow the model; Clear search stays enabled.
    for (TCommand c : {cmSearch, cmSearchPrev, cmSearchNext})
        FButtons[std::size_t(c)]->setEnabled(search);
    FButtons[cmGroup]->setEnabled(FVM->CanGroup());
    FActions[cmGroup]->setEnabled(FVM->CanGroup());
    FButtons[cmExpand]->setEnabled(FVM->CanExpand());
    FActions[cmExpand]->setEnabled(FVM->CanExpand());
    FButtons[cmSpellCheck]->setEnabled(FVM->SpellChecker() != nullptr);
    // A new version needs a current note.
    FButtons[cmNewVersion]->setEnabled(FVM->CurNote() != nullptr);
}

// --- metas and the hint callout ---------------------------------------------------------------------

void TfDocEdit::OnHoverMeta(TvqRTMeta* AMeta, int AX, int AY) {
    if (!AMeta) {
        FHint->hide();
        return;
    }
    // Only comments, addresses and note links have hover text; other metas leave the callout as it
    // is.
    if (AMeta->FMetaType != smtComment && AMeta->FMetaType != smtURL && AMeta->FMetaType != smtLink)
        return;
    const std::optional<QString> text = FVM->HoverText(AMeta);
    if (!text || text->isEmpty()) {
        FHint->hide();
        return;
    }
    FHint->setText(*text);
    FHint->adjustSize();
    // The callout's bottom edge sits 16 pixels below the pointer: with AY 100 and a height of 40
    // its top is at 76.
    FHint->move(AX, AY + 16 - FHint->height());
    FHint->show();
    // Raised so the editor's own painting does not cover it.
    FHint->raise();
}

void TfDocEdit::ShowMetaStrip(const QString& AText, bool ACursorAtEnd) {
    edMeta->setText(AText);
    if (ACursorAtEnd)
        edMeta->setCursorPosition(int(AText.size()));
    FMetaStrip->show();
    // An empty text or a cursor at the end means the user is about to type, so the field takes the
    // focus; otherwise it stays in the note.
    if (AText.isEmpty() || ACursorAtEnd)
        edMeta->setFocus(Qt::OtherFocusReason);
}

void TfDocEdit::HideMetaStrip() {
    FMetaStrip->hide();
}

void TfDocEdit::FocusEditor() {
    rtMain->setFocus(Qt::OtherFocusReason);
}

void TfDocEdit::OpenNote(uint64_t ANoteKey) {
    // A host-provided handler takes over opening entirely.
    if (OnOpenNote) {
        OnOpenNote(ANoteKey);
        return;
    }
    // Without a handler, subscribers are told about the note; an unknown key, a deleted note or no
    // note manager does nothing.
    if (TNote::Ptr note = FNotes ? FNotes->Note(ANoteKey) : nullptr; note && !note->IsDeleted())
        FOnNoteChanged.NotifySubscribers(*note);
}

TNote::Ptr TfDocEdit::ChooseNote(TTag* ATag) {
    // A host-provided selector wins over the plain list below.
    if (NoteSelector)
        return NoteSelector(ATag, this);
    if (!FNotes)
        return nullptr;
    // Without the note selector: the notes of the tag (every note when there is none) in a list.
    std::vector<TvqDataObjectPtr> items;
    auto add = [&](const TNote::Ptr& ANote) {
        // Deleted notes and templates are never offered.
        if (ANote && !ANote->IsDeleted() && !ANote->IsTemplate())
            items.push_back(ANote);
    };
    if (ATag) {
        for (const auto& nt : FNotes->NoteTagsOfTag(ATag->Key()))
            add(nt->Note());
    } else {
        for (const auto& o : *FNotes->Notes)
            add(std::static_pointer_cast<TNote>(o));
    }
    // The dynamic cast gives null when nothing was chosen or the chosen object is not a note.
    return std::dynamic_pointer_cast<TNote>(Dialogs().SelectFromList(this, items));
}

void TfDocEdit::RefreshHost() {
    if (FMasterForm)
        FMasterForm->NoteInfoChanged();
}

IvqDialogService& TfDocEdit::Dialogs() const {
    // Falls back to the program-wide dialog service when none was given to the constructor.
    return FDialogs ? *FDialogs : VqDialogs();
}

bool TfDocEdit::Confirm(const QString& AFormat, const QString& AArg) {
    // An empty argument uses the one-argument form, so the format text is shown as it is.
    return AArg.isEmpty() ? Dialogs().AskConfirm(AFormat) : Dialogs().AskConfirm(AFormat, AArg);
}

void TfDocEdit::ShowError(const std::exception& AError) {
    Dialogs().ShowException(AError);
}

bool TfDocEdit::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == rtMain) {
        if (AEvent->type() == QEvent::FocusOut) {
            // A pop-up menu takes the focus for a moment: the note is not left.
            if (static_cast<QFocusEvent*>(AEvent)->reason() != Qt::PopupFocusReason)
                SaveNote();
        } else if (AEvent->type() == QEvent::KeyPress) {
            // After the key is handled: undo and save follow the edit it made.
            QMetaObject::invokeMethod(
                this, [this] { UpdateActions(); }, Qt::QueuedConnection);
        }
    } else if (AWatched == edMeta && AEvent->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Escape) {
        FVM->CancelMeta();
        FocusEditor();
        // The key is consumed, so the line edit never sees the Escape.
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TfDocEdit::hideEvent(QHideEvent* AEvent) {
    QWidget::hideEvent(AEvent);
    // Hiding the view, for example when another tab is chosen, saves the note.
    SaveNote();
}
