/*
 * Runs the program's indexer once and waits for it. The index database is opened through the data
 * layer first so its default objects exist, then the service starts with its own message pump. The
 * model adapter queues library work, and the event loop spins until all of it is done.
 * CliIndexChanges is the quiet variant used after commits, and it does nothing while no index
 * database file exists.
 */
#include "app/cli/CliIndexing.h"

#include "app/cli/CliConfig.h"
#include "core/AppConfig.h"
#include "core/Exception.h"
#include "core/MessagePump.h"
#include "indexing/IndexCT.h"
#include "indexing/IndexSvc.h"
#include "indexing/IndexSvcModel.h"
#include "persistence/SQLiteDAL.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

TCliIndexResult CliRunIndexer(TCliContext& ACtx, TCliLibrary& ALib, const TCliIndexRun& ARun) {
    const QString indexPath = ARun.IndexPath.isEmpty() ? CliAppConfig(ACtx).IndexDBPath() : ARun.IndexPath;
    TSQLiteDAL dal;
    dal.SetDatabaseName(indexPath);
    dal.SetSeqTableName(QStringLiteral("vqm_seq"));
    TIndexMgr mgr(dal);
    mgr.CreateDefaultDBObjects();
    TvqMessagePump pump;
    pump.SetActive(true);
    TIndexSvc svc(indexPath, &pump);
    TModelIndexer indexer(svc, ALib.Notes());
    TCliIndexResult result;
    QElapsedTimer clock;
    clock.start();
    // Counts each indexed object as note or tag; with progress on, one line every 500 combined,
    // e.g. after 480 notes and 20 tags.
    indexer.OnIndexed = [&](uint64_t, TIndexObjClass AClass) {
        (AClass == iocNote ? result.Notes : result.Tags)++;
        if (ARun.Progress && (result.Notes + result.Tags) % 500 == 0)
            ACtx.Err() << "indexed " << result.Notes << " notes, " << result.Tags << " tags\n" << Qt::flush;
    };
    svc.StartIndexer();
    std::size_t asked = 0;
    if (ARun.Orphans)
        asked += result.Dropped = indexer.QueueOrphans(mgr.IndexedNoteIDs(), mgr.IndexedTagIDs());
    asked += indexer.QueueLibrary(ARun.All);
    if (ARun.Progress)
        ACtx.Err() << "indexing " << asked << " notes and tags\n" << Qt::flush;
    // Done only when the adapter's backlog, the service and the pump are all empty; an open error
    // of the service ends the wait as an exception.
    CliWaitUntil([&] {
        if (!svc.OpenError().isEmpty())
            throw EvqError(svc.OpenError().toStdString());
        return indexer.Backlog() == 0 && svc.IsIdle() && pump.GetQueueSizeP() == 0;
    });
    pump.ProcessMessages(-1);
    indexer.FlushIndexed();
    svc.StopIndexer();
    // Clamped to 1 ms so the seconds are never zero, e.g. 0 ms elapsed gives 0.001.
    result.Seconds = double(std::max<qint64>(clock.elapsed(), 1)) / 1000.0;
    result.Failed = svc.JobsFailed();
    result.BulkLoads = svc.BulkLoads();
    return result;
}

void CliIndexChanges(TCliContext& ACtx, TCliLibrary& ALib) {
    TCliIndexRun run;
    run.IndexPath = CliAppConfig(ACtx).IndexDBPath();
    run.Progress = false;
    if (!QFileInfo(run.IndexPath).isFile())
        return;
    const TCliIndexResult r = CliRunIndexer(ACtx, ALib, run);
    if (r.Failed > 0)
        ACtx.Err() << "warning: " << r.Failed << " index jobs failed (they stay marked for the next run)\n";
}
