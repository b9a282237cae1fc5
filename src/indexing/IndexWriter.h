#pragma once

#include "indexing/TermExtract.h"

#include <QHash>
#include <QSet>

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <cstdint>
#include <vector>

class TSQLiteDAL;
class TSQLiteStatement;

// The write side of the index database, as the indexer thread runs it. Each call is one
// transaction on the given connection: on any error it rolls back and raises, leaving the
// previous statistics as they were.
class IIndexWriter {
public:
    virtual ~IIndexWriter() = default;
    // Once, on the worker's connection, before the first job.
    virtual void Open(TSQLiteDAL& /*ADAL*/) {}
    virtual void WriteNote(TSQLiteDAL& ADAL, uint64_t ANoteID, const TTermWeights& ATerms) = 0;
    virtual void WriteTag(TSQLiteDAL& ADAL, uint64_t ATagID, const std::vector<uint64_t>& ANoteIDs) = 0;
    virtual void DeleteNote(TSQLiteDAL& ADAL, uint64_t ANoteID) = 0;
    virtual void DeleteTag(TSQLiteDAL& ADAL, uint64_t ATagID) = 0;
    // After the worker rolled back a transaction with writes of several jobs (a failed commit):
    // whatever the writer remembers of the database may be newer than the database now.
    virtual void RolledBack() {}
    // Upkeep deferred to the moments when no job waits; the worker runs it in small steps.
    virtual bool HasIdleWork() const { return false; }
    virtual void DoIdleWork(TSQLiteDAL& /*ADAL*/, int /*AMaxItems*/) {}

    // A bulk load: the worker keeps one transaction open over many batches, inside which the
    // writer may work without its lookup structures and rebuild them at the end. Readers go on
    // seeing the index as it was until the whole load is committed; nothing is reported before.
    // WantsBulk is asked, outside any transaction, before a note job with AJobsWaiting behind
    // it; BulkBegin and BulkFinish run inside the load's transaction; BulkAbandoned follows its
    // rollback.
    virtual bool WantsBulk(TSQLiteDAL& /*ADAL*/, int /*AJobsWaiting*/) { return false; }
    virtual void BulkBegin(TSQLiteDAL& /*ADAL*/) {}
    virtual void BulkFinish(TSQLiteDAL& /*ADAL*/) {}
    virtual void BulkAbandoned() {}
    // After a load that failed (not one stopped): it may fail the same way again (a load needs
    // room for a log as large as the index), so the notes go in one by one from now on.
    virtual void BulkFailed(TSQLiteDAL& /*ADAL*/) {}
};

