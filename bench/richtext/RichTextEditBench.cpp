// The editor control on bodies of 500, 5,000 and 50,000 paragraphs like the stream benchmark's,
// offscreen; every baseline is a QTextEdit holding the same text, run in the same process:
// - a keystroke to painted (QTest::keyClick, then a synchronous repaint), with the median and the
//   95th percentile of the single keystrokes as counters (ms);
// - opening a body to the first paint;
// - Page Down, paint included;
// - resident bytes per paragraph beyond the model alone, after scrolling from end to end.

#include "BenchBody.h"

#include "richtext/RichTextEdit.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <chrono>
#include <map>
#include <unistd.h>

namespace {

const QByteArray& Body(int AParagraphs) {
    return VqCachedBenchBody(AParagraphs);
}

// The same paragraphs as plain text, one a line.
const QString& PlainText(int AParagraphs) {
    static std::map<int, QString> texts;
    auto it = texts.find(AParagraphs);
    if (it == texts.end()) {
        auto doc = VqBenchDoc();
        doc->LoadFromStream(Body(AParagraphs), true, true);
        QStringList lines;
        for (int i = 0; i < doc->ParaCount(); ++i)
            lines << doc->GetText(i);
        it = texts.emplace(AParagraphs, lines.join(QLatin1Char('\n'))).first;
    }
    return it->second;
}

std::unique_ptr<TvqRichTextEdit> NewEdit(int AParagraphs) {
    auto edit = std::make_unique<TvqRichTextEdit>();
    TRichTextVM().RefreshDefaultFontsForEditor(&edit->Doc());
    edit->resize(800, 600);
    edit->show();
    QTest::qWaitForWindowExposed(edit.get()); // else a repaint paints nothing
    edit->LoadFromStream(Body(AParagraphs));
    return edit;
}

std::unique_ptr<QTextEdit> NewTextEdit(int AParagraphs) {
    auto edit = std::make_unique<QTextEdit>();
    edit->resize(800, 600);
    edit->show();
    QTest::qWaitForWindowExposed(edit.get());
    edit->setPlainText(PlainText(AParagraphs));
    return edit;
}

double Ms(std::chrono::steady_clock::duration ADuration) {
    return std::chrono::duration<double, std::milli>(ADuration).count();
}

void ReportPercentiles(benchmark::State& S, std::vector<double>& ATimes) {
    if (ATimes.empty())
        return;
    std::sort(ATimes.begin(), ATimes.end());
    S.counters["median_ms"] = ATimes[ATimes.size() / 2];
    S.counters["p95_ms"] = ATimes[std::min(ATimes.size() - 1, ATimes.size() * 95 / 100)];
}

// Every 500 keystrokes the typed text is taken out again (untimed), so the paragraph stays short.
constexpr int vqBatch = 500;

// Types "x" into AEdit once per iteration, timing the key to the painted view; every vqBatch
// keystrokes AUndoTyping(typed) takes the text out again, untimed.
template <typename TEdit, typename TUndo>
void TypeAndPaint(benchmark::State& S, TEdit& AEdit, TUndo AUndoTyping) {
    std::vector<double> times;
    int typed = 0;
    for (auto _ : S) {
        const auto start = std::chrono::steady_clock::now();
        QTest::keyClick(&AEdit, Qt::Key_X);
        QCoreApplication::processEvents();
        AEdit.viewport()->repaint();
        times.push_back(Ms(std::chrono::steady_clock::now() - start));
        if (++typed == vqBatch) {
            S.PauseTiming();
            AUndoTyping(typed);
            typed = 0;
            S.ResumeTiming();
        }
    }
    ReportPercentiles(S, times);
}

void BM_Keystroke_RichTextEdit(benchmark::State& S) {
    const int count = int(S.range(0));
    auto edit = NewEdit(count);
    edit->FinishLayout();
    edit->setFocus();
    const int para = count / 2;
    edit->Doc().MoveCaretToCharPos(para, 10);
    edit->ContentChanged();
    edit->viewport()->repaint();
    TypeAndPaint(S, *edit, [&](int ATyped) {
        edit->Doc().GetPara(para)->DeleteText(10, ATyped);
        edit->Doc().MoveCaretToCharPos(para, 10);
        edit->ContentChanged();
    });
}

void BM_Keystroke_QTextEdit(benchmark::State& S) {
    const int count = int(S.range(0));
    auto edit = NewTextEdit(count);
    edit->setFocus();
    QTextCursor cursor(edit->document()->findBlockByNumber(count / 2));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 10);
    edit->setTextCursor(cursor);
    edit->viewport()->repaint();
    TypeAndPaint(S, *edit, [&](int ATyped) {
        QTextCursor c = edit->textCursor();
        c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, ATyped);
        c.removeSelectedText();
        edit->setTextCursor(c);
    });
}

