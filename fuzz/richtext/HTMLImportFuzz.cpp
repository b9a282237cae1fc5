// Clipboard HTML from anywhere pasted at a caret (or over a selection) chosen by the first bytes.
// It must never crash or raise; the document stays sound, its body reads back to the same bytes,
// and undo gives the document back.

#include "ClipFuzzDoc.h"

#include "richtext/Clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto doc = VqClipFuzzDoc();
    TvqMemClipboard memory;
    doc->SetClipboard(&memory);
    const size_t used = VqClipFuzzPlace(*doc, data, size);
    const QByteArray start = doc->SaveToBytes();
    memory.SetData(QStringLiteral("text/html"),
                   QByteArray(reinterpret_cast<const char*>(data + used), qsizetype(size - used)));
    doc->ClipboardPaste();
    VqClipFuzzCheck(*doc, start);
    return 0;
}
