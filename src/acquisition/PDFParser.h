#pragma once

// The text and the document information of a PDF file, read through poppler's pdftotext and
// pdfinfo. Each call runs its own process and reads its standard output: no file is written, so
// any number of threads may read PDFs of the same name at once.

#include <QString>
#include <QStringList>

#include <optional>

class TvqPDFParser {
public:
    // ABinFolder: where the tools are looked for first (then on PATH, with AToolsOnPath).
    // ATempFolder: the folder the tools run in. ATimeoutMs: each run is killed after that long;
    // AMaxOutput: bytes of output read at most.
    TvqPDFParser(const QString& ABinFolder, const QString& ATempFolder, bool AToolsOnPath = true,
                 int ATimeoutMs = 60 * 1000, qint64 AMaxOutput = 64 * 1024 * 1024);

    // The text of the PDF (UTF-8, pages as lines); false with an empty text when pdftotext is
    // missing, fails to start, or runs out of time.
    bool Parse(const QString& APDFPath, QString& AText) const;
    // The document information as "Key=Value" lines (split at the first ":", both sides trimmed);
    // none when pdfinfo is missing, fails to start, runs out of time or ends in failure.
    std::optional<QStringList> ExtractInfos(const QString& APDFPath) const;

private:
    QString FBinFolder;
    QString FTempFolder;
    bool FToolsOnPath;
    int FTimeoutMs;
    qint64 FMaxOutput;
};
