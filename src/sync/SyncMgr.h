#pragma once

// TSyncMgr: up to three devices of one user keep one library in step through a folder that a
// file-replicating program shares between them. No server: the devices talk only through files.
//
//   TSyncMgr sync(config.BinFolder("sync.cfg"), host);
//   sync.SetSyncFolder("/home/me/Cloud");            // S = /home/me/Cloud/TallwynNotesSync
//   sync.IdentifySelf(1, "Home");
//   sync.RegisterSync(false);                          // start (or join) the synchronisation
//   ...every save of the library is published as a delta by the file channel...
//   sync.SyncDeltas();                                 // apply what the other devices published
//
// In S: "nodes.sdn" (the subscribed devices), "handshake.sdc" (the device that wrote last and the
// checksum of its packet headers), delta packets ("<key>.sdo" data, "<key>.sdh" header) and
// global packets ("global_sync_<time>.zip", a backup of the whole library, with its header). A
// device applies the packets of the others that it has not consumed, oldest first, records that
// it consumed them, and deletes those every subscribed device has consumed.
//
// The folder may show another device's work half done: the handshake checksum tells whether the
// headers of its last writer are all there, a data file whose size differs from its header is
// still arriving, a note-tag may come before its note. What is not ready stays unconsumed and is
// tried again at the next synchronisation; the rest is applied.
//
// Consumption is recorded only after the applied changes are committed, and the commit itself
// records which packets it applied (table "vqm_sync_applied"), so that a process killed between
// the two neither applies a packet twice over a later local change nor loses it.
//
// Threads: the thread that owns the library (the user-interface thread); waits sleep on it.

#include "persistence/DataObjectDO.h"
#include "sync/DOFilerClient.h"
#include "sync/SyncFile.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TGlobalMgr;
class TIniFile;

constexpr int SUBSCRIBER_HOME = 1;
constexpr int SUBSCRIBER_WORK = 2;
constexpr int SUBSCRIBER_ROAMING = 3;
constexpr int MAX_HANDSHAKE_WAIT_SEC = 300;

// What synchronisation asks of the installation and of its open library. The program and
// vqnotes-cli give the real one (TSyncLibraryHost); tests may give their own.
class IvqSyncHost {
public:
    virtual ~IvqSyncHost() = default;
    // --- the open library (null before the databases are open) ---
    virtual TGlobalMgr* Global() = 0;
    // The file channel of every manager on (folder) or off.
    virtual void EnableChannel(const QString& AFolder) = 0;
    virtual void DisableChannel() = 0;
    // Why a data file cannot be applied yet (it refers to a note or tag this library does not
    // have); empty when it can. Raises when it cannot be read at all.
    virtual QString PendingReason(const QByteArray& AData) = 0;
    // Applies a data file to its collection (inside the global transaction); the object, or null.
    virtual TvqDataObjectPtr ApplyDataFile(const QByteArray& AData) = 0;
    // After the commit: the index work of an applied object.
    virtual void AfterApply(const TvqDataObjectPtr& AObject) = 0;
    virtual void CheckIntegrity() = 0;
    // --- the documents library ---
    virtual QString LibraryFolder() = 0;
    virtual void SetLibraryPath(const QString& AFolder) = 0;
    // Moves (or, with AKeepSource, copies) the library; raises with the note manager's message.
    virtual void MoveLibrary(const QString& AFrom, const QString& ATo, bool AKeepSource) = 0;
    // Local files policy 0 (files left where they are) becomes 1 (copied into the library).
    virtual void EnsureFilesInLibrary() = 0;
    virtual QString InternalLibraryFolder() = 0;
    // --- archives ---
    // A backup archive of both databases at ATargetBase + ".zip"; raises on failure.
    virtual void MakeArchive(const QString& ATargetBase, const QString& AComment) = 0;
    virtual bool RestoreArchive(const QString& AArchive) = 0;
    // Restarts the program (vqnotes-cli applies the global packet at once instead).
    virtual void Restart() = 0;
};

class TSyncMgr : public IvqDeltaSink {
public:
    static inline const QString SyncSubfolder = QStringLiteral("TallwynNotesSync");
    static inline const QString LibrarySubfolder = QStringLiteral("TallwynDocuments");
    static inline const QString NodesFile = QStringLiteral("nodes.sdn");
    static inline const QString HandshakeFile = QStringLiteral("handshake.sdc");
    static inline const QString ConfigSection = QStringLiteral("Synchronization");
    static inline const QString AppliedTable = QStringLiteral("vqm_sync_applied");

    // ASyncCfg: the path of "sync.cfg". AHost may be set later (SetHost).
    TSyncMgr(const QString& ASyncCfg, IvqSyncHost* AHost = nullptr);
    ~TSyncMgr() override;

    void SetHost(IvqSyncHost* AHost) { FHost = AHost; }
    IvqSyncHost* Host() const { return FHost; }

