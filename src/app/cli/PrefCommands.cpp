// pref get / set / list: the user's preferences in the library's main database.

#include "app/cli/CliLibrary.h"

#include <algorithm>

namespace {

// An unknown preference name is an error; a preference with an empty value prints an empty line.
int RunPrefGet(TCliContext& ACtx) {
    TCliLibrary lib(ACtx);
    const TPrefPtr p = lib.Infra().FindPref(ACtx.Args[0]);
    if (!p) {
        ACtx.Err() << "error: no preference " << ACtx.Args[0] << "\n";
        return cliFailed;
    }
    ACtx.Out() << p->PrefValue() << "\n";
    return cliOK;
}

// Exactly two arguments and a non-blank name are required. The value may be empty, and it is
// stored as text inside a committed transaction.
int RunPrefSet(TCliContext& ACtx) {
    if (ACtx.Args.size() != 2 || ACtx.Args[0].trimmed().isEmpty())
        return ACtx.UsageError();
    TCliLibrary lib(ACtx);
    TInfraMgr& infra = lib.Infra();
    TvqCTTransaction txn(infra);
    infra.SetPrefAsString(ACtx.Args[0], ACtx.Args[1]);
    txn.Commit();
    return cliOK;
}

// Deleted preferences are skipped. The rows are sorted by name, and by value for equal names, so
// the listing is stable from run to run.
int RunPrefList(TCliContext& ACtx) {
    TCliLibrary lib(ACtx);
    std::vector<std::pair<QString, QString>> rows;
    for (const auto& o : lib.Infra().Prefs()->Items()) {
        auto p = std::static_pointer_cast<TPref>(o);
        if (!p->IsDeleted())
            rows.emplace_back(p->PrefCode(), p->PrefValue());
    }
    std::sort(rows.begin(), rows.end());
    for (const auto& [key, value] : rows)
        ACtx.Out() << key << "=" << value << "\n";
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("pref get"), QStringLiteral("KEY"),
               QStringLiteral("print the value of a preference"), RunPrefGet, 1, 1);
VQ_CLI_COMMAND(QStringLiteral("pref set"), QStringLiteral("KEY VALUE"),
               QStringLiteral("store a preference (as text: \"Y\"/\"N\", decimal numbers)"), RunPrefSet);
VQ_CLI_COMMAND(QStringLiteral("pref list"), QString(), QStringLiteral("print every preference as KEY=VALUE"),
               RunPrefList, 0, 0);
