#pragma once

#include "markup/HTMLSAXParser.h"

#include <QString>
#include <QStringList>

// Records what a markup parser reports as text, one line a notification, for looking at pages
// that parse badly (vqnotes-cli html-events) and for tests:
//   text "a & b"
//   open tag p "p class=x" ["class=x"]
//   close tag p "p class=x" ["class=x"]
//   close comment - "!-- note -"
// An open or close line gives the kind, the Tag ("-" when empty), the Text and the Attributes
// (left out when there are none). Quoted texts escape \, " and control characters.
class TvqHTMLEventLog {
public:
    // Binds the parser's three handlers to this log; the log must outlive the parser's use.
    explicit TvqHTMLEventLog(TvqHTMLSAXParser& AParser);

    const QStringList& Lines() const { return FLines; }
    void Clear() { FLines.clear(); }

    static QString KindName(TvqHSPElementType AKind);
    static QString Quote(QStringView AText);
    // The Tag, Text and Attributes part of an open or close line.
    static QString FormatEntry(const TvqHSPTagInfo& ATag);

private:
    QStringList FLines;
};
