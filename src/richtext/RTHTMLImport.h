#pragma once

#include "richtext/RTMeta.h"
#include "richtext/RTStyle.h"

#include "markup/HTMLSAXParser.h"

#include <QString>
#include <QUrl>

#include <memory>

class TvqRichText;
class TvqRTPara;

// One import of HTML into a document at its caret: the clipboard's "HTML Format" text of a browser
// or an office program, or a saved page. Headings become "H1" and "H2" paragraphs, list items and
// table rows paragraphs of their own, links and acronyms metas; everything the document cannot
// hold is passed over. The HTML comes from anywhere: nothing is fetched, scripts, styles and
// comments give no text, and a link becomes a web link only for an address the system may open
// safely (http, https, ftp, mailto, or a relative one resolved against the http(s) page the
// clipboard says the HTML came from).
class TvqRTHTMLImport {
public:
    explicit TvqRTHTMLImport(TvqRichText& ADocument);
    ~TvqRTHTMLImport();
    TvqRTHTMLImport(const TvqRTHTMLImport&) = delete;
    TvqRTHTMLImport& operator=(const TvqRTHTMLImport&) = delete;

    // Imports AText at the document's caret. The caller brackets it (one undo step, one update).
    void Import(const QString& AText);
    // Some text was inserted.
    bool ImportedText() const { return FImportedText; }

    // The address a link to AHref may carry, or empty when it must stay plain text. ABase is the
    // page the HTML came from (may be empty).
    static QString SafeLinkTarget(const QString& AHref, const QUrl& ABase);
    // The page address of an "HTML Format" clipboard header ("SourceURL:" line), or empty.
    static QUrl ClipboardSourceURL(const QString& AText);

private:
    void TagOpen(TvqHTMLSAXParser& AParser, TvqHSPElementType AKind, TvqHSPTagInfo& ATag);
    void TagClose(TvqHTMLSAXParser& AParser, TvqHSPElementType AKind, TvqHSPTagInfo& ATag);
    void Content(TvqHTMLSAXParser& AParser, const QString& AText);

    void ResetStyle();
    void NewParagraph();
    void ApplyPredefinedStyle();
    // Starts a pending meta at the caret; it replaces the one still pending.
    void StartMeta(std::unique_ptr<TvqRTMeta> AMeta, const QString& ATag);
    // Attaches the pending meta, cut to the current paragraph; an empty one adds nothing.
    void AttachMeta();
    // Inserts at the caret without runs (line breaks, tabs, list marks).
    void InsertPlain(const QString& AText, bool AAtStart = false);
    TvqRTPara* Current() const;
    bool Ignored(const TvqHTMLSAXParser& AParser) const;

    TvqRichText& D;
    QUrl FBase;
    bool FImportedText = false;
    // The import state: the character style in force, the meta being built and the element that
    // started it, the list and table counters, and whether the body has begun.
    RStyleInfo FClipStyle;
    std::unique_ptr<TvqRTMeta> FClipMeta;
    QString FClipMetaTag;
    bool FClipBulletNum = false;
    int FClipBulletLvl = 0;
    int FClipTableCol = 0;
    bool FClipInBody = false;
    QString FPendingBlank; // a blank read, inserted with the text that follows it
    bool FNoBody = false;  // the text has no body element: all of it is body
};
