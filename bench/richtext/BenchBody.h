#pragma once

#include "richtext/RichText.h"
#include "richtext/RichTextVM.h"

#include <map>
#include <memory>

// A document as the note builds one: the default presets first.
inline std::unique_ptr<TvqRichText> VqBenchDoc() {
    auto doc = std::make_unique<TvqRichText>();
    TRichTextVM().RefreshDefaultFontsForEditor(doc.get());
    return doc;
}

// A body of AParagraphs paragraphs of ~90 characters, with three runs and two metas each; every
// tenth is a heading. 5,000 paragraphs make about 1 MB.
inline QByteArray VqBenchBody(int AParagraphs) {
    auto doc = VqBenchDoc();
    doc->SetUndoLimits(0, 0);
    doc->BeginUpdate();
    const QString words = QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                                         "eiusmod ");
    for (int i = 0; i < AParagraphs; ++i) {
        TvqRTPara* p = doc->InsertPara(words + QString::number(i),
                                       i % 10 == 0 ? QStringLiteral("H2") : QStringLiteral("N0"));
        p->ApplyFontStyle(vqFontStyleBit(fsBold), {0, 5});
        p->ApplyFontStyle(vqFontStyleBit(fsItalic), {12, 17});
        p->ApplyFontStyle(vqFontStyleBit(fsUnderline), {40, 60});
        p->AddMeta(smtLink, 22, 4, QStringLiteral("kbn:") + QString::number(i));
        p->AddMeta(smtHighlight, 64, 20, QString());
    }
    doc->EndUpdate(false);
    return doc->SaveToBytes();
}

// VqBenchBody made once a size per process: the benchmarks of one program share them.
inline const QByteArray& VqCachedBenchBody(int AParagraphs) {
    static std::map<int, QByteArray> bodies;
    auto it = bodies.find(AParagraphs);
    if (it == bodies.end())
        it = bodies.emplace(AParagraphs, VqBenchBody(AParagraphs)).first;
    return it->second;
}
