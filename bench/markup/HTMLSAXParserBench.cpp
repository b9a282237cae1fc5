// Throughput of the markup tokenizer against a baseline that only looks for "<" in the same text.
// Both report the same byte count (the page's UTF-8 size), so their MB/s compare directly:
//   bench_html_sax_parser --benchmark_counters_tabular=true
// Page10MB: a realistic page of 10 MB; UnclosedTags/N: N opening tags that are never closed
// (the stack grows to N; time must stay linear, so MB/s must not fall as N grows);
// UnterminatedScripts/N: N "<script>" without an end, each searched for its delimiter;
// StrayClosers/N: N/2 open elements, then N/2 closing tags that match none of them.

#include "markup/HTMLSAXParser.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <cstdint>

namespace {

QString MakePage(qsizetype ABytes) {
    QString page = QStringLiteral(
        "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
        "<title>Benchmark page &amp; more</title>\r\n<link rel=\"stylesheet\" href=\"site.css\">\r\n"
        "<style>body { font: 12px sans-serif; } a > b { color: #333; }</style>\r\n"
        "<script type=\"text/javascript\">var x = 1; if (x < 2) { x = 3; }</script>\r\n"
        "</head>\r\n<body class=\"doc\">\r\n");
    const QString section = QStringLiteral(
        "<div class=\"section\" id=\"s%1\">\r\n<h2>Section %1 &mdash; caf&eacute; notes</h2>\r\n"
        "<p>The quick brown fox jumps over the lazy dog. Lorem ipsum dolor sit amet, consectetur "
        "adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua &amp; "
        "<a href=\"page%1.html?a=1&amp;b=2\" title='Go to %1'>a link</a>, <b>bold</b>, <i>italic</i>"
        "<br>\r\nand a second line with &#8220;quotes&#8221; and an escaped \\u00e9 letter.</p>\r\n"
        "<!-- generated block %1 -->\r\n<ul>\r\n<li>first item</li>\r\n<li>second item<li>third, "
        "left open</ul>\r\n<table border=1><tr><td>cell</td><td>&lt;cell&gt;</td></tr></table>\r\n"
        "<img src=\"img%1.png\" alt=\"picture %1\" />\r\n<pre>code &lt;kept&gt;\r\n  indented</pre>\r\n"
        "</div>\r\n");
    for (int i = 0; page.size() < ABytes; ++i)
        page += section.arg(i);
    page += QStringLiteral("</body>\r\n</html>\r\n");
    return page;
}

QString MakeUnclosed(int ATags) {
    QString page;
    for (int i = 0; i < ATags; ++i)
        page += QStringLiteral("<div class=\"c\">text ");
    return page;
}

// Half the tags open, half close elements that were never opened: each stray closing tag looks
// the whole stack up.
QString MakeStrayClosers(int ATags) {
    return QStringLiteral("<div>x").repeated(ATags / 2) + QStringLiteral("</span>y").repeated(ATags / 2);
}

QString MakeUnterminatedScripts(int ATags) {
    QString page;
    for (int i = 0; i < ATags; ++i)
        page += QStringLiteral("<script>x = 1;");
    return page;
}

void RunTokenizer(benchmark::State& AState, const QString& AText) {
    TvqHTMLSAXParser parser;
    int64_t events = 0, chars = 0;
    parser.OnContent = [&](TvqHTMLSAXParser&, const QString& t) {
        ++events;
        chars += t.size();
    };
    parser.OnTagOpen = [&](TvqHTMLSAXParser&, TvqHSPElementType, TvqHSPTagInfo&) {
        ++events;
    };
    parser.OnTagClose = [&](TvqHTMLSAXParser&, TvqHSPElementType, TvqHSPTagInfo&) {
        ++events;
    };
    for (auto _ : AState) {
        parser.ParseHTML(AText);
        benchmark::DoNotOptimize(events);
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * AText.toUtf8().size());
    AState.counters["events"] = double(events) / double(AState.iterations());
}

void RunBaseline(benchmark::State& AState, const QString& AText) {
    for (auto _ : AState) {
        const char16_t* d = reinterpret_cast<const char16_t*>(AText.constData());
        auto n = std::count(d, d + AText.size(), u'<');
        benchmark::DoNotOptimize(n);
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * AText.toUtf8().size());
}

const QString& Page10MB() {
    static const QString page = MakePage(10 * 1024 * 1024);
    return page;
}

void BM_Tokenize_Page10MB(benchmark::State& s) {
    RunTokenizer(s, Page10MB());
}
void BM_ScanLt_Page10MB(benchmark::State& s) {
    RunBaseline(s, Page10MB());
}
void BM_Tokenize_UnclosedTags(benchmark::State& s) {
    RunTokenizer(s, MakeUnclosed(int(s.range(0))));
}
void BM_ScanLt_UnclosedTags(benchmark::State& s) {
    RunBaseline(s, MakeUnclosed(int(s.range(0))));
}
void BM_Tokenize_UnterminatedScripts(benchmark::State& s) {
    RunTokenizer(s, MakeUnterminatedScripts(int(s.range(0))));
}
void BM_ScanLt_UnterminatedScripts(benchmark::State& s) {
    RunBaseline(s, MakeUnterminatedScripts(int(s.range(0))));
}

void BM_Tokenize_StrayClosers(benchmark::State& s) {
    RunTokenizer(s, MakeStrayClosers(int(s.range(0))));
}

} // namespace

BENCHMARK(BM_ScanLt_Page10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize_Page10MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLt_UnclosedTags)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize_UnclosedTags)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanLt_UnterminatedScripts)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize_UnterminatedScripts)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Tokenize_StrayClosers)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
