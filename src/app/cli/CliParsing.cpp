/*
 * Brings the program's parser service up for one command. A file-parser factory set to the
 * installation's tool and temp folders builds the parsers, and two workers run them. The model
 * adapter applies their results to the library's notes through the command's own message pump. Its
 * callback records which notes were applied and why others were not; Wait drains everything, and
 * IndexParsed then indexes what the parses marked.
 */
#include "app/cli/CliParsing.h"

#include "app/cli/CliConfig.h"
#include "app/cli/CliIndexing.h"
#include "core/AppConfig.h"

namespace {

TFileParserOptions ParserOptions(TCliContext& ACtx) {
    TFileParserOptions o;
    o.ToolFolder = CliAppConfig(ACtx).LibFolder();
    o.TempFolder = CliAppConfig(ACtx).TempFolder();
    return o;
}

} // namespace

TCliParser::TCliParser(TCliContext& ACtx, TCliLibrary& ALib)
    : FCtx(ACtx), FLib(ALib), FFactory(ParserOptions(ACtx)),
      FSvc(FPump, [this](const QString& APath) { return FFactory.Construct(APath); }),
      FModel(FSvc, ALib.Notes()) {
    FPump.SetActive(true);
    // A command parses a few files, or a library one after the other: two workers keep both
    // cores busy without crowding the machine.
    FSvc.Create(2);
    FSvc.StartParsers();
    // Every result counts toward FDone; a dropped result gets a fixed reason instead of the
    // parser's error text.
    FModel.OnParsed = [this](uint64_t AKey, TParseApplyStatus AStatus, const QString& AError) {
        ++FDone;
        if (AStatus == pasApplied)
            FApplied.insert(AKey);
        else
            FErrors.insert(AKey,
                           AStatus == pasDropped ? QStringLiteral("the note changed meanwhile") : AError);
    };
}

TCliParser::~TCliParser() {
    FSvc.StopParsers();
}

void TCliParser::Wait(const std::function<void(int)>& AProgress) {
    int reported = -1;
    CliWaitUntil([&] {
        // Progress is reported only when the count changed since the last call, and once more
        // after the final pump run below.
        if (AProgress && FDone != reported)
            AProgress(reported = FDone);
        return FSvc.StatsReadP() == 0 && FModel.RequeueBacklog() == 0 && FPump.GetQueueSizeP() == 0 &&
               FModel.ResultsWaiting() == 0;
    });
    FPump.ProcessMessages(-1);
    if (AProgress && FDone != reported)
        AProgress(FDone);
}

void TCliParser::IndexParsed() {
    TCliIndexRun run;
    run.Progress = false;
    const TCliIndexResult r = CliRunIndexer(FCtx, FLib, run);
    if (r.Failed > 0)
        FCtx.Err() << "warning: " << r.Failed << " index jobs failed (they stay marked for the next run)\n";
}
