// The factories of the secondary windows that exist. A window not built yet keeps an empty slot;
// callers find null and do without.

#include "app/SearchViewSlot.h"
#include "app/SuperCT.h"

#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "search/WebEngineSvc.h"
#include "ui/DocSelect.h"
#include "ui/LinkSelect.h"
#include "ui/ObjSelect.h"
#include "ui/ProgressDialog.h"
#include "ui/TagSelect.h"
#include "ui/Welcome.h"
#include "ui/WindowSlots.h"

// offer fills a window id only when it has no factory yet, so a factory set before this call wins
// and a second call changes nothing.
void VqInstallAppWindows(TSuperCT& ASuper) {
    TvqWindowRegistry& windows = ASuper.Windows();
    auto offer = [&windows](TvqWindow AId, TvqWindowRegistry::TFactory AFactory) {
        if (!windows.HasFactory(AId))
            windows.SetFactory(AId, std::move(AFactory));
    };
    // The factories keep a raw pointer to the super controller and run later, when a window is
    // first asked for, so the super controller must outlive them.
    TSuperCT* super = &ASuper;
    offer(TvqWindow::TagSelect, [super]() -> std::unique_ptr<QWidget> {
        auto* tags = dynamic_cast<TTagMgr*>(super->Manager(TTagMgr::RegistryName));
        // Without a tag manager this slot yields null and callers do without; the note manager may
        // be null and is passed on as is.
        if (!tags)
            return nullptr;
        return std::make_unique<TfTagSelect>(*tags,
                                             dynamic_cast<TNoteMgr*>(super->Manager(TNoteMgr::RegistryName)));
    });
    offer(TvqWindow::NoteSelect, [super]() -> std::unique_ptr<QWidget> {
        const TDocSelectContext ctx = VqSearchViewContext(*super);
        // The selector reuses the search view's context, so it needs the same tag manager as the
        // search page.
        if (!ctx.Tags)
            return nullptr;
        return std::make_unique<TfNoteSelector>(ctx);
    });
    offer(TvqWindow::ItemSelect, [] { return std::make_unique<TfObjSelect>(); });
    offer(TvqWindow::Progress, [] { return std::make_unique<TfProgressDialog>(); });
    offer(TvqWindow::Welcome, [super]() -> std::unique_ptr<QWidget> {
        TInfraMgr* infra = super->Infra();
        if (!infra)
            return nullptr;
        // The address opener is made on first need and kept on the super controller, so later uses
        // share that one object.
        if (!super->AddressOpener)
            super->AddressOpener = std::make_shared<TShellAddressOpener>();
        return std::make_unique<TfWelcome>(infra->PrefStore(), *super->AddressOpener);
    });
    offer(TvqWindow::LinkTypeSelect, [] { return std::make_unique<TfLinkSelect>(); });
}
