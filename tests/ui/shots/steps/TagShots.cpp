// The tag tree of the library (plain and filtered), the two selectors, the progress window and a
// row of picture buttons.

#include "ShotTour.h"

#include "app/SuperCT.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "ui/LinkSelect.h"
#include "ui/MainTabs.h"
#include "ui/ProgressDialog.h"
#include "ui/SpeedButtonVM.h"
#include "ui/TagSelect.h"
#include "ui/TagTreeView.h"
#include "ui/TreeViewVM.h"

#include <QGridLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// dynamic_cast yields null when the registry holds no manager of that type. Each step returns
// early on a null tag manager, while a null note manager is passed on as it is.
TTagMgr* Tags(TShotContext& ACtx) {
    return dynamic_cast<TTagMgr*>(ACtx.Super.Manager(TTagMgr::RegistryName));
}
TNoteMgr* Notes(TShotContext& ACtx) {
    return dynamic_cast<TNoteMgr*>(ACtx.Super.Manager(TNoteMgr::RegistryName));
}

// A window holding a tag tree, beside the main window's left edge.
struct TTreeWindow {
    QWidget Window;
    TvqTagTreeView* View;
    // The tree view is a child of Window, so it lives and dies with this object, which each step
    // keeps on its stack.
    TTreeWindow(TTagMgr& ATags, TNoteMgr* ANotes) {
        // A dialog, so that the tour paints it over the main window.
        Window.setWindowFlag(Qt::Dialog);
        Window.setWindowTitle(QStringLiteral("Tags"));
        auto* col = new QVBoxLayout(&Window);
        col->setContentsMargins(0, 0, 0, 0);
        View = new TvqTagTreeView(ATags, ANotes, &Window);
        col->addWidget(View);
        const QRect area = Window.screen()->availableGeometry();
        // The window sits 160 pixels right and 40 down from the corner of the free screen area. It
        // is 380 wide and at most 560 high; on an area 600 high, the height is 520.
        Window.setGeometry(area.left() + 160, area.top() + 40, 380, std::min(560, area.height() - 80));
    }
};

// A word of the library that some tag deep in the tree holds: the filter then shows a path.
QString FilterWord(TTagMgr& ATags) {
    // The loop takes the first tag, in the manager's order, that is live, is not a system tag,
    // sits at level 3 or deeper and has a label of four or more characters. A label "Harbour"
    // would give "harb".
    for (const auto& o : *ATags.Tags) {
        auto* tag = static_cast<TTag*>(o.get());
        if (tag->IsLive() && !tag->IsSystemTag() && tag->Level() >= 3 && tag->TagLabel().size() >= 4)
            return tag->TagLabel().left(4).toLower();
    }
    // If no tag qualifies, the filter falls back to a single letter.
    return QStringLiteral("a");
}

} // namespace

VQ_SHOT_STEP("100-tag-tree", [](TShotContext& ACtx) {
    TTagMgr* tags = Tags(ACtx);
    if (!tags)
        return;
    TTreeWindow w(*tags, Notes(ACtx));
    // The model stays empty until BuildTree fills it, so this call must come before the loop that
    // expands rows.
    TTagVM::Instance().BuildTree(w.View->Tree(), nullptr, false);
    // Open the first root tags that have children, and select a node two levels down.
    TTagTreeModel& m = w.View->Tree().Model();
    int opened = 0;
    // Up to three root rows with children are expanded, and childless rows are skipped. Because of
    // the post-increment, only the first expanded root also gets its first child selected.
    for (int r = 0; r < m.rowCount() && opened < 3; ++r) {
        const QModelIndex i = m.index(r, 0);
        if (m.rowCount(i) == 0)
            continue;
        // The view shows the proxy, so the source index is mapped before expanding.
        w.View->expand(w.View->Tree().Proxy().mapFromSource(i));
        if (opened++ == 0)
            TTreeViewVM::MakesNodeSelected(w.View, m.KeyAt(m.index(0, 0, i)));
    }
    w.Window.show();
    ACtx.Capture(QStringLiteral("100-tag-tree"));
});

