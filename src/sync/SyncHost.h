#pragma once

// The installation and the open library as synchronisation sees them: the configuration, the
// backups, the global manager over the library's controllers and the file channels.
//
//   TSyncLibraryHost host(config, backups, sync);
//   sync.SetHost(&host);
//   host.Attach(library);                 // a global manager of its own over the library
//   sync.SyncDeltas();
//   host.Detach();                        // before the library goes

#include "persistence/BaseCT.h"
#include "sync/SyncMgr.h"

#include <functional>
#include <memory>

class TAppConfig;
class TBackupMgr;
class TGlobalMgr;
class TNote;
class TNoteLibrary;

class TSyncLibraryHost : public IvqSyncHost, public IvqSyncState {
public:
    TSyncLibraryHost(TAppConfig& AConfig, TBackupMgr& ABackups, TSyncMgr& ASync);
    ~TSyncLibraryHost() override;

    // The library is open. AGlobal: the program's global manager; null: one of the host's own.
    // The file channels of the library's managers are turned on when this device synchronises.
    void Attach(TNoteLibrary& ALibrary, TGlobalMgr* AGlobal = nullptr);
    void Detach();
    TNoteLibrary* Library() const { return FLibrary; }

    // Infrastructure, authors, tags, then notes: the order of the objects in a global transaction.
    static std::unique_ptr<TGlobalMgr> MakeGlobalMgr(TNoteLibrary& ALibrary, const IvqSyncState* AState);

    // What Restart does; empty: nothing.
    std::function<void()> OnRestart;

    // --- IvqSyncState ---
    bool IsSynchronised() const override;
    QString SyncFolder() const override;

    // --- IvqSyncHost ---
    TGlobalMgr* Global() override { return FGlobal; }
    void EnableChannel(const QString& AFolder) override;
    void DisableChannel() override;
    QString PendingReason(const QByteArray& AData) override;
    TvqDataObjectPtr ApplyDataFile(const QByteArray& AData) override;
    void AfterApply(const TvqDataObjectPtr& AObject) override;
    void CheckIntegrity() override;
    QString LibraryFolder() override;
    void SetLibraryPath(const QString& AFolder) override;
    void MoveLibrary(const QString& AFrom, const QString& ATo, bool AKeepSource) override;
    void EnsureFilesInLibrary() override;
    QString InternalLibraryFolder() override;
    void MakeArchive(const QString& ATargetBase, const QString& AComment) override;
    bool RestoreArchive(const QString& AArchive) override;
    void Restart() override;

private:
    TNoteLibrary& Lib();

    TAppConfig& FConfig;
    TBackupMgr& FBackups;
    TSyncMgr& FSync;
    TNoteLibrary* FLibrary = nullptr;
    TGlobalMgr* FGlobal = nullptr;
    std::unique_ptr<TGlobalMgr> FOwnGlobal;
    std::unique_ptr<TvqDOFilerClient> FReader;
    std::vector<std::weak_ptr<TNote>> FKeptTime; // applied notes whose next save keeps their time
};
