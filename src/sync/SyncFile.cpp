/*
 * Reads and writes the small text files of the synchronisation folder: packet headers as key=value
 * lines, the two-number handshake and the numbered node list. Every write goes through
 * VqReplaceSyncFile, which writes a temporary sibling and renames it over the target. Every read
 * goes through VqReadSyncTextLines, which decodes and drops blank lines. TSyncFile parses a header
 * into its fields and raises on missing or out-of-range values or on a data file name with a path;
 * ToText writes the same keys back, so Load after Save gives the same fields. Save retries a
 * failing replace, pausing through Wait or, when Wait is empty, a thread sleep.
 */
#include "sync/SyncFile.h"

#include "core/Exception.h"
#include "core/FileOps.h"
#include "core/TextDecode.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <cstdio>

namespace {

// Save makes up to this many attempts with the pause below between them: 99 pauses of 10 ms, about
// a second, before it raises.
constexpr int vqWriteAttempts = 100;
constexpr int vqWriteRetryMs = 10;
// A header is a few hundred bytes; anything far larger is not one.
constexpr qint64 vqMaxSmallFile = 64 * 1024;

// Only sftGlobal writes "Global"; any other value writes "Delta". These are the only two spellings
// LoadFromText accepts.
QString ArchiveTypeName(TSyncFileType AType) {
    return AType == sftGlobal ? QStringLiteral("Global") : QStringLiteral("Delta");
}

// A data file name must stay inside the folder: a header naming "../x" would make this device
// read, check or delete a file anywhere.
bool IsPlainFileName(const QString& AName) {
    // Rejects the empty name, "." and "..", and any name holding a slash, a backslash, a colon or
    // a NUL character, so "a/b", "C:x" and "..\x" fail while "a..b" passes.
    return !AName.isEmpty() && AName != QLatin1String(".") && AName != QLatin1String("..") &&
           !AName.contains(QLatin1Char('/')) && !AName.contains(QLatin1Char('\\')) &&
           !AName.contains(QLatin1Char(':')) && !AName.contains(QChar(0));
}

// Every malformed header that is not one of the two more specific cases ends here, so callers see
// one message for all of them.
[[noreturn]] void Corrupt() {
    throw EvqError("Corrupt synchronization header");
}

// Surrounding spaces are trimmed first; any other text that is not an integer sets *AOk to false
// and yields 0.
int64_t ToInt64(const QString& AText, bool* AOk) {
    return AText.trimmed().toLongLong(AOk);
}

} // namespace

// Whole days since the epoch plus the fraction of the UTC day. Noon UTC on 31 December 1899 gives
// 1 + 43200000 / 86400000 = 1.5. The time is converted to UTC first, so devices in different zones
// agree.
double VqUtcDays(const QDateTime& ATime) {
    static const QDate epoch(1899, 12, 30);
    const QDateTime utc = ATime.toUTC();
    return double(epoch.daysTo(utc.date())) + double(utc.time().msecsSinceStartOfDay()) / 86400000.0;
}

// Splitting on LF and chopping one trailing CR reads both CR LF and LF files. A line holding only
// spaces is dropped, but kept lines keep their spaces; each caller trims as it needs.
QStringList VqReadSyncTextLines(const QByteArray& AData) {
    QStringList out;
    for (QString line : VqText::DecodeUtf8OrWindows1252(AData).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            out << line;
    }
    return out;
}

// The ".tmp" suffix is one that VqIsReplicatorFile matches, so a leftover temporary file is never
// taken for a packet.
QString VqSyncTempPath(const QString& APath) {
    return APath + QStringLiteral(".tmp");
}

bool VqReplaceSyncFile(const QString& APath, const QByteArray& AData, bool AFlush,
                       const QDateTime& AModified) {
    VqFileStep();
    const QString temp = VqSyncTempPath(APath);
    QFile f(temp);
    // When the temporary file cannot be opened, nothing has been written and APath keeps its old
    // content.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Success needs every byte written and Qt's buffer flushed. With AFlush the handle is also
    // passed to VqSyncFile before the rename.
    bool ok = f.write(AData) == AData.size() && f.flush();
    if (ok && AFlush)
        ok = VqSyncFile(f.handle());
    // The time is set on the still-open temporary file, so the renamed file carries it. A failure
    // to set it does not fail the write.
    if (ok && AModified.isValid())
        f.setFileTime(AModified, QFileDevice::FileModificationTime);
    f.close();
    // rename(2) replaces the old file in one step: a reader sees the old file or the new one.
    if (!ok || std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(APath).constData()) != 0) {
        // On any failure the temporary file is removed, so APath keeps its previous content and no
        // ".tmp" stays behind.
        QFile::remove(temp);
        return false;
    }
    return true;
}

// Every line, the last included, ends in CR LF. Unlike header saves, these writes always pass
// AFlush.
bool VqWriteSyncTextFile(const QString& APath, const QStringList& ALines) {
    QByteArray data;
    for (const QString& l : ALines)
        data += l.toUtf8() + "\r\n";
    return VqReplaceSyncFile(APath, data, true);
}

