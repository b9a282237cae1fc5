/*
 * Reference version of the index, written as plain SQL, whose tables and answers the tests take as
 * correct. TIndexWriterRef updates DOCSTATS, TERMSTATS and TAGSTATS, each call in one transaction,
 * and TIndexQueriesRef reads the same tables. Term totals and every note row's focus are
 * recomputed, over the whole library, only inside WriteNote. Deletions and tag writes therefore
 * reach the totals only at the next note write, which is why tests end with a note write before
 * they rebuild every tag.
 */
#include "IndexOracle.h"

#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

#include <algorithm>
#include <cmath>

namespace {
// Shorthand for turning ids into text that is spliced into statements.
QString N(uint64_t AValue) {
    return VqUIntToText(AValue);
}
// Quotes each term as an SQL literal and joins them with commas for IN clauses.
QString QuotedList(const QStringList& ATerms) {
    QStringList q;
    for (const QString& t : ATerms)
        q << VqSqlQuote(t);
    return q.join(QLatin1Char(','));
}
} // namespace

void TIndexWriterRef::WriteNote(TSQLiteDAL& ADAL, uint64_t ANoteID, const TTermWeights& ATerms) {
    const QString n = N(ANoteID);
    TSQLiteTransaction tx(ADAL);
    // All the note's rows are zeroed first; rows that get no new weight stay at zero and are
    // deleted at the end, after the totals have counted them as zero.
    ADAL.ExecSQL("update DOCSTATS set CL_WEIGHT=0 where NOTE_ID=" + n);
    // Existing terms decide between update and insert, so a term of the note never gets a second
    // row.
    const QSet<QString> existing = ADAL.QueryHashList("select TERM from DOCSTATS where NOTE_ID=" + n);
    for (auto it = ATerms.cbegin(); it != ATerms.cend(); ++it) {
        // New rows start with focus 0; focus is filled in by the whole-table update below.
        if (!existing.contains(it.key()))
            ADAL.ExecSQL("insert into DOCSTATS (NOTE_ID, TERM, CL_WEIGHT, CL_FOCUS) values (" + n + ", " +
                         VqSqlQuote(it.key()) + ", " + VqIntToText(it.value()) + ", 0)");
        else
            ADAL.ExecSQL("update DOCSTATS set CL_WEIGHT = " + VqIntToText(it.value()) +
                         " where NOTE_ID=" + n + " and TERM=" + VqSqlQuote(it.key()));
    }
    // Terms of this note that have no TERMSTATS row yet get one, so the focus update below finds a
    // total for them.
    const QStringList fresh =
        ADAL.QueryList("select DOCSTATS.TERM from DOCSTATS where DOCSTATS.NOTE_ID=" + n +
                       " and DOCSTATS.TERM not in (select TERM from TERMSTATS)");
    for (const QString& t : fresh)
        ADAL.ExecSQL("insert into TERMSTATS (TERM, CL_WEIGHT, CL_FOCUS) values (" + VqSqlQuote(t) +
                     ", 0, 0)");
    // Recomputes every term's total over the whole library, which also takes in earlier DeleteNote
    // calls; a term with no DOCSTATS rows left gets null from sum().
    ADAL.ExecSQL("update TERMSTATS set CL_WEIGHT=( select sum(CL_WEIGHT) from DOCSTATS where "
                 "DOCSTATS.TERM=TERMSTATS.TERM )");
    // Every note row's focus is weight / (total + 0.01); for example, weight 3 with a total of 12
    // gives 3/12.01, about 0.2498.
    ADAL.ExecSQL("update DOCSTATS set CL_FOCUS=( select DOCSTATS.CL_WEIGHT / (TERMSTATS.CL_WEIGHT+0.01) from "
                 "TERMSTATS where TERMSTATS.TERM=DOCSTATS.TERM ) ");
    // The note's dropped terms are removed only now, after the totals and focus values were
    // computed with them at zero.
    ADAL.ExecSQL("delete from DOCSTATS where NOTE_ID=" + n + " and CL_WEIGHT=0");
    tx.Commit();
}

