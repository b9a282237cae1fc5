/*
 * Checks and carries out a move of the notes library to a new folder. Check returns an empty
 * string when every condition holds, or otherwise the first failing message, marked for
 * translation. Move runs Check and makes a backup first when asked. It then hands the work to the
 * note manager with a callback that reports progress per note. Check also trims a trailing
 * separator from the current folder, and Move passes the trimmed path on.
 */
#include "sync/LibraryTool.h"

#include "core/LocaleMgr.h"
#include "model/NoteCT.h"
#include "sync/BackupMgr.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <exception>

namespace {

bool IsSeparator(QChar AChar) {
    return AChar == QLatin1Char('/') || AChar == QLatin1Char('\\');
}

// Where the new folder will be made: its parent, or the nearest folder above that exists (the
// move makes the missing ones).
QString Parent(QString AFolder) {
    // Trailing separators go first, keeping a lone "/", so that absolutePath looks above the
    // folder itself; e.g. "/home/u/x/Library/" with no "/home/u/x" on disk gives "/home/u".
    while (AFolder.size() > 1 && IsSeparator(AFolder.back()))
        AFolder.chop(1);
    QString p = QFileInfo(AFolder).absolutePath();
    // A root is its own absolutePath, which ends the climb when nothing above it exists.
    while (!QFileInfo::exists(p) && QFileInfo(p).absolutePath() != p)
        p = QFileInfo(p).absolutePath();
    return p;
}

// The new folder's parent takes a file: a temporary one of our own, so that nothing of the
// user's (a "test.txt" of theirs) is ever overwritten or deleted.
bool CanWriteInto(const QString& AFolder) {
    QTemporaryFile f(QDir(AFolder).filePath(QStringLiteral(".tallwyn-write-test-XXXXXX")));
    // The temporary file is removed when f goes out of scope; success needs the open, all four
    // bytes written and the flush.
    return f.open() && f.write("test") == 4 && f.flush();
}

} // namespace

TLibraryTool::TLibraryTool(TNoteMgr& ANotes, TBackupMgr* ABackups) : FNotes(ANotes), FBackups(ABackups) {}

QString TLibraryTool::LastName(const QString& AFolder) {
    QString f = AFolder;
    while (!f.isEmpty() && IsSeparator(f.back()))
        f.chop(1);
    // Both separators are searched so that Windows and POSIX paths work, e.g. "C:\Docs\Library\"
    // gives "Library"; with no separator, cut is -1 and the whole name is returned.
    const qsizetype cut = std::max(f.lastIndexOf(QLatin1Char('/')), f.lastIndexOf(QLatin1Char('\\')));
    return f.mid(cut + 1);
}

QString TLibraryTool::ErrorText(const QString& AMessage) {
    return t(QStringLiteral("Error")) + QStringLiteral(": ") + t(AMessage);
}

// Conditions are tested in this order and the first failure wins; the writability test comes last
// because it creates a file on disk.
QString TLibraryTool::Check(QString& ACurrent, const QString& ANew) const {
    if (IsSynchronised && IsSynchronised())
        return QStringLiteral(VQ_TR("The library can not be moved while the synchronization is activated"));
    if (ACurrent.isEmpty() || !QFileInfo(ACurrent).isDir())
        return QStringLiteral(VQ_TR("Current folder not found"));
    if (ANew.isEmpty())
        return QStringLiteral(VQ_TR("Folder not set"));
    if (ACurrent == ANew)
        return QStringLiteral(VQ_TR("The current folder is the same as the new folder"));
    const QString name = LastName(ANew);
    if (name != QLatin1String("Library") && name != QLatin1String("TallwynDocuments"))
        return QStringLiteral(VQ_TR("Invalid folder name"));
    if (QFileInfo::exists(ANew))
        return QStringLiteral(VQ_TR("The new folder already exists."));
    if (ParserJobs && ParserJobs->HasJobs())
        return QStringLiteral(VQ_TR("Work in progress: Please wait and retry later"));
    // ACurrent is a reference, so the trimmed path is what the caller's Move goes on with.
    if (ACurrent.size() > 1 && IsSeparator(ACurrent.back()))
        ACurrent.chop(1);
    if (!CanWriteInto(Parent(ANew)))
        return QStringLiteral(VQ_TR("Unuable to write to the new folder"));
    return {};
}

bool TLibraryTool::Move(QString ACurrent, const QString& ANew, bool ABackupFirst, QString& AMessage,
                        const std::function<void(int, int, const QString&)>& AProgress) {
    AMessage = Check(ACurrent, ANew);
    if (!AMessage.isEmpty())
        return false;
    if (ABackupFirst) {
        try {
            if (!FBackups)
                throw EvqError("No backup service");
            FBackups->PerformBackup(t(QStringLiteral("Automatic backup before move of documents library")));
        } catch (const std::exception& e) {
            // Without the safety copy the user asked for, the library stays where it is.
            AMessage = QString::fromUtf8(e.what());
            return false;
        }
    }
    // The total is taken before the move starts; index counts only the callbacks that have both a
    // note and a progress function.
    const int count = FNotes.Notes ? int(FNotes.Notes->Items().size()) : 0;
    int index = 0;
    return FNotes.MoveLibraryFolder(ACurrent, ANew, false, AMessage, [&](TNote* ANote) {
        if (!ANote || !AProgress)
            return;
        ++index;
        AProgress(index, count, t(QStringLiteral("Updating document %d on %d"), index, count));
    });
}
