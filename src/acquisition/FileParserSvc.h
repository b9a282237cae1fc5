#pragma once

// What kind of resource a file or address is, and how a resource file becomes what the indexer
// needs: weighted metadata (title, author, keywords ...) and its text cut into three parts by
// importance.
//
// One TFileParserSvc without a file, made at start-up, is the factory: Construct gives a new
// parser object of the subclass that fits a path, which is parsed once and then freed (its result
// can be taken first). Parser objects share nothing mutable: any number of them may run on as
// many threads at once, and the factory's Construct may be called from any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// The kinds of resource. The numbers are stored (in packages) and typed by users in queries
// ("file=4"): never renumber them. The names live in a namespace of their own, as the persistence
// layer's field types use some of the same ones.
namespace VqFileTypes {
enum TResFileType : std::uint8_t {
    ftUnknown = 0,
    ftNote = 1,
    ftHTML = 2,
    ftText = 3,
    ftPDF = 4,
    ftDOC = 5,
    ftXDOC = 6,
    ftOOWrite = 7,
    ftPicture = 8,
    ftRTF = 9,
    ftEPub = 10,
    ftAudio = 11,
    ftVideo = 12,
};
} // namespace VqFileTypes
using TResFileType = VqFileTypes::TResFileType;

// How much a piece of metadata counts for the indexer; the order matches the paragraph weights.
enum TMetaInfoWeight : int {
    miwNormal = 0,
    miwImportant = 1,
    miwCritical = 2,
    miwDoNotIndex = 3,
};

// What a parse gives its caller, who owns it afterwards.
struct TFileParserResult {
    QStringList MetaInfos;                    // "Name=Value", in the order added; values may be empty
    std::vector<TMetaInfoWeight> MetaWeights; // one per MetaInfos line
    QString ContentCritical;
    QString ContentImportant;
    QString ContentRegular;
    QString ErrorMessage; // empty when the file could be read

    // The value of the first line named AName (exact name); empty when there is none.
    QString MetaValue(const QString& AName) const;
};

// Limits that keep a hostile or huge file from exhausting memory or time. The defaults suit the
// program; tests make them small.
struct TFileParserLimits {
    // All three content parts together; the regular part is cut first, at a line end. The text
    // becomes hidden index text that every save of its note rewrites, so it must stay bounded.
    qsizetype MaxTextChars = 16 * 1024 * 1024;
    // Markup read from a page (the rest of a larger file is not read).
    qint64 MaxMarkupBytes = 64 * 1024 * 1024;
    // An external tool's standard output (the rest is dropped and the tool stopped).
    qint64 MaxToolOutputBytes = 64 * 1024 * 1024;
    // How long an external tool may run before it is killed.
    int ToolTimeoutMs = 60 * 1000;
    // Zip-based documents (Word 2007+, OpenOffice, EPub).
    qint64 MaxArchiveBytes = 256 * 1024 * 1024;
    int MaxArchiveEntries = 10000;
    qint64 MaxPartBytes = 64 * 1024 * 1024;   // inflated, per part read
    qint64 MaxTotalBytes = 256 * 1024 * 1024; // inflated, all parts of one document
    int MaxXmlDepth = 256;
};

struct TFileParserOptions {
    // Where the external tools (pdftotext, pdfinfo, catdoc) are looked for first: the
    // installation's library folder. Then on PATH, unless ToolsOnPath is false.
    QString ToolFolder;
    bool ToolsOnPath = true;
    // The working folder of the external tools (they write nothing there; it only keeps them out
    // of the program's own folder). Empty: the system's temporary folder.
    QString TempFolder;
    TFileParserLimits Limits;
};

class TFileParserSvc {
public:
    // The factory: no file.
    explicit TFileParserSvc(TFileParserOptions AOptions = {});
    // A parser for one file, with an empty result.
    TFileParserSvc(const QString& AFile, TFileParserOptions AOptions);
    virtual ~TFileParserSvc();
    TFileParserSvc(const TFileParserSvc&) = delete;
    TFileParserSvc& operator=(const TFileParserSvc&) = delete;

