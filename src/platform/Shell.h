#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Desktop-shell services: special folders, the file association, start with the session,
// opening files and addresses.
class TvqShell {
public:
    // The folder under which the program keeps its data (XDG data home, ~/.local/share).
    static QString UserAppDataFolder();
    // The user's documents folder (XDG documents folder, ~/Documents).
    static QString UserDocumentsFolder();
    // Where start-with-session entries live (XDG config home + "/autostart").
    static QString AutostartFolder();

    // Associates "*.<AExt>" files with the program: a shared-mime-info package and a ".desktop"
    // file in the data home. Files are written only when their content changes, and the desktop
    // databases are then refreshed by their tools when installed, without waiting for them.
    static bool RegisterFileType(const QString& AExt, const QString& AProgramPath,
                                 const QString& ADescription);
    // The MIME type name the association uses for an extension.
    static QString MimeTypeFor(const QString& AExt);

    // An autostart entry named AEntryName (default: the program's file name) that starts
    // AProgramPath (default: this program) with AArgs. False when it cannot be written.
    static bool StartWithSystem(const QString& AProgramPath = {}, const QString& AEntryName = {},
                                const QStringList& AArgs = {});
    static bool IsStartingWithSystem(const QString& AEntryName = {});
    static bool DontStartWithSystem(const QString& AEntryName = {});

    // Opens a file, folder or address with the desktop's default application. The user
    // interface installs a better opener (the toolkit's) at start-up; without one "xdg-open" is
    // started with the address as its only argument.
    static bool OpenFile(const QString& APathOrAddress);
    using TOpener = std::function<bool(const QString& AUrl)>;
    static void SetOpener(TOpener AOpener);
    // The address OpenFile hands on: local paths become "file:" addresses, so nothing given can
    // be taken for an option of the opener.
    static QString ToOpenableUrl(const QString& APathOrAddress);
};
