#pragma once

// The small text files of the synchronisation folder: the header of a packet (".sdh"), the list
// of subscribed devices ("nodes.sdn") and the handshake ("handshake.sdc").
//
//   TSyncFile h(folder.filePath("42.sdh"));
//   h.Load();                      // raises on a corrupt header
//   if (!h.WasConsumedBy(2)) { ...; h.AddConsumer(2); h.Save(VqUtcDays(now)); }
//
// Text is written as UTF-8 with CR LF line ends, always under a temporary name that is then
// renamed over the file, so another device (or its replicating program) never sees half a
// file. It is read as UTF-8, or Windows-1252 when it is not valid UTF-8, with CR LF or LF.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

enum TSyncFileType { sftDelta = 0, sftGlobal = 1 };

// The time stamps of headers are UTC day counts (day 0 = 30 December 1899): devices in other
// time zones, or a clock crossing a daylight-saving change, still order packets by true time.
double VqUtcDays(const QDateTime& ATime);

// The lines of a small text file, decoded as said above; empty lines dropped.
QStringList VqReadSyncTextLines(const QByteArray& AData);
// Writes AData under a temporary name (APath + ".tmp", a name every reader ignores), then renames
// it over APath. AFlush: the data reaches the disk before the rename. False on failure.
// AModified: the modification time the new file carries (invalid: now).
bool VqReplaceSyncFile(const QString& APath, const QByteArray& AData, bool AFlush,
                       const QDateTime& AModified = QDateTime());
QString VqSyncTempPath(const QString& APath);
// Writes the lines (each followed by CR LF) as VqReplaceSyncFile does, flushed. False on failure.
bool VqWriteSyncTextFile(const QString& APath, const QStringList& ALines);

// Whether a file name in the synchronisation folder is a replicating program's own (a conflict
// copy, a partial or temporary download, a hidden file): such files are never packets.
bool VqIsReplicatorFile(const QString& AFileName);

class TSyncFile {
public:
    static constexpr int MaxConsumers = 3;

    explicit TSyncFile(QString AFullPath = QString()) : FullPath(std::move(AFullPath)) {}

    QString FullPath;
    int32_t ProducerID = -1;
    std::array<int32_t, MaxConsumers> Consumers{-1, -1, -1};
    TSyncFileType ArchiveType = sftDelta;
    QString ArchiveFileName; // a plain file name inside the synchronisation folder
    double Timestamp = 0;
    int32_t CRC = 0;
    uint64_t SessionMap = ~uint64_t(0);
    int64_t FileSize = 0; // 0: not checked

    // Reads FullPath. Raises "Too many registered consumers", "Unknown sync archive type", and
    // "Corrupt synchronization header" (unreadable, no producer, a data file name with a path).
    void Load();
    void LoadFromText(const QByteArray& AData);
    // Writes every field with Timestamp := ADays. Retries a failing write every 10 ms, 100 times
    // in all, then raises "Could not save the synchronization file".
    // AModified: the modification time the file keeps (invalid: now).
    void Save(double ADays, const QDateTime& AModified = QDateTime());
    QByteArray ToText() const;

    // Raises "Too many consumers" when the three slots are taken.
    void AddConsumer(int32_t ANode);
    void ClearConsumers() { Consumers = {-1, -1, -1}; }
    bool WasConsumedBy(int32_t ANode) const;
    // Every subscribed node other than the producer has consumed the packet.
    bool IsConsumedByAllSubscribers(const std::vector<int32_t>& ANodes) const;

    // The pause between two attempts at writing (tests make it instant).
    std::function<void(int AMilliseconds)> Wait;
};

// "handshake.sdc": the device that wrote last and the checksum of its packet headers.
struct TSyncHandshake {
    int32_t Owner = 0;
    int64_t CRC = -1;
    // Null for a file that is not two numbers (a half-replicated or damaged file).
    static std::optional<TSyncHandshake> Parse(const QByteArray& AData);
    QStringList Lines() const;
};

// "nodes.sdn": node number to device name. Lines that are not "N=name" with N in 1..3 are
// ignored.
std::map<int32_t, QString> VqParseSyncNodes(const QByteArray& AData);
QStringList VqSyncNodesLines(const std::map<int32_t, QString>& ANodes);
