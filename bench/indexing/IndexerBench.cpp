// Indexer and index queries at library scale, against an FTS5 table of the same texts.
//
//   bench_indexer --notes 10000 [--samples 200] [--dir DIR] [--reference] [--keep] [--reuse]
//   bench_indexer --notes 2000 --layouts   (index layouts compared on one index, see RunLayouts)
//
// --reuse (with --dir) keeps an index built by an earlier run with the same --notes and goes
// straight to the queries; --queries-alone stops after the queries on the idle index.
//
// The corpus is synthetic and deterministic: words drawn from a skewed vocabulary, a title, a
// few paragraphs, tag labels; notes spread over a few hundred tags. Everything runs through the
// real services (the indexer thread and its queue, the reading connection). Figures are printed
// as a Markdown table.

#include "BenchTable.h"
#include "IndexOracle.h"
#include "indexing/IndexCT.h"
#include "indexing/IndexLayout.h"
#include "indexing/IndexSvc.h"
#include "persistence/SQLiteDAL.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// Returns the time since AStart in milliseconds, as a fraction, on the monotonic clock.
double MsSince(TClock::time_point AStart) {
    return std::chrono::duration<double, std::milli>(TClock::now() - AStart).count();
}

// A deterministic 64-bit generator. Each call advances the state S by a fixed odd step and
// scrambles it with shifts and multiplies, so a given seed always yields the same sequence.
struct TRand {
    uint64_t S;
    uint64_t Next() {
        uint64_t z = (S += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and divides by 2^53, which gives a value in [0, 1) with full double
    // precision.
    double Unit() { return double(Next() >> 11) / double(1ull << 53); }
    // Returns a value in [0, AMax). AMax must be positive.
    int Below(int AMax) { return int(Next() % uint64_t(AMax)); }
};

class TCorpus {
public:
    // Builds the vocabulary, the rank distribution and the tag labels, then every note in ID
    // order. The same ANotes and ASeed always give the same corpus, and that is what lets --reuse
    // keep an older index.
    TCorpus(int ANotes, uint64_t ASeed) : FRand{ASeed} {
        static const char* syll[] = {"ka",  "lo",  "mi",  "ne",   "ru",  "sa",  "ti",  "vo",
                                     "ber", "dan", "fel", "gor",  "hul", "jin", "kor", "lem",
                                     "mar", "nor", "pel", "quin", "ros", "sul", "tor", "ul"};
        const int nsyll = int(sizeof(syll) / sizeof(*syll));
        // Word i spells i in base 24, least significant digit first, one syllable per digit. For
        // example, 0 is "ka", padded to "kaan", and 24 is "kalo".
        for (int i = 0; i < VocabSize; ++i) {
            QString w;
            int v = i;
            do {
                w += QString::fromLatin1(syll[v % nsyll]);
                v /= nsyll;
            } while (v > 0);
            if (w.size() < 3)
                w += QStringLiteral("an");
            FVocab << w;
        }
        // Zipf-like ranks (exponent 1).
        double sum = 0;
        // FCdf[i] is the running sum of 1/(rank) divided by the total, so the first word is the
        // most likely. The last entry is 1.
        for (int i = 0; i < VocabSize; ++i) {
            sum += 1.0 / (i + 1);
            FCdf.push_back(sum);
        }
        for (double& c : FCdf)
            c /= sum;
        // Tag t takes its label from vocabulary word 50 + 7t with its first letter raised. For t =
        // 299 that is word 2143, well within the vocabulary.
        for (int t = 0; t < TagCount; ++t)
            FTagLabels << QStringLiteral("Topic%1Area")
                              .arg(FVocab[50 + t * 7].at(0).toUpper() + FVocab[50 + t * 7].mid(1));
        Notes.reserve(std::size_t(ANotes));
        for (int n = 0; n < ANotes; ++n)
            Notes.push_back(MakeNote(uint64_t(n + 1)));
    }

    // VocabSize and TagCount are also used by Word() and MakeNote(), so changing them changes the
    // corpus.
    static constexpr int VocabSize = 30000;
    static constexpr int TagCount = 300;

    struct TNote {
        TIndexNoteData Data;
        QString PlainText;
    };
    std::vector<TNote> Notes;
    // Maps a tag key to the IDs of the notes carrying it. Each list is ascending, because notes
    // are made in ID order.
    std::map<uint64_t, std::vector<uint64_t>> TagNotes;

    // Finds the first rank whose cumulative share reaches u. The min keeps the index in range
    // should u exceed the last entry. About one word in eight gets a capital first letter.
    QString Word() {
        const double u = FRand.Unit();
        const auto it = std::lower_bound(FCdf.begin(), FCdf.end(), u);
        QString w = FVocab[int(std::min<std::ptrdiff_t>(it - FCdf.begin(), VocabSize - 1))];
        if (FRand.Below(8) == 0)
            w[0] = w[0].toUpper();
        return w;
    }
    QString Words(int ACount) {
        QString s;
        for (int i = 0; i < ACount; ++i) {
            if (i)
                s += QLatin1Char(' ');
            s += Word();
        }
        return s;
    }
    // A note is a title of 3–7 words with title weight and 3–8 paragraphs of 10–39 words. One
    // paragraph in ten on average has weight 16, the rest weight 1. Then come 1–3 tags, each
    // adding its label's words as a piece.
    TNote MakeNote(uint64_t AID) {
        TNote n;
        n.Data.NoteID = AID;
        const QString title = Words(3 + FRand.Below(5));
        n.Data.Pieces.push_back({title, VqIndexWeightTitle});
        n.PlainText = title;
        const int paras = 3 + FRand.Below(6);
        for (int p = 0; p < paras; ++p) {
            const QString text = Words(10 + FRand.Below(30));
            n.Data.Pieces.push_back({text, FRand.Below(10) == 0 ? 16 : 1});
            n.PlainText += QLatin1Char(' ') + text;
        }
        const int tags = 1 + FRand.Below(3);
        for (int t = 0; t < tags; ++t) {
            // Skewed: a few large tags, many small ones.
            const double u = FRand.Unit();
            // Squaring u skews the draw toward low tag numbers. For u = 0.5 the tag is 75, so half
            // the draws fall in the first quarter of the tags.
            const int tag = int(u * u * TagCount);
            const uint64_t key = 1000000 + uint64_t(tag);
            auto& list = TagNotes[key];
            // A tag drawn twice for the same note is skipped. Notes are made in ascending ID
            // order, so only the list's last entry can be this note.
            if (!list.empty() && list.back() == AID)
                continue;
            list.push_back(AID);
            n.Data.TagIDs.push_back(key);
            const QString words = VqSplitTagLabel(FTagLabels[tag]).join(QLatin1Char(' '));
            n.Data.Pieces.push_back({words, VqIndexWeightTagWord});
        }
        return n;
    }
    // The same note with some words exchanged: an edit.
    TIndexNoteData Edited(uint64_t AID) {
        // Notes[AID - 1] relies on note IDs running 1..N in vector order. Each call draws words
        // from the shared generator, so it moves the sample stream forward.
        TIndexNoteData d = Notes[std::size_t(AID - 1)].Data;
        d.Pieces.push_back({Words(8), 1});
        // Piece 0 is the title, so this removes the first paragraph and keeps the title and tags.
        if (d.Pieces.size() > 2)
            d.Pieces.erase(d.Pieces.begin() + 1);
        return d;
    }
    int Below(int AMax) { return FRand.Below(AMax); }
    // Draws the same samples (and edits) again.
    void Reseed(uint64_t ASeed) { FRand.S = ASeed; }

private:
    // The one generator behind the words, the samples and the edits. Reseed resets only its state,
    // not the notes already made.
    TRand FRand;
    QStringList FVocab;
    std::vector<double> FCdf;
    QStringList FTagLabels;
};

// Collects timings. Pct sorts V in place.
struct TStats {
    std::vector<double> V;
    void Add(double AValue) { V.push_back(AValue); }
    // Nearest-rank percentile: index ceil(p/100 · n) − 1, clamped to the last element. With 200
    // values, p95 gives index 189 and p50 gives index 99. An empty set gives 0.
    double Pct(double AP) {
        if (V.empty())
            return 0;
        std::sort(V.begin(), V.end());
        const std::size_t i =
            std::min(V.size() - 1, std::size_t(std::ceil(AP / 100.0 * double(V.size()))) - (AP > 0 ? 1 : 0));
        return V[i];
    }
};

// Shows three decimals below 10 ms and one decimal above.
QString Ms(double AValue) {
    return QString::number(AValue, 'f', AValue < 10 ? 3 : 1) + QStringLiteral(" ms");
}
QString P50P95(TStats& AStats) {
    return Ms(AStats.Pct(50)) + QStringLiteral(" / ") + Ms(AStats.Pct(95));
}

// The database's own size, whatever is still in its log: pages in use times the page size.
qint64 DbBytes(TSQLiteDAL& ADAL) {
    return (ADAL.QueryInt(QStringLiteral("PRAGMA page_count")) -
            ADAL.QueryInt(QStringLiteral("PRAGMA freelist_count"))) *
           ADAL.QueryInt(QStringLiteral("PRAGMA page_size"));
}

void PushAll(TIndexSvc& ASvc, const std::function<bool()>& APush) {
    // The queue is full: wait until the worker has taken a good part of it, without competing
    // for the queue's lock meanwhile.
    while (ASvc.QueueCount() >= TIndexSvc::QueueCapacity)
        QThread::msleep(20);
    // A false return means the push was not accepted. It is tried again every 20 ms until it is.
    while (!APush())
        QThread::msleep(20);
}

// One set of timings per query kind. RunQueries fills it and ReportQueries prints it.
struct TQueryTimes {
    TStats Similar, Suggest, Percentile, PercentileFresh, Terms;
};

// Each sample picks a random note from the corpus stream and times four queries on it. On every
// tenth sample it also times a fresh manager, so 200 samples give 20 uncached figures. AGoOn is
// checked before each sample and can end the loop early.
void RunQueries(TIndexMgr& AMgr, TSQLiteDAL& ADAL, TCorpus& ACorpus, int ASamples, TQueryTimes& ATimes,
                const std::function<bool()>& AGoOn = {}) {
    const int n = int(ACorpus.Notes.size());
    for (int i = 0; i < ASamples && (!AGoOn || AGoOn()); ++i) {
        const uint64_t id = uint64_t(1 + ACorpus.Below(n));
        auto t = TClock::now();
        AMgr.SimilarNotes(id);
        ATimes.Similar.Add(MsSince(t));
        t = TClock::now();
        AMgr.AutomaticClassification(id, 0);
        ATimes.Suggest.Add(MsSince(t));
        t = TClock::now();
        AMgr.FocusPercentile(70);
        ATimes.Percentile.Add(MsSince(t));
        if (i % 10 == 0) {
            // A new manager on the same connection has nothing cached, so this times the full
            // computation.
            TIndexMgr fresh(ADAL); // nothing remembered
            t = TClock::now();
            fresh.FocusPercentile(70);
            ATimes.PercentileFresh.Add(MsSince(t));
        }
        t = TClock::now();
        AMgr.TopNoteTermsByFocus(id);
        ATimes.Terms.Add(MsSince(t));
    }
}

// The percentiles sort each set's values, which is harmless because nothing is added after
// reporting.
void ReportQueries(const QString& AWhen, TQueryTimes& ATimes) {
    VqBenchRow(QStringLiteral("similar notes, ") + AWhen + QStringLiteral(" (p50 / p95)"),
               P50P95(ATimes.Similar));
    VqBenchRow(QStringLiteral("tag suggestion, ") + AWhen + QStringLiteral(" (p50 / p95)"),
               P50P95(ATimes.Suggest));
    VqBenchRow(QStringLiteral("FocusPercentile(70), ") + AWhen + QStringLiteral(" (p50 / p95)"),
               P50P95(ATimes.Percentile));
    VqBenchRow(QStringLiteral("FocusPercentile(70) uncached, ") + AWhen + QStringLiteral(" (p50 / p95)"),
               P50P95(ATimes.PercentileFresh));
    VqBenchRow(QStringLiteral("term list by focus, ") + AWhen + QStringLiteral(" (p50 / p95)"),
               P50P95(ATimes.Terms));
}

// Which lookup indexes pay for their bytes: on one index, each variant keeps a set of them, the
// file is compacted, and the same queries and note writes run again. The layouts are measured
// three times, in turn, so the spread between the rows of one layout is the noise of the run.
void RunLayouts(TSQLiteDAL& ADAL, TCorpus& ACorpus, int ASamples) {
    // Every lookup index a variant may keep, with the SQL that creates it.
    const std::map<QString, const char*> pool = {
        {"IDX_DOCSTATS_NOTE", "create index IDX_DOCSTATS_NOTE on DOCSTATS ( NOTE_ID )"},
        {"IDX_DOCSTATS_NOTEW", "create index IDX_DOCSTATS_NOTEW on DOCSTATS ( NOTE_ID, TERM, CL_WEIGHT )"},
        {"IDX_DOCSTATS_POST", "create index IDX_DOCSTATS_POST on DOCSTATS ( TERM, NOTE_ID, CL_WEIGHT )"},
        {"IDX_DOCSTATS_FOCUS", "create index IDX_DOCSTATS_FOCUS on DOCSTATS ( CL_FOCUS )"},
        {"IDX_TAGSTATS_POST", "create index IDX_TAGSTATS_POST on TAGSTATS ( TERM, TAG_ID, CL_FOCUS )"},
        {"IDX_TAGSTATS_TAG", "create index IDX_TAGSTATS_TAG on TAGSTATS ( TAG_ID )"},
    };
    const QStringList current = {"IDX_DOCSTATS_NOTE", "IDX_DOCSTATS_POST", "IDX_DOCSTATS_FOCUS",
                                 "IDX_TAGSTATS_POST", "IDX_TAGSTATS_TAG"};
    QStringList earlier = current;
    // The earlier layout is the current one with IDX_DOCSTATS_NOTE swapped for the wider
    // IDX_DOCSTATS_NOTEW.
    earlier.replace(0, QStringLiteral("IDX_DOCSTATS_NOTEW"));
    const auto without = [&](const char* AName) {
        QStringList l = current;
        l.removeAll(QString::fromLatin1(AName));
        return l;
    };
    const std::vector<std::pair<const char*, QStringList>> variants = {
        {"earlier layout", earlier},
        {"this layout", current},
        {"earlier layout (2)", earlier},
        {"this layout (2)", current},
        {"earlier layout (3)", earlier},
        {"this layout (3)", current},
        {"this, without IDX_DOCSTATS_FOCUS", without("IDX_DOCSTATS_FOCUS")},
        {"this, without IDX_DOCSTATS_POST", without("IDX_DOCSTATS_POST")},
        {"this, without IDX_TAGSTATS_POST", without("IDX_TAGSTATS_POST")},
        {"this, without IDX_TAGSTATS_TAG", without("IDX_TAGSTATS_TAG")},
    };
    VqBenchOut() << "\n| layout | bytes/note | similar p50 / p95 | suggestion p50 / p95 | terms p50 / p95 | "
                    "percentile uncached p50 | keyword p50 / p95 | note write p50 / p95 |\n"
                    "|---|---|---|---|---|---|---|---|\n";
    const int64_t notes = int64_t(ACorpus.Notes.size());
    for (std::size_t vi = 0; vi < variants.size(); ++vi) {
        const auto& [name, keep] = variants[vi];
        // Creates only the indexes the variant keeps but lacks, and drops only those it has but
        // does not keep. The database ends with exactly the variant's set.
        for (const auto& [index, create] : pool) {
            const bool has = ADAL.IndexExists(index);
            if (keep.contains(index) && !has)
                ADAL.ExecSQL(QString::fromLatin1(create));
            else if (!keep.contains(index) && has)
                ADAL.ExecSQL(QStringLiteral("drop index ") + index);
        }
        // VACUUM rebuilds the file without free pages. The truncating checkpoint empties the log,
        // so the storage report measures the compacted file.
        ADAL.ExecSQL(QStringLiteral("VACUUM"));
        ADAL.Query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const TIndexStorageReport r = VqIndexStorageReport(ADAL);
        TIndexMgr mgr(ADAL);
        // The same notes in every variant: a note's terms decide most of a query's cost.
        ACorpus.Reseed(20261213);
        TQueryTimes t;
        // Five samples warm the caches and are then thrown away. The reseed above makes the same
        // five and the same measured samples come up in every variant.
        RunQueries(mgr, ADAL, ACorpus, 5, t);
        t = {};
        RunQueries(mgr, ADAL, ACorpus, ASamples, t);
        // The search's keyword condition (a prefix range on the term) for a note's heaviest term.
        TStats keyword;
        for (int i = 0; i < ASamples; ++i) {
            const uint64_t id = uint64_t(1 + ACorpus.Below(int(notes)));
            const QStringList top = mgr.FrequentWords(id, 1);
            if (top.isEmpty())
                continue;
            const QString term = TIndexMgr::TermOfLine(top.first());
            const auto t0 = TClock::now();
            // Preparing the statement is inside the timed span. The length bound keeps terms at
            // most two characters longer than the prefix, so "kalo" (4) matches terms of up to 6
            // characters.
            TSQLiteStatement q = ADAL.Database().Prepare(QStringLiteral(
                "select note_id, sum(cl_weight) from DOCSTATS where (term>=?1 and "
                "term<?1||char(1114111) and length(term)<=?2) group by note_id having count(1)>0"));
            q.BindText(1, term);
            q.BindInt64(2, term.size() + 2);
            while (q.Step()) {
            }
            keyword.Add(MsSince(t0));
        }
        // A note's write as the worker runs it, then the focus refresh it leaves for idle time.
        TStats write;
        {
            TIndexWriter writer;
            // Edits the earlier variants have not written already (those would change nothing).
            ACorpus.Reseed(uint64_t(7 + vi));
            for (int i = 0; i < ASamples; ++i) {
                const uint64_t id = uint64_t(1 + ACorpus.Below(int(notes)));
                TTermWeights terms;
                for (const TIndexPiece& p : ACorpus.Edited(id).Pieces)
                    VqExtractTerms(p.Text, p.Weight, terms);
                const auto t0 = TClock::now();
                // Both the write and the flush of what it leaves pending are timed as one note
                // write.
                writer.WriteNote(ADAL, id, terms);
                writer.FlushPending(ADAL);
                write.Add(MsSince(t0));
            }
        }
        // bytes/note is the used part of the file (file bytes minus free bytes) over the note
        // count, in integer division.
        VqBenchOut() << "| " << name << " | " << (r.FileBytes - r.FreeBytes) / notes << " | "
                     << P50P95(t.Similar) << " | " << P50P95(t.Suggest) << " | " << P50P95(t.Terms) << " | "
                     << Ms(t.PercentileFresh.Pct(50)) << " | " << P50P95(keyword) << " | " << P50P95(write)
                     << " |\n";
        VqBenchOut().flush();
    }
}

} // namespace

// Default run: build the corpus, fully index it through the service, time single edits, then
// queries alone and while the worker writes, then the FTS5 baseline and optionally the reference
// design. --layouts and --queries-alone stop early.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int notes = 1000;
    int samples = 200;
    bool reference = false;
    bool keep = false;
    bool reuse = false;
    bool aloneOnly = false;
    bool layouts = false;
    QString dirPath;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--notes") && i + 1 < args.size())
            notes = args[++i].toInt();
        else if (args[i] == QLatin1String("--samples") && i + 1 < args.size())
            samples = args[++i].toInt();
        else if (args[i] == QLatin1String("--dir") && i + 1 < args.size())
            dirPath = args[++i];
        else if (args[i] == QLatin1String("--reference"))
            reference = true;
        else if (args[i] == QLatin1String("--keep"))
            keep = true;
        else if (args[i] == QLatin1String("--reuse"))
            reuse = true;
        else if (args[i] == QLatin1String("--layouts"))
            layouts = true;
        else if (args[i] == QLatin1String("--queries-alone"))
            reuse = aloneOnly = true;
        else {
            QTextStream(stderr) << "usage: bench_indexer [--notes N] [--samples S] [--dir DIR] [--reference] "
                                   "[--keep] [--reuse]\n";
            return 2;
        }
    }
    if (notes < 10) {
        QTextStream(stderr) << "bench_indexer: --notes must be at least 10\n";
        return 2;
    }
    QTemporaryDir tmp;
    // With --keep the temporary directory stays after exit.
    tmp.setAutoRemove(!keep);
    const QDir dir(dirPath.isEmpty() ? tmp.path() : dirPath);
    QDir().mkpath(dir.path());
    const QString idxPath = dir.filePath(QStringLiteral("bench_idx.db"));
    const QString ftsPath = dir.filePath(QStringLiteral("bench_fts.db"));
    // An index is reused only when --dir was given and the file exists. Otherwise both the index
    // and its log are removed so the build starts empty.
    reuse = reuse && !dirPath.isEmpty() && QFileInfo::exists(idxPath);
    if (!reuse) {
        QFile::remove(idxPath);
        QFile::remove(idxPath + QStringLiteral("-wal"));
    }
    // The FTS5 baseline is always rebuilt.
    QFile::remove(ftsPath);
    QFile::remove(ftsPath + QStringLiteral("-wal"));

    auto t0 = TClock::now();
    // A fixed seed, so a reused index matches this corpus when --notes is the same.
    TCorpus corpus(notes, 20261212);
    QTextStream(stderr) << "corpus of " << notes << " notes built in " << MsSince(t0) << " ms\n";

    VqBenchOut() << "\n## " << notes << " notes (" << samples
                 << " samples)\n\n| measure | value |\n|---|---|\n";

    TSQLiteDAL readDAL;
    readDAL.SetDatabaseName(idxPath);
    readDAL.SetSeqTableName(QStringLiteral("vqm_seq"));
    // The reading connection used by every query below. CreateDefaultDBObjects runs on it before
    // the indexer starts.
    TIndexMgr mgr(readDAL);
    mgr.CreateDefaultDBObjects();

    std::mutex timesLock;
    TStats noteJob;
    double jobSumMs = 0;
    TIndexSvc svc(idxPath, nullptr);
    // Only note-end jobs are counted, converted from nanoseconds to milliseconds. The lock is
    // taken here and on every read below, so both sides see consistent values.
    svc.SetJobObserver([&](TIndexJobType AType, int64_t ANs, bool) {
        if (AType == ijtNoteEnd) {
            std::lock_guard lock(timesLock);
            noteJob.Add(double(ANs) / 1e6);
            jobSumMs += double(ANs) / 1e6;
        }
    });
    svc.StartIndexer();

    if (!reuse) {
        // Full index of every note, then every tag.
        t0 = TClock::now();
        for (const auto& n : corpus.Notes)
            PushAll(svc, [&] { return svc.IndexNote(n.Data); });
        // Waits up to 24 hours in milliseconds, so in practice until the queue is drained.
        svc.WaitIdle(24 * 3600 * 1000);
        const double fullMs = MsSince(t0);
        if (!svc.OpenError().isEmpty()) {
            QTextStream(stderr) << svc.OpenError() << "\n";
            return 1;
        }
        t0 = TClock::now();
        for (const auto& [tag, list] : corpus.TagNotes)
            PushAll(svc, [&] { return svc.IndexTag(tag, list); });
        svc.WaitIdle(24 * 3600 * 1000);
        const double tagsMs = MsSince(t0);
        // Notes over elapsed seconds. For example, 10,000 notes in 20,000 ms give 500.
        VqBenchRow(QStringLiteral("full index, notes/s (to idle, focus settled)"),
                   QString::number(notes / (fullMs / 1000.0), 'f', 0));
        {
            std::lock_guard lock(timesLock);
            VqBenchRow(QStringLiteral("worker time per note during full index (p50 / p95)"), P50P95(noteJob));
            VqBenchRow(QStringLiteral("full index: note writes / focus refresh and waits"),
                       Ms(jobSumMs) + QStringLiteral(" / ") + Ms(fullMs - jobSumMs));
            // Cleared so that the next section's figures hold only its own jobs.
            noteJob.V.clear();
        }
        VqBenchRow(QStringLiteral("all tags (") + QString::number(corpus.TagNotes.size()) +
                       QStringLiteral(")"),
                   Ms(tagsMs));
        // The checkpoint moves the log into the database before its size is read.
        readDAL.Query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        VqBenchRow(QStringLiteral("index bytes per note"), QString::number(DbBytes(readDAL) / notes));
        VqBenchRow(QStringLiteral("DOCSTATS rows"),
                   QString::number(readDAL.QueryInt(QStringLiteral("select count(*) from DOCSTATS"))));
    }

    if (layouts) {
        // The indexer is stopped so RunLayouts has the database to itself while it drops and
        // creates indexes.
        svc.StopIndexer();
        RunLayouts(readDAL, corpus, samples);
        return 0;
    }

    if (!aloneOnly) {
        // One note at a time on the full index.
        TStats toIdle;
        // One edit at a time, each waited on until idle, so every sample covers queueing, the
        // write and whatever follow-up work the worker runs before going idle.
        for (int i = 0; i < samples; ++i) {
            const uint64_t id = uint64_t(1 + corpus.Below(notes));
            t0 = TClock::now();
            PushAll(svc, [&] { return svc.IndexNote(corpus.Edited(id)); });
            svc.WaitIdle(24 * 3600 * 1000);
            toIdle.Add(MsSince(t0));
        }
        {
            std::lock_guard lock(timesLock);
            VqBenchRow(QStringLiteral("one note's write, worker time (p50 / p95)"), P50P95(noteJob));
            noteJob.V.clear();
        }
        VqBenchRow(QStringLiteral("one note, queued to idle incl. focus refresh (p50 / p95)"),
                   P50P95(toIdle));
    }

    // Queries, warm, with the worker idle.
    TQueryTimes alone;
    // Five warm-up samples are discarded before the measured ones.
    RunQueries(mgr, readDAL, corpus, 5, alone);
    alone = {};
    RunQueries(mgr, readDAL, corpus, samples, alone);
    ReportQueries(QStringLiteral("alone"), alone);
    if (aloneOnly)
        return 0;

    // Queries while the worker re-indexes.
    const int burst = std::min(notes, 5000);
    for (int i = 0; i < burst; ++i)
        PushAll(svc, [&] { return svc.IndexNote(corpus.Edited(uint64_t(1 + corpus.Below(notes)))); });
    TQueryTimes busy;
    RunQueries(mgr, readDAL, corpus, samples, busy, [&] { return !svc.IsIdle(); });
    VqBenchRow(QStringLiteral("queries sampled while writing"), QString::number(busy.Similar.V.size()));
    ReportQueries(QStringLiteral("while the worker writes"), busy);
    svc.WaitIdle(24 * 3600 * 1000);

    // The baseline: an FTS5 table of the same texts.
    {
        TSQLiteDAL fts;
        VqBenchOpenFts(fts, ftsPath);
        t0 = TClock::now();
        {
            // The bulk load runs in one transaction, with each note's ID as its rowid.
            TSQLiteTransaction tx(fts);
            TSQLiteStatement ins =
                fts.Database().Prepare(QStringLiteral("insert into FTS (rowid, BODY) values (?1, ?2)"));
            for (const auto& n : corpus.Notes) {
                ins.Reset();
                ins.BindInt64(1, int64_t(n.Data.NoteID));
                ins.BindText(2, n.PlainText);
                ins.Execute();
            }
            tx.Commit();
        }
        const double ftsBulk = MsSince(t0);
        VqBenchRow(QStringLiteral("FTS5 bulk insert, notes/s"),
                   QString::number(notes / (ftsBulk / 1000.0), 'f', 0));
        VqBenchRow(QStringLiteral("FTS5 bytes per note"), QString::number(DbBytes(fts) / notes));
        TStats one, match;
        for (int i = 0; i < samples; ++i) {
            const uint64_t id = uint64_t(1 + corpus.Below(notes));
            t0 = TClock::now();
            {
                // Each update gets its own transaction, and the prepare is inside the timed span,
                // matching a single note write.
                TSQLiteTransaction tx(fts);
                TSQLiteStatement up =
                    fts.Database().Prepare(QStringLiteral("update FTS set BODY=?2 where rowid=?1"));
                up.BindInt64(1, int64_t(id));
                up.BindText(2, corpus.Notes[std::size_t(id - 1)].PlainText + QStringLiteral(" edited"));
                up.Execute();
                tx.Commit();
            }
            one.Add(MsSince(t0));
            // The note's three heaviest terms, any of them.
            const QStringList top = mgr.FrequentWords(id, 3);
            QStringList words;
            for (const QString& l : top)
                words << QLatin1Char('"') + TIndexMgr::TermOfLine(l) + QLatin1Char('"');
            t0 = TClock::now();
            TSQLiteStatement q = fts.Database().Prepare(
                QStringLiteral("select rowid from FTS where FTS match ?1 order by rank limit 50"));
            q.BindText(1, words.join(QStringLiteral(" OR ")));
            while (q.Step()) {
            }
            match.Add(MsSince(t0));
        }
        VqBenchRow(QStringLiteral("FTS5 one-note write (p50 / p95)"), P50P95(one));
        VqBenchRow(QStringLiteral("FTS5 MATCH top-50 of 3 terms (p50 / p95)"), P50P95(match));
    }

    if (reference) {
        // The original design on a copy of the same index: every note's write refreshes every
        // total and every focus; similar notes join the note's terms with every indexed note.
        svc.StopIndexer();
        readDAL.Query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        const QString refPath = dir.filePath(QStringLiteral("bench_ref_idx.db"));
        QFile::remove(refPath);
        readDAL.BackupTo(refPath);
        TSQLiteDAL ref;
        ref.SetDatabaseName(refPath);
        ref.Query(QStringLiteral("PRAGMA journal_mode=wal"));
        ref.ExecSQL(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // Without the lookup indexes, as designed.
        for (const char* idx : {"IDX_DOCSTATS_NOTE", "IDX_TAGSTATS_TAG", "IDX_DOCSTATS_FOCUS"})
            ref.ExecSQL(QStringLiteral("drop index ") + QString::fromLatin1(idx));
        TIndexWriterRef writer;
        TIndexQueriesRef queries(ref);
        // Keeps the reference run short on large corpora. For example, 10,000 notes give
        // 20000/10000 = 2, raised to the minimum of 3, while 1,000 notes with 200 samples give 20.
        const int refSamples = std::max(3, std::min(samples, 20000 / notes));
        TStats write, similar, suggest, percentile;
        for (int i = 0; i < refSamples; ++i) {
            const uint64_t id = uint64_t(1 + corpus.Below(notes));
            TTermWeights terms;
            for (const TIndexPiece& p : corpus.Edited(id).Pieces)
                VqExtractTerms(p.Text, p.Weight, terms);
            t0 = TClock::now();
            writer.WriteNote(ref, id, terms);
            write.Add(MsSince(t0));
            t0 = TClock::now();
            queries.SimilarNotes(id);
            similar.Add(MsSince(t0));
            t0 = TClock::now();
            queries.AutomaticClassification(id, 0);
            suggest.Add(MsSince(t0));
            t0 = TClock::now();
            queries.FocusPercentile(70);
            percentile.Add(MsSince(t0));
        }
        VqBenchRow(QStringLiteral("reference: one note's write (p50 / p95), ") + QString::number(refSamples) +
                       QStringLiteral(" samples"),
                   P50P95(write));
        VqBenchRow(QStringLiteral("reference: similar notes (p50 / p95)"), P50P95(similar));
        VqBenchRow(QStringLiteral("reference: tag suggestion (p50 / p95)"), P50P95(suggest));
        VqBenchRow(QStringLiteral("reference: FocusPercentile(70) (p50 / p95)"), P50P95(percentile));
    }
    return 0;
}
