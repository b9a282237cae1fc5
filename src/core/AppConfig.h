#pragma once

#include "core/MessagePump.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class TIniFile;
class TvqPipeServer;
struct TvqPipeMessage;

// What the configuration takes from its surroundings. FromSystem() asks the system; tests and
// vqnotes-cli --base change single fields.
struct TAppConfigEnv {
    QString ProgramPath;     // the running program's file
    QString ExeDir;          // where "Bin/Config.ini" makes an installation portable
    QString AppDataFolder;   // <AppData>: the XDG data home
    QString DocumentsFolder; // <Documents>
    QString UserLanguage;    // two letters, from the user's default locale
    QString RuntimeFolder;   // the user's private run-time folder (pipe); empty: none

    static TAppConfigEnv FromSystem();
};

// What a command line asked for (the session values get the same).
struct TvqCommandLine {
    bool Restart = false;
    bool Hide = false;
    bool RestoreDatabase = false;
    QString ImportFile;      // a ".kbn" package
    QString DatabaseArchive; // a ".zip" database archive
};

// The configuration service: "Config.ini", the folders and paths derived from it, the session
// values of the command line, and the hand-over of a command line to the running instance.
//
// Paths in "Config.ini" that are relative resolve against the base folder (a program started
// from a file manager has some other current directory). On this system "\" in a stored path is
// read as "/", so a portable installation written on Windows (".\db\vqmnotes.db") still works.
class TAppConfig {
public:
    static inline const QString Section = QStringLiteral("Application configuration");
    static inline const QString KeyDatabasePath = QStringLiteral("Database path");
    static inline const QString KeyLibraryPath = QStringLiteral("Library path");
    static inline const QString KeyUserLanguage = QStringLiteral("User Language");
    static inline const QString KeyDX10 = QStringLiteral("UseDX10SoftwareMode");
    static inline const QString KeyBaseFolder = QStringLiteral("Base folder");
    static inline const QString PipeName = QStringLiteral("QxNotesPipe");
    static inline const QString PipeValueName = QStringLiteral("QxNotesCommandLine");
    static constexpr std::uint8_t MsgImportFile = 7;

    // Locates "Config.ini" (portable when <ExeDir>/Bin/Config.ini exists, else under the data
    // home) and, for a non-portable installation, writes the missing defaults and creates the
    // folders. Raises EvqError when a file or folder cannot be written.
    explicit TAppConfig(const TAppConfigEnv& AEnv = TAppConfigEnv::FromSystem());
    ~TAppConfig();
    TAppConfig(const TAppConfig&) = delete;
    TAppConfig& operator=(const TAppConfig&) = delete;

    // The process-wide instance: the first one created and not yet destroyed.
    static TAppConfig* Instance();

    // A new portable installation rooted at ADir: writes ADir/Bin/Config.ini with paths relative
    // to ADir and creates its folders, unless the file exists already. True when it was created.
    static bool CreatePortableInstallation(const QString& ADir, const TAppConfigEnv& AEnv);

    const TAppConfigEnv& Env() const { return FEnv; }
    bool IsPortable() const { return FPortable; }
    QDateTime CreatedAt() const { return FCreatedAt; }

    // --- values of "Config.ini" ---
    QString GetCfgValue(const QString& AKey) const;
    void SetCfgValue(const QString& AKey, const QString& AValue);
    void CreateDefaultPref(const QString& AKey, const QString& AValue);
    QString GetConfigFile() const;
    void SetConfigFile(const QString& AFileName);
    QStringList AllCfgValues() const; // "key=value", in file order

    // --- folders and paths ---
    QString GetBaseFolder() const;
    void SetBaseFolder(const QString& AFolder);
    QString InternalFolderPath(const QString& AName) const;
    QString BinFolder(const QString& AFileName = {}) const;
    QString LibFolder() const;
    QString ResFolder() const;
    QString DictFolder(const QString& AFileName = {}) const;
    QString TempFolder(const QString& AFileName = {}) const;
    QString DocFolder() const; // empty when "Library path" is not set
    // Why a stored "Library path" cannot name the library (empty, or the root of a file system,
    // where tag folders would land beside the system's own); empty when it can.
    QString LibraryPathProblem(const QString& AStored) const;
    // These three raise EvqError when "Database path" is empty.
    QString MainDBPath() const;
    QString DBFolder() const;
    QString IndexDBPath() const;
    // The index database beside a main database: "/data/notes.db" -> "/data/notes_idx.db".
    static QString IndexDBPathFor(const QString& AMainDBPath);
    // A stored path made absolute against the base folder.
    QString ResolvePath(const QString& AStored) const;

    // --- session values (any thread) ---
    QString GetSessionValue(const QString& AName) const;
    void SetSessionValue(const QString& AName, const QString& AValue);

    // --- command line ---
    // Program path and arguments, each followed by one blank (the form ParseCommandLine takes).
    static QString BuildCommandLine(const QString& AProgramPath, const QStringList& AArgs);
    TvqCommandLine ParseCommandLine(const QString& ACommandLine);
    // Hands a package named by "ImportFile" to the main window (message 7) and clears it.
    void ExecuteCommandLine();

    // Where ExecuteCommandLine and forwarded command lines go. Set by the user interface.
    struct TCommandLineTarget {
        TvqMessagePump* Pump = nullptr;
        std::function<void()> ShowMainForm; // shows the main window when it is hidden
        TvqMsgHandler ImportHandler;        // gets the TvqMsgResultString with the package path
        std::function<void()> Activate;     // a forwarded start without a file or "-Hide"
    };
    void SetCommandLineTarget(TCommandLineTarget ATarget);

    using TSleepFn = std::function<void(int AMilliseconds)>;
    // Second instance: sends ACommandLine to the running one. True when it answered "OK".
    bool RouteCommandLine(const QString& ACommandLine, int AConnectTimeoutMs = 5000,
                          const TSleepFn& ASleep = {});
    // First instance: serves later instances. The caller must be the first instance.
    bool ListenToCommandLine();
    void StopCommandLineListener();
    bool IsListening() const;
    void OnIPCMessage(const TvqPipeMessage& ARequest, TvqPipeMessage& AReply);
    QString PipePath() const;

    // Starts this program again with "-Restart" and AParams, then ends the event loop.
    using TStarter = std::function<bool(const QString& AProgram, const QStringList& AArgs)>;
    bool RestartWithParams(const QStringList& AParams);
    void SetStarter(TStarter AStarter) { FStarter = std::move(AStarter); }

private:
    void CreateDefaultConfigValues();
    QString ForceFolder(const QString& APath) const;

    TAppConfigEnv FEnv;
    std::unique_ptr<TvqPipeServer> FPipeServer;
    // Background services read paths too; the INI object is shared state.
    mutable std::recursive_mutex FIniLock;
    std::unique_ptr<TIniFile> FIni;
    mutable std::mutex FSessionLock;
    QMap<QString, QString> FSession;
    QDateTime FCreatedAt;
    bool FPortable = false;
    TCommandLineTarget FTarget;
    TStarter FStarter;
};
