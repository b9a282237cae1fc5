/*
 * Finds the program that opens a file through the desktop's MIME associations. VqMimeTypeOfFile
 * picks a type; VqDefaultDesktopEntry scans the mimeapps.list and defaults.list files in directory
 * order for the first listed entry whose .desktop file exists; VqAssociatedProgram reads that
 * file's Exec key and reduces it to a program file name. Directory lists come from TMimeAppsEnv,
 * so a caller can pass its own instead of the environment. Every lookup rereads the files from
 * disk.
 */
#include "platform/MimeApps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTextStream>

namespace {

// An unset or empty variable falls back to ADefault; empty segments, as in "a::b", are dropped.
QStringList EnvDirs(const char* AName, const QString& ADefault) {
    const QString v = qEnvironmentVariable(AName);
    QStringList out;
    for (const QString& d : (v.isEmpty() ? ADefault : v).split(QLatin1Char(':'), Qt::SkipEmptyParts))
        out << d;
    return out;
}

// The values of AKey in AGroup of a desktop-style file ("a;b;" -> {a, b}).
QStringList GroupValues(const QString& AFile, const QString& AGroup, const QString& AKey) {
    QFile f(AFile);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&f);
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every group header decides inGroup again, so keys under a later, different group are
            // ignored.
            inGroup = line == QLatin1Char('[') + AGroup + QLatin1Char(']');
            continue;
        }
        if (!inGroup)
            continue;
        // eq > 0 rejects lines that start with '='; the whole trimmed left side must equal AKey,
        // so a key with a suffix such as Exec[xx] never matches. Only the first match in the group
        // is used.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == AKey)
            return line.mid(eq + 1).trimmed().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}

// Data directories are tried in order, each first with the id as a plain file name and then with
// the dash form; empty when no directory has the file.
QString DesktopFilePath(const QString& AId, const TMimeAppsEnv& AEnv) {
    for (const QString& d : AEnv.DataDirs) {
        const QString p = d + QStringLiteral("/applications/") + AId;
        if (QFileInfo::exists(p))
            return p;
        // "kde-foo.desktop" may live in applications/kde/foo.desktop
        const qsizetype dash = AId.indexOf(QLatin1Char('-'));
        if (dash > 0) {
            const QString sub =
                d + QStringLiteral("/applications/") + AId.left(dash) + QLatin1Char('/') + AId.mid(dash + 1);
            if (QFileInfo::exists(sub))
                return sub;
        }
    }
    return {};
}

// The program of an "Exec=" line: its first word, unquoted, without the folder.
QString ProgramOfExec(const QString& AExec) {
    QString cmd = AExec.trimmed();
    QString word;
    // A quoted first word ends at the next quote, with no unescaping; without a closing quote the
    // rest of the line is taken.
    if (cmd.startsWith(QLatin1Char('"'))) {
        const qsizetype end = cmd.indexOf(QLatin1Char('"'), 1);
        word = cmd.mid(1, end < 0 ? -1 : end - 1);
    } else {
        word = cmd.section(QLatin1Char(' '), 0, 0);
    }
    // "env VAR=x prog" and "flatpak run id" keep the real program further on.
    return QFileInfo(word).fileName();
}

} // namespace

// User directories come before system ones, so user settings win in every lookup.
TMimeAppsEnv TMimeAppsEnv::FromSystem() {
    TMimeAppsEnv e;
    const QString home = QDir::homePath();
    e.ConfigDirs = EnvDirs("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    e.ConfigDirs += EnvDirs("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    e.DataDirs = EnvDirs("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    e.DataDirs += EnvDirs("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    return e;
}

QString VqMimeTypeOfFile(const QString& APath) {
    // One database is built on first use and shared by every later call.
    static const QMimeDatabase db;
    const QFileInfo fi(APath);
    // An existing file is matched by name and content; a missing one only by its extension.
    const QMimeType t =
        fi.exists() ? db.mimeTypeForFile(fi) : db.mimeTypeForFile(APath, QMimeDatabase::MatchExtension);
    return t.isValid() ? t.name() : QString();
}

QString VqDefaultDesktopEntry(const QString& AMimeType, const TMimeAppsEnv& AEnv) {
    if (AMimeType.isEmpty())
        return {};
    QStringList lists;
    for (const QString& d : AEnv.ConfigDirs)
        lists << d + QStringLiteral("/mimeapps.list");
    for (const QString& d : AEnv.DataDirs)
        lists << d + QStringLiteral("/applications/mimeapps.list")
              << d + QStringLiteral("/applications/defaults.list");
    // Order: each config dir's mimeapps.list, then for each data dir its mimeapps.list and
    // defaults.list; ids keep their written order and an id without a findable .desktop file is
    // skipped.
    for (const QString& l : lists)
        for (const QString& id : GroupValues(l, QStringLiteral("Default Applications"), AMimeType))
            if (!DesktopFilePath(id, AEnv).isEmpty())
                return id;
    return {};
}

QString VqAssociatedProgram(const QString& APath, const TMimeAppsEnv& AEnv) {
    const QString mime = VqMimeTypeOfFile(APath);
    const QString id = VqDefaultDesktopEntry(mime, AEnv);
    if (!id.isEmpty()) {
        const QStringList exec =
            GroupValues(DesktopFilePath(id, AEnv), QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
        // GroupValues split the Exec value at ';', so it is joined back with ';' before its first
        // word is taken.
        const QString prog = exec.isEmpty() ? QString() : ProgramOfExec(exec.join(QLatin1Char(';')));
        if (!prog.isEmpty())
            return prog;
    }
    // Falls back to the MIME type name, which is empty when no valid type was found.
    return mime;
}
