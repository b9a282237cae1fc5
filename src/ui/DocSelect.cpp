/*
 * Builds the search view and the modal note selector around it. TfDocSelect lays out the query
 * box, the extended pane, the hierarchical box and the creation buttons above a splitter with the
 * tag tree and the result list. It owns the result source, the list model and the TSearchViewVM
 * presenter, and implements ISearchViewHost so the presenter reads and sets these widgets. User
 * actions go to the presenter; list signals and presenter callbacks carry note or tag keys, which
 * NoteOf and TagOf turn into live objects for the OnResult and OnTag callbacks. TfNoteSelector
 * shows one TfDocSelect in selector mode and returns the chosen note.
 */
#include "ui/DocSelect.h"

#include "core/LocaleMgr.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "platform/Shell.h"
#include "search/SearchSvc.h"
#include "ui/DialogService.h"
#include "ui/DocResults.h"
#include "ui/DocSearch.h"
#include "ui/FlowLayout.h"
#include "ui/HintMgr.h"
#include "ui/ResultActions.h"
#include "ui/SpeedButtonVM.h"
#include "ui/TagTreeView.h"
#include "ui/vm/ImageVM.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

// One check box per entry, in this order; ExtendedFields maps a ticked box back to its Type by the
// box's index in this array.
const std::array<TfDocSelect::TFileTypeBox, 12> TfDocSelect::FileTypeBoxes = {{
    {VQ_TR("Note"), 1},
    {VQ_TR("Web page"), 2},
    {VQ_TR("Picture"), 8},
    {VQ_TR("Music"), 11},
    {VQ_TR("Video"), 12},
    {VQ_TR("Text"), 3},
    {VQ_TR("PDF"), 4},
    {VQ_TR("DOC"), 5},
    {VQ_TR("XDOC"), 6},
    {VQ_TR("RTF"), 9},
    {VQ_TR("OpenOffice"), 7},
    {VQ_TR("EPub"), 10},
}};

namespace {

// The query box: Enter runs the query, the rest is a line edit's.
class TvqQueryBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    // When unset, Enter goes on to QLineEdit's own handling.
    std::function<void()> OnEnter;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override {
        // Both the main Return key and the keypad Enter run the query, and the key is consumed
        // rather than passed to the line edit.
        if ((AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && OnEnter) {
            OnEnter();
            return;
        }
        QLineEdit::keyPressEvent(AEvent);
    }
};

// A view without a library lists nothing.
class TNoNotes : public IResultNoteSource {
public:
    // Every key is reported as having no hit facts and an empty title, and asking for row
    // information raises EvqError.
    bool HitFacts(std::uint64_t, TResultHitFacts&) const override { return false; }
    QString Title(std::uint64_t) const override { return {}; }
    void RowInfo(std::uint64_t, TNoteCheckLayout, TResultRowInfo&) const override {
        throw EvqError("The note is no longer loaded");
    }
};

} // namespace

