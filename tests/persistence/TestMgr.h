/*
 * TTestMgr creates one primary collection of TTestDO in its constructor. SetRelationships links
 * that collection to itself through PARENT_ID and enrols it in transactions. LoadObjects then
 * clears it, maps and creates the table, defines the special fields and refreshes from the
 * database. ReadCollection appends each WHERE clause to Reads before delegating.
 */
#pragma once

// A controller of TTestDO objects (table "TESTDO"), shared by the tests, the crash child and the
// benchmarks. It records the conditions of the reads it runs.

#include "TestDO.h"

#include "persistence/BaseCT.h"

class TTestMgr : public TBaseCT2 {
public:
    explicit TTestMgr(TSQLiteDAL* ADAL, uint64_t AKeyStamp = VqMakeKeyStamp(1, 1)) : TBaseCT2(ADAL) {
        // Set before the collection is created, since creation takes KeyStamp().
        SetKeyStamp(AKeyStamp);
        Items = TvqDOCollection::CreatePrimary(TTestDO::ClassInfo(), this, KeyStamp());
    }

    void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) override {
        // The base call comes first so RelMgr() is available.
        TBaseCT2::SetRelationships(ARelMgr);
        RelMgr()->RegisterRelationship(QStringLiteral("Test.Childs"), Items, Items,
                                       QStringLiteral("PARENT_ID"));
        RegisterDSInTransaction(Items);
    }

    void LoadObjects() override {
        Items->Clear(true);
        Items->BuildFieldsMap(QStringLiteral("TESTDO"));
        CreateTableInDatabase(*Items);
        // Defined before the refresh; the fourth special field is left empty.
        Items->DefineSpecialFields(QStringLiteral("UUID"), QStringLiteral("CODE"), QStringLiteral("NAME"),
                                   QString(), QStringLiteral("ATTR"));
        Items->RefreshFromDatabase();
        IsLoaded = true;
    }

    int ReadCollection(TvqDOCollection& ACollection, const QString& ASQLWhere) override {
        Reads << ASQLWhere;
        return TBaseCT2::ReadCollection(ACollection, ASQLWhere);
    }

    std::shared_ptr<TTestDO> Create(const QString& AName) {
        auto o = Items->CreateObjectAs<TTestDO>();
        o->SetName(AName);
        return o;
    }
    std::shared_ptr<TTestDO> Get(uint64_t AKey) { return Items->ItemAs<TTestDO>(AKey); }

    TvqDOCollection::Ptr Items;
    QStringList Reads;
};
