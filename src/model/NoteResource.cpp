// The resource side of a note: assigning an address, taking a parse result, the library file
// (following the primary tag, the local files policy, the library's own moves), the picture of
// the note and the e-mail text that goes with a shared note.

#include "model/AuthorCT.h"
#include "model/NoteCT.h"
#include "model/NoteDO.h"
#include "model/ResourceSvc.h"
#include "model/TagDO.h"

#include "acquisition/UrlUtils.h"
#include "core/Exception.h"
#include "core/FileOps.h"
#include "core/LocaleMgr.h"
#include "richtext/RichText.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <map>

namespace {

IFileOps& OpsOf(const TNote& ANote) {
    TNoteMgr* m = ANote.Mgr();
    return m ? m->TagMgr().FileOps() : VqLocalFileOps();
}

int PolicyPref(TNoteMgr* AMgr) {
    if (!AMgr)
        return nfpOriginal;
    bool ok = false;
    const int v = AMgr->Prefs().GetString(vqPrefLocalFilesPolicy, QStringLiteral("0")).trimmed().toInt(&ok);
    return ok && v >= nfpOriginal && v <= nfpMove ? v : nfpOriginal;
}

bool IsFile(IFileOps& AOps, const QString& APath) {
    return !APath.isEmpty() && AOps.Exists(APath) && !AOps.IsDir(APath);
}

} // namespace

QString TNote::LibraryFilePath() {
    if (!FLinkUrl.startsWith(vqLibraryRefPrefix))
        return {};
    return ResourceFilePath();
}

void TNote::AssignResource(const QString& AAddress, const TResourceCallbacks& ACallbacks) {
    SetLinkInitialUrl(AAddress);
    SetLinkAuthorId(0);
    SetLinkUpdatedIdc(QString());
    SetDocUpdatedOn(0);
    SetIsResource(true);
    switch (ResourceOriginLocation()) {
    case rpUnknown:
    case rpNote:
        return;
    case rpFileSystem: {
        const int policy = PolicyPref(Mgr());
        SetAttrBit(naDownloadNeeded, policy != nfpOriginal);
        SetIsInternalized(policy != nfpOriginal);
        SetAttrBit(naInternalizedMode, policy == nfpMove);
        // Left where it is, the file is its own library file: the parse finds it there.
        if (policy == nfpOriginal)
            SetLinkUrl(AAddress);
        break;
    }
    case rpHTTP:
    case rpFTP:
        SetAttrBit(naDownloadNeeded, true);
        SetIsInternalized(false);
        break;
    }
    ParseResource(ACallbacks, true);
}

void TNote::ParseResource(const TResourceCallbacks& ACallbacks, bool AFromAssign) {
    if (TNoteMgr* m = Mgr())
        m->ResourceParser().RequestParse(*this, ACallbacks, AFromAssign);
}

void TNote::CheckResource(const TResourceCallbacks& ACallbacks) {
    if (FLinkUrl.isEmpty())
        return;
    if (TNoteMgr* m = Mgr())
        m->ResourceParser().RequestCheck(*this, ACallbacks);
}

bool TNote::ApplyParserResult(const TResourceParseResult& AResult) {
    if (!AResult.ErrorMessage.isEmpty())
        return false;
    if (AResult.Document)
        SetBodyFromRichText(*AResult.Document);
    if (!AResult.ModIndicator.isEmpty()) {
        SetLinkUpdatedIdc(AResult.ModIndicator);
        if (!IsResource() && AResult.ModDatetime != 0)
            SetDocCreatedOn(AResult.ModDatetime);
    }
    if (!AResult.DownloadedFilePath.isEmpty())
        SetLinkUrl(RelativePath(AResult.DownloadedFilePath));
    if (AResult.IsFile && !IsInternalized())
        SetIsInternalized(true);
    SetDocUpdatedOn(VqNowDays());
    SetRefreshNeeded(false);
    SetAttrBit(naDownloadNeeded, false);
    if (FDocTitle.isEmpty()) {
        for (const QString& line : AResult.Metadata.split(QLatin1Char('\n'))) {
            const QString l = QString(line).remove(QLatin1Char('\r'));
            if (l.startsWith(QLatin1String("Title="))) {
                SetDocTitle(l.mid(6));
                break;
            }
        }
        if (FDocTitle.isEmpty())
            SetDocTitle(FLinkInitialUrl);
    }
    TNoteMgr* m = Mgr();
    if (m && m->Images() && !AResult.IconCode.isEmpty() && !AResult.IconStream.isEmpty() &&
        m->Images()->FindImage(AResult.IconCode).isEmpty())
        m->Images()->SetImage(AResult.IconCode, AResult.IconStream);
    if (m)
        IndexDocument();
    if (AResult.IndexCallback)
        AResult.IndexCallback(Key());
    return true;
}

