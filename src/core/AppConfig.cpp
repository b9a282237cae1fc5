/*
 * Decides where configuration and data live and keeps them in an INI file, with one process-wide
 * instance. The constructor chooses portable mode when Bin/Config.ini sits beside the executable;
 * otherwise it uses a per-user folder under application data, filling in defaults and creating the
 * folders. Folder getters re-read the base folder from the INI on every call. The base folder
 * resolves against the executable's directory, and other stored paths resolve against the base
 * folder. Command lines, either this process's own or one forwarded through a named pipe by a
 * second start, are parsed into flags and session values. An import package is then posted to the
 * target given to SetCommandLineTarget.
 */
#include "core/AppConfig.h"

#include "core/Exception.h"
#include "core/IniFile.h"
#include "platform/Pipe.h"
#include "platform/Shell.h"
#include "platform/System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>

#include <atomic>

namespace {

// Holds the first config constructed. Its destructor clears it only while it is still that one.
std::atomic<TAppConfig*> GInstance{nullptr};

QString JoinPath(const QString& AFolder, const QString& AName) {
    // An empty name gives the folder itself, so BinFolder() with no file name returns the Bin
    // folder.
    if (AName.isEmpty())
        return AFolder;
    return AFolder + QLatin1Char('/') + AName;
}

// Stored paths may come from the Windows version of the program.
QString NormalizeStored(const QString& APath) {
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(APath);
#else
    // Backslashes become slashes. For example, "db\notes.db" becomes "db/notes.db".
    QString p = APath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
#endif
}

QString DefaultUserLanguage() {
    const QString name = QLocale::system().name();
    // For example, "de_DE" gives "de". A locale name such as "C" gives "c", which is one letter,
    // so "en" is used.
    const QString lang = name.left(2).toLower();
    if (lang.size() == 2 && lang[0].isLetter() && lang[1].isLetter())
        return lang;
    return QStringLiteral("en");
}

// Removes the first blank-delimited occurrence of AWord; true when there was one.
bool TakeWord(QString& AText, const QString& AWord) {
    qsizetype from = 0;
    for (;;) {
        const qsizetype pos = AText.indexOf(AWord, from);
        if (pos < 0)
            return false;
        const qsizetype end = pos + AWord.size();
        // The match must sit between blanks or string edges. So "-Hide" inside "-Hidden" fails
        // because of the following "d", and the search goes on from the next character.
        const bool startOk = pos == 0 || AText[pos - 1] == QLatin1Char(' ');
        const bool endOk = end == AText.size() || AText[end] == QLatin1Char(' ');
        if (startOk && endOk) {
            // The word and one blank next to it.
            if (end < AText.size())
                AText.remove(pos, AWord.size() + 1);
            else if (pos > 0)
                AText.remove(pos - 1, AWord.size() + 1);
            else
                AText.remove(pos, AWord.size());
            return true;
        }
        from = pos + 1;
    }
}

} // namespace

TAppConfigEnv TAppConfigEnv::FromSystem() {
    TAppConfigEnv e;
    e.ProgramPath = TvqSystem::ProgramPath();
    e.ExeDir = QFileInfo(e.ProgramPath).absolutePath();
    e.AppDataFolder = TvqShell::UserAppDataFolder();
    e.DocumentsFolder = TvqShell::UserDocumentsFolder();
    e.UserLanguage = DefaultUserLanguage();
    e.RuntimeFolder = TvqSystem::UserRuntimeFolder();
    return e;
}

