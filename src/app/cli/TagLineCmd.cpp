// tag candidates: what a tag line offers below its chip while the user types, one candidate a
// line, from the same view logic as the windows' tag lines.

#include "app/cli/CliLibrary.h"

#include "ui/vm/TagLineVM.h"
#include "ui/vm/TagVM.h"

namespace {

int TagCandidates(TCliContext& ACtx) {
    QString line;
    QString filter;
    bool haveLine = false;
    const QStringList& a = ACtx.Args;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--filter") && i + 1 < a.size()) {
            filter = a[++i];
        } else if (!haveLine && !a[i].startsWith(QLatin1String("--"))) {
            line = a[i];
            haveLine = true;
        } else {
            return ACtx.UsageError();
        }
    }
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        TTagLineVM tagLine;
        tagLine.SetTagsLine(line);
        TTagVM::Instance().OnGetInplaceTags(ALib.Tags(), tagLine, filter);
        for (const QString& c : tagLine.Candidates().stringList())
            ACtx.Out() << c << "\n";
        return cliOK;
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("tag candidates"), QStringLiteral("[TAGSLINE] [--filter TEXT]"),
               QStringLiteral("list what a tag line offers below TAGSLINE (the roots when absent) for "
                              "the typed text"),
               TagCandidates);
