#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <vector>

struct TCliCommand;

// What a command of vqnotes-cli gets: the global options and its own arguments.
struct TCliContext {
    QString BaseDir;  // --base DIR: a portable installation rooted at DIR; empty for the default
    QStringList Args; // the arguments after the command's name
    const TCliCommand* Command = nullptr; // the command being run
    QTextStream& Out();
    QTextStream& Err();
    // Prints the command's registered usage line on stderr and returns cliUsage.
    int UsageError();
};

using TCliCommandFn = std::function<int(TCliContext&)>;

// A command is named by one or two words ("check", "note add"). Each command lives in a file of
// its own under src/app/cli/ and registers itself with VQ_CLI_COMMAND; those files are compiled
// straight into the program, so the registrations are never dropped by the linker.
//
// Usage is written once, at the registration: --help shows it, and a command that finds its
// arguments wrong returns ACtx.UsageError(), which prints it. MinArgs/MaxArgs bound the number of
// arguments (options included); the base refuses other counts before the command runs.
struct TCliCommand {
    QString Name;
    QString Usage;   // arguments, as shown by --help
    QString Summary; // one line, starting in lower case
    TCliCommandFn Run;
    int MinArgs = 0;
    int MaxArgs = -1; // -1: no limit
    // Checks the argument count, then runs the command.
    int Invoke(TCliContext& ACtx) const;
};

class TCliRegistry {
public:
    static TCliRegistry& Instance();
    void Add(TCliCommand ACommand);
    // The command named by the first two words of AArgs, else by the first; AUsedWords tells which.
    const TCliCommand* Find(const QStringList& AArgs, int& AUsedWords) const;
    std::vector<const TCliCommand*> All() const;

private:
    std::vector<TCliCommand> FCommands;
};

struct TCliRegistrar {
    explicit TCliRegistrar(TCliCommand ACommand) { TCliRegistry::Instance().Add(std::move(ACommand)); }
};

#define VQ_CLI_CONCAT2(a, b) a##b
#define VQ_CLI_CONCAT(a, b) VQ_CLI_CONCAT2(a, b)
#define VQ_CLI_COMMAND(...)                                                                                  \
    static TCliRegistrar VQ_CLI_CONCAT(vqCliRegistrar_, __LINE__) {                                          \
        TCliCommand {                                                                                        \
            __VA_ARGS__                                                                                      \
        }                                                                                                    \
    }

// Exit codes shared by the commands.
enum : int { cliOK = 0, cliFailed = 1, cliUsage = 2 };
