// Editing with undo recording on bodies of 500, 5,000 and 50,000 paragraphs like the stream
// benchmark's:
// - one character typed by the typing rule, each its own undo step, at the start, middle and end of
//   the document; the baseline is TvqRTPara::InsertText alone (no rule, no recording) on the same
//   paragraph. A keystroke must not walk the paragraphs: 50,000 should cost about what 500 do.
// - 10,000 recorded edits, then undo all and redo all: time and history bytes per step, against one
//   whole-document stream write (what a snapshot of the document would cost per step).
// - DeleteSelectedText over 1,000 paragraphs and ApplyStyleToSelection over 5,000, against the same
//   whole-document stream write.

#include "BenchBody.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <random>

namespace {

const QByteArray& Body(int AParagraphs) {
    return VqCachedBenchBody(AParagraphs);
}

std::unique_ptr<TvqRichText> Loaded(int AParagraphs) {
    auto doc = VqBenchDoc();
    doc->LoadFromStream(Body(AParagraphs), true, true);
    return doc;
}

int ParaAt(int AWhere, int ACount) {
    return AWhere == 0 ? 0 : AWhere == 1 ? ACount / 2 : ACount - 1;
}

const char* WhereName(int AWhere) {
    return AWhere == 0 ? "start" : AWhere == 1 ? "middle" : "end";
}

double SecondsOf(const std::function<void()>& AWork) {
    const auto start = std::chrono::steady_clock::now();
    AWork();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every 1,000 keystrokes the typed text is taken out again (untimed), so the paragraph stays
// between 90 and 1,090 characters.
constexpr int vqBatch = 1000;

void BM_TypeChar(benchmark::State& S) {
    const int count = int(S.range(0));
    auto doc = Loaded(count);
    const int para = ParaAt(int(S.range(1)), count);
    doc->MoveCaretToCharPos(para, 10);
    doc->LoadAttributesFromCaret();
    int typed = 0;
    for (auto _ : S) {
        doc->InsertText(QStringLiteral("x")); // the typing rule, one undo step
        if (++typed == vqBatch) {
            S.PauseTiming();
            doc->DeleteTextAt(para, 10, vqBatch, false);
            typed = 0;
            S.ResumeTiming();
        }
    }
    S.SetLabel(WhereName(int(S.range(1))));
    S.counters["history_steps"] = doc->UndoCount();
}

void BM_Baseline_ParaInsertText(benchmark::State& S) {
    const int count = int(S.range(0));
    auto doc = Loaded(count);
    doc->SetUndoLimits(0, 0);
    TvqRTPara* p = doc->GetPara(ParaAt(int(S.range(1)), count));
    int typed = 0;
    for (auto _ : S) {
        p->InsertText(QStringLiteral("x"), 10);
        if (++typed == vqBatch) {
            S.PauseTiming();
            p->DeleteText(10, vqBatch);
            typed = 0;
            S.ResumeTiming();
        }
    }
    S.SetLabel(WhereName(int(S.range(1))));
}

// Keystrokes that join one undo step, as a user types a word.
void BM_TypeRun(benchmark::State& S) {
    const int count = int(S.range(0));
    auto doc = Loaded(count);
    const int para = ParaAt(1, count);
    doc->MoveCaretToCharPos(para, 10);
    int typed = 0;
    for (auto _ : S) {
        doc->KeyChar(QStringLiteral("x"));
        if (++typed == vqBatch) {
            S.PauseTiming();
            doc->DeleteTextAt(para, 10, vqBatch, false);
            doc->MoveCaretToCharPos(para, 10);
            typed = 0;
            S.ResumeTiming();
        }
    }
}

void BM_UndoRedo10000(benchmark::State& S) {
    const int count = int(S.range(0));
    constexpr int steps = 10000;
    double record = 0, undo = 0, redo = 0, snapshot = 0, bytes = 0;
    for (auto _ : S) {
        S.PauseTiming();
        auto doc = Loaded(count);
        std::mt19937 gen(7);
        S.ResumeTiming();
        record += SecondsOf([&] {
            for (int i = 0; i < steps; ++i) {
                const int para = std::uniform_int_distribution<int>(0, doc->ParaCount() - 1)(gen);
                if (i % 10 == 9)
                    doc->SplitPara(para, 20);
                else
                    doc->InsertTextAt(QStringLiteral("y"), para, 15);
            }
        });
        bytes += double(doc->UndoBytes());
        undo += SecondsOf([&] {
            while (doc->UndoPerform()) {
            }
        });
        redo += SecondsOf([&] {
            while (doc->RedoPerform()) {
            }
        });
        snapshot += SecondsOf([&] {
            QByteArray out;
            doc->SaveToStream(out);
            benchmark::DoNotOptimize(out.data());
        });
    }
    const double n = double(S.iterations());
    S.counters["record_us_per_step"] = record / n / steps * 1e6;
    S.counters["undo_us_per_step"] = undo / n / steps * 1e6;
    S.counters["redo_us_per_step"] = redo / n / steps * 1e6;
    S.counters["history_bytes_per_step"] = bytes / n / steps;
    S.counters["snapshot_us"] = snapshot / n * 1e6;
    S.counters["snapshot_bytes"] = double(Body(count).size());
    S.counters["undo_step_vs_snapshot"] = (undo / steps) / snapshot;
}

// ASpan paragraphs from the middle of a document of AParagraphs, selected and edited once per
// iteration; the document is read again (untimed) before each.
template <typename TEdit>
void SelectionEdit(benchmark::State& S, int AParagraphs, int ASpan, TEdit AEdit) {
    double edit = 0, snapshot = 0;
    for (auto _ : S) {
        S.PauseTiming();
        auto doc = Loaded(AParagraphs);
        const int first = (AParagraphs - ASpan) / 2;
        doc->SelectRange(first, 7, first + ASpan - 1, 30);
        S.ResumeTiming();
        edit += SecondsOf([&] { AEdit(*doc); });
        S.PauseTiming();
        snapshot += SecondsOf([&] {
            QByteArray out;
            doc->SaveToStream(out);
            benchmark::DoNotOptimize(out.data());
        });
        S.ResumeTiming();
    }
    S.counters["edit_vs_snapshot"] = edit / snapshot;
}

void BM_DeleteSelectedText1000(benchmark::State& S) {
    SelectionEdit(S, 5000, 1000, [](TvqRichText& D) { D.DeleteSelectedText(); });
}

void BM_ApplyStyleToSelection5000(benchmark::State& S) {
    SelectionEdit(S, 5000, 5000,
                  [](TvqRichText& D) { D.ApplyStyleToSelection(vqFontStyleBit(fsStrikeOut)); });
}

} // namespace

BENCHMARK(BM_Baseline_ParaInsertText)
    ->ArgsProduct({{500, 5000, 50000}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeChar)->ArgsProduct({{500, 5000, 50000}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypeRun)->Arg(500)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoRedo10000)->Arg(500)->Arg(5000)->Arg(50000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSelectedText1000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyStyleToSelection5000)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
