#include "indexing/IndexCT.h"

#include "indexing/IndexWriter.h"
#include "persistence/SQLiteDAL.h"

#include <QSet>

#include <algorithm>
#include <cmath>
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

double TIndexMgr::FocusPercentile(int APercent) {
    const int64_t version = DataVersion();
    if (version != FCacheVersion || FOwnWrites != FCacheOwnWrites) {
        FPercentileCache.clear();
        FCacheVersion = version;
        FCacheOwnWrites = FOwnWrites;
    }
    const auto cached = FPercentileCache.constFind(APercent);
    if (cached != FPercentileCache.cend())
        return cached.value();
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

int32_t TIndexMgr::DistanceThreshold(int64_t AWeight, float AFactor) {
    return static_cast<int32_t>(std::trunc(static_cast<double>(AWeight) * static_cast<double>(AFactor)));
}

QString TIndexMgr::TermOfLine(const QString& ALine) {
    const qsizetype eq = ALine.indexOf(QLatin1Char('='));
    return eq < 0 ? ALine : ALine.left(eq);
}

std::vector<TKNNResult> TIndexMgr::SimilarNotesSQL(const QStringList& ATermsText, uint64_t ANoteID) {
    QSet<QString> wanted;
    for (const QString& line : ATermsText)
        wanted.insert(TermOfLine(line));
    // The note's own weights over the wanted terms.
    std::vector<std::pair<QString, int>> own;
    int64_t s = 0;
    {
        TSQLiteStatement st =
            FDAL.Database().Prepare(QStringLiteral("select TERM, CL_WEIGHT from DOCSTATS where NOTE_ID=?1"));
        st.BindInt64(1, static_cast<int64_t>(ANoteID));
        while (st.Step()) {
            const QString term = st.ColumnText(0);
            if (wanted.contains(term)) {
                own.emplace_back(term, st.ColumnInt(1));
                s += st.ColumnInt(1);
            }
        }
    }
    if (own.empty())
        return {};
    const int32_t threshold = DistanceThreshold(s, FDistanceFactor);
    // A note sharing no term is at 2*S; a shared term t brings it closer by
    // gain(t) = 2*w(t) - max(0, w(t) - wv(t)), at most 2*w(t). A note within the threshold has
    // gained at least 2*S - threshold, so it must hold one of any set of terms whose 2*w add up
    // to more than the threshold. Candidates come from the posting lists of such a set, taken
    // from the rarest terms; the other (common) terms are then looked up for the candidates
    // only, so a note with specific terms never reads the long posting lists.
    std::unordered_map<uint64_t, int64_t> gain;
    TSQLiteStatement post =
        FDAL.Database().Prepare(QStringLiteral("select NOTE_ID, CL_WEIGHT from DOCSTATS where TERM=?1"));
    auto scan = [&](const QString& ATerm, int AW, bool AAddCandidates) {
        post.Reset();
        post.BindText(1, ATerm);
        while (post.Step()) {
            const auto note = static_cast<uint64_t>(post.ColumnInt64(0));
            auto it = gain.find(note);
            if (it == gain.end()) {
                if (!AAddCandidates)
                    continue;
                it = gain.emplace(note, 0).first;
            }
            it->second += 2 * int64_t(AW) - std::max(0, AW - post.ColumnInt(1));
        }
    };
    if (2 * s <= threshold) {
        for (const auto& [term, w] : own)
            scan(term, w, true);
    } else {
        // Cheapest coverage first: a term's total weight (its posting list's length, roughly)
        // per unit of the note's own weight in it.
        std::vector<std::tuple<int64_t, QString, int>> byRarity;
        {
            TSQLiteStatement tot =
                FDAL.Database().Prepare(QStringLiteral("select CL_WEIGHT from TERMSTATS where TERM=?1"));
            for (const auto& [term, w] : own) {
                tot.Reset();
                tot.BindText(1, term);
                byRarity.emplace_back(tot.Step() ? tot.ColumnInt64(0) : 0, term, w);
            }
        }
        std::sort(byRarity.begin(), byRarity.end(), [](const auto& a, const auto& b) {
            // total(a) / w(a) < total(b) / w(b), without division
            const int64_t l = std::get<0>(a) * std::get<2>(b), r = std::get<0>(b) * std::get<2>(a);
            return l != r ? l < r : std::get<1>(a) < std::get<1>(b);
        });
        int64_t covered = 0;
        std::size_t i = 0;
        for (; i < byRarity.size() && 2 * covered <= threshold; ++i) {
            scan(std::get<1>(byRarity[i]), std::get<2>(byRarity[i]), true);
            covered += std::get<2>(byRarity[i]);
        }
        // What a note must still gain to come within the threshold, and what the terms not yet
        // read can add at most: candidates that cannot make it are dropped before each read.
        const int64_t need = 2 * s - threshold;
        int64_t rest = 0;
        for (std::size_t j = i; j < byRarity.size(); ++j)
            rest += 2 * int64_t(std::get<2>(byRarity[j]));
        TSQLiteStatement one = FDAL.Database().Prepare(
            QStringLiteral("select CL_WEIGHT from DOCSTATS where TERM=?1 and NOTE_ID=?2"));
        for (; i < byRarity.size(); ++i) {
            std::erase_if(gain, [&](const auto& AEntry) { return AEntry.second + rest < need; });
            if (gain.empty())
                break;
            const QString& term = std::get<1>(byRarity[i]);
            const int w = std::get<2>(byRarity[i]);
            rest -= 2 * int64_t(w);
            if (std::get<0>(byRarity[i]) <= int64_t(gain.size()) * 8) {
                scan(term, w, false); // shorter than the candidates' look-ups
                continue;
            }
            for (auto& [note, g] : gain) {
                one.Reset();
                one.BindText(1, term);
                one.BindInt64(2, static_cast<int64_t>(note));
                if (one.Step())
                    g += 2 * int64_t(w) - std::max(0, w - one.ColumnInt(0));
            }
        }
    }
    std::vector<TKNNResult> all;
    all.reserve(gain.size());
    for (const auto& [note, g] : gain)
        all.push_back({note, static_cast<int32_t>(2 * s - g)});
    if (2 * s <= threshold) {
        // Only with a factor of 2 or more can notes sharing nothing qualify: take them all.
        TSQLiteStatement st =
            FDAL.Database().Prepare(QStringLiteral("select distinct NOTE_ID from DOCSTATS order by NOTE_ID"));
        while (st.Step()) {
            const auto note = static_cast<uint64_t>(st.ColumnInt64(0));
            if (!gain.count(note))
                all.push_back({note, static_cast<int32_t>(2 * s)});
        }
    }
    const auto nearer = [](const TKNNResult& a, const TKNNResult& b) {
        return a.Distance != b.Distance ? a.Distance < b.Distance : a.NoteID < b.NoteID;
    };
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
