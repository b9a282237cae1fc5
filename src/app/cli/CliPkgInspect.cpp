/*
 * Decodes a note package file into JSON without opening a library: the file is memory-mapped and
 * TPkgDecoder reads its fields in their fixed order. A package is a header, a count of notes and a
 * zero end marker. Each note carries its object record, type, tag paths, creator and picture
 * records, skills, an optional attached file and two lists of nested notes with their link
 * records. Any deviation from this layout raises a stream error.
 */
#include "app/cli/CliPkgInspect.h"

#include "core/Exception.h"
#include "model/AuthorDO.h"
#include "model/DicImgDO.h"
#include "model/NoteDO.h"
#include "model/NoteLinkDO.h"
#include "persistence/NumText.h"
#include "persistence/ObjStream.h"

#include <QFile>

namespace {

using json = nlohmann::ordered_json;

class TPkgDecoder {
public:
    explicit TPkgDecoder(TvqStreamReader& AReader) : R(AReader) {}

    json File() {
        json out;
        out["format"] = "kbn";
        out["signature"] = R.ReadText().toStdString();
        out["version"] = R.ReadInteger();
        out["description"] = R.ReadText().toStdString();
        const int64_t n = Count();
        auto notes = json::array();
        for (int64_t i = 0; i < n; ++i)
            notes.push_back(Note(0));
        out["notes"] = notes;
        if (R.ReadTagByte() != 0)
            throw EvqStreamError("Missing end marker");
        return out;
    }

private:
    // Bounds each count by the bytes left, so a corrupt count fails at once instead of driving a
    // loop far past the data.
    int64_t Count() {
        const int64_t n = R.ReadInteger();
        if (n < 0 || uint64_t(n) > R.Remaining())
            throw EvqStreamError("Count beyond the end of the stream");
        return n;
    }

    // An object record, its values named by the class's properties; null for "no record".
    json Record(const TvqDOClassInfo& AClass) {
        uint64_t key;
        TvqDOState state;
        // False means the head says there is no record; that position then holds JSON null.
        if (!VqReadRecordHead(R, key, state))
            return nullptr;
        json out;
        out["key"] = VqUIntToText(key).toStdString();
        out["state"] = int(state);
        // Deleted records end after the head: no property map or values follow.
        if (state == dosDeletedVirtual || state == dosDeletedPhysical)
            return out;
        // Bit i of the map says property i of the class is stored, and values follow in property
        // order, e.g. map 5 (binary 101) means properties 0 and 2.
        const uint64_t map = uint64_t(R.ReadInteger());
        json values;
        for (int i = 0; i < AClass.PropCount(); ++i) {
            if (!(map & (uint64_t(1) << i)))
                continue;
            const TvqDOProp& p = AClass.Prop(i);
            switch (p.DataType) {
            case ftLargeint:
                // Large integers are written as decimal text so the full 64-bit value survives
                // JSON readers that use doubles.
                values[p.Name.toStdString()] = VqUIntToText(uint64_t(R.ReadInt64())).toStdString();
                break;
            case ftInteger:
                values[p.Name.toStdString()] = R.ReadInteger();
                break;
            case ftWideString:
                values[p.Name.toStdString()] = R.ReadText().toStdString();
                break;
            case ftFloat:
                values[p.Name.toStdString()] = R.ReadFloat();
                break;
            case ftBlob:
                values[p.Name.toStdString()] = R.ReadBlob().toBase64().toStdString();
                break;
            default:
                throw EvqStreamError("Unsupported property type");
            }
        }
        out["values"] = values;
        return out;
    }

    json Note(int ALevel) {
        json out;
        out["note"] = Record(TNote::ClassInfo());
        out["type"] = R.ReadText().toStdString();
        auto tags = json::array();
        for (int64_t i = 0, n = Count(); i < n; ++i)
            tags.push_back(R.ReadText().toStdString());
        out["tags"] = tags;
        out["creator"] = Record(TAuthor::ClassInfo());
        out["picture"] = Record(TDicImg::ClassInfo());
        auto skills = json::array();
        for (int64_t i = 0, n = Count(); i < n; ++i) {
            json s;
            s["tag"] = R.ReadText().toStdString();
            s["level"] = R.ReadInteger();
            skills.push_back(s);
        }
        out["skills"] = skills;
        // The attached-file flag is a Boolean tag byte, 0x08 or 0x09; only 0x09 is followed by a
        // blob, and only its length is reported.
        const uint8_t flag = R.ReadTagByte();
        if (flag != 0x08 && flag != 0x09)
            throw EvqStreamError("Not a Boolean");
        if (flag == 0x09) {
            size_t len = 0;
            R.ReadBlobView(len);
            out["fileSize"] = len;
        }
        for (const char* name : {"linkedResources", "relatedNotes"}) {
            auto list = json::array();
            const int64_t n = Count();
            // Nested notes may not carry nested notes of their own: at level 1 any non-zero count
            // raises.
            if (n > 0 && ALevel > 0)
                throw EvqStreamError("Nested records go one level deep");
            for (int64_t i = 0; i < n; ++i) {
                json pair;
                pair["note"] = Note(ALevel + 1);
                pair["link"] = Record(TNoteLink::ClassInfo());
                list.push_back(pair);
            }
            out[name] = list;
        }
        return out;
    }

    TvqStreamReader& R;
};

} // namespace

json VqPackageToJson(const QString& APath) {
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        throw EvqError("Cannot read " + APath.toStdString() + ": " + f.errorString().toStdString());
    const qint64 size = f.size();
    // An empty file is not mapped; the reader gets a null pointer with size zero.
    const uchar* data = size > 0 ? f.map(0, size) : nullptr;
    if (size > 0 && !data)
        throw EvqError("Cannot read " + APath.toStdString() + ": " + f.errorString().toStdString());
    TvqStreamReader r(reinterpret_cast<const char*>(data), size_t(size));
    return TPkgDecoder(r).File();
}
