#include "acquisition/ZipDocReader.h"

#include "acquisition/FileParserHTML.h"

#include <QUrl>

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

// --- the archive -----------------------------------------------------------------------------------

// An archive opened read-only over bytes in memory. Every part read counts against the limits;
// once one is passed, the whole document is refused (Refused()).
class TZipArchive {
public:
    TZipArchive(const QByteArray& ABytes, const TFileParserLimits& ALimits) : FLimits(ALimits) {
        if (ABytes.size() > ALimits.MaxArchiveBytes)
            return;
        // The entry count is checked before the directory is read, so that a forged count never
        // makes the directory reader allocate for it.
        if (const auto announced = VqZipAnnouncedEntries(ABytes);
            announced && *announced > quint64(ALimits.MaxArchiveEntries))
            return;
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source =
            zip_source_buffer_create(ABytes.constData(), zip_uint64_t(ABytes.size()), 0, &error);
        if (source) {
            FZip = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (!FZip)
                zip_source_free(source);
        }
        zip_error_fini(&error);
        if (FZip && zip_get_num_entries(FZip, 0) > ALimits.MaxArchiveEntries) {
            zip_discard(FZip);
            FZip = nullptr;
        }
    }
    ~TZipArchive() {
        if (FZip)
            zip_discard(FZip);
    }
    TZipArchive(const TZipArchive&) = delete;
    TZipArchive& operator=(const TZipArchive&) = delete;

    bool IsOpen() const { return FZip != nullptr && !FRefused; }
    bool Refused() const { return FRefused; }

    bool Has(const QString& AName) const {
        return FZip && zip_name_locate(FZip, AName.toUtf8().constData(), 0) >= 0;
    }

    // The inflated bytes of entry AName; none when it is missing, unreadable (damaged,
    // encrypted) or over a limit (which also refuses the document).
    std::optional<QByteArray> Read(const QString& AName) {
        if (!IsOpen())
            return std::nullopt;
        const zip_int64_t index = zip_name_locate(FZip, AName.toUtf8().constData(), 0);
        if (index < 0)
            return std::nullopt;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(FZip, zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
            (st.size > zip_uint64_t(FLimits.MaxPartBytes) ||
             FTotal + qint64(st.size) > FLimits.MaxTotalBytes)) {
            FRefused = true;
            return std::nullopt;
        }
        zip_file_t* file = zip_fopen_index(FZip, zip_uint64_t(index), 0);
        if (!file)
            return std::nullopt;
        // The stated size is not trusted: the count stops at the limits whatever the header says.
        QByteArray data;
        constexpr qint64 ChunkBytes = 64 * 1024;
        for (;;) {
            const qsizetype at = data.size();
            data.resize(at + ChunkBytes);
            const zip_int64_t got = zip_fread(file, data.data() + at, zip_uint64_t(ChunkBytes));
            if (got < 0) {
                zip_fclose(file);
                return std::nullopt;
            }
            data.resize(at + got);
            FTotal += got;
            if (data.size() > FLimits.MaxPartBytes || FTotal > FLimits.MaxTotalBytes) {
                zip_fclose(file);
                FRefused = true;
                return std::nullopt;
            }
            if (got == 0)
                break;
        }
        zip_fclose(file);
        return data;
    }

private:
    const TFileParserLimits& FLimits;
    zip_t* FZip = nullptr;
    qint64 FTotal = 0;
    bool FRefused = false;
};

// --- XML -------------------------------------------------------------------------------------------

// The name without its namespace prefix: documents bind their namespaces to prefixes of their
// choosing, so only the local name is compared.
const char* LocalName(const pugi::xml_node& ANode) {
    const char* local = ANode.name();
    for (const char* c = local; *c; ++c)
        if (*c == ':')
            local = c + 1;
    return local;
}

bool Is(const pugi::xml_node& ANode, const char* ALocalName) {
    return ANode.type() == pugi::node_element && std::strcmp(LocalName(ANode), ALocalName) == 0;
}

struct TXml {
    QByteArray Bytes; // pugixml parses in place: the document points into it
    pugi::xml_document Doc;
};

// A parsed part; none when it is missing, malformed or nested deeper than the limit.
std::unique_ptr<TXml> LoadXml(TZipArchive& AArchive, const QString& AName, const TFileParserLimits& ALimits) {
    auto bytes = AArchive.Read(AName);
    if (!bytes)
        return nullptr;
    auto xml = std::make_unique<TXml>();
    xml->Bytes = std::move(*bytes);
    const pugi::xml_parse_result parsed = xml->Doc.load_buffer_inplace(
        xml->Bytes.data(), size_t(xml->Bytes.size()), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed)
        return nullptr;
    // The depth is checked without recursion, before anything walks the tree.
    int depth = 0;
    pugi::xml_node node = xml->Doc.first_child();
    while (node) {
        if (node.first_child()) {
            node = node.first_child();
            if (++depth > ALimits.MaxXmlDepth)
                return nullptr;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node)
            node = node.next_sibling();
    }
    return xml;
}

