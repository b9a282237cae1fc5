// Paste of a large web page into a large note, against two baselines on the same page in the same
// run: the markup tokenizer alone with empty handlers, and QTextDocument::setHtml. All three count
// the page's UTF-8 bytes, so their MB/s compare directly:
//   bench_richtext_clipboard --benchmark_counters_tabular=true
// The page is the Python documentation's os.html with the bodies of its next-largest pages joined
// on until it reaches 1 MB (2 MB for the second size: the paste must stay linear in the page, not
// walk the note per pasted paragraph). The note has 5,000 paragraphs and the caret in the middle.
// Copy: the whole 5,000-paragraph note as body stream, text and HTML, counted in body bytes.

#include "BenchBody.h"

#include "markup/HTMLSAXParser.h"
#include "richtext/Clipboard.h"
#include "richtext/MemClipboard.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>

#include <algorithm>
#include <map>

namespace {

const char vqDocDir[] = "/usr/share/doc/python3-doc/html/library";

// The page of about AMegabytes MB, or empty when the Python documentation is not installed.
const QString& Page(int AMegabytes) {
    static std::map<int, QString> pages;
    QString& page = pages[AMegabytes];
    if (!page.isEmpty())
        return page;
    QDir dir(QString::fromLatin1(vqDocDir));
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.html")}, QDir::Files, QDir::Size);
    qsizetype bytes = 0;
    QString tail;
    for (const QFileInfo& info : files) {
        QFile f(info.filePath());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray raw = f.readAll();
        QString text = QString::fromUtf8(raw);
        if (page.isEmpty()) {
            const qsizetype end = text.lastIndexOf(QLatin1String("</body>"));
            page = end > 0 ? text.left(end) : text;
            tail = end > 0 ? text.mid(end) : QString();
        } else {
            const qsizetype from = text.indexOf(QLatin1String("<body"));
            const qsizetype to = text.lastIndexOf(QLatin1String("</body>"));
            if (from < 0 || to <= from)
                continue;
            page += QStringView(text)
                        .mid(from, to - from)
                        .toString()
                        .replace(QLatin1String("<body"), QLatin1String("<div"));
        }
        bytes += raw.size();
        if (bytes >= qsizetype(AMegabytes) * 1024 * 1024)
            break;
    }
    page += tail;
    return page;
}

qsizetype Utf8Size(const QString& AText) {
    return AText.toUtf8().size();
}

std::unique_ptr<TvqRichText> BigNote(const QByteArray& ABody) {
    auto doc = VqBenchDoc();
    doc->LoadFromStream(ABody, true, true);
    doc->MoveCaretToCharPos(doc->ParaCount() / 2, 10);
    return doc;
}

const QByteArray& Body5000() {
    static const QByteArray body = VqBenchBody(5000);
    return body;
}

void BM_Baseline_Tokenizer(benchmark::State& state) {
    const QString& page = Page(int(state.range(0)));
    if (page.isEmpty()) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    TvqHTMLSAXParser parser;
    parser.OnContent = [](TvqHTMLSAXParser&, const QString&) {
    };
    parser.OnTagOpen = [](TvqHTMLSAXParser&, TvqHSPElementType, TvqHSPTagInfo&) {
    };
    parser.OnTagClose = [](TvqHTMLSAXParser&, TvqHSPElementType, TvqHSPTagInfo&) {
    };
    for (auto _ : state) {
        parser.SetHTMLText(page);
        parser.RemoveClipboardHeader();
        parser.ParseHTML();
        benchmark::DoNotOptimize(parser.Tags().size());
    }
    state.SetBytesProcessed(state.iterations() * Utf8Size(page));
}

void BM_Baseline_QTextDocumentSetHtml(benchmark::State& state) {
    const QString& page = Page(int(state.range(0)));
    if (page.isEmpty()) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(page);
        benchmark::DoNotOptimize(doc.blockCount());
    }
    state.SetBytesProcessed(state.iterations() * Utf8Size(page));
}

void BM_PasteHTMLInto5000Paragraphs(benchmark::State& state) {
    const QString& page = Page(int(state.range(0)));
    if (page.isEmpty()) {
        state.SkipWithError("python3-doc is not installed");
        return;
    }
    TvqMemClipboard memory;
    TvqClipboard(memory).SetClipboardAsText(QLatin1String(vqClipFmtHTML), page);
    int paras = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = BigNote(Body5000());
        doc->SetClipboard(&memory);
        state.ResumeTiming();
        doc->ClipboardPaste();
        state.PauseTiming();
        paras = doc->ParaCount() - 5000;
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * Utf8Size(page));
    state.counters["paragraphs"] = paras;
}

void BM_CopyWhole5000Paragraphs(benchmark::State& state) {
    auto doc = BigNote(Body5000());
    TvqMemClipboard memory;
    doc->SetClipboard(&memory);
    doc->SelectAll();
    for (auto _ : state) {
        doc->ClipboardCopy();
        benchmark::DoNotOptimize(memory.GetData(QStringLiteral("text/html")).size());
    }
    state.SetBytesProcessed(state.iterations() * Body5000().size());
}

} // namespace

BENCHMARK(BM_Baseline_Tokenizer)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_QTextDocumentSetHtml)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteHTMLInto5000Paragraphs)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWhole5000Paragraphs)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv); // QTextDocument lays out with the platform's fonts
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
