#pragma once

// Web pages: the head's metadata and the body's text by heading level. The download service also
// uses it on a page's head alone (ParseHeader) to find the page's icon, and its decoding of a
// page's bytes (DecodeHTML).

#include "acquisition/FileParserSvc.h"
#include "markup/HTMLSAXParser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class TFileParserHTML : public TFileParserSvc {
public:
    // What was seen inside the head, in document order: a tag with attributes (Name is its
    // lower-case name, Attributes its "name=value" pairs), or a run of text (Name is the
    // lower-case name of the element it was in, Value the text). Every value is decoded text.
    struct THeadEntry {
        bool IsTag = false;
        QString Name;
        QString Value;
        QStringList Attributes;
    };

    // A parser for one page. AFile may be empty when the caller gives the text itself
    // (SetContentString) and only reads the head.
    TFileParserHTML(const QString& AFile, TFileParserOptions AOptions);
    ~TFileParserHTML() override;

    // Reads the page (at most the options' MaxMarkupBytes), tokenizes it and adds "Title",
    // "Keywords", "Author" and "Description" (each even when empty); the body's text goes to the
    // critical part inside h1, to the important part inside h2 to h6, else to the regular part.
    void Parse() override;
    // What Parse does once the page is read: tokenizes the text held (SetContentString) and adds
    // the metadata.
    void ParseContent();
    QString ParserName() const override { return QStringLiteral("TFileParserHTML"); }
    // As the base, and a charset the page declares in a meta element is honoured (DecodeHTML).
    bool LoadAsString(qint64 AMaxBytes) override;

    // Tokenizes only what comes before "<body" (the file is read first when no text was given),
    // so that Header() holds the head. Adds no metadata.
    void ParseHeader();
    const std::vector<THeadEntry>& Header() const { return FHeader; }
    // The first text recorded in the head inside an element named AName (any case), e.g. the
    // title; empty when there is none.
    QString GetTagValue(const QString& AName) const;
    // The value of attribute AValueAttribute of the first head tag named ATag (lower case) whose
    // attribute AAttribute has the value AAttributeValue (names and that value in any case);
    // empty when there is none. GetTagForAttributeValue("link", "rel", "href", "icon") gives the
    // address of a page's icon.
    QString GetTagForAttributeValue(const QString& ATag, const QString& AAttribute,
                                    const QString& AValueAttribute, const QString& AAttributeValue) const;

    // The text of a page's bytes: a byte-order mark decides; else a charset declared in a meta
    // element near the start ("windows-1252" and "iso-8859-1" read as Windows-1252); else, and
    // for a declared UTF-8, UTF-8 when the bytes are valid UTF-8, otherwise Windows-1252.
    static QString DecodeHTML(const QByteArray& ABytes);
    // The charset named by the first meta element of the first 4 KB ("charset=" in a meta tag),
    // lower case; empty when none.
    static QString DeclaredCharset(const QByteArray& ABytes);
    // The text of a page's body, a line a block element (paragraphs, headings, list items, table
    // rows, breaks ...); the head is left out.
    static QString BodyText(const QString& AMarkup);

private:
    void Tokenize();
    void RecordTag(const TvqHSPTagInfo& ATag);
    void ExtractMetaInfos();
    QString MetaContent(const QString& AAttribute, const QString& AValue) const;

    TvqHTMLSAXParser FParser;
    std::vector<THeadEntry> FHeader;
    bool FInHeader = false;
};
