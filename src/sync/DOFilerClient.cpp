#include "sync/DOFilerClient.h"

#include "core/Exception.h"
#include "core/FileOps.h"
#include "persistence/DataObjectDO.h"
#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int vqWriteAttempts = 100;
constexpr int vqWriteRetryMs = 10;
// A data file holds one object; even a note with pictures stays far below this.
constexpr qint64 vqMaxDataFile = 256LL * 1024 * 1024;

bool WriteWhole(const QString& APath, const QByteArray& AData) {
    QFile f(APath);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = f.write(AData) == AData.size() && f.flush();
    f.close();
    return ok;
}

// The staged files must be on the disk before the commit that promises them; one flush of the
// file system costs far less than one per file in a save of thousands of objects.
bool SyncFolderFiles(const QString& AFolder) {
    const int fd = ::open(QFile::encodeName(AFolder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

bool RenameFile(const QString& AFrom, const QString& ATo) {
    return std::rename(QFile::encodeName(AFrom).constData(), QFile::encodeName(ATo).constData()) == 0;
}

} // namespace

TvqDOFilerClient::TvqDOFilerClient(TSQLiteDAL* ADAL, const QString& AStorageFolder, QString AFileExt,
                                   IvqDeltaSink* ASink)
    : Wait([](int AMs) { QThread::msleep(unsigned(AMs)); }), FFileExt(std::move(AFileExt)), FDAL(ADAL),
      FSink(ASink) {
    FStream.reserve(4096);
    FStorage = AStorageFolder;
}

void TvqDOFilerClient::SetStorage(const QString& AFolder) {
    FStorage = AFolder;
    if (!FStorage.isEmpty() && !FInTransaction) {
        try {
            PublishStaged();
        } catch (const std::exception&) {
            // The rows stay; the next start tries again.
        }
    }
}

void TvqDOFilerClient::RegisterCollection(TvqDOCollection& ACollection) {
    const auto weak = ACollection.weak_from_this();
    for (const auto& w : FRegistered)
        if (!w.owner_before(weak) && !weak.owner_before(w))
            return;
    FRegistered.push_back(weak);
    const QString name = ACollection.DSLink().TableName();
    if (!name.isEmpty() && !FCollDict.count(name))
        FCollDict[name] = weak;
}

TvqDOCollection* TvqDOFilerClient::FindCollection(const QString& ATableName) {
    auto it = FCollDict.find(ATableName);
    if (it != FCollDict.end())
        if (auto c = it->second.lock())
            return c.get();
    // Collections learn their table when they load, after they were registered.
    for (const auto& w : FRegistered)
        if (auto c = w.lock(); c && c->DSLink().TableName() == ATableName) {
            FCollDict[ATableName] = w;
            return c.get();
        }
    return nullptr;
}

QString TvqDOFilerClient::OwnStagedSuffix() const {
    // The folder is shared: another device's staged files are its own business, and dropping
    // them as if this device's crash had left them would lose its change.
    const QString tag = FSink ? FSink->StagingTag() : QString();
    return tag.isEmpty() ? StagedSuffix : QLatin1Char('.') + tag + StagedSuffix;
}

QString TvqDOFilerClient::PublishedPath(const QString& AStagedPath) const {
    const int ext = AStagedPath.lastIndexOf(FFileExt + QLatin1Char('.'));
    return ext < 0 ? AStagedPath.chopped(StagedSuffix.size()) : AStagedPath.left(ext + FFileExt.size());
}

QString TvqDOFilerClient::DataPath(uint64_t AKey) const {
    return QDir(FStorage).filePath(VqUIntToText(AKey) + FFileExt);
}

void TvqDOFilerClient::EnsureOutbox() {
    if (FDAL && !FDAL->TableExists(OutboxTable))
        FDAL->ExecSQL(QStringLiteral("create table if not exists ") + OutboxTable +
                      QStringLiteral(" (path text primary key, size integer)"));
}

void TvqDOFilerClient::WriteTransaction(const std::vector<TvqDOCollection*>& ACollections) {
    FInTransaction = true;
    FStaged.clear();
    FStagedKeys.clear();
    FLastWriteCount = 0;
    if (FStorage.isEmpty())
        throw EvqError("Could not save the synchronization data");
    QDir().mkpath(FStorage);
    EnsureOutbox();
    for (TvqDOCollection* c : ACollections)
        if (c)
            FLastWriteCount += WriteCollection(*c);
    if (!FStaged.empty() && !SyncFolderFiles(FStorage))
        throw EvqError("Could not save the synchronization data");
    if (!FStaged.empty())
        VqFileStep(); // the database commit that follows
}

int TvqDOFilerClient::WriteCollection(TvqDOCollection& ACollection) {
    int n = 0;
    for (const auto& o : ACollection.PendingObjects()) {
        // The file of an object is its table and its record: one per object and save.
        if (FStagedKeys.contains(o->Key()))
            continue;
        FObj = o.get();
        WriteObject();
        ++n;
    }
    FObj = nullptr;
    return n;
}

void TvqDOFilerClient::WriteObject() {
    if (!FObj)
        return;
    const auto* coll = FObj->BaseCollection() ? FObj->BaseCollection()->AsCollection() : nullptr;
    const QString table = coll ? coll->DSLink().TableName() : QString();
    FStream.clear();
    FWriter.WriteText(table);
    FObj->SaveToStream(FWriter, FObj->DOState(), ~uint64_t(0));
    const QString staged = DataPath(FObj->Key()) + OwnStagedSuffix();
    bool ok = false;
    VqFileStep();
    for (int attempt = 1; attempt <= vqWriteAttempts && !ok; ++attempt) {
        ok = WriteWhole(staged, FStream);
        if (!ok && attempt < vqWriteAttempts && Wait)
            Wait(vqWriteRetryMs);
    }
    if (!ok) {
        QFile::remove(staged);
        throw EvqError("Could not save the synchronization data");
    }
    FStaged.emplace_back(staged, FStream.size());
    FStagedKeys.insert(FObj->Key());
    if (FDAL)
        FDAL->ExecSQL(QStringLiteral("insert or replace into ") + OutboxTable +
                      QStringLiteral(" (path, size) values (") + VqSqlQuote(staged) + QStringLiteral(", ") +
                      QString::number(FStream.size()) + QStringLiteral(")"));
}

void TvqDOFilerClient::Publish(const QString& AStagedPath, int64_t ASize) {
    const QString path = PublishedPath(AStagedPath);
    VqFileStep();
    if (!RenameFile(AStagedPath, path))
        return;
    // The header goes only after its data file has its final name.
    if (FSink) {
        const QFileInfo fi(path);
        FSink->RequestDeltaSync(fi.completeBaseName() + QStringLiteral(".sdh"), fi.fileName(), ASize,
                                ~uint64_t(0));
    }
}

void TvqDOFilerClient::CommitTransaction() {
    FInTransaction = false;
    // The database has committed: what follows must not fail the save. What cannot be done now
    // stays in the outbox for the next start.
    QStringList done;
    for (const auto& [staged, size] : FStaged) {
        try {
            Publish(staged, size);
            done << VqSqlQuote(staged);
        } catch (const std::exception&) {
        }
    }
    FStaged.clear();
    FStagedKeys.clear();
    if (FSink && !done.isEmpty()) {
        try {
            FSink->DeltaBatchDone();
        } catch (const std::exception&) {
        }
    }
    if (FDAL && !done.isEmpty()) {
        try {
            VqFileStep();
            FDAL->ExecSQL(QStringLiteral("delete from ") + OutboxTable + QStringLiteral(" where path in (") +
                          done.join(QLatin1Char(',')) + QStringLiteral(")"));
        } catch (const std::exception&) {
        }
    }
}

void TvqDOFilerClient::RollbackTransaction() {
    FInTransaction = false;
    // The rows go with the database transaction; the staged files with them.
    for (const auto& s : FStaged)
        QFile::remove(s.first);
    FStaged.clear();
    FStagedKeys.clear();
}

int TvqDOFilerClient::PublishStaged() {
    if (!FDAL || !FDAL->TableExists(OutboxTable))
        return 0;
    int published = 0;
    QSet<QString> listed;
    auto rows = FDAL->QueryTable(QStringLiteral("select path, size from ") + OutboxTable);
    std::vector<std::pair<QString, int64_t>> entries;
    while (rows.Step())
        entries.emplace_back(rows.ColumnText(0), rows.ColumnInt64(1));
    for (const auto& [staged, size] : entries) {
        listed.insert(staged);
        if (QFileInfo::exists(staged)) {
            Publish(staged, size);
            ++published;
        } else if (const QString path = PublishedPath(staged); QFileInfo::exists(path) && FSink) {
            // Renamed before the crash, perhaps not reported: reporting again does no harm. A row
            // with no file at all (a database restored from another time) has nothing to publish.
            const QFileInfo fi(path);
            FSink->RequestDeltaSync(fi.completeBaseName() + QStringLiteral(".sdh"), fi.fileName(), size,
                                    ~uint64_t(0));
        }
    }
    // The handshake (and the flush of the headers before it) first: a row deleted before its
    // header is on the disk could not be published again.
    if (FSink && !entries.empty())
        FSink->DeltaBatchDone();
    if (!entries.empty())
        VqFileStep();
    FDAL->ExecSQL(QStringLiteral("delete from ") + OutboxTable);
    // Staged files of saves that never committed.
    if (!FStorage.isEmpty()) {
        const QDir dir(FStorage);
        for (const QString& name :
             dir.entryList({QStringLiteral("*") + FFileExt + OwnStagedSuffix()}, QDir::Files))
            if (!listed.contains(dir.filePath(name)))
                QFile::remove(dir.filePath(name));
    }
    return published;
}

TvqDataObjectPtr TvqDOFilerClient::ReadObject(const QString& APath) {
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        throw EvqError("Could not read " + APath.toStdString());
    if (f.size() > vqMaxDataFile)
        throw EvqStreamError("Synchronization data file too large: " + APath.toStdString());
    return ReadObjectFrom(f.readAll());
}

TvqDataObjectPtr TvqDOFilerClient::ReadObjectFrom(const QByteArray& ABytes) {
    const QByteArray& bytes = ABytes;
    FReader = std::make_unique<TvqStreamReader>(bytes);
    const QString table = FReader->ReadText();
    TvqDOCollection* coll = FindCollection(table);
    if (!coll)
        throw EvqError("Unknown collection name");
    const size_t recordStart = FReader->Position();
    uint64_t key = 0;
    TvqDOState state = dosNew;
    if (!VqReadRecordHead(*FReader, key, state))
        throw EvqStreamError("Invalid object key");
    const bool deletion = state == dosDeletedVirtual || state == dosDeletedPhysical;
    if (deletion) {
        auto existing = coll->Contains(key) ? coll->GetItem(key) : nullptr;
        if (!existing)
            return nullptr;
    } else {
        // A dry run on a detached object: only a record that reads to its end is applied.
        TvqStreamReader probe(bytes.constData() + recordStart, size_t(bytes.size()) - recordStart);
        coll->LoadFromStream(probe, true, false);
    }
    TvqStreamReader apply(bytes.constData() + recordStart, size_t(bytes.size()) - recordStart);
    auto obj = coll->LoadFromStream(apply, true, true);
    return obj ? obj : coll->GetItem(key);
}

TvqDataObjectPtr TvqDOFilerClient::PeekObjectFrom(const QByteArray& ABytes) {
    TvqStreamReader reader(ABytes);
    const QString table = reader.ReadText();
    TvqDOCollection* coll = FindCollection(table);
    if (!coll)
        throw EvqError("Unknown collection name");
    return coll->LoadFromStream(reader, true, false);
}

void VqInstallFileChannels(const std::vector<std::pair<QString, TBaseCT2*>>& AManagers, TSQLiteDAL& ADAL,
                           IvqDeltaSink* ASink) {
    for (const auto& [name, mgr] : AManagers)
        if (mgr)
            mgr->SetObjFiler(
                std::make_unique<TvqDOFilerClient>(&ADAL, QString(), QStringLiteral(".sdo"), ASink));
}
