#include "indexing/IndexCT.h"

#include "core/Prefs.h"
#include "indexing/IndexWriter.h"
#include "persistence/SQLiteDAL.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <queue>
#include <tuple>
#include <unordered_map>

namespace {

QString Placeholders(qsizetype ACount) {
    QString s;
    s.reserve(ACount * 2);
    for (qsizetype i = 0; i < ACount; ++i) {
        if (i > 0)
            s += QLatin1Char(',');
        s += QLatin1Char('?');
    }
    return s;
}

// A query of several statements reads one snapshot, and takes the log's read lock once instead
// of once per statement (a similar-notes search runs hundreds of small ones). Read only:
// ending it by rollback or commit is the same.
class TReadSnapshot {
public:
    explicit TReadSnapshot(TSQLiteDAL& ADAL) : FTx(ADAL) {}

private:
    TSQLiteTransaction FTx;
};

QStringList Cut(QStringList AList, int ACount) {
    if (ACount >= 0 && AList.size() > ACount)
        AList.erase(AList.begin() + ACount, AList.end());
    return AList;
}

} // namespace

TIndexMgr::TIndexMgr(TSQLiteDAL& ADAL) : FDAL(ADAL) {
    // Posting lists are read at random places; keep more of them in memory than the default.
    FDAL.ExecSQL(QStringLiteral("PRAGMA cache_size=-32768"));
}

void TIndexMgr::CreateDefaultDBObjects() {
    VqCreateIndexDBObjects(FDAL);
    ++FOwnWrites;
}

void TIndexMgr::ExecCmd(const QString& ASQL) {
    ++FOwnWrites;
    FDAL.ExecSQL(ASQL);
}

QStringList TIndexMgr::ExecQueryListValue(const QString& ASQL) {
    return FDAL.QueryListValue(ASQL);
}

QStringList TIndexMgr::TermLines(const char* ASQL, uint64_t AID, std::optional<double> AMinFocus) {
    TSQLiteStatement st = FDAL.Database().Prepare(QString::fromLatin1(ASQL));
    st.BindInt64(1, static_cast<int64_t>(AID));
    if (AMinFocus)
        st.BindDouble(2, *AMinFocus);
    QStringList r;
    while (st.Step())
        r << st.ColumnText(0) + QLatin1Char('=') + st.ColumnText(1);
    return r;
}

QStringList TIndexMgr::TopNoteTermsByFocus(uint64_t ANoteID) {
    return TermLines("select TERM, CL_FOCUS from DOCSTATS where NOTE_ID=?1 AND CL_FOCUS>0 "
                     "order by CL_FOCUS DESC, TERM ASC",
                     ANoteID);
}

QStringList TIndexMgr::TopNoteTermsByWeight(uint64_t ANoteID) {
    return TermLines("select TERM, CL_WEIGHT from DOCSTATS where NOTE_ID=?1 AND CL_WEIGHT>0 "
                     "order by CL_WEIGHT DESC, TERM ASC",
                     ANoteID);
}

QStringList TIndexMgr::TopNoteTermsByWeightMinFocus(uint64_t ANoteID, double AMinFocus) {
    // Bound as the double it is: printed with fewer digits it may round above the percentile's
    // own row and leave that row out.
    return TermLines("select TERM, CL_WEIGHT from DOCSTATS where NOTE_ID=?1 AND CL_FOCUS>=?2 "
                     "order by CL_WEIGHT DESC, TERM ASC",
                     ANoteID, AMinFocus);
}

QStringList TIndexMgr::TopTagTermsByFocus(uint64_t ATagID) {
    return TermLines("select TERM, CL_FOCUS from TAGSTATS where TAG_ID=?1 AND CL_FOCUS>0 "
                     "order by CL_FOCUS DESC, TERM ASC",
                     ATagID);
}

int64_t TIndexMgr::DataVersion() {
    // data_version moves whenever another connection (the indexer's) commits to the file,
    // total_changes() with every row this connection writes.
    const int64_t own = FDAL.QueryInt(QStringLiteral("select total_changes()"));
    return (FDAL.QueryInt(QStringLiteral("PRAGMA data_version")) << 32) ^ own;
}

