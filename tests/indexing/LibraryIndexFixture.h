#pragma once

// The program's indexer over a whole library, and the index's rows in a form two indexes of the
// same library can be compared by.

#include "IndexFixture.h"

#include "indexing/IndexSvcModel.h"
#include "model/NoteLibrary.h"

#include <QStringList>

// The program's indexer over a library: the worker, the adapter the managers talk to.
struct TLibraryIndexer {
    TLibraryIndexer(TNoteLibrary& ALib, const QString& APath, std::unique_ptr<IIndexWriter> AWriter = nullptr)
        : Bench(APath, std::move(AWriter)), Indexer(*Bench.Svc, ALib.Notes()) {}
    void Settle() {
        ASSERT_TRUE(VqWaitUntil(
            [&] {
                return Indexer.Backlog() == 0 && Bench.Svc->IsIdle() && Bench.Pump.GetQueueSizeP() == 0 &&
                       Indexer.IsSettled();
            },
            60000))
            << Bench.Svc->OpenError().toStdString();
    }
    TIndexBench Bench;
    TModelIndexer Indexer;
};

// Every row of the index that carries meaning, in a stable order: terms whose total fell to 0
// stay in TERMSTATS as empty rows and say nothing.
inline QStringList IndexRows(TSQLiteDAL& ADAL) {
    QStringList rows;
    const auto read = [&](const char* AName, const char* ASQL) {
        TSQLiteStatement st = ADAL.Database().Prepare(QString::fromLatin1(ASQL));
        while (st.Step()) {
            QStringList cols{QString::fromLatin1(AName)};
            for (int c = 0; c < st.ColumnCount(); ++c)
                cols << (st.ColumnIsNull(c) ? QStringLiteral("null") : st.ColumnText(c));
            rows << cols.join(QLatin1Char('|'));
        }
    };
    read("doc", "select NOTE_ID, TERM, CL_WEIGHT, round(CL_FOCUS, 12) from DOCSTATS order by 1, 2");
    read("tag", "select TAG_ID, TERM, CL_WEIGHT, round(CL_FOCUS, 12) from TAGSTATS order by 1, 2");
    read("term", "select TERM, CL_WEIGHT from TERMSTATS where CL_WEIGHT > 0 order by 1");
    return rows;
}
