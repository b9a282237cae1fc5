/*
 * Pairs one index database file with a reading connection and its TIndexMgr, and with a TIndexSvc
 * whose replies travel through a message pump into Results. The read side is opened and given its
 * default objects before the service is built on the same path. Settle waits for the worker to go
 * idle and then drains the pump, so the tables and Results are both current only after it.
 */
#pragma once

#include "IndexOracle.h"
#include "core/MessagePump.h"
#include "indexing/IndexCT.h"
#include "indexing/IndexSvc.h"
#include "persistence/SQLiteDAL.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// One index database with a running indexer, the reading connection and its manager, and the
// messages the indexer sent back.
struct TIndexBench {
    explicit TIndexBench(const QString& APath, std::unique_ptr<IIndexWriter> AWriter = nullptr,
                         bool AStart = true) {
        ReadDAL.SetDatabaseName(APath);
        ReadDAL.SetSeqTableName(QStringLiteral("vqm_seq"));
        Mgr = std::make_unique<TIndexMgr>(ReadDAL);
        Mgr->CreateDefaultDBObjects();
        Svc = std::make_unique<TIndexSvc>(APath, &Pump, std::move(AWriter));
        // Only replies that cast to TIndexerResult are recorded, as the indexed object's id and
        // class; other messages are dropped.
        Handler = TvqMsgHandler::Of([this](TObject* AResult) {
            auto* r = dynamic_cast<TIndexerResult*>(AResult);
            if (r)
                Results.push_back({r->IndexedObjID, r->IndexedObjClass});
        });
        Pump.SetActive(true);
        if (AStart)
            Svc->StartIndexer();
    }
    // The worker is stopped before any member goes; Svc is declared after Pump, so the service is
    // also destroyed before the pump it posts to.
    ~TIndexBench() { Svc->StopIndexer(); }

    void Note(uint64_t AID, const QString& AText, int AWeight = 1) {
        TIndexNoteData d;
        d.NoteID = AID;
        d.Pieces.push_back({AText, AWeight});
        ASSERT_TRUE(Svc->IndexNote(std::move(d), Handler));
    }
    void Settle() {
        ASSERT_TRUE(Svc->WaitIdle(60000)) << Svc->OpenError().toStdString();
        Pump.ProcessMessages(-1);
    }

    TvqMessagePump Pump;
    TSQLiteDAL ReadDAL;
    std::unique_ptr<TIndexMgr> Mgr;
    std::unique_ptr<TIndexSvc> Svc;
    TvqMsgHandler Handler;
    std::vector<std::pair<uint64_t, TIndexObjClass>> Results;
};