void TNote::UpdateRefreshIndicators(bool AFailed, const QString& AModIndicator) {
    if (AFailed) {
        SetAttrBit(naRefreshDeleted, true);
        return;
    }
    SetAttrBit(naRefreshDeleted, false);
    if (!RefreshNeeded() && !AModIndicator.isEmpty() && AModIndicator != FLinkUpdatedIdc)
        SetRefreshNeeded(true);
}

bool TNote::MoveBaseFolderRes(const QString& AOldFolder, const QString& ANewFolder) {
    (void)AOldFolder;
    (void)ANewFolder;
    // A "kbn:" reference already follows the library wherever it goes.
    if (!FLinkUrl.startsWith(vqLibraryRefPrefix) && LocalResourceFound()) {
        const QString rel = RelativePath(FLinkUrl);
        if (rel != FLinkUrl)
            SetLinkUrl(rel);
    }
    return true;
}

void TNote::MoveFileToTagFolder(TTag* ATag) {
    TNoteMgr* mgr = Mgr();
    if (!mgr || !ATag)
        return;
    IFileOps& ops = mgr->TagMgr().FileOps();
    const QString source = ResourceFilePath();
    if (source.isEmpty() || !IsFile(ops, source))
        return;
    const QString folder = ATag->RootFolder(false);
    const QString name = QFileInfo(source).fileName();
    if (folder + QLatin1Char('/') + name == source)
        return;
    // The "kbn:" reference only names a file inside the primary tag's folder, so only a library
    // file follows the tag; an original file kept in place stays where the user put it.
    if (!FLinkUrl.startsWith(vqLibraryRefPrefix))
        return;
    if (!ops.IsDir(folder) && !ops.MakePath(folder))
        throw EvqError("The tag folder could not be created: " + folder.toStdString());
    // Another note's file of that name may be there already: never take its place.
    const QString destName = VqUniqueFileName(folder, name, Key());
    const QString dest = folder + QLatin1Char('/') + destName;
    QString err;
    if (!mgr->FileTxn().Move(source, dest, &err))
        throw EvqError("The file of the note could not be moved: " + err.toStdString());
    if (destName != name)
        SetLinkUrl(vqLibraryRefPrefix + destName);
    const QString oldFolder = QFileInfo(source).absolutePath();
    if (oldFolder != mgr->TagMgr().DocFolder() && VqIsDirEmpty(ops, oldFolder))
        ops.RemoveDir(oldFolder);
}

void TNote::UpdateFilePolicy(int AOldPolicy, int ANewPolicy) {
    if (AOldPolicy == ANewPolicy || !IsResource() || FLinkInitialUrl.isEmpty())
        return;
    TNoteMgr* mgr = Mgr();
    if (!mgr)
        return;
    IFileOps& ops = mgr->TagMgr().FileOps();
    TResourceFileTxn& txn = mgr->FileTxn();
    const QString o = FLinkInitialUrl;
    QString l = LibraryFilePath();
    if (l.isEmpty()) {
        const QString folder = LibraryFolderCheck();
        l = folder + QLatin1Char('/') + VqUniqueFileName(folder, QFileInfo(o).fileName(), Key());
    }
    auto fail = [&](const char* AWhat, const QString& APath) {
        throw EvqError(std::string(AWhat) + APath.toStdString());
    };
    if (l != o) {
        const bool oExists = IsFile(ops, o);
        const bool lExists = IsFile(ops, l);
        const bool lNewer =
            lExists && (!oExists || QFileInfo(o).lastModified() < QFileInfo(l).lastModified());
        // Only a library file with the original's very bytes may stand in for it.
        auto sameFile = [&] {
            return IsFile(ops, o) && IsFile(ops, l) && ops.SameContent(o, l);
        };
        auto copyIn = [&] {
            if (!IsFile(ops, o))
                return;
            if (IsFile(ops, l)) {
                if (!sameFile())
                    fail("A different file is already in the library: ", l);
                return;
            }
            if (!txn.Copy(o, l))
                fail("The file could not be copied into the library: ", o);
        };
        auto copyBack = [&] {
            if (lNewer && !txn.ReplaceWithCopy(l, o))
                fail("The file could not be copied back to its original place: ", o);
        };
        switch (AOldPolicy * 3 + ANewPolicy) {
        case 0 * 3 + 1:
            copyIn();
            break;
        case 0 * 3 + 2:
            copyIn();
            if (sameFile())
                txn.DeleteOnCommit(o);
            break;
        case 1 * 3 + 2:
            if (sameFile())
                txn.DeleteOnCommit(o);
            break;
        case 1 * 3 + 0:
        case 2 * 3 + 0:
            copyBack();
            if (IsFile(ops, o) && IsFile(ops, l))
                txn.DeleteOnCommit(l);
            break;
        case 2 * 3 + 1:
            copyBack();
            break;
        default:
            break;
        }
    }
    if (ANewPolicy == nfpOriginal) {
        SetIsInternalized(false);
        SetAttrBit(naInternalizedMode, false);
        // The library file goes away at the commit: the note keeps the original.
        if (IsFile(ops, o))
            SetLinkUrl(o);
    } else if (IsFile(ops, l)) {
        if (!IsInternalized() || !FLinkUrl.startsWith(vqLibraryRefPrefix)) {
            SetIsInternalized(true);
            SetLinkUrl(RelativePath(l));
        }
        SetAttrBit(naInternalizedMode, ANewPolicy == nfpMove);
    } else {
        // No copy in the library (the original is missing, or was never copied): the note keeps
        // its original path rather than point at a file that is not there.
        SetIsInternalized(false);
        SetAttrBit(naInternalizedMode, false);
        if (FLinkUrl.startsWith(vqLibraryRefPrefix) || FLinkUrl.isEmpty())
            SetLinkUrl(o);
    }
}

