/*
 * Writes and reads the zip archives that hold a database backup, on top of libzip. The writer
 * builds the archive under a ".part" name, with one Deflate entry per file and an optional
 * comment, then flushes it to disk and renames it. The reader opens a file or a byte buffer and
 * keeps the libzip handle until it is closed or reopened. FindEntries checks the entry list and
 * picks out the two roles, and Extract or ReadEntry then copies an entry by index, holding it to
 * the size the archive announced. Failures are reported through Error() rather than by raising.
 */
#include "sync/BackupArchive.h"

#include "core/Exception.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The header keeps the handle as void* so that it need not include zip.h; this casts it back.
zip_t* Zip(void* AHandle) {
    return static_cast<zip_t*>(AHandle);
}

// Turns a libzip error code, such as the one zip_open reports, into its message.
QString ZipErrorText(int ACode) {
    zip_error_t e;
    zip_error_init_with_code(&e, ACode);
    const QString s = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return s;
}

// The archive's own writer discards everything when closing fails; this guard also covers
// leaving before the close (an entry that could not be added).
struct TZipWriteGuard {
    zip_t* Zip = nullptr;
    ~TZipWriteGuard() {
        if (Zip)
            zip_discard(Zip);
    }
};

// libzip passes the state pointer back untouched, so it can carry the caller's std::function.
void ProgressThunk(zip_t*, double AValue, void* AState) {
    (*static_cast<const std::function<void(double)>*>(AState))(AValue);
}

