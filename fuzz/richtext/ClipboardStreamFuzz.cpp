// Bytes on the clipboard under the private body format, pasted at a caret chosen by the first
// bytes. Either the paste goes through or it raises EvqError and the body is byte for byte what it
// was; either way the document stays sound and undo gives it back.

#include "ClipFuzzDoc.h"

#include "richtext/Clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto doc = VqClipFuzzDoc();
    TvqMemClipboard memory;
    doc->SetClipboard(&memory);
    const size_t used = VqClipFuzzPlace(*doc, data, size);
    const QByteArray start = doc->SaveToBytes();
    TvqClipboard clipboard(memory);
    clipboard.SetClipboardAsBinary(
        QLatin1String(vqClipFmtPrivate),
        QByteArray(reinterpret_cast<const char*>(data + used), qsizetype(size - used)));
    try {
        doc->ClipboardPaste();
    } catch (const EvqError&) {
        if (doc->SaveToBytes() != start || doc->UndoCount() != 0)
            std::abort();
    }
    VqClipFuzzCheck(*doc, start);
    return 0;
}
