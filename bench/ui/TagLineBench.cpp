// One keystroke in a tag line over 10,000 tags, until the candidate list is updated: the host's
// answer (TTagVM::OnGetInplaceTags), the list model, the selection and the chip's display, with
// the pending layout and painting of the window run. Beside it, in the same run, the baseline:
// the same 10,000 tags lines filtered with QString::contains in a loop.
// Each keystroke is timed alone; the median and the 95th percentile are reported in ms as
// counters (median_ms, p95_ms) besides the mean.
// The library comes from vqnotes-cli gen --notes 1000 --tags 10000.
// Runs offscreen: bench_tagline [--benchmark_filter=...]

#include "BenchLibrary.h"

#include "model/TagCT.h"
#include "ui/TagLine.h"
#include "ui/vm/TagVM.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

constexpr int CTags = 10000;

struct TLibrary : TBenchGenLibrary {
    TLibrary()
        : TBenchGenLibrary({QStringLiteral("--notes"), QStringLiteral("1000"), QStringLiteral("--tags"),
                            QString::number(CTags)}) {
        int deepest = 0;
        for (const auto& o : *Tags->Tags) {
            auto* t = static_cast<TTag*>(o.get());
            if (!t->IsLive() || t->IsSystemTag())
                continue;
            Lines << t->GetTagsLine();
            // The deepest line that names its own tag and has children to offer.
            const int level = t->Level();
            if (level > deepest && !Tags->ChildList(t->Key()).empty() &&
                Tags->Tags->TagByTagsLine(Lines.back()).get() == t) {
                deepest = level;
                DeepLine = Lines.back();
            }
        }
    }
    QStringList Lines;
    QString DeepLine;
};

std::unique_ptr<TLibrary> GLib;
TLibrary& Lib() {
    if (!GLib)
        GLib = std::make_unique<TLibrary>();
    return *GLib;
}

// The keys alternate between typing a letter and taking it back, so that every keystroke
// changes the filter: "" -> "E" -> "" -> "A" ... (the empty filter lists every candidate).
const char CLetters[] = "eaoiu";

// Times each keystroke alone: AKey gets the typed text ("" for the Backspace that takes it back)
// and returns the candidates it left. Reports the median and the 95th percentile in ms.
void TimeKeystrokes(benchmark::State& AState, const std::function<size_t(const QString&)>& AKey) {
    std::vector<double> times;
    size_t candidates = 0;
    int key = 0;
    for (auto _ : AState) {
        const QString text = key % 2 == 0 ? QString(QLatin1Char(CLetters[(key / 2) % 5])) : QString();
        ++key;
        const auto start = std::chrono::steady_clock::now();
        candidates += AKey(text);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        AState.SetIterationTime(took.count() / 1000.0);
        times.push_back(took.count());
    }
    if (times.empty())
        return;
    AState.counters["candidates"] = double(candidates) / double(times.size());
    std::sort(times.begin(), times.end());
    AState.counters["median_ms"] = times[times.size() / 2];
    AState.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
}

void Keystrokes(benchmark::State& AState, const QString& ALine) {
    TLibrary& lib = Lib();
    QWidget window;
    auto* col = new QVBoxLayout(&window);
    auto* chip = new TvqTagLine(&window);
    col->addWidget(chip);
    col->addStretch();
    window.resize(600, 400);
    chip->AnswerWithTags(*lib.Tags);
    chip->SetTagsLine(ALine);
    window.show();
    chip->StartEdit();
    QCoreApplication::processEvents();
    TimeKeystrokes(AState, [&](const QString& AText) {
        if (AText.isEmpty())
            chip->VM().KeyPress(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
        else
            chip->VM().KeyPress(0, Qt::NoModifier, AText);
        QCoreApplication::processEvents();
        return size_t(chip->VM().Candidates().rowCount());
    });
}

void BM_TagLine_KeystrokeEmptyLine(benchmark::State& AState) {
    Keystrokes(AState, QString());
}
BENCHMARK(BM_TagLine_KeystrokeEmptyLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_TagLine_KeystrokeDeepLine(benchmark::State& AState) {
    Keystrokes(AState, Lib().DeepLine);
    AState.SetLabel(Lib().DeepLine.toStdString());
}
BENCHMARK(BM_TagLine_KeystrokeDeepLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The host's answer alone (the candidates walked and handed to the list model), without a
// widget: what of a keystroke is the tags' and what is the window's.
void BM_TagLine_AnswerEmptyLine(benchmark::State& AState) {
    TLibrary& lib = Lib();
    TTagLineVM line;
    TimeKeystrokes(AState, [&](const QString& AText) {
        TTagVM::Instance().OnGetInplaceTags(*lib.Tags, line, AText);
        return size_t(line.Candidates().rowCount());
    });
}
BENCHMARK(BM_TagLine_AnswerEmptyLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The baseline: the 10,000 tags lines filtered by the same texts, in a plain loop.
void BM_Baseline_ContainsLoop(benchmark::State& AState) {
    const QStringList& lines = Lib().Lines;
    TimeKeystrokes(AState, [&](const QString& AText) {
        QStringList out;
        for (const QString& l : lines)
            if (l.contains(AText, Qt::CaseInsensitive))
                out << l;
        return size_t(out.size());
    });
}
BENCHMARK(BM_Baseline_ContainsLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    return VqRunViewBenchmarks(argc, argv, [] { GLib.reset(); });
}
