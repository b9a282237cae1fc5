#pragma once

// The parsers of every kind of file but web pages (FileParserHTML.h). Each is made by
// TFileParserSvc::Construct for one file and parsed once.

#include "acquisition/FileParserSvc.h"
#include "acquisition/ZipDocReader.h"

// Files whose content is not read (pictures, audio, video, RTF, unknown kinds): "Title" (the file
// name without extension, critical) and "PublicationDate" (the last write, "yyyyMMdd").
class TFileParserDefault : public TFileParserSvc {
public:
    using TFileParserSvc::TFileParserSvc;
    void Parse() override;
    QString ParserName() const override { return QStringLiteral("TFileParserDefault"); }
};

// Plain text: the entries of TFileParserDefault, then the text in its three parts. Read as a
// stream, so a file of any size costs no more memory than the parts keep.
class TFileParserText : public TFileParserSvc {
public:
    using TFileParserSvc::TFileParserSvc;
    void Parse() override;
    QString ParserName() const override { return QStringLiteral("TFileParserText"); }
};

// PDF through poppler's pdftotext and pdfinfo (TvqPDFParser). "Title" falls back to the file name
// with its extension; "Author", "Description" (always empty) and "Keywords" follow. Missing or
// failing tools give an empty text, not an error.
class TFileParserPDF : public TFileParserSvc {
public:
    using TFileParserSvc::TFileParserSvc;
    void Parse() override;
    QString ParserName() const override { return QStringLiteral("TFileParserPDF"); }
};

// Word 97-2003 through catdoc. catdoc reads no summary: "Title" is the file name without its
// extension and "Author", "Description", "Keywords" are empty. A ".doc" that is really text (HTML
// or RTF saved under that name) is read as text; binary data that is no Word file gives no text.
class TFileParserDOC : public TFileParserSvc {
public:
    using TFileParserSvc::TFileParserSvc;
    void Parse() override;
    QString ParserName() const override { return QStringLiteral("TFileParserDOC"); }
};

// The zip-based documents, read in memory (never unpacked to disk) within the archive limits of
// the options. A document that cannot be decoded gives its four summary entries (title from the
// file name) and no text, without an error.
class TFileParserZipDoc : public TFileParserSvc {
public:
    using TFileParserSvc::TFileParserSvc;
    void Parse() override;

protected:
    virtual TvqZipDocKind Kind() const = 0;
};

// Word 2007+: the text of word/document.xml, a line a paragraph; docProps/core.xml's summary.
class TFileParserXDOC : public TFileParserZipDoc {
public:
    using TFileParserZipDoc::TFileParserZipDoc;
    QString ParserName() const override { return QStringLiteral("TFileParserXDOC"); }

protected:
    TvqZipDocKind Kind() const override { return zdkWord; }
};

// OpenOffice text: content.xml's paragraphs and headings; meta.xml's summary.
class TFileParserOO : public TFileParserZipDoc {
public:
    using TFileParserZipDoc::TFileParserZipDoc;
    QString ParserName() const override { return QStringLiteral("TFileParserOO"); }

protected:
    TvqZipDocKind Kind() const override { return zdkOpenDocument; }
};

// EPub: the XHTML documents of the spine in reading order; the package document's summary.
class TFileParserEPub : public TFileParserZipDoc {
public:
    using TFileParserZipDoc::TFileParserZipDoc;
    QString ParserName() const override { return QStringLiteral("TFileParserEPub"); }

protected:
    TvqZipDocKind Kind() const override { return zdkEPub; }
};
