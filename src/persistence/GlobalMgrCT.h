#pragma once

// TGlobalMgr: one transaction over every controller's base collections (the global save point
// of synchronisation).
//
//   TGlobalMgr global(&dal, syncState);
//   global.SetManagers({&infraMgr, &authorMgr, &tagMgr, &noteMgr});
//   global.SetRelationships(relMgr);     // registers their collections, in that order
//   global.StartTransaction(); ... global.SaveTransaction();

#include "persistence/BaseCT.h"

#include <functional>

class TGlobalMgr : public TBaseCT2 {
public:
    explicit TGlobalMgr(TSQLiteDAL* ADAL, const IvqSyncState* ASync = nullptr);
    // The controllers whose collections this manager spans, in registration order.
    void SetManagers(std::vector<TBaseCT2*> AManagers) { FManagers = std::move(AManagers); }
    const std::vector<TBaseCT2*>& Managers() const { return FManagers; }

    void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) override;
    void DisableFilerDAL() override;
    void EnableFilerDAL(const QString& AFolder) override;

    // Rows written in the database transaction of the saves while it is set (synchronisation
    // records there which packets a save applied).
    std::function<void()> TransactionRecords;
    bool HasTransactionRecords() const override { return bool(TransactionRecords); }
    void WriteTransactionRecords() override {
        if (TransactionRecords)
            TransactionRecords();
    }

private:
    std::vector<TBaseCT2*> FManagers;
};
