#pragma once

// TvqDODirectObj: the SQL channel between data objects and their tables.
// Statements are built from fixed templates with values as SQL literals (texts quoted, numbers
// in the C locale); blobs, date-time columns and non-finite floats are bound as parameters.
// Columns are found by name (the property name is the column name), never by position.

#include "persistence/CollectionDO.h"

#include <map>

enum TvqDOStreamOption : int {
    dsoSaveAllObjects = 1 << 0,
    dsoSaveAllProperties = 1 << 1,
    dsoSaveAnonymous = 1 << 2,
    dsoSaveFixedFieldMap = 1 << 3,
    dsoSaveRefreshCollection = 1 << 4,
    dsoSaveCompressed = 1 << 5,
    dsoSaveOverwriteFile = 1 << 6,
    dsoLoadInsertOrUpdate = 1 << 7,
    dsoLoadDelete = 1 << 8,
    dsoLoadInCurrentSchema = 1 << 9,
};

struct TvqCollSaveInfo {
    int SaveOptions = 0; // TvqDOStreamOption bits
    uint64_t FldMap = 0;
};

// A built statement: its text and the parameters to bind.
struct TvqDOStatement {
    QString SQL;
    struct TParam {
        QString Name;
        TvqValue Value;
        bool IsNull = false;
    };
    std::vector<TParam> Params;
};

class TvqDODirectObj {
public:
    explicit TvqDODirectObj(TSQLiteDAL* ADAL, const QString& ADatabasePath = QString());

    TSQLiteDAL* DAL() const { return dm; }
    void CreateTable(TvqDOCollection& ABase);
    // Reads the rows that satisfy the (bracketed) condition into the collection; returns the
    // number of rows read.
    int ReadCollRequest(TvqDOCollection& ACollection, const QString& ASQLWhere);
    // Reads one column of one object (a deferred column).
    void ReadField(TvqDOCollection& ABase, TvqDataObject& AObj, int AFieldIndex);

    // Writes the pending objects of every collection in one transaction and commits it.
    int WriteTransaction(const std::vector<TvqDOCollection*>& ACollections, bool AResolve = false);
    int WriteTransaction(const std::vector<std::pair<TvqDOCollection*, TvqCollSaveInfo>>& ACollections,
                         bool AResolve = false);
    // The writing without transaction handling (the controller brackets it).
    int WriteCollections(const std::vector<std::pair<TvqDOCollection*, TvqCollSaveInfo>>& ACollections);
    int WriteCollection(TvqDOCollection& ACollection, const TvqCollSaveInfo& AInfo);
    // Writes one object with the mode (dosInserted, dosUpdated, dosDeletedVirtual,
    // dosDeletedPhysical, dosInsertUpdate) and field map; other modes write nothing.
    void WriteObject(TvqDOCollection& ABase, TvqDataObject& AObj, TvqDOState AMode, uint64_t AFieldMap);
    // The statement WriteObject runs; an empty SQL means nothing to write.
    TvqDOStatement BuildStatement(TvqDOCollection& ABase, TvqDataObject& AObj, TvqDOState AMode,
                                  uint64_t AFieldMap);

    const QString& LastQuery() const { return FQuery; }
    int StatementsRun() const { return FStatementsRun; }

private:
    // Column of each property of a class in a table (-1: none), looked up by name once.
    struct TColumns {
        const TvqDOClassInfo* Class = nullptr;
        uint64_t Generation = 0;
        std::vector<int> OfProp;
    };
    const std::vector<int>& ColumnsOf(const TvqDOClassInfo& AClass, const TSQLiteDataset& ADataset);
    std::vector<TColumns> FColumns;
    // The prepared deletion of each table, kept while WriteCollections runs (a large deletion
    // then parses one statement a table, not one a row) and finalised when it ends.
    std::map<QString, TSQLiteStatement> FDeletes;
    bool FKeepDeletes = false;
    TSQLiteDAL* dm;
    QString FQuery;
    int FStatementsRun = 0;
};
