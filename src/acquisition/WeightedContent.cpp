/*
 * Reads text line by line and spreads its non-blank lines over a critical part (the first line),
 * an important part (the lines near both ends) and a regular part (the rest), under one bound on
 * characters. In a file, bytes flow through TChunkDecoder, which decodes them piece by piece, into
 * TvqLineSplitter, which calls back once per line, and on to TvqWeightedContent, which must know
 * the final line count before its first AddLine. VqWeighTextFile keeps that order by counting
 * first; VqCapContent trims a finished result to a bound.
 */
#include "acquisition/WeightedContent.h"

#include "core/TextDecode.h"

#include <QFile>
#include <QStringDecoder>

#include <optional>

namespace {

// Each kept line is stored followed by CR LF, and need in AddLine counts those two characters.
const QString LineEnd = QStringLiteral("\r\n");

// Cuts AText to at most AMax characters at its last line end that fits, else its last blank,
// else anywhere that does not split a surrogate pair.
void CutAtBreak(QString& AText, qsizetype AMax) {
    if (AText.size() <= AMax)
        return;
    if (AMax <= 0) {
        AText.clear();
        return;
    }
    // Searching from AMax - 1 keeps the LF itself: an LF at index 9 with AMax 10 leaves a text of
    // length 10.
    qsizetype cut = AText.lastIndexOf(u'\n', AMax - 1);
    if (cut >= 0) {
        AText.truncate(cut + 1);
        return;
    }
    cut = AText.lastIndexOf(u' ', AMax - 1);
    // cut > 0 so that a blank at index 0 does not leave an empty text; the blank itself is
    // dropped.
    if (cut > 0) {
        AText.truncate(cut);
        return;
    }
    cut = AMax;
    if (AText.at(cut - 1).isHighSurrogate())
        --cut;
    AText.truncate(cut);
}

// Decodes a file read in pieces. UTF-8 pieces are cut before an unfinished sequence, which is
// kept for the next piece, so that validity and decoding never depend on where a read ended.
class TChunkDecoder {
public:
    // Only dmUtf8 checks validity, which the caller uses to choose the mode of its next pass; in
    // the other modes FPending stays empty and FValid stays true.
    enum TMode { dmUtf8, dmWindows1252, dmConverter };
    TChunkDecoder(TMode AMode, QStringConverter::Encoding AEncoding = QStringConverter::Utf8)
        : FMode(AMode), FConverter(AEncoding) {}

    QString Decode(const QByteArray& ABytes) {
        switch (FMode) {
        case dmWindows1252:
            return VqText::DecodeWindows1252(ABytes);
        case dmConverter:
            return FConverter.decode(ABytes);
        case dmUtf8:
            break;
        }
        FPending += ABytes;
        // The bytes after the cut stay in FPending and are decoded at the front of the next piece.
        const qsizetype cut = VqText::CompleteUtf8Length(FPending);
        const QByteArray whole = FPending.left(cut);
        FPending.remove(0, cut);
        if (FValid && !VqText::IsValidUtf8(whole))
            FValid = false;
        return QString::fromUtf8(whole);
    }
    // What is left at the end of the file: an unfinished UTF-8 sequence makes the file invalid.
    QString Finish() {
        if (FMode == dmConverter)
            return FConverter.decode(QByteArray());
        if (FPending.isEmpty())
            return {};
        FValid = false;
        const QString rest = QString::fromUtf8(FPending);
        FPending.clear();
        return rest;
    }
    bool Valid() const { return FValid; }

private:
    TMode FMode;
    QStringDecoder FConverter;
    QByteArray FPending;
    bool FValid = true;
};

// Reads the whole file through a decoder, handing its lines to AOnLine. False on a read error.
bool ReadLines(QFile& AFile, qint64 AStart, TChunkDecoder& ADecoder, qsizetype AMaxLineChars,
               const TvqLineSplitter::TOnLine& AOnLine, QString& AError) {
    constexpr qint64 ChunkBytes = 1024 * 1024;
    // Each pass seeks to AStart, so one QFile serves both the counting passes and the final pass.
    if (!AFile.seek(AStart)) {
        AError = AFile.errorString();
        return false;
    }
    TvqLineSplitter splitter(AMaxLineChars, AOnLine);
    for (;;) {
        const QByteArray chunk = AFile.read(ChunkBytes);
        if (chunk.isEmpty()) {
            if (AFile.error() != QFileDevice::NoError) {
                AError = AFile.errorString();
                return false;
            }
            break;
        }
        splitter.Feed(ADecoder.Decode(chunk));
    }
    splitter.Feed(ADecoder.Finish());
    splitter.Finish();
    return true;
}

} // namespace

