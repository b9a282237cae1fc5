// The tag line until the views that host it come: chips in a small window over the main window,
// answered from the library's tags; once showing, once editing with its candidates.

#include "ShotTour.h"

#include "app/SuperCT.h"
#include "model/TagCT.h"
#include "ui/MainTabs.h"
#include "ui/TagLine.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPalette>

namespace {

TTagMgr* Tags(TShotContext& ACtx) {
    return dynamic_cast<TTagMgr*>(ACtx.Super.Manager(TTagMgr::RegistryName));
}

// The deepest tag of the library that is not a system tag, and a root tag with children.
struct TShownTags {
    TTag::Ptr Deep;
    TTag::Ptr Parent;
};

TShownTags PickTags(TTagMgr& ATags) {
    TShownTags out;
    int deepest = 0;
    for (const auto& o : *ATags.Tags) {
        auto tag = std::static_pointer_cast<TTag>(o);
        if (!tag->IsLive() || tag->IsSystemTag() || (tag->TagAttr() & doaHidden))
            continue;
        const int level = tag->Level();
        if (level > deepest) {
            deepest = level;
            out.Deep = tag;
        }
        // Labels repeat in generated libraries: the line must name this very tag.
        if (!out.Parent && level == 1 && !ATags.ChildList(tag->Key()).empty() &&
            ATags.Tags->TagByTagsLine(tag->GetTagsLine()) == tag)
            out.Parent = tag;
    }
    return out;
}

uint32_t ChipColor(const TTag::Ptr& ATag) {
    const uint32_t c = ATag ? ATag->GetColor() : vqNoTagColor;
    return c == vqNoTagColor || c == 0 ? TTagLineVM::CoralColor : c;
}

struct TTagLineWindow {
    QWidget Window;
    TvqTagLine* Primary;
    TvqTagLine* Research;
    TvqTagLine* Empty;

    TTagLineWindow(TTagMgr& ATags, const QRect& AOver) {
        // A dialog, so that the tour paints it over the main window.
        Window.setWindowFlag(Qt::Dialog);
        Window.setWindowTitle(QStringLiteral("Tag line"));
        // Without a window manager's frame, a lighter ground tells it from the main window.
        QPalette ground = Window.palette();
        ground.setColor(QPalette::Window, ground.color(QPalette::Base));
        Window.setPalette(ground);
        Window.setAutoFillBackground(true);
        auto* form = new QFormLayout(&Window);
        form->setContentsMargins(16, 16, 16, 16);
        form->setVerticalSpacing(14);
        form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
        auto add = [&](const QString& ALabel) {
            auto* chip = new TvqTagLine(&Window);
            chip->setAccessibleName(ALabel);
            chip->AnswerWithTags(ATags);
            QObject::connect(chip, &TvqTagLine::LeftClicked, chip, &TvqTagLine::StartEdit);
            auto* label = new QLabel(ALabel, &Window);
            label->setBuddy(chip);
            form->addRow(label, chip);
            return chip;
        };
        Primary = add(QStringLiteral("Primary tag"));
        Research = add(QStringLiteral("Research tag"));
        Empty = add(QStringLiteral("New tag"));
        const TShownTags shown = PickTags(ATags);
        if (shown.Deep) {
            Primary->SetTagsLine(shown.Deep->GetTagsLine());
            Primary->SetBackColor(ChipColor(shown.Deep));
        }
        if (shown.Parent) {
            Research->SetTagsLine(shown.Parent->GetTagsLine());
            Research->SetBackColor(ChipColor(shown.Parent));
        }
        Empty->SetTagsLine(QString());
        Window.setGeometry(AOver.left() + AOver.width() / 5, AOver.top() + AOver.height() / 6, 520, 330);
    }
};

} // namespace

VQ_SHOT_STEP("110-tag-line", [](TShotContext& ACtx) {
    TTagMgr* tags = Tags(ACtx);
    if (!tags)
        return;
    TTagLineWindow w(*tags, ACtx.Main.geometry());
    w.Window.show();
    QApplication::setActiveWindow(&w.Window);
    w.Research->setFocus();
    ACtx.Capture(QStringLiteral("110-tag-line"));
});

VQ_SHOT_STEP("111-tag-line-editing", [](TShotContext& ACtx) {
    TTagMgr* tags = Tags(ACtx);
    if (!tags)
        return;
    TTagLineWindow w(*tags, ACtx.Main.geometry());
    w.Window.show();
    QApplication::setActiveWindow(&w.Window);
    ACtx.Settle();
    // The empty line opened, and the first letters of one of its candidates typed: the list
    // keeps the tags whose label holds them, the first selected.
    w.Empty->StartEdit();
    const QStringList candidates = w.Empty->VM().Candidates().stringList();
    const QString pick = candidates.value(candidates.size() / 2).section(QStringLiteral(" > "), -1);
    for (const QChar c : pick.left(2).toLower())
        w.Empty->VM().KeyPress(0, Qt::NoModifier, QString(c));
    ACtx.Capture(QStringLiteral("111-tag-line-editing"));
});
