#pragma once

// THTMLExp writes a note as one web page in the note's library folder: "<key>.html" with its
// icon beside it, metadata in the head, a style sheet made from the body's paragraph styles, the
// paragraphs with their comments, note links and web addresses, checklists, the bodies of grouped
// notes expanded in place, an illustration and a table of the linked notes. A written note then
// refers to its page ("kbn:<key>.html" in LINK_URL).
//
//   THTMLExp exp(THTMLExpEnv::FromSystem(&scaler));
//   exp.SetNote(note.get());                    // reads the body
//   exp.SetExportOptions(vqHTMLExpDefaults);
//   exp.GenerateHTML();                         // raises EvqError; the note is then unchanged
//   notes.SaveTransaction();                    // LINK_URL changed
//
// Every text that comes from the library (titles, paragraphs, comments, addresses, author names,
// style names, link labels) may come from a downloaded page or a received package, so each is
// escaped before it reaches the page, and only addresses of known safe kinds become links.
// Pages are built in one string that grows by appending (linear in the body) and replace an
// earlier page atomically. Runs on the thread that owns the note.

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class TNote;
class TvqRichText;
class TvqRTPara;
class TvqRTStyle;
class IPictureScaler;

enum THTMLExpOption : unsigned {
    heoIncludeIllustrationImage = 0x01, // the picture the first paragraph refers to, below it
    heoExpandGroupedContent = 0x02,     // grouped paragraphs replaced by the body of their note
    heoIncludeAllReferences = 0x04,     // the table of linked notes
    heoIncludeUsedReferences = 0x08,    // the table, and a mark behind paragraphs citing a linked note
    heoJustifyLeftAlign = 0x10,         // left-aligned styles are justified
};
using THTMLExpOptions = unsigned;
// What the export view starts with.
inline constexpr THTMLExpOptions vqHTMLExpDefaults = heoIncludeIllustrationImage | heoExpandGroupedContent |
                                                     heoIncludeAllReferences | heoIncludeUsedReferences |
                                                     heoJustifyLeftAlign;
inline constexpr int vqHTMLExpDefaultImageHeight = 300;
inline constexpr int vqHTMLExpDefaultDepth = 2;
// Headings of expanded notes go two levels down per level ("H2" is an "H6" element at depth 2),
// so deeper expansion would leave the heading elements HTML has.
inline constexpr int vqHTMLExpMaxDepth = 2;

inline constexpr char vqMsgContentTypeNotFound[] = "Content type not found";
inline const QString vqHTMLLogoFileName = QStringLiteral("tallwyn_icon.png");

// What the page takes from its surroundings; tests give fixed values for exact pages.
struct THTMLExpEnv {
    QString GUILanguage;              // the page language of a note without DOC_LANG
    std::function<QDateTime()> Now;   // the copyright year
    IPictureScaler* Scaler = nullptr; // makes the 32 x 32 icon of a note's picture (null: the logo)
    // The interface language and the clock of the running program.
    static THTMLExpEnv FromSystem(IPictureScaler* AScaler);
};

class THTMLExp {
public:
    explicit THTMLExp(THTMLExpEnv AEnv);
    ~THTMLExp();
    THTMLExp(const THTMLExp&) = delete;
    THTMLExp& operator=(const THTMLExp&) = delete;

    TNote* Note() const { return FNote; }
    // Reads the note's body and settles the page's path and language. Raises when the body cannot
    // be read or the note has no library folder.
    void SetNote(TNote* ANote);
    const QString& FilePath() const { return FFilePath; }
    THTMLExpOptions ExportOptions() const { return FExpOptions; }
    void SetExportOptions(THTMLExpOptions AOptions) { FExpOptions = AOptions; }
    int ImageHeight() const { return FImageHeight; }
    void SetImageHeight(int AHeight) { FImageHeight = AHeight; }
    int NestedMaxDepth() const { return FNestedMaxDepth; }
    // Kept within 0 .. vqHTMLExpMaxDepth.
    void SetNestedMaxDepth(int ADepth);
    const QString& Lang() const { return FLang; }

