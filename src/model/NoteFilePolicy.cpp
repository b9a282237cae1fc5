// The note manager's file side: resource notes for addresses, the local files policy and the
// moves of the documents library. Every file action made for a note is recorded in the open
// transaction's file journal, so a rollback puts the files back where the database says they are.

#include "model/NoteCT.h"
#include "model/TagDO.h"

#include "acquisition/UrlUtils.h"
#include "core/AppConfig.h"
#include "core/Exception.h"
#include "core/FileOps.h"

#include <QDir>
#include <QFileInfo>

namespace {

TNoResourceParser& NoParser() {
    static TNoResourceParser parser;
    return parser;
}

QString CleanPath(const QString& APath) {
    QString p = QDir::cleanPath(APath);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

// Copies a folder with everything in it; ATo must not exist. Removes what it made on failure.
bool CopyTree(IFileOps& AOps, const QString& AFrom, const QString& ATo) {
    if (!AOps.MakePath(ATo))
        return false;
    for (const QString& e : AOps.Entries(AFrom)) {
        const QString from = AFrom + QLatin1Char('/') + e, to = ATo + QLatin1Char('/') + e;
        const bool ok = AOps.IsDir(from) ? CopyTree(AOps, from, to)
                                         : AOps.CopyFile(from, to) && AOps.SameContent(from, to);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

IResourceParser& TNoteMgr::ResourceParser() const {
    return FResParser ? *FResParser : NoParser();
}

TResourceFileTxn& TNoteMgr::FileTxn() {
    FFileTxn.SetFileOps(&TagMgr().FileOps());
    return FFileTxn;
}

TNote::Ptr TNoteMgr::CreateNoteRes(const QString& AAddress, TNote* AFromNote, const QString& ATitle,
                                   const TResourceCallbacks& ACallbacks, TNoteLinkType ALinkType,
                                   uint64_t ATagKey) {
    QString address = VqNormalizeAddress(AAddress);
    if (TNote::ProtocolOf(address) == rpHTTP)
        address = VqCleanWebAddress(address);
    if (address.isEmpty())
        throw EvqError("An address is needed for a resource");
    TTag::Ptr tag = ATagKey ? TagMgr().Tag(ATagKey) : nullptr;
    if (ATagKey && (!tag || tag->IsDeleted()))
        throw EvqError("Tag not found");
    auto linkAndTag = [&](TNote& ARes) {
        if (AFromNote) {
            Prefs().AddToMRU(MRUList, AFromNote->Key());
            CreateNoteLink(AFromNote, &ARes, ALinkType);
        }
        if (tag)
            ARes.AddTag(true, tag.get());
    };
    if (TNote::Ptr found = Notes->NoteByAddress(address)) {
        linkAndTag(*found);
        return found;
    }
    TNote::Ptr note = CreateNote(nullptr, false);
    if (!ATitle.isEmpty())
        note->SetDocTitle(ATitle);
    linkAndTag(*note);
    note->AssignResource(address, ACallbacks);
    return note;
}

void TNoteMgr::UpdateFilePolicy(int AOldPolicy, int ANewPolicy, const TPolicyProgress& AProgress,
                                const std::vector<TNote::Ptr>& ANotes) {
    if (InTransaction())
        SaveTransaction();
    const QString value = QString::number(ANewPolicy);
    int index = 0;
    for (const TNote::Ptr& note : ANotes) {
        ++index;
        if (AProgress)
            AProgress(index, int(ANotes.size()), *note);
        // One transaction a note: its file actions and its record are kept or undone together.
        TvqCTTransaction txn(*this);
        note->UpdateFilePolicy(AOldPolicy, ANewPolicy);
        txn.Commit();
        Prefs().SetString(vqPrefLocalFilesPolicy, value);
    }
    Prefs().SetString(vqPrefLocalFilesPolicy, value);
}

bool TNoteMgr::MoveLibraryFolder(const QString& AOldFolder, const QString& ANewFolder,
                                 bool AEvenWhenSynchronising, QString& AMessage,
                                 const TMoveProgress& AProgress) {
    if (FSyncState && FSyncState->IsSynchronised() && !AEvenWhenSynchronising) {
        AMessage = QStringLiteral("The library can not be moved while the synchronization is activated");
        return false;
    }
    return MoveOrCopyLibrary(AOldFolder, ANewFolder, false, AMessage, AProgress);
}

bool TNoteMgr::MoveLibraryFolderNoDelete(const QString& AOldFolder, const QString& ANewFolder,
                                         QString& AMessage, const TMoveProgress& AProgress) {
    return MoveOrCopyLibrary(AOldFolder, ANewFolder, true, AMessage, AProgress);
}

bool TNoteMgr::MoveOrCopyLibrary(const QString& AOldFolder, const QString& ANewFolder, bool ACopy,
                                 QString& AMessage, const TMoveProgress& AProgress) {
    IFileOps& ops = TagMgr().FileOps();
    const QString oldFolder = CleanPath(AOldFolder), newFolder = CleanPath(ANewFolder);
    // Into itself the copy would never end; onto another folder's files two libraries would mix.
    if (oldFolder.isEmpty() || newFolder.isEmpty() || oldFolder == newFolder) {
        AMessage = QStringLiteral("The current folder is the same as the new folder");
        return false;
    }
    if (VqIsPathInside(oldFolder, newFolder)) {
        AMessage = QStringLiteral("The library can not be moved into one of its own folders.");
        return false;
    }
    if (ops.Exists(newFolder) && !VqIsDirEmpty(ops, newFolder)) {
        AMessage = QStringLiteral("The new folder is not empty.");
        return false;
    }

    TAppConfig* cfg = FConfig;
    const QString oldCfg = cfg ? cfg->GetCfgValue(TAppConfig::KeyLibraryPath) : QString();
    const QString oldOwnFolder = TagMgr().OwnDocFolder();
    bool cfgChanged = false, folderMoved = false;
    try {
        if (InTransaction())
            SaveTransaction();
        StartTransaction();
        for (const auto& o : *Notes) {
            auto* n = static_cast<TNote*>(o.get());
            if (AProgress)
                AProgress(n);
            if (!n->IsDeleted() && n->LocalResourceFound())
                n->MoveBaseFolderRes(oldFolder, newFolder);
        }
        if (cfg)
            cfg->SetCfgValue(TAppConfig::KeyLibraryPath, newFolder);
        if (!oldOwnFolder.isEmpty())
            TagMgr().SetDocFolder(newFolder);
        cfgChanged = true;
        if (AProgress)
            AProgress(nullptr);
        if (ops.Exists(newFolder) && !ops.RemoveDir(newFolder))
            throw EvqError("The new folder could not be replaced");
        if (ACopy) {
            folderMoved = true; // a partial copy is removed on failure
            if (ops.Exists(oldFolder) && !CopyTree(ops, oldFolder, newFolder))
                throw EvqError("The library could not be copied");
        } else if (ops.Exists(oldFolder)) {
            QString err;
            if (!VqMovePath(ops, oldFolder, newFolder, &err))
                throw EvqError(err.toStdString());
            folderMoved = true;
        }
        SaveTransaction();
        return true;
    } catch (...) {
        bool repaired = true;
        try {
            RollbackTransaction();
        } catch (...) {
            repaired = false;
        }
        if (folderMoved) {
            if (ACopy)
                repaired = VqRemoveTree(ops, newFolder) && repaired;
            else
                repaired = VqMovePath(ops, newFolder, oldFolder) && repaired;
        }
        if (cfgChanged) {
            if (cfg)
                cfg->SetCfgValue(TAppConfig::KeyLibraryPath, oldCfg);
            if (!oldOwnFolder.isEmpty())
                TagMgr().SetDocFolder(oldOwnFolder);
        }
        if (repaired)
            AMessage = ACopy ? QStringLiteral("A problem occured and the library was not copied.")
                             : QStringLiteral("A problem occured and the library was not moved.");
        else
            AMessage = QStringLiteral("A problem occured. Please check your library.");
        return false;
    }
}