TAppConfig::TAppConfig(const TAppConfigEnv& AEnv) : FEnv(AEnv), FCreatedAt(QDateTime::currentDateTime()) {
    if (FEnv.UserLanguage.isEmpty())
        FEnv.UserLanguage = DefaultUserLanguage();
    // The default starter launches a real program. RestartWithParams goes through FStarter, so a
    // different function can be put here instead.
    FStarter = [](const QString& AProgram, const QStringList& AArgs) {
        return TvqSystem::ExecProgram(AProgram, AArgs);
    };

    const QString portable =
        FEnv.ExeDir.isEmpty() ? QString() : FEnv.ExeDir + QStringLiteral("/Bin/Config.ini");
    // Portable mode: the INI sits beside the executable, and the executable's directory is
    // recorded as the base folder.
    if (!portable.isEmpty() && QFileInfo::exists(portable)) {
        FPortable = true;
        FIni = std::make_unique<TIniFile>(portable);
        SetBaseFolder(QDir::cleanPath(QDir(FEnv.ExeDir).absolutePath()));
    } else {
        // Without a portable INI everything depends on the application data folder, so a missing
        // one is fatal.
        if (FEnv.AppDataFolder.isEmpty())
            throw EvqError("The folder for application data is not known");
        // No INI object yet: the base folder is the default one.
        FIni = std::make_unique<TIniFile>(BinFolder(QStringLiteral("Config.ini")));
        // Defaults only fill keys that are empty, so existing settings survive.
        CreateDefaultConfigValues();
    }
    TAppConfig* expected = nullptr;
    // Registers this object only when no instance exists yet, so a second config never replaces
    // the first.
    GInstance.compare_exchange_strong(expected, this);
}

TAppConfig::~TAppConfig() {
    StopCommandLineListener();
    TAppConfig* expected = this;
    // Clears the global only when it still points at this object.
    GInstance.compare_exchange_strong(expected, nullptr);
}

TAppConfig* TAppConfig::Instance() {
    return GInstance.load();
}

void TAppConfig::CreateDefaultConfigValues() {
    const QString home = FEnv.AppDataFolder + QStringLiteral("/TallwynNotes");
    CreateDefaultPref(KeyDatabasePath, home + QStringLiteral("/db/vqmnotes.db"));
    const QString library = home + QStringLiteral("/Library");
    // An existing Library folder under the home folder is kept. Otherwise the library goes under
    // the documents folder.
    CreateDefaultPref(KeyLibraryPath, QFileInfo(library).isDir()
                                          ? library
                                          : FEnv.DocumentsFolder + QStringLiteral("/TallwynDocuments"));
    CreateDefaultPref(KeyUserLanguage, FEnv.UserLanguage);
    CreateDefaultPref(KeyDX10, QStringLiteral("false"));

    // Each folder is created if needed. ForceFolder throws when creation fails, which aborts
    // construction.
    ForceFolder(LibFolder());
    ForceFolder(ResFolder());
    ForceFolder(DictFolder());
    ForceFolder(TempFolder());
    ForceFolder(BinFolder());
    ForceFolder(DocFolder());
    // The database file is created by whoever opens it, but SQLite does not create folders: a
    // fresh profile would otherwise fail to open its first database.
    ForceFolder(DBFolder());
}

QString TAppConfig::ForceFolder(const QString& APath) const {
    // An empty path is passed through unchanged. mkpath also succeeds when the folder already
    // exists.
    if (!APath.isEmpty() && !QDir().mkpath(APath))
        throw EvqError("Could not create the folder:\n" + APath.toStdString());
    return APath;
}

bool TAppConfig::CreatePortableInstallation(const QString& ADir, const TAppConfigEnv& AEnv) {
    const QString base = QDir::cleanPath(QDir(ADir).absolutePath());
    const QString cfg = base + QStringLiteral("/Bin/Config.ini");
    // An existing installation is never overwritten; it just returns false.
    if (QFileInfo::exists(cfg))
        return false;
    TIniFile ini(cfg);
    ini.WriteString(Section, KeyBaseFolder, base);
    // The stored paths are relative. ResolvePath later joins them to the base folder written
    // above.
    ini.WriteString(Section, KeyDatabasePath, QStringLiteral("./db/vqmnotes.db"));
    ini.WriteString(Section, KeyLibraryPath, QStringLiteral("./Library"));
    ini.WriteString(Section, KeyUserLanguage,
                    AEnv.UserLanguage.isEmpty() ? DefaultUserLanguage() : AEnv.UserLanguage);
    ini.WriteString(Section, KeyDX10, QStringLiteral("false"));
    ini.UpdateFile();
    for (const char* sub : {"Lib", "Resources", "Dictionaries", "Temp", "Bin", "Library", "db"})
        if (!QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub)))
            throw EvqError("Could not create the folder:\n" +
                           QString(base + QLatin1Char('/') + QLatin1String(sub)).toStdString());
    return true;
}

