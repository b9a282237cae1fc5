// PDF and Word 97-2003 files through the external tools: argument lists (no shell), standard
// output (no files), a time limit, and threads that never see each other's output.

#include "acquisition/FileParsers.h"
#include "acquisition/PDFParser.h"
#include "acquisition/ToolRunner.h"

#include "DocFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Tests that need the real poppler or catdoc tools skip when this finds none.
bool HaveTool(const char* AName) {
    return !TvqToolRunner::FindTool(QString::fromLatin1(AName), QString(), true).isEmpty();
}

// A stand-in for an external tool: a shell script in AFolder.
void WriteTool(const QString& AFolder, const QString& AName, const QByteArray& AScript) {
    // The script gets a #!/bin/sh line and owner read, write and execute rights, which is enough
    // to run it as a tool.
    const QString path = QDir(AFolder).filePath(AName);
    ASSERT_TRUE(VqWriteFile(path, "#!/bin/sh\n" + AScript));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class ToolParsers : public ::testing::Test {
protected:
    void SetUp() override {
        FLib = FDir.filePath(QStringLiteral("Lib"));
        FTemp = FDir.filePath(QStringLiteral("Temp"));
        QDir().mkpath(FLib);
        QDir().mkpath(FTemp);
    }
    // With AOnPath false, PATH is not searched. MissingToolsGiveNoTextAndTheFileName pairs this
    // with an empty Lib so that no tool exists.
    TFileParserOptions Options(bool AOnPath = true) const {
        TFileParserOptions o;
        o.ToolFolder = FLib;
        o.TempFolder = FTemp;
        o.ToolsOnPath = AOnPath;
        return o;
    }
    TFileParserResult Parse(const QString& APath, const TFileParserOptions& AOptions) {
        const auto parser = TFileParserSvc(AOptions).Construct(APath);
        parser->Parse();
        return *parser->TakeResult();
    }
    QTemporaryDir FDir;
    QString FLib, FTemp;
};

TEST_F(ToolParsers, PdfTextAndInformationWhateverItsName) {
    if (!HaveTool("pdftotext") || !HaveTool("pdfinfo"))
        GTEST_SKIP() << "poppler-utils are not installed";
    // A generated PDF with a title, an author, keywords and a page of two lines.
    const QByteArray pdf = VqMakePdf({QStringLiteral("Solar Été"),
                                      QStringLiteral("Ann Lee"),
                                      QStringLiteral("sun, panel"),
                                      {{QStringLiteral("line one"), QStringLiteral("line two")}}});
    const QString docs = FDir.filePath(QStringLiteral("docs"));
    QDir().mkpath(docs);
    // Quotes, $( ), a leading dash and ; | & would all be misread by a shell, so each name must
    // reach the tools as one untouched argument.
    for (const QString& name :
         {QStringLiteral("my report.pdf"), QStringLiteral("it's \"quoted\".pdf"),
          QStringLiteral("$(touch x).pdf"), QStringLiteral("-h.pdf"), QStringLiteral("a;b|c&.pdf")}) {
        const QString path = QDir(docs).filePath(name);
        ASSERT_TRUE(VqWriteFile(path, pdf));
        // Relative to the current folder as well: "-h.pdf" must still be no option.
        const QString relative = QDir::current().relativeFilePath(path);
        const TFileParserResult r = Parse(relative, Options());
        EXPECT_TRUE(r.ErrorMessage.isEmpty()) << name.toStdString();
        EXPECT_EQ(r.ContentCritical, QStringLiteral("line one")) << name.toStdString();
        // The first text line is critical and the rest is regular, with CRLF line ends.
        EXPECT_EQ(r.ContentRegular, QStringLiteral("line two\r\n")) << name.toStdString();
        // PDF entries come in the order Title, Author, Description, Keywords, unlike the HTML
        // order, and the weights follow by index.
        EXPECT_EQ(r.MetaInfos,
                  QStringList({QStringLiteral("Title=Solar Été"), QStringLiteral("Author=Ann Lee"),
                               QStringLiteral("Description="), QStringLiteral("Keywords=sun, panel")}))
            << name.toStdString();
        EXPECT_EQ(r.MetaWeights,
                  std::vector<TMetaInfoWeight>({miwCritical, miwImportant, miwImportant, miwCritical}));
    }
    // Nothing ran through a shell, and the tools wrote nothing anywhere.
    for (const QString& folder : {docs, FTemp, QDir::currentPath()})
        EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("x")))) << folder.toStdString();
    // Temp stays empty because the text comes through standard output.
    EXPECT_EQ(QDir(FTemp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(docs).entryList(QDir::Files).size(), 5);
}