TfDocSelect::TfDocSelect(const TDocSelectContext& AContext, QWidget* AParent)
    : QWidget(AParent), FCtx(AContext) {
    setObjectName(QStringLiteral("TfDocSelect"));
    // Without a note library the model is fed from TNoNotes.
    if (FCtx.Notes)
        FSource = std::make_unique<TNoteResultSource>(*FCtx.Notes);
    else
        FSource = std::make_unique<TNoNotes>();
    FModel = std::make_unique<TResultListModel>(*FSource);
    // The presenter gets this widget through ISearchViewHost and drives the query box, pane, tree
    // and list through it.
    FVM = std::make_unique<TSearchViewVM>(static_cast<ISearchViewHost&>(*this), FCtx.Runner, FCtx.TagSource,
                                          *FModel, FCtx.Prefs);
    FVM->SetWebEngine(FCtx.Web);
    TvqHintMgr* hints = TvqHintMgr::Instance();

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(6, 6, 6, 6);

    // The query box, its clear button and the extended pane's switch.
    auto* row = new QHBoxLayout();
    auto* box = new TvqQueryBox(this);
    box->setObjectName(QStringLiteral("edSearch"));
    box->setAccessibleName(t(QStringLiteral("Search")));
    // The inline help has several lines: the one-line placeholder gets spaces instead of line
    // breaks, while the tooltip and accessible description keep them.
    const QString doc = TSearchMgr::InlineDoc();
    QString placeholder = doc;
    placeholder.replace(QLatin1Char('\n'), QLatin1Char(' '));
    box->setPlaceholderText(placeholder);
    box->setToolTip(doc);
    box->setAccessibleDescription(doc);
    box->OnEnter = [this] {
        FVM->OnEnter();
    };
    // textEdited fires only for the user's typing, so SetQueryText from the presenter does not
    // feed back into OnTypedChanged.
    connect(box, &QLineEdit::textEdited, this, [this](const QString& AText) { FVM->OnTypedChanged(AText); });
    FQuery = box;
    row->addWidget(FQuery, 1);
    FClear = new QToolButton(this);
    FClear->setObjectName(QStringLiteral("btClear"));
    TSpeedButtonVM::InitImageButton(FClear, QStringLiteral("Close"), 2);
    FClear->setAccessibleName(t(QStringLiteral("Clear the query")));
    FClear->setFocusPolicy(Qt::StrongFocus);
    connect(FClear, &QToolButton::clicked, this, [this] { FVM->Clear(); });
    row->addWidget(FClear);
    FExtended = new QToolButton(this);
    FExtended->setObjectName(QStringLiteral("btExtended"));
    FExtended->setText(t(QStringLiteral("Extended search")));
    FExtended->setAccessibleName(FExtended->text());
    FExtended->setCheckable(true);
    FExtended->setFocusPolicy(Qt::StrongFocus);
    // SetPaneOpen blocks this button's signals while it sets the check, so opening from code does
    // not come back here.
    connect(FExtended, &QToolButton::toggled, this, [this](bool AOn) { SetPaneOpen(AOn); });
    row->addWidget(FExtended);
    col->addLayout(row);

    FPane = MakePane();
    col->addWidget(FPane);

    // The box and the creation buttons wrap when the view is narrow.
    auto* options = new TvqFlowLayout();
    FHierarchical = new QCheckBox(t(QStringLiteral("Hierarchical browsing")), this);
    FHierarchical->setObjectName(QStringLiteral("cbHierarchical"));
    FHierarchical->setAccessibleName(FHierarchical->text());
    // The box starts from the presenter's setting and reports each toggle back to it.
    FHierarchical->setChecked(FVM->Hierarchical());
    const QString hierarchicalHint = QStringLiteral("If used, all notes of child tags are also displayed");
    FHierarchical->setAccessibleDescription(t(hierarchicalHint));
    // The hint manager may be absent; the accessible description is set either way.
    if (hints)
        hints->SetControlHint(FHierarchical, hierarchicalHint);
    connect(FHierarchical, &QCheckBox::toggled, this, [this](bool AOn) { FVM->SetHierarchical(AOn); });
    options->addWidget(FHierarchical);
    FCreation = new QWidget(this);
    FCreation->setObjectName(QStringLiteral("pnCreate"));
    FCreation->setAccessibleName(t(QStringLiteral("New note")));
    auto* creation = new TvqFlowLayout(FCreation);
    creation->setContentsMargins(0, 0, 0, 0);
    options->addWidget(FCreation);
    col->addLayout(options);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("spSearch"));
    FTags = new TfDocSearch(*FCtx.Tags, FCtx.Notes, split);
    FResults = new TfDocResults(*FModel, split);
    split->addWidget(FTags);
    split->addWidget(FResults);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    // Starts at 260 and 740 pixels; on resize the extra width is shared 1 to 3 between tree and
    // list.
    split->setSizes({260, 740});
    col->addWidget(split, 1);

    // Only with a library does the delegate get a picture source; otherwise it stays empty and no
    // note picture is drawn.
    if (FCtx.Notes)
        FResults->Delegate()->NotePicture = [this](std::uint64_t AKey, QSize ASize, qreal ADpr) {
            // A missing or deleted note gives an empty pixmap.
            TNote::Ptr note = NoteOf(AKey);
            return note ? TImageVM::Instance().InitFromNote(ASize, *note, ADpr) : QPixmap();
        };
    connect(FTags, &TfDocSearch::TagChosen, this, [this](std::uint64_t AKey) { FVM->ChooseTag(AKey); });
    // Moving the current row updates the presenter first; the callback may receive null when the
    // key has no live note.
    connect(FResults, &TfDocResults::CurrentChanged, this, [this](std::uint64_t AKey) {
        FVM->SetCurrentNote(AKey);
        if (OnResultChanged)
            OnResultChanged(NoteOf(AKey).get());
    });
    // Enter or a double click: the callback fires only when the key resolves to a live note.
    connect(FResults, &TfDocResults::Activated, this, [this](std::uint64_t AKey) {
        FVM->SetCurrentNote(AKey);
        if (OnResultDblClick)
            if (TNote::Ptr note = NoteOf(AKey))
                OnResultDblClick(note.get());
    });
    // OpenNote decides between handing the note to OnResultDblClick and opening a resource with
    // its program.
    connect(FResults, &TfDocResults::OpenRequested, this, [this](std::uint64_t AKey) { OpenNote(AKey); });
    connect(FResults, &TfDocResults::CancelRequested, this, [this] { FVM->CancelSearch(); });
    FVM->OnResultChanged = [this](std::uint64_t AKey) {
        if (OnResultChanged)
            OnResultChanged(NoteOf(AKey).get());
    };
    FVM->OnTagChanged = [this](std::uint64_t AKey) {
        if (OnTagChanged)
            OnTagChanged(TagOf(AKey).get());
    };

    // The row actions need the note library, so without it none are made.
    if (FCtx.Notes) {
        FActions = new TvqResultActions(*FResults, FTags, *FCtx.Notes, FCtx.Infra, FCtx.Dialogs, this);
        FActions->Presenter().SetExporter(FCtx.Exporter.get());
        FActions->Presenter().SetResourceCallbacks(FCtx.ResourceCallbacks);
        // Asked each time it is called, so the actions follow the presenter's current tag.
        FActions->MainTag = [this] {
            return FVM->CurrentTag();
        };
        FActions->OnOpenNote = [this](std::uint64_t AKey) {
            FVM->SetCurrentNote(AKey);
            if (OnResultDblClick)
                if (TNote::Ptr note = NoteOf(AKey))
                    OnResultDblClick(note.get());
        };
        FActions->OnResultChanged = [this](std::uint64_t AKey) {
            FVM->SetCurrentNote(AKey);
            if (OnResultChanged)
                OnResultChanged(NoteOf(AKey).get());
        };
    }

    // Query, pane, tree, list.
    setTabOrder(FQuery, FClear);
    // Tab order runs query box, clear, extended switch, the pane's fields and boxes, the
    // hierarchical box, the tree, then the list.
    setTabOrder(FClear, FExtended);
    QWidget* last = FExtended;
    for (QWidget* w : FPane->findChildren<QWidget*>()) {
        // The pane's fields and boxes, not the parts inside them (a spin box's line edit).
        const QWidget* parent = w->parentWidget();
        // Fields sit in a label holder under the pane and boxes sit directly under it, so deeper
        // widgets and those that take no focus, such as holders and labels, are skipped.
        if (w->focusPolicy() == Qt::NoFocus || (parent != FPane && parent->parentWidget() != FPane))
            continue;
        setTabOrder(last, w);
        last = w;
    }
    setTabOrder(last, FHierarchical);
    setTabOrder(FHierarchical, FTags->View());
    setTabOrder(FTags->View(), FResults->List());

    // The tree is filled at construction, so ShowWith does not refill it on first show.
    ReloadTagTree();
}

