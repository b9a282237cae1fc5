/*
 * Tests TAppConfig: where a portable or profile installation puts its config file, base folder,
 * databases and subfolders; which defaults get written; how a command line becomes switches and
 * session values; and how a command line forwarded by a second start reaches the first one's
 * handlers, through a message pump or through a pipe. TPortable builds an installation in a
 * temporary folder with a fixed TAppConfigEnv, so the config reads from there and not from the
 * user's profile. TEnvGuard swaps HOME and the XDG variables for the profile case and restores
 * them at destruction. Every test builds its own folders and config.
 */
#include "core/AppConfig.h"
#include "core/Exception.h"
#include "core/IniFile.h"
#include "platform/Pipe.h"
#include "platform/SingleInstance.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

namespace {

// Must match the section header in TPortable's default config text, since the tests read that
// section back through TIniFile.
const QString CfgSection = QStringLiteral("Application configuration");

// Parent folders are made first, so a nested path such as Bin/Config.ini can be written into an
// empty temporary folder. A failed ASSERT here only returns from this helper.
void WriteFile(const QString& APath, const QByteArray& AData) {
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

// A portable installation in a temporary folder: nothing of the user's profile is touched.
struct TPortable {
    QTemporaryDir Dir;
    TAppConfigEnv Env;
    // ExeDir is the temporary folder, and Bin/Config.ini is written under it; the tests expect
    // that file to make the installation portable. The program path contains a blank, which the
    // command-line tests rely on. The app-data and documents folders point at names that the first
    // test checks are never created.
    explicit TPortable(
        const QByteArray& AConfig = "[Application configuration]\nDatabase path=./db/vqmnotes.db\n") {
        WriteFile(Dir.filePath(QStringLiteral("Bin/Config.ini")), AConfig);
        Env.ProgramPath = QStringLiteral("/opt/Tallwyn Notes/VqNotes");
        Env.ExeDir = Dir.path();
        Env.AppDataFolder = Dir.filePath(QStringLiteral("appdata-unused"));
        Env.DocumentsFolder = Dir.filePath(QStringLiteral("documents-unused"));
        Env.UserLanguage = QStringLiteral("fr");
        Env.RuntimeFolder = Dir.filePath(QStringLiteral("run"));
        QDir().mkpath(Env.RuntimeFolder);
    }
};

// Sets environment variables for the life of a test and puts the old values back.
class TEnvGuard {
public:
    // Saves the name, the old value and whether it was set at all, before overwriting it. Setting
    // the same name twice stores two records.
    void Set(const char* AName, const QString& AValue) {
        FSaved.push_back({AName, qgetenv(AName), qEnvironmentVariableIsSet(AName)});
        qputenv(AName, QFile::encodeName(AValue));
    }
    ~TEnvGuard() {
        // Restores newest first, so when a name was set twice the original value is the last one
        // written back. A name that was unset before is unset again, not left empty.
        for (auto it = FSaved.rbegin(); it != FSaved.rend(); ++it) {
            if (it->WasSet)
                qputenv(it->Name, it->Value);
            else
                qunsetenv(it->Name);
        }
    }

private:
    struct TSaved {
        // Only the pointer is kept, so the name must outlive the guard. The callers pass string
        // literals.
        const char* Name;
        QByteArray Value;
        bool WasSet;
    };
    std::vector<TSaved> FSaved;
};

} // namespace

TEST(AppConfig, PortableInstallationWritesNoDefaultAndCreatesNoFolder) {
    TPortable p;
    TAppConfig cfg(p.Env);
    EXPECT_TRUE(cfg.IsPortable());
    EXPECT_EQ(cfg.GetConfigFile(), p.Dir.filePath(QStringLiteral("Bin/Config.ini")));
    EXPECT_EQ(cfg.GetBaseFolder(), QDir::cleanPath(p.Dir.path()));
    EXPECT_EQ(cfg.GetCfgValue(QStringLiteral("Base folder")), QDir::cleanPath(p.Dir.path()));

    TIniFile written(cfg.GetConfigFile());
    // After construction the file holds only the given Database path plus an added Base folder, in
    // that order. A portable installation gets no other defaults.
    EXPECT_EQ(written.ReadSection(CfgSection),
              (QStringList{QStringLiteral("Database path"), QStringLiteral("Base folder")}));
    for (const char* sub :
         {"Lib", "Resources", "Dictionaries", "Temp", "db", "appdata-unused", "documents-unused"})
        EXPECT_FALSE(QFileInfo::exists(p.Dir.filePath(QLatin1String(sub)))) << sub;

    // Relative paths resolve against the base folder, whatever the current directory is;
    // Windows separators of a copied installation are read as ours.
    EXPECT_EQ(cfg.MainDBPath(), p.Dir.filePath(QStringLiteral("db/vqmnotes.db")));
    // The index path is derived from the main one, with "_idx" inserted before ".db".
    EXPECT_EQ(cfg.IndexDBPath(), p.Dir.filePath(QStringLiteral("db/vqmnotes_idx.db")));
    // Backslash separators from a copied installation are turned into ours, and ".\My Library"
    // resolves to "My Library" under the base folder.
    cfg.SetCfgValue(QStringLiteral("Library path"), QStringLiteral(".\\My Library"));
    EXPECT_EQ(cfg.DocFolder(), p.Dir.filePath(QStringLiteral("My Library")));
    EXPECT_EQ(cfg.TempFolder(QStringLiteral("debuglog.txt")),
              p.Dir.filePath(QStringLiteral("Temp/debuglog.txt")));
    EXPECT_EQ(cfg.DictFolder(QStringLiteral("fr_FR.dic")),
              p.Dir.filePath(QStringLiteral("Dictionaries/fr_FR.dic")));
}

// TAppConfigEnv::FromSystem sees the guarded variables, so the base folder becomes
// XDG_DATA_HOME/TallwynNotes.
TEST(AppConfig, FreshProfileGetsDefaultsAndFolders) {
    QTemporaryDir home;
    TEnvGuard env;
    env.Set("HOME", home.path());
    env.Set("XDG_DATA_HOME", home.filePath(QStringLiteral("data")));
    env.Set("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")));
    TAppConfigEnv e = TAppConfigEnv::FromSystem();
    // No Bin/Config.ini exists under this ExeDir, which is what makes the installation
    // non-portable.
    e.ExeDir = home.filePath(QStringLiteral("bin")); // no Bin/Config.ini there
    e.UserLanguage = QStringLiteral("de");

    const QString base = home.filePath(QStringLiteral("data/TallwynNotes"));
    {
        TAppConfig cfg(e);
        EXPECT_FALSE(cfg.IsPortable());
        EXPECT_EQ(cfg.GetConfigFile(), base + QStringLiteral("/Bin/Config.ini"));
        EXPECT_EQ(cfg.GetBaseFolder(), base);
    }
    // The file is read after the block has closed, so only what the destroyed config left on disk
    // counts.
    TIniFile ini(base + QStringLiteral("/Bin/Config.ini"));
    // All four defaults, in order. The library path falls under HOME/Documents, and the language
    // comes from UserLanguage.
    EXPECT_EQ(ini.ReadSectionValues(CfgSection),
              (QStringList{QStringLiteral("Database path=") + base + QStringLiteral("/db/vqmnotes.db"),
                           QStringLiteral("Library path=") +
                               home.filePath(QStringLiteral("Documents/TallwynDocuments")),
                           QStringLiteral("User Language=de"), QStringLiteral("UseDX10SoftwareMode=false")}));
    for (const QString& folder : QStringList{
             base + QStringLiteral("/Lib"), base + QStringLiteral("/Resources"),
             base + QStringLiteral("/Dictionaries"), base + QStringLiteral("/Temp"),
             base + QStringLiteral("/Bin"), home.filePath(QStringLiteral("Documents/TallwynDocuments"))})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();

    // A value the user changed is kept; an emptied one gets its default again. An existing
    // Library folder in the data home is preferred to the documents folder.
    ini.WriteString(CfgSection, QStringLiteral("User Language"), QStringLiteral("it"));
    // An empty value counts as unset, so the next config refills it. Because base/Library exists
    // by then, that folder is chosen.
    ini.WriteString(CfgSection, QStringLiteral("Library path"), QString());
    // The change is written to disk before the second TAppConfig reads the file.
    ini.UpdateFile();
    QDir().mkpath(base + QStringLiteral("/Library"));
    TAppConfig again(e);
    EXPECT_EQ(again.GetCfgValue(QStringLiteral("User Language")), QStringLiteral("it"));
    EXPECT_EQ(again.DocFolder(), base + QStringLiteral("/Library"));
}