TEST_F(ToolParsers, MissingToolsGiveNoTextAndTheFileName) {
    const QString path = FDir.filePath(QStringLiteral("Report 7.pdf"));
    ASSERT_TRUE(
        VqWriteFile(path, VqMakePdf({QStringLiteral("Ignored"), {}, {}, {{QStringLiteral("text")}}})));
    // With no tools, there is no text and no error, and the title is the whole file name,
    // extension included.
    const TFileParserResult r = Parse(path, Options(false));
    EXPECT_TRUE(r.ErrorMessage.isEmpty());
    EXPECT_TRUE(r.ContentCritical.isEmpty() && r.ContentRegular.isEmpty());
    EXPECT_EQ(r.MetaValue(QStringLiteral("Title")), QStringLiteral("Report 7.pdf"));

    // A file that cannot be read is an error, whatever the tools.
    const TFileParserResult gone = Parse(FDir.filePath(QStringLiteral("gone.pdf")), Options());
    // A missing file gives an error and no entries at all.
    EXPECT_FALSE(gone.ErrorMessage.isEmpty());
    EXPECT_TRUE(gone.MetaInfos.isEmpty());
}

TEST_F(ToolParsers, ToolsGetAnArgumentListFromTheLibraryFolderFirst) {
    // Stand-ins that print their arguments, one a line.
    const QByteArray echo = "for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n";
    WriteTool(FLib, QStringLiteral("pdftotext"), echo);
    WriteTool(FLib, QStringLiteral("pdfinfo"),
              "printf 'Title:  From stand-in : yes \\nAuthor:\\nnot a pair\\n'\n");
    WriteTool(FLib, QStringLiteral("catdoc"), echo);
    // "-q", "$HOME" and backticks must all arrive literally.
    const QString pdf = FDir.filePath(QStringLiteral("-q $HOME.pdf"));
    const QString doc = FDir.filePath(QStringLiteral("`id`.doc"));
    ASSERT_TRUE(VqWriteFile(pdf, "%PDF-1.4"));
    ASSERT_TRUE(VqWriteFile(doc, "plain"));

    const TFileParserResult p = Parse(pdf, Options());
    // The echo prints "-enc", "UTF-8", "-q", the path and "-". The first line becomes
    // ContentCritical, and the rest becomes "UTF-8\r\n-q\r\n<path>\r\n-\r\n". So the path is one
    // unexpanded argument after "-q", and "-" sends the text to standard output.
    EXPECT_EQ(p.ContentCritical + QLatin1Char('|') + p.ContentRegular,
              QStringLiteral("-enc|UTF-8\r\n-q\r\n") + pdf + QStringLiteral("\r\n-\r\n"));
    // The value is what follows the first colon, trimmed. The empty Author and the line without a
    // colon add nothing here.
    EXPECT_EQ(p.MetaValue(QStringLiteral("Title")), QStringLiteral("From stand-in : yes"));

    const TFileParserResult d = Parse(doc, Options());
    // catdoc gets "-d", "utf-8", "-w" and the path as separate arguments.
    EXPECT_EQ(d.ContentCritical + QLatin1Char('|') + d.ContentRegular,
              QStringLiteral("-d|utf-8\r\n-w\r\n") + doc + QStringLiteral("\r\n"));
    // The title is the file name without its extension, backticks intact.
    EXPECT_EQ(d.MetaInfos, QStringList({QStringLiteral("Title=`id`"), QStringLiteral("Author="),
                                        QStringLiteral("Description="), QStringLiteral("Keywords=")}));
}

TEST_F(ToolParsers, AToolThatHangsIsKilledAtTheLimit) {
    // exec makes the sleep replace the shell, so the process killed at the limit is the sleep
    // itself.
    WriteTool(FLib, QStringLiteral("pdftotext"), "exec sleep 300\n");
    WriteTool(FLib, QStringLiteral("pdfinfo"), "exec sleep 300\n");
    const QString path = FDir.filePath(QStringLiteral("slow.pdf"));
    ASSERT_TRUE(VqWriteFile(path, "%PDF-1.4"));
    TFileParserOptions o = Options();
    o.Limits.ToolTimeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    const TFileParserResult r = Parse(path, o);
    // Far below the 300-second sleep, so a pass means the tools were killed.
    EXPECT_LT(clock.elapsed(), 60000); // killed, not waited for
    EXPECT_TRUE(r.ContentCritical.isEmpty());
    // The title falls back to the file name.
    EXPECT_EQ(r.MetaValue(QStringLiteral("Title")), QStringLiteral("slow.pdf"));

    // Run directly: the tool starts, and the 300 ms limit marks it timed out.
    const TvqToolRun run =
        TvqToolRunner::Run(QDir(FLib).filePath(QStringLiteral("pdftotext")), {}, FTemp, 300, 100);
    EXPECT_TRUE(run.Started);
    EXPECT_TRUE(run.TimedOut);
}