// Opening to the first paint; the control is freed untimed.
template <typename TMake>
void OpenAndPaint(benchmark::State& S, TMake AMake) {
    for (auto _ : S) {
        auto edit = AMake(int(S.range(0)));
        edit->viewport()->repaint();
        S.PauseTiming();
        edit.reset();
        S.ResumeTiming();
    }
}

void BM_Open_RichTextEdit(benchmark::State& S) {
    Body(int(S.range(0)));
    OpenAndPaint(S, NewEdit);
}

void BM_Open_QTextEdit(benchmark::State& S) {
    PlainText(int(S.range(0)));
    OpenAndPaint(S, NewTextEdit);
}

void BM_PageDown_RichTextEdit(benchmark::State& S) {
    auto edit = NewEdit(int(S.range(0)));
    edit->FinishLayout();
    edit->setFocus();
    std::vector<double> times;
    int moved = 0;
    for (auto _ : S) {
        const float before = edit->Scrollpos();
        const auto start = std::chrono::steady_clock::now();
        QTest::keyClick(edit.get(), Qt::Key_PageDown);
        QCoreApplication::processEvents();
        edit->viewport()->repaint();
        times.push_back(Ms(std::chrono::steady_clock::now() - start));
        if (edit->Scrollpos() == before) {
            S.PauseTiming();
            edit->SetScrollpos(0);
            S.ResumeTiming();
        } else {
            ++moved;
        }
    }
    S.counters["moved"] = moved;
    ReportPercentiles(S, times);
}

void BM_PageDown_QTextEdit(benchmark::State& S) {
    auto edit = NewTextEdit(int(S.range(0)));
    edit->setFocus();
    std::vector<double> times;
    for (auto _ : S) {
        const int before = edit->verticalScrollBar()->value();
        const auto start = std::chrono::steady_clock::now();
        QTest::keyClick(edit.get(), Qt::Key_PageDown);
        QCoreApplication::processEvents();
        edit->viewport()->repaint();
        times.push_back(Ms(std::chrono::steady_clock::now() - start));
        if (edit->verticalScrollBar()->value() == before) {
            S.PauseTiming();
            edit->moveCursor(QTextCursor::Start);
            S.ResumeTiming();
        }
    }
    ReportPercentiles(S, times);
}

qint64 ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The model alone is kept alive while the control is measured, so the control's memory is never
// memory the model gave back; the control's bytes less the model's are what showing it costs.
void BM_Memory_RichTextEdit(benchmark::State& S) {
    const int count = int(S.range(0));
    Body(count);
    // A first model takes up what making the body freed, so the measured ones grow the heap.
    auto warm = VqBenchDoc();
    warm->LoadFromStream(Body(count), true, true);
    for (auto _ : S) {
        const qint64 start = ResidentBytes();
        auto model = VqBenchDoc();
        model->LoadFromStream(Body(count), true, true);
        const qint64 modelBytes = ResidentBytes() - start;
        const qint64 before = ResidentBytes();
        auto edit = NewEdit(count);
        edit->FinishLayout();
        for (float pos = 0; pos < edit->verticalScrollBar()->maximum(); pos += float(edit->InnerHeight())) {
            edit->SetScrollpos(pos);
            edit->viewport()->repaint();
        }
        const qint64 editBytes = ResidentBytes() - before;
        S.counters["model_bytes_per_para"] = double(modelBytes) / count;
        S.counters["view_bytes_per_para"] = double(editBytes - modelBytes) / count;
        S.counters["live_layouts"] = edit->Layouts().LiveLayouts();
    }
}

void BM_Memory_QTextEdit(benchmark::State& S) {
    const int count = int(S.range(0));
    PlainText(count);
    for (auto _ : S) {
        const qint64 before = ResidentBytes();
        auto edit = NewTextEdit(count);
        edit->moveCursor(QTextCursor::End);
        edit->viewport()->repaint();
        S.counters["bytes_per_para"] = double(ResidentBytes() - before) / count;
    }
}

} // namespace

BENCHMARK(BM_Keystroke_QTextEdit)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke_RichTextEdit)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_QTextEdit)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_RichTextEdit)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDown_QTextEdit)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDown_RichTextEdit)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_RichTextEdit)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory_QTextEdit)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
