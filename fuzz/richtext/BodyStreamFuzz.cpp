// Feeds arbitrary bytes to the body stream reader. Bad input must raise EvqError, never crash; a
// stream that reads must write back a stream that reads to the same bytes again.

#include "core/Exception.h"
#include "richtext/RichText.h"
#include "richtext/RichTextVM.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    TvqRichText doc;
    TRichTextVM().RefreshDefaultFontsForEditor(&doc);
    try {
        doc.LoadFromStream(bytes, true, true);
    } catch (const EvqError&) {
        return 0;
    }
    const QByteArray first = doc.SaveToBytes();
    for (int i = 0; i < doc.ParaCount(); ++i) {
        const TvqRTPara* p = doc.GetPara(i);
        QString joined;
        for (const TvqRTTextChunk& c : p->GetTextMetaChunks())
            joined += c.Text;
        if (joined != p->GetText())
            std::abort();
    }
    QByteArray slice;
    doc.SaveToStreamAtPos(slice, 0, 1, doc.ParaCount() - 1, 3);

    TvqRichText again;
    TRichTextVM().RefreshDefaultFontsForEditor(&again);
    try {
        again.LoadFromStream(first, false, false);
        TvqRichText part;
        TRichTextVM().RefreshDefaultFontsForEditor(&part);
        part.LoadFromStream(slice, false, false);
    } catch (const EvqError&) {
        std::abort(); // what the writer wrote must read
    }
    if (again.SaveToBytes() != first)
        std::abort();
    return 0;
}
