// The note manager's file side: resource notes for addresses, the local files policy and the
// moves of the documents library. Every file action made for a note is recorded in the open
// transaction's file journal, so a rollback puts the files back where the database says they are.

#include "model/NoteCT.h"
#include "model/TagDO.h"

#include "acquisition/UrlUtils.h"
#include "core/AppConfig.h"
#include "core/Exception.h"
#include "core/FileOps.h"
#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <functional>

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
    return TagMgr().FileTxn();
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

namespace {

// The policy a note's files are in: its library copy is what it points at (1, or 2 when its
// original was to go), or it keeps its original (0).
int PolicyOfNote(IFileOps& AOps, TNote& ANote) {
    if (!ANote.IsInternalized() || !ANote.LinkUrl().startsWith(vqLibraryRefPrefix))
        return nfpOriginal;
    const QString l = ANote.LibraryFilePath();
    if (l.isEmpty() || !AOps.Exists(l))
        return nfpOriginal;
    return ANote.HasAttrBit(naInternalizedMode) ? nfpMove : nfpCopy;
}

} // namespace

int TNoteMgr::UpdateFilePolicy(int AOldPolicy, int ANewPolicy, const TPolicyProgress& AProgress,
                               const std::vector<TNote::Ptr>& ANotes) {
    (void)AOldPolicy; // each note is taken from the state its own files are in
    if (InTransaction())
        SaveTransaction();
    IFileOps& ops = TagMgr().FileOps();
    // A change interrupted earlier is resumed where it stopped: notes already converted are left
    // alone, the others converted from the state they are in.
    auto convert = [&](TNote& ANote) {
        const int from = PolicyOfNote(ops, ANote);
        if (from != ANewPolicy)
            ANote.UpdateFilePolicy(from, ANewPolicy);
    };
    // Several notes share a transaction (a commit a note made the change markedly slower than
    // the copies themselves). A note's file actions and its record are kept or undone together
    // with the batch; when a note fails, the batch is undone and done again one note a
    // transaction, so that the notes before the failing one keep their change.
    constexpr size_t CNotesPerTransaction = 64;
    int left = 0;
    for (size_t first = 0; first < ANotes.size(); first += CNotesPerTransaction) {
        const size_t end = std::min(ANotes.size(), first + CNotesPerTransaction);
        bool batched = false;
        try {
            TvqCTTransaction txn(*this);
            for (size_t i = first; i < end; ++i) {
                if (AProgress)
                    AProgress(int(i + 1), int(ANotes.size()), *ANotes[i]);
                convert(*ANotes[i]);
            }
            txn.Commit();
            batched = true;
        } catch (const std::exception&) {
        }
        if (!batched)
            for (size_t i = first; i < end; ++i) {
                TvqCTTransaction txn(*this);
                convert(*ANotes[i]);
                txn.Commit();
            }
        // A note with no file anywhere has nothing to convert; one with a file that did not
        // reach the new state is left for a retry.
        for (size_t i = first; i < end; ++i) {
            TNote& note = *ANotes[i];
            const bool hasFile = ops.Exists(note.LinkInitialUrl()) ||
                                 (!note.LibraryFilePath().isEmpty() && ops.Exists(note.LibraryFilePath()));
            if (hasFile && PolicyOfNote(ops, note) != ANewPolicy)
                ++left;
        }
    }
    // The setting follows the files: it changes only once every note is in the new state.
    if (left == 0)
        Prefs().SetString(vqPrefLocalFilesPolicy, QString::number(ANewPolicy));
    return left;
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

namespace {

// The journal of a library move: where from, where to, and how far it got ("started": the old
// folder is whole; "copied": the new one is whole and checked). Written to the disk before the
// first file moves; the configuration is switched only once the new folder is whole.
struct TMoveJournal {
    QString From, To;
    bool Copy = false, Created = false, Whole = false;
    QByteArray Json() const {
        QJsonObject o;
        o[QStringLiteral("from")] = From;
        o[QStringLiteral("to")] = To;
        o[QStringLiteral("copy")] = Copy;
        o[QStringLiteral("created")] = Created;
        o[QStringLiteral("state")] = Whole ? QStringLiteral("copied") : QStringLiteral("started");
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    bool Read(const QString& APath) {
        QFile f(APath);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        From = o.value(QStringLiteral("from")).toString();
        To = o.value(QStringLiteral("to")).toString();
        Copy = o.value(QStringLiteral("copy")).toBool();
        Created = o.value(QStringLiteral("created")).toBool();
        Whole = o.value(QStringLiteral("state")).toString() == QLatin1String("copied");
        return !From.isEmpty() && !To.isEmpty();
    }
};

void SwitchLibrary(TAppConfig* ACfg, const QString& AFolder) {
    if (ACfg && ACfg->GetCfgValue(TAppConfig::KeyLibraryPath) != AFolder)
        ACfg->SetCfgValue(TAppConfig::KeyLibraryPath, AFolder);
}

} // namespace

QString TNoteMgr::LibraryMoveJournal(const QString& ADBPath) {
    if (ADBPath.isEmpty() || ADBPath == QLatin1String(":memory:"))
        return QString();
    return ADBPath + QStringLiteral("-librarymove");
}

bool TNoteMgr::RecoverLibraryMove(IFileOps& AOps, const QString& AJournal, TAppConfig* AConfig,
                                  QString& ADocFolder) {
    if (AJournal.isEmpty() || !QFileInfo::exists(AJournal))
        return false;
    TMoveJournal j;
    if (j.Read(AJournal)) {
        // Whole at the new place: a rename that happened, or a copy checked to the last file.
        const bool arrived = j.Whole || (!j.Copy && !AOps.Exists(j.From) && AOps.Exists(j.To));
        if (arrived) {
            if (!j.Copy)
                VqRemoveTree(AOps, j.From); // what the interrupted clean-up left
            SwitchLibrary(AConfig, j.To);
            if (ADocFolder == j.From || ADocFolder.isEmpty() || AConfig)
                ADocFolder = j.To;
        } else {
            // The old folder is still whole: the partial copy goes.
            if (AOps.Exists(j.To) && AOps.Exists(j.From)) {
                VqRemoveTree(AOps, j.To);
                if (!j.Created)
                    AOps.MakePath(j.To);
            }
            // The configuration still names the old folder: it is switched only once all is whole.
        }
    }
    VqFileStep();
    QFile::remove(AJournal);
    return true;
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
    const QString oldOwnFolder = TagMgr().OwnDocFolder();
    const QString journal = LibraryMoveJournal(DAL()->DatabaseName());
    TMoveJournal j{oldFolder, newFolder, ACopy, !ops.Exists(newFolder), false};
    bool started = false;
    try {
        // Notes that name a file of the library by its full path get a "kbn:" reference first:
        // it resolves against whichever folder the configuration names, so the notes reach their
        // files before, during and after the move, and this step never needs undoing.
        if (InTransaction())
            SaveTransaction();
        {
            TvqCTTransaction txn(*this);
            for (const auto& o : *Notes) {
                auto* n = static_cast<TNote*>(o.get());
                if (AProgress)
                    AProgress(n);
                if (!n->IsDeleted() && n->LocalResourceFound())
                    n->MoveBaseFolderRes(oldFolder, newFolder);
            }
            txn.Commit();
        }
        if (AProgress)
            AProgress(nullptr);
        if (!journal.isEmpty() && !VqWriteFileDurably(journal, j.Json()))
            throw EvqError("The move journal could not be written: " + journal.toStdString());
        started = true;
        if (ops.Exists(newFolder) && !ops.RemoveDir(newFolder))
            throw EvqError("The new folder could not be replaced");
        auto whole = [&] {
            TMoveJournal done = j;
            done.Whole = true;
            if (!journal.isEmpty() && !VqWriteFileDurably(journal, done.Json()))
                throw EvqError("The move journal could not be written: " + journal.toStdString());
            j.Whole = true;
        };
        if (!ops.Exists(oldFolder)) {
            if (!ops.MakePath(newFolder))
                throw EvqError("The new folder could not be created");
        } else if (ACopy) {
            if (!CopyTree(ops, oldFolder, newFolder))
                throw EvqError("The library could not be copied");
        } else {
            QString err;
            if (!VqMovePath(ops, oldFolder, newFolder, &err, whole))
                throw EvqError(err.toStdString());
        }
        if (!j.Whole)
            whole();
        // Every file is in place: only now does the library change folders.
        SwitchLibrary(cfg, newFolder);
        if (!oldOwnFolder.isEmpty())
            TagMgr().SetDocFolder(newFolder);
        if (!journal.isEmpty()) {
            VqFileStep();
            QFile::remove(journal);
        }
        return true;
    } catch (...) {
        bool repaired = true;
        if (started && !j.Whole) {
            // The old folder is whole (a failed move removes its partial copy itself).
            if (ops.Exists(oldFolder) && ops.Exists(newFolder))
                repaired = VqRemoveTree(ops, newFolder);
        } else if (j.Whole && !ACopy) {
            repaired = VqMovePath(ops, newFolder, oldFolder);
        } else if (j.Whole) {
            repaired = VqRemoveTree(ops, newFolder);
        }
        if (started && !j.Created && !ops.Exists(newFolder))
            ops.MakePath(newFolder);
        // The configuration still names the old folder: it is switched last, after every file.
        if (repaired && !journal.isEmpty())
            QFile::remove(journal);
        if (repaired)
            AMessage = ACopy ? QStringLiteral("A problem occured and the library was not copied.")
                             : QStringLiteral("A problem occured and the library was not moved.");
        else
            AMessage = QStringLiteral("A problem occured. Please check your library.");
        return false;
    }
}

TNoteMgr::TFileCheck TNoteMgr::CheckLibraryFiles() {
    TFileCheck r;
    IFileOps& ops = TagMgr().FileOps();
    const QString lib = CleanPath(TagMgr().DocFolder());
    QSet<QString> referenced;
    for (const auto& o : *Notes) {
        auto* n = static_cast<TNote*>(o.get());
        if (n->IsDeleted() || !n->IsResource())
            continue;
        const QString url = n->LinkUrl();
        const QString key = VqUIntToText(n->Key());
        if (url.startsWith(vqLibraryRefPrefix)) {
            const QString path = CleanPath(n->ResourceFilePath());
            referenced.insert(path);
            if (path.isEmpty() || !ops.Exists(path))
                r.Errors << QStringLiteral("note %1: the library file %2 is missing")
                                .arg(key, path.isEmpty() ? url : path);
        } else if (TNote::ProtocolOf(url) == rpFileSystem && !url.isEmpty()) {
            const QString path = CleanPath(url);
            if (!lib.isEmpty() && VqIsPathInside(lib, path)) {
                referenced.insert(path);
                if (!ops.Exists(path))
                    r.Errors << QStringLiteral("note %1: the library file %2 is missing").arg(key, path);
            } else if (!ops.Exists(path)) {
                r.Warnings << QStringLiteral("note %1: the original %2 (outside the library) is missing")
                                  .arg(key, path);
            }
        }
    }
    // Files of the library no note reaches.
    std::function<void(const QString&)> walk = [&](const QString& ADir) {
        for (const QString& e : ops.Entries(ADir)) {
            const QString p = ADir + QLatin1Char('/') + e;
            if (ops.IsDir(p))
                walk(p);
            else if (!referenced.contains(p))
                r.Errors << QStringLiteral("the library file %1 belongs to no note").arg(p);
        }
    };
    if (!lib.isEmpty() && ops.IsDir(lib))
        walk(lib);
    // A key in two tables: two processes that drew the same numbers.
    QStringList parts;
    for (const QString& table : DAL()->QueryList(
             QStringLiteral("select name from sqlite_master where type='table' order by name"))) {
        bool hasKey = false;
        TSQLiteStatement st =
            DAL()->QueryTable(QStringLiteral("pragma table_info(") + table + QLatin1Char(')'));
        while (st.Step())
            hasKey = hasKey || st.ColumnText(1).compare(QLatin1String("UUID"), Qt::CaseInsensitive) == 0;
        if (hasKey)
            parts << QStringLiteral("select UUID, '%1' as T from %1").arg(table);
    }
    if (!parts.isEmpty()) {
        const QStringList dups =
            DAL()->QueryListValue(QStringLiteral("select UUID, group_concat(T, ', ') from (") +
                                  parts.join(QStringLiteral(" union all ")) +
                                  QStringLiteral(") group by UUID having count(*) > 1 order by UUID"));
        for (const QString& d : dups)
            r.Errors << QStringLiteral("the key %1 is used more than once (%2)")
                            .arg(d.section(QLatin1Char('='), 0, 0), d.section(QLatin1Char('='), 1));
    }
    return r;
}
