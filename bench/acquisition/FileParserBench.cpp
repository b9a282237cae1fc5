// The file parsers against baselines measured in the same run, on documents built here:
//   bench_file_parser --benchmark_counters_tabular=true
// HTML/Parser vs HTML/TokenizerAlone: a 10 MB page (both report the page's UTF-8 size, so their
//   MB/s compare directly; the parser should keep at least half the tokenizer's speed).
// PDF/Parser vs PDF/PdftotextAlone: a 200-page PDF, the parser (pdftotext and pdfinfo) against
//   pdftotext alone with the same arguments.
// Docx/Parser vs Docx/InflateAlone: a Word 2007+ file of 20,000 paragraphs, the whole parse
//   against opening the archive and inflating its word/document.xml with libzip.
// bench_file_parser --peak-memory [MB]: peak resident memory of a child process parsing a text
//   file of MB megabytes (default 500), against a child that only reads the same file.

#include "acquisition/FileParserHTML.h"
#include "acquisition/FileParsers.h"
#include "acquisition/ToolRunner.h"
#include "markup/HTMLSAXParser.h"

#include "DocFixtures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <zip.h>

namespace {

// Builds the test page: a fixed head with entities, meta tags, a style and a script, then numbered
// sections. Sections are added 100 at a time until the page's UTF-8 size reaches ABytes, so the
// page can be up to 99 sections longer than asked. Each section's id is i * 100 + k, so no two
// sections share an id.
QString MakePage(qsizetype ABytes) {
    QString page = QStringLiteral(
        "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
        "<title>Benchmark page &amp; more</title>\r\n<meta name=\"keywords\" content=\"energy, sun\">\r\n"
        "<meta property=\"og:description\" content=\"A page &amp; its text\">\r\n"
        "<link rel=\"icon\" href=\"/favicon.ico\">\r\n<style>body { font: 12px sans-serif; }</style>\r\n"
        "<script type=\"text/javascript\">var x = 1; if (x < 2) { x = 3; }</script>\r\n"
        "</head>\r\n<body class=\"doc\">\r\n");
    const QString section = QStringLiteral(
        "<div class=\"section\" id=\"s%1\">\r\n<h2>Section %1 &mdash; caf&eacute; notes</h2>\r\n"
        "<p>The quick brown fox jumps over the lazy dog. Lorem ipsum dolor sit amet, consectetur "
        "adipiscing elit, sed do eiusmod tempor <b>incididunt</b> ut labore et dolore magna aliqua &amp; "
        "<a href=\"/page%1.html?x=1&amp;y=2\" title=\"Link %1\">more</a>.</p>\r\n"
        "<ul><li>First point</li><li>Second point<br>with a break</li></ul>\r\n</div>\r\n");
    // The whole page is encoded again on each outer step. This happens only once per run, because
    // Page() keeps its result.
    for (int i = 0; page.toUtf8().size() < ABytes; ++i)
        for (int k = 0; k < 100; ++k)
            page += section.arg(i * 100 + k);
    return page + QStringLiteral("</body>\r\n</html>\r\n");
}

// Builds the 10 MB page on the first call only, so the build is never timed inside a benchmark
// loop. Both HTML benchmarks share this page.
const QString& Page() {
    static const QString page = MakePage(10 * 1024 * 1024);
    return page;
}

// Runs the full parser on a new object in each iteration. The UTF-8 size of the page is reported
// as bytes processed, so its MB/s compares directly with HTMLTokenizerAlone.
void HTMLParser(benchmark::State& AState) {
    const QString& page = Page();
    for (auto _ : AState) {
        TFileParserHTML parser(QStringLiteral("page.html"), {});
        parser.SetContentString(page);
        parser.ParseContent();
        // Uses the size of the regular content, so the parse cannot be optimised away.
        benchmark::DoNotOptimize(parser.ParserResult().ContentRegular.size());
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * page.toUtf8().size());
}

// Runs the bare tokenizer with callbacks that do almost nothing. Each callback adds to a counter,
// so the tokenizer's output is used. One parser is reused across iterations, and chars keeps
// growing across them.
void HTMLTokenizerAlone(benchmark::State& AState) {
    const QString& page = Page();
    TvqHTMLSAXParser parser;
    qsizetype chars = 0;
    parser.OnContent = [&](TvqHTMLSAXParser&, const QString& AText) {
        chars += AText.size();
    };
    parser.OnTagOpen = [&](TvqHTMLSAXParser&, TvqHSPElementType, TvqHSPTagInfo&) {
        ++chars;
    };
    parser.OnTagClose = [&](TvqHTMLSAXParser&, TvqHSPElementType, TvqHSPTagInfo&) {
        ++chars;
    };
    for (auto _ : AState) {
        parser.ParseHTML(page);
        benchmark::DoNotOptimize(chars);
    }
    AState.SetBytesProcessed(int64_t(AState.iterations()) * page.toUtf8().size());
}

// --- PDF

struct TBenchFiles {
    // The PDF and Word files live in a temporary directory that exists for as long as the static
    // TBenchFiles does, which is until the process exits.
    QTemporaryDir Dir;
    QString Pdf, Docx;
    TBenchFiles() {
        TPdfContent sample{
            QStringLiteral("Benchmark"), QStringLiteral("Tallwyn"), QStringLiteral("pdf, bench"), {}};
        // The PDF has 200 pages of 45 numbered lines each.
        for (int p = 0; p < 200; ++p) {
            QStringList lines;
            for (int l = 0; l < 45; ++l)
                lines << QStringLiteral("Page %1 line %2: the quick brown fox jumps over the lazy dog again.")
                             .arg(p)
                             .arg(l);
            sample.Pages.push_back(lines);
        }
        Pdf = Dir.filePath(QStringLiteral("report.pdf"));
        VqWriteFile(Pdf, VqMakePdf(sample));
        TDocContent doc{QStringLiteral("Benchmark"),
                        QStringLiteral("Tallwyn"),
                        QStringLiteral("d"),
                        QStringLiteral("k"),
                        {}};
        // The Word file has 20,000 numbered paragraphs.
        for (int i = 0; i < 20000; ++i)
            doc.Paragraphs
                << QStringLiteral(
                       "Paragraph %1: the quick brown fox jumps over the lazy dog, again and again.")
                       .arg(i);
        Docx = Dir.filePath(QStringLiteral("report.docx"));
        VqWriteFile(Docx, VqMakeZip(VqDocxEntries(doc)));
    }
};

// Builds both files on the first call, outside any timed loop.
const TBenchFiles& Files() {
    static const TBenchFiles files;
    return files;
}

// The factory picks the parser from the file. If the result has no regular text, the run is marked
// as failed instead of reporting a meaningless time.
void PDFParser(benchmark::State& AState) {
    const TFileParserSvc factory;
    for (auto _ : AState) {
        const auto parser = factory.Construct(Files().Pdf);
        parser->Parse();
        if (parser->ParserResult().ContentRegular.isEmpty())
            AState.SkipWithError("no text: is poppler-utils installed?");
    }
}

void PDFPdftotextAlone(benchmark::State& AState) {
    const QString tool = TvqToolRunner::FindTool(QStringLiteral("pdftotext"), QString(), true);
    for (auto _ : AState) {
        // The "-" output argument makes pdftotext write the text to standard output.
        const TvqToolRun run = TvqToolRunner::Run(tool,
                                                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                   QStringLiteral("-q"), Files().Pdf, QStringLiteral("-")},
                                                  QString(), 60000, 64 * 1024 * 1024);
        benchmark::DoNotOptimize(run.Output.size());
    }
}