bool TIndexMgr::SyncCaches() {
    if (FDAL.InTransaction())
        return false;
    // Read before the query's snapshot is taken: the snapshot is then at least this version,
    // and a commit in between only makes the next call drop the caches once more.
    const int64_t version = DataVersion();
    if (version != FCacheVersion || FOwnWrites != FCacheOwnWrites) {
        FPercentileCache.clear();
        FPostings.clear();
        FPostingBytes = 0;
        FCacheVersion = version;
        FCacheOwnWrites = FOwnWrites;
    }
    return true;
}

const TIndexMgr::TPostingList* TIndexMgr::CachedPostings(const QString& ATerm) {
    const auto it = FPostings.find(ATerm);
    if (it == FPostings.end())
        return nullptr;
    it->LastUse = ++FPostingClock;
    return &*it;
}

void TIndexMgr::CachePostings(const QString& ATerm, TPostingList AList) {
    const std::size_t bytes = AList.Bytes();
    if (bytes > FTuning.CacheBytes / 4)
        return;
    while (FPostingBytes + bytes > FTuning.CacheBytes && !FPostings.isEmpty()) {
        auto oldest = FPostings.begin();
        for (auto it = FPostings.begin(); it != FPostings.end(); ++it)
            if (it->LastUse < oldest->LastUse)
                oldest = it;
        FPostingBytes -= oldest->Bytes();
        FPostings.erase(oldest);
    }
    AList.LastUse = ++FPostingClock;
    FPostingBytes += bytes;
    FPostings.insert(ATerm, std::move(AList));
}

double TIndexMgr::FocusPercentile(int APercent) {
    const bool remember = SyncCaches();
    if (remember) {
        const auto cached = FPercentileCache.constFind(APercent);
        if (cached != FPercentileCache.cend())
            return cached.value();
    }
    TReadSnapshot snapshot(FDAL);
    const int64_t count = FDAL.QueryInt(QStringLiteral("select count(*) from DOCSTATS"));
    // Integer arithmetic as the database does it: rank C*P/100 from the top, 0-based.
    int64_t offset = count * APercent / 100 - 1;
    if (offset < 0)
        offset = 0;
    double value = 0.0;
    if (offset < count) {
        // Walk the focus index from the nearer end; the value at a rank does not depend on how
        // equal values are ordered among themselves.
        const bool fromTop = offset <= count / 2;
        TSQLiteStatement st = FDAL.Database().Prepare(
            fromTop
                ? QStringLiteral("select CL_FOCUS from DOCSTATS order by CL_FOCUS desc limit 1 offset ?1")
                : QStringLiteral("select CL_FOCUS from DOCSTATS order by CL_FOCUS asc limit 1 offset ?1"));
        st.BindInt64(1, fromTop ? offset : count - 1 - offset);
        if (st.Step())
            value = st.ColumnDouble(0);
    }
    if (remember)
        FPercentileCache.insert(APercent, value);
    return value;
}

std::vector<TTagScore> TIndexMgr::WKNN(const QStringList& ATerms) {
    std::vector<TTagScore> r;
    if (ATerms.isEmpty())
        return r;
    TSQLiteStatement st = FDAL.Database().Prepare(
        QStringLiteral("select TAG_ID, sum(CL_FOCUS) from TAGSTATS where TERM in (") +
        Placeholders(ATerms.size()) +
        QStringLiteral(") group by TAG_ID having count(1)>0 order by sum(CL_FOCUS) DESC, TAG_ID"));
    for (qsizetype i = 0; i < ATerms.size(); ++i)
        st.BindText(int(i + 1), ATerms.at(i));
    while (st.Step())
        r.push_back({static_cast<uint64_t>(st.ColumnInt64(0)), st.ColumnDouble(1)});
    return r;
}

std::vector<uint64_t> TIndexMgr::AutomaticClassification(uint64_t ANoteID, int AMaxTags,
                                                         const std::function<bool(uint64_t)>& AIsLoaded) {
    TReadSnapshot snapshot(FDAL);
    QStringList terms;
    for (const QString& line : FrequentWords(ANoteID, 50))
        terms << TermOfLine(line);
    std::vector<uint64_t> r;
    for (const TTagScore& s : WKNN(terms)) {
        if (AIsLoaded && !AIsLoaded(s.TagID))
            continue;
        r.push_back(s.TagID);
        if (AMaxTags > 0 && int(r.size()) >= AMaxTags)
            break;
    }
    return r;
}

