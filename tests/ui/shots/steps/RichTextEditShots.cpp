// The rich-text editor control over the main window, showing a styled body: a title, a heading,
// runs, highlights, a link and a comment, a checklist with a ticked item, a quote, a separator, a
// placeholder, a selection and the caret.

#include "ShotTour.h"

#include "richtext/RichTextEdit.h"
#include "richtext/RichTextVM.h"
#include "ui/MainTabs.h"

#include <QApplication>

#include <tuple>

VQ_SHOT_STEP("050-rich-text-editor", [](TShotContext& ACtx) {
    // The editor is local to the step, so it and its document are destroyed once the picture is
    // taken.
    TvqRichTextEdit edit;
    // A dialog, so that the tour paints it over the main window rather than under it.
    edit.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    edit.setAccessibleName(QStringLiteral("Note text"));
    TvqRichText& doc = edit.Doc();
    // A temporary TRichTextVM loads the editor's default fonts into doc before any paragraph is
    // inserted.
    TRichTextVM().RefreshDefaultFontsForEditor(&doc);
    {
        // This is held until the closing brace, so every paragraph, run and meta below is added
        // inside one update of doc. That update ends before the geometry and layout calls.
        TvqRTUpdate update(doc);
        doc.InsertPara(QStringLiteral("Field notes"), QStringLiteral("H1"));
        doc.InsertPara(QStringLiteral("Harbour survey, second week"), QStringLiteral("H2"));
        TvqRTPara* p = doc.InsertPara(
            QStringLiteral("The tide tables were checked against the gauge readings; the bold and "
                           "italic words are runs, the yellow one a highlight, the green dashes a "
                           "link to another note and the grey dots a comment."),
            QStringLiteral("N0"));
        const QString text = p->GetText();
        // The lambda turns the first occurrence of some words in the paragraph into a position and
        // length. For example, "tide tables" starts at character 4 and gives FromPosLen(4, 11).
        auto range = [&](const char* AWords) {
            const qint32 at = qint32(text.indexOf(QLatin1String(AWords)));
            return TvqVector::FromPosLen(at, qint32(qstrlen(AWords)));
        };
        p->ApplyFontStyle(vqFontStyleBit(fsBold), range("bold"));
        p->ApplyFontStyle(vqFontStyleBit(fsItalic), range("italic"));
        p->ApplyFontStyle(vqFontStyleBit(fsBold), range("tide tables"));
        // Each tuple holds a meta type, the words it covers and its payload; the payload is empty
        // for the two highlights.
        for (auto [type, words, payload] :
             {std::tuple{smtHighlight, "yellow one", ""}, std::tuple{smtGreenHighlight, "gauge readings", ""},
              std::tuple{smtLink, "link to another note", "kbn:2"},
              std::tuple{smtComment, "comment", "Ask the harbour master"}}) {
            const TvqVector r = range(words);
            p->AddMeta(type, r.VFrom, r.Length(), QString::fromUtf8(payload));
        }
        doc.InsertPara(QString(), QStringLiteral("N0"));
        doc.InsertPara(QStringLiteral("Order new buoys"), QStringLiteral("N0"))->SetCheckboxVisible(true);
        TvqRTPara* done = doc.InsertPara(QStringLiteral("Send the report"), QStringLiteral("N0"));
        done->SetCheckboxVisible(true);
        done->SetIsChecked(true);
        doc.InsertPara(QStringLiteral("\"Measure twice, sail once.\""), QStringLiteral("C1"))
            ->SetSeparatorStyle(pssDash);
        doc.InsertPara(QStringLiteral("A comment paragraph in the note's margin style."),
                       QStringLiteral("N1"));
        // This empty paragraph carries back text, the placeholder shown in it.
        doc.InsertPara(QString(), QStringLiteral("N0"))->SetBackText(QStringLiteral("Conclusion"));
    }
    const QRect area = ACtx.Main.geometry();
    // The editor is inset by a sixth of the main window's width on each side and an eighth of its
    // height at top and bottom. Over a 1200 by 800 window, the editor is 800 by 600, placed 200
    // and 100 pixels in.
    edit.setGeometry(
        area.adjusted(area.width() / 6, area.height() / 8, -area.width() / 6, -area.height() / 8));
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    // The layout is finished once the editor is shown at its final size, before the selection and
    // caret are placed.
    edit.FinishLayout();
    doc.SelectRange(2, 4, 2, 41);
    doc.MoveCaretToCharPos(4, 5);
    edit.ContentChanged();
    ACtx.Capture(QStringLiteral("050-rich-text-editor"));
});
