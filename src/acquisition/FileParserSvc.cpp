/*
 * Maps paths and addresses to resource types through an ordered extension table and gives the
 * translated labels of those types. The factory Construct picks the parser subclass for a path.
 * The shared steps subclasses build on are here too: bounded file reading (CheckRegular,
 * LoadAsStream, LoadTextBytes, then decoding in LoadAsString), and metadata lines added as
 * "Name=Value" with a weight list kept in step. Splitting text into weighted parts is also shared.
 * The result belongs to the parser until TakeResult swaps it for an empty one.
 */
#include "acquisition/FileParserSvc.h"

#include "acquisition/FileParserHTML.h"
#include "acquisition/FileParsers.h"
#include "acquisition/WeightedContent.h"
#include "core/FileOps.h"
#include "core/LocaleMgr.h"
#include "core/TextDecode.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <utility>

using namespace VqFileTypes;

namespace {

struct TExtRow {
    const char* Ext;
    TResFileType Type;
};

// Looked up in order; the first match wins. The rows after ".kbn" are ours: Word 2007+ files and
// XHTML pages are read like their kin instead of being left unparsed.
constexpr TExtRow ExtTable[] = {
    {".htm", ftHTML},    {".html", ftHTML},   {"", ftHTML},         {".php", ftHTML},
    {".asp", ftHTML},    {".aspx", ftHTML},   {".pl", ftHTML},      {".cgi", ftHTML},
    {".jsp", ftHTML},    {".py", ftHTML},     {".cfm", ftHTML},     {".pdf", ftPDF},
    {".txt", ftText},    {".csv", ftText},    {".doc", ftDOC},      {".dot", ftDOC},
    {".xdoc", ftXDOC},   {".xdot", ftXDOC},   {".rtf", ftRTF},      {".odf", ftOOWrite},
    {".odt", ftOOWrite}, {".mp3", ftAudio},   {".wav", ftAudio},    {".wma", ftAudio},
    {".avi", ftVideo},   {".mp4", ftVideo},   {".wmv", ftVideo},    {".mov", ftVideo},
    {".m4v", ftVideo},   {".jpg", ftPicture}, {".jpeg", ftPicture}, {".pjpeg", ftPicture},
    {".tif", ftPicture}, {".png", ftPicture}, {".bmp", ftPicture},  {".gif", ftPicture},
    {".cr2", ftPicture}, {".crw", ftPicture}, {".pef", ftPicture},  {".dng", ftPicture},
    {".nef", ftPicture}, {".arw", ftPicture}, {".srf", ftPicture},  {".sr2", ftPicture},
    {".epub", ftEPub},   {".kbn", ftNote},    {".docx", ftXDOC},    {".dotx", ftXDOC},
    {".xhtml", ftHTML},
};

struct TLabel {
    TResFileType Type;
    const char* Text;
};

// In the order the lists show them.
constexpr TLabel Labels[] = {
    {ftNote, VQ_TR("Note")},       {ftHTML, VQ_TR("Web page")},      {ftText, VQ_TR("Text file")},
    {ftPDF, VQ_TR("PDF")},         {ftDOC, VQ_TR("MS Word (.doc)")}, {ftXDOC, VQ_TR("MS Word 2007+")},
    {ftRTF, VQ_TR("RTF")},         {ftOOWrite, VQ_TR("OpenOffice")}, {ftEPub, VQ_TR("EPub")},
    {ftPicture, VQ_TR("Picture")}, {ftAudio, VQ_TR("Audio")},        {ftVideo, VQ_TR("Video")},
};

bool StartsWithCaseless(const QString& AText, const char* APrefix) {
    return AText.startsWith(QLatin1String(APrefix), Qt::CaseInsensitive);
}

// Of a web or FTP address, the path alone: no scheme, host, query or fragment.
QString AddressPath(const QString& AAddress) {
    qsizetype start = 0;
    if (const qsizetype scheme = AAddress.indexOf(QLatin1String("://")); scheme >= 0)
        start = scheme + 3;
    qsizetype end = AAddress.size();
    for (QChar stop : {QLatin1Char('?'), QLatin1Char('#')})
        if (const qsizetype at = AAddress.indexOf(stop, start); at >= 0)
            end = std::min(end, at);
    const qsizetype slash = AAddress.indexOf(QLatin1Char('/'), start);
    if (slash < 0 || slash >= end)
        return {}; // a bare host: its dots are no extension
    return AAddress.mid(slash, end - slash);
}

QString LastElement(const QString& APath) {
    // Both separators count; with neither, sep is -1 and the whole path is returned.
    const qsizetype sep = std::max(APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\')));
    return APath.mid(sep + 1);
}

} // namespace

// --- TFileParserResult -----------------------------------------------------------------------------

QString TFileParserResult::MetaValue(const QString& AName) const {
    for (const QString& line : MetaInfos)
        if (line.size() > AName.size() && line.startsWith(AName) && line.at(AName.size()) == u'=')
            return line.mid(AName.size() + 1);
    return {};
}

// --- TFileParserSvc --------------------------------------------------------------------------------

TFileParserSvc::TFileParserSvc(TFileParserOptions AOptions)
    : FResult(std::make_unique<TFileParserResult>()), FOptions(std::move(AOptions)) {}

// The type is fixed once, from the path, at construction.
TFileParserSvc::TFileParserSvc(const QString& AFile, TFileParserOptions AOptions)
    : FFile(AFile), FFileType(FileType(AFile)), FResult(std::make_unique<TFileParserResult>()),
      FOptions(std::move(AOptions)) {}

TFileParserSvc::~TFileParserSvc() = default;

TResFileType TFileParserSvc::FileTypeOfExtension(const QString& AExtension) {
    // Lowered first, then compared exactly with the lower-case rows.
    const QString ext = AExtension.toLower();
    for (const TExtRow& row : ExtTable)
        if (ext == QLatin1String(row.Ext))
            return row.Type;
    return ftUnknown;
}

TResFileType TFileParserSvc::FileType(const QString& APath) {
    if (APath.isEmpty())
        return ftUnknown; // no path names no file (a resource whose address is not known yet)
    QString path = APath;
    // Only these prefixes are treated as addresses. Example: "C:\docs\report.PDF" gives ".pdf"
    // (ftPDF), and "a.tar.gz" gives ".gz" (ftUnknown).
    if (StartsWithCaseless(path, "http://") || StartsWithCaseless(path, "https://") ||
        StartsWithCaseless(path, "ftp://") || StartsWithCaseless(path, "www."))
        path = AddressPath(path);
    const QString name = LastElement(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return FileTypeOfExtension(dot < 0 ? QString() : name.mid(dot));
}

QString TFileParserSvc::GetResourceFileTypesList() {
    QStringList lines;
    for (const TLabel& l : Labels)
        lines << QString::number(int(l.Type)) + QLatin1Char('=') + t(QString::fromLatin1(l.Text));
    return lines.join(QLatin1Char('\n'));
}

QString TFileParserSvc::GetResourceFileTypeName(TResFileType AType) {
    for (const TLabel& l : Labels)
        if (l.Type == AType)
            return t(QString::fromLatin1(l.Text));
    return {};
}

std::unique_ptr<TFileParserSvc> TFileParserSvc::Construct(const QString& APath) const {
    // The factory's own options go to every parser. Unknown types, pictures, audio, video and RTF
    // all get TFileParserDefault.
    switch (FileType(APath)) {
    case ftNote:
        return nullptr; // a package file is imported, not parsed
    case ftHTML:
        return std::make_unique<TFileParserHTML>(APath, FOptions);
    case ftText:
        return std::make_unique<TFileParserText>(APath, FOptions);
    case ftPDF:
        return std::make_unique<TFileParserPDF>(APath, FOptions);
    case ftDOC:
        return std::make_unique<TFileParserDOC>(APath, FOptions);
    case ftXDOC:
        return std::make_unique<TFileParserXDOC>(APath, FOptions);
    case ftOOWrite:
        return std::make_unique<TFileParserOO>(APath, FOptions);
    case ftEPub:
        return std::make_unique<TFileParserEPub>(APath, FOptions);
    default:
        return std::make_unique<TFileParserDefault>(APath, FOptions);
    }
}

// The base class parses nothing and leaves the result empty.
void TFileParserSvc::Parse() {}

QString TFileParserSvc::ParserName() const {
    return QStringLiteral("TFileParserSvc");
}

std::unique_ptr<TFileParserResult> TFileParserSvc::TakeResult() {
    // An empty result is installed in the same step, so FResult is never null.
    return std::exchange(FResult, std::make_unique<TFileParserResult>());
}

void TFileParserSvc::AddMetaInfo(const QString& AName, const QString& AValue, TMetaInfoWeight AWeight) {
    // MetaInfos and MetaWeights grow together and stay the same length.
    FResult->MetaInfos << AName + QLatin1Char('=') + AValue;
    FResult->MetaWeights.push_back(AWeight);
}

bool TFileParserSvc::LoadAsString(qint64 AMaxBytes) {
    if (!LoadTextBytes(AMaxBytes))
        return false;
    // The base class honours only a byte-order mark; TFileParserHTML also honours a declared
    // charset.
    FContentString = VqText::DecodeWithByteOrderMark(FContentStream);
    FContentStream.clear();
    return true;
}

bool TFileParserSvc::CheckRegular() {
    // Opening a pipe without a writer blocks for ever and a device never ends: only regular
    // files are read, by this process or by the tools it runs.
    if (!QFileInfo::exists(FFile))
        FResult->ErrorMessage = QStringLiteral("no such file: ") + FFile;
    else if (!VqIsRegularFile(FFile))
        FResult->ErrorMessage = QStringLiteral("not a regular file: ") + FFile;
    else
        return true;
    return false;
}

bool TFileParserSvc::LoadAsStream(qint64 AMaxBytes) {
    if (!CheckRegular())
        return false;
    QFile file(FFile);
    if (!file.open(QIODevice::ReadOnly)) {
        FResult->ErrorMessage = file.errorString();
        return false;
    }
    // Reads at most AMaxBytes. On a read error the partial data is discarded, not kept.
    FContentStream = file.read(AMaxBytes);
    if (file.error() != QFileDevice::NoError) {
        FResult->ErrorMessage = file.errorString();
        FContentStream.clear();
        return false;
    }
    return true;
}

bool TFileParserSvc::LoadTextBytes(qint64 AMaxBytes) {
    if (!LoadAsStream(AMaxBytes))
        return false;
    // Truncates only when the limit cut the file. Example: limit 10 with a two-byte character
    // starting at byte 10 reads only its lead byte, which is dropped, leaving 9 bytes.
    if (FContentStream.size() == AMaxBytes && QFileInfo(FFile).size() > AMaxBytes)
        FContentStream.truncate(VqText::CompleteUtf8Length(FContentStream));
    return true;
}

void TFileParserSvc::BuildWeightedContent() {
    const qsizetype maxChars = FOptions.Limits.MaxTextChars;
    qsizetype lines = 0;
    {
        // The first pass only counts non-blank lines, because TvqWeightedContent needs the total C
        // up front to know which lines fall near the end.
        TvqLineSplitter counter(maxChars, [&](QStringView, bool ABlank) { lines += ABlank ? 0 : 1; });
        counter.Feed(FContentString);
        counter.Finish();
    }
    TvqWeightedContent content(lines, maxChars);
    TvqLineSplitter splitter(maxChars, [&](QStringView ALine, bool ABlank) {
        if (!ABlank)
            content.AddLine(ALine);
    });
    splitter.Feed(FContentString);
    splitter.Finish();
    content.Finish(*FResult);
}

QString TFileParserSvc::FileTitle() const {
    const QString name = LastElement(FFile);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps ".profile" whole; "a.b.txt" gives "a.b".
    return dot > 0 ? name.left(dot) : name;
}

void TFileParserSvc::AddFileEntries() {
    AddMetaInfo(QStringLiteral("Title"), FileTitle(), miwCritical);
    const QDateTime written = QFileInfo(FFile).lastModified();
    // An invalid date gives an empty value, and the entry is still added.
    AddMetaInfo(QStringLiteral("PublicationDate"),
                written.isValid() ? written.toString(QStringLiteral("yyyyMMdd")) : QString(), miwNormal);
}

bool TFileParserSvc::CheckReadable() {
    if (!CheckRegular())
        return false;
    // The file closes again when file goes out of scope; this only tests that it opens.
    QFile file(FFile);
    if (!file.open(QIODevice::ReadOnly)) {
        FResult->ErrorMessage = file.errorString();
        return false;
    }
    return true;
}

void TFileParserSvc::AddSummaryEntries(const QString& ATitle, const QString& AAuthor,
                                       const QString& ADescription, const QString& AKeywords) {
    // The order is Title, Author, Description, Keywords, each with its weight.
    AddMetaInfo(QStringLiteral("Title"), ATitle.isEmpty() ? FileTitle() : ATitle, miwCritical);
    AddMetaInfo(QStringLiteral("Author"), AAuthor, miwImportant);
    AddMetaInfo(QStringLiteral("Description"), ADescription, miwImportant);
    AddMetaInfo(QStringLiteral("Keywords"), AKeywords, miwCritical);
}
