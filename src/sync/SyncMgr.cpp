/*
 * Synchronises up to three devices through a shared folder. Each device writes a header (.sdh) and
 * a data file per changed object, marks the headers it applies as consumed, and deletes packets
 * every subscriber has consumed. A handshake names the last writer and the sum of its header
 * checksums; readers apply nothing until the headers they see sum to it. FDeltaFiles holds loaded
 * headers oldest first, with FByPath and FProducerSums kept in step by AddHeader and RemoveHeader.
 * Applied packets are recorded in AppliedTable inside the commit, and RecordApplied turns the rows
 * into consumer marks.
 */
#include "sync/SyncMgr.h"

#include "core/Exception.h"
#include "core/FileOps.h"
#include "core/IniFile.h"
#include "persistence/GlobalMgrCT.h"
#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>

namespace {

// Producer sums stay in the range 0 to vqCRCModulus - 1.
constexpr int64_t vqCRCModulus = 2147483647;
constexpr int vqWriteAttempts = 100;
constexpr int vqWriteRetryMs = 10;
const QString vqWarningFileName = QStringLiteral("_Do_Not_Alter_These_Files_");
const QString vqKeySyncFolder = QStringLiteral("SyncFolder");
const QString vqKeySyncNode = QStringLiteral("SyncNode");
const QString vqKeySyncNodeName = QStringLiteral("SyncNodeName");
const QString vqKeyPreviousLibrary = QStringLiteral("PreviousLibraryFolder");

int64_t AddCRC(int64_t ASum, int64_t ACRC) {
    // Subtraction goes through the same function: AddCRC(5, -7) gives ((-2) % M + M) % M = M - 2,
    // and adding 7 back gives 5. So RemoveHeader exactly undoes AddHeader.
    return ((ASum + ACRC) % vqCRCModulus + vqCRCModulus) % vqCRCModulus;
}

bool ParentExists(const QString& APath) {
    // An empty path is false. Otherwise only the containing folder must exist, so a target folder
    // not created yet still passes.
    return !APath.isEmpty() && QFileInfo(APath).absoluteDir().exists();
}

bool SamePath(const QString& A, const QString& B) {
    // Both paths are made absolute and cleaned, so "a/./b" and "a/b" match. Letter case and links
    // are compared as written.
    return QDir::cleanPath(QFileInfo(A).absoluteFilePath()) ==
           QDir::cleanPath(QFileInfo(B).absoluteFilePath());
}

} // namespace

TSyncMgr::TSyncMgr(const QString& ASyncCfg, IvqSyncHost* AHost)
    : Tick([] { return QDateTime::currentMSecsSinceEpoch(); }),
      Sleep([](int AMs) { QThread::msleep(unsigned(AMs)); }),
      FSyncConfig(std::make_unique<TIniFile>(ASyncCfg)), FHost(AHost) {
    const QString folder = FSyncConfig->ReadString(ConfigSection, vqKeySyncFolder);
    if (!folder.isEmpty()) {
        FSyncFolder = QDir::cleanPath(folder);
        // The library folder is a sibling of the synchronisation folder, named LibrarySubfolder,
        // in the same parent.
        FSyncLibraryFolder = QFileInfo(FSyncFolder).absoluteDir().filePath(LibrarySubfolder);
    }
    FSyncNode = FSyncConfig->ReadInteger(ConfigSection, vqKeySyncNode, 0);
    // A stored node outside 1..3 becomes 0, meaning no device chosen.
    if (FSyncNode < 1 || FSyncNode > 3)
        FSyncNode = 0;
    FSyncNodeName = FSyncConfig->ReadString(ConfigSection, vqKeySyncNodeName);
    // The node list is read now, so the subscription queries work before any set-up call.
    LoadSyncNodes();
}

TSyncMgr::~TSyncMgr() = default;

TIniFile& TSyncMgr::Config() {
    return *FSyncConfig;
}

void TSyncMgr::SaveConfig(const QString& AKey, const QString& AValue) {
    // Each key is written to the file at once rather than batched.
    FSyncConfig->WriteString(ConfigSection, AKey, AValue);
    FSyncConfig->UpdateFile();
}

IvqSyncHost& TSyncMgr::RequireHost() {
    if (!FHost)
        throw EvqError("The library is not open");
    return *FHost;
}

QString TSyncMgr::DefaultNodeName(int ANode) {
    switch (ANode) {
    case SUBSCRIBER_HOME:
        return QStringLiteral("Home");
    case SUBSCRIBER_WORK:
        return QStringLiteral("Office");
    case SUBSCRIBER_ROAMING:
        return QStringLiteral("Roaming");
    default:
        return QString();
    }
}

// --- state --------------------------------------------------------------------------------------

uint8_t TSyncMgr::KeyDeviceCode() {
    // A device that does not synchronise always uses code 1.
    return IsNodeSynchronized() ? uint8_t(FSyncNode) : uint8_t(1);
}