QString TNote::GetTextReport(bool AIncludeRelated) {
    static const QString crlf = QStringLiteral("\r\n");
    TNoteMgr* m = Mgr();
    QString me;
    if (m && m->AuthorMgr())
        if (auto a = m->AuthorMgr()->MyAccount())
            me = a->DisplayName();
    const QString when = QLocale().toString(VqDaysToDateTime(FDocUpdatedOn).date(), QLocale::LongFormat);
    QString out = QStringLiteral("%1 %2 %3 :")
                      .arg(me, t(QStringLiteral("sends you a Tallwyn Note")),
                           t(QStringLiteral("updated on")) + QLatin1Char(' ') + when) +
                  crlf + crlf;
    out += FDocTitle + crlf + crlf;
    if (AIncludeRelated) {
        out += QStringLiteral("~~~") + crlf;
        // Linked notes grouped by the link's name seen from this note, groups in first-seen order.
        std::vector<QString> order;
        std::map<QString, QStringList> groups;
        auto add = [&](const std::shared_ptr<TvqDOCollection>& ALinks, int ADirection) {
            for (const auto& o : *ALinks) {
                auto link = std::static_pointer_cast<TNoteLink>(o);
                if (link->IsDeleted())
                    continue;
                auto other = link->OtherNote(this);
                if (!other || other->IsDeleted())
                    continue;
                const QString label = link->TypeNameWithDirection(ADirection);
                if (!groups.count(label))
                    order.push_back(label);
                groups[label] << other->DocTitle();
            }
        };
        add(NoteLinksTo(), 0);
        add(NoteLinksFrom(), 1);
        for (const QString& label : order) {
            out += label + QLatin1Char(':') + crlf;
            for (const QString& title : groups[label])
                out += QStringLiteral("\t- ") + title + crlf;
        }
    }
    out += crlf + QStringLiteral("~~~") + crlf;
    out += t(QStringLiteral("This email was sent using Tallwyn Notes - Your Personal Knowledge Library"));
    return out;
}

QByteArray TNote::BitmapStream() {
    TNoteMgr* m = Mgr();
    return m && m->Images() ? m->Images()->FindImage(IconCode()) : QByteArray();
}

bool TNote::CreateThumbnail(TNote& ASource) {
    TNoteMgr* m = Mgr();
    const QString path = ASource.ResourceFilePath();
    if (!m || !m->Images() || !m->Thumbnails() || !IsFile(OpsOf(ASource), path))
        return false;
    const QByteArray png = m->Thumbnails()->ThumbnailPng(path, 64);
    if (png.isEmpty())
        return false;
    m->Images()->SetImage(IconCode(), png);
    return true;
}

void TNote::IndexDocument() {
    SetAttrBit(naIndexNeeded, true);
    TNoteMgr* m = Mgr();
    if (!m)
        return;
    m->TagMgr().RequestQueueNote(Key()); // sent when the caller commits
    // A tag's statistics are drawn from its notes': every tag this note counts in is marked in
    // the same transaction (so a quit before the indexer gets there still rebuilds it at the
    // next start) and rebuilt after the note.
    for (const auto& nt : LiveNoteTags()) {
        if (nt->NtAttr() & ntaDontIndex)
            continue;
        if (auto tag = nt->Tag()) {
            tag->SetIndexNeeded(true);
            m->TagMgr().RequestRebuildTag(tag->Key());
        }
    }
}
