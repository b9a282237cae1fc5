#pragma once

// The small document both clipboard fuzz targets paste into, and the checks they make after it.

#include "core/Exception.h"
#include "richtext/MemClipboard.h"
#include "richtext/RTTextSteps.h"
#include "richtext/RichText.h"
#include "richtext/RichTextVM.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

inline std::unique_ptr<TvqRichText> VqClipFuzzDoc() {
    auto doc = std::make_unique<TvqRichText>();
    TRichTextVM().RefreshDefaultFontsForEditor(doc.get());
    doc->InsertPara(QStringLiteral("Title"), QStringLiteral("H1"));
    TvqRTPara* p = doc->InsertPara(QStringLiteral("some linked\rtext"), QStringLiteral("N0"));
    p->AddMeta(smtURL, 5, 6, QStringLiteral("http://example.org/"));
    p->ApplyFontStyle(vqFontStyleBit(fsBold), {0, 4});
    TvqRTPara* item = doc->InsertPara(QStringLiteral("item"), QStringLiteral("C1"));
    item->SetCheckboxVisible(true);
    doc->InsertPara(QString(), QStringLiteral("N0"));
    doc->UndoClear();
    doc->SetContentUpdated(false);
    return doc;
}

// Puts the caret (and maybe a selection) where the first three bytes say; returns how many it used.
inline size_t VqClipFuzzPlace(TvqRichText& D, const uint8_t* data, size_t size) {
    if (size < 3)
        return size;
    const int para = data[0] % D.ParaCount();
    D.MoveCaretToCharPos(para, data[1] % (D.GetPara(para)->ParaLength() + 1));
    if (data[2] & 1) {
        const int other = (data[2] >> 1) % D.ParaCount();
        D.SelectRange(para, D.CaretPos(), other, (data[2] >> 4) % (D.GetPara(other)->ParaLength() + 1));
    }
    return 3;
}

// The model's invariants, a body that reads back to the same bytes, and undo back to the start.
inline void VqClipFuzzCheck(TvqRichText& D, const QByteArray& AStart) {
    for (int i = 0; i < D.ParaCount(); ++i) {
        const TvqRTPara* p = D.GetPara(i);
        const QString text = p->GetText();
        if (D.FindParaNo(p) != i || VqWholeCodePoints(text) != text ||
            !D.StyleMgr().StyleByName(p->StyleName()))
            std::abort();
        qint32 end = 0;
        for (const TvqRTRun& r : p->Runs()) {
            if (r.Pos < end || r.Length <= 0 || r.EndPos() > p->ParaLength())
                std::abort();
            end = r.EndPos();
        }
        for (int m = 0; m < p->MetaCount(); ++m) {
            const TvqRTMeta* meta = p->GetMeta(m);
            if (meta->FPos < 0 || meta->FLength <= 0 || meta->EndPos() > p->ParaLength())
                std::abort();
        }
    }
    const QByteArray now = D.SaveToBytes();
    TvqRichText again;
    TRichTextVM().RefreshDefaultFontsForEditor(&again);
    try {
        again.LoadFromStream(now, false, true);
    } catch (const EvqError&) {
        std::abort();
    }
    if (again.SaveToBytes() != now)
        std::abort();
    while (D.UndoPerform()) {
    }
    if (D.SaveToBytes() != AStart)
        std::abort();
}
