#pragma once

// Text and summary of the zip-based documents (Word 2007+, OpenOffice text, EPub), read from the
// archive's bytes in memory. Nothing is ever unpacked to disk. Archives are distrusted: the
// number of entries, the bytes inflated per part and in all, and the depth of every XML part are
// bounded (TFileParserLimits), names are only ever looked up, and references between parts
// ("../chapter.xhtml") resolve inside the archive or not at all. Thread-safe: every call works on
// its own objects.

#include "acquisition/FileParserSvc.h"

#include <QByteArray>
#include <QString>

#include <optional>

enum TvqZipDocKind : int {
    zdkWord,         // word/document.xml, docProps/core.xml
    zdkOpenDocument, // content.xml, meta.xml
    zdkEPub,         // META-INF/container.xml, the package document, the spine's XHTML
};

struct TvqZipDocContent {
    QString Text; // a line a paragraph (or block), lines separated by "\n"
    QString Title;
    QString Author;
    QString Description;
    QString Keywords; // several keywords or subjects are joined with ", "
};

// The content of the document in AArchive; none when it cannot be decoded (not a zip archive,
// over a limit, no main part, malformed XML). The text is cut at twice the limits' MaxTextChars.
std::optional<TvqZipDocContent> VqReadZipDocument(TvqZipDocKind AKind, const QByteArray& AArchive,
                                                  const TFileParserLimits& ALimits);

// The number of entries an archive's end record announces (without reading its directory);
// none when no end record is found.
std::optional<quint64> VqZipAnnouncedEntries(const QByteArray& AArchive);