    // --- state ---
    const QString& SyncFolder() const { return FSyncFolder; }
    const QString& SyncLibraryFolder() const { return FSyncLibraryFolder; }
    int SyncNode() const { return FSyncNode; }
    const QString& SyncNodeName() const { return FSyncNodeName; }
    // The device code of the keys this installation makes: its node number, 1 when it is not
    // synchronised. Two devices never draw the same key between two synchronisations.
    uint8_t KeyDeviceCode();
    bool HandshakeFailed() const { return FHandshakeFailed; }
    bool IsSyncActive() const;
    bool IsNodeSynchronized();
    bool IsLastSubscriber();
    bool NoMoreSubscriber();
    bool NodeIsSubscribed(int ANode);
    void LoadSyncNodes();
    const std::map<int32_t, QString>& SyncNodes() const { return FSyncNodes; }
    QString SyncPath(const QString& AName) const;
    QString SyncNodesPath() const { return SyncPath(NodesFile); }
    QString PreviousLibraryFolder() const;
    static QString DefaultNodeName(int ANode);

    // --- set-up ---
    // Raises "Synchronization folder not found".
    void SetSyncFolder(const QString& AFolder);
    // False for a node number another device has taken; nothing changes while synchronised.
    bool IdentifySelf(int ANode, const QString& AName);
    // Starts (S missing, or AForce) or joins the synchronisation. Raises "Device not selected",
    // "Synchronization folder not selected", "The synchronization subfolder could not be created.
    // Please check write access."; a failure undoes what this call did.
    void RegisterSync(bool AForce);
    // Leaves; the last device to leave removes the packets and S.
    void UnregisterSync();
    void Subscribe();
    void Unsubscribe();
    void StoreCurrentLibraryPath();
    void CreateWarningFile();

    // --- packets ---
    void RequestDeltaSync(const QString& AHeaderName, const QString& ADataFileName, int64_t ASize,
                          uint64_t ASessionMap) override;
    void DeltaBatchDone() override;
    // "n" and the node number.
    QString StagingTag() const override;
    void RequestGlobalSync();
    // Applies the deltas of the other devices; false when the folder never became consistent
    // or the application failed (rolled back).
    bool SyncDeltas();
    // Applies the newest global packet of another device (before the databases open).
    bool SyncGlobal();
    // A waiting global packet restarts the program; otherwise the deltas are applied.
    void Resync();
    void ApplyGlobalPacket(TSyncFile& AHeader);
    void LoadHeaderFiles();
    TSyncFile* FindDeltaByHeader(const QString& APath) const;
    void DeleteDeltaPackage(TSyncFile& AHeader);
    void DeleteAllConsumedDeltas();
    void ResetAllSyncData();
    const std::vector<std::unique_ptr<TSyncFile>>& DeltaFiles() const { return FDeltaFiles; }

    // --- handshake ---
    void AcquireHandshake();
    bool ReadHandshakeFile();
    void UpdateHandshakeFile();
    void UpdateGlobalCRC();
    int64_t CalcHeaderFilesCRCOfProducer(int ANode) const;
    bool CheckHandshakeCRC(int64_t ACRC) const;
    bool CheckPacketFilesExist() const;
    bool CheckPacketFileSizes() const;
    bool WaitUntilHandshakeNotDirty(int ASeconds);
    int HandshakeOwner() const { return FHandshakeOwner; }
    int64_t HandshakeCRC() const { return FHandshakeCRC; }

    // What the last SyncDeltas did.
    struct TStats {
        int Applied = 0, Pending = 0, Deleted = 0;
    };
    const TStats& LastStats() const { return FStats; }

    // How long SyncDeltas and SyncGlobal wait for a consistent folder.
    int HandshakeWaitSeconds = MAX_HANDSHAKE_WAIT_SEC;
    // Clock, tick count and sleep, replaced by tests so that the long waits take no time.
    std::function<QDateTime()> Now = [] {
        return QDateTime::currentDateTimeUtc();
    };
    std::function<int64_t()> Tick;
    std::function<void(int AMilliseconds)> Sleep;
    // Translates the name of the warning file.
    std::function<QString(const QString&)> Translate = [](const QString& AText) {
        return AText;
    };

private:
    TIniFile& Config();
    void SaveConfig(const QString& AKey, const QString& AValue);
    void SaveNodes();
    int32_t NextCRC();
    TSyncFile* AddHeader(std::unique_ptr<TSyncFile> AHeader);
    void RemoveHeader(TSyncFile* AHeader);
    void SortHeaders();
    void EnsureHeadersLoaded();
    bool IsPacketReady(const TSyncFile& AHeader) const;
    void RecordApplied();
    void SaveConsumed(TSyncFile& AHeader, int32_t AAppliedCRC);
    bool DeleteOwnedFolder(bool AWaitFirst);
    std::vector<int32_t> SubscribedNodes() const;
    IvqSyncHost& RequireHost();

    std::unique_ptr<TIniFile> FSyncConfig;
    QString FSyncFolder;
    QString FSyncLibraryFolder;
    int FSyncNode = 0;
    QString FSyncNodeName;
    std::map<int32_t, QString> FSyncNodes;
    std::vector<std::unique_ptr<TSyncFile>> FDeltaFiles;
    QHash<QString, TSyncFile*> FByPath;
    std::map<int32_t, int64_t> FProducerSums;
    bool FHeadersLoaded = false;
    bool FHandshakeDirty = false;
    int FHandshakeOwner = 0;
    int64_t FHandshakeCRC = 0;
    bool FHandshakeFailed = false;
    int32_t FLastCRC = -1;
    IvqSyncHost* FHost;
    TStats FStats;
};