void TIndexWriterRef::WriteTag(TSQLiteDAL& ADAL, uint64_t ATagID, const std::vector<uint64_t>& ANoteIDs) {
    QStringList ids;
    // IN tests membership only, so a note id listed twice adds nothing to the tag.
    for (uint64_t id : ANoteIDs)
        ids << N(id);
    const QString t = N(ATagID);
    TSQLiteTransaction tx(ADAL);
    ADAL.ExecSQL("delete from TAGSTATS where TAG_ID=" + t);
    // A tag's weight for a term is the largest weight of that term among its notes; for example,
    // weights 2 and 5 give 5.
    ADAL.ExecSQL("insert into TAGSTATS select " + t +
                 ", dt.TERM, max(dt.CL_WEIGHT), 0 from DOCSTATS dt where "
                 "dt.NOTE_ID in (" +
                 ids.join(", ") + ") group by dt.TERM");
    // Focus uses the totals as WriteNote last left them, not freshly summed ones.
    ADAL.ExecSQL("update TAGSTATS set CL_FOCUS=( select TAGSTATS.CL_WEIGHT / (TERMSTATS.CL_WEIGHT+0.01) from "
                 "TERMSTATS where TERMSTATS.TERM=TAGSTATS.TERM ) where TAGSTATS.TAG_ID=" +
                 t);
    tx.Commit();
}

void TIndexWriterRef::DeleteNote(TSQLiteDAL& ADAL, uint64_t ANoteID) {
    TSQLiteTransaction tx(ADAL);
    // Only the note's rows go; totals and other notes' focus values keep their old values until
    // the next WriteNote.
    ADAL.ExecSQL("delete from DOCSTATS where NOTE_ID=" + N(ANoteID));
    tx.Commit();
}

void TIndexWriterRef::DeleteTag(TSQLiteDAL& ADAL, uint64_t ATagID) {
    TSQLiteTransaction tx(ADAL);
    // TAGSTATS feeds no totals, so removing the tag's rows is the whole change.
    ADAL.ExecSQL("delete from TAGSTATS where TAG_ID=" + N(ATagID));
    tx.Commit();
}

QStringList TIndexQueriesRef::TopNoteTermsByFocus(uint64_t ANoteID) {
    // Ties in focus are broken by term, so the order is fully fixed for comparison.
    return FDAL.QueryListValue("select TERM, CL_FOCUS from DOCSTATS where NOTE_ID=" + N(ANoteID) +
                               " AND CL_FOCUS>0 order by CL_FOCUS DESC, TERM ASC");
}

QStringList TIndexQueriesRef::TopNoteTermsByWeight(uint64_t ANoteID) {
    return FDAL.QueryListValue("select TERM, CL_WEIGHT from DOCSTATS where NOTE_ID=" + N(ANoteID) +
                               " AND CL_WEIGHT>0 order by CL_WEIGHT DESC, TERM ASC");
}

QStringList TIndexQueriesRef::TopNoteTermsByWeightMinFocus(uint64_t ANoteID, double AMinFocus,
                                                           bool AFullPrecision) {
    // With AFullPrecision the bound is printed with 17 significant digits, enough to round-trip a
    // double, so a row whose focus equals the percentile exactly still passes >=.
    const QString focus = AFullPrecision ? QString::number(AMinFocus, 'g', 17) : VqFloatToText(AMinFocus);
    return FDAL.QueryListValue("select TERM, CL_WEIGHT from DOCSTATS where NOTE_ID=" + N(ANoteID) +
                               " AND CL_FOCUS>=" + focus + " order by CL_WEIGHT DESC, TERM ASC");
}

QStringList TIndexQueriesRef::TopTagTermsByFocus(uint64_t ATagID) {
    return FDAL.QueryListValue("select TERM, CL_FOCUS from TAGSTATS where TAG_ID=" + N(ATagID) +
                               "  AND CL_FOCUS>0 order by CL_FOCUS DESC, TERM ASC");
}

// Takes the focus at offset count*percent/100-1 in descending order, using SQL integer division;
// for example, 200 rows at 70 give offset 139, the 140th largest. With fewer than 100 rows at 1
// percent, the offset is -1, which SQLite treats as 0, giving the largest.
double TIndexQueriesRef::FocusPercentile(int APercent) {
    const int64_t c = FDAL.QueryInt("select count(*) from DOCSTATS");
    return FDAL.QueryDouble("select cl_focus from docstats order by cl_focus desc limit 1 offset " +
                            VqIntToText(c) + "*" + VqIntToText(APercent) + "/100-1");
}