// Matches a leading dot or tilde, a ".tmp" or ".part" suffix in any case, and the two
// conflict-copy markers. For example "x.sdh.tmp" and "~x.sdh" return true, while "x.sdh" returns
// false.
bool VqIsReplicatorFile(const QString& AFileName) {
    return AFileName.startsWith(QLatin1Char('.')) || AFileName.startsWith(QLatin1Char('~')) ||
           AFileName.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive) ||
           AFileName.endsWith(QLatin1String(".part"), Qt::CaseInsensitive) ||
           AFileName.contains(QLatin1String(".sync-conflict-")) ||
           AFileName.contains(QLatin1String(" (conflicted copy "));
}

// --- TSyncFile ----------------------------------------------------------------------------------

void TSyncFile::Load() {
    // A file that cannot be opened, or is larger than 64 KiB, raises the corrupt-header error
    // before anything is read.
    QFile f(FullPath);
    if (!f.open(QIODevice::ReadOnly) || f.size() > vqMaxSmallFile)
        Corrupt();
    LoadFromText(f.readAll());
}

void TSyncFile::LoadFromText(const QByteArray& AData) {
    // Keys are lowercased, so "producer=" and "Producer=" are the same key; a later duplicate line
    // replaces an earlier one.
    std::map<QString, QString> values;
    for (const QString& line : VqReadSyncTextLines(AData)) {
        const int eq = line.indexOf(QLatin1Char('='));
        // -1 (no '=') and 0 (an empty key before '=') both skip the line.
        if (eq <= 0)
            continue;
        values[line.left(eq).trimmed().toLower()] = line.mid(eq + 1).trimmed();
    }
    // The asked-for name is lowercased too, to match the stored keys.
    auto value = [&](const char* AName) -> std::optional<QString> {
        auto it = values.find(QString::fromLatin1(AName).toLower());
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
    bool ok = false;

    const auto producer = value("Producer");
    if (!producer)
        Corrupt();
    // Producer is required and must fit an int32_t: both "Producer=abc" and "Producer=3000000000"
    // raise.
    const int64_t p = ToInt64(*producer, &ok);
    if (!ok || p < INT32_MIN || p > INT32_MAX)
        Corrupt();
    ProducerID = int32_t(p);

    // The slots are reset first, so loading into an object that already held consumers does not
    // keep the old ones.
    ClearConsumers();
    if (const auto consumers = value("Consumers")) {
        int slot = 0;
        // The empty part after ToText's final ';' is skipped: "2;3;" fills slots with 2 and 3.
        // Duplicates are not merged, so "2;2;" takes two slots.
        for (const QString& part : consumers->split(QLatin1Char(';'))) {
            if (part.trimmed().isEmpty())
                continue;
            const int64_t c = ToInt64(part, &ok);
            if (!ok || c < INT32_MIN || c > INT32_MAX)
                Corrupt();
            if (c < 0)
                continue; // an empty slot written out by some other writer
            // A fourth non-negative id raises, since only three slots exist.
            if (slot >= MaxConsumers)
                throw EvqError("Too many registered consumers");
            Consumers[size_t(slot++)] = int32_t(c);
        }
    }

    // The value is compared case-sensitively, unlike the keys. A missing ArchiveType reads as
    // empty and raises.
    const QString type = value("ArchiveType").value_or(QString());
    if (type == QLatin1String("Delta"))
        ArchiveType = sftDelta;
    else if (type == QLatin1String("Global"))
        ArchiveType = sftGlobal;
    else
        throw EvqError("Unknown sync archive type");

    // A missing name reads as empty, which IsPlainFileName rejects.
    ArchiveFileName = value("ArchiveFileName").value_or(QString());
    if (!IsPlainFileName(ArchiveFileName))
        Corrupt();

    // The optional fields fall back to defaults when absent: Timestamp 0, CRC 0, SessionMap all
    // bits set, FileSize 0.
    Timestamp = 0;
    if (const auto ts = value("Timestamp")) {
        Timestamp = ts->toDouble(&ok);
        if (!ok || !std::isfinite(Timestamp))
            Corrupt();
    }
    CRC = 0;
    if (const auto crc = value("CRC")) {
        const int64_t c = ToInt64(*crc, &ok);
        if (!ok || c < INT32_MIN || c > INT32_MAX)
            Corrupt();
        CRC = int32_t(c);
    }
    // ToText writes the map as a signed number, so a map with the top bit set comes back negative
    // (all bits set is "-1"), and the signed parse restores the same bits. The unsigned parse
    // accepts values above INT64_MAX.
    SessionMap = ~uint64_t(0);
    if (const auto map = value("SessionMap"); map && !map->isEmpty()) {
        const int64_t m = ToInt64(*map, &ok);
        if (ok)
            SessionMap = uint64_t(m);
        else if (const uint64_t u = map->toULongLong(&ok); ok)
            SessionMap = u;
        else
            Corrupt();
    }
    FileSize = 0;
    // A negative size raises; an absent or empty value keeps 0, which means the size is not
    // checked.
    if (const auto size = value("FileSize"); size && !size->isEmpty()) {
        FileSize = ToInt64(*size, &ok);
        if (!ok || FileSize < 0)
            Corrupt();
    }
}

QByteArray TSyncFile::ToText() const {
    QString consumers;
    // Only non-negative slots are written, each followed by ';'. Slots {2, -1, 3} give "2;3;", and
    // empty slots give "Consumers=", which LoadFromText reads as none.
    for (int32_t c : Consumers)
        if (c >= 0)
            consumers += QString::number(c) + QLatin1Char(';');
    const QStringList lines = {
        QStringLiteral("Producer=") + QString::number(ProducerID),
        QStringLiteral("Consumers=") + consumers,
        QStringLiteral("ArchiveType=") + ArchiveTypeName(ArchiveType),
        QStringLiteral("ArchiveFileName=") + ArchiveFileName,
        // "." whatever the locale; 15 digits keep a tenth of a millisecond and never need an exponent.
        QStringLiteral("Timestamp=") + QString::number(Timestamp, 'g', 15),
        QStringLiteral("CRC=") + QString::number(CRC),
        QStringLiteral("SessionMap=") + QString::number(int64_t(SessionMap)),
        QStringLiteral("FileSize=") + QString::number(FileSize),
    };
    // Same UTF-8 and CR LF form that VqWriteSyncTextFile writes.
    QByteArray out;
    for (const QString& l : lines)
        out += l.toUtf8() + "\r\n";
    return out;
}

void TSyncFile::Save(double ADays, const QDateTime& AModified) {
    // Timestamp is set before serialising and stays set even when every attempt fails.
    Timestamp = ADays;
    const QByteArray data = ToText();
    for (int attempt = 1; attempt <= vqWriteAttempts; ++attempt) {
        // No flush per header: a save of thousands of objects would wait on the disk for each.
        // Whoever writes headers flushes the folder once before the write that relies on them
        // (the handshake, the end of the applied list).
        if (VqReplaceSyncFile(FullPath, data, false, AModified))
            return;
        // There is no pause after the last attempt.
        if (attempt < vqWriteAttempts) {
            // Wait lets the owner replace the sleep; TSyncMgr gives its own Sleep.
            if (Wait)
                Wait(vqWriteRetryMs);
            else
                QThread::msleep(vqWriteRetryMs);
        }
    }
    throw EvqError("Could not save the synchronization file");
}

void TSyncFile::AddConsumer(int32_t ANode) {
    // Marking a node twice does not use a second slot; otherwise the first negative slot is
    // reused.
    if (WasConsumedBy(ANode))
        return;
    for (auto& c : Consumers)
        if (c < 0) {
            c = ANode;
            return;
        }
    throw EvqError("Too many consumers");
}

bool TSyncFile::WasConsumedBy(int32_t ANode) const {
    return std::find(Consumers.begin(), Consumers.end(), ANode) != Consumers.end();
}

// The producer is skipped because it never consumes its own packet. An empty ANodes gives true.
bool TSyncFile::IsConsumedByAllSubscribers(const std::vector<int32_t>& ANodes) const {
    for (int32_t n : ANodes)
        if (n != ProducerID && !WasConsumedBy(n))
            return false;
    return true;
}

// --- handshake and nodes ------------------------------------------------------------------------

std::optional<TSyncHandshake> TSyncHandshake::Parse(const QByteArray& AData) {
    // Only the first two non-blank lines count, owner then checksum; extra lines are ignored.
    const QStringList lines = VqReadSyncTextLines(AData);
    if (lines.size() < 2)
        return std::nullopt;
    bool ok1 = false, ok2 = false;
    TSyncHandshake h;
    const int64_t owner = lines[0].trimmed().toLongLong(&ok1);
    // The checksum may be any int64, negative included. Only the owner is range-checked.
    h.CRC = lines[1].trimmed().toLongLong(&ok2);
    if (!ok1 || !ok2 || owner < INT32_MIN || owner > INT32_MAX)
        return std::nullopt;
    h.Owner = int32_t(owner);
    return h;
}

QStringList TSyncHandshake::Lines() const {
    // Same order that Parse reads back.
    return {QString::number(Owner), QString::number(CRC)};
}

// The node number must parse as 1, 2 or 3. The name is kept as written after '=', untrimmed, and a
// later line for the same number wins.
std::map<int32_t, QString> VqParseSyncNodes(const QByteArray& AData) {
    std::map<int32_t, QString> nodes;
    for (const QString& line : VqReadSyncTextLines(AData)) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        bool ok = false;
        const int n = line.left(eq).trimmed().toInt(&ok);
        if (ok && n >= 1 && n <= 3)
            nodes[n] = line.mid(eq + 1);
    }
    return nodes;
}

QStringList VqSyncNodesLines(const std::map<int32_t, QString>& ANodes) {
    QStringList lines;
    // std::map iterates in key order, so the file always lists nodes by number.
    for (const auto& [n, name] : ANodes)
        lines << QString::number(n) + QLatin1Char('=') + name;
    return lines;
}
