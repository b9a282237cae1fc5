/*
 * A modal dialog for picking one tag from a tree. The constructor places a TvqTagTreeView without
 * checkboxes above the select bar; double-clicking an item accepts the dialog. SelectTag fills the
 * tree from a given top tag or from all tags, runs the dialog and turns the chosen key back into a
 * tag only if that tag still exists and is live.
 */
#include "ui/TagSelect.h"

#include "ui/SpeedButtonVM.h"
#include "ui/TagTreeView.h"

#include "core/LocaleMgr.h"

TfTagSelect::TfTagSelect(TTagMgr& ATags, TNoteMgr* ANotes, QWidget* AParent)
    : QDialog(AParent), FTags(ATags) {
    setObjectName(QStringLiteral("TfTagSelect"));
    setWindowTitle(t(QStringLiteral("Select a tag")));
    setAccessibleName(windowTitle());
    resize(WindowSize);
    FTree = new TvqTagTreeView(ATags, ANotes, this);
    FTree->Tree().SetCheckBoxesAllowed(false);
    TSpeedButtonVM::LayOutSelector(this, FTree, 0);
    // Double-clicking empty space gives an invalid index and is ignored.
    connect(FTree, &QTreeView::doubleClicked, this, [this](const QModelIndex& AIndex) {
        if (AIndex.isValid())
            accept();
    });
}

TfTagSelect::~TfTagSelect() = default;

TTag::Ptr TfTagSelect::CurrentTag() const {
    // The tree's current selection, read at any time and not checked for liveness.
    return FTree->Tree().SelectedTag();
}

TTag::Ptr TfTagSelect::SelectTag(TTag* ATop) {
    // Keys, not objects, cross the modal loop: a tag may go while the window is open.
    if (ATop)
        TTagVM::Instance().BuildTree(FTree->Tree(), ATop, false, nullptr);
    else
        TTagVM::Instance().BuildTree(FTree->Tree(), nullptr, false);
    FTree->setFocus();
    if (exec() != QDialog::Accepted)
        return nullptr;
    const uint64_t key = FTree->Tree().SelectedKey();
    // A key of 0 is treated as no selection, and a tag that is missing or no longer live also
    // yields null, as a cancel does.
    const TTag::Ptr tag = key ? FTags.Tag(key) : nullptr;
    return tag && tag->IsLive() ? tag : nullptr;
}
