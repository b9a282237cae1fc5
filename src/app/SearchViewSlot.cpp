/*
 * Builds a search view context from the super controller's managers and services, then uses it for
 * the main window's search page and for choosing a note. VqSearchViewContext sets each member only
 * when its manager or service is found and leaves the rest null, so each caller checks what it
 * needs before building anything. VqSelectNote prefers the registered note selector window and
 * otherwise falls back to a one-off selection through TfDocSelect. The exporter holds the super
 * controller rather than the library, so each export looks up the library that is open at that
 * moment.
 */
#include "app/SearchViewSlot.h"

#include "app/AppServices.h"
#include "app/SuperCT.h"
#include "core/Exception.h"
#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "model/NoteLibrary.h"
#include "model/TagCT.h"
#include "sharing/PkgMgr.h"
#include "ui/MainTabs.h"

namespace {

// "Save as" of the result list: a package of the program's library. The package manager is made
// for each export, which changes nothing in the library and needs no transaction.
class TPkgNoteExporter : public IvqNoteExporter {
public:
    explicit TPkgNoteExporter(TSuperCT& ASuper) : FSuper(ASuper) {}
    void ExportNotes(const QString& ATitle, const std::vector<uint64_t>& AKeys, const QString& APath,
                     uint32_t AOptions) override {
        TNoteLibrary* lib = FSuper.Library();
        // The library is looked up at export time; when none is open the export throws instead of
        // writing a package.
        if (!lib)
            throw EvqError("No library is open");
        // A fresh package manager is built from the library's notes, authors and infrastructure
        // for every export.
        TPkgMgr(lib->Notes(), lib->Authors(), lib->Infra()).ExportKBNFile(ATitle, AKeys, APath, AOptions);
    }

private:
    TSuperCT& FSuper;
};

} // namespace

TDocSelectContext VqSearchViewContext(TSuperCT& ASuper) {
    TDocSelectContext ctx;
    ctx.Notes = dynamic_cast<TNoteMgr*>(ASuper.Manager(TNoteMgr::RegistryName));
    ctx.Tags = dynamic_cast<TTagMgr*>(ASuper.Manager(TTagMgr::RegistryName));
    // The runner and the tag source both come from the search service, so they are either both set
    // or both null.
    if (auto* search = ASuper.Services().As<IvqSearchService>(TvqService::SearchMgr)) {
        ctx.Runner = &search->Runner();
        ctx.TagSource = &search->SearchTags();
    }
    if (auto* web = ASuper.Services().As<IvqWebEngineService>(TvqService::WebEngineSvc))
        ctx.Web = &web->WebEngine();
    if (TInfraMgr* infra = ASuper.Infra()) {
        ctx.Prefs = &infra->PrefReader();
        ctx.Infra = infra;
    }
    // An exporter is offered only while a library is open; otherwise Exporter stays null and the
    // view has no "save as".
    if (ASuper.Library())
        ctx.Exporter = std::make_shared<TPkgNoteExporter>(ASuper);
    return ctx;
}

void VqInstallSearchView(TSuperCT& ASuper, TfMainTabs& AMain) {
    TDocSelectContext ctx = VqSearchViewContext(ASuper);
    // Both the tag manager and the search runner are required; without either, the function
    // returns without building a view.
    if (!ctx.Tags || !ctx.Runner)
        return;
    TMainTabsVM* main = &AMain.Presenter();
    // Files dropped on the results report to the main window as any other new resource.
    ctx.ResourceCallbacks.OnIndexed = [main](uint64_t AKey) {
        main->OnNoteIndexed(AKey);
    };
    ctx.ResourceCallbacks.OnParsed = [main](uint64_t AKey) {
        main->OnResourceParsed(AKey, {});
    };
    auto* view = new TfDocSelect(ctx, AMain.ViewContainer(TfMainTabs::vwSearch));
    view->SetCreateActions({AMain.Action(maCreateBlank), AMain.Action(maCreateSelect),
                            AMain.Action(maCreateTemplate), AMain.Action(maCreateCopy),
                            AMain.Action(maDocDelete)});
    TMainTabsVM* vm = &AMain.Presenter();
    // The view's result, double-click and tag events are forwarded unchanged to the main window's
    // presenter.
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
    // A built note selector window is reused. Otherwise a one-off selection runs over a fresh
    // context, and the result is null when there is no tag manager.
    if (auto* selector = ASuper.Windows().As<TfNoteSelector>(TvqWindow::NoteSelect))
        return selector->Select(ATag, ADefaultQuery, AFixedQuery, AParent);
    const TDocSelectContext ctx = VqSearchViewContext(ASuper);
    if (!ctx.Tags)
        return nullptr;
    return TfDocSelect::SelectNote(ctx, ATag, ADefaultQuery, AFixedQuery, AParent);
}
