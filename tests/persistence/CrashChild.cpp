// Saves batches in a loop until it is killed. Each transaction inserts five rows named "batch"
// whose BIG is the batch number, and sets the "counter" row's COUNT_ to that number; after each
// commit it prints the batch number on a line of its own.
//   persistence_crash_child <database>

#include "TestMgr.h"

#include <charconv>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: persistence_crash_child <database>\n", stderr);
        return 2;
    }
    try {
        TSQLiteDAL dal;
        dal.SetDatabaseName(QString::fromLocal8Bit(argv[1]));
        dal.SetSeqTableName(QStringLiteral("vqm_seq"));
        TTestMgr mgr(&dal);
        mgr.SetRelationships(std::make_shared<TvqDORelMgr>());
        mgr.LoadObjects();
        std::shared_ptr<TTestDO> counter;
        int64_t batch = 0;
        for (const auto& o : *mgr.Items) {
            auto t = std::static_pointer_cast<TTestDO>(o);
            if (t->Name() == QLatin1String("counter"))
                counter = t;
            batch = std::max(batch, t->Big());
        }
        if (!counter) {
            mgr.StartTransaction();
            counter = mgr.Create(QStringLiteral("counter"));
            mgr.SaveTransaction();
        }
        const QByteArray payload(20000, 'p');
        for (;;) {
            ++batch;
            mgr.StartTransaction();
            for (int i = 0; i < 5; ++i) {
                auto o = mgr.Create(QStringLiteral("batch"));
                o->SetBig(batch);
                o->SetData(payload);
                if (i == 2)
                    counter->SetCount(int32_t(batch));
            }
            mgr.SaveTransaction();
            char buf[32];
            auto r = std::to_chars(buf, buf + sizeof buf - 1, batch);
            *r.ptr++ = '\n';
            std::fwrite(buf, 1, size_t(r.ptr - buf), stdout);
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
