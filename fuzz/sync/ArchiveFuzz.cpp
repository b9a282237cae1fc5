// Feeds arbitrary bytes to the check of a backup archive's entries: whatever it accepts names
// exactly two plain entries, one of them the index, and reads back within their announced sizes.

#include "sync/BackupArchive.h"

#include <cstdlib>

namespace {

void Check(bool ACondition) {
    if (!ACondition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBackupArchiveReader zip;
    if (!zip.OpenBuffer(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))))
        return 0;
    TBackupEntryRoles roles;
    if (!zip.FindEntries(roles))
        return 0;
    Check(zip.EntryCount() == 2 && roles.Main >= 0 && roles.Index >= 0 && roles.Main != roles.Index);
    Check(VqIsPlainEntryName(roles.MainName) && VqIsPlainEntryName(roles.IndexName));
    Check(roles.IndexName.endsWith(QLatin1String("_idx.db")) &&
          !roles.MainName.endsWith(QLatin1String("_idx.db")));
    Check(!roles.MainName.contains(QLatin1Char('/')) && !roles.IndexName.contains(QLatin1Char('/')));
    QByteArray bytes;
    if (zip.ReadEntry(roles.Main, bytes, 1 << 20))
        Check(uint64_t(bytes.size()) == roles.MainSize);
    return 0;
}
