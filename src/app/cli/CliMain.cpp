// vqnotes-cli: the scripting face of the library. Every capability that needs no screen has a
// command here, calling the same controllers and services as the window.

#include "app/cli/CliConfig.h"
#include "app/cli/CliRegistry.h"

#include <QCoreApplication>

namespace {

// Lists the registered commands in name order, each as its name and usage on one line and its
// summary indented on the next.
void PrintHelp(QTextStream& AOut) {
    AOut << "Usage: vqnotes-cli [--base DIR] COMMAND [ARGUMENTS]\n"
         << "       vqnotes-cli --help | --version\n\n"
         << "Global options:\n"
         << "  --base DIR   run on the portable installation rooted at DIR\n\n"
         << "Commands:\n";
    for (const TCliCommand* c : TCliRegistry::Instance().All()) {
        QString head = c->Name;
        if (!c->Usage.isEmpty())
            head += QLatin1Char(' ') + c->Usage;
        AOut << "  " << head << "\n      " << c->Summary << "\n";
    }
    AOut.flush();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TallwynNotes"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VQ_VERSION));

    TCliContext ctx;
    QStringList args = app.arguments().mid(1);
    // Global options are read only before the command name; the first word not starting with "--"
    // ends them, so a command's own options stay in args for it.
    while (!args.isEmpty() && args.front().startsWith(QLatin1String("--"))) {
        const QString opt = args.takeFirst();
        if (opt == QLatin1String("--help")) {
            PrintHelp(ctx.Out());
            return cliOK;
        }
        if (opt == QLatin1String("--version")) {
            ctx.Out() << "vqnotes-cli " << VQ_VERSION << "\n";
            ctx.Out().flush();
            return cliOK;
        }
        if (opt == QLatin1String("--base")) {
            if (args.isEmpty()) {
                ctx.Err() << "error: --base needs a folder\n";
                return cliUsage;
            }
            // A repeated --base replaces the earlier folder.
            ctx.BaseDir = args.takeFirst();
            continue;
        }
        ctx.Err() << "error: unknown option " << opt << "\n";
        return cliUsage;
    }
    // The base is prepared before any command is looked up, so --base DIR with no command still
    // creates the portable installation, then prints help on stderr with exit code 2.
    if (const int rc = CliPrepareBase(ctx); rc != cliOK)
        return rc;
    if (args.isEmpty()) {
        PrintHelp(ctx.Err());
        return cliUsage;
    }

    int used = 0;
    // Two-word names are tried first, so when both "note" and "note add" are registered, "note add
    // x" runs "note add" with ["x"]; used tells how many words to drop.
    const TCliCommand* cmd = TCliRegistry::Instance().Find(args, used);
    if (!cmd) {
        ctx.Err() << "error: unknown command " << args.front() << " (see --help)\n";
        return cliUsage;
    }
    ctx.Args = args.mid(used);
    int rc = cliFailed;
    try {
        rc = cmd->Invoke(ctx);
    } catch (const std::exception& e) {
        ctx.Err() << "error: " << QString::fromUtf8(e.what()) << "\n";
        rc = cliFailed;
    }
    ctx.Out().flush();
    ctx.Err().flush();
    return rc;
}