    // --- the type table (thread-safe)
    // The type of a path or address by its extension: from the last dot of the last path element
    // (after "/" or "\"), lower-cased; none at all is a web page. Of a web address only the path
    // counts: its query and fragment are dropped first, and a bare host is a web page. An empty
    // path is ftUnknown.
    static TResFileType FileType(const QString& APath);
    // The type of an extension given with its dot (".pdf"); case does not matter; "" is ftHTML.
    static TResFileType FileTypeOfExtension(const QString& AExtension);
    // "1=Note", "2=Web page" ... one line a type with a label, translated, in display order.
    static QString GetResourceFileTypesList();
    // The translated label of a type; empty for ftUnknown and numbers that are no type.
    static QString GetResourceFileTypeName(TResFileType AType);

    // --- the factory (thread-safe)
    // A new parser of the subclass for APath, with this object's options; none for a note
    // package (ftNote), which is not parsed.
    std::unique_ptr<TFileParserSvc> Construct(const QString& APath) const;

    // --- one parse
    // Fills the result. Never throws for a bad file: an unreadable file sets ErrorMessage; a file
    // that cannot be decoded gives the entries that need no content, without an error, so that
    // its note is not parsed again and again.
    virtual void Parse();
    // The class that parses ("TFileParserPDF" ...), for diagnostics.
    virtual QString ParserName() const;

    const TFileParserResult& ParserResult() const { return *FResult; }
    // Hands the result over; the parser keeps an empty one.
    std::unique_ptr<TFileParserResult> TakeResult();

    const QString& File() const { return FFile; }
    TResFileType FileTypeValue() const { return FFileType; }
    const TFileParserOptions& Options() const { return FOptions; }

    void AddMetaInfo(const QString& AName, const QString& AValue, TMetaInfoWeight AWeight);
    // Reads at most AMaxBytes of the file as text into FContentString: a byte-order mark decides
    // the encoding, else UTF-8 when the bytes are valid UTF-8, else Windows-1252. False, with the
    // system's message in ErrorMessage, when the file cannot be read.
    virtual bool LoadAsString(qint64 AMaxBytes);
    // Reads at most AMaxBytes of the file into FContentStream; false as LoadAsString.
    bool LoadAsStream(qint64 AMaxBytes);
    // Cuts FContentString into the three parts: lines that are blank are dropped, the others
    // kept as they are. With C lines left and n = C / 10 rounded half to even, line 0 is
    // critical; every later line i, followed by CR LF, is regular when n < i < C - n, important
    // otherwise (the start and the end of a document say more about it than its middle).
    void BuildWeightedContent();

    void SetContentString(const QString& AText) { FContentString = AText; }
    const QString& ContentString() const { return FContentString; }

protected:
    // LoadAsStream for text: when the file is longer than AMaxBytes, an unfinished UTF-8
    // sequence at the cut is dropped, so that the cut alone never makes the text look like
    // another encoding.
    bool LoadTextBytes(qint64 AMaxBytes);
    // The file name without its extension.
    QString FileTitle() const;
    // "Title" (file name without extension, critical) and "PublicationDate" (last write,
    // "yyyyMMdd", normal): the entries of every file whose content says nothing about them.
    void AddFileEntries();
    // Opens the file to see that it can be read; false with ErrorMessage set when not.
    bool CheckReadable();
    // False with ErrorMessage set when the file is missing or not a regular file.
    bool CheckRegular();
    // The summary entries of a document (title falling back to the file name without
    // extension); each is added even when empty.
    void AddSummaryEntries(const QString& ATitle, const QString& AAuthor, const QString& ADescription,
                           const QString& AKeywords);

    QString FFile;
    TResFileType FFileType = VqFileTypes::ftUnknown;
    QString FContentString;
    QByteArray FContentStream;
    std::unique_ptr<TFileParserResult> FResult;
    TFileParserOptions FOptions;
};
