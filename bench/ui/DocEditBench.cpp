// The note editor on a note of 5,000 paragraphs (about 1 MB), in a real library, offscreen:
// - showing the note (SetCurNote) to the first paint, against the body stream's own read of the
//   same bytes into a document;
// - saving it after one keystroke (SaveNote: stream, title, checklist counts, commit), against the
//   body stream's own write of the document.
// Each pair runs in the same process; compare the times of a pair (a ratio), not across machines.

#include "BenchBody.h"

#include "model/NoteLibrary.h"
#include "persistence/BaseCT.h"
#include "richtext/RichTextEdit.h"
#include "ui/DialogService.h"
#include "ui/DocEdit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// Nothing is asked while showing and saving; an error ends the run.
class TFailingDialogs : public IvqDialogService {
public:
    void ShowException(const std::exception& AError) override { throw std::runtime_error(AError.what()); }
    void ShowInfo(QWidget*, const QString&) override {}
    void ShowInfoSys(const QString&) override {}
    bool AskInputString(QWidget*, const QString&, QString&, const QString&) override { return false; }
    TvqDataObjectPtr SelectFromList(QWidget*, const std::vector<TvqDataObjectPtr>&) override {
        return nullptr;
    }
    QString AskSaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QWidget* FindBestParent(QWidget* AComponent) override { return AComponent; }

protected:
    bool Confirm(const QString&, const QString&) override { return false; }
};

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

} // namespace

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