// Only the final ".db" is replaced, so "notes.v2.db" becomes "notes.v2_idx.db". A name without
// ".db" gets "_idx.db" appended, and blanks are kept.
TEST(AppConfig, DatabasePaths) {
    struct TCase {
        QString Main, Index;
    };
    const TCase cases[] = {
        {QStringLiteral("/data/notes.db"), QStringLiteral("/data/notes_idx.db")},
        {QStringLiteral("/data/notes.v2.db"), QStringLiteral("/data/notes.v2_idx.db")},
        {QStringLiteral("/data/notes"), QStringLiteral("/data/notes_idx.db")},
        {QStringLiteral("/my data/vqmnotes.db"), QStringLiteral("/my data/vqmnotes_idx.db")},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TAppConfig::IndexDBPathFor(c.Main), c.Index);

    TPortable p("[Application configuration]\nDatabase path=\n");
    TAppConfig cfg(p.Env);
    // A try block is used so the message text can be checked as well, which EXPECT_THROW cannot
    // do.
    try {
        cfg.MainDBPath();
        FAIL() << "an empty database path must be refused";
    } catch (const EvqError& e) {
        EXPECT_NE(std::string(e.what()).find("database path is not set"), std::string::npos) << e.what();
    }
    EXPECT_THROW(cfg.IndexDBPath(), EvqError);
    // Once a path is set, the same config works again, and DBFolder is that path's folder.
    cfg.SetCfgValue(QStringLiteral("Database path"), QStringLiteral("/data/notes.db"));
    EXPECT_EQ(cfg.IndexDBPath(), QStringLiteral("/data/notes_idx.db"));
    EXPECT_EQ(cfg.DBFolder(), QStringLiteral("/data"));
}

