#pragma once

// The zip archives of database backups: two Deflate entries (the main and the index database,
// under their file names on disk) and the backup's comment.
//
//   VqWriteBackupArchive(dir + "/b.zip", {{mainCopy, "vqmnotes.db"}, {indexCopy, "vqmnotes.db_idx.db"}},
//                        "before the move");        // "b.zip.part", renamed once complete
//   TBackupArchiveReader zip;
//   if (zip.Open(path) && zip.FindEntries(roles, error)) zip.Extract(roles.Main, tmpPath, error);
//
// Archives come from anywhere (a mail, a shared folder): the reader accepts only plain entry
// names, exactly one main and one index database, and writes an entry only to the path it is
// given, checking the size it announced.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct TBackupArchiveFile {
    QString Path;      // the file to store
    QString EntryName; // its name in the archive
};

// The Deflate level of backups: the fastest one that still halves a database, because the user
// waits for the backup while the program is frozen.
inline constexpr int vqBackupDeflateLevel = 1;

// Writes the archive to APath + ".part" and renames it to APath once closed; the part is removed
// on any failure, which raises. AProgress gets a fraction from 0 to 1.
void VqWriteBackupArchive(const QString& APath, const std::vector<TBackupArchiveFile>& AFiles,
                          const QString& AComment, int ALevel = vqBackupDeflateLevel,
                          const std::function<void(double)>& AProgress = {});

// A name that cannot leave the folder it is extracted to: no separator, no drive, not "." or
// "..", no leading dot, no control character.
bool VqIsPlainEntryName(const QString& AName);

struct TBackupEntryRoles {
    int64_t Main = -1; // the archive indexes of the two databases
    int64_t Index = -1;
    QString MainName, IndexName;
    uint64_t MainSize = 0, IndexSize = 0;
};

class TBackupArchiveReader {
public:
    TBackupArchiveReader() = default;
    ~TBackupArchiveReader();
    TBackupArchiveReader(const TBackupArchiveReader&) = delete;
    TBackupArchiveReader& operator=(const TBackupArchiveReader&) = delete;

    // False, with Error() set, when the file is not a readable zip archive.
    bool Open(const QString& APath);
    // The same on bytes in memory (kept by the reader).
    bool OpenBuffer(const QByteArray& ABytes);
    QString Comment() const;
    int64_t EntryCount() const;
    // Exactly two entries, both plain names, one of them ending "_idx.db" (the index database).
    bool FindEntries(TBackupEntryRoles& ARoles);
    // Streams the entry into APath (created or replaced), checking its size; false on failure.
    bool Extract(int64_t AIndex, const QString& APath);
    // Reads the entry into memory, at most AMaxBytes; false when larger or unreadable.
    bool ReadEntry(int64_t AIndex, QByteArray& AData, int64_t AMaxBytes);
    const QString& Error() const { return FError; }

private:
    void Close();
    void* FZip = nullptr; // zip_t
    QByteArray FBuffer;
    QString FError;
};
