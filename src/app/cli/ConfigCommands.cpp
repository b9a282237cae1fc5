// config: the configuration file, its values and the folders derived from them.

#include "app/cli/CliConfig.h"
#include "core/AppConfig.h"

namespace {

// Prints an INI-like listing: the configuration section with every stored line as AllCfgValues
// gives it, then a [Paths] section of derived folders. Any argument is a usage error.
int RunConfig(TCliContext& ACtx) {
    if (!ACtx.Args.isEmpty()) {
        ACtx.Err() << "error: config takes no arguments\n";
        return cliUsage;
    }
    TAppConfig& cfg = CliAppConfig(ACtx);
    QTextStream& out = ACtx.Out();
    out << "[" << TAppConfig::Section << "]\n";
    for (const QString& line : cfg.AllCfgValues())
        out << line << "\n";
    out << "\n[Paths]\n";
    out << "ConfigFile=" << cfg.GetConfigFile() << "\n";
    out << "Portable=" << (cfg.IsPortable() ? "yes" : "no") << "\n";
    out << "BaseFolder=" << cfg.GetBaseFolder() << "\n";
    out << "BinFolder=" << cfg.BinFolder() << "\n";
    out << "LibFolder=" << cfg.LibFolder() << "\n";
    out << "ResFolder=" << cfg.ResFolder() << "\n";
    out << "DictFolder=" << cfg.DictFolder() << "\n";
    out << "TempFolder=" << cfg.TempFolder() << "\n";
    out << "DocFolder=" << cfg.DocFolder() << "\n";
    // Flushing first puts every line above on the stream before the database paths are asked for,
    // so that output stands even when those calls fail.
    out.flush();
    // Last, as it fails when "Database path" is empty.
    out << "MainDBPath=" << cfg.MainDBPath() << "\n";
    out << "DBFolder=" << cfg.DBFolder() << "\n";
    out << "IndexDBPath=" << cfg.IndexDBPath() << "\n";
    return cliOK;
}

// Takes exactly a key and a value. Only the library path is checked before it is written; on a
// problem nothing is stored and the exit code is cliFailed.
int RunConfigSet(TCliContext& ACtx) {
    if (ACtx.Args.size() != 2) {
        ACtx.Err() << "usage: config set KEY VALUE\n";
        return cliUsage;
    }
    TAppConfig& cfg = CliAppConfig(ACtx);
    if (ACtx.Args[0] == TAppConfig::KeyLibraryPath) {
        if (const QString problem = cfg.LibraryPathProblem(ACtx.Args[1]); !problem.isEmpty()) {
            ACtx.Err() << "error: " << problem << "\n";
            return cliFailed;
        }
        cfg.SetCfgValue(ACtx.Args[0], ACtx.Args[1]);
        // A relative path resolves against the base folder, which may take it elsewhere.
        ACtx.Out() << "the library folder is " << cfg.DocFolder() << "\n";
        return cliOK;
    }
    // Any other key, known or not, is written as given, without a check.
    cfg.SetCfgValue(ACtx.Args[0], ACtx.Args[1]);
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("config"), QString(),
               QStringLiteral("print the configuration values and derived paths"), RunConfig);
VQ_CLI_COMMAND(QStringLiteral("config set"), QStringLiteral("KEY VALUE"),
               QStringLiteral("write one value of Config.ini (for example \"Library path\")"), RunConfigSet);