float TIndexMgr::DistanceFactor() const {
    return FPrefs ? FPrefs->GetSingle(DistanceFactorPref, FDistanceFactor) : FDistanceFactor;
}

int32_t TIndexMgr::DistanceThreshold(int64_t AWeight, float AFactor) {
    return static_cast<int32_t>(std::trunc(static_cast<double>(AWeight) * static_cast<double>(AFactor)));
}

QString TIndexMgr::TermOfLine(const QString& ALine) {
    const qsizetype eq = ALine.indexOf(QLatin1Char('='));
    return eq < 0 ? ALine : ALine.left(eq);
}

namespace {

// A candidate of a similar-notes search: its key as the database orders it, and how much
// nearer than 2*S its shared terms have brought it so far.
struct TKNNCand {
    int64_t Note;
    int64_t Gain;
};

// The n-th largest gain (1-based) among the candidates, or 0 when there are fewer.
int64_t NthLargestGain(const std::vector<TKNNCand>& ACands, std::size_t AN, std::vector<int64_t>& AWork) {
    if (ACands.size() < AN || AN == 0)
        return 0;
    AWork.resize(ACands.size());
    for (std::size_t i = 0; i < ACands.size(); ++i)
        AWork[i] = ACands[i].Gain;
    std::nth_element(AWork.begin(), AWork.begin() + std::ptrdiff_t(AN - 1), AWork.end(), std::greater<>());
    return AWork[AN - 1];
}

} // namespace

