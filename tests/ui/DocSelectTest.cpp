/*
 * Exercises the note selector view against a temporary library with tags Projects, its child
 * Alpha, and Home, holding Plan in Alpha, Budget in Projects and Garden in Home. The fixture runs
 * searches through a search manager built on the library's own databases and a model source,
 * wrapped in a runner that it places in the view context. One test swaps in a runner that never
 * answers, to hold the view in its searching state. Tests type into the query box and click the
 * band, results and sort buttons. They drive the modal selector through callbacks, queued before
 * it opens, that click its buttons.
 */
#include "ui/DocSelect.h"
#include "app/SearchViewSlot.h"
#include "app/SuperCT.h"
#include "core/AppConfig.h"
#include "core/MessagePump.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "search/SearchModelSource.h"
#include "support/ModalDriver.h"
#include "support/TempLibrary.h"
#include "support/TestUtil.h"
#include "ui/DocResults.h"
#include "ui/DocSearch.h"
#include "ui/TagTreeView.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// A search service that never answers until told to, so the band stays up.
class THeldRunner : public ISearchRunner {
public:
    // Counts CancelSearch calls so a test can check that the band click reached the runner.
    int Cancels = 0;
    QStringList Queries;
    // Records the query and returns 1 as the request id. The handler is dropped, so no result or
    // completion ever arrives.
    std::uint64_t Search(const QString& AQuery, TvqMsgHandler) override {
        Queries << AQuery;
        return 1;
    }
    void CancelSearch() override { ++Cancels; }
    void SetSearchStatus(bool) override {}
};

class DocSelect : public ::testing::Test {
protected:
    DocSelect() {
        // The pump is switched on before any tag, note or search manager is created.
        Lib.Super().MessagePump().SetActive(true);
        Projects = Lib.AddTag("Projects");
        Alpha = Lib.AddTag("Alpha", Projects.get());
        Home = Lib.AddTag("Home");
        Plan = Lib.AddNote("Plan", Alpha.get());
        Budget = Lib.AddNote("Budget", Projects.get());
        Lib.AddNote("Garden", Home.get());
        // The test library installs no services: the search runs on a manager of its own.
        Source = std::make_unique<TSearchModelSource>(Lib.Notes(), Lib.Tags());
        // The manager is given the source twice, once for each of its two source parameters.
        Mgr = std::make_unique<TSearchMgr>(Lib.Super().MessagePump(), Lib.Super().Config()->MainDBPath(),
                                           Lib.Super().Config()->IndexDBPath(), Source.get(), Source.get());
        Runner = std::make_unique<TSearchMgrRunner>(*Mgr);
        // The context starts from the library's defaults, then its runner and tag source are
        // pointed at the search objects built here.
        Ctx = VqSearchViewContext(Lib.Super());
        Ctx.Runner = Runner.get();
        Ctx.TagSource = Source.get();
    }

    TVqTempLibrary Lib;
    TTag::Ptr Projects, Alpha, Home;
    TNote::Ptr Plan, Budget;
    std::unique_ptr<TSearchModelSource> Source;
    // Declared after Source, so Runner and then Mgr are destroyed before the Source they point to.
    std::unique_ptr<TSearchMgr> Mgr;
    std::unique_ptr<TSearchMgrRunner> Runner;
    TDocSelectContext Ctx;
};

// Returns a sorted copy so key sets can be compared whatever order the results come in.
std::vector<std::uint64_t> Sorted(std::vector<std::uint64_t> AKeys) {
    std::sort(AKeys.begin(), AKeys.end());
    return AKeys;
}

} // namespace

// Typing "!proj" must set the tag tree filter to "proj", keeping Projects and dropping Home. It
// must also make Projects the current tag, reported exactly once through OnTagChanged. A null tag
// would be recorded as 0.
TEST_F(DocSelect, TypingATagShortcutFiltersTheTree) {
    TfDocSelect view(Ctx);
    view.resize(900, 600);
    view.show();
    std::vector<std::uint64_t> tagsChanged;
    view.OnTagChanged = [&](TTag* ATag) {
        tagsChanged.push_back(ATag ? ATag->Key() : 0);
    };
    QTest::keyClicks(view.QueryBox(), "!proj");
    TvqTagTree& tree = view.TagView()->View()->Tree();
    EXPECT_EQ(tree.Filter(), "proj");
    EXPECT_TRUE(tree.ProxyIndexOfKey(Projects->Key()).isValid());
    EXPECT_FALSE(tree.ProxyIndexOfKey(Home->Key()).isValid());
    EXPECT_EQ(view.Presenter().CurrentTag(), Projects->Key());
    EXPECT_EQ(tagsChanged, std::vector<std::uint64_t>{Projects->Key()});

    // The clear button shows the whole tree again.
    QTest::mouseClick(view.findChild<QToolButton*>("btClear"), Qt::LeftButton);
    EXPECT_TRUE(tree.ProxyIndexOfKey(Home->Key()).isValid());
    EXPECT_EQ(view.QueryBox()->text(), "");
}