// Walks the tree below ARoot in document order without recursion. AEnter(node) is called for
// each element and text node and returns whether to go inside; ALeave(node) after an element's
// children.
template <class TEnter, class TLeave>
void Walk(const pugi::xml_node& ARoot, TEnter AEnter, TLeave ALeave) {
    pugi::xml_node node = ARoot.first_child();
    while (node) {
        if (AEnter(node) && node.first_child()) {
            node = node.first_child();
            continue;
        }
        if (node.type() == pugi::node_element)
            ALeave(node);
        while (node != ARoot && !node.next_sibling()) {
            node = node.parent();
            if (node != ARoot)
                ALeave(node);
        }
        node = node == ARoot ? pugi::xml_node() : node.next_sibling();
    }
}

bool IsText(const pugi::xml_node& ANode) {
    return ANode.type() == pugi::node_pcdata || ANode.type() == pugi::node_cdata;
}

// All the text below ANode, trimmed.
QString TextOf(const pugi::xml_node& ANode) {
    QByteArray out;
    Walk(
        ANode,
        [&](const pugi::xml_node& n) {
            if (IsText(n))
                out += n.value();
            return true;
        },
        [](const pugi::xml_node&) {});
    return QString::fromUtf8(out).trimmed();
}

// The first element named ALocalName below ARoot, in document order.
pugi::xml_node FindFirst(const pugi::xml_node& ARoot, const char* ALocalName) {
    pugi::xml_node found;
    Walk(
        ARoot,
        [&](const pugi::xml_node& n) {
            if (!found && Is(n, ALocalName))
                found = n;
            return !found;
        },
        [](const pugi::xml_node&) {});
    return found;
}

// The texts of the direct children of AParent named ALocalName, joined with ", ".
QString ChildTexts(const pugi::xml_node& AParent, const char* ALocalName) {
    QStringList values;
    for (const pugi::xml_node& c : AParent.children())
        if (Is(c, ALocalName))
            if (const QString v = TextOf(c); !v.isEmpty())
                values << v;
    return values.join(QStringLiteral(", "));
}

// Gathers a document's text a line at a time, up to a bound.
class TTextLines {
public:
    explicit TTextLines(qsizetype AMaxChars) : FMaxChars(AMaxChars) {}
    void Append(const char* AText) {
        if (!Full() && FLine.size() < FMaxChars)
            FLine += AText;
    }
    // Text in which white space is layout, not content: each run of it reads as one blank.
    void AppendCollapsed(const char* AText) {
        if (Full() || FLine.size() >= FMaxChars)
            return;
        for (const char* c = AText; *c; ++c) {
            if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') {
                if (!FLine.isEmpty() && !FLine.endsWith(' '))
                    FLine += ' ';
            } else {
                FLine += *c;
            }
        }
    }
    void Append(char AChar, int ACount = 1) {
        if (!Full() && FLine.size() < FMaxChars)
            FLine.append(qsizetype(ACount), AChar);
    }
    void EndLine() {
        if (FLine.isEmpty())
            return;
        if (!Full()) {
            FText += QString::fromUtf8(FLine).left(FMaxChars - FText.size());
            FText += QLatin1Char('\n');
        }
        FLine.clear();
    }
    void AppendText(const QString& AText) {
        EndLine();
        if (!Full())
            FText += AText.left(FMaxChars - FText.size());
        if (!FText.isEmpty() && !FText.endsWith(QLatin1Char('\n')))
            FText += QLatin1Char('\n');
    }
    bool Full() const { return FText.size() >= FMaxChars; }
    QString Take() {
        EndLine();
        return std::move(FText);
    }

private:
    qsizetype FMaxChars;
    QByteArray FLine;
    QString FText;
};

// --- Word 2007+ ------------------------------------------------------------------------------------

void ReadCoreProperties(TZipArchive& AArchive, const QString& AName, const TFileParserLimits& ALimits,
                        TvqZipDocContent& AContent) {
    const auto xml = LoadXml(AArchive, AName, ALimits);
    if (!xml)
        return;
    const pugi::xml_node root = xml->Doc.document_element();
    AContent.Title = ChildTexts(root, "title");
    AContent.Author = ChildTexts(root, "creator");
    AContent.Description = ChildTexts(root, "description");
    AContent.Keywords = ChildTexts(root, "keywords");
    if (AContent.Keywords.isEmpty())
        AContent.Keywords = ChildTexts(root, "subject");
}