std::vector<TKNNResult> TIndexMgr::SimilarNotesSQL(const QStringList& ATermsText, uint64_t ANoteID) {
    const bool remember = SyncCaches();
    TReadSnapshot snapshot(FDAL);
    QSet<QString> wanted;
    for (const QString& line : ATermsText)
        wanted.insert(TermOfLine(line));
    // The note's own weights over the wanted terms.
    struct TOwnTerm {
        QString Term;
        int W;
        int64_t Length = 0; // of its posting list, or an estimate
    };
    std::vector<TOwnTerm> own;
    int64_t s = 0;
    {
        TSQLiteStatement st =
            FDAL.Database().Prepare(QStringLiteral("select TERM, CL_WEIGHT from DOCSTATS where NOTE_ID=?1"));
        st.BindInt64(1, static_cast<int64_t>(ANoteID));
        while (st.Step()) {
            const QString term = st.ColumnText(0);
            if (wanted.contains(term)) {
                own.push_back({term, st.ColumnInt(1)});
                s += st.ColumnInt(1);
            }
        }
    }
    if (own.empty())
        return {};
    const int32_t threshold = DistanceThreshold(s, DistanceFactor());
    const auto nearer = [](const TKNNResult& a, const TKNNResult& b) {
        return a.Distance != b.Distance ? a.Distance < b.Distance : a.NoteID < b.NoteID;
    };
    std::vector<TKNNResult> all;
    if (2 * s <= threshold) {
        // Only with a factor of 2 or more: every indexed note qualifies, sharing or not.
        std::unordered_map<uint64_t, int64_t> gain;
        TSQLiteStatement post =
            FDAL.Database().Prepare(QStringLiteral("select NOTE_ID, CL_WEIGHT from DOCSTATS where TERM=?1"));
        for (const TOwnTerm& t : own) {
            post.Reset();
            post.BindText(1, t.Term);
            while (post.Step())
                gain[static_cast<uint64_t>(post.ColumnInt64(0))] +=
                    2 * int64_t(t.W) - std::max(0, t.W - post.ColumnInt(1));
        }
        TSQLiteStatement st =
            FDAL.Database().Prepare(QStringLiteral("select distinct NOTE_ID from DOCSTATS order by NOTE_ID"));
        while (st.Step()) {
            const auto note = static_cast<uint64_t>(st.ColumnInt64(0));
            const auto it = gain.find(note);
            all.push_back({note, static_cast<int32_t>(2 * s - (it == gain.end() ? 0 : it->second))});
        }
    } else {
        // A note's distance is 2*S less what its shared terms bring: a shared term t brings
        // g(t) = w(t) + min(w(t), wv(t)), at most u(t) = 2*w(t). A note qualifies when its gain
        // reaches the bar 2*S - threshold, and makes the first 30 only if its gain can reach
        // that of the 30th best note found so far (a bar that rises as notes are found).
        //
        // Posting lists are read whole, from the cheapest (length per unit of the note's weight
        // in the term), until the terms not read could not lift a note found in none of them
        // over the bar: those lists give every candidate. Of the other terms, the short lists
        // are read too (for the candidates only), dropping between reads the candidates that
        // what is left cannot lift over the bar. The long ones are looked up candidate by
        // candidate, best candidate first, each given up as soon as it cannot make the bar; the
        // bar rises as candidates are completed. A note with specific terms thus never reads
        // the long lists of its common ones.
        {
            // Each list's length: counted up to a cap, beyond it estimated from its total and
            // the mean weight of its first postings.
            TSQLiteStatement head = FDAL.Database().Prepare(
                QStringLiteral("select count(*), total(CL_WEIGHT) from (select CL_WEIGHT from DOCSTATS "
                               "where TERM=?1 order by NOTE_ID limit ?2)"));
            TSQLiteStatement tot =
                FDAL.Database().Prepare(QStringLiteral("select CL_WEIGHT from TERMSTATS where TERM=?1"));
            constexpr int64_t cap = 2048;
            for (TOwnTerm& t : own) {
                head.Reset();
                head.BindText(1, t.Term);
                head.BindInt64(2, cap);
                int64_t n = 0;
                double sum = 0;
                if (head.Step()) {
                    n = head.ColumnInt64(0);
                    sum = head.ColumnDouble(1);
                }
                t.Length = n;
                if (n >= cap && sum > 0) {
                    tot.Reset();
                    tot.BindText(1, t.Term);
                    if (tot.Step())
                        t.Length = std::max(n, int64_t(double(tot.ColumnInt64(0)) * double(n) / sum));
                }
            }
        }
        std::sort(own.begin(), own.end(), [](const TOwnTerm& a, const TOwnTerm& b) {
            // Length(a) / w(a) < Length(b) / w(b), without division.
            const int64_t l = a.Length * b.W, r = b.Length * a.W;
            return l != r ? l < r : a.Term < b.Term;
        });
        const int64_t need = 2 * s - threshold;
        int64_t unread = 2 * s; // what the terms not yet read can bring at most
        std::vector<TKNNCand> cands, merged;
        std::vector<int64_t> work;
        // A bar proven by completing the best candidates (see probe below).
        int64_t proven = need;
        const auto bar = [&] {
            return std::max(proven, NthLargestGain(cands, std::size_t(SimilarNotesMax), work));
        };
        TSQLiteStatement post = FDAL.Database().Prepare(
            QStringLiteral("select NOTE_ID, CL_WEIGHT from DOCSTATS where TERM=?1 order by NOTE_ID"));
        // Posting lists and candidates are both in key order: each list is merged in one pass.
        const auto mergeList = [&](const TOwnTerm& ATerm, bool AAddNew, auto&& ANextPosting) {
            merged.clear();
            merged.reserve(cands.size());
            std::size_t c = 0;
            int64_t note = 0;
            int weight = 0;
            while (ANextPosting(note, weight)) {
                while (c < cands.size() && cands[c].Note < note)
                    merged.push_back(cands[c++]);
                const int64_t g = 2 * int64_t(ATerm.W) - std::max(0, ATerm.W - weight);
                if (c < cands.size() && cands[c].Note == note)
                    merged.push_back({note, cands[c++].Gain + g});
                else if (AAddNew)
                    merged.push_back({note, g});
            }
            while (c < cands.size())
                merged.push_back(cands[c++]);
            cands.swap(merged);
            unread -= 2 * int64_t(ATerm.W);
        };
        const auto readList = [&](const TOwnTerm& ATerm, bool AAddNew) {
            const TPostingList* list = remember ? CachedPostings(ATerm.Term) : nullptr;
            TPostingList fresh;
            if (!list && remember && ATerm.Length >= FTuning.CacheMinLength) {
                post.Reset();
                post.BindText(1, ATerm.Term);
                while (post.Step()) {
                    fresh.Notes.push_back(post.ColumnInt64(0));
                    fresh.Weights.push_back(post.ColumnInt(1));
                }
                list = &fresh;
            }
            if (list) {
                std::size_t i = 0;
                mergeList(ATerm, AAddNew, [&](int64_t& ANote, int& AWeight) {
                    if (i >= list->Notes.size())
                        return false;
                    ANote = list->Notes[i];
                    AWeight = list->Weights[i++];
                    return true;
                });
            } else {
                post.Reset();
                post.BindText(1, ATerm.Term);
                mergeList(ATerm, AAddNew, [&](int64_t& ANote, int& AWeight) {
                    if (!post.Step())
                        return false;
                    ANote = post.ColumnInt64(0);
                    AWeight = post.ColumnInt(1);
                    return true;
                });
            }
            if (list == &fresh)
                CachePostings(ATerm.Term, std::move(fresh));
        };
        // One look-up statement per term, its term bound once.
        std::vector<std::unique_ptr<TSQLiteStatement>> lookups(own.size());
        const auto lookup = [&](std::size_t ATerm, int64_t ANote) -> int64_t {
            const int w = own[ATerm].W;
            if (const TPostingList* list = remember ? CachedPostings(own[ATerm].Term) : nullptr) {
                const auto it = std::lower_bound(list->Notes.begin(), list->Notes.end(), ANote);
                if (it == list->Notes.end() || *it != ANote)
                    return 0;
                return 2 * int64_t(w) - std::max(0, w - list->Weights[std::size_t(it - list->Notes.begin())]);
            }
            if (!lookups[ATerm]) {
                lookups[ATerm] = std::make_unique<TSQLiteStatement>(FDAL.Database().Prepare(
                    QStringLiteral("select CL_WEIGHT from DOCSTATS where TERM=?1 and NOTE_ID=?2")));
                lookups[ATerm]->BindText(1, own[ATerm].Term);
            }
            TSQLiteStatement& one = *lookups[ATerm];
            one.Reset();
            one.BindInt64(2, ANote);
            return one.Step() ? 2 * int64_t(w) - std::max(0, w - one.ColumnInt(0)) : 0;
        };
        // Completes the best candidates so far over the terms not read (from AFrom on): the
        // 30th best of their final gains is a bar that any note of the answer must reach. A
        // few hundred look-ups that can spare reading a list of every note.
        const auto probe = [&](std::size_t AFrom) {
            const std::size_t n = std::size_t(SimilarNotesMax);
            if (cands.size() < n)
                return;
            std::vector<TKNNCand> top(n);
            std::partial_sort_copy(cands.begin(), cands.end(), top.begin(), top.end(),
                                   [](const TKNNCand& a, const TKNNCand& b) { return a.Gain > b.Gain; });
            int64_t worst = std::numeric_limits<int64_t>::max();
            for (TKNNCand cand : top) {
                for (std::size_t i = AFrom; i < own.size(); ++i)
                    cand.Gain += lookup(i, cand.Note);
                worst = std::min(worst, cand.Gain);
            }
            proven = std::max(proven, worst);
        };
        const int64_t probeBefore = FTuning.ProbeBefore;
        std::size_t next = 0;
        for (; next < own.size() && unread >= bar(); ++next) {
            if (own[next].Length >= probeBefore) {
                probe(next);
                if (unread < bar())
                    break;
            }
            readList(own[next], true);
        }
        if (next < own.size() && cands.size() >= std::size_t(probeBefore))
            probe(next);
        const int64_t lookupCost = FTuning.LookupCost;
        for (; next < own.size() && !cands.empty(); ++next) {
            const int64_t floor = bar() - unread;
            std::erase_if(cands, [&](const TKNNCand& ACand) { return ACand.Gain < floor; });
            if (own[next].Length > int64_t(cands.size()) * lookupCost)
                break;
            readList(own[next], false);
        }
        if (next < own.size() && !cands.empty()) {
            // The long lists are looked up, candidate by candidate, best candidate first, each
            // term heaviest first: a candidate's chances fall fastest that way.
            std::vector<std::size_t> order;
            for (std::size_t i = next; i < own.size(); ++i)
                order.push_back(i);
            std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return own[a].W != own[b].W ? own[a].W > own[b].W : own[a].Term < own[b].Term;
            });
            std::sort(cands.begin(), cands.end(),
                      [](const TKNNCand& a, const TKNNCand& b) { return a.Gain > b.Gain; });
            // The gains of the candidates completed so far, smallest on top: the 30th best.
            std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> best;
            std::vector<TKNNCand> done;
            int64_t completedBar = proven;
            for (TKNNCand cand : cands) {
                if (cand.Gain + unread < completedBar)
                    break; // ordered by gain: no later candidate can make it either
                int64_t left = unread;
                bool alive = true;
                for (std::size_t k = 0; k < order.size() && alive; ++k) {
                    left -= 2 * int64_t(own[order[k]].W);
                    cand.Gain += lookup(order[k], cand.Note);
                    alive = cand.Gain + left >= completedBar;
                }
                if (!alive)
                    continue;
                done.push_back(cand);
                best.push(cand.Gain);
                if (best.size() > std::size_t(SimilarNotesMax))
                    best.pop();
                if (best.size() == std::size_t(SimilarNotesMax))
                    completedBar = std::max(completedBar, best.top());
            }
            cands.swap(done);
        }
        all.reserve(cands.size());
        for (const TKNNCand& cand : cands)
            all.push_back({static_cast<uint64_t>(cand.Note), static_cast<int32_t>(2 * s - cand.Gain)});
    }
    const std::size_t keep = std::min<std::size_t>(SimilarNotesMax, all.size());
    std::partial_sort(all.begin(), all.begin() + std::ptrdiff_t(keep), all.end(), nearer);
    std::vector<TKNNResult> r;
    for (std::size_t i = 0; i < keep; ++i)
        if (all[i].Distance <= threshold)
            r.push_back(all[i]);
    return r;
}