// --- Word 2007+

void DocxParser(benchmark::State& AState) {
    const TFileParserSvc factory;
    for (auto _ : AState) {
        const auto parser = factory.Construct(Files().Docx);
        parser->Parse();
        benchmark::DoNotOptimize(parser->ParserResult().ContentRegular.size());
    }
}

// Each iteration reads the whole file into memory and opens the archive from that buffer with
// libzip. It then reads word/document.xml in 64 KiB chunks until zip_fread returns zero or less.
void DocxInflateAlone(benchmark::State& AState) {
    for (auto _ : AState) {
        QFile file(Files().Docx);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        zip_error_t error;
        zip_error_init(&error);
        // The last-but-one argument is 0, so libzip does not free the buffer. bytes owns that
        // memory and must outlive zip for the whole iteration.
        zip_source_t* source =
            zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
        zip_file_t* part = zip_fopen(zip, "word/document.xml", 0);
        QByteArray xml(64 * 1024, Qt::Uninitialized);
        qint64 total = 0;
        for (zip_int64_t got; (got = zip_fread(part, xml.data(), zip_uint64_t(xml.size()))) > 0;)
            total += got;
        zip_fclose(part);
        // zip_discard closes the archive without writing anything back.
        zip_discard(zip);
        zip_error_fini(&error);
        benchmark::DoNotOptimize(total);
    }
}

