#include "IndexFixture.h"

#include <QRandomGenerator>

#include <map>
#include <set>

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