TEST_F(ToolParsers, OutputIsCapped) {
    // yes prints without end, so only the cap stops the read.
    WriteTool(FLib, QStringLiteral("chatty"), "yes 0123456789\n");
    const TvqToolRun run =
        TvqToolRunner::Run(QDir(FLib).filePath(QStringLiteral("chatty")), {}, FTemp, 60000, 100000);
    EXPECT_TRUE(run.Capped);
    // Exactly 100000 bytes are kept, and the start is intact.
    EXPECT_EQ(run.Output.size(), 100000);
    EXPECT_TRUE(run.Output.startsWith("0123456789\n0123456789\n"));
    // A path with no file never starts.
    EXPECT_FALSE(
        TvqToolRunner::Run(QDir(FLib).filePath(QStringLiteral("none")), {}, FTemp, 1000, 10).Started);
}

TEST_F(ToolParsers, ThreadsParsingSameNamedPdfsEachGetTheirOwn) {
    if (!HaveTool("pdftotext") || !HaveTool("pdfinfo"))
        GTEST_SKIP() << "poppler-utils are not installed";
    // Six threads share one const factory. Each builds its own parser three times for a
    // "report.pdf" in its own folder, and the shared file name must not let one thread's output
    // reach another.
    constexpr int Threads = 6;
    QStringList paths;
    for (int i = 0; i < Threads; ++i) {
        const QString folder = FDir.filePath(QStringLiteral("f%1").arg(i));
        QDir().mkpath(folder);
        paths << QDir(folder).filePath(QStringLiteral("report.pdf"));
        ASSERT_TRUE(VqWriteFile(paths.back(), VqMakePdf({QStringLiteral("Report %1").arg(i),
                                                         {},
                                                         {},
                                                         {{QStringLiteral("text of folder %1").arg(i)}}})));
    }
    const TFileParserSvc factory(Options());
    std::vector<TFileParserResult> results(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                const auto parser = factory.Construct(paths[i]);
                parser->Parse();
                // Each thread writes only its own slot, and the vector is sized before any thread
                // starts.
                results[std::size_t(i)] = *parser->TakeResult();
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < Threads; ++i) {
        EXPECT_EQ(results[std::size_t(i)].ContentCritical, QStringLiteral("text of folder %1").arg(i));
        EXPECT_EQ(results[std::size_t(i)].MetaValue(QStringLiteral("Title")),
                  QStringLiteral("Report %1").arg(i));
    }
    EXPECT_EQ(QDir(FTemp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ToolParsers, WordFilesThroughCatdoc) {
    if (!HaveTool("catdoc"))
        GTEST_SKIP() << "catdoc is not installed";
    // A ".doc" that is really text is read as text; binary noise that is no Word file gives the
    // entries without text and without an error (it would fail again at every start).
    const QString text = FDir.filePath(QStringLiteral("minutes.doc"));
    // Plain text under a .doc name.
    ASSERT_TRUE(VqWriteFile(text, "Minutes\nfirst point\nsecond point\n"));
    const TFileParserResult r = Parse(text, Options());
    // As with PDFs, the first line is critical and the rest regular with CRLF.
    EXPECT_EQ(r.ContentCritical, QStringLiteral("Minutes"));
    EXPECT_EQ(r.ContentRegular, QStringLiteral("first point\r\nsecond point\r\n"));
    EXPECT_EQ(r.MetaValue(QStringLiteral("Title")), QStringLiteral("minutes"));

    QByteArray noise;
    // A fixed, repeatable byte pattern with no Word structure.
    for (int i = 0; i < 5000; ++i)
        noise += char((i * 7919) % 256);
    const QString binary = FDir.filePath(QStringLiteral("noise.doc"));
    ASSERT_TRUE(VqWriteFile(binary, noise));
    const TFileParserResult n = Parse(binary, Options());
    EXPECT_TRUE(n.ErrorMessage.isEmpty());
    EXPECT_TRUE(n.ContentCritical.isEmpty() && n.ContentRegular.isEmpty());
    // Four entries with no text and no error.
    EXPECT_EQ(n.MetaInfos.size(), 4);
}

} // namespace
