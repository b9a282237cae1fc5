#pragma once

// Cutting a document's text into the three weighted parts of a parse result, within a bound on
// their size, from a string or straight from a file of any size.

#include "acquisition/FileParserSvc.h"

#include <QString>
#include <QStringView>

#include <functional>

// Splits text given in pieces into lines at CR, LF and CR LF. A line longer than AMaxLineChars
// is handed on cut to that length (whether it is blank is still decided on the whole line), so a
// file without line breaks never makes one huge string.
class TvqLineSplitter {
public:
    using TOnLine = std::function<void(QStringView ALine, bool ABlank)>;
    TvqLineSplitter(qsizetype AMaxLineChars, TOnLine AOnLine);
    void Feed(QStringView AText);
    // Hands on the last line when the text does not end with a line break.
    void Finish();

private:
    void EndLine();
    qsizetype FMaxLineChars;
    TOnLine FOnLine;
    QString FLine;
    bool FBlank = true;
    bool FStarted = false; // FLine holds a line that has not been handed on
    bool FAfterCR = false; // the last piece ended with CR: a leading LF belongs to it
};

// Distributes the non-blank lines of a text, given one by one in order, over the three parts.
// The parts never hold more than AMaxChars together: when the last important lines come, the
// regular part gives way first (from its end, at a line end).
class TvqWeightedContent {
public:
    TvqWeightedContent(qsizetype ALineCount, qsizetype AMaxChars);
    // The number n of important lines at each end of a text of ALines lines: ALines / 10,
    // rounded half to even.
    static qsizetype ImportantLineCount(qsizetype ALines);
    void AddLine(QStringView ALine);
    // Moves the parts into AResult (replacing its content).
    void Finish(TFileParserResult& AResult);

private:
    qsizetype Used() const { return FCritical.size() + FImportant.size() + FRegular.size(); }
    qsizetype FLineCount;
    qsizetype FImportantCount;
    qsizetype FMaxChars;
    qsizetype FIndex = 0;
    bool FImportantFull = false;
    bool FRegularFull = false;
    QString FCritical, FImportant, FRegular;
};

// Cuts the three parts down to AMaxChars together: the regular part first, then the important
// one, then the critical one, each at its last line end (else its last blank) that fits.
void VqCapContent(TFileParserResult& AResult, qsizetype AMaxChars);

// Streams a text file into the three parts without holding more of it than the parts keep:
// the file is read twice (to count its lines, then to distribute them). A byte-order mark decides
// the encoding, else UTF-8 when the whole file is valid UTF-8, else Windows-1252. False with the
// system's message in AError when the file cannot be read.
bool VqWeighTextFile(const QString& APath, qsizetype AMaxChars, TFileParserResult& AResult, QString& AError);
