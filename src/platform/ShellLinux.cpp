/*
 * Implements the shell services on Linux desktops through standard locations and freedesktop
 * files. The association writes a shared-mime-info XML package and a hidden .desktop entry under
 * the data home; autostart writes, checks or removes one entry in the autostart folder. Every
 * write goes through WriteIfChanged, so unchanged content is not rewritten and database tools
 * start only after a real change. Opening turns the input into a URL, then uses the opener
 * installed by SetOpener or falls back to xdg-open.
 */
#include "platform/Shell.h"

#include "platform/DesktopEntry.h"
#include "platform/System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Guards GOpener, which SetOpener and OpenFile may reach from different threads.
QMutex GOpenerLock;
TvqShell::TOpener GOpener;

// Writes a text file through a temporary file and a rename, and only when the content differs.
// Returns false on failure; AChanged tells whether anything was written.
bool WriteIfChanged(const QString& APath, const QByteArray& AContent, bool& AChanged) {
    // A file that cannot be read counts as different. QSaveFile writes a temporary file and commit
    // renames it, so readers never see a half-written file.
    AChanged = false;
    QFile current(APath);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == AContent)
        return true;
    current.close();
    if (!QDir().mkpath(QFileInfo(APath).absolutePath()))
        return false;
    QSaveFile f(APath);
    if (!f.open(QIODevice::WriteOnly) || f.write(AContent) != AContent.size() || !f.commit())
        return false;
    AChanged = true;
    return true;
}

// Starts a desktop database tool when it is installed; start-up never waits for it.
void RunToolIfPresent(const QString& ATool, const QStringList& AArgs) {
    // findExecutable searches PATH; the result of startDetached is ignored.
    const QString path = QStandardPaths::findExecutable(ATool);
    if (!path.isEmpty())
        QProcess::startDetached(path, AArgs);
}

QString XmlEscape(const QString& AText) {
    return AText.toHtmlEscaped();
}

// The first character must be a letter, digit or underscore and no slash is allowed, so "my.app"
// passes while ".hidden" and "a/b" are refused and a name cannot leave its folder.
bool IsSafeName(const QString& AName) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    return re.match(AName).hasMatch();
}

QString EntryPath(const QString& AEntryName) {
    // An empty entry name means the program's file name.
    const QString name = AEntryName.isEmpty() ? TvqSystem::ProgramFileName() : AEntryName;
    if (!IsSafeName(name))
        return {};
    return TvqShell::AutostartFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

} // namespace

QString TvqShell::UserAppDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString TvqShell::UserDocumentsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString TvqShell::AutostartFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart");
}

// "TNZ" gives "application/x-tnzfile".
QString TvqShell::MimeTypeFor(const QString& AExt) {
    return QStringLiteral("application/x-") + AExt.toLower() + QStringLiteral("file");
}

bool TvqShell::RegisterFileType(const QString& AExt, const QString& AProgramPath,
                                const QString& ADescription) {
    if (!IsSafeName(AExt) || AProgramPath.isEmpty())
        return false;
    const QString data = UserAppDataFolder();
    if (data.isEmpty())
        return false;
    const QString mime = MimeTypeFor(AExt);
    // The extension is lowercased, so every spelling of it maps to the same two files.
    const QString id = QStringLiteral("tallwynnotes-") + AExt.toLower();

    // The multi-argument arg substitutes all three values in one pass, so a "%2" inside the
    // description is not replaced again.
    const QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"%1\">\n"
                       "    <comment>%2</comment>\n"
                       "    <glob pattern=\"*.%3\"/>\n"
                       "  </mime-type>\n"
                       "</mime-info>\n")
            .arg(XmlEscape(mime), XmlEscape(ADescription), XmlEscape(AExt));

    // %f asks the launcher to pass a single local file path.
    const auto exec = VqDesktopEntry::ExecLine(AProgramPath, {}, QStringLiteral("%f"));
    if (!exec)
        return false;
    const QString desktop = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=") +
                            VqDesktopEntry::EscapeValue(ADescription) + QStringLiteral("\nExec=") + *exec +
                            QStringLiteral("\nMimeType=") + mime +
                            QStringLiteral(";\nTerminal=false\nNoDisplay=true\n");

    bool mimeChanged = false, desktopChanged = false;
    const QString mimeDir = data + QStringLiteral("/mime");
    const QString appsDir = data + QStringLiteral("/applications");
    // The MIME package is written first; when it fails, the .desktop file is not written at all.
    if (!WriteIfChanged(mimeDir + QStringLiteral("/packages/") + id + QStringLiteral(".xml"), xml.toUtf8(),
                        mimeChanged))
        return false;
    if (!WriteIfChanged(appsDir + QLatin1Char('/') + id + QStringLiteral(".desktop"), desktop.toUtf8(),
                        desktopChanged))
        return false;
    // Each database is refreshed only when its own file changed.
    if (mimeChanged)
        RunToolIfPresent(QStringLiteral("update-mime-database"), {mimeDir});
    if (desktopChanged)
        RunToolIfPresent(QStringLiteral("update-desktop-database"), {appsDir});
    return true;
}