// Opens the file again read-only only to fsync it. False if it cannot be opened or synced.
bool SyncFile(const QString& APath) {
    const int fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

void VqWriteBackupArchive(const QString& APath, const std::vector<TBackupArchiveFile>& AFiles,
                          const QString& AComment, int ALevel, const std::function<void(double)>& AProgress) {
    // Any part left by an earlier run is removed first, so that the new archive starts empty.
    const QString part = APath + QStringLiteral(".part");
    QFile::remove(part);
    int err = 0;
    TZipWriteGuard guard;
    guard.Zip = zip_open(QFile::encodeName(part).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!guard.Zip)
        throw EvqError("Could not create the archive " + part.toStdString() + ": " +
                       ZipErrorText(err).toStdString());
    // Each file becomes one entry. If this throws, the guard discards the unfinished archive, so
    // no part file is written.
    for (const TBackupArchiveFile& f : AFiles) {
        zip_source_t* src = zip_source_file(guard.Zip, QFile::encodeName(f.Path).constData(), 0, 0);
        if (!src)
            throw EvqError("Could not read " + f.Path.toStdString() + ": " + zip_strerror(guard.Zip));
        const QByteArray name = f.EntryName.toUtf8();
        const zip_int64_t idx =
            zip_file_add(guard.Zip, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // When the add fails, libzip leaves the source with the caller, so it is freed here.
        if (idx < 0) {
            zip_source_free(src);
            throw EvqError("Could not add " + f.EntryName.toStdString() + ": " + zip_strerror(guard.Zip));
        }
        // Sets Deflate at level ALevel. With the default level 1, each entry is compressed
        // quickly, at the cost of a larger archive.
        if (zip_set_file_compression(guard.Zip, zip_uint64_t(idx), ZIP_CM_DEFLATE, zip_uint32_t(ALevel)) != 0)
            throw EvqError(std::string("Could not set the compression: ") + zip_strerror(guard.Zip));
    }
    const QByteArray comment = AComment.toUtf8();
    // An empty comment sets nothing, so the archive then has no comment at all.
    if (!comment.isEmpty() &&
        zip_set_archive_comment(guard.Zip, comment.constData(), zip_uint16_t(comment.size())) != 0)
        throw EvqError(std::string("Could not set the archive comment: ") + zip_strerror(guard.Zip));
    // With 0.01, the callback runs about once for each percent of progress. The const_cast only
    // fits libzip's void* state; the function is called, never changed.
    if (AProgress)
        zip_register_progress_callback_with_state(guard.Zip, 0.01, ProgressThunk, nullptr,
                                                  const_cast<std::function<void(double)>*>(&AProgress));
    // The entries are compressed and written only during the close. On failure the handle stays
    // open, so its error text is read before the guard discards it.
    if (zip_close(guard.Zip) != 0) {
        const std::string msg = zip_strerror(guard.Zip);
        QFile::remove(part);
        throw EvqError("Could not write the archive " + APath.toStdString() + ": " + msg);
    }
    // A successful close frees the handle, so the guard must not discard it again.
    guard.Zip = nullptr;
    // The archive gets its final name only once its bytes are on the disk: a listing never
    // shows a half-written backup, even after a power cut.
    if (!SyncFile(part) ||
        std::rename(QFile::encodeName(part).constData(), QFile::encodeName(APath).constData()) != 0) {
        QFile::remove(part);
        throw EvqError("Could not write the archive " + APath.toStdString());
    }
}

// Example: "main.db" passes, while ".hidden", "a/b", "c:x" and any name holding a tab all fail.
// Because of the leading-dot test, "." and ".." fail too.
bool VqIsPlainEntryName(const QString& AName) {
    if (AName.isEmpty() || AName.size() > 255 || AName.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : AName)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7F)
            return false;
    return true;
}

TBackupArchiveReader::~TBackupArchiveReader() {
    Close();
}

// zip_discard frees a read-only archive without writing anything. Reopening first calls this.
void TBackupArchiveReader::Close() {
    if (FZip)
        zip_discard(Zip(FZip));
    FZip = nullptr;
}

bool TBackupArchiveReader::Open(const QString& APath) {
    Close();
    int err = 0;
    FZip = zip_open(QFile::encodeName(APath).constData(), ZIP_RDONLY, &err);
    if (!FZip)
        FError = QStringLiteral("Not a readable archive: ") + ZipErrorText(err);
    return FZip != nullptr;
}

// The source refers to FBuffer and does not copy it, so the bytes are kept in the reader for as
// long as the archive stays open.
bool TBackupArchiveReader::OpenBuffer(const QByteArray& ABytes) {
    Close();
    FBuffer = ABytes;
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* src = zip_source_buffer_create(FBuffer.constData(), zip_uint64_t(FBuffer.size()), 0, &e);
    if (src) {
        FZip = zip_open_from_source(src, ZIP_RDONLY, &e);
        // When the open fails, the source still belongs to the caller.
        if (!FZip)
            zip_source_free(src);
    }
    if (!FZip)
        FError = QStringLiteral("Not a readable archive: ") + QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return FZip != nullptr;
}

QString TBackupArchiveReader::Comment() const {
    if (!FZip)
        return {};
    int len = 0;
    // The bytes are decoded as UTF-8, whatever encoding libzip guessed.
    const char* c = zip_get_archive_comment(Zip(FZip), &len, ZIP_FL_ENC_GUESS);
    return c ? QString::fromUtf8(c, len) : QString();
}

int64_t TBackupArchiveReader::EntryCount() const {
    return FZip ? zip_get_num_entries(Zip(FZip), 0) : 0;
}

bool TBackupArchiveReader::FindEntries(TBackupEntryRoles& ARoles) {
    ARoles = {};
    if (!FZip) {
        FError = QStringLiteral("Not a readable archive");
        return false;
    }
    const zip_int64_t n = zip_get_num_entries(Zip(FZip), 0);
    // This is checked before the names, so an archive with three entries fails even if two of them
    // would fit.
    if (n != 2) {
        FError = QStringLiteral("The archive does not hold exactly two databases");
        return false;
    }
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Without a known size, Extract and ReadEntry could not check the entry, so such an entry
        // is refused here.
        if (zip_stat_index(Zip(FZip), zip_uint64_t(i), 0, &st) != 0 || !st.name ||
            !(st.valid & ZIP_STAT_SIZE)) {
            FError = QStringLiteral("Unreadable archive entry");
            return false;
        }
        const QString name = QString::fromUtf8(st.name);
        if (!VqIsPlainEntryName(name)) {
            FError = QStringLiteral("Invalid archive entry name: ") + name;
            return false;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            FError = QStringLiteral("Encrypted archive entry: ") + name;
            return false;
        }
        // An entry is the index database when its name ends in "_idx.db" and the main database
        // otherwise. A second entry in a slot that is already filled fails.
        const bool index = name.endsWith(QLatin1String("_idx.db"));
        int64_t& slot = index ? ARoles.Index : ARoles.Main;
        if (slot >= 0) {
            FError = index ? QStringLiteral("The archive holds two index databases")
                           : QStringLiteral("The archive holds no index database");
            return false;
        }
        // i is the archive index that Extract and ReadEntry take.
        slot = i;
        (index ? ARoles.IndexName : ARoles.MainName) = name;
        (index ? ARoles.IndexSize : ARoles.MainSize) = st.size;
    }
    return true;
}

