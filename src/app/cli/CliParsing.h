#pragma once

// The program's parser service run from the command line: the same workers and the same adapter
// as the window's, brought up for one command. Install it before notes are recorded, so that
// their parse requests reach it; Wait runs the event loop until every job has ended and every
// result has been applied.
//
//   TCliParser parser(ACtx, lib);
//   lib.Commit([&] { note = lib.Notes().CreateNoteRes(...); });
//   parser.Wait();
//   if (!parser.Applied(note->Key())) ...

#include "app/cli/CliLibrary.h"

#include "acquisition/FileParserSvc.h"
#include "core/MessagePump.h"
#include "indexing/ParserSvc.h"
#include "indexing/ParserSvcModel.h"

#include <QHash>

#include <cstdint>
#include <functional>
#include <set>

class TCliParser {
public:
    TCliParser(TCliContext& ACtx, TCliLibrary& ALib);
    ~TCliParser();

    TParserService& Svc() { return FSvc; }
    TModelResourceParser& Model() { return FModel; }
    // Until no job is pending and every result is applied. AProgress is called after each parse
    // result.
    void Wait(const std::function<void(int ADone)>& AProgress = {});
    bool Applied(uint64_t AKey) const { return FApplied.count(AKey) != 0; }
    // Why a note's parse did not happen, when its result said so.
    QString ErrorOf(uint64_t AKey) const { return FErrors.value(AKey); }
    // Indexes what the parses left marked.
    void IndexParsed();

private:
    TCliContext& FCtx;
    TCliLibrary& FLib;
    TvqMessagePump FPump;
    TFileParserSvc FFactory;
    TParserService FSvc;
    TModelResourceParser FModel;
    std::set<uint64_t> FApplied;
    QHash<uint64_t, QString> FErrors;
    int FDone = 0;
};
