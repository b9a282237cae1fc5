#pragma once

// The file channel of synchronisation: every object a controller saves is mirrored as a data
// file "<key>.sdo" in the synchronisation folder (its table name, then its object record with its
// state and every property), and reported to the synchronisation manager, which writes the
// header other devices look for. The global controller's channel reads such files back.
//
//   auto filer = std::make_unique<TvqDOFilerClient>(&dal, QString(), ".sdo", &deltaSink);
//   notes.SetObjFiler(std::move(filer));
//   notes.EnableFilerDAL(syncFolder);                  // off until then
//
// A file must reach other devices only for a change this one kept. The files of a save are
// staged as "<key>.sdo.n<node>.part" while the database transaction is open, and a row per file goes
// into the outbox table in that same transaction; after the commit they are renamed and
// reported, and their rows deleted. A crash after the commit leaves rows whose staged files the
// next start publishes (PublishStaged); a crash before it leaves staged files without rows,
// which are dropped.

#include "persistence/BaseCT.h"
#include "persistence/ObjStream.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TSQLiteDAL;

// Where each written object is reported (the synchronisation manager).
class IvqDeltaSink {
public:
    virtual ~IvqDeltaSink() = default;
    virtual void RequestDeltaSync(const QString& AHeaderName, const QString& ADataFileName, int64_t ASize,
                                  uint64_t ASessionMap) = 0;
    // The end of the files of one commit: what is written once a commit (the handshake) goes now.
    virtual void DeltaBatchDone() {}
    // What tells this device's staged files from those of the others in a shared folder.
    virtual QString StagingTag() const { return QString(); }
};

class TvqDOFilerClient : public IvqFilerChannel {
public:
    static inline const QString OutboxTable = QStringLiteral("vqm_sync_outbox");
    static inline const QString StagedSuffix = QStringLiteral(".part");

    // ADAL: the controller's database, which holds the outbox. ASink may be null.
    TvqDOFilerClient(TSQLiteDAL* ADAL, const QString& AStorageFolder,
                     QString AFileExt = QStringLiteral(".sdo"), IvqDeltaSink* ASink = nullptr);

    const QString& StorageFolder() const { return FStorage; }
    const QString& FileExt() const { return FFileExt; }
    // Changing the folder also publishes what a crash left staged there.
    void SetStorage(const QString& AFolder);
    void SetDeltaSink(IvqDeltaSink* ASink) { FSink = ASink; }

    // --- IvqFilerChannel ------------------------------------------------------------------------
    void SetStorageFolder(const QString& AFolder) override { SetStorage(AFolder); }
    // Known by its table name; a name already known keeps its first collection.
    void RegisterCollection(TvqDOCollection& ACollection) override;
    void WriteTransaction(const std::vector<TvqDOCollection*>& ACollections) override;
    void CommitTransaction() override;
    void RollbackTransaction() override;

    // The objects written by the last WriteTransaction.
    int LastWriteCount() const { return FLastWriteCount; }
    // Stages every pending object of the collection; returns how many.
    int WriteCollection(TvqDOCollection& ACollection);
    // Stages FObj; raises "Could not save the synchronization data" when the file cannot be
    // written within 100 attempts.
    void WriteObject();
    // Applies a data file to the collection of its table: inserted, updated or deleted as its
    // record says. The record is read whole into a detached object first, so a truncated or
    // corrupt file changes nothing. Raises "Unknown collection name". Returns the object (null
    // for the deletion of an object this library does not have).
    TvqDataObjectPtr ReadObject(const QString& APath);
    // The same on the bytes of a data file.
    TvqDataObjectPtr ReadObjectFrom(const QByteArray& ABytes);
    // Reads the object of a data file into a detached object without applying it; null for a
    // deletion. Raises as ReadObjectFrom.
    TvqDataObjectPtr PeekObjectFrom(const QByteArray& ABytes);
    // Renames and reports the staged files that the outbox lists, drops staged files that it
    // does not; returns how many were published.
    int PublishStaged();

    // The pause between two attempts at writing a file.
    std::function<void(int AMilliseconds)> Wait;

private:
    TvqDOCollection* FindCollection(const QString& ATableName);
    QString DataPath(uint64_t AKey) const;
    // "<key>.sdo.<tag>.part": the staged name of this device's files.
    QString OwnStagedSuffix() const;
    QString PublishedPath(const QString& AStagedPath) const;
    void Publish(const QString& AStagedPath, int64_t ASize);
    void EnsureOutbox();

    QString FStorage;
    QString FFileExt;
    bool FInTransaction = false;
    TvqDataObject* FObj = nullptr;
    QByteArray FStream;
    TvqStreamWriter FWriter{FStream};
    std::unique_ptr<TvqStreamReader> FReader;
    std::map<QString, std::weak_ptr<TvqDOCollection>> FCollDict;
    std::vector<std::weak_ptr<TvqDOCollection>> FRegistered; // table names may come after registration

    TSQLiteDAL* FDAL;
    IvqDeltaSink* FSink;
    std::vector<std::pair<QString, int64_t>> FStaged; // this transaction's staged files and sizes
    QSet<uint64_t> FStagedKeys;
    int FLastWriteCount = 0;
};

// Gives every controller a file channel of its own on ADAL (left off until synchronisation
// enables it).
void VqInstallFileChannels(const std::vector<std::pair<QString, TBaseCT2*>>& AManagers, TSQLiteDAL& ADAL,
                           IvqDeltaSink* ASink = nullptr);