bool TvqShell::StartWithSystem(const QString& AProgramPath, const QString& AEntryName,
                               const QStringList& AArgs) {
    const QString path = EntryPath(AEntryName);
    if (path.isEmpty())
        return false;
    // An empty program path means this program.
    const QString program = AProgramPath.isEmpty() ? TvqSystem::ProgramPath() : AProgramPath;
    const auto exec = VqDesktopEntry::ExecLine(program, AArgs);
    if (!exec)
        return false;
    const QString name = AEntryName.isEmpty() ? TvqSystem::ProgramFileName() : AEntryName;
    const QString content = QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
                            VqDesktopEntry::EscapeValue(name) + QStringLiteral("\nExec=") + *exec +
                            QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
    bool changed = false;
    // Succeeds without writing when the entry already has this exact content.
    return WriteIfChanged(path, content.toUtf8(), changed);
}

// Counts as enabled when some line is a non-empty Exec= and no line is exactly "Hidden=true"; the
// lines are checked as plain text, without regard to groups.
bool TvqShell::IsStartingWithSystem(const QString& AEntryName) {
    const QString path = EntryPath(AEntryName);
    if (path.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool hasExec = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("Exec=") && line.size() > 5)
            hasExec = true;
        if (line == "Hidden=true")
            return false;
    }
    return hasExec;
}

bool TvqShell::DontStartWithSystem(const QString& AEntryName) {
    const QString path = EntryPath(AEntryName);
    if (path.isEmpty())
        return false;
    // A missing entry counts as success.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

QString TvqShell::ToOpenableUrl(const QString& APathOrAddress) {
    const QString s = APathOrAddress.trimmed();
    if (s.isEmpty())
        return {};
    // "scheme:..." with a scheme of two letters or more is an address ("C:" would be a drive).
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    // "mailto:x" is an address, while "C:\x" falls through and becomes a local path.
    if (scheme.match(s).hasMatch() && !s.startsWith(QLatin1Char('/')))
        return QUrl(s).toString(QUrl::FullyEncoded);
    // A relative path is resolved against the current directory: "a.txt" becomes "file:" plus its
    // absolute path.
    return QUrl::fromLocalFile(QFileInfo(s).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

void TvqShell::SetOpener(TOpener AOpener) {
    QMutexLocker lock(&GOpenerLock);
    GOpener = std::move(AOpener);
}

bool TvqShell::OpenFile(const QString& APathOrAddress) {
    const QString url = ToOpenableUrl(APathOrAddress);
    // Empty input gives an empty URL and is refused.
    if (url.isEmpty() || url.startsWith(QLatin1Char('-')))
        return false;
    // The opener is copied under the lock and called outside it, so an opener that calls SetOpener
    // does not block on the mutex.
    TOpener opener;
    {
        QMutexLocker lock(&GOpenerLock);
        opener = GOpener;
    }
    if (opener)
        return opener(url);
    // The URL is passed as the only argument to xdg-open.
    return TvqSystem::ExecProgram(QStringLiteral("xdg-open"), {url});
}