// Each case gives the raw line and the expected result. A leading program path, either the
// configured one or any ending in the program's file name, is stripped. The rest is read as one
// path, blanks included. Only a lower-case ".kbn" becomes ImportFile, and ".zip" becomes
// DatabaseArchive. "-Hide" counts only as a separate word, and "-Restart" is taken out before the
// path. A bare ".kbn" is too short to count.
TEST(AppConfig, ParseCommandLine) {
    struct TCase {
        const char* Name;
        QString Line;
        bool Hide, Restart, Restore;
        QString Import, Archive;
    };
    const QString prog = QStringLiteral("/opt/Tallwyn Notes/VqNotes");
    const TCase cases[] = {
        {"hide alone", prog + QStringLiteral(" -Hide "), true, false, false, {}, {}},
        {"quoted path with blanks",
         prog + QStringLiteral(" /home/u/My Notes/pack one.kbn "),
         false,
         false,
         false,
         QStringLiteral("/home/u/My Notes/pack one.kbn"),
         {}},
        {"capital extension ignored", prog + QStringLiteral(" /tmp/PACK.KBN "), false, false, false, {}, {}},
        {"zip is a database archive",
         prog + QStringLiteral(" /tmp/backup.zip "),
         false,
         false,
         false,
         {},
         QStringLiteral("/tmp/backup.zip")},
        {"path containing -Hide stays whole",
         prog + QStringLiteral(" /tmp/x-Hide/a-Hide.kbn "),
         false,
         false,
         false,
         QStringLiteral("/tmp/x-Hide/a-Hide.kbn"),
         {}},
        {"restart removed",
         prog + QStringLiteral(" -Restart -Hide /tmp/a.kbn "),
         true,
         true,
         false,
         QStringLiteral("/tmp/a.kbn"),
         {}},
        {"restore switch", prog + QStringLiteral(" -RestoreDatabase "), false, false, true, {}, {}},
        {"program found by its file name",
         QStringLiteral("/usr/bin/VqNotes /tmp/b.kbn "),
         false,
         false,
         false,
         QStringLiteral("/tmp/b.kbn"),
         {}},
        {"no program part",
         QStringLiteral("/tmp/c.kbn"),
         false,
         false,
         false,
         QStringLiteral("/tmp/c.kbn"),
         {}},
        {"other file ignored", prog + QStringLiteral(" /tmp/notes.txt "), false, false, false, {}, {}},
        {"too short", prog + QStringLiteral(" .kbn "), false, false, false, {}, {}},
    };
    // Each case gets a new installation and config, so session values from one case cannot leak
    // into the next.
    for (const TCase& c : cases) {
        TPortable p;
        TAppConfig cfg(p.Env);
        const TvqCommandLine cl = cfg.ParseCommandLine(c.Line);
        EXPECT_EQ(cl.Hide, c.Hide) << c.Name;
        EXPECT_EQ(cl.Restart, c.Restart) << c.Name;
        EXPECT_EQ(cl.RestoreDatabase, c.Restore) << c.Name;
        EXPECT_EQ(cl.ImportFile, c.Import) << c.Name;
        EXPECT_EQ(cl.DatabaseArchive, c.Archive) << c.Name;
        // Hide is mirrored into the StartHidden session value as "True", and the value is left
        // empty otherwise.
        EXPECT_EQ(cfg.GetSessionValue(QStringLiteral("StartHidden")),
                  c.Hide ? QStringLiteral("True") : QString())
            << c.Name;
        EXPECT_EQ(cfg.GetSessionValue(QStringLiteral("ImportFile")), c.Import) << c.Name;
        EXPECT_EQ(cfg.GetSessionValue(QStringLiteral("DatabaseArchive")), c.Archive) << c.Name;
    }
}

