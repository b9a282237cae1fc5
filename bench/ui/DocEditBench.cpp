// The note editor on a note of 5,000 paragraphs (about 1 MB), in a real library, offscreen:
// - showing the note (SetCurNote) to the first paint, against the body stream's own read of the
//   same bytes into a document;
// - saving it after one keystroke (SaveNote: stream, title, checklist counts, commit), against the
//   body stream's own write of the document.
// - spelling results for every paragraph of that note arriving at once (about one word in ten
//   misspelt), through the message pump and the router, against the same results applied to a
//   document without a screen: items_per_second gives the time a result costs the UI thread;
// - grouping 999 of 1,000 paragraphs into a sub-note and expanding them back (two transactions,
//   the note saved twice), against the body stream's copy of those paragraphs in and out.
// Each pair runs in the same process; compare the times of a pair (a ratio), not across machines.

#include "BenchBody.h"

#include "support/ScriptedDialogService.h"

#include "core/MessagePump.h"
#include "model/NoteLibrary.h"
#include "persistence/BaseCT.h"
#include "richtext/RTMeta.h"
#include "richtext/RichTextEdit.h"
#include "spell/SpellResultRouter.h"
#include "ui/DialogService.h"
#include "ui/DocEdit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// Nothing is asked while showing and saving (a question there is answered No); an error ends
// the run.
struct TFailingDialogs : TScriptedDialogService {
    explicit TFailingDialogs(bool AYes = false) { AnswerUnscripted(AYes).RaiseErrors(); }
};

// A checker that queues nothing: the results are made by the benchmark.
class TIdleSpeller : public IvqSpellChecker {
public:
    bool SpellCheck(std::int32_t, const QString&, const QString&, std::uint64_t) override { return false; }
    void AddToCustomDictionary(const QString&) override {}
    void SetIsActive(bool) override {}
    bool IsActive() const override { return true; }
};

// Every paragraph's result: its second word ("ipsum") misspelt, about one word in ten.
std::vector<std::unique_ptr<TSpellCheckResults>> SpellResults(const TvqRichText& ADoc, uint64_t ANote) {
    std::vector<std::unique_ptr<TSpellCheckResults>> out;
    for (int i = 0; i < ADoc.ParaCount(); ++i) {
        auto r = std::make_unique<TSpellCheckResults>(ANote, i, ADoc.GetText(i));
        r->ProposalList.push_back({6, 5, QStringLiteral("ipsam;gypsum;ipsus")});
        out.push_back(std::move(r));
    }
    return out;
}

// A library with two notes of that body (the editor switches between them).
struct TBenchLib {
    QTemporaryDir Dir;
    std::unique_ptr<TNoteLibrary> Lib;
    TNote::Ptr A, B;

    explicit TBenchLib(int AParagraphs) {
        TNoteLibraryOptions o;
        o.DBPath = Dir.filePath("bench.db");
        o.DocFolder = Dir.filePath("Library");
        Lib = std::make_unique<TNoteLibrary>(o);
        Lib->Commit([&] {
            for (TNote::Ptr* n : {&A, &B}) {
                *n = Lib->Notes().CreateNote(nullptr, false);
                (*n)->SetDocTitle(
                    QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                                   "eiusmod 0"));
                (*n)->SetDocBody(VqCachedBenchBody(AParagraphs));
            }
        });
    }
};

std::unique_ptr<TfDocEdit> NewEditor(IvqDialogService& ADialogs, TBenchLib& ALib) {
    auto edit = std::make_unique<TfDocEdit>(&ADialogs, &ALib.Lib->Notes());
    edit->resize(900, 700);
    edit->show();
    if (!QTest::qWaitForWindowExposed(edit.get()))
        throw std::runtime_error("the editor was never shown");
    return edit;
}

void BM_Show_BodyStream(benchmark::State& S) {
    const QByteArray& body = VqCachedBenchBody(int(S.range(0)));
    for (auto _ : S) {
        auto doc = VqBenchDoc();
        doc->LoadFromStream(body, true, true);
        benchmark::DoNotOptimize(doc->ParaCount());
    }
}

void BM_Show_DocEdit(benchmark::State& S) {
    TBenchLib lib(int(S.range(0)));
    TFailingDialogs dialogs;
    auto edit = NewEditor(dialogs, lib);
    bool odd = false;
    for (auto _ : S) {
        edit->SetCurNote((odd = !odd) ? lib.A.get() : lib.B.get());
        edit->Editor()->viewport()->repaint();
    }
}

void BM_Save_BodyStream(benchmark::State& S) {
    auto doc = VqBenchDoc();
    doc->LoadFromStream(VqCachedBenchBody(int(S.range(0))), true, true);
    for (auto _ : S)
        benchmark::DoNotOptimize(doc->SaveToBytes().size());
}

