/*
 * Holds the command table and the shared parts of a command's context. Commands are added during
 * static initialisation through the registrar and looked up by one or two words. They run through
 * Invoke, which records the command in the context before checking the argument count so
 * UsageError can print its usage. Out and Err are process-wide streams on stdout and stderr.
 */
#include "app/cli/CliRegistry.h"

#include <algorithm>
#include <cstdio>

QTextStream& TCliContext::Out() {
    static QTextStream s(stdout);
    return s;
}

QTextStream& TCliContext::Err() {
    static QTextStream s(stderr);
    return s;
}

int TCliContext::UsageError() {
    Err() << "usage: vqnotes-cli";
    if (Command) {
        Err() << " " << Command->Name;
        if (!Command->Usage.isEmpty())
            Err() << " " << Command->Usage;
    }
    Err() << "\n";
    return cliUsage;
}

int TCliCommand::Invoke(TCliContext& ACtx) const {
    ACtx.Command = this;
    const int n = int(ACtx.Args.size());
    // MaxArgs -1 lifts the upper bound; with MinArgs 1 and MaxArgs 2, three arguments print the
    // usage and return 2.
    if (n < MinArgs || (MaxArgs >= 0 && n > MaxArgs))
        return ACtx.UsageError();
    return Run(ACtx);
}

TCliRegistry& TCliRegistry::Instance() {
    static TCliRegistry r;
    return r;
}

void TCliRegistry::Add(TCliCommand ACommand) {
    FCommands.push_back(std::move(ACommand));
}

const TCliCommand* TCliRegistry::Find(const QStringList& AArgs, int& AUsedWords) const {
    AUsedWords = 0;
    if (AArgs.isEmpty())
        return nullptr;
    if (AArgs.size() >= 2) {
        const QString two = AArgs[0] + QLatin1Char(' ') + AArgs[1];
        for (const auto& c : FCommands)
            if (c.Name == two) {
                AUsedWords = 2;
                return &c;
            }
    }
    for (const auto& c : FCommands)
        if (c.Name == AArgs[0]) {
            AUsedWords = 1;
            return &c;
        }
    return nullptr;
}

std::vector<const TCliCommand*> TCliRegistry::All() const {
    std::vector<const TCliCommand*> v;
    for (const auto& c : FCommands)
        v.push_back(&c);
    std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->Name < b->Name; });
    return v;
}