bool TSyncMgr::IsSyncActive() const {
    // A configured folder that has since disappeared counts as inactive.
    return !FSyncFolder.isEmpty() && QFileInfo(FSyncFolder).isDir();
}

bool TSyncMgr::IsNodeSynchronized() {
    if (!IsSyncActive() || FSyncNode <= 0)
        return false;
    // nodes.sdn is re-read on every call, since other devices may have changed it. The result is
    // true only while this node is listed.
    LoadSyncNodes();
    return FSyncNodes.count(FSyncNode) > 0;
}

bool TSyncMgr::IsLastSubscriber() {
    LoadSyncNodes();
    // An empty list also returns true.
    for (const auto& [n, name] : FSyncNodes)
        if (n != FSyncNode)
            return false;
    return true;
}

bool TSyncMgr::NoMoreSubscriber() {
    LoadSyncNodes();
    return FSyncNodes.empty();
}

bool TSyncMgr::NodeIsSubscribed(int ANode) {
    LoadSyncNodes();
    return FSyncNodes.count(ANode) > 0;
}

void TSyncMgr::LoadSyncNodes() {
    FSyncNodes.clear();
    if (FSyncFolder.isEmpty())
        return;
    QFile f(SyncNodesPath());
    // A missing or unreadable file leaves the list empty. At most 64 KiB is read.
    if (f.open(QIODevice::ReadOnly))
        FSyncNodes = VqParseSyncNodes(f.read(64 * 1024));
}

void TSyncMgr::SaveNodes() {
    // The whole map is rewritten and flushed.
    if (!VqWriteSyncTextFile(SyncNodesPath(), VqSyncNodesLines(FSyncNodes)))
        throw EvqError("Could not save the synchronization file");
}

std::vector<int32_t> TSyncMgr::SubscribedNodes() const {
    std::vector<int32_t> out;
    for (const auto& [n, name] : FSyncNodes)
        out.push_back(n);
    return out;
}

QString TSyncMgr::SyncPath(const QString& AName) const {
    // Joins with '/' and does not check AName.
    return FSyncFolder + QLatin1Char('/') + AName;
}

QString TSyncMgr::PreviousLibraryFolder() const {
    // Empty when no previous library was ever stored.
    return FSyncConfig->ReadString(ConfigSection, vqKeyPreviousLibrary);
}

// --- set-up -------------------------------------------------------------------------------------

void TSyncMgr::SetSyncFolder(const QString& AFolder) {
    // The chosen folder is the parent: the synchronisation and library folders are its
    // SyncSubfolder and LibrarySubfolder children. The headers are marked stale, so the next use
    // reloads them from the new place.
    if (AFolder.isEmpty() || !QFileInfo(AFolder).isDir())
        throw EvqError("Synchronization folder not found");
    const QDir base(QFileInfo(AFolder).absoluteFilePath());
    FSyncFolder = QDir::cleanPath(base.filePath(SyncSubfolder));
    FSyncLibraryFolder = QDir::cleanPath(base.filePath(LibrarySubfolder));
    SaveConfig(vqKeySyncFolder, FSyncFolder);
    FHeadersLoaded = false;
    LoadSyncNodes();
}

bool TSyncMgr::IdentifySelf(int ANode, const QString& AName) {
    // A device already synchronised keeps its identity; the call reports success without changes.
    if (IsNodeSynchronized())
        return true;
    // A number outside 1..3, or one another subscriber holds, is refused. A blank name gives the
    // default name for the number.
    if (ANode < 1 || ANode > 3 || NodeIsSubscribed(ANode))
        return false;
    FSyncNode = ANode;
    FSyncNodeName = AName.trimmed().isEmpty() ? DefaultNodeName(ANode) : AName.trimmed();
    FSyncConfig->WriteInteger(ConfigSection, vqKeySyncNode, FSyncNode);
    FSyncConfig->WriteString(ConfigSection, vqKeySyncNodeName, FSyncNodeName);
    FSyncConfig->UpdateFile();
    return true;
}

void TSyncMgr::Subscribe() {
    // The list is re-read, so entries written by other devices are kept. An already listed node
    // causes no write.
    LoadSyncNodes();
    if (FSyncNodes.count(FSyncNode))
        return;
    FSyncNodes[FSyncNode] = FSyncNodeName.isEmpty() ? DefaultNodeName(FSyncNode) : FSyncNodeName;
    SaveNodes();
}

void TSyncMgr::Unsubscribe() {
    LoadSyncNodes();
    // erase returns 0 when this node is not listed, and then nothing is written.
    if (!FSyncNodes.erase(FSyncNode))
        return;
    SaveNodes();
}

void TSyncMgr::StoreCurrentLibraryPath() {
    SaveConfig(vqKeyPreviousLibrary, RequireHost().LibraryFolder());
}

void TSyncMgr::CreateWarningFile() {
    // Created empty under its translated name, only when missing. A failure to open is ignored.
    QFile f(SyncPath(Translate(vqWarningFileName)));
    if (!f.exists() && f.open(QIODevice::WriteOnly))
        f.close();
}

