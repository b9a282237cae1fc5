#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// What a tag notification stands for. Handlers act on hetTag; every other kind tells that an
// opaque block (script, style, comment ...) was skipped at that point.
enum TvqHSPElementType : int {
    hetContent = 0, // never raised with a tag notification
    hetTag = 1,
    hetScript = 2,
    hetComment = 3, // also the two halves of a conditional comment
    hetCData = 4,
    hetStyle = 5,
    hetASP = 6,
    hetSSI = 7,
    hetXML = 8,
    hetPHP = 9,
    hetPre = 10,
};

// One entry of the stack of open elements; the parser owns it.
struct TvqHSPTagInfo {
    QString Text;           // the tag as read between "<" and ">" (a block: the whole block)
    QString Tag;            // the element name, lower-cased; empty for comments, doctype ...
    QStringList Attributes; // "name=value", in the order written
    // One per attribute: its value was quoted. The tokenizer decodes character references in
    // unquoted values only, so a reader that wants the text decodes the quoted ones, and only them.
    QList<bool> QuotedValues;
    // Free for the handlers (list levels of the rich-text importer); the parser never reads them.
    qint32 HeadingLvl = 0;
    bool IsBullet = false;
};

// A forgiving, event-driven tokenizer for HTML and HTML-like markup. It walks the text once and
// reports runs of text, opened tags and closed tags, keeping a stack of the open elements that
// the handlers may inspect. It builds no tree and never rejects markup: script, style, comments,
// CDATA, server blocks and <pre> blocks are skipped as a whole. Work is linear in the input.
// One thread at a time; the object can be reused for several texts.
class TvqHTMLSAXParser {
public:
    using TContentEvent = std::function<void(TvqHTMLSAXParser& ASender, const QString& AText)>;
    using TTagEvent =
        std::function<void(TvqHTMLSAXParser& ASender, TvqHSPElementType AKind, TvqHSPTagInfo& ATag)>;
    using TTagStack = std::vector<std::unique_ptr<TvqHSPTagInfo>>;

    TvqHTMLSAXParser();
    ~TvqHTMLSAXParser();
    TvqHTMLSAXParser(const TvqHTMLSAXParser&) = delete;
    TvqHTMLSAXParser& operator=(const TvqHTMLSAXParser&) = delete;

    // The handlers; each may be left empty.
    TContentEvent OnContent;
    TTagEvent OnTagOpen;
    TTagEvent OnTagClose;

    // Tokenizes AText, or the text held in HTMLText when AText is empty, raising the handlers in
    // document order. Starts from an empty stack; afterwards the stack holds what was left open.
    // Throws EvqError when called from one of its own handlers.
    void ParseHTML(const QString& AText = QString());

    const QString& HTMLText() const { return FText; }
    void SetHTMLText(const QString& AText) { FText = AText; }
    // Drops the header of the Windows "HTML Format" clipboard flavour: everything up to the end
    // of the line that holds "SourceURL:".
    void RemoveClipboardHeader();
    // Cuts the held text just before "<body", so that only the head is tokenized.
    void RemoveBody();

    // The open elements, bottom first.
    const TTagStack& Tags() const { return FTags; }
    TvqHSPTagInfo* LastTag() const { return FTags.empty() ? nullptr : FTags.back().get(); }
    // Tag of the top entry, or empty.
    QString CurTag() const;
    // Attributes of the top entry, or nullptr.
    QStringList* CurAttributes() const;
    // The topmost entry with this (lower-case) Tag, or nullptr.
    TvqHSPTagInfo* FindOpenTag(const QString& AName) const;
    // An entry with this Tag is open above the bottom entry.
    bool InTag(const QString& AName) const;
    // p, ul, ol, li, table, div or h1..h6 is open above the bottom entry (and, with ASkipTop,
    // below the top entry).
    bool InBlock(bool ASkipTop) const;
    // The level (1 to 6) of the innermost open heading element above the bottom entry; 0 when
    // none is open.
    int InnermostHeadingLevel() const;

    // AText with its character references replaced; no other decoding.
    static QString HTMLDecode(QStringView AText);

private:
    enum TDelimiter : int {
        dlScript,
        dlCData,
        dlCondStart,
        dlCondEnd,
        dlComment,
        dlStyle,
        dlGreater,
        dlASP,
        dlPHP,
        dlPre,
        dlCount
    };
    struct TSearchCache {
        qsizetype From = -1; // the last search started here ...
        qsizetype At = -1;   // ... and found the delimiter here (-1: nowhere after From)
    };

    void ReadTag();
    void ReadClosingTag();
    void ReadContent();
    void ReadUntil(TDelimiter ADelimiter, bool ADecoded, TvqHSPElementType AKind);
    void ReadChar(qsizetype ALimit);
    void GatherUntil(char16_t AStop, qsizetype ALimit);
    qsizetype FindDelimiter(TDelimiter ADelimiter, qsizetype AFrom);
    bool StackCurWord();
    void PopTop();
    void UnwindTo(std::size_t AIndex);
    void ClearStack();
    int TagId(const QString& ATag);
    // Stack index of the topmost entry below ABelow with this Tag id / Tag, or -1.
    qsizetype TopIndexOf(int AId, qsizetype ABelow) const;
    qsizetype TopIndexOf(const QString& AName, qsizetype ABelow) const;

    QString FText;
    TTagStack FTags;
    // Lookups by name go through the name an entry was pushed with, so they stay right (and
    // fast) even when a handler edits an entry. Names get small ids; per id the topmost entry,
    // per entry the next one below it with the same name.
    QHash<QString, int> FTagIds;
    std::vector<qsizetype> FTopById;
    std::vector<int> FEntryIds;
    std::vector<qsizetype> FBelowSame;

    // The text of the running parse (a shared copy of FText, so handlers may assign HTMLText).
    QString FParsing;
    const QChar* FData = nullptr;
    qsizetype FLen = 0;
    qsizetype FPos = 0;
    QString FCurWord;
    QString FCurTag;
    QString FNameBuffer;
    bool FInAttribute = false;
    bool FInQuote = false;
    QChar FQuoteChar;
    bool FInBody = false;
    bool FRunning = false;
    std::array<TSearchCache, dlCount> FSearch;
};
