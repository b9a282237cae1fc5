#include "acquisition/FileParsers.h"

#include "acquisition/PDFParser.h"
#include "acquisition/ToolRunner.h"
#include "acquisition/WeightedContent.h"
#include "acquisition/ZipDocReader.h"

#include <QFile>
#include <QFileInfo>

#include <future>

void TFileParserDefault::Parse() {
    AddFileEntries();
}

void TFileParserText::Parse() {
    if (!CheckReadable())
        return;
    AddFileEntries();
    QString error;
    if (!VqWeighTextFile(FFile, FOptions.Limits.MaxTextChars, *FResult, error)) {
        FResult->ErrorMessage = error;
        FResult->ContentCritical.clear();
        FResult->ContentImportant.clear();
        FResult->ContentRegular.clear();
    }
}

void TFileParserPDF::Parse() {
    // A PDF is handed to the tools by name; it is only opened here to see that it can be read.
    if (!CheckReadable())
        return;
    const TFileParserLimits& limits = FOptions.Limits;
    const TvqPDFParser pdf(FOptions.ToolFolder, FOptions.TempFolder, FOptions.ToolsOnPath,
                           limits.ToolTimeoutMs, limits.MaxToolOutputBytes);
    // pdfinfo runs beside pdftotext: the information costs no time of its own.
    std::future<std::optional<QStringList>> pendingInfos =
        std::async(std::launch::async, [&pdf, file = FFile] { return pdf.ExtractInfos(file); });
    if (pdf.Parse(FFile, FContentString))
        BuildWeightedContent();
    QString title, author, keywords;
    if (const auto infos = pendingInfos.get()) {
        auto value = [&](const char* AKey) {
            const QString prefix = QString::fromLatin1(AKey) + QLatin1Char('=');
            for (const QString& line : *infos)
                if (line.startsWith(prefix))
                    return line.mid(prefix.size());
            return QString();
        };
        title = value("Title");
        author = value("Author");
        keywords = value("Keywords");
    }
    AddMetaInfo(QStringLiteral("Title"), title.isEmpty() ? QFileInfo(FFile).fileName() : title, miwCritical);
    AddMetaInfo(QStringLiteral("Author"), author, miwImportant);
    AddMetaInfo(QStringLiteral("Description"), QString(), miwImportant);
    AddMetaInfo(QStringLiteral("Keywords"), keywords, miwCritical);
}

namespace {

// catdoc reads any file that is no Word file as plain text; binary data would come out as noise.
bool IsWordFileOrText(const QString& APath) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4096);
    return head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") || !head.contains('\0');
}

} // namespace

void TFileParserDOC::Parse() {
    if (!CheckReadable())
        return;
    if (!IsWordFileOrText(FFile)) {
        AddSummaryEntries(QString(), QString(), QString(), QString());
        return;
    }
    const TFileParserLimits& limits = FOptions.Limits;
    const QString tool =
        TvqToolRunner::FindTool(QStringLiteral("catdoc"), FOptions.ToolFolder, FOptions.ToolsOnPath);
    // An absolute path can never be taken for an option.
    const TvqToolRun run =
        TvqToolRunner::Run(tool,
                           {QStringLiteral("-d"), QStringLiteral("utf-8"), QStringLiteral("-w"),
                            QFileInfo(FFile).absoluteFilePath()},
                           FOptions.TempFolder, limits.ToolTimeoutMs, limits.MaxToolOutputBytes);
    // A document catdoc cannot read gives no text, and no error: it would fail again next time.
    if (run.Started && !run.TimedOut && (run.ExitCode == 0 || run.Capped)) {
        FContentString = QString::fromUtf8(run.Output);
        BuildWeightedContent();
    }
    AddSummaryEntries(QString(), QString(), QString(), QString());
}

void TFileParserZipDoc::Parse() {
    const TFileParserLimits& limits = FOptions.Limits;
    if (QFileInfo(FFile).size() > limits.MaxArchiveBytes) {
        if (CheckReadable())
            AddSummaryEntries(QString(), QString(), QString(), QString());
        return;
    }
    if (!LoadAsStream(limits.MaxArchiveBytes))
        return;
    const std::optional<TvqZipDocContent> doc = VqReadZipDocument(Kind(), FContentStream, limits);
    FContentStream.clear();
    if (!doc) {
        AddSummaryEntries(QString(), QString(), QString(), QString());
        return;
    }
    FContentString = doc->Text;
    BuildWeightedContent();
    FContentString.clear();
    AddSummaryEntries(doc->Title, doc->Author, doc->Description, doc->Keywords);
}
