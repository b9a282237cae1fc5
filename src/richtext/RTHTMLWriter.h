#pragma once

#include <QString>

class TvqRichText;

// An HTML fragment of a document or of a part of it, for other programs (a mail keeps headings,
// emphasis and links): "H1" paragraphs as h1, "H2" as h2, checklist items as list items marked
// with a ballot box, the rest as p; bold, italic, underline and strike-out runs; web links whose
// address the system may open as links, comments as acronym titles. Everything is escaped.
class TvqRTHTMLWriter {
public:
    // Paragraphs AFirstPara..ALastPara, the first from AFirstIndex, the last up to ALastIndex.
    static QString Fragment(const TvqRichText& ADocument, int AFirstPara, qint32 AFirstIndex, int ALastPara,
                            qint32 ALastIndex);
    static QString Document(const TvqRichText& ADocument);
    // AText with &, <, > and " escaped.
    static QString Escape(const QString& AText);
};
