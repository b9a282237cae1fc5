// Feeds arbitrary bytes to the readers of the synchronisation folder's text files (packet header,
// device list, handshake): they raise or refuse, never crash, and what a header accepts writes
// back to a header that reads the same.

#include "core/Exception.h"
#include "sync/SyncFile.h"

#include <cstdlib>

namespace {

void Check(bool ACondition) {
    if (!ACondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const auto& [node, name] : VqParseSyncNodes(bytes))
        Check(node >= 1 && node <= 3 && !name.contains(QLatin1Char('\n')));
    if (const auto h = TSyncHandshake::Parse(bytes)) {
        const auto again = TSyncHandshake::Parse(h->Lines().join(QStringLiteral("\r\n")).toUtf8());
        Check(again && again->Owner == h->Owner && again->CRC == h->CRC);
    }
    TSyncFile header;
    try {
        header.LoadFromText(bytes);
    } catch (const EvqError&) {
        return 0;
    }
    Check(!header.ArchiveFileName.contains(QLatin1Char('/')) &&
          header.ArchiveFileName != QLatin1String(".."));
    Check(header.FileSize >= 0);
    TSyncFile back;
    try {
        back.LoadFromText(header.ToText());
    } catch (const EvqError&) {
        // A name with a line break cannot be written back as one line; anything else must.
        Check(header.ArchiveFileName.contains(QLatin1Char('\r')));
        return 0;
    }
    Check(back.ProducerID == header.ProducerID && back.Consumers == header.Consumers &&
          back.ArchiveType == header.ArchiveType && back.ArchiveFileName == header.ArchiveFileName &&
          back.CRC == header.CRC && back.SessionMap == header.SessionMap && back.FileSize == header.FileSize);
    return 0;
}