VQ_SHOT_STEP("101-tag-tree-filtered", [](TShotContext& ACtx) {
    TTagMgr* tags = Tags(ACtx);
    if (!tags)
        return;
    TTreeWindow w(*tags, Notes(ACtx));
    const QString word = FilterWord(*tags);
    w.Window.setWindowTitle(QStringLiteral("Tags: ") + word);
    TTagVM::Instance().BuildTree(w.View->Tree(), nullptr, false);
    w.Window.show();
    // The filter runs on the built, shown tree with the word from FilterWord, the same word the
    // title shows.
    TTagVM::Instance().FilterTree(w.View->Tree(), word);
    ACtx.Capture(QStringLiteral("101-tag-tree-filtered"));
});

VQ_SHOT_STEP("102-tag-select", [](TShotContext& ACtx) {
    TTagMgr* tags = Tags(ACtx);
    if (!tags)
        return;
    TfTagSelect select(*tags, Notes(ACtx), &ACtx.Main);
    // The selector is parented to the main window and opened from inside CaptureModal, which takes
    // its picture.
    ACtx.CaptureModal(QStringLiteral("102-tag-select"), [&] { select.SelectTag(nullptr); });
});

VQ_SHOT_STEP("103-link-select", [](TShotContext& ACtx) {
    TfLinkSelect select(&ACtx.Main);
    ACtx.CaptureModal(QStringLiteral("103-link-select"), [&] { select.SelectLinkForNote(ntcNote, ntcAny); });
});

VQ_SHOT_STEP("104-progress", [](TShotContext& ACtx) {
    // This is a local dialog, not the registry's progress window. It is started for ten items and
    // advanced four times before the capture, then stopped.
    TfProgressDialog progress;
    progress.Start(0, 10, QStringLiteral("Copying file %d on %d..."));
    for (int i = 0; i < 4; ++i)
        progress.CounterCallback();
    ACtx.Capture(QStringLiteral("104-progress"));
    progress.Stop();
});

namespace {

void PictureButtons(TShotContext& ACtx) {
    QWidget w;
    w.setWindowFlag(Qt::Dialog);
    w.setWindowTitle(QStringLiteral("Picture buttons"));
    auto* grid = new QGridLayout(&w);
    // captioned and captions pair up by index, a picture name with its caption, so the two lists
    // must stay the same length.
    const QStringList captioned = {QStringLiteral("Accept"), QStringLiteral("Cancel"), QStringLiteral("Find"),
                                   QStringLiteral("Import"), QStringLiteral("Share")};
    const QStringList captions = {QStringLiteral("Select"), QStringLiteral("Cancel"),
                                  QStringLiteral("Search"), QStringLiteral("Import"),
                                  QStringLiteral("Share")};
    for (int i = 0; i < captioned.size(); ++i) {
        auto* b = new QPushButton(&w);
        // Captioned buttons take the bar's size; the picture-only buttons below are a fixed 40 by
        // 40.
        b->setFixedSize(TSpeedButtonVM::BarButtonSize);
        TSpeedButtonVM::InitImageButton(b, captioned[i], 5, captions[i]);
        grid->addWidget(b, 0, i);
    }
    const QStringList alone = {
        QStringLiteral("Tag"),         QStringLiteral("Note"),     QStringLiteral("Tool"),
        QStringLiteral("Back"),        QStringLiteral("Forward"),  QStringLiteral("Close"),
        QStringLiteral("FavSelected"), QStringLiteral("IconNote"), QStringLiteral("IconURL"),
        QStringLiteral("IconFile"),    QStringLiteral("AppIcon")};
    auto* row = new QHBoxLayout;
    for (const QString& name : alone) {
        auto* b = new QPushButton(&w);
        b->setFixedSize(40, 40);
        TSpeedButtonVM::InitImageButton(b, name, 4);
        row->addWidget(b);
    }
    row->addStretch(1);
    // The row of picture-only buttons spans all five columns of the grid's second row.
    grid->addLayout(row, 1, 0, 1, int(captioned.size()));
    const QRect area = w.screen()->availableGeometry();
    w.move(area.left() + 160, area.top() + 40);
    w.show();
    ACtx.Capture(QStringLiteral("105-picture-buttons"));
}

} // namespace

// This step is registered with a named function instead of a lambda.
VQ_SHOT_STEP("105-picture-buttons", PictureButtons);