bool ReadWord(TZipArchive& AArchive, const TFileParserLimits& ALimits, TvqZipDocContent& AContent) {
    const auto xml = LoadXml(AArchive, QStringLiteral("word/document.xml"), ALimits);
    if (!xml)
        return false;
    TTextLines lines(2 * ALimits.MaxTextChars);
    // Every node of a long document passes here: each name is looked at once.
    auto inRun = [](const pugi::xml_node& ANode) {
        return Is(ANode.parent(), "r");
    };
    Walk(
        xml->Doc,
        [&](const pugi::xml_node& n) {
            if (IsText(n)) {
                // Only the text runs: deleted text and field codes live in other elements.
                if (Is(n.parent(), "t"))
                    lines.Append(n.value());
                return false;
            }
            const char* name = LocalName(n);
            switch (name[0]) {
            case 'p':
                if (name[1] == 0)
                    lines.EndLine(); // a paragraph inside another one (a text box) gets a line of its own
                break;
            // Tabs and breaks count inside runs only (paragraph properties list tab stops too).
            case 't':
                if (std::strcmp(name, "tab") == 0 && inRun(n))
                    lines.Append('\t');
                break;
            case 'b':
            case 'c':
                if (name[1] == 'r' && name[2] == 0 && inRun(n))
                    lines.EndLine();
                break;
            case 'F':
                // Alternate content repeats its text for older readers.
                return std::strcmp(name, "Fallback") != 0;
            default:
                break;
            }
            return true;
        },
        [&](const pugi::xml_node& n) {
            const char* name = LocalName(n);
            if (name[0] == 'p' && name[1] == 0)
                lines.EndLine();
        });
    AContent.Text = lines.Take();
    ReadCoreProperties(AArchive, QStringLiteral("docProps/core.xml"), ALimits, AContent);
    return true;
}

// --- OpenOffice text -------------------------------------------------------------------------------

bool ReadOpenDocument(TZipArchive& AArchive, const TFileParserLimits& ALimits, TvqZipDocContent& AContent) {
    const auto xml = LoadXml(AArchive, QStringLiteral("content.xml"), ALimits);
    if (!xml)
        return false;
    TTextLines lines(2 * ALimits.MaxTextChars);
    int inParagraph = 0;
    Walk(
        xml->Doc,
        [&](const pugi::xml_node& n) {
            if (IsText(n)) {
                if (inParagraph > 0)
                    lines.AppendCollapsed(n.value());
                return false;
            }
            if (Is(n, "p") || Is(n, "h")) {
                lines.EndLine();
                ++inParagraph;
            } else if (Is(n, "s")) {
                const int count = n.attribute("text:c").as_int(1);
                lines.Append(' ', std::clamp(count, 1, 1000));
            } else if (Is(n, "tab")) {
                lines.Append('\t');
            } else if (Is(n, "line-break")) {
                lines.EndLine();
            }
            // Deleted text of tracked changes is no part of the document.
            return !Is(n, "tracked-changes");
        },
        [&](const pugi::xml_node& n) {
            if (Is(n, "p") || Is(n, "h")) {
                lines.EndLine();
                --inParagraph;
            }
        });
    AContent.Text = lines.Take();

    if (const auto meta = LoadXml(AArchive, QStringLiteral("meta.xml"), ALimits)) {
        const pugi::xml_node props = FindFirst(meta->Doc, "meta");
        AContent.Title = ChildTexts(props, "title");
        AContent.Author = ChildTexts(props, "creator");
        if (AContent.Author.isEmpty())
            AContent.Author = ChildTexts(props, "initial-creator");
        AContent.Description = ChildTexts(props, "description");
        AContent.Keywords = ChildTexts(props, "keyword");
        if (AContent.Keywords.isEmpty())
            AContent.Keywords = ChildTexts(props, "subject");
    }
    return true;
}

// --- EPub ------------------------------------------------------------------------------------------

// AHref (relative, percent-encoded, maybe with a fragment) resolved against the folder ABase of
// the archive; empty when it leaves the archive or is an absolute address.
QString ResolveInside(const QString& ABase, const QString& AHref) {
    QString href = AHref;
    if (const qsizetype hash = href.indexOf(QLatin1Char('#')); hash >= 0)
        href.truncate(hash);
    href = QUrl::fromPercentEncoding(href.toUtf8());
    if (href.isEmpty() || href.contains(QLatin1String("://")) || href.startsWith(QLatin1Char('/')) ||
        href.contains(QLatin1Char('\\')))
        return {};
    QStringList parts = ABase.isEmpty() ? QStringList() : ABase.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : href.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts << part;
    }
    return parts.join(QLatin1Char('/'));
}

