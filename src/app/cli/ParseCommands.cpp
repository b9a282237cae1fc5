// Reading resources again from the command line: re-parse notes (their library copy, or a fetch
// when one is still owed) and ask whether a note's source changed.

#include "app/cli/CliLibrary.h"
#include "app/cli/CliParsing.h"
#include "app/cli/CliRegistry.h"

#include "core/Exception.h"
#include "model/NoteDO.h"
#include "persistence/NumText.h"

#include <vector>

namespace {

// The check result arrives through the handler. It counts only if it is a TCheckUpdatedResult and
// ApplyCheckResult accepts it; anything else leaves answered false.
int ParseCheck(TCliContext& ACtx, const QString& AKey) {
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        TNote::Ptr note = CliExistingNote(ACtx, ALib, AKey);
        if (!note)
            return int(cliFailed);
        TCliParser parser(ACtx, ALib);
        bool answered = false;
        TCheckUpdatedResult seen;
        parser.Svc().CheckUpdated(*note, TvqMsgHandler::Of([&](TObject* AResult) {
            auto* r = dynamic_cast<TCheckUpdatedResult*>(AResult);
            // A result that cannot be applied is ignored, so the command reports that the source
            // can not be checked.
            if (!r || !parser.Model().Applier().ApplyCheckResult(*r))
                return;
            answered = true;
            seen.StatusError = r->StatusError;
            seen.ModContent = r->ModContent;
        }));
        // The handler writes answered and seen by reference; they are read only after Wait
        // returns.
        parser.Wait();
        if (!answered) {
            ACtx.Err() << "error: the source of " << AKey << " can not be checked\n";
            return int(cliFailed);
        }
        // The indicator just received is printed beside the one the note stores. RefreshNeeded is
        // read after ApplyCheckResult has run.
        ACtx.Out() << "indicator: " << seen.ModContent << "\n"
                   << "stored: " << note->LinkUpdatedIdc() << "\n"
                   << "source: " << (seen.StatusError ? "unreachable" : "reachable") << "\n"
                   << "refresh needed: " << (note->RefreshNeeded() ? "yes" : "no") << "\n";
        return int(cliOK);
    });
}

int Parse(TCliContext& ACtx) {
    const QStringList& a = ACtx.Args;
    if (a.isEmpty())
        return ACtx.UsageError();
    // "--check" needs exactly one key; "--check" alone or with two keys is a usage error.
    if (a[0] == QLatin1String("--check"))
        return a.size() == 2 ? ParseCheck(ACtx, a[1]) : ACtx.UsageError();
    // "--all" must be the only argument.
    const bool all = a[0] == QLatin1String("--all");
    if (all && a.size() != 1)
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        std::vector<TNote::Ptr> notes;
        if (all) {
            // "--all" takes every note that is not deleted, is a resource and has an initial
            // address; other notes are skipped silently.
            for (const auto& o : *ALib.Notes().Notes) {
                auto n = std::static_pointer_cast<TNote>(o);
                if (!n->IsDeleted() && n->IsResource() && !n->LinkInitialUrl().isEmpty())
                    notes.push_back(n);
            }
        } else {
            for (const QString& key : a) {
                TNote::Ptr n = CliExistingNote(ACtx, ALib, key);
                if (!n)
                    return int(cliFailed);
                // An explicit key without an initial address fails the whole command before any
                // parse is requested.
                if (n->LinkInitialUrl().isEmpty()) {
                    ACtx.Err() << "error: " << key << " is no resource\n";
                    return int(cliFailed);
                }
                notes.push_back(n);
            }
        }
        TCliParser parser(ACtx, ALib);
        {
            // A request may assign the address again (a file that went): one transaction.
            TvqCTTransaction txn(ALib.Notes());
            // Each note gets ParseResource({}) inside one transaction, committed once after all
            // requests.
            for (const auto& n : notes)
                n->ParseResource({});
            txn.Commit();
        }
        const int count = int(notes.size());
        ACtx.Err() << "parsing " << count << " notes\n" << Qt::flush;
        // Progress goes to stderr every 50 notes and at the end; with 120 notes it prints at 50,
        // 100 and 120.
        parser.Wait([&](int ADone) {
            if (ADone > 0 && (ADone % 50 == 0 || ADone == count))
                ACtx.Err() << "parsed " << ADone << " of " << count << "\n" << Qt::flush;
        });
        int failed = 0;
        // A note counts as failed when the parser did not apply it. Its recorded reason is
        // appended when there is one.
        for (const auto& n : notes)
            if (!parser.Applied(n->Key())) {
                ++failed;
                const QString why = parser.ErrorOf(n->Key());
                ACtx.Err() << "error: " << VqUIntToText(n->Key()) << " was not parsed"
                           << (why.isEmpty() ? QString() : QStringLiteral(": ") + why) << "\n";
            }
        // Indexing runs even when some notes failed, so the ones that succeeded are searchable.
        parser.IndexParsed();
        ACtx.Out() << (count - failed) << " parsed, " << failed << " failed\n";
        // For example, 120 notes with 3 not applied prints "117 parsed, 3 failed" and exits with
        // cliFailed.
        return int(failed ? cliFailed : cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("parse"), QStringLiteral("KEY...|--all|--check KEY"),
               QStringLiteral("read resource notes again and index them, or check whether a source changed"),
               Parse, 1);