// Resetting in the body destroys the presenter before any member or child widget goes, whatever
// the members' order.
TfDocSelect::~TfDocSelect() {
    // The presenter cancels a running search before the list it would fill goes.
    FVM.reset();
}

IvqDialogService& TfDocSelect::Dialogs() const {
    // Without a dialog service in the context the global one from VqDialogs is used.
    return FCtx.Dialogs ? *FCtx.Dialogs : VqDialogs();
}

QWidget* TfDocSelect::MakePane() {
    auto* pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("pnExtended"));
    pane->setAccessibleName(t(QStringLiteral("Extended search")));
    // Fields and boxes wrap when the view is narrow; a label stays with its field.
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(0, 4, 0, 4);
    auto* fields = new TvqFlowLayout();
    auto* boxes = new TvqFlowLayout();
    col->addLayout(fields);
    col->addLayout(boxes);
    // Moves the field into a holder beside its label so the two wrap together; the caption also
    // becomes the field's accessible name and the label its buddy.
    auto pair = [&](const QString& ACaption, QWidget* AField) {
        auto* holder = new QWidget(pane);
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 8, 0);
        auto* label = new QLabel(ACaption, holder);
        AField->setParent(holder);
        AField->setAccessibleName(ACaption);
        label->setBuddy(AField);
        row->addWidget(label);
        row->addWidget(AField);
        fields->addWidget(holder);
    };
    FAge = new QSpinBox(pane);
    FAge->setObjectName(QStringLiteral("seAge"));
    // 360 is only the start value: SetPaneOpen replaces it with the last query's age whenever the
    // hidden pane opens.
    FAge->setRange(0, 100000);
    FAge->setValue(360);
    pair(t(QStringLiteral("Age (days)")), FAge);
    FAuthor = new QLineEdit(pane);
    FAuthor->setObjectName(QStringLiteral("edAuthor"));
    FAuthor->setMinimumWidth(120);
    pair(t(QStringLiteral("Author")), FAuthor);
    FDocType = new QComboBox(pane);
    FDocType->setObjectName(QStringLiteral("cbDocType"));
    pair(t(QStringLiteral("Document type")), FDocType);
    // Boxes are pushed in array order, so FFileTypes[i] matches FileTypeBoxes[i].
    for (const TFileTypeBox& f : FileTypeBoxes) {
        auto* cb = new QCheckBox(t(QString::fromLatin1(f.Caption)), pane);
        cb->setObjectName(QStringLiteral("cbFileType%1").arg(f.Type));
        cb->setAccessibleName(cb->text());
        boxes->addWidget(cb);
        FFileTypes.push_back(cb);
    }
    FWebSearch = new QPushButton(t(QStringLiteral("Search the web")), pane);
    FWebSearch->setObjectName(QStringLiteral("btWebSearch"));
    FWebSearch->setAccessibleName(FWebSearch->text());
    connect(FWebSearch, &QPushButton::clicked, this, [this] { FVM->SearchTheWeb(); });
    boxes->addWidget(FWebSearch);
    // Hidden until the extended switch opens it.
    pane->hide();
    return pane;
}

