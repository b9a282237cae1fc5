/*
 * Extends the base controller so one transaction, registration and filer-DAL setting span the
 * controllers given to SetManagers, each collection being registered at most once.
 */
#include "persistence/GlobalMgrCT.h"

#include <algorithm>

// Without synchronisation state the filer DAL starts disabled; managers set later are not switched
// by this call.
TGlobalMgr::TGlobalMgr(TSQLiteDAL* ADAL, const IvqSyncState* ASync) : TBaseCT2(ADAL) {
    if (ASync && ASync->IsSynchronised())
        TGlobalMgr::EnableFilerDAL(ASync->SyncFolder());
    else
        TGlobalMgr::DisableFilerDAL();
}

// SetManagers must come first: only controllers listed now have their collections registered, in
// list order.
void TGlobalMgr::SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) {
    TBaseCT2::SetRelationships(ARelMgr);
    for (TBaseCT2* m : FManagers)
        for (const auto& c : m->DOCollections()) {
            const auto& mine = DOCollections();
            // A manager may also list another's collection (notes list the tags): once is enough.
            if (std::find(mine.begin(), mine.end(), c) == mine.end())
                RegisterDSInTransaction(c);
        }
}

// The base is switched before each manager, in list order.
void TGlobalMgr::DisableFilerDAL() {
    TBaseCT2::DisableFilerDAL();
    for (TBaseCT2* m : FManagers)
        m->DisableFilerDAL();
}

void TGlobalMgr::EnableFilerDAL(const QString& AFolder) {
    TBaseCT2::EnableFilerDAL(AFolder);
    for (TBaseCT2* m : FManagers)
        m->EnableFilerDAL(AFolder);
}
