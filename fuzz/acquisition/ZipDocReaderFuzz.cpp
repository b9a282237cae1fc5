// Feeds arbitrary bytes to the zip document reader as a Word 2007+, OpenOffice or EPub document
// (the first byte chooses). Half of the inputs are taken as the archive itself; the other half
// become the document's parts inside a well-formed archive, since a mutated archive rarely gets
// past its checksums to the XML readers. Besides crashes, reads past the end and leaks, it checks
// that no text goes beyond its bound.

#include "acquisition/ZipDocReader.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

void Require(bool ACondition) {
    if (!ACondition)
        std::abort();
}

quint32 Crc32(const QByteArray& AData) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : AData) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void Put16(QByteArray& AOut, quint32 AValue) {
    AOut += char(AValue & 0xFF);
    AOut += char((AValue >> 8) & 0xFF);
}

void Put32(QByteArray& AOut, quint32 AValue) {
    Put16(AOut, AValue & 0xFFFF);
    Put16(AOut, AValue >> 16);
}

// A stored (uncompressed) archive of the entries.
QByteArray StoredZip(const std::vector<std::pair<QByteArray, QByteArray>>& AEntries) {
    QByteArray out, directory;
    for (const auto& entry : AEntries) {
        const QByteArray& name = entry.first;
        const QByteArray& data = entry.second;
        const quint32 offset = quint32(out.size());
        const quint32 crc = Crc32(data);
        auto header = [&](QByteArray& AHeader, bool ACentral) {
            Put32(AHeader, ACentral ? 0x02014b50 : 0x04034b50);
            if (ACentral)
                Put16(AHeader, 20); // made by
            Put16(AHeader, 20);     // needed
            Put16(AHeader, 0);      // flags
            Put16(AHeader, 0);      // stored
            Put32(AHeader, 0);      // time and date
            Put32(AHeader, crc);
            Put32(AHeader, quint32(data.size()));
            Put32(AHeader, quint32(data.size()));
            Put16(AHeader, quint32(name.size()));
            Put16(AHeader, 0); // extra
            if (ACentral) {
                Put16(AHeader, 0); // comment
                Put16(AHeader, 0); // disk
                Put16(AHeader, 0); // internal attributes
                Put32(AHeader, 0); // external attributes
                Put32(AHeader, offset);
            }
            AHeader += name;
        };
        header(out, false);
        out += data;
        header(directory, true);
    }
    const quint32 start = quint32(out.size());
    out += directory;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, quint32(AEntries.size()));
    Put16(out, quint32(AEntries.size()));
    Put32(out, quint32(directory.size()));
    Put32(out, start);
    Put16(out, 0);
    return out;
}

QByteArray WrapAsParts(TvqZipDocKind AKind, const QByteArray& AInput) {
    // The input is split at its first NUL: the main part, then the summary (or first chapter).
    const qsizetype nul = AInput.indexOf('\0');
    const QByteArray main = nul < 0 ? AInput : AInput.left(nul);
    const QByteArray second = nul < 0 ? QByteArray() : AInput.mid(nul + 1);
    switch (AKind) {
    case zdkWord:
        return StoredZip({{"word/document.xml", main}, {"docProps/core.xml", second}});
    case zdkOpenDocument:
        return StoredZip({{"content.xml", main}, {"meta.xml", second}});
    case zdkEPub:
        break;
    }
    return StoredZip(
        {{"META-INF/container.xml", "<container><rootfile full-path=\"OEBPS/p.opf\"/></container>"},
         {"OEBPS/p.opf", main},
         {"OEBPS/a.xhtml", second},
         {"b.xhtml", second}});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    if (ASize == 0)
        return 0;
    const TvqZipDocKind kind = TvqZipDocKind(AData[0] % 3);
    const bool asParts = (AData[0] / 3) % 2 == 1;
    const QByteArray input(reinterpret_cast<const char*>(AData + 1), qsizetype(ASize - 1));
    const QByteArray archive = asParts ? WrapAsParts(kind, input) : input;
    // Small limits, so that the fuzzer reaches them with small inputs.
    TFileParserLimits limits;
    limits.MaxTextChars = 4096;
    limits.MaxArchiveEntries = 64;
    limits.MaxPartBytes = 256 * 1024;
    limits.MaxTotalBytes = 1024 * 1024;
    limits.MaxXmlDepth = 32;
    if (const auto doc = VqReadZipDocument(kind, archive, limits))
        Require(doc->Text.size() <= 2 * limits.MaxTextChars + 1);
    (void)VqZipAnnouncedEntries(archive);
    return 0;
}
