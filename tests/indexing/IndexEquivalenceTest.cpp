#include "IndexFixture.h"

#include <QRandomGenerator>

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A random library: notes drawn from a skewed vocabulary (a few words everywhere, most rare),
// edited, deleted and re-tagged, fed to the program's indexer and to the reference one.
class Library {
public:
    explicit Library(quint32 ASeed) : FRand(ASeed) {
        for (int i = 0; i < 400; ++i)
            FWords << QStringLiteral("w%1x%2").arg(i).arg(char('a' + i % 26));
    }
    QString Word() {
        // Squared uniform: low ranks far more often.
        const double u = FRand.generateDouble();
        QString w = FWords[int(u * u * FWords.size())];
        if (FRand.bounded(5) == 0)
            w[0] = w[0].toUpper();
        return w;
    }
    TIndexNoteData NoteData(uint64_t AID) {
        TIndexNoteData d;
        d.NoteID = AID;
        const int pieces = 1 + int(FRand.bounded(4));
        for (int p = 0; p < pieces; ++p) {
            QString text;
            const int words = int(FRand.bounded(40));
            for (int i = 0; i < words; ++i)
                text += Word() + QLatin1Char(' ');
            static const int weights[] = {1, 1, 16, 128, 4, 0};
            d.Pieces.push_back({text, weights[FRand.bounded(6)]});
        }
        return d;
    }
    quint32 Bounded(quint32 AMax) { return FRand.bounded(AMax); }

private:
    QRandomGenerator FRand;
    QStringList FWords;
};

void ExpectSameScores(const std::vector<TTagScore>& AFast, const std::vector<TTagScore>& ARef,
                      uint64_t ANote) {
    // Equal scores may come in any order; compare by score, then the tags of each score.
    ASSERT_EQ(AFast.size(), ARef.size()) << "note " << ANote;
    auto key = [](std::vector<TTagScore> AList) {
        std::sort(AList.begin(), AList.end(), [](const TTagScore& a, const TTagScore& b) {
            return a.Score != b.Score ? a.Score > b.Score : a.TagID < b.TagID;
        });
        return AList;
    };
    const auto f = key(AFast), r = key(ARef);
    for (std::size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i].TagID, r[i].TagID) << "note " << ANote << " rank " << i;
        EXPECT_NEAR(f[i].Score, r[i].Score, 1e-12);
    }
}