// --- values ---

QString TAppConfig::GetCfgValue(const QString& AKey) const {
    // Reloads first, so a value written by another process is seen.
    std::lock_guard lock(FIniLock);
    FIni->ReloadIfChanged();
    return FIni->ReadString(Section, AKey);
}

void TAppConfig::SetCfgValue(const QString& AKey, const QString& AValue) {
    // Read what another process may have written, change one value, write at once.
    std::lock_guard lock(FIniLock);
    FIni->ReloadIfChanged();
    FIni->WriteString(Section, AKey, AValue);
    // Writes when something changed, and also when the file does not exist yet, so the first write
    // creates it even for an unchanged value.
    if (FIni->IsModified() || !QFileInfo::exists(FIni->FileName()))
        FIni->UpdateFile();
}

void TAppConfig::CreateDefaultPref(const QString& AKey, const QString& AValue) {
    // GetCfgValue and SetCfgValue take FIniLock again while it is held here, so the lock must be
    // re-entrant. Holding it across both keeps the check and the write together.
    std::lock_guard lock(FIniLock);
    if (GetCfgValue(AKey).isEmpty())
        SetCfgValue(AKey, AValue);
}

QString TAppConfig::GetConfigFile() const {
    std::lock_guard lock(FIniLock);
    return FIni ? FIni->FileName() : QString();
}

void TAppConfig::SetConfigFile(const QString& AFileName) {
    std::lock_guard lock(FIniLock);
    // Later reads and writes go to the new file.
    FIni = std::make_unique<TIniFile>(AFileName);
}

QStringList TAppConfig::AllCfgValues() const {
    std::lock_guard lock(FIniLock);
    FIni->ReloadIfChanged();
    return FIni->ReadSectionValues(Section);
}

// --- folders ---

QString TAppConfig::GetBaseFolder() const {
    std::lock_guard lock(FIniLock);
    if (FIni) {
        // A relative stored base is resolved against the executable's directory. For example, "."
        // gives the executable's directory.
        const QString stored = GetCfgValue(KeyBaseFolder);
        if (!stored.isEmpty()) {
            const QString p = NormalizeStored(stored);
            return QDir::cleanPath(QDir::isAbsolutePath(p) ? p : QDir(FEnv.ExeDir).absoluteFilePath(p));
        }
    }
    // Used when there is no INI yet or no stored base, as during default construction.
    return FEnv.AppDataFolder + QStringLiteral("/TallwynNotes");
}

void TAppConfig::SetBaseFolder(const QString& AFolder) {
    SetCfgValue(KeyBaseFolder, AFolder);
}

QString TAppConfig::InternalFolderPath(const QString& AName) const {
    return JoinPath(GetBaseFolder(), AName);
}

QString TAppConfig::BinFolder(const QString& AFileName) const {
    return JoinPath(InternalFolderPath(QStringLiteral("Bin")), AFileName);
}

QString TAppConfig::LibFolder() const {
    return InternalFolderPath(QStringLiteral("Lib"));
}

QString TAppConfig::ResFolder() const {
    return InternalFolderPath(QStringLiteral("Resources"));
}

QString TAppConfig::DictFolder(const QString& AFileName) const {
    return JoinPath(InternalFolderPath(QStringLiteral("Dictionaries")), AFileName);
}

QString TAppConfig::TempFolder(const QString& AFileName) const {
    return JoinPath(InternalFolderPath(QStringLiteral("Temp")), AFileName);
}

QString TAppConfig::ResolvePath(const QString& AStored) const {
    // Whitespace-only input gives an empty string, which callers treat as unset.
    if (AStored.trimmed().isEmpty())
        return {};
    const QString p = NormalizeStored(AStored);
    if (QDir::isAbsolutePath(p))
        return QDir::cleanPath(p);
    // For example, "./db/vqmnotes.db" with base "/opt/tn" gives "/opt/tn/db/vqmnotes.db".
    return QDir::cleanPath(QDir(GetBaseFolder()).absoluteFilePath(p));
}

QString TAppConfig::DocFolder() const {
    return ResolvePath(GetCfgValue(KeyLibraryPath));
}

