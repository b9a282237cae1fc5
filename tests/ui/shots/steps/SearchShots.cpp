// The search view: a keyword query's results, the extended-search pane, the band of a running
// search, and the note selector.

#include "ShotTour.h"

#include "app/SearchViewSlot.h"
#include "app/SuperCT.h"
#include "model/NoteCT.h"
#include "ui/DocResults.h"
#include "ui/DocSelect.h"
#include "ui/MainTabs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QToolButton>

namespace {

TfDocSelect* SearchView(TShotContext& ACtx) {
    ACtx.Main.SwitchView(TfMainTabs::vwSearch, false);
    return ACtx.Main.ViewContainer(TfMainTabs::vwSearch)->findChild<TfDocSelect*>();
}

// A word of a generated note's title (the welcome note is left out), so that the query finds
// several notes.
QString Keyword(TShotContext& ACtx) {
    if (auto* notes = dynamic_cast<TNoteMgr*>(ACtx.Super.Manager(TNoteMgr::RegistryName)))
        for (const auto& o : *notes->Notes) {
            auto* note = static_cast<TNote*>(o.get());
            const QString word = note->DisplayName().section(QLatin1Char(' '), 0, 0).toLower();
            if (note->IsVisible() && !note->IsResource() && word.size() >= 4 &&
                word != QLatin1String("welcome"))
                return word;
        }
    return QStringLiteral("note");
}

void WaitForResult(TfDocSelect& AView) {
    QDeadlineTimer deadline(30000);
    while (AView.Presenter().Searching() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

} // namespace

VQ_SHOT_STEP("060-search-results", [](TShotContext& ACtx) {
    TfDocSelect* view = SearchView(ACtx);
    if (!view)
        return;
    view->Search(Keyword(ACtx));
    WaitForResult(*view);
    ACtx.Capture(QStringLiteral("060-search-results"));
});

VQ_SHOT_STEP("061-search-extended", [](TShotContext& ACtx) {
    TfDocSelect* view = SearchView(ACtx);
    if (!view)
        return;
    auto* extended = view->findChild<QToolButton*>(QStringLiteral("btExtended"));
    extended->setChecked(true);
    ACtx.Capture(QStringLiteral("061-search-extended"));
    extended->setChecked(false);
});

VQ_SHOT_STEP("062-search-band", [](TShotContext& ACtx) {
    TfDocSelect* view = SearchView(ACtx);
    if (!view)
        return;
    // The band as a long search shows it, held for the picture.
    view->ResultsView()->SetSearching(true);
    ACtx.Capture(QStringLiteral("062-search-band"));
    view->ResultsView()->SetSearching(false);
});

VQ_SHOT_STEP("063-note-selector", [](TShotContext& ACtx) {
    const QString word = Keyword(ACtx);
    ACtx.CaptureModal(QStringLiteral("063-note-selector"),
                      [&] { VqSelectNote(ACtx.Super, nullptr, word, QString(), &ACtx.Main); });
});