TEST(IndexEquivalence, FastAnswersEqualTheReferenceAfterIdle) {
    for (quint32 seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        QTemporaryDir dir;
        // The second library's first notes wait together for the worker, which loads them in
        // bulk (the edits that follow quickly join the load); the third refreshes focus values
        // by whole-table passes rather than by term.
        const bool bulk = seed == 2;
        TIndexBench fast(dir.filePath(QStringLiteral("fast_idx.db")),
                         seed == 3 ? std::make_unique<TIndexWriter>(1, 100) : nullptr, !bulk);
        TIndexBench ref(dir.filePath(QStringLiteral("ref_idx.db")), std::make_unique<TIndexWriterRef>());
        Library lib(seed);
        std::set<uint64_t> live;
        std::map<uint64_t, std::set<uint64_t>> tags; // tag -> notes
        auto both = [&](auto&& AOp) {
            AOp(fast);
            AOp(ref);
        };
        auto indexNote = [&](uint64_t AID) {
            const TIndexNoteData d = lib.NoteData(AID);
            both([&](TIndexBench& b) { ASSERT_TRUE(b.Svc->IndexNote(d, b.Handler)); });
            live.insert(AID);
        };
        auto indexTag = [&](uint64_t ATag) {
            const std::vector<uint64_t> notes(tags[ATag].begin(), tags[ATag].end());
            both([&](TIndexBench& b) { ASSERT_TRUE(b.Svc->IndexTag(ATag, notes, b.Handler)); });
        };
        for (uint64_t id = 1; id <= 250; ++id) {
            indexNote(id);
            tags[1000 + lib.Bounded(12)].insert(id);
        }
        if (bulk)
            fast.Svc->StartIndexer();
        for (int step = 0; step < 300; ++step) {
            const uint64_t id = 1 + lib.Bounded(260);
            switch (lib.Bounded(5)) {
            case 0:
                both([&](TIndexBench& b) { ASSERT_TRUE(b.Svc->DeleteNoteIndex(id)); });
                live.erase(id);
                for (auto& [tag, notes] : tags)
                    notes.erase(id);
                break;
            case 1: {
                const uint64_t tag = 1000 + lib.Bounded(12);
                tags[tag].insert(id);
                indexTag(tag);
                break;
            }
            case 2:
                if (lib.Bounded(4) == 0) {
                    const uint64_t tag = 1000 + lib.Bounded(12);
                    both([&](TIndexBench& b) { ASSERT_TRUE(b.Svc->DeleteTagIndex(tag)); });
                    tags.erase(tag);
                }
                break;
            default:
                indexNote(id);
            }
            if (step % 50 == 0) {
                fast.Settle(); // interleave idle refreshes with bursts
            }
        }
        // A fully refreshed index: one more note write refreshes the reference's totals, then
        // every tag is rebuilt from them.
        indexNote(1);
        for (const auto& [tag, notes] : tags)
            indexTag(tag);
        fast.Settle();
        ref.Settle();
        EXPECT_EQ(fast.Svc->JobsFailed(), 0);
        if (bulk) { // the others may load in bulk too, when the worker starts late
            EXPECT_GT(fast.Svc->BulkLoads(), 0);
        }
        EXPECT_EQ(fast.Results.size(), ref.Results.size());

        TIndexQueriesRef oracle(ref.ReadDAL);
        for (int p : {1, 10, 50, 70, 90, 100})
            EXPECT_EQ(fast.Mgr->FocusPercentile(p), oracle.FocusPercentile(p)) << p;
        std::map<uint64_t, std::vector<TKNNResult>> similar;
        for (uint64_t id = 1; id <= 260; ++id)
            similar[id] = oracle.SimilarNotes(id);
        for (uint64_t id = 1; id <= 260; ++id) {
            ASSERT_EQ(fast.Mgr->TopNoteTermsByWeight(id), oracle.TopNoteTermsByWeight(id)) << id;
            ASSERT_EQ(fast.Mgr->TopNoteTermsByFocus(id), oracle.TopNoteTermsByFocus(id)) << id;
            const double p70 = oracle.FocusPercentile(70);
            ASSERT_EQ(fast.Mgr->TopNoteTermsByWeightMinFocus(id, p70),
                      oracle.TopNoteTermsByWeightMinFocus(id, p70, true));
            ASSERT_EQ(fast.Mgr->SimilarNotes(id), similar[id]) << id;
            QStringList terms;
            for (const QString& line : fast.Mgr->FrequentWords(id, 50))
                terms << TIndexMgr::TermOfLine(line);
            ExpectSameScores(fast.Mgr->WKNN(terms), oracle.WKNN(terms), id);
        }
        for (const auto& [tag, notes] : tags)
            ASSERT_EQ(fast.Mgr->TopTagTermsByFocus(tag), oracle.TopTagTermsByFocus(tag)) << tag;
        // Each way a similar-notes search can read gives the same answer: remembered lists
        // (and a cache small enough to evict), a probe before every list, look-ups only, scans
        // only. Each search runs twice, the second from what the first remembered.
        using TTuning = TIndexMgr::TSimilarTuning;
        const int64_t never = int64_t(1) << 40;
        for (const TTuning& tuning : {TTuning{1, 48u << 20, 1, 0}, TTuning{never, 48u << 20, 1, never},
                                      TTuning{1, 4096, never, 0}, TTuning{1, 48u << 20, never, 1}}) {
            SCOPED_TRACE(tuning.LookupCost);
            fast.Mgr->SetSimilarTuning(tuning);
            for (uint64_t id = 1; id <= 260; ++id) {
                ASSERT_EQ(fast.Mgr->SimilarNotes(id), similar[id]) << id;
                ASSERT_EQ(fast.Mgr->SimilarNotes(id), similar[id]) << id;
            }
        }
        // Some notes must actually have neighbours, or the comparison proves little.
        std::size_t withNeighbours = 0;
        for (uint64_t id : live)
            withNeighbours += fast.Mgr->SimilarNotes(id).size() > 1;
        EXPECT_GT(withNeighbours, 0u);
    }
}

} // namespace

