/*
 * Turns a rich-text document into string lists (one entry per paragraph, meta span or run span),
 * so a test can compare a whole document with one EXPECT_EQ and read a failure at a glance.
 * TVqClipDoc pairs a document with its own in-memory clipboard and connects the two when it is
 * built. The Put helpers write one format each through a short-lived TvqClipboard wrapper, and a
 * later paste in the document reads that format back.
 */
#pragma once

#include "RTTestUtil.h"

#include "richtext/Clipboard.h"
#include "richtext/MemClipboard.h"

// A paragraph in one line: "STYLE|text", with "\r" shown as "¶" and a tab as "→".
inline QString VqParaLine(const TvqRTPara* P) {
    QString text = P->GetText();
    // Shows a soft break and a tab as visible symbols so they cannot be mistaken for a paragraph
    // boundary or a space; for example "a\rb" in style N0 reads "N0|a¶b".
    text.replace(QLatin1Char('\r'), QChar(0x00B6)).replace(QLatin1Char('\t'), QChar(0x2192));
    return P->StyleName() + QLatin1Char('|') + text;
}

inline QStringList VqParaLines(const TvqRichText& D) {
    QStringList out;
    for (int i = 0; i < D.ParaCount(); ++i)
        out << VqParaLine(D.GetPara(i));
    return out;
}

// The persistent metas of a document, one a string: "P:type[from,to)=text".
inline QStringList VqMetaLines(const TvqRichText& D) {
    QStringList out;
    for (int i = 0; i < D.ParaCount(); ++i) {
        const TvqRTPara* p = D.GetPara(i);
        for (int k = 0; k < p->MetaCount(); ++k) {
            const TvqRTMeta* m = p->GetMeta(k);
            out << QStringLiteral("%1:%2[%3,%4)=%5")
                       .arg(i)
                       .arg(QLatin1String(vqRTMetaTypeName(m->FMetaType)))
                       .arg(m->FPos)
                       .arg(m->EndPos())
                       .arg(m->FText);
        }
    }
    return out;
}

// The runs of a document, one a string: "P:flag[from,to)".
inline QStringList VqRunLines(const TvqRichText& D) {
    // Indexed directly by r.Flag, so the order of these letters must follow the order of the run
    // flag values; the tests read "b" for a bold run and "i" for an italic one.
    static const char* const names[] = {"b", "i", "u", "s"};
    QStringList out;
    for (int i = 0; i < D.ParaCount(); ++i)
        for (const TvqRTRun& r : D.GetPara(i)->Runs())
            out << QStringLiteral("%1:%2[%3,%4)")
                       .arg(i)
                       .arg(QLatin1String(names[r.Flag]))
                       .arg(r.Pos)
                       .arg(r.EndPos());
    return out;
}

// A preset document with an in-memory clipboard.
struct TVqClipDoc {
    TvqMemClipboard Clip;
    std::unique_ptr<TvqRichText> Doc;

    explicit TVqClipDoc(std::unique_ptr<TvqRichText> ADoc) : Doc(std::move(ADoc)) {
        // Points the document at this object's own Clip, so every copy and paste in a test goes
        // through a private clipboard and never the system one.
        Doc->SetClipboard(&Clip);
    }
    // Clears the undo history left by building the preset, so a test that counts undo steps starts
    // from an empty history.
    TVqClipDoc() : TVqClipDoc(VqNewPresetDoc()) { Doc->UndoClear(); }
    TvqRichText* operator->() const { return Doc.get(); }
    TvqRichText& operator*() const { return *Doc; }

    void PutHTML(const QString& AHtml) {
        // Each call wraps the same Clip, so data written here is what the next ClipboardPaste
        // reads.
        TvqClipboard c(Clip);
        c.SetClipboardAsText(QLatin1String(vqClipFmtHTML), AHtml);
    }
    void PutText(const QString& AText) {
        TvqClipboard c(Clip);
        c.SetClipboardAsText(QLatin1String(vqClipFmtText), AText);
    }
    void PutBody(const QByteArray& AStream) {
        TvqClipboard c(Clip);
        c.SetClipboardAsBinary(QLatin1String(vqClipFmtPrivate), AStream);
    }
};