// --- TvqLineSplitter -------------------------------------------------------------------------------

TvqLineSplitter::TvqLineSplitter(qsizetype AMaxLineChars, TOnLine AOnLine)
    : FMaxLineChars(AMaxLineChars), FOnLine(std::move(AOnLine)) {}

void TvqLineSplitter::Feed(QStringView AText) {
    qsizetype i = 0;
    const qsizetype n = AText.size();
    if (FAfterCR && n > 0) {
        FAfterCR = false;
        if (AText[0] == u'\n')
            i = 1;
    }
    const char16_t* d = AText.utf16();
    while (i < n) {
        // One pass finds the line's end and whether it holds anything but blanks.
        qsizetype end = i;
        // FBlank carries over from earlier pieces of the same line, so a line spread over several
        // pieces is blank only when every piece is.
        bool blank = FBlank;
        for (; end < n; ++end) {
            const char16_t c = d[end];
            if (c == u'\r' || c == u'\n')
                break;
            if (blank && c != u' ' && c != u'\t' && !QChar::isSpace(c))
                blank = false;
        }
        if (end > i) {
            const QStringView piece = AText.mid(i, end - i);
            FStarted = true;
            FBlank = blank;
            // Characters past FMaxLineChars are dropped, but the scan above still reads them, so
            // blankness is judged on the whole line.
            const qsizetype room = FMaxLineChars - FLine.size();
            if (room > 0)
                FLine.append(piece.left(room));
        }
        if (end >= n)
            break;
        // A line break: CR LF counts once, also when the LF comes in the next piece.
        FStarted = true;
        // EndLine also hands on an empty FLine here, so an empty line between two breaks reaches
        // the callback, marked blank.
        EndLine();
        if (AText[end] == u'\r') {
            if (end + 1 < n) {
                if (AText[end + 1] == u'\n')
                    ++end;
            } else {
                FAfterCR = true;
            }
        }
        i = end + 1;
    }
}

void TvqLineSplitter::Finish() {
    if (FStarted && !FLine.isEmpty())
        EndLine();
    FAfterCR = false;
}

void TvqLineSplitter::EndLine() {
    // A line cut to exactly FMaxLineChars may end inside a surrogate pair; its lone high half is
    // dropped.
    if (FLine.size() == FMaxLineChars && FLine.size() > 0 && FLine.back().isHighSurrogate())
        FLine.chop(1);
    FOnLine(FLine, FBlank);
    FLine.truncate(0);
    FBlank = true;
    FStarted = false;
}

// --- TvqWeightedContent ----------------------------------------------------------------------------

TvqWeightedContent::TvqWeightedContent(qsizetype ALineCount, qsizetype AMaxChars)
    : FLineCount(ALineCount), FImportantCount(ImportantLineCount(ALineCount)), FMaxChars(AMaxChars) {}

qsizetype TvqWeightedContent::ImportantLineCount(qsizetype ALines) {
    // Whole numbers only: ALines * 0.1 in floating point is not exact at the halves.
    const qsizetype q = ALines / 10;
    const qsizetype r = ALines % 10;
    if (r > 5 || (r == 5 && (q % 2) == 1))
        return q + 1;
    return q;
}