// Scores each tag by summing the focus of its rows whose term is in the list; tags with no such
// row are absent, and equal sums come in no fixed order.
std::vector<TTagScore> TIndexQueriesRef::WKNN(const QStringList& ATerms) {
    std::vector<TTagScore> r;
    TSQLiteStatement st =
        FDAL.QueryTable("select TAG_ID, sum(CL_FOCUS) from TAGSTATS where TERM in (" + QuotedList(ATerms) +
                        ") group by tag_id having count(1)>0 order by sum(CL_FOCUS) DESC");
    while (st.Step())
        r.push_back({uint64_t(st.ColumnInt64(0)), st.ColumnDouble(1)});
    return r;
}

// The query is the note's 50 heaviest terms at most.
std::vector<uint64_t> TIndexQueriesRef::AutomaticClassification(uint64_t ANoteID, int AMaxTags) {
    QStringList terms;
    const QStringList lines = TopNoteTermsByWeight(ANoteID);
    for (qsizetype i = 0; i < std::min<qsizetype>(50, lines.size()); ++i)
        terms << TIndexMgr::TermOfLine(lines[i]);
    std::vector<uint64_t> r;
    for (const TTagScore& s : WKNN(terms)) {
        r.push_back(s.TagID);
        // An AMaxTags of zero or less never stops the loop, so every scored tag is returned.
        if (AMaxTags > 0 && int(r.size()) >= AMaxTags)
            break;
    }
    return r;
}

std::vector<TKNNResult> TIndexQueriesRef::SimilarNotesSQL(const QStringList& ATermsText, uint64_t ANoteID,
                                                          float AFactor) {
    // Lines are reduced to their terms with the manager's own parser, so both sides read the same
    // words.
    QStringList terms;
    for (const QString& line : ATermsText)
        terms << TIndexMgr::TermOfLine(line);
    const QString l = QuotedList(terms);
    // The bound is the note's own weight over the listed terms times AFactor, truncated; for
    // example, weights totalling 40 with a factor of 0.5 allow a distance of 20.
    const int64_t s = FDAL.QueryInt("select sum(cl_weight) from DOCSTATS where note_id=" + N(ANoteID) +
                                    " and term in (" + l + ")");
    const auto threshold = int32_t(std::trunc(double(s) * double(AFactor)));
    // For each listed term of the note and each note in VDOC, the term costs max(0, w − r) when
    // the other note has it at weight r, and 2w when the other note lacks it: weight 4 against 1
    // costs 3, against 6 costs 0, and costs 8 when absent. The note itself scores 0.
    TSQLiteStatement st = FDAL.QueryTable(
        "select docstats.term, vdoc.note_id, ifnull(r.note_id,0), "
        "max(0,docstats.cl_weight-ifnull(r.cl_weight, -docstats.cl_weight)) from docstats, vdoc left outer "
        "join "
        "docstats r on r.term=docstats.term and r.note_id=vdoc.note_id where docstats.note_id=" +
        N(ANoteID) + " and docstats.term in (" + l + ") order by vdoc.note_id");
    // Rows arrive ordered by note, so one pass sums each note's costs into consecutive entries.
    std::vector<TKNNResult> m;
    while (st.Step()) {
        const auto v = uint64_t(st.ColumnInt64(1));
        if (m.empty() || m.back().NoteID != v)
            m.push_back({v, 0});
        m.back().Distance += st.ColumnInt(3);
    }
    // Any order of equal distances is allowed; the stable one (by key) is the program's.
    std::stable_sort(m.begin(), m.end(),
                     [](const TKNNResult& a, const TKNNResult& b) { return a.Distance < b.Distance; });
    std::vector<TKNNResult> r;
    // Only the 30 nearest notes are considered, and of those only the ones within the bound are
    // kept.
    for (std::size_t i = 0; i < std::min<std::size_t>(30, m.size()); ++i)
        if (m[i].Distance <= threshold)
            r.push_back(m[i]);
    return r;
}

std::vector<TKNNResult> TIndexQueriesRef::SimilarNotes(uint64_t ANoteID) {
    // Uses the note's terms whose focus is at or above the 70th percentile, heaviest first and at
    // most 30 of them, with the default factor.
    const QStringList lines = TopNoteTermsByWeightMinFocus(ANoteID, FocusPercentile(70), true);
    return SimilarNotesSQL(lines.mid(0, 30), ANoteID);
}