namespace {

// Every stored row of the three tables, exactly: the storage class of each value and a double's
// bits, so a focus computed another way (in memory rather than by the database) shows up even
// when it differs in the last bit.
std::vector<std::string> ExactRows(TSQLiteDAL& ADAL) {
    std::vector<std::string> rows;
    const auto read = [&](const char* AName, const char* ASQL) {
        TSQLiteStatement st = ADAL.Database().Prepare(QString::fromLatin1(ASQL));
        while (st.Step()) {
            std::string row = AName;
            for (int c = 0; c < st.ColumnCount(); ++c)
                row += '|' + st.ColumnUtf8(c);
            rows.push_back(std::move(row));
        }
    };
    read("doc", "select NOTE_ID, TERM, typeof(CL_WEIGHT), CL_WEIGHT, typeof(CL_FOCUS), quote(CL_FOCUS) "
                "from DOCSTATS order by NOTE_ID, TERM");
    read("tag", "select TAG_ID, TERM, typeof(CL_WEIGHT), CL_WEIGHT, typeof(CL_FOCUS), quote(CL_FOCUS) "
                "from TAGSTATS order by TAG_ID, TERM");
    read("term",
         "select TERM, typeof(CL_WEIGHT), CL_WEIGHT from TERMSTATS where CL_WEIGHT > 0 order by TERM");
    return rows;
}

// The first index of a library loaded in bulk writes the same rows, value for value, as the same
// jobs written one by one and as the reference: a few notes indexed before the load, tags
// computed in the middle of it and again at its end, notes written twice and one removed
// during it.
TEST(IndexEquivalence, BulkLoadWritesTheRowsOfTheIncrementalPath) {
    QTemporaryDir dir;
    TIndexBench bulk(dir.filePath(QStringLiteral("bulk_idx.db")), nullptr, false);
    TIndexBench inc(dir.filePath(QStringLiteral("inc_idx.db")),
                    std::make_unique<TIndexWriter>(2000, 20000, std::numeric_limits<int>::max()));
    TIndexBench ref(dir.filePath(QStringLiteral("ref_idx.db")), std::make_unique<TIndexWriterRef>());
    TIndexBench* all[] = {&bulk, &inc, &ref};
    Library lib(7);
    std::map<uint64_t, std::vector<uint64_t>> tags;
    auto note = [&](uint64_t AID) {
        const TIndexNoteData d = lib.NoteData(AID);
        for (TIndexBench* b : all)
            ASSERT_TRUE(b->Svc->IndexNote(d, b->Handler));
    };
    auto tag = [&](uint64_t ATag) {
        for (TIndexBench* b : all)
            ASSERT_TRUE(b->Svc->IndexTag(ATag, tags[ATag], b->Handler));
    };
    // Already in the index when the library's other notes come: too few to stop a bulk load.
    for (uint64_t id = 1; id <= 5; ++id)
        note(id);
    bulk.Svc->StartIndexer();
    bulk.Settle();
    EXPECT_EQ(bulk.Svc->BulkLoads(), 0);
    bulk.Svc->StopIndexer();
    for (uint64_t id = 1; id <= 160; ++id) {
        if (id > 5)
            note(id);
        tags[900 + lib.Bounded(8)].push_back(id);
        tags[900 + lib.Bounded(8)].push_back(id); // a note twice in a tag's list counts once
        if (id == 80)
            tag(903); // from half the notes; written again at the end
    }
    for (uint64_t id : {3u, 40u, 41u})
        note(id); // new texts for notes written before
    for (TIndexBench* b : all)
        ASSERT_TRUE(b->Svc->DeleteNoteIndex(50));
    for (auto& [t, notes] : tags)
        std::erase(notes, 50);
    note(60); // the reference counts the removal in the totals at the next note write
    for (const auto& [t, notes] : tags)
        tag(t);
    bulk.Svc->StartIndexer();
    for (TIndexBench* b : all)
        b->Settle();
    EXPECT_EQ(bulk.Svc->BulkLoads(), 1);
    EXPECT_EQ(inc.Svc->BulkLoads(), 0);
    for (TIndexBench* b : all)
        EXPECT_EQ(b->Svc->JobsFailed(), 0);
    const std::vector<std::string> want = ExactRows(ref.ReadDAL);
    ASSERT_GT(want.size(), 1000u);
    EXPECT_EQ(ExactRows(inc.ReadDAL), want);
    EXPECT_EQ(ExactRows(bulk.ReadDAL), want);
}

} // namespace