    // Builds the page, writes it with its icon and points a written note at it. Raises EvqError
    // ("Content type not found", or the system's message when a folder or file cannot be
    // written); the note and an earlier page are then left as they were.
    void GenerateHTML();
    // Builds the page in memory only (no folder, page or icon written, the note unchanged).
    // Raises "Content type not found".
    void BuildPage();
    // The text of the last page built, and the icon it names.
    const QString& PageText() const { return FStringBuilder; }
    const QString& IconName() const { return FIconName; }

    // --- text helpers
    // "&", "<", ">" as character references; control characters other than tab, CR and LF
    // dropped. AttributeText also writes '"' as a reference.
    static QString EscapeText(const QString& AText);
    static QString EscapeAttribute(const QString& AText);
    // Every line break (CR LF, lone CR, lone LF) as "<br>" CR LF; runs of spaces kept visible by
    // turning groups of 7, then 5, 3 and 2 of them into as many "&nbsp;". Expects escaped text.
    static QString FormatHTMLText(const QString& AText);
    // An address as the value of an href or src, or empty when it must not become a link: http,
    // https, ftp, mailto and file addresses as they are, local paths with the characters that
    // would end or change an address ("%", blanks, "#", "?", quotes) percent-encoded, any other
    // scheme ("javascript:", "data:" ...) refused. Not yet escaped for the attribute.
    static QString SafeHref(const QString& AAddress);
    // A CSS class or style name made only of letters, digits, "_" and "-" (others become "_").
    static QString CssName(const QString& AName);

private:
    // --- building blocks (each appends to the page)
    void OpenTag(const QString& AName);
    void AddAttribute(const QString& AName, const QString& AValue); // escapes the value
    void CloseTag();
    void AddTag(const QString& AName);
    void AddClosingTag(const QString& AName);
    void CRLF();
    void AddRawText(const QString& AText);
    void AddTitle(const QString& AText);
    void AddMetaContent(const QString& AName, const QString& AContent);
    void OpenParagraph(const QString& ATag, const QString& AClass, const QString& AStyle);
    void AddParagraph(const QString& ATag, const QString& AClass, const QString& AText,
                      const QString& AStyle = QString());
    // ATarget becomes href for "a" and title for "span"; an "a" whose target is not a safe
    // address is written as plain text.
    void AddFormattedText(const QString& AText, const QString& ATag = QString(),
                          const QString& ATarget = QString(), const QString& AStyle = QString());
    void AddNoteReference(const QString& ALabel, const QString& AAnchor, const QString& ATitle);

    // --- the page
    void GenerateHeader();
    void GenerateStyles();
    void AddStyleRule(const TvqRTStyle& AStyle);
    void GenerateBody(TNote& ANote, TvqRichText& ADoc);
    void GenerateReferenceTable();
    void AddParaContent(const TvqRTPara& APara);
    QString ParaHTMLStyle(const TvqRTPara& APara) const;
    QString ParaCSSStyle(const TvqRTPara* APara) const;
    // The note a grouped paragraph stands for when it is expanded here, or null.
    TNote* ExpandedNote(const TvqRTPara& APara) const;
    QString PageOf(TNote& ANote) const;
    QString NoteURL(TNote& AOther) const;
    // Settles the icon written beside the page: its file name and bytes.
    void ChooseIcon();
    void SaveFile(const QString& APath, const QByteArray& AData) const;

    TNote* FNote = nullptr;
    std::unique_ptr<TvqRichText> FRichText;
    QString FFilePath;
    THTMLExpOptions FExpOptions = vqHTMLExpDefaults;
    int FNestedLevel = 0;
    QString FLang;
    int FImageHeight = vqHTMLExpDefaultImageHeight;
    int FNestedMaxDepth = vqHTMLExpDefaultDepth;
    QString FStringBuilder;
    THTMLExpEnv FEnv;
    QString FFolder;
    QString FIconName;
    QByteArray FIconData;
};