// OnIPCMessage answers "OK" at once. Import and show happen only when the pump processes its
// messages: one import of the path and one show, with no activation. The ImportFile session value
// is cleared afterwards, so a later empty start does not import it again.
TEST(AppConfig, ExecuteCommandLinePostsThePackageOnceAndActivatesOnEmptyStarts) {
    TPortable p;
    TAppConfig cfg(p.Env);
    TvqMessagePump pump;
    // The pump is activated first, so that the messages posted by OnIPCMessage are handled in
    // ProcessMessages.
    pump.SetActive(true);
    QStringList imported;
    int shown = 0, activated = 0;
    TAppConfig::TCommandLineTarget target;
    target.Pump = &pump;
    target.ShowMainForm = [&] {
        ++shown;
    };
    target.ImportHandler = TvqMsgHandler::Of(
        [&](TObject* AResult) { imported << static_cast<TvqMsgResultString*>(AResult)->Value; });
    target.Activate = [&] {
        ++activated;
    };
    cfg.SetCommandLineTarget(target);

    TvqPipeMessage request, reply;
    request.SetValue(QStringLiteral("QxNotesCommandLine"),
                     p.Env.ProgramPath + QStringLiteral(" /tmp/a b.kbn "));
    cfg.OnIPCMessage(request, reply);
    EXPECT_EQ(reply.Id, QStringLiteral("OK"));
    pump.ProcessMessages(-1);
    EXPECT_EQ(imported, QStringList{QStringLiteral("/tmp/a b.kbn")});
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(activated, 0);
    EXPECT_TRUE(cfg.GetSessionValue(QStringLiteral("ImportFile")).isEmpty());

    // A later start without a package imports nothing again; it brings the window up.
    request.SetValue(QStringLiteral("QxNotesCommandLine"), p.Env.ProgramPath + QLatin1Char(' '));
    // With no package on the line, only Activate runs, and the import count stays at 1.
    cfg.OnIPCMessage(request, reply);
    pump.ProcessMessages(-1);
    EXPECT_EQ(imported.size(), 1);
    EXPECT_EQ(activated, 1);

    // "-Hide" forwarded changes the switch only.
    request.SetValue(QStringLiteral("QxNotesCommandLine"), p.Env.ProgramPath + QStringLiteral(" -Hide "));
    // The pump is not processed after this message. The check is that StartHidden changed while
    // the activation count did not.
    cfg.OnIPCMessage(request, reply);
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(cfg.GetSessionValue(QStringLiteral("StartHidden")), QStringLiteral("True"));
}