bool ReadEPub(TZipArchive& AArchive, const TFileParserLimits& ALimits, TvqZipDocContent& AContent) {
    QString opfPath;
    if (const auto container = LoadXml(AArchive, QStringLiteral("META-INF/container.xml"), ALimits))
        opfPath = ResolveInside(
            QString(),
            QString::fromUtf8(FindFirst(container->Doc, "rootfile").attribute("full-path").value()));
    if (opfPath.isEmpty())
        return false;
    const auto opf = LoadXml(AArchive, opfPath, ALimits);
    if (!opf)
        return false;
    const QString base =
        opfPath.contains(QLatin1Char('/')) ? opfPath.left(opfPath.lastIndexOf(QLatin1Char('/'))) : QString();

    const pugi::xml_node metadata = FindFirst(opf->Doc, "metadata");
    AContent.Title = TextOf(FindFirst(metadata, "title"));
    AContent.Author = ChildTexts(metadata, "creator");
    AContent.Description = ChildTexts(metadata, "description");
    AContent.Keywords = ChildTexts(metadata, "subject");

    std::map<QByteArray, QString> manifest; // id -> resolved entry name
    for (const pugi::xml_node& item : FindFirst(opf->Doc, "manifest").children())
        if (Is(item, "item"))
            manifest.emplace(QByteArray(item.attribute("id").value()),
                             ResolveInside(base, QString::fromUtf8(item.attribute("href").value())));

    TTextLines lines(2 * ALimits.MaxTextChars);
    for (const pugi::xml_node& ref : FindFirst(opf->Doc, "spine").children()) {
        if (!Is(ref, "itemref") || lines.Full())
            continue;
        const auto it = manifest.find(QByteArray(ref.attribute("idref").value()));
        if (it == manifest.end() || it->second.isEmpty())
            continue;
        const auto bytes = AArchive.Read(it->second);
        if (AArchive.Refused())
            return false;
        if (bytes)
            lines.AppendText(TFileParserHTML::BodyText(TFileParserHTML::DecodeHTML(*bytes)));
    }
    AContent.Text = lines.Take();
    return true;
}

quint32 ReadLE32(const char* AData) {
    const auto* b = reinterpret_cast<const unsigned char*>(AData);
    return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

} // namespace

std::optional<quint64> VqZipAnnouncedEntries(const QByteArray& AArchive) {
    // The end record is the last 22 bytes, or followed by a comment of up to 65,535 bytes.
    constexpr qsizetype EndRecordSize = 22;
    const qsizetype n = AArchive.size();
    const char* d = AArchive.constData();
    for (qsizetype at = n - EndRecordSize; at >= 0 && at >= n - EndRecordSize - 65535; --at) {
        if (std::memcmp(d + at, "PK\x05\x06", 4) != 0)
            continue;
        const quint16 entries = quint16(quint8(d[at + 10]) | quint8(d[at + 11]) << 8);
        if (entries != 0xFFFF)
            return entries;
        // A zip64 archive: its locator, just before, points to the zip64 end record.
        if (at < 20 || std::memcmp(d + at - 20, "PK\x06\x07", 4) != 0)
            return std::nullopt;
        const quint64 offset = quint64(ReadLE32(d + at - 20 + 8)) | quint64(ReadLE32(d + at - 20 + 12)) << 32;
        if (offset > quint64(n) || quint64(n) - offset < 56 || std::memcmp(d + offset, "PK\x06\x06", 4) != 0)
            return std::nullopt;
        return quint64(ReadLE32(d + offset + 32)) | quint64(ReadLE32(d + offset + 36)) << 32;
    }
    return std::nullopt;
}

std::optional<TvqZipDocContent> VqReadZipDocument(TvqZipDocKind AKind, const QByteArray& AArchive,
                                                  const TFileParserLimits& ALimits) {
    TZipArchive archive(AArchive, ALimits);
    if (!archive.IsOpen())
        return std::nullopt;
    TvqZipDocContent content;
    bool read = false;
    switch (AKind) {
    case zdkWord:
        read = ReadWord(archive, ALimits, content);
        break;
    case zdkOpenDocument:
        read = ReadOpenDocument(archive, ALimits, content);
        break;
    case zdkEPub:
        read = ReadEPub(archive, ALimits, content);
        break;
    }
    if (!read || archive.Refused())
        return std::nullopt;
    return content;
}