void BM_Save_DocEdit(benchmark::State& S) {
    TBenchLib lib(int(S.range(0)));
    TFailingDialogs dialogs;
    auto edit = NewEditor(dialogs, lib);
    edit->SetCurNote(lib.A.get());
    TvqRichText& doc = edit->Editor()->Doc();
    doc.MoveCaretToCharPos(1, 0);
    for (auto _ : S) {
        S.PauseTiming();
        doc.KeyChar(QStringLiteral("x"));
        S.ResumeTiming();
        if (!edit->SaveNote())
            S.SkipWithError("save failed");
    }
}

// Baseline: the same results applied to a document that no screen shows.
void BM_SpellResults_NoScreen(benchmark::State& S) {
    TBenchLib lib(int(S.range(0)));
    TFailingDialogs dialogs;
    TvqRichText doc;
    TRichTextVM().RefreshDefaultFontsForEditor(&doc);
    struct THost : IDocEditHost {
        bool Confirm(const QString&, const QString&) override { return false; }
        void ShowError(const std::exception& AError) override { throw std::runtime_error(AError.what()); }
        IvqUrlOpener& Opener() override { throw std::logic_error("no opener"); }
    } host;
    TDocEditVM vm(doc, host, &lib.Lib->Notes());
    vm.SetCurNote(lib.A.get());
    for (auto _ : S) {
        S.PauseTiming();
        auto results = SpellResults(doc, lib.A->Key());
        S.ResumeTiming();
        for (const auto& r : results)
            if (!vm.ApplySpellCheckResults(*r))
                S.SkipWithError("result ignored");
    }
    S.SetItemsProcessed(S.iterations() * S.range(0));
}

// The editor window: posted to the pump, drained, routed, applied; each paragraph laid out again.
void BM_SpellResults_DocEdit(benchmark::State& S) {
    TBenchLib lib(int(S.range(0)));
    TFailingDialogs dialogs;
    TvqMessagePump pump;
    pump.SetActive(true);
    TSpellResultRouter router(pump);
    TIdleSpeller speller;
    auto edit = NewEditor(dialogs, lib);
    edit->SetSpellServices(&speller, &router);
    edit->SetCurNote(lib.A.get());
    edit->Editor()->viewport()->repaint();
    for (auto _ : S) {
        S.PauseTiming();
        auto results = SpellResults(edit->Editor()->Doc(), lib.A->Key());
        S.ResumeTiming();
        for (auto& r : results)
            pump.PostMessage(VqMsgSpellCheckResults, std::move(r));
        pump.ProcessMessages(-1);
        edit->Editor()->viewport()->repaint();
        const TvqRichText& doc = edit->Editor()->Doc();
        if (!doc.GetPara(doc.ParaCount() - 1)->MetaAtPos(6, smtError))
            S.SkipWithError("results not applied");
    }
    S.SetItemsProcessed(S.iterations() * S.range(0));
}

// Baseline: the paragraphs copied out to a sub-note's body and back, by the body stream alone.
void BM_GroupExpand_BodyStream(benchmark::State& S) {
    auto doc = VqBenchDoc();
    doc->LoadFromStream(VqCachedBenchBody(int(S.range(0))), true, true);
    const int last = doc->ParaCount() - 1;
    for (auto _ : S) {
        QByteArray part;
        doc->SaveToStreamAtPos(part, 1, 0, last, doc->GetPara(last)->ParaLength());
        auto sub = VqBenchDoc();
        sub->LoadFromStream(part, false, true);
        QByteArray back = sub->SaveToBytes();
        benchmark::DoNotOptimize(back.size());
        benchmark::DoNotOptimize(doc->SaveToBytes().size());
    }
}

void BM_GroupExpand_DocEdit(benchmark::State& S) {
    TBenchLib lib(int(S.range(0)));
    TFailingDialogs dialogs(true);
    auto edit = NewEditor(dialogs, lib);
    edit->SetCurNote(lib.A.get());
    TvqRichText& doc = edit->Editor()->Doc();
    for (auto _ : S) {
        const int last = doc.ParaCount() - 1;
        doc.SelectRange(1, 0, last, doc.GetPara(last)->ParaLength());
        if (!edit->VM().Group())
            S.SkipWithError("group failed");
        doc.MoveCaretToCharPos(1, 0);
        if (!edit->VM().Expand())
            S.SkipWithError("expand failed");
        if (doc.ParaCount() != int(S.range(0)))
            S.SkipWithError("paragraphs lost");
    }
}

} // namespace

BENCHMARK(BM_SpellResults_NoScreen)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpellResults_DocEdit)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupExpand_BodyStream)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GroupExpand_DocEdit)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Show_BodyStream)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Show_DocEdit)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_BodyStream)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_DocEdit)->Arg(5000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