// The held runner keeps the band up while the results list is disabled. One click on the band must
// cancel once, hide the band, enable the list again and reset the count line to its idle text.
TEST_F(DocSelect, AClickOnTheBandCancelsTheSearch) {
    THeldRunner runner;
    Ctx.Runner = &runner;
    TfDocSelect view(Ctx);
    view.resize(900, 600);
    view.show();
    view.Search("plan");
    TfDocResults* results = view.ResultsView();
    ASSERT_TRUE(results->Band()->isVisible());
    EXPECT_FALSE(results->List()->isEnabled());
    QTest::mouseClick(results->Band(), Qt::LeftButton);
    EXPECT_EQ(runner.Cancels, 1);
    EXPECT_FALSE(results->Band()->isVisible());
    EXPECT_TRUE(results->List()->isEnabled());
    EXPECT_EQ(results->CountLine()->text(), "Waiting for a query");
}

// "!proj" and Return run a real search. It must find Plan, which sits in Projects' child Alpha,
// and Budget, but not Garden in Home. Keys are compared sorted because result order is not fixed.
TEST_F(DocSelect, ATypedQueryRunsEndToEnd) {
    TfDocSelect view(Ctx);
    std::vector<TNote*> opened;
    view.OnResultDblClick = [&](TNote* ANote) {
        opened.push_back(ANote);
    };
    view.resize(900, 600);
    view.show();
    QTest::keyClicks(view.QueryBox(), "!proj");
    QTest::keyClick(view.QueryBox(), Qt::Key_Return);
    // After Return the query text is selected, ready to be typed over.
    EXPECT_EQ(view.QueryBox()->selectedText(), "!proj");
    TfDocResults* results = view.ResultsView();
    ASSERT_TRUE(VqWaitUntil([&] { return !results->Searching(); }));
    EXPECT_EQ(results->CountLine()->text(), "2 results (2 notes, 0 web pages, 0 documents)");
    EXPECT_EQ(Sorted(view.Results().Keys()), Sorted({Plan->Key(), Budget->Key()}));
    EXPECT_NE(results->CurrentKey(), 0u);
    // Painting every row reads its display data without a fault.
    EXPECT_FALSE(results->List()->grab().isNull());

    // Enter on a result opens it.
    results->List()->setFocus();
    // The list needs focus for Return to act on its current row. The opened note must be that
    // row's note.
    QTest::keyClick(results->List(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->Key(), results->CurrentKey());

    // Sorting by title puts Budget first.
    QTest::mouseClick(results->SortButton(TResultListModel::rsTitle), Qt::LeftButton);
    EXPECT_EQ(view.Results().KeyAt(0), Budget->Key());
}

// The callback is queued before SelectNote, because SelectNote blocks until the modal closes.
// Cancelling must return null. Opened on "My Project", the only note below that tag is in its
// child Sub, so accepting the current result must return that note. Inside the modal the results
// show no check boxes and the creation panel is hidden.
TEST_F(DocSelect, TheSelectorCancelledReturnsNothingAndAcceptedTheCurrentNote) {
    VqOnNextModal([](QWidget* AWindow) { VqClickButton(AWindow, "btCancel"); });
    EXPECT_EQ(TfDocSelect::SelectNote(Ctx, nullptr, QString(), QString()), nullptr);

    // Opened on a tag whose label has a blank: its notes and those of its children are offered.
    TTag::Ptr spaced = Lib.AddTag("My Project");
    TTag::Ptr child = Lib.AddTag("Sub", spaced.get());
    TNote::Ptr inChild = Lib.AddNote("Deep", child.get());
    VqOnNextModal([](QWidget* AWindow) {
        auto* view = AWindow->findChild<TfDocSelect*>();
        ASSERT_TRUE(VqWaitUntil([&] { return !view->ResultsView()->Searching(); }));
        EXPECT_EQ(view->ResultsView()->Delegate()->CheckBoxes(), false);
        EXPECT_FALSE(view->CreationPanel()->isVisible());
        VqClickButton(AWindow, "btAccept");
    });
    TNote::Ptr chosen = TfDocSelect::SelectNote(Ctx, spaced.get(), QString(), QString());
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->Key(), inChild->Key());
}