QString TAppConfig::LibraryPathProblem(const QString& AStored) const {
    const QString p = ResolvePath(AStored);
    if (p.isEmpty())
        return QStringLiteral("The library path cannot be empty.");
    // Checked on the resolved path, so a relative value that resolves to a root is refused too.
    if (QDir(p).isRoot())
        return QStringLiteral("The library path cannot be the root of a file system: ") + p;
    return {};
}

QString TAppConfig::MainDBPath() const {
    const QString p = ResolvePath(GetCfgValue(KeyDatabasePath));
    // An unset database path throws instead of returning empty, and DBFolder and IndexDBPath throw
    // with it.
    if (p.isEmpty())
        throw EvqError("The database path is not set in the configuration file:\n" +
                       GetConfigFile().toStdString());
    return p;
}

QString TAppConfig::DBFolder() const {
    return QFileInfo(MainDBPath()).absolutePath();
}

QString TAppConfig::IndexDBPath() const {
    return IndexDBPathFor(MainDBPath());
}

QString TAppConfig::IndexDBPathFor(const QString& AMainDBPath) {
    const QFileInfo info(AMainDBPath);
    // Only the last extension goes: "notes.v2.db" -> "notes.v2_idx.db".
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The test dot > 0 keeps a name that starts with a dot whole. For example, ".db" gives
    // ".db_idx.db", and "notes" gives "notes_idx.db".
    if (dot > 0)
        name.truncate(dot);
    return JoinPath(info.path(), name + QStringLiteral("_idx.db"));
}

// --- session ---

QString TAppConfig::GetSessionValue(const QString& AName) const {
    std::lock_guard lock(FSessionLock);
    return FSession.value(AName);
}

void TAppConfig::SetSessionValue(const QString& AName, const QString& AValue) {
    std::lock_guard lock(FSessionLock);
    FSession.insert(AName, AValue);
}

// --- command line ---

QString TAppConfig::BuildCommandLine(const QString& AProgramPath, const QStringList& AArgs) {
    // No quoting is done. Every word, including the program path, is followed by a blank, and
    // ParseCommandLine and TakeWord depend on that when matching "name ".
    QString s = AProgramPath + QLatin1Char(' ');
    for (const QString& a : AArgs)
        s += a + QLatin1Char(' ');
    return s;
}

TvqCommandLine TAppConfig::ParseCommandLine(const QString& ACommandLine) {
    // The program part ends after this program's own file name (the whole path when it is ours).
    QString rest = ACommandLine;
    const QString name = QFileInfo(FEnv.ProgramPath).fileName();
    // The full program path is tried first. Then the earliest "/name " or "\name ", and last the
    // bare name at the start. For example, "C:\Apps\vq.exe -Hide " with a different stored path
    // leaves "-Hide ".
    if (!FEnv.ProgramPath.isEmpty() && rest.startsWith(FEnv.ProgramPath + QLatin1Char(' '))) {
        rest = rest.mid(FEnv.ProgramPath.size() + 1);
    } else if (!name.isEmpty()) {
        qsizetype pos = -1;
        for (const QChar sep : {QLatin1Char('/'), QLatin1Char('\\')}) {
            const qsizetype p = rest.indexOf(sep + name + QLatin1Char(' '));
            if (p >= 0 && (pos < 0 || p < pos))
                pos = p;
        }
        if (pos >= 0)
            rest = rest.mid(pos + 1 + name.size() + 1);
        else if (rest.startsWith(name + QLatin1Char(' ')))
            rest = rest.mid(name.size() + 1);
    }

    TvqCommandLine cl;
    // Flags are removed wherever they appear in the rest of the line.
    cl.Restart = TakeWord(rest, QStringLiteral("-Restart"));
    if (TakeWord(rest, QStringLiteral("-Hide"))) {
        cl.Hide = true;
        SetSessionValue(QStringLiteral("StartHidden"), QStringLiteral("True"));
    }
    if (TakeWord(rest, QStringLiteral("-RestoreDatabase"))) {
        cl.RestoreDatabase = true;
        SetSessionValue(QStringLiteral("RestoreDatabase"), QStringLiteral("True"));
    }
    // Whatever remains is taken as one path, so blanks inside it are kept. It must end in ".kbn"
    // or ".zip" (case-sensitive), and the size check rejects a bare ".kbn".
    rest = rest.trimmed();
    if (rest.size() > 4 && rest.endsWith(QLatin1String(".kbn"))) {
        cl.ImportFile = rest;
        SetSessionValue(QStringLiteral("ImportFile"), rest);
    } else if (rest.size() > 4 && rest.endsWith(QLatin1String(".zip"))) {
        cl.DatabaseArchive = rest;
        SetSessionValue(QStringLiteral("DatabaseArchive"), rest);
    }
    return cl;
}

