/*
 * Turns two kinds of sync file into JSON for inspection. A data file holds a table name and a
 * record head; unless the record is deleted, a property map follows, then tagged values read until
 * the end of the buffer. A header file holds name=value lines, with Consumers as a semicolon list
 * of integers.
 */
#include "app/cli/CliSyncInspect.h"

#include "core/Exception.h"
#include "persistence/DataObjectDO.h"
#include "persistence/NumText.h"
#include "persistence/ObjStream.h"

#include <QString>
#include <QStringList>

namespace {

// One tagged value, as its encoding names it.
nlohmann::ordered_json ValueToJson(TvqStreamReader& AReader, const QByteArray& ABytes) {
    // The tag byte is peeked from the raw bytes at the reader's position without advancing the
    // reader, so each Read call below starts at the tag.
    const auto tag = uint8_t(ABytes.at(qsizetype(AReader.Position())));
    nlohmann::ordered_json v;
    switch (tag) {
    case vsInt8:
    case vsInt16:
    case vsInt32:
        v["int"] = AReader.ReadInteger();
        break;
    case vsInt64:
        v["int64"] = AReader.ReadInt64();
        break;
    case vsString:
    case vsLString:
    case vsWString:
    case vsUTF8String:
        v["text"] = AReader.ReadText().toStdString();
        break;
    case vsDouble:
    case vsExtended:
        v["float"] = AReader.ReadFloat();
        break;
    case vsDate:
        // Dates keep their floating-point encoding; no conversion to calendar form is made.
        v["date"] = AReader.ReadFloat();
        break;
    case vsBinary: {
        const QByteArray b = AReader.ReadBlob();
        v["blob"] = b.toBase64().toStdString();
        v["size"] = b.size();
        break;
    }
    default:
        // Any tag not listed stops decoding of the whole file.
        throw EvqStreamError("Unknown value tag " + std::to_string(tag));
    }
    return v;
}

} // namespace

nlohmann::ordered_json VqSyncDataFileToJson(const QByteArray& ABytes) {
    TvqStreamReader r(ABytes);
    nlohmann::ordered_json out;
    out["format"] = "sdo";
    out["table"] = r.ReadText().toStdString();
    uint64_t key = 0;
    TvqDOState state = dosNew;
    if (!VqReadRecordHead(r, key, state))
        throw EvqStreamError("Invalid object key");
    out["key"] = VqUIntToText(key).toStdString();
    out["state"] = int(state);
    if (state == dosDeletedVirtual || state == dosDeletedPhysical)
        return out;
    // Unlike the package decoder, values are not matched to property names here; the map is
    // reported as a plain integer.
    out["map"] = r.ReadInteger();
    auto values = nlohmann::ordered_json::array();
    while (!r.AtEnd())
        values.push_back(ValueToJson(r, ABytes));
    out["values"] = values;
    return out;
}

nlohmann::ordered_json VqSyncHeaderToJson(const QByteArray& ABytes) {
    nlohmann::ordered_json out;
    out["format"] = "sdh";
    for (const QByteArray& raw : ABytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without '=' or starting with it is rejected, e.g. "=x" or "abc"; text after the
        // first '=' is the value, even when it holds more '='.
        if (eq <= 0)
            throw EvqError("Not a header line: " + line.toStdString());
        const QString name = line.left(eq), value = line.mid(eq + 1);
        if (name == QLatin1String("Consumers")) {
            auto list = nlohmann::ordered_json::array();
            for (const QString& c : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                list.push_back(c.toInt());
            out[name.toStdString()] = list;
        } else {
            out[name.toStdString()] = value.toStdString();
        }
    }
    return out;
}