void TfDocSelect::FillDocTypes() {
    // Keeps the previous choice by its text: if it is still listed after the refill it is selected
    // again, otherwise index 0, "Any".
    const QString current = FDocType->currentText();
    FDocType->clear();
    // The shown text is translated but the item data stays "Any", which is what ExtendedFields
    // passes on.
    FDocType->addItem(t(QStringLiteral("Any")), QStringLiteral("Any"));
    if (FCtx.TagSource)
        for (const TSearchTagInfo& tag : FCtx.TagSource->DocumentTypeTags())
            FDocType->addItem(tag.Label, tag.Label);
    const int keep = FDocType->findText(current);
    FDocType->setCurrentIndex(keep >= 0 ? keep : 0);
}

void TfDocSelect::SetCreateActions(const QList<QAction*>& AActions) {
    // Each call appends buttons to those already in the creation panel.
    for (QAction* a : AActions) {
        auto* b = new QToolButton(FCreation);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setAccessibleName(a->text());
        FCreation->layout()->addWidget(b);
    }
}

void TfDocSelect::SetSelectorMode(bool ASelector) {
    // The selector hides the creation buttons and the list switches to single selection without
    // check boxes.
    FCreation->setVisible(!ASelector);
    FResults->SetSelectorMode(ASelector);
}

// --- the note selector ---------------------------------------------------------------------------

TNote::Ptr TfDocSelect::SelectNote(const TDocSelectContext& AContext, TTag* ATag,
                                   const QString& ADefaultQuery, const QString& AFixedQuery,
                                   QWidget* AParent) {
    // The dialog lives only for this call and is destroyed on return.
    TfNoteSelector selector(AContext, AParent);
    return selector.Select(ATag, ADefaultQuery, AFixedQuery);
}