TEST(AppConfig, CommandLineTravelsOverThePipe) {
    TPortable p;
    TAppConfig first(p.Env);
    TvqMessagePump pump;
    pump.SetActive(true);
    QStringList imported;
    TAppConfig::TCommandLineTarget target;
    target.Pump = &pump;
    target.ImportHandler = TvqMsgHandler::Of(
        [&](TObject* AResult) { imported << static_cast<TvqMsgResultString*>(AResult)->Value; });
    first.SetCommandLineTarget(target);
    // The first instance must be listening before the second one routes its line, or the client
    // would only time out.
    ASSERT_TRUE(first.ListenToCommandLine());

    // The second instance runs on a thread of its own: its client blocks while the server
    // answers from this thread's event loop.
    TAppConfig second(p.Env);
    std::atomic<int> result{-1};
    // The result starts at -1 so the waiting loop can tell "not finished yet" from success (1) and
    // failure (0).
    std::thread client([&] {
        result = second.RouteCommandLine(
                     TAppConfig::BuildCommandLine(p.Env.ProgramPath, {QStringLiteral("/tmp/é x.kbn")}))
                     ? 1
                     : 0;
    });
    // Waits for both the client's answer and the import. The thread is joined only afterwards, so
    // this thread stays free to serve the pipe while the client blocks.
    const bool done = VqWaitUntil([&] { return result.load() >= 0 && !imported.isEmpty(); }, 20000);
    client.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(imported, QStringList{QStringLiteral("/tmp/\u00E9 x.kbn")});

    // Nobody listening: the client gives up at its time-out, waiting through the injected sleep.
    first.StopCommandLineListener();
    int sleeps = 0;
    // After the listener stops, routing fails after a wait of 300. The injected sleep counting
    // calls shows that the client retried before giving up.
    EXPECT_FALSE(second.RouteCommandLine(QStringLiteral("x "), 300, [&](int) { ++sleeps; }));
    EXPECT_GT(sleeps, 0);
}

TEST(AppConfig, RestartStartsTheProgramWithTheSwitch) {
    TPortable p;
    TAppConfig cfg(p.Env);
    QString program;
    QStringList args;
    // The starter is injected, so nothing is really launched. It records the program and arguments
    // and reports success.
    cfg.SetStarter([&](const QString& AProgram, const QStringList& AArgs) {
        program = AProgram;
        args = AArgs;
        return true;
    });
    EXPECT_TRUE(cfg.RestartWithParams({QStringLiteral("-RestoreDatabase")}));
    EXPECT_EQ(program, p.Env.ProgramPath);
    // "-Restart" is put in front of the given switches, and the program is the installation's own
    // ProgramPath.
    EXPECT_EQ(args, (QStringList{QStringLiteral("-Restart"), QStringLiteral("-RestoreDatabase")}));
    // The quit request is queued for the event loop; this loop is not running, so drop it.
    QCoreApplication::removePostedEvents(QCoreApplication::instance());
}

TEST(AppConfig, PortableInstallationForTheCli) {
    QTemporaryDir dir;
    TAppConfigEnv e;
    e.UserLanguage = QStringLiteral("en");
    const QString base = dir.filePath(QStringLiteral("stick"));
    // Creating the installation in a new folder succeeds, and a second call on the now existing
    // folder returns false.
    EXPECT_TRUE(TAppConfig::CreatePortableInstallation(base, e));
    EXPECT_FALSE(TAppConfig::CreatePortableInstallation(base, e)); // exists: left alone
    e.ExeDir = base;
    e.AppDataFolder = dir.filePath(QStringLiteral("unused"));
    TAppConfig cfg(e);
    EXPECT_TRUE(cfg.IsPortable());
    // A config started from the created folder is portable, with the database at db/vqmnotes.db
    // and the library in Library.
    EXPECT_EQ(cfg.MainDBPath(), base + QStringLiteral("/db/vqmnotes.db"));
    EXPECT_EQ(cfg.DocFolder(), base + QStringLiteral("/Library"));
    for (const char* sub : {"Lib", "Resources", "Dictionaries", "Temp", "Bin", "Library", "db"})
        EXPECT_TRUE(QFileInfo(base + QLatin1Char('/') + QLatin1String(sub)).isDir()) << sub;
}
