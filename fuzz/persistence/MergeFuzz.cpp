// Feeds arbitrary record streams to a base collection's LoadFromStream (as synchronisation files
// and packages do), then commits or rolls back; the indexes must stay consistent throughout.
// The first byte chooses merge / keep-state and commit / rollback.

#include "TestDO.h"

#include "persistence/CollectionDO.h"

#include <cstdlib>

namespace {

void Check(bool ACondition) {
    if (!ACondition)
        std::abort();
}

void CheckIndexes(TvqDOCollection& AColl) {
    for (const auto& o : AColl) {
        if (o->IsDeleted())
            continue;
        Check(o->BaseCollection() == &AColl);
        const auto byKey = AColl.GetItem(o->Key());
        Check(byKey != nullptr);
        const QString code = o->MCode();
        if (byKey == o && !code.isEmpty()) {
            const auto byCode = AColl.GetItemByCode(code);
            Check(byCode && VqAsciiUpper(byCode->MCode()) == VqAsciiUpper(code));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    auto coll = TvqDOCollection::CreatePrimary(TTestDO::ClassInfo(), nullptr);
    coll->BuildFieldsMap(QStringLiteral("TESTDO"));
    coll->DefineSpecialFields(QStringLiteral("UUID"), QStringLiteral("CODE"), QStringLiteral("NAME"),
                              QString(), QStringLiteral("ATTR"));
    coll->StartTransaction();
    TvqStreamReader r(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<TvqDataObjectPtr> detached;
    try {
        for (int n = 0; n < 1000 && !r.AtEnd(); ++n) {
            auto o = coll->LoadFromStream(r, mode & 2, mode & 1);
            if (o && !(mode & 1))
                detached.push_back(o);
        }
    } catch (const EvqError&) {
    }
    CheckIndexes(*coll);
    if (mode & 4)
        coll->Commit();
    else
        coll->Rollback();
    CheckIndexes(*coll);
    for (const auto& o : detached)
        Check(!coll->Contains(o.get()));
    return 0;
}