TfNoteSelector::TfNoteSelector(const TDocSelectContext& AContext, QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("TfNoteSelector"));
    setWindowTitle(t(QStringLiteral("Select a note")));
    setAccessibleName(windowTitle());
    auto* col = new QVBoxLayout(this);
    FView = new TfDocSelect(AContext, this);
    // Selector mode is set before showing, so the creation panel never appears in the dialog.
    FView->SetSelectorMode(true);
    col->addWidget(FView, 1);
    auto* buttons = new QDialogButtonBox(this);
    auto* btAccept = buttons->addButton(t(QStringLiteral("Accept")), QDialogButtonBox::AcceptRole);
    btAccept->setObjectName(QStringLiteral("btAccept"));
    btAccept->setAccessibleName(btAccept->text());
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("btCancel"));
    cancel->setText(t(QStringLiteral("Cancel")));
    cancel->setAccessibleName(cancel->text());
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter on a result chooses it.
    FView->OnResultDblClick = [this](TNote*) {
        // Activation reaches here only for a live note, so accepting guarantees a row was chosen.
        accept();
    };
    col->addWidget(buttons);
}

TNote::Ptr TfNoteSelector::Select(TTag* ATag, const QString& ADefaultQuery, const QString& AFixedQuery,
                                  QWidget* AOver) {
    // A parent owns and positions the dialog; with none, AOver only serves for placing it.
    QWidget* over = parentWidget() ? parentWidget() : AOver;
    if (!parentWidget() && AOver) {
        // Kept by the window slots, not by AOver: only placed over it.
        winId();
        if (QWindow* own = windowHandle())
            own->setTransientParent(AOver->window()->windowHandle());
    }
    QSize size(900, 600);
    if (QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
    resize(size);
    if (over)
        move(over->window()->geometry().center() - rect().center());

    const std::uint64_t tagKey = ATag ? ATag->Key() : 0;
    // With no tag the key is 0 and the system-tag flag is false.
    FView->Presenter().StartSelector(tagKey, ATag && ATag->IsSystemTag(), ADefaultQuery, AFixedQuery);
    // The filter and sort buttons are brought in line with the model after StartSelector set it
    // up.
    FView->FResults->SyncButtons();
    FView->FQuery->setFocus();
    const int answer = exec();
    // The window stays for the next choice: a search it started must not keep the search manager
    // from the views' next one.
    FView->Presenter().CancelSearch();
    if (answer != QDialog::Accepted)
        return nullptr;
    // The list's current row wins; with none, the presenter's current note is used, and NoteOf
    // turns 0 or a deleted note into null.
    return FView->NoteOf(FView->FResults->CurrentKey() ? FView->FResults->CurrentKey()
                                                       : FView->Presenter().CurrentNote());
}

void TfNoteSelector::ReleaseServices() {
    FView->ReleaseServices();
}

// --- IvqMainView ---------------------------------------------------------------------------------

void TfDocSelect::ShowWith(TTag* ATag, TNote* ANote, bool ARefresh) {
    // Builds the tree lazily if construction did not.
    if (!FTreeBuilt)
        ReloadTagTree();
    if (ANote)
        FVM->SetCurrentNote(ANote->Key());
    if (ATag) {
        FVM->SetTag(ATag->Key());
        // The first visit shows the tag's notes; later ones keep the list the user made.
        if (ARefresh && !FModel->HasResult() && !FVM->Searching())
            FVM->DoQuerySingleTag();
    }
    // Selects the presenter's current note in the list without raising CurrentChanged.
    FResults->ShowCurrent(FVM->CurrentNote());
}

void TfDocSelect::ReleaseServices() {
    FVM->ReleaseRunner();
}

void TfDocSelect::TakeFocus() {
    FQuery->setFocus(Qt::OtherFocusReason);
}

void TfDocSelect::ReloadTagTree() {
    // A missing or deleted current tag passes null; the document types are refilled because the
    // tag collection changed too.
    FTags->Rebuild(TagOf(FVM->CurrentTag()).get());
    FillDocTypes();
    FTreeBuilt = true;
}

void TfDocSelect::Search(const QString& AQuery) {
    FVM->Search(AQuery);
}

void TfDocSelect::QueryTag(TTag* ATag) {
    // A null tag is ignored.
    if (ATag)
        FVM->ChooseTag(ATag->Key());
}

void TfDocSelect::SetResultList(const std::vector<std::pair<uint64_t, float>>& AList) {
    FVM->SetResultList(AList);
    // The buttons follow the model's filters after the list is replaced.
    FResults->SyncButtons();
}

void TfDocSelect::ResultNoteChanged(uint64_t ANoteKey, bool AAdd) {
    // A new note is added to the model and the current row reselected; an existing note only has
    // its row refreshed.
    if (AAdd) {
        FModel->AddResult(ANoteKey, true);
        FResults->ShowCurrent(FVM->CurrentNote());
    } else {
        FModel->RefreshNode(ANoteKey);
    }
}

// --- ISearchViewHost -----------------------------------------------------------------------------

QString TfDocSelect::QueryText() const {
    return FQuery->text();
}

void TfDocSelect::SetQueryText(const QString& AText) {
    FQuery->setText(AText);
}

void TfDocSelect::SelectQueryText() {
    FQuery->selectAll();
}

bool TfDocSelect::PaneOpen() const {
    return FExtended->isChecked();
}

void TfDocSelect::SetPaneOpen(bool AOpen) {
    // Only when a hidden pane opens is the age field loaded from the last query, so a pane that is
    // already open keeps the user's value.
    if (AOpen && FPane->isHidden())
        FAge->setValue(TSearchQueryVM::AgeOfQuery(FVM->LastQuery()));
    {
        const QSignalBlocker block(FExtended);
        FExtended->setChecked(AOpen);
    }
    FPane->setVisible(AOpen);
}

TExtendedFields TfDocSelect::ExtendedFields() const {
    TExtendedFields f;
    f.AgeDays = FAge->value();
    f.Author = FAuthor->text();
    // Ticked boxes give their Type in array order.
    for (std::size_t i = 0; i < FFileTypes.size(); ++i)
        if (FFileTypes[i]->isChecked())
            f.FileTypes.push_back(FileTypeBoxes[i].Type);
    // Item data rather than text, so "Any" is passed untranslated.
    f.DocType = FDocType->currentData().toString();
    return f;
}

std::vector<std::uint64_t> TfDocSelect::CheckedTags() const {
    return FTags->CheckedTags();
}

void TfDocSelect::ShowSearching(bool AOn) {
    FResults->SetSearching(AOn);
}

void TfDocSelect::SelectTagNode(std::uint64_t AKey) {
    FTags->SetTag(AKey);
}

std::uint64_t TfDocSelect::FilterTree(const QString& AText) {
    return FTags->TagsFilter(AText);
}

void TfDocSelect::ShowCurrentNote(std::uint64_t AKey) {
    // The buttons are synced before the row is selected.
    FResults->SyncButtons();
    FResults->ShowCurrent(AKey);
}

void TfDocSelect::ShowError(const QString& AText) {
    // The presenter's text is translated here before it is shown.
    Dialogs().ShowInfo(this, t(AText));
}

// --- helpers -------------------------------------------------------------------------------------

void TfDocSelect::OpenNote(std::uint64_t AKey) {
    TNote::Ptr note = NoteOf(AKey);
    // A missing or deleted note opens nothing.
    if (!note)
        return;
    // A plain note is handled like an activation: made current and handed to OnResultDblClick.
    if (!note->IsResource()) {
        FVM->SetCurrentNote(AKey);
        if (OnResultDblClick)
            OnResultDblClick(note.get());
        return;
    }
    // A resource opens with its program: its file in the library, else its address.
    QString target = note->ResourceFilePath();
    // Without a library file the link's address is used, and when both are empty nothing opens.
    if (target.isEmpty())
        target = note->LinkInitialUrl();
    if (!target.isEmpty())
        TvqShell::OpenFile(target);
}

TNote::Ptr TfDocSelect::NoteOf(std::uint64_t AKey) const {
    // Null without a library, for key 0, for an unknown key or for a deleted note.
    if (!FCtx.Notes || AKey == 0)
        return nullptr;
    TNote::Ptr note = FCtx.Notes->Note(AKey);
    return note && !note->IsDeleted() ? note : nullptr;
}

TTag::Ptr TfDocSelect::TagOf(std::uint64_t AKey) const {
    // Null without a tag collection, for key 0, for an unknown key or for a deleted tag.
    if (!FCtx.Tags || AKey == 0)
        return nullptr;
    TTag::Ptr tag = FCtx.Tags->Tag(AKey);
    return tag && !tag->IsDeleted() ? tag : nullptr;
}