std::vector<TKNNResult> TIndexMgr::SimilarNotes(uint64_t ANoteID) {
    return SimilarNotesSQL(FrequentWordsMinFocus(ANoteID, SimilarNotesMax, 70), ANoteID);
}

QStringList TIndexMgr::SignificantWords(uint64_t ANoteID, int ACount) {
    return Cut(TopNoteTermsByFocus(ANoteID), ACount);
}

QStringList TIndexMgr::FrequentWords(uint64_t ANoteID, int ACount) {
    return Cut(TopNoteTermsByWeight(ANoteID), ACount);
}

QStringList TIndexMgr::FrequentWordsMinFocus(uint64_t ANoteID, int ACount, int APercent) {
    return Cut(TopNoteTermsByWeightMinFocus(ANoteID, FocusPercentile(APercent)), ACount);
}

QStringList TIndexMgr::TagSignificantWords(uint64_t ATagID, int ACount) {
    return Cut(TopTagTermsByFocus(ATagID), ACount);
}

namespace {

// The distinct values of a column that leads an index, one index search per value instead of a
// walk over every row: a note has hundreds of rows.
std::vector<uint64_t> DistinctKeys(TSQLiteDAL& ADAL, const QString& ATable, const QString& AColumn) {
    std::vector<uint64_t> keys;
    if (!ADAL.TableExists(ATable))
        return keys;
    const QString next = QStringLiteral("(select min(") + AColumn + QStringLiteral(") from ") + ATable +
                         QStringLiteral(" where ") + AColumn + QStringLiteral(" > k)");
    TSQLiteStatement st = ADAL.Database().Prepare(
        QStringLiteral("with recursive K(k) as (select min(") + AColumn + QStringLiteral(") from ") + ATable +
        QStringLiteral(" union all select ") + next + QStringLiteral(" from K where k is not null) ") +
        QStringLiteral("select k from K where k is not null"));
    while (st.Step())
        keys.push_back(static_cast<uint64_t>(st.ColumnInt64(0)));
    return keys;
}

} // namespace

std::vector<uint64_t> TIndexMgr::IndexedNoteIDs() {
    return DistinctKeys(FDAL, QStringLiteral("DOCSTATS"), QStringLiteral("NOTE_ID"));
}

std::vector<uint64_t> TIndexMgr::IndexedTagIDs() {
    return DistinctKeys(FDAL, QStringLiteral("TAGSTATS"), QStringLiteral("TAG_ID"));
}