// --- peak memory of a text file

long ChildPeakKB(const QString& AMode, const QString& AFile) {
    // Forks so that each measurement gets its own peak. The child does its work and leaves with
    // std::_Exit, which skips destructors and atexit handlers. The parent's wait4 collects the
    // child's resource usage, and ru_maxrss is in kilobytes on Linux.
    const pid_t pid = fork();
    if (pid == 0) {
        // A fresh process: its peak is its own.
        const QByteArray file = AFile.toLocal8Bit();
        if (AMode == QLatin1String("parse")) {
            TFileParserText parser(QString::fromLocal8Bit(file), {});
            parser.Parse();
            std::_Exit(parser.ParserResult().ErrorMessage.isEmpty() ? 0 : 1);
        }
        // In read mode the child only streams the file in 1 MiB pieces, so its peak is the
        // baseline for the parse.
        QFile in(QString::fromLocal8Bit(file));
        in.open(QIODevice::ReadOnly);
        qint64 total = 0;
        while (!in.atEnd())
            total += in.read(1024 * 1024).size();
        std::_Exit(total > 0 ? 0 : 1);
    }
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

// Writes a text file of AMegabytes blocks, each a little over 1 MiB, so the file is slightly
// larger than AMegabytes MiB. It then measures the reading child first and the parsing child
// second. For example, a parse peak of 40 MB on a 500 MB file prints 0.080.
int PeakMemory(int AMegabytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        QByteArray block;
        // Lines are appended until the block reaches 1 MiB. Each line carries a two-byte UTF-8
        // character, so the parser has to decode multi-byte text.
        for (int i = 0; block.size() < 1024 * 1024; ++i)
            block += "Line " + QByteArray::number(i) +
                     ": the quick brown fox jumps over the lazy dog, caf\xC3\xA9.\n";
        for (int i = 0; i < AMegabytes; ++i)
            out.write(block);
    }
    const double fileMB = double(QFileInfo(path).size()) / (1024 * 1024);
    const long readKB = ChildPeakKB(QStringLiteral("read"), path);
    const long parseKB = ChildPeakKB(QStringLiteral("parse"), path);
    std::printf("text file %.0f MB; text cap 16 M characters (32 MB as UTF-16)\n", fileMB);
    std::printf("peak resident: reading only %.1f MB, parsing %.1f MB; parse / file size = %.3f\n",
                double(readKB) / 1024, double(parseKB) / 1024, double(parseKB) / 1024 / fileMB);
    return 0;
}

} // namespace

// Each benchmark is registered under the name used in the header, so each parser sits next to its
// baseline in the table.
BENCHMARK(HTMLParser)->Name("HTML/Parser")->Unit(benchmark::kMillisecond);
BENCHMARK(HTMLTokenizerAlone)->Name("HTML/TokenizerAlone")->Unit(benchmark::kMillisecond);
BENCHMARK(PDFParser)->Name("PDF/Parser")->Unit(benchmark::kMillisecond);
BENCHMARK(PDFPdftotextAlone)->Name("PDF/PdftotextAlone")->Unit(benchmark::kMillisecond);
BENCHMARK(DocxParser)->Name("Docx/Parser")->Unit(benchmark::kMillisecond);
BENCHMARK(DocxInflateAlone)->Name("Docx/InflateAlone")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // --peak-memory must be the first argument and takes an optional size, 500 MB by default. Any
    // other arguments go to the benchmark library.
    if (argc >= 2 && std::strcmp(argv[1], "--peak-memory") == 0)
        return PeakMemory(argc >= 3 ? std::atoi(argv[2]) : 500);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