void TSyncMgr::RegisterSync(bool AForce) {
    if (FSyncNode <= 0)
        throw EvqError("Device not selected");
    if (FSyncFolder.isEmpty())
        throw EvqError("Synchronization folder not selected");
    if (IsNodeSynchronized())
        return;
    IvqSyncHost& host = RequireHost();
    // Every file of the library must be inside it to reach the other devices.
    host.EnsureFilesInLibrary();

    // join: the folder already exists, created by another device, and no new start is forced. The
    // library then comes from the global packet, and no folder is created or library moved.
    const bool join = QFileInfo(FSyncFolder).isDir() && !AForce;
    const QString previous = host.LibraryFolder();
    // Each flag records one completed step, so the catch block undoes just those, in reverse
    // order.
    bool createdS = false, moved = false, subscribed = false, channelOn = false, switched = false;
    try {
        StoreCurrentLibraryPath();
        if (join) {
            // The library arrives with the global packet; the local one stays where it is.
            host.SetLibraryPath(FSyncLibraryFolder);
            switched = true;
        } else {
            // The library is moved only when it is not already at the shared place.
            if (!SamePath(previous, FSyncLibraryFolder)) {
                host.MoveLibrary(previous, FSyncLibraryFolder, false);
                moved = true;
            }
            if (!QFileInfo(FSyncFolder).isDir())
                createdS = QDir().mkpath(FSyncFolder);
            if (!QFileInfo(FSyncFolder).isDir())
                throw EvqError(
                    "The synchronization subfolder could not be created. Please check write access.");
            FHeadersLoaded = false;
            // A new folder starts with this device as owner and sum 0, which is the sum of a
            // folder without headers.
            FHandshakeOwner = FSyncNode;
            FHandshakeCRC = 0;
            UpdateHandshakeFile();
            CreateWarningFile();
        }
        Subscribe();
        subscribed = true;
        // The channel goes on only after the subscription is saved.
        host.EnableChannel(FSyncFolder);
        channelOn = true;
        // A new folder gets a global packet at once, so devices that join later start from it.
        if (!join)
            RequestGlobalSync();
    } catch (...) {
        // Undo only what this call did: a folder that existed before is not ours to remove, and
        // the library goes back to where it was.
        if (channelOn)
            try {
                host.DisableChannel();
            } catch (...) {
            }
        if (subscribed)
            try {
                Unsubscribe();
            } catch (...) {
            }
        if (createdS)
            DeleteOwnedFolder(false);
        if (moved)
            try {
                host.MoveLibrary(FSyncLibraryFolder, previous, false);
            } catch (...) {
            }
        if (switched)
            try {
                host.SetLibraryPath(previous);
            } catch (...) {
            }
        // The original error is rethrown after the undo, whose own errors are swallowed.
        throw;
    }
}

void TSyncMgr::UnregisterSync() {
    if (!IsNodeSynchronized())
        return;
    IvqSyncHost& host = RequireHost();
    // Unsubscribing first lets NoMoreSubscriber below see the list without this device.
    Unsubscribe();
    QString target = PreviousLibraryFolder();
    // The library falls back to the internal folder when no previous path was stored or that
    // path's parent is gone.
    if (target.isEmpty() || !ParentExists(target))
        target = host.InternalLibraryFolder();
    const bool last = NoMoreSubscriber();
    const QString shared = host.LibraryFolder();
    bool moved = false, channelOff = false;
    try {
        if (!SamePath(shared, target)) {
            // The other devices still need the shared library: they keep it.
            host.MoveLibrary(shared, target, !last);
            moved = true;
        }
        host.DisableChannel();
        channelOff = true;
        if (last)
            DeleteOwnedFolder(false);
    } catch (...) {
        try {
            // On failure the subscription is restored first.
            Subscribe();
        } catch (...) {
        }
        if (moved)
            try {
                // After a move the library is moved back; after a copy only the configured path is
                // switched back, since the shared folder stayed.
                if (last)
                    host.MoveLibrary(target, shared, false);
                else
                    host.SetLibraryPath(shared);
            } catch (...) {
            }
        if (channelOff)
            try {
                host.EnableChannel(FSyncFolder);
            } catch (...) {
            }
        throw;
    }
}

