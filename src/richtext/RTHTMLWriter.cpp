/*
 * Renders paragraphs of a TvqRichText as an HTML fragment. Fragment walks the paragraphs, wraps
 * each stretch of checkbox paragraphs in a ul, and picks li, h1, h2 or p per paragraph.
 * AppendInline then cuts the chosen range at every run, link and comment boundary and writes a and
 * acronym elements outside b, i, u and s elements for each piece, with AppendText escaping the
 * text. Links pass through the importer's SafeLinkTarget with no base, so only absolute http,
 * https, ftp and mailto addresses become anchors.
 */
#include "richtext/RTHTMLWriter.h"

#include "richtext/RTHTMLImport.h"
#include "richtext/RichText.h"

#include <algorithm>
#include <set>

namespace {

// The covering meta of a type at a position: the first in list order, as the editor shows it.
const TvqRTMeta* MetaAt(const TvqRTPara& APara, TvqRTMetaType AType, qint32 APos) {
    for (int i = 0; i < APara.MetaCount(); ++i) {
        const TvqRTMeta* m = APara.GetMeta(i);
        // The range is half-open, so a meta ending at APos does not cover it.
        if (m->FMetaType == AType && m->FPos <= APos && APos < m->EndPos())
            return m;
    }
    return nullptr;
}

// Single quotes are not escaped; every attribute written here uses double quotes.
void AppendText(QString& AOut, const QString& AText) {
    for (QChar c : AText) {
        switch (c.unicode()) {
        case '&':
            AOut += QLatin1String("&amp;");
            break;
        case '<':
            AOut += QLatin1String("&lt;");
            break;
        case '>':
            AOut += QLatin1String("&gt;");
            break;
        case '"':
            AOut += QLatin1String("&quot;");
            break;
        case '\r':
            AOut += QLatin1String("<br>");
            break;
        default:
            AOut += c;
        }
    }
}

// The inline content of [AFrom, ATo) of a paragraph: links and comments outside, the font
// flags inside, each element closed before its outer one changes.
void AppendInline(QString& AOut, const TvqRTPara& APara, qint32 AFrom, qint32 ATo) {
    // Example: range [0,10), a run 3..6 and a link 5..12 give cuts {0,3,5,6,10}, so the pieces are
    // [0,3), [3,5), [5,6) and [6,10); the 12 lies outside and is left out.
    std::set<qint32> cuts{AFrom, ATo};
    for (const TvqRTRun& r : APara.Runs())
        for (qint32 p : {r.Pos, r.EndPos()})
            if (p > AFrom && p < ATo)
                cuts.insert(p);
    for (int i = 0; i < APara.MetaCount(); ++i) {
        const TvqRTMeta* m = APara.GetMeta(i);
        if (m->FMetaType != smtURL && m->FMetaType != smtComment)
            continue;
        for (qint32 p : {m->FPos, m->EndPos()})
            if (p > AFrom && p < ATo)
                cuts.insert(p);
    }
    // Bit f of the run's style set is written as flagTags[f], for f from 0 to 3.
    static const char* const flagTags[] = {"b", "i", "u", "s"};
    const QString text = APara.GetText();
    const TvqRTMeta* link = nullptr;
    const TvqRTMeta* comment = nullptr;
    QString linkTarget;
    TvqFontStyles flags = 0;
    auto closeFlags = [&] {
        // Tags close in the reverse of their opening order, so nested elements end properly.
        for (int f = 3; f >= 0; --f)
            if (flags & (1 << f))
                AOut += QLatin1String("</") + QLatin1String(flagTags[f]) + QLatin1Char('>');
        flags = 0;
    };
    auto closeMetas = [&] {
        // The font tags sit inside the link and the acronym, so they close first. An a closes only
        // if it was opened, meaning its target was not empty.
        closeFlags();
        if (comment)
            AOut += QLatin1String("</acronym>");
        if (link && !linkTarget.isEmpty())
            AOut += QLatin1String("</a>");
        link = comment = nullptr;
    };
    for (auto it = cuts.begin(); std::next(it) != cuts.end(); ++it) {
        const qint32 from = *it;
        const qint32 to = *std::next(it);
        const TvqRTMeta* l = MetaAt(APara, smtURL, from);
        const TvqRTMeta* c = MetaAt(APara, smtComment, from);
        // A change in either meta closes both and reopens them, so the acronym always stays inside
        // the a.
        if (l != link || c != comment) {
            closeMetas();
            link = l;
            comment = c;
            if (link) {
                // Only addresses a reader may follow safely leave the document as links.
                linkTarget = TvqRTHTMLImport::SafeLinkTarget(link->FText, QUrl());
                if (!linkTarget.isEmpty())
                    AOut += QLatin1String("<a href=\"") + TvqRTHTMLWriter::Escape(linkTarget) +
                            QLatin1String("\">");
            }
            if (comment)
                AOut += QLatin1String("<acronym title=\"") + TvqRTHTMLWriter::Escape(comment->FText) +
                        QLatin1String("\">");
        }
        // The runs only: the look of the paragraph's style is the heading's or the paragraph's own.
        const TvqRTRun* run = APara.GetAttributedRangeAt(from);
        // A piece with no run gets no font tags.
        const TvqFontStyles want = run ? vqFontStyleBit(run->Flag) : TvqFontStyles(0);
        if (want != flags) {
            closeFlags();
            for (int f = 0; f < 4; ++f)
                if (want & (1 << f))
                    AOut += QLatin1Char('<') + QLatin1String(flagTags[f]) + QLatin1Char('>');
            flags = want;
        }
        AppendText(AOut, text.mid(from, to - from));
    }
    closeMetas();
}

} // namespace