void TAppConfig::SetCommandLineTarget(TCommandLineTarget ATarget) {
    FTarget = std::move(ATarget);
}

void TAppConfig::ExecuteCommandLine() {
    // Reads the session value, so it serves both this process's own command line and one received
    // through the pipe.
    const QString file = GetSessionValue(QStringLiteral("ImportFile"));
    if (file.isEmpty())
        return;
    if (FTarget.ShowMainForm)
        FTarget.ShowMainForm();
    // Without a pump the file stays in the session, so a later call can still post it.
    if (!FTarget.Pump)
        return;
    FTarget.Pump->PostMessage(MsgImportFile, std::make_unique<TvqMsgResultString>(file),
                              FTarget.ImportHandler);
    // Posted: a later command line without a package must not import this one again.
    SetSessionValue(QStringLiteral("ImportFile"), QString());
}

QString TAppConfig::PipePath() const {
    if (FEnv.RuntimeFolder.isEmpty())
        return {};
    return FEnv.RuntimeFolder + QLatin1Char('/') + PipeName;
}

bool TAppConfig::RouteCommandLine(const QString& ACommandLine, int AConnectTimeoutMs,
                                  const TSleepFn& ASleep) {
    const QString pipe = PipePath();
    if (pipe.isEmpty())
        return false;
    TvqPipeMessage request;
    // The sender only checks the reply's Id, which OnIPCMessage always sets to "OK".
    request.Id = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    request.SetValue(PipeValueName, ACommandLine);
    TvqPipeMessage reply;
    if (!TvqPipeClient::SendRequest(pipe, request, reply, AConnectTimeoutMs, 5000, ASleep))
        return false;
    return reply.Id == QLatin1String("OK");
}

bool TAppConfig::ListenToCommandLine() {
    // Any previous server is stopped first. The new one is kept only when Start succeeds.
    StopCommandLineListener();
    const QString pipe = PipePath();
    if (pipe.isEmpty())
        return false;
    auto server = std::make_unique<TvqPipeServer>(
        [this](const TvqPipeMessage& ARequest, TvqPipeMessage& AReply) { OnIPCMessage(ARequest, AReply); });
    if (!server->Start(pipe))
        return false;
    FPipeServer = std::move(server);
    return true;
}

void TAppConfig::StopCommandLineListener() {
    FPipeServer.reset();
}

bool TAppConfig::IsListening() const {
    return FPipeServer && FPipeServer->IsListening();
}

void TAppConfig::OnIPCMessage(const TvqPipeMessage& ARequest, TvqPipeMessage& AReply) {
    // The reply is set before parsing, so the sender sees success even when handling throws.
    AReply.Id = QStringLiteral("OK");
    // Runs inside the event loop: nothing may escape into it.
    try {
        const TvqCommandLine cl = ParseCommandLine(ARequest.Value(PipeValueName));
        ExecuteCommandLine();
        // Starting the program again without a package brings the running one to the front.
        if (cl.ImportFile.isEmpty() && !cl.Hide && FTarget.Activate)
            FTarget.Activate();
    } catch (const std::exception&) {
        // The sender has nothing to do with it; the package stays in "ImportFile".
    }
}

bool TAppConfig::RestartWithParams(const QStringList& AParams) {
    QStringList args{QStringLiteral("-Restart")};
    args += AParams;
    // A null starter counts as not started.
    const bool started = FStarter && FStarter(FEnv.ProgramPath, args);
    // The quit is queued, so it runs once control returns to the event loop. Without an
    // application object, nothing quits.
    if (started && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    return started;
}
