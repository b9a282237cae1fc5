/*
 * Keeps one slot per TvqService, each holding a factory and the instance it made, in a vector
 * indexed by the enumeration's value. The static table gives each slot its name and release rank,
 * and the constructor checks that the table follows the enumeration so indexing by value stays
 * valid. Create builds an instance at most once, Get returns it or null, and FreeAll releases
 * instances in increasing rank.
 */
#include "app/AppServices.h"

#include "app/SuperCT.h"

#include "core/Exception.h"

#include <algorithm>

const std::vector<TvqServiceRegistry::TSlotInfo>& TvqServiceRegistry::Slots() {
    // The workers go before the managers they report to; the platform service last, as its hot
    // keys point at the main window, which is destroyed right after.
    using enum TvqService;
    static const std::vector<TSlotInfo> slots = {
        {Platform, "Platform", 14},          {BindManager, "BindManager", 0},
        {SearchMgr, "SearchMgr", 1},         {HintMgr, "HintMgr", 2},
        {IndexSvc, "IndexSvc", 3},           {DownloadSvc, "DownloadSvc", 5},
        {FileParserSvc, "FileParserSvc", 6}, {ParserService, "ParserService", 4},
        {SpellCheckMgr, "SpellCheckMgr", 7}, {PkgMgr, "PkgMgr", 8},
        {WebEngineSvc, "WebEngineSvc", 9},   {ToolsMgr, "ToolsMgr", 11},
        {BackupMgr, "BackupMgr", 12},        {SyncMgr, "SyncMgr", 13},
        {IndexMgr, "IndexMgr", 10},
    };
    return slots;
}

QString TvqServiceRegistry::NameOf(TvqService AId) {
    return QString::fromLatin1(Slots()[size_t(AId)].Name);
}

// The table stays in creation order and only this sorted copy is reordered. With ranks BindManager
// 0, SearchMgr 1, …, ParserService 4, DownloadSvc 5, FileParserSvc 6, the parser slot is released
// before the two services it was created after.
std::vector<TvqService> TvqServiceRegistry::FreeOrder() {
    std::vector<TSlotInfo> byRank = Slots();
    std::sort(byRank.begin(), byRank.end(),
              [](const TSlotInfo& a, const TSlotInfo& b) { return a.FreeRank < b.FreeRank; });
    std::vector<TvqService> order;
    for (const TSlotInfo& i : byRank)
        order.push_back(i.Id);
    return order;
}

// A table row out of place would make Slots()[size_t(AId)] and FSlots index a different service.
TvqServiceRegistry::TvqServiceRegistry() : FSlots(Slots().size()) {
    for (size_t i = 0; i < Slots().size(); ++i)
        if (size_t(Slots()[i].Id) != i)
            throw EvqError("The service table is out of the enumeration's order");
}

TvqServiceRegistry::~TvqServiceRegistry() {
    FreeAll();
}

// at() throws for a value outside the table rather than reading past it.
TvqServiceRegistry::TSlot& TvqServiceRegistry::Slot(TvqService AId) {
    return FSlots.at(size_t(AId));
}

const TvqServiceRegistry::TSlot& TvqServiceRegistry::Slot(TvqService AId) const {
    return FSlots.at(size_t(AId));
}

void TvqServiceRegistry::SetFactory(TvqService AId, TFactory AFactory) {
    Slot(AId).Factory = std::move(AFactory);
}

bool TvqServiceRegistry::HasFactory(TvqService AId) const {
    return bool(Slot(AId).Factory);
}

// A second call returns the same instance; a slot without a factory yields null.
IvqAppService* TvqServiceRegistry::Create(TvqService AId, TSuperCT& ASuper) {
    TSlot& s = Slot(AId);
    if (!s.Instance && s.Factory)
        s.Instance = s.Factory(ASuper);
    return s.Instance.get();
}

IvqAppService* TvqServiceRegistry::Get(TvqService AId) const {
    return Slot(AId).Instance.get();
}

// The factory remains, so a later Create builds a new instance.
void TvqServiceRegistry::Free(TvqService AId) {
    Slot(AId).Instance.reset();
}

void TvqServiceRegistry::FreeAll() {
    for (TvqService id : FreeOrder())
        Free(id);
}