QString TvqRTHTMLWriter::Escape(const QString& AText) {
    QString out;
    out.reserve(AText.size());
    AppendText(out, AText);
    return out;
}

QString TvqRTHTMLWriter::Fragment(const TvqRichText& ADocument, int AFirstPara, qint32 AFirstIndex,
                                  int ALastPara, qint32 ALastIndex) {
    QString out;
    bool inList = false;
    const int first = std::max(AFirstPara, 0);
    const int last = std::min(ALastPara, ADocument.ParaCount() - 1);
    for (int i = first; i <= last; ++i) {
        const TvqRTPara* p = ADocument.GetPara(i);
        const qint32 len = p->ParaLength();
        // Only the original first and last paragraph numbers take the index limits. to is clamped
        // to at least from, so an inverted range within one paragraph gives an empty body.
        const qint32 from = i == AFirstPara ? std::clamp(AFirstIndex, 0, len) : 0;
        const qint32 to = i == ALastPara ? std::clamp(ALastIndex, from, len) : len;
        const bool item = p->CheckboxVisible();
        // A ul opens at the first checkbox paragraph and closes at the next paragraph without one,
        // or after the loop.
        if (item != inList) {
            out += item ? QLatin1String("<ul>") : QLatin1String("</ul>");
            inList = item;
        }
        const QString style = p->StyleName();
        const QLatin1String tag = item                           ? QLatin1String("li")
                                  : style == QLatin1String("H1") ? QLatin1String("h1")
                                  : style == QLatin1String("H2") ? QLatin1String("h2")
                                                                 : QLatin1String("p");
        out += QLatin1Char('<') + tag + QLatin1Char('>');
        if (item)
            out += p->IsChecked() ? QStringLiteral("\u2611 ") : QStringLiteral("\u2610 ");
        AppendInline(out, *p, from, to);
        out += QLatin1String("</") + tag + QLatin1String(">\n");
    }
    if (inList)
        out += QLatin1String("</ul>\n");
    return out;
}

QString TvqRTHTMLWriter::Document(const TvqRichText& ADocument) {
    const int last = ADocument.ParaCount() - 1;
    // An empty document gives an empty string; otherwise every paragraph, in full.
    return last < 0 ? QString() : Fragment(ADocument, 0, 0, last, ADocument.GetPara(last)->ParaLength());
}
