// export-html: writes a note as a web page in its library folder, as the export view does, and
// points the note at it.

#include "app/QtPictureScaler.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"

#include "persistence/NumText.h"
#include "sharing/HTMLExp.h"

namespace {

// The view's ranges: an illustration of 32 to 2048 pixels; expansion off (0) or 1 to 2 levels.
constexpr int CMinHeight = 32;
constexpr int CMaxHeight = 2048;

// Holds the parsed command line. It starts from the export view's defaults, so each flag only
// clears bits from them.
struct TExportArgs {
    QString Key;
    THTMLExpOptions Options = vqHTMLExpDefaults;
    int Depth = vqHTMLExpDefaultDepth;
    int Height = vqHTMLExpDefaultImageHeight;
};

bool ParseArgs(const QStringList& AArgs, TExportArgs& AOut) {
    for (int i = 0; i < AArgs.size(); ++i) {
        const QString& a = AArgs[i];
        const bool hasValue = i + 1 < AArgs.size();
        // An option that needs a value counts only when another argument follows it; "--depth"
        // given last falls through to the final branch and fails.
        if (a == QLatin1String("--depth") && hasValue) {
            const auto v = VqTextToInt(AArgs[++i]);
            if (!v || *v < 0 || *v > vqHTMLExpMaxDepth)
                return false;
            AOut.Depth = int(*v);
        } else if (a == QLatin1String("--height") && hasValue) {
            const auto v = VqTextToInt(AArgs[++i]);
            if (!v || *v < CMinHeight || *v > CMaxHeight)
                return false;
            AOut.Height = int(*v);
        } else if (a == QLatin1String("--no-illustration")) {
            AOut.Options &= ~heoIncludeIllustrationImage;
        } else if (a == QLatin1String("--no-justify")) {
            AOut.Options &= ~heoJustifyLeftAlign;
        } else if (a == QLatin1String("--no-references")) {
            // --no-references clears both the all-references bit and the used-references bit.
            AOut.Options &= ~(heoIncludeAllReferences | heoIncludeUsedReferences);
        } else if (!a.startsWith(QLatin1String("--")) && AOut.Key.isEmpty()) {
            AOut.Key = a;
        } else {
            return false;
        }
    }
    // Depth 0 also clears the expand option, so "--depth 0" turns expansion off whatever the
    // defaults hold.
    if (AOut.Depth == 0)
        AOut.Options &= ~heoExpandGroupedContent;
    return !AOut.Key.isEmpty();
}

int ExportHtml(TCliContext& ACtx) {
    TExportArgs args;
    if (!ParseArgs(ACtx.Args, args))
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto note = CliExistingNote(ACtx, ALib, args.Key);
        if (!note)
            return int(cliFailed);
        // The scaler is declared before exp, which is given its address, so it lives as long as
        // exp.
        TQtPictureScaler scaler;
        THTMLExp exp(THTMLExpEnv::FromSystem(&scaler));
        // A failure rolls back: the note keeps its address.
        ALib.Commit([&] {
            exp.SetNote(note.get());
            exp.SetExportOptions(args.Options);
            exp.SetNestedMaxDepth(args.Depth);
            exp.SetImageHeight(args.Height);
            exp.GenerateHTML();
        });
        // The path is printed only after Commit has returned.
        ACtx.Out() << exp.FilePath() << "\n";
        return int(cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("export-html"),
               QStringLiteral("KEY [--depth 0|1|2] [--height PX] [--no-illustration] [--no-justify] "
                              "[--no-references]"),
               QStringLiteral("write a note as a web page in its library folder and print the page's path"),
               ExportHtml);
