#include "app/SearchViewSlot.h"

#include "app/AppServices.h"
#include "app/SuperCT.h"
#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "ui/MainTabs.h"

TDocSelectContext VqSearchViewContext(TSuperCT& ASuper) {
    TDocSelectContext ctx;
    ctx.Notes = dynamic_cast<TNoteMgr*>(ASuper.Manager(TNoteMgr::RegistryName));
    ctx.Tags = dynamic_cast<TTagMgr*>(ASuper.Manager(TTagMgr::RegistryName));
    if (auto* search = ASuper.Services().As<IvqSearchService>(TvqService::SearchMgr)) {
        ctx.Runner = &search->Runner();
        ctx.TagSource = &search->SearchTags();
    }
    if (auto* web = ASuper.Services().As<IvqWebEngineService>(TvqService::WebEngineSvc))
        ctx.Web = &web->WebEngine();
    if (TInfraMgr* infra = ASuper.Infra())
        ctx.Prefs = &infra->PrefReader();
    return ctx;
}

void VqInstallSearchView(TSuperCT& ASuper, TfMainTabs& AMain) {
    const TDocSelectContext ctx = VqSearchViewContext(ASuper);
    if (!ctx.Tags || !ctx.Runner)
        return;
    auto* view = new TfDocSelect(ctx, AMain.ViewContainer(TfMainTabs::vwSearch));
    view->SetCreateActions({AMain.Action(maCreateBlank), AMain.Action(maCreateSelect),
                            AMain.Action(maCreateTemplate), AMain.Action(maCreateCopy),
                            AMain.Action(maDocDelete)});
    TMainTabsVM* vm = &AMain.Presenter();
    view->OnResultChanged = [vm](TNote* ANote) {
        vm->OnResultChanged(ANote);
    };
    view->OnResultDblClick = [vm](TNote* ANote) {
        vm->OnResultDblClick(ANote);
    };
    view->OnTagChanged = [vm](TTag* ATag) {
        vm->OnTagChanged(ATag);
    };
    AMain.SetView(TfMainTabs::vwSearch, view, view);
    // The window showed its search page before the view existed: the view catches up.
    if (vm->TabIndex() == TfMainTabs::vwSearch)
        view->ShowWith(vm->CurTag().get(), vm->CurNote().get(), true);
}

TNote::Ptr VqSelectNote(TSuperCT& ASuper, TTag* ATag, const QString& ADefaultQuery,
                        const QString& AFixedQuery, QWidget* AParent) {
    const TDocSelectContext ctx = VqSearchViewContext(ASuper);
    if (!ctx.Tags)
        return nullptr;
    return TfDocSelect::SelectNote(ctx, ATag, ADefaultQuery, AFixedQuery, AParent);
}
