#pragma once

// The program the desktop opens a file with, found the freedesktop way: the file's MIME type
// (by name and content), then the default application of that type in the "mimeapps.list" files
// (user configuration first, then the system's), then the program named by that application's
// ".desktop" entry. Resource icons are shared by every file one program opens, so the key of
// such an icon is this program's file name; the download service uses the same rule.

#include <QString>
#include <QStringList>

struct TMimeAppsEnv {
    QStringList ConfigDirs; // XDG_CONFIG_HOME, then XDG_CONFIG_DIRS
    QStringList DataDirs;   // XDG_DATA_HOME, then XDG_DATA_DIRS
    static TMimeAppsEnv FromSystem();
};

// The MIME type name of a file (by its name, and by its content when it exists).
QString VqMimeTypeOfFile(const QString& APath);
// The desktop entry id ("org.gnome.Evince.desktop") of the default application of a MIME type,
// empty when none is set.
QString VqDefaultDesktopEntry(const QString& AMimeType, const TMimeAppsEnv& AEnv);
// The file name of the program that opens APath ("evince"); when no program is associated, the
// file's MIME type name ("application/pdf").
QString VqAssociatedProgram(const QString& APath, const TMimeAppsEnv& AEnv = TMimeAppsEnv::FromSystem());
