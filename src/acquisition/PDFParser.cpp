/*
 * Runs poppler's pdftotext and pdfinfo through TvqToolRunner with the folders and limits given at
 * construction, and turns their UTF-8 standard output into text or Key=Value lines. Both methods
 * look the tool up again on each call, so a tool that appears later is found by the same parser.
 */
#include "acquisition/PDFParser.h"

#include "acquisition/ToolRunner.h"

#include <QFileInfo>

TvqPDFParser::TvqPDFParser(const QString& ABinFolder, const QString& ATempFolder, bool AToolsOnPath,
                           int ATimeoutMs, qint64 AMaxOutput)
    : FBinFolder(ABinFolder), FTempFolder(ATempFolder), FToolsOnPath(AToolsOnPath), FTimeoutMs(ATimeoutMs),
      FMaxOutput(AMaxOutput) {}

bool TvqPDFParser::Parse(const QString& APDFPath, QString& AText) const {
    AText.clear();
    // An empty path (no tool found) makes Run return with Started false, so Parse then returns
    // false with AText empty.
    const QString tool = TvqToolRunner::FindTool(QStringLiteral("pdftotext"), FBinFolder, FToolsOnPath);
    // An absolute path can never be taken for an option ("-h.pdf" is a file name here).
    const TvqToolRun run =
        TvqToolRunner::Run(tool,
                           {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-q"),
                            QFileInfo(APDFPath).absoluteFilePath(), QStringLiteral("-")},
                           FTempFolder, FTimeoutMs, FMaxOutput);
    if (!run.Started || run.TimedOut)
        return false;
    // The final "-" argument sends the text to standard output, and "-enc UTF-8" makes that output
    // UTF-8.
    AText = QString::fromUtf8(run.Output);
    // Pages end with a form feed: each page starts a line of its own.
    AText.replace(QLatin1Char('\f'), QLatin1Char('\n'));
    return true;
}

std::optional<QStringList> TvqPDFParser::ExtractInfos(const QString& APDFPath) const {
    const QString tool = TvqToolRunner::FindTool(QStringLiteral("pdfinfo"), FBinFolder, FToolsOnPath);
    const TvqToolRun run = TvqToolRunner::Run(
        tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QFileInfo(APDFPath).absoluteFilePath()},
        FTempFolder, FTimeoutMs, FMaxOutput);
    if (!run.Started || run.TimedOut || run.ExitCode != 0)
        return std::nullopt;
    QStringList infos;
    const QString text = QString::fromUtf8(run.Output);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Only the first colon splits, so a value holding a time such as 10:20:30 stays whole;
        // lines without a colon, such as the empty one after the last line end, are skipped.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        infos << line.left(colon).trimmed().toString() + QLatin1Char('=') +
                     line.mid(colon + 1).trimmed().toString();
    }
    return infos;
}
