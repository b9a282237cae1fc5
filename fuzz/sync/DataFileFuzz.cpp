// Feeds arbitrary bytes to the reader of synchronisation data files, over a collection that
// already holds objects: a file that is refused must leave the collection exactly as it was.

#include "TestDO.h"

#include "persistence/CollectionDO.h"
#include "sync/DOFilerClient.h"

#include <cstdlib>

namespace {

void Check(bool ACondition) {
    if (!ACondition)
        std::abort();
}

QStringList Snapshot(TvqDOCollection& AColl) {
    QStringList s;
    for (const auto& o : AColl)
        s << QString::number(o->Key()) + QLatin1Char(' ') + QString::number(int(o->DOState())) +
                 QLatin1Char(' ') + static_cast<TTestDO&>(*o).Name();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto coll = TvqDOCollection::CreatePrimary(TTestDO::ClassInfo(), nullptr);
    coll->BuildFieldsMap(QStringLiteral("TESTDO"));
    coll->DefineSpecialFields(QStringLiteral("UUID"), QStringLiteral("CODE"), QStringLiteral("NAME"),
                              QString(), QStringLiteral("ATTR"));
    for (uint64_t key : {uint64_t(0x0100000100000001), uint64_t(0x0100000100000002)}) {
        auto o = std::static_pointer_cast<TTestDO>(coll->CreateObject(nullptr, key));
        o->SetName(QStringLiteral("kept"));
    }
    coll->Commit();
    coll->StartTransaction();
    const QStringList before = Snapshot(*coll);

    TvqDOFilerClient reader(nullptr, QString());
    reader.RegisterCollection(*coll);
    try {
        reader.ReadObjectFrom(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const EvqError&) {
        Check(Snapshot(*coll) == before);
    }
    coll->Rollback();
    return 0;
}