bool TBackupArchiveReader::Extract(int64_t AIndex, const QString& APath) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (!FZip || zip_stat_index(Zip(FZip), zip_uint64_t(AIndex), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE)) {
        FError = QStringLiteral("Unreadable archive entry");
        return false;
    }
    zip_file_t* zf = zip_fopen_index(Zip(FZip), zip_uint64_t(AIndex), 0);
    if (!zf) {
        FError = QStringLiteral("Unreadable archive entry: ") + QString::fromUtf8(zip_strerror(Zip(FZip)));
        return false;
    }
    QFile out(APath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        zip_fclose(zf);
        FError = QStringLiteral("Could not write ") + APath + QStringLiteral(": ") + out.errorString();
        return false;
    }
    // Streamed in slices: memory stays flat whatever the size of the database.
    QByteArray buf(1 << 20, Qt::Uninitialized);
    uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t got = zip_fread(zf, buf.data(), zip_uint64_t(buf.size()));
        if (got < 0) {
            FError = QStringLiteral("Corrupt archive entry: ") + QString::fromUtf8(zip_file_strerror(zf));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        total += uint64_t(got);
        // Example: if the announced size is 10 but the reads give 12 bytes, the loop stops at the
        // first read that passes 10, and the file is removed.
        if (total > st.size || out.write(buf.constData(), got) != got) {
            FError = total > st.size ? QStringLiteral("Archive entry larger than announced")
                                     : QStringLiteral("Could not write ") + APath + QStringLiteral(": ") +
                                           out.errorString();
            ok = false;
            break;
        }
    }
    zip_fclose(zf);
    // Fewer bytes than announced also fail, so a short entry never passes for a whole database.
    if (ok && total != st.size) {
        FError = QStringLiteral("Truncated archive entry");
        ok = false;
    }
    // The data is flushed and fsynced before success is reported, so a restore does not go on with
    // bytes still held in cache.
    if (ok && (!out.flush() || ::fsync(out.handle()) != 0)) {
        FError = QStringLiteral("Could not write ") + APath;
        ok = false;
    }
    out.close();
    // On any failure the partial output is removed, so APath is then missing.
    if (!ok)
        QFile::remove(APath);
    return ok;
}

bool TBackupArchiveReader::ReadEntry(int64_t AIndex, QByteArray& AData, int64_t AMaxBytes) {
    AData.clear();
    zip_stat_t st;
    zip_stat_init(&st);
    if (!FZip || zip_stat_index(Zip(FZip), zip_uint64_t(AIndex), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) || st.size > uint64_t(AMaxBytes))
        return false;
    zip_file_t* zf = zip_fopen_index(Zip(FZip), zip_uint64_t(AIndex), 0);
    if (!zf)
        return false;
    // The buffer is sized to the announced size, which the AMaxBytes test above has bounded.
    AData.resize(qsizetype(st.size));
    const zip_int64_t got = zip_fread(zf, AData.data(), st.size);
    char extra;
    // Reading one byte more must give 0. Example: if 100 bytes are announced but 101 can be read,
    // the entry is refused.
    const bool ok = got == zip_int64_t(st.size) && zip_fread(zf, &extra, 1) == 0;
    zip_fclose(zf);
    if (!ok)
        AData.clear();
    return ok;
}