bool TSyncMgr::DeleteOwnedFolder(bool AWaitFirst) {
    // "SyncFolder" comes from a file the user can edit: only a folder of our name is touched, and
    // in it only the files this system writes. Anything else (and the folder with it) stays.
    if (FSyncFolder.isEmpty() || QFileInfo(FSyncFolder).fileName() != SyncSubfolder)
        return false;
    if (AWaitFirst && Sleep)
        Sleep(2000);
    QDir dir(FSyncFolder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QSet<QString> fixed = {NodesFile, HandshakeFile, vqWarningFileName, Translate(vqWarningFileName)};
    for (const QString& name : names) {
        // A temporary name is judged by what it replaces: "x.sdh.tmp" counts as "x.sdh" and
        // "nodes.sdn.tmp" as the nodes file.
        const QString base = name.endsWith(QLatin1String(".tmp")) ? name.chopped(4) : name;
        const bool ours =
            fixed.contains(base) || base.endsWith(QLatin1String(".sdh")) ||
            name.endsWith(QLatin1String(".sdo")) ||
            (name.contains(QLatin1String(".sdo")) && name.endsWith(TvqDOFilerClient::StagedSuffix)) ||
            (name.startsWith(QLatin1String("global_sync_")) && name.endsWith(QLatin1String(".zip")));
        if (ours)
            dir.remove(name);
    }
    // The loaded headers are dropped, so none refers to a deleted file.
    FDeltaFiles.clear();
    FByPath.clear();
    FProducerSums.clear();
    FHeadersLoaded = false;
    // rmdir fails on a folder that still holds anything, which leaves foreign files and the folder
    // in place.
    return QDir().rmdir(FSyncFolder);
}

// --- headers ------------------------------------------------------------------------------------

int32_t TSyncMgr::NextCRC() {
    // A token that changes with every write: never negative, and never the same twice in a run.
    int32_t t = int32_t(Tick() & 0x7FFFFFFF);
    // With Tick at 1000 for two calls, the results are 1000, then 1001. The mask keeps results
    // between 0 and 0x7FFFFFFF, and 0x7FFFFFFF + 1 wraps to 0.
    if (t == FLastCRC)
        t = int32_t((int64_t(FLastCRC) + 1) & 0x7FFFFFFF);
    FLastCRC = t;
    return t;
}

TSyncFile* TSyncMgr::AddHeader(std::unique_ptr<TSyncFile> AHeader) {
    TSyncFile* h = AHeader.get();
    // A header already loaded for the same path is removed first, so its checksum leaves the
    // producer's sum before the new one enters.
    if (TSyncFile* old = FindDeltaByHeader(h->FullPath))
        RemoveHeader(old);
    // Later saves of this header pause through the manager's Sleep. The list is not re-sorted
    // here.
    h->Wait = Sleep;
    FProducerSums[h->ProducerID] = AddCRC(FProducerSums[h->ProducerID], h->CRC);
    FByPath.insert(h->FullPath, h);
    FDeltaFiles.push_back(std::move(AHeader));
    return h;
}

void TSyncMgr::RemoveHeader(TSyncFile* AHeader) {
    // Erasing destroys the header, so AHeader must not be used after this call.
    FProducerSums[AHeader->ProducerID] = AddCRC(FProducerSums[AHeader->ProducerID], -int64_t(AHeader->CRC));
    FByPath.remove(AHeader->FullPath);
    auto it = std::find_if(FDeltaFiles.begin(), FDeltaFiles.end(),
                           [&](const auto& h) { return h.get() == AHeader; });
    if (it != FDeltaFiles.end())
        FDeltaFiles.erase(it);
}

void TSyncMgr::SortHeaders() {
    // Oldest first; packets of one instant by producer, then by name, the same on every device.
    std::stable_sort(FDeltaFiles.begin(), FDeltaFiles.end(), [](const auto& A, const auto& B) {
        if (A->Timestamp != B->Timestamp)
            return A->Timestamp < B->Timestamp;
        if (A->ProducerID != B->ProducerID)
            return A->ProducerID < B->ProducerID;
        return QFileInfo(A->FullPath).fileName() < QFileInfo(B->FullPath).fileName();
    });
}

void TSyncMgr::LoadHeaderFiles() {
    FDeltaFiles.clear();
    FByPath.clear();
    FProducerSums.clear();
    // Set even when no folder is configured, so an empty list counts as loaded.
    FHeadersLoaded = true;
    if (FSyncFolder.isEmpty())
        return;
    const QDir dir(FSyncFolder);
    // Only "*.sdh" files are read, and replicator names such as "~x.sdh" are skipped.
    for (const QString& name : dir.entryList({QStringLiteral("*.sdh")}, QDir::Files)) {
        if (VqIsReplicatorFile(name))
            continue;
        auto h = std::make_unique<TSyncFile>(dir.filePath(name));
        try {
            h->Load();
        } catch (const std::exception&) {
            continue; // half-replicated or damaged: it is looked at again next time
        }
        AddHeader(std::move(h));
    }
    SortHeaders();
}

void TSyncMgr::EnsureHeadersLoaded() {
    // The first call does a full reload. Later calls only drop headers whose files are gone; new
    // headers from other devices are not added here.
    if (!FHeadersLoaded) {
        LoadHeaderFiles();
        return;
    }
    // Another device may have deleted packets since: a checksum over headers that are gone would
    // keep every reader waiting. A listing of names costs little beside reading the files.
    // Names only, unsorted: the folder may hold a hundred thousand files.
    QSet<QString> present;
    for (const QString& name :
         QDir(FSyncFolder).entryList({QStringLiteral("*.sdh")}, QDir::Files, QDir::Unsorted))
        present.insert(name);
    std::vector<TSyncFile*> gone;
    for (const auto& h : FDeltaFiles)
        if (!present.contains(QFileInfo(h->FullPath).fileName()))
            gone.push_back(h.get());
    for (TSyncFile* h : gone)
        RemoveHeader(h);
}

TSyncFile* TSyncMgr::FindDeltaByHeader(const QString& APath) const {
    // Null for a path not among the loaded headers.
    return FByPath.value(APath, nullptr);
}

void TSyncMgr::RequestDeltaSync(const QString& AHeaderName, const QString& ADataFileName, int64_t ASize,
                                uint64_t ASessionMap) {
    // Does nothing when no folder or device is set up.
    if (FSyncFolder.isEmpty() || FSyncNode <= 0)
        return;
    if (!FHeadersLoaded)
        LoadHeaderFiles();
    // The caller chooses the header name. Reusing a name overwrites the older version on disk, and
    // AddHeader replaces it in memory.
    auto h = std::make_unique<TSyncFile>(SyncPath(AHeaderName));
    h->ProducerID = FSyncNode;
    h->ArchiveType = sftDelta;
    h->ArchiveFileName = ADataFileName;
    // A fresh token marks this version; SaveConsumed and DeleteAllConsumedDeltas compare it with
    // the header on disk.
    h->CRC = NextCRC();
    h->SessionMap = ASessionMap;
    h->FileSize = ASize;
    // A new version of the object: whoever applied the old one must apply this one too.
    h->ClearConsumers();
    h->Wait = Sleep;
    // Saved without a flush; DeltaBatchDone flushes the folder once for the batch.
    h->Save(VqUtcDays(Now()));
    AddHeader(std::move(h));
    FHandshakeOwner = FSyncNode;
    // The handshake is only marked here. DeltaBatchDone writes it once per batch.
    FHandshakeDirty = true;
}

QString TSyncMgr::StagingTag() const {
    // "n2" for node 2; empty when no device is chosen.
    return FSyncNode > 0 ? QStringLiteral("n") + QString::number(FSyncNode) : QString();
}

void TSyncMgr::DeltaBatchDone() {
    // A batch that published nothing writes nothing.
    if (!FHandshakeDirty)
        return;
    FHandshakeDirty = false;
    EnsureHeadersLoaded();
    // The headers were written without a flush each: they reach the disk before the handshake
    // that counts them, and before the caller forgets what it published.
    VqSyncFileSystem(FSyncFolder);
    // This device stays owner, so the handshake gets the sum of its own loaded headers.
    UpdateGlobalCRC();
}

void TSyncMgr::DeleteDeltaPackage(TSyncFile& AHeader) {
    // The header goes first: a header without its data file would hold every reader waiting,
    // a data file without a header is never looked at.
    if (QFileInfo::exists(AHeader.FullPath)) {
        VqFileStep();
        // A failed removal is not reported.
        QFile::remove(AHeader.FullPath);
    }
    const QString data = SyncPath(AHeader.ArchiveFileName);
    if (QFileInfo::exists(data)) {
        VqFileStep();
        QFile::remove(data);
    }
}

void TSyncMgr::DeleteAllConsumedDeltas() {
    // The node list is re-read, so a device that just subscribed keeps packets it has not
    // consumed.
    LoadSyncNodes();
    const std::vector<int32_t> nodes = SubscribedNodes();
    std::vector<TSyncFile*> done;
    // The newest global packet stays, consumed or not: a device that joins later starts from it.
    const TSyncFile* newestGlobal = nullptr;
    // FDeltaFiles is sorted oldest first, so the first global met from the back is the newest.
    for (auto it = FDeltaFiles.rbegin(); it != FDeltaFiles.rend() && !newestGlobal; ++it)
        if ((*it)->ArchiveType == sftGlobal)
            newestGlobal = it->get();
    for (auto it = FDeltaFiles.rbegin(); it != FDeltaFiles.rend(); ++it) {
        TSyncFile& h = **it;
        if (&h == newestGlobal)
            continue;
        // A packet nobody else subscribes to yet is kept for the device that joins next.
        const bool anyOther =
            std::any_of(nodes.begin(), nodes.end(), [&](int32_t n) { return n != h.ProducerID; });
        if (!anyOther || !h.IsConsumedByAllSubscribers(nodes))
            continue;
        // The producer may have published a new version since the headers were read.
        TSyncFile onDisk(h.FullPath);
        try {
            onDisk.Load();
        } catch (const std::exception&) {
            continue;
        }
        // A changed checksum means a newer version that others may not have consumed; the packet
        // stays.
        if (onDisk.CRC != h.CRC || !onDisk.IsConsumedByAllSubscribers(nodes))
            continue;
        DeleteDeltaPackage(h);
        done.push_back(&h);
    }
    // Headers are removed only after the loop, so the reverse iterators stay valid.
    for (TSyncFile* h : done)
        RemoveHeader(h);
    FStats.Deleted += int(done.size());
    // The handshake is rewritten with the sums that remain.
    UpdateGlobalCRC();
}

void TSyncMgr::ResetAllSyncData() {
    // Every packet is deleted whoever consumed it, after a fresh load so packets this device had
    // not seen are included.
    LoadHeaderFiles();
    for (const auto& h : FDeltaFiles)
        DeleteDeltaPackage(*h);
    FDeltaFiles.clear();
    FByPath.clear();
    FProducerSums.clear();
}

// --- handshake ----------------------------------------------------------------------------------

int64_t TSyncMgr::CalcHeaderFilesCRCOfProducer(int ANode) const {
    int64_t sum = 0;
    // Recomputed from the list, not taken from FProducerSums, with the same modular sum. Headers
    // of owner 2 with checksums 5 and 9 give 14.
    for (const auto& h : FDeltaFiles)
        if (h->ProducerID == ANode)
            sum = AddCRC(sum, h->CRC);
    return sum;
}

void TSyncMgr::UpdateGlobalCRC() {
    auto it = FProducerSums.find(FHandshakeOwner);
    // An owner with no loaded headers gets 0.
    FHandshakeCRC = it == FProducerSums.end() ? 0 : it->second;
    UpdateHandshakeFile();
}

void TSyncMgr::UpdateHandshakeFile() {
    const TSyncHandshake h{FHandshakeOwner, FHandshakeCRC};
    for (int attempt = 1; attempt <= vqWriteAttempts; ++attempt) {
        if (VqWriteSyncTextFile(SyncPath(HandshakeFile), h.Lines()))
            return;
        // Without a Sleep the attempts follow each other without pause.
        if (attempt < vqWriteAttempts && Sleep)
            Sleep(vqWriteRetryMs);
    }
    throw EvqError("Could not save the synchronization file");
}

bool TSyncMgr::ReadHandshakeFile() {
    QFile f(SyncPath(HandshakeFile));
    // A missing file, or one that is not two numbers, returns false and leaves the owner and
    // checksum as they were. At most 4096 bytes are read.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const auto h = TSyncHandshake::Parse(f.read(4096));
    if (!h)
        return false;
    FHandshakeOwner = h->Owner;
    FHandshakeCRC = h->CRC;
    return true;
}

void TSyncMgr::AcquireHandshake() {
    // This device becomes owner, and the handshake gets the sum of its own headers after a full
    // reload.
    FHandshakeOwner = FSyncNode;
    LoadHeaderFiles();
    UpdateGlobalCRC();
}

bool TSyncMgr::CheckHandshakeCRC(int64_t ACRC) const {
    // A negative checksum never matches, including the -1 of an unparsed handshake.
    return ACRC >= 0 && CalcHeaderFilesCRCOfProducer(FHandshakeOwner) == ACRC;
}

bool TSyncMgr::CheckPacketFilesExist() const {
    return std::all_of(FDeltaFiles.begin(), FDeltaFiles.end(),
                       [&](const auto& h) { return QFileInfo::exists(SyncPath(h->ArchiveFileName)); });
}

bool TSyncMgr::CheckPacketFileSizes() const {
    return std::all_of(FDeltaFiles.begin(), FDeltaFiles.end(), [&](const auto& h) {
        // A size of 0 skips the check for that packet.
        return h->FileSize == 0 || QFileInfo(SyncPath(h->ArchiveFileName)).size() == h->FileSize;
    });
}

bool TSyncMgr::IsPacketReady(const TSyncFile& AHeader) const {
    const QFileInfo fi(SyncPath(AHeader.ArchiveFileName));
    // The data file must exist as a plain file and, when a size is recorded, have exactly that
    // size.
    return fi.isFile() && (AHeader.FileSize == 0 || fi.size() == AHeader.FileSize);
}

bool TSyncMgr::WaitUntilHandshakeNotDirty(int ASeconds) {
    // Zero or a negative count still makes one attempt; each retry waits a second.
    const int tries = std::max(1, ASeconds);
    try {
        bool read = false;
        for (int i = 0; i < tries && !read; ++i) {
            if (i > 0)
                Sleep(1000);
            read = ReadHandshakeFile();
        }
        if (!read)
            return false;
        // The headers of the last writer must all be here. Data files still arriving are waited
        // for as long, but do not hold the rest back for ever: they stay unconsumed until they
        // are whole.
        bool headersComplete = false;
        // Each round after the first re-reads the handshake, since the writer may have published
        // more.
        for (int i = 0; i < tries; ++i) {
            if (i > 0) {
                Sleep(1000);
                ReadHandshakeFile();
            }
            LoadHeaderFiles();
            // This device wrote last: there is nothing of another device to wait for, and its own
            // headers may be gone already, deleted by the devices that consumed them.
            if (FHandshakeOwner != FSyncNode && !CheckHandshakeCRC(FHandshakeCRC))
                continue;
            headersComplete = true;
            // Matching headers already count as success. Whole data files only end the waiting
            // early, and incomplete ones are left for IsPacketReady.
            if (CheckPacketFilesExist() && CheckPacketFileSizes())
                break;
        }
        if (!headersComplete)
            return false;
        // On success this device takes over the handshake. Any error while waiting gives false.
        AcquireHandshake();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// --- applying -----------------------------------------------------------------------------------

void TSyncMgr::SaveConsumed(TSyncFile& AHeader, int32_t AAppliedCRC) {
    // The header as it is now: its producer may have published a newer version, which this
    // device has not applied yet and must not mark.
    TSyncFile onDisk(AHeader.FullPath);
    // A header whose file is gone or unreadable is not marked.
    onDisk.Wait = Sleep;
    try {
        onDisk.Load();
    } catch (const std::exception&) {
        return;
    }
    // A different checksum means a newer version, which stays unmarked.
    if (onDisk.CRC != AAppliedCRC)
        return;
    onDisk.AddConsumer(FSyncNode);
    // The time stamp stays: it orders the packet by when it was written, not consumed. So does
    // the file's modification time: a replicating program that meets this mark and a newer
    // version of the packet from its producer keeps the newer file, and the mark never hides the
    // new version from this device.
    const QDateTime written = QFileInfo(onDisk.FullPath).lastModified();
    onDisk.Save(onDisk.Timestamp, written);
    // The in-memory header gets the same marks, so later checks in this run see them.
    AHeader.Consumers = onDisk.Consumers;
}

void TSyncMgr::RecordApplied() {
    TGlobalMgr* global = RequireHost().Global();
    // Without a global manager, or without the table, there is nothing to record.
    if (!global)
        return;
    TSQLiteDAL& dal = *global->DAL();
    if (!dal.TableExists(AppliedTable))
        return;
    std::vector<std::pair<QString, int32_t>> rows;
    auto q = dal.QueryTable(QStringLiteral("select name, crc from ") + AppliedTable);
    while (q.Step())
        rows.emplace_back(q.ColumnText(0), int32_t(q.ColumnInt64(1)));
    if (rows.empty())
        return;
    for (const auto& [name, crc] : rows) {
        TSyncFile detached(SyncPath(name));
        TSyncFile* loaded = FindDeltaByHeader(detached.FullPath);
        // A header not loaded is marked through a temporary object.
        TSyncFile& h = loaded ? *loaded : detached;
        // A header already deleted by its consumers needs no mark.
        if (QFileInfo::exists(h.FullPath))
            SaveConsumed(h, crc);
    }
    // The marks must outlive the rows that would otherwise write them again.
    VqSyncFileSystem(FSyncFolder);
    VqFileStep();
    // The rows go only after the marks are flushed; a stop before this leaves the rows, and the
    // next call writes the marks again.
    dal.ExecSQL(QStringLiteral("delete from ") + AppliedTable);
}

bool TSyncMgr::SyncDeltas() {
    // The counts describe this call only.
    FStats = {};
    if (!IsNodeSynchronized())
        return true;
    // A handshake that never settles sets FHandshakeFailed and returns false before anything is
    // applied.
    if (!WaitUntilHandshakeNotDirty(HandshakeWaitSeconds)) {
        FHandshakeFailed = true;
        return false;
    }
    IvqSyncHost& host = RequireHost();
    TGlobalMgr* global = host.Global();
    if (!global)
        throw EvqError("The library is not open");
    TSQLiteDAL& dal = *global->DAL();
    dal.ExecSQL(QStringLiteral("create table if not exists ") + AppliedTable +
                QStringLiteral(" (name text primary key, crc integer)"));
    // What a run killed after its commit applied, and did not mark yet.
    RecordApplied();

    std::vector<TSyncFile*> todo;
    // Only delta packets of other producers that this device has not consumed, in sorted order.
    for (const auto& h : FDeltaFiles)
        if (h->ProducerID != FSyncNode && !h->WasConsumedBy(FSyncNode) && h->ArchiveType == sftDelta)
            todo.push_back(h.get());

    struct TApplied {
        TSyncFile* Header;
        int32_t CRC;
        TvqDataObjectPtr Object;
    };
    std::vector<TApplied> applied;
    global->StartTransaction();
    // The channel stays off until the transaction ends; both exits turn it back on.
    host.DisableChannel();
    try {
        // Oldest first; what refers to an object still on its way waits for the next pass, and
        // for the next synchronisation when it does not come in this one.
        bool progress = true;
        // Passes repeat while one applies something. A note-tag read before its tag waits in the
        // first pass and is applied in the second.
        while (progress && !todo.empty()) {
            progress = false;
            std::vector<TSyncFile*> later;
            for (TSyncFile* h : todo) {
                // A packet not ready is counted pending and dropped from this run, not retried in
                // later passes.
                if (!IsPacketReady(*h)) {
                    ++FStats.Pending;
                    continue;
                }
                QFile f(SyncPath(h->ArchiveFileName));
                if (!f.open(QIODevice::ReadOnly)) {
                    ++FStats.Pending;
                    continue;
                }
                const QByteArray data = f.readAll();
                if (h->FileSize != 0 && data.size() != h->FileSize) {
                    ++FStats.Pending;
                    continue;
                }
                QString reason;
                try {
                    reason = host.PendingReason(data);
                } catch (const std::exception&) {
                    ++FStats.Pending; // unreadable: a replicator may still be writing it
                    continue;
                }
                if (!reason.isEmpty()) {
                    later.push_back(h);
                    continue;
                }
                // The checksum is captured now, so the mark later goes to this version only.
                applied.push_back({h, h->CRC, host.ApplyDataFile(data)});
                progress = true;
            }
            todo = std::move(later);
        }
        // Packets still waiting when no pass makes progress are counted pending too.
        FStats.Pending += int(todo.size());
        if (!applied.empty())
            host.CheckIntegrity();
        // The commit says which packets it applied, in the same database transaction.
        global->TransactionRecords = [&] {
            for (const auto& a : applied)
                dal.ExecSQL(QStringLiteral("insert or replace into ") + AppliedTable +
                            QStringLiteral(" (name, crc) values (") +
                            VqSqlQuote(QFileInfo(a.Header->FullPath).fileName()) + QStringLiteral(", ") +
                            QString::number(a.CRC) + QStringLiteral(")"));
        };
        if (applied.empty()) {
            // With nothing applied, the transaction is rolled back and no rows are written.
            global->RollbackTransaction();
        } else {
            VqFileStep(); // the commit
            global->SaveTransaction();
        }
        global->TransactionRecords = nullptr;
    } catch (...) {
        global->TransactionRecords = nullptr;
        if (global->InTransaction())
            global->RollbackTransaction();
        host.EnableChannel(FSyncFolder);
        throw;
    }
    host.EnableChannel(FSyncFolder);
    FStats.Applied = int(applied.size());
    // The rows just committed become consumer marks.
    RecordApplied();
    for (const auto& a : applied)
        if (a.Object)
            host.AfterApply(a.Object);
    // Packets that all subscribers have now consumed are deleted, this device's marks included.
    DeleteAllConsumedDeltas();
    return true;
}

void TSyncMgr::ApplyGlobalPacket(TSyncFile& AHeader) {
    // Raises when the data file is missing or its size differs from the header's.
    if (!IsPacketReady(AHeader))
        throw EvqError("The synchronization packet is not complete yet");
    if (!RequireHost().RestoreArchive(SyncPath(AHeader.ArchiveFileName)))
        throw EvqError("The database could not be restored");
    // Marked with the header's own checksum, so a version replaced meanwhile stays unmarked.
    SaveConsumed(AHeader, AHeader.CRC);
}

bool TSyncMgr::SyncGlobal() {
    if (!IsNodeSynchronized())
        return true;
    if (!WaitUntilHandshakeNotDirty(HandshakeWaitSeconds)) {
        FHandshakeFailed = true;
        return false;
    }
    // From the back, only the newest unconsumed global packet of another device is applied; older
    // ones are skipped by the break.
    for (auto it = FDeltaFiles.rbegin(); it != FDeltaFiles.rend(); ++it) {
        TSyncFile& h = **it;
        if (h.ProducerID != FSyncNode && !h.WasConsumedBy(FSyncNode) && h.ArchiveType == sftGlobal) {
            try {
                ApplyGlobalPacket(h);
            } catch (const std::exception&) {
                return false;
            }
            break;
        }
    }
    return true;
}

void TSyncMgr::Resync() {
    if (!IsNodeSynchronized())
        return;
    LoadHeaderFiles();
    // An unconsumed global packet restarts the program instead of applying deltas.
    for (auto it = FDeltaFiles.rbegin(); it != FDeltaFiles.rend(); ++it) {
        const TSyncFile& h = **it;
        if (h.ProducerID != FSyncNode && !h.WasConsumedBy(FSyncNode) && h.ArchiveType == sftGlobal) {
            RequireHost().Restart();
            return;
        }
    }
    // A failed delta synchronisation raises rather than returning false.
    if (!SyncDeltas())
        throw EvqError("Failed to synchronize.\xC2\xA4Your shared folder may not be up to date.");
}

void TSyncMgr::RequestGlobalSync() {
    IvqSyncHost& host = RequireHost();
    // All packets go first: the new global packet replaces every older one.
    ResetAllSyncData();
    QString name =
        QStringLiteral("global_sync_") + Now().toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // The archive is named from local time as yyyyMMdd_HHmmss; the header and the data file share
    // that name with ".sdh" and ".zip".
    host.MakeArchive(SyncPath(name), QStringLiteral("global-sync-backup"));
    auto h = std::make_unique<TSyncFile>(SyncPath(name + QStringLiteral(".sdh")));
    h->ProducerID = FSyncNode;
    h->ArchiveType = sftGlobal;
    h->ArchiveFileName = name + QStringLiteral(".zip");
    h->CRC = NextCRC();
    h->FileSize = QFileInfo(SyncPath(h->ArchiveFileName)).size();
    h->Wait = Sleep;
    h->Save(VqUtcDays(Now()));
    AddHeader(std::move(h));
    // The archive and header reach the disk before the handshake that counts them.
    VqSyncFileSystem(FSyncFolder);
    AcquireHandshake();
}