void TvqWeightedContent::AddLine(QStringView ALine) {
    const qsizetype i = FIndex++;
    if (i == 0) {
        FCritical = ALine.toString();
        CutAtBreak(FCritical, FMaxChars);
        return;
    }
    const qsizetype need = ALine.size() + LineEnd.size();
    const bool regular = FImportantCount < i && i < FLineCount - FImportantCount;
    if (regular) {
        // Once one regular line is refused, all later ones are too, so the regular part never has
        // holes.
        if (FRegularFull || Used() + need > FMaxChars) {
            FRegularFull = true;
            return;
        }
        FRegular.append(ALine);
        FRegular.append(LineEnd);
        return;
    }
    if (FImportantFull)
        return;
    if (Used() + need > FMaxChars) {
        // The regular part gives way, whole lines from its end.
        FRegularFull = true;
        // The regular part is cut to leave room for this line; if the critical and important parts
        // alone leave too little, the line is refused and the important part takes no more.
        CutAtBreak(FRegular, std::max<qsizetype>(0, FMaxChars - FCritical.size() - FImportant.size() - need));
        if (Used() + need > FMaxChars) {
            FImportantFull = true;
            return;
        }
    }
    FImportant.append(ALine);
    FImportant.append(LineEnd);
}

void TvqWeightedContent::Finish(TFileParserResult& AResult) {
    AResult.ContentCritical = std::move(FCritical);
    AResult.ContentImportant = std::move(FImportant);
    AResult.ContentRegular = std::move(FRegular);
    FCritical.clear();
    FImportant.clear();
    FRegular.clear();
}

// --- free functions --------------------------------------------------------------------------------

void VqCapContent(TFileParserResult& AResult, qsizetype AMaxChars) {
    const qsizetype critical = AResult.ContentCritical.size();
    const qsizetype important = AResult.ContentImportant.size();
    if (critical + important + AResult.ContentRegular.size() <= AMaxChars)
        return;
    // Each part's bound is what the parts kept before it leave, floored at 0, which CutAtBreak
    // turns into an empty text.
    CutAtBreak(AResult.ContentRegular, std::max<qsizetype>(0, AMaxChars - critical - important));
    CutAtBreak(AResult.ContentImportant, std::max<qsizetype>(0, AMaxChars - critical));
    CutAtBreak(AResult.ContentCritical, AMaxChars);
}

bool VqWeighTextFile(const QString& APath, qsizetype AMaxChars, TFileParserResult& AResult, QString& AError) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        AError = file.errorString();
        return false;
    }
    // The encoding: a byte-order mark, else UTF-8 if the count pass finds the file valid.
    const QByteArray head = file.peek(4);
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(head);
    qint64 start = 0;
    auto makeDecoder = [&](bool AUtf8) {
        // A byte-order mark other than UTF-8's selects the converter in every pass, whatever AUtf8
        // says.
        if (bom && *bom != QStringConverter::Utf8)
            return TChunkDecoder(TChunkDecoder::dmConverter, *bom);
        return TChunkDecoder(AUtf8 ? TChunkDecoder::dmUtf8 : TChunkDecoder::dmWindows1252);
    };
    if (bom == QStringConverter::Utf8)
        start = 3;

    qsizetype lines = 0;
    auto count = [&](QStringView, bool ABlank) {
        if (!ABlank)
            ++lines;
    };
    TChunkDecoder counting = makeDecoder(true);
    // Lines are cut at AMaxChars while counting as well, and only non-blank lines count, just as
    // only they are added below.
    if (!ReadLines(file, start, counting, AMaxChars, count, AError))
        return false;
    bool utf8 = true;
    if (!counting.Valid()) {
        utf8 = false;
        lines = 0;
        // The count is redone in Windows-1252 because invalid bytes decode to other characters
        // there, which can change which lines are blank.
        TChunkDecoder recount = makeDecoder(false);
        if (!ReadLines(file, start, recount, AMaxChars, count, AError))
            return false;
    }

    TvqWeightedContent content(lines, AMaxChars);
    // The final pass decodes the way the valid count was made, so AddLine is called exactly lines
    // times.
    TChunkDecoder decoder = makeDecoder(utf8);
    auto add = [&](QStringView ALine, bool ABlank) {
        if (!ABlank)
            content.AddLine(ALine);
    };
    if (!ReadLines(file, start, decoder, AMaxChars, add, AError))
        return false;
    content.Finish(AResult);
    return true;
}