// The writer the program uses.
//
// Design: a note's write touches only what the note changes. The note's old rows are compared
// with its new terms; only the rows that differ are inserted, updated or deleted, and each term
// whose weight moved has its total in TERMSTATS adjusted by the difference (an exact integer
// sum, the same value a full recount gives). The focus of a row depends on its term's total, so
// every note's rows of a moved term would need a new focus; doing that on every note makes a
// note with a common word rewrite that word's whole posting list. Instead the moved terms are
// remembered and their focus values are refreshed when the queue is empty, term by term. A
// burst of notes (a re-index, an import) thus refreshes each common term once rather than once
// per note; when the moved terms are many, one pass over the whole table in rowid order (in
// short steps, so a new job waits for one step at most) is cheaper than jumping from term to
// term. Once the worker is idle every stored focus equals a full recomputation. Reads
// in between see a focus that lags for the moved terms only.
//
// Which terms wait for a refresh is known only in memory; a mark in the small table IDXSTATE,
// set with every write that leaves such terms and cleared once none is left, tells the next
// start that the program stopped before it was done: it then refreshes the whole table (only
// the rows whose focus is wrong are rewritten).
//
// Deleting a note's rows lowers its terms' totals at once (their focus follows when idle), so
// the totals never count notes that are gone. A tag is recomputed as a whole from the current
// totals, its notes' terms read through the index on NOTE_ID, and only the
// rows that differ from the stored ones are written.
//
// The first index of a library is a different load: every row is new and lands at a random
// place of the three indexes that start with the term or the focus, so each note dirties a
// few hundred pages of them, and once they outgrow the page cache every row costs a read and a
// write. When many notes wait and the index holds far fewer notes than are coming, the
// writer drops those indexes, and TAGSTATS's two by term (inside the worker's bulk
// transaction, so no reader ever sees them missing), writes the rows through the tables and
// their key indexes only, keeps the totals' changes in memory, then computes every focus in
// one pass over the table and builds the dropped indexes by sorting, which is several times
// cheaper than inserting into them row by row.
//
// The load is one transaction, so the write-ahead log grows to the size of what it writes (about
// the whole index: 420 MB at 10,000 notes) until the commit, which copies it back and cuts it.
// It is not committed in pieces: between two pieces a reader would find the tables without
// their term indexes (every query by term a scan of millions of rows, on the user-interface
// thread) and the new rows with a focus of 0 until the last piece (wrong suggestions, similar
// notes and percentiles); the queries and the search have no "index being built" state to
// show instead. A load killed half-way leaves the index as it was, its notes still marked.
class TIndexWriter : public IIndexWriter {
public:
    // APassMinTerms: how many moved terms (and at least an eighth of all terms) make the
    // whole-table pass worth it; APassChunkRows: the rows one step of it refreshes.
    // ABulkMinJobs: how many waiting notes make a bulk load worth considering.
    explicit TIndexWriter(int APassMinTerms = 2000, int64_t APassChunkRows = 20000, int ABulkMinJobs = 100)
        : FPassMinTerms(APassMinTerms), FPassChunkRows(APassChunkRows), FBulkMinJobs(ABulkMinJobs) {}
    void Open(TSQLiteDAL& ADAL) override;
    void WriteNote(TSQLiteDAL& ADAL, uint64_t ANoteID, const TTermWeights& ATerms) override;
    void WriteTag(TSQLiteDAL& ADAL, uint64_t ATagID, const std::vector<uint64_t>& ANoteIDs) override;
    void DeleteNote(TSQLiteDAL& ADAL, uint64_t ANoteID) override;
    void DeleteTag(TSQLiteDAL& ADAL, uint64_t ATagID) override;
    bool HasIdleWork() const override { return !FBulk && (!FPendingFocus.isEmpty() || FPassNext >= 0); }
    void DoIdleWork(TSQLiteDAL& ADAL, int AMaxItems) override;
    bool WantsBulk(TSQLiteDAL& ADAL, int AJobsWaiting) override;
    void BulkBegin(TSQLiteDAL& ADAL) override;
    void BulkFinish(TSQLiteDAL& ADAL) override;
    void RolledBack() override {
        ++FTotalGen;
        FBulkRanges.clear();
    }
    void BulkAbandoned() override {
        FBulk = false;
        FBulkTotals.clear();
        FBulkRanges.clear();
    }
    void BulkFailed(TSQLiteDAL& ADAL) override;
    bool InBulk() const { return FBulk; }
    // A load is bulk when the index holds fewer notes than a quarter of those waiting.
    static constexpr int64_t BulkNotesRatio = 4;
    // Refreshes every pending focus now (at shutdown, and where a caller needs settled values).
    void FlushPending(TSQLiteDAL& ADAL);

private:
    void AdjustTotals(TSQLiteDAL& ADAL, const std::vector<std::pair<QString, int64_t>>& ADeltas);
    void FlushBulkTotals(TSQLiteDAL& ADAL);
    // What a tag's write keeps of a term, found by the term's bytes as the database gives them
    // (no string built per row read). Tags share most of their terms, so the entries live from
    // one tag to the next; the stamps say which tag last touched them.
    struct TTermSlot {
        uint32_t Stamp = 0; // the tag whose notes have the term; Weight is its largest weight
        int64_t Weight = 0;
        uint32_t OldStamp = 0; // the tag that has a stored row of the term
        int64_t OldRowId = 0;
        int64_t OldWeight = 0;
        std::optional<double> OldFocus;
        uint64_t TotalGen = 0; // Total holds while this equals FTotalGen
        std::optional<double> Total;
    };
    struct TBytesHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view AText) const { return std::hash<std::string_view>{}(AText); }
    };
    using TTermSlots = std::unordered_map<std::string, TTermSlot, TBytesHash, std::equal_to<>>;
    TTermSlot& SlotOf(std::string_view ATerm, const std::string** AKey);
    // A term's total plus 0.01 as the database computes it (none without a total), remembered
    // until a write moves it.
    std::optional<double> TotalPlus(TSQLiteStatement& AQuery, const std::string& ATerm, TTermSlot& ASlot);
    // Records, in the current transaction, whether focus refreshes are owed.
    void StorePending(TSQLiteDAL& ADAL, bool APending);
    void StartPass(TSQLiteDAL& ADAL);
    QSet<QString> FPendingFocus;
    int FPassMinTerms;
    int64_t FPassChunkRows;
    // A whole-table pass in progress: the next rowid to refresh (-1: none) and the last one.
    int64_t FPassNext = -1;
    int64_t FPassLast = -1;
    int FBulkMinJobs;
    bool FBulk = false;
    bool FNoBulk = false; // a load failed on this index database
    // A bulk load's changes to the term totals, written to TERMSTATS when something reads them.
    QHash<QString, int64_t> FBulkTotals;
    TTermSlots FTermSlots;
    uint32_t FTagStamp = 0;
    // Raised whenever every remembered total may be stale (a bulk load's totals written, a
    // rollback); a single term's total is forgotten on its own when a write moves it.
    uint64_t FTotalGen = 1;
    static constexpr std::size_t TermSlotsMax = 1u << 20;
    // The rows a bulk load wrote for a note that had none, by rowid: they were inserted one after
    // another, so a tag reads them by a range of the table rather than a lookup per row.
    // Forgotten when the note is written again or removed.
    std::unordered_map<uint64_t, std::pair<int64_t, int64_t>> FBulkRanges;
    // When a bulk load was last found not worth it (the check reads part of the table).
    int64_t FBulkDeclinedAtMs = -1;
};

// The index database's objects: the tables, indexes and view every reader and writer relies on,
// plus the lookup indexes the queries need. Runs each statement only for what is missing.
void VqCreateIndexDBObjects(TSQLiteDAL& ADAL);
// The indexes that a bulk load drops and rebuilds: those of DOCSTATS and TAGSTATS in term, focus
// and posting order.
void VqCreateDocStatsTermIndexes(TSQLiteDAL& ADAL);
