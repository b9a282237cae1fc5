#pragma once

// The indexer behind the knowledge model: the note and tag managers' index requests reach the
// indexer service through this adapter, on the user-interface thread.
//
//   TIndexSvc svc(config.IndexDBPath(), &pump);
//   TModelIndexer indexer(svc, noteMgr);    // becomes the tag manager's indexer
//   svc.StartIndexer();
//   indexer.QueueLibrary(false);            // start-up: what carries IndexNeeded
//
// A note's stored body, title and tag words are read here and queued as one job, whose body the
// worker decodes into pieces; a tag job carries the keys of the tag's notes. A job the queue refuses stays in
// a backlog that a timer offers again, so nothing asked for is lost and a note's IndexNeeded flag stays set
// until the indexer reports it done. The results (messages 4 and 5) clear the flags and save them.

#include "indexing/IndexSvc.h"
#include "model/ModelSvc.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

class TNote;
class TNoteMgr;

class TModelIndexer : public QObject, public IModelIndexer {
public:
    TModelIndexer(TIndexSvc& ASvc, TNoteMgr& ANotes, QObject* AParent = nullptr);
    ~TModelIndexer() override;

    void QueueNote(uint64_t ANoteKey) override;
    void RebuildTag(uint64_t ATagKey) override;
    void DropNote(uint64_t ANoteKey) override;
    void DropTag(uint64_t ATagKey) override;

    // Queues the removals the main database owes to the index (its drop marks: deletions made
    // while no indexer ran), then the notes carrying IndexNeeded (every live note with AAll),
    // then the tags carrying IndexNeeded (every live tag with AAll): a tag's statistics are
    // drawn from its notes', so the tags come after them. Returns how many objects were asked
    // for.
    std::size_t QueueLibrary(bool AAll);
    // Queues the removal of the indexed notes and tags (keys read from the index) that the
    // library no longer has. Returns how many.
    std::size_t QueueOrphans(const std::vector<uint64_t>& AIndexedNotes,
                             const std::vector<uint64_t>& AIndexedTags);
    // Requests not yet accepted by the queue.
    std::size_t Backlog() const { return FBacklog.size(); }
    // No request waiting for the queue and no result waiting to be saved.
    bool IsSettled() const { return FBacklog.empty() && FDone.empty() && FDropped.empty(); }
    // Saves the flags of the objects reported indexed so far (done by a timer shortly after the
    // reports, or when many have come in; call it before closing the library).
    void FlushIndexed();

    // The note's job with its pieces built here (tests, callers that need the pieces).
    TIndexNoteData BuildNoteData(TNote& ANote);
    // The note's job as it is queued: the stored body and tag words, decoded by the worker.
    TIndexNoteData NoteSource(TNote& ANote);
    std::vector<uint64_t> TagNoteKeys(uint64_t ATagKey);

    // Called after each result has been applied, its flag saved (progress, tests).
    std::function<void(uint64_t AKey, TIndexObjClass AClass)> OnIndexed;

private:
    enum TKind { kNote, kTag, kDropNote, kDropTag };
    bool TryPush(TKind AKind, uint64_t AKey);
    void Request(TKind AKind, uint64_t AKey);
    void FeedBacklog();
    void Indexed(TObject* AResult);
    // Jobs asked for and not yet reported, by object: a flag is cleared only when the last one
    // is in, so a change made while an earlier job ran is not marked done by that job.
    void Track(TKind AKind, uint64_t AKey, int ADelta);
    bool Outstanding(TIndexObjClass AClass, uint64_t AKey) const;

    TIndexSvc& FSvc;
    TNoteMgr& FNotes;
    std::deque<std::pair<TKind, uint64_t>> FBacklog;
    QTimer FTimer;
    // Reported indexed, flag not yet saved: saved together, one transaction for many, since a
    // commit per note would make a large re-index wait on the disk.
    std::vector<std::pair<uint64_t, TIndexObjClass>> FDone;
    // Removals committed to the index whose drop marks are not yet cleared.
    std::vector<std::pair<uint64_t, TIndexObjClass>> FDropped;
    std::unordered_map<uint64_t, int> FOutstandingNotes, FOutstandingTags;
    QTimer FSaveTimer;
    // Flags saved together, at most this many in one transaction of the timer's.
    static constexpr std::size_t SaveSlice = 250;
    static constexpr int SaveDelayMs = 200;
    void SaveSome(std::size_t AMax);
    // At most this many jobs waiting in the queue from a large batch, so user requests in
    // between are not stuck behind the whole library.
    static constexpr int FeedLimit = 500;
    // The user-interface thread's share of feeding: slices of at most this long, and at most
    // this many notes prepared at once outside the backlog.
    static constexpr int SliceMs = 8;
    static constexpr int FeedIntervalMs = 50;
    static constexpr int DirectPerTurn = 16;
    int FDirectInTurn = 0;
};
