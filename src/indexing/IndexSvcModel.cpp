#include "indexing/IndexSvcModel.h"

#include "model/ModelIndexMarks.h"
#include "model/NoteCT.h"
#include "model/NoteDO.h"
#include "model/NoteTagDO.h"
#include "model/TagCT.h"
#include "model/TagDO.h"
#include "persistence/SQLiteDAL.h"

#include <QElapsedTimer>

#include <optional>

TModelIndexer::TModelIndexer(TIndexSvc& ASvc, TNoteMgr& ANotes, QObject* AParent)
    : QObject(AParent), FSvc(ASvc), FNotes(ANotes) {
    FTimer.setInterval(FeedIntervalMs);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { FeedBacklog(); });
    FSaveTimer.setSingleShot(true);
    FSaveTimer.setInterval(SaveDelayMs);
    QObject::connect(&FSaveTimer, &QTimer::timeout, this, [this] {
        // One slice a turn of the event loop: a bulk load reports thousands of notes at once,
        // and saving all their flags in one go would hold up the user interface.
        SaveSome(SaveSlice);
        if (!FDone.empty())
            FSaveTimer.start(0);
    });
    FNotes.TagMgr().SetIndexer(this);
}

TModelIndexer::~TModelIndexer() {
    try {
        FlushIndexed();
    } catch (...) {
        // Flags not saved are indexed again at the next start.
    }
    if (&FNotes.TagMgr().Indexer() == this)
        FNotes.TagMgr().SetIndexer(nullptr);
}

TIndexNoteData TModelIndexer::BuildNoteData(TNote& ANote) {
    TIndexNoteData data = NoteSource(ANote);
    data.Pieces = VqBuildNoteIndexPieces(data.NoteID, *data.Source);
    data.Source.reset();
    return data;
}

TIndexNoteData TModelIndexer::NoteSource(TNote& ANote) {
    TIndexNoteData data;
    data.NoteID = ANote.Key();
    TIndexNoteSource src;
    src.Title = ANote.DocTitle();
    const bool bodyWasLoaded = ANote.BodyLoaded();
    src.Body = ANote.DocBody(); // shared, not copied: the note's own value detaches if it changes
    if (!bodyWasLoaded)
        ANote.ReleaseBody(); // the job holds what the index needs; the note need not keep it
    if (ANote.IsResource() && ANote.ResourceFileType() != TNote::ftNote)
        src.Kind = ANote.ResourceFileType() == TNote::ftHTML ? inkResourceHTML : inkResourceOther;
    for (const auto& o : *ANote.NoteTags()) {
        auto nt = std::static_pointer_cast<TNoteTag>(o);
        if (nt->IsDeleted())
            continue;
        if (auto tag = nt->Tag()) {
            src.TagWords << TTag::WordsInLabel(tag->TagLabel());
            data.TagIDs.push_back(tag->Key());
        }
    }
    data.Source = std::move(src);
    return data;
}

std::vector<uint64_t> TModelIndexer::TagNoteKeys(uint64_t ATagKey) {
    std::vector<uint64_t> keys;
    for (const auto& o : FNotes.IdxNoteTagsByTag.Lookup(ATagKey)) {
        auto nt = std::static_pointer_cast<TNoteTag>(o);
        if (nt->IsDeleted())
            continue;
        if (auto note = FNotes.Note(nt->NoteId()); note && !note->IsDeleted())
            keys.push_back(note->Key());
    }
    return keys;
}

void TModelIndexer::Track(TKind AKind, uint64_t AKey, int ADelta) {
    if (AKind != kNote && AKind != kTag)
        return;
    auto& counts = AKind == kNote ? FOutstandingNotes : FOutstandingTags;
    const int n = (counts[AKey] += ADelta);
    if (n <= 0)
        counts.erase(AKey);
}

bool TModelIndexer::Outstanding(TIndexObjClass AClass, uint64_t AKey) const {
    const auto& counts = AClass == iocNote ? FOutstandingNotes : FOutstandingTags;
    return counts.count(AKey) > 0;
}

bool TModelIndexer::TryPush(TKind AKind, uint64_t AKey) {
    const auto report = TvqMsgHandler::Guarded(this, [this](TObject* AResult) { Indexed(AResult); });
    switch (AKind) {
    case kNote: {
        auto note = FNotes.Note(AKey);
        if (!note || note->IsDeleted()) {
            Track(kNote, AKey, -1);
            return true; // gone: nothing to index
        }
        TIndexNoteData data;
        try {
            data = NoteSource(*note);
        } catch (const std::exception&) {
            Track(kNote, AKey, -1);
            return true; // an unreadable body keeps its flag; the next request tries again
        }
        return FSvc.IndexNote(std::move(data), report);
    }
    case kTag: {
        auto tag = FNotes.TagMgr().Tag(AKey);
        if (!tag || tag->IsDeleted()) {
            Track(kTag, AKey, -1);
            return true;
        }
        return FSvc.IndexTag(AKey, TagNoteKeys(AKey), report);
    }
    case kDropNote:
        return FSvc.DeleteNoteIndex(AKey, report);
    case kDropTag:
        return FSvc.DeleteTagIndex(AKey, report);
    }
    return true;
}

void TModelIndexer::Request(TKind AKind, uint64_t AKey) {
    Track(AKind, AKey, +1);
    // Behind a backlog a request waits its turn, so the order of requests is kept. A burst of
    // requests in one turn of the event loop (the start-up re-index asks for every marked note
    // at once) goes to the backlog after the first few, to be fed in short slices.
    if (FBacklog.empty() && FSvc.QueueCount() < FeedLimit && FDirectInTurn < DirectPerTurn) {
        if (FDirectInTurn++ == 0)
            QTimer::singleShot(0, this, [this] { FDirectInTurn = 0; });
        if (TryPush(AKind, AKey))
            return;
    }
    FBacklog.emplace_back(AKind, AKey);
    FSvc.SetBacklogHint(FBacklog.size());
    if (!FTimer.isActive())
        FTimer.start(0);
}

void TModelIndexer::FeedBacklog() {
    // A slice at a time: reading bodies and tag words for hundreds of notes in one go would hold
    // up the user-interface thread that runs this. A slice cut short by its time comes back at
    // once (after the events waiting); one stopped by a full queue waits for the timer.
    QElapsedTimer slice;
    slice.start();
    bool full = false;
    while (!FBacklog.empty()) {
        if (FSvc.QueueCount() >= FeedLimit) {
            full = true;
            break;
        }
        if (slice.elapsed() >= SliceMs)
            break;
        if (!TryPush(FBacklog.front().first, FBacklog.front().second)) {
            full = true;
            break;
        }
        FBacklog.pop_front();
    }
    FSvc.SetBacklogHint(FBacklog.size());
    if (FBacklog.empty()) {
        FTimer.stop();
        return;
    }
    FTimer.start(full ? FeedIntervalMs : 0);
}

void TModelIndexer::QueueNote(uint64_t ANoteKey) {
    Request(kNote, ANoteKey);
}
void TModelIndexer::RebuildTag(uint64_t ATagKey) {
    Request(kTag, ATagKey);
}
void TModelIndexer::DropNote(uint64_t ANoteKey) {
    Request(kDropNote, ANoteKey);
}
void TModelIndexer::DropTag(uint64_t ATagKey) {
    Request(kDropTag, ATagKey);
}

std::size_t TModelIndexer::QueueLibrary(bool AAll) {
    std::size_t n = 0;
    auto add = [&](TKind AKind, uint64_t AKey) {
        // Through the backlog, so a whole library enters the queue gradually.
        Track(AKind, AKey, +1);
        FBacklog.emplace_back(AKind, AKey);
        ++n;
    };
    if (TSQLiteDAL* dal = FNotes.DAL())
        for (const auto& [key, cls] : VqPendingIndexDrops(*dal))
            add(cls == imcTag ? kDropTag : kDropNote, key);
    for (const auto& o : *FNotes.Notes) {
        auto* note = static_cast<TNote*>(o.get());
        if (!note->IsDeleted() && (AAll || note->HasAttrBit(naIndexNeeded)))
            add(kNote, note->Key());
    }
    for (const auto& o : *FNotes.TagMgr().Tags) {
        auto* tag = static_cast<TTag*>(o.get());
        if (!tag->IsDeleted() && (AAll || tag->IndexNeeded()))
            add(kTag, tag->Key());
    }
    FSvc.SetBacklogHint(FBacklog.size());
    FeedBacklog();
    if (!FBacklog.empty() && !FTimer.isActive())
        FTimer.start(0);
    return n;
}

std::size_t TModelIndexer::QueueOrphans(const std::vector<uint64_t>& AIndexedNotes,
                                        const std::vector<uint64_t>& AIndexedTags) {
    std::size_t n = 0;
    for (uint64_t key : AIndexedNotes)
        if (auto note = FNotes.Note(key); !note || note->IsDeleted()) {
            Request(kDropNote, key);
            ++n;
        }
    for (uint64_t key : AIndexedTags)
        if (auto tag = FNotes.TagMgr().Tag(key); !tag || tag->IsDeleted()) {
            Request(kDropTag, key);
            ++n;
        }
    return n;
}

void TModelIndexer::Indexed(TObject* AResult) {
    auto* r = dynamic_cast<TIndexerResult*>(AResult);
    if (!r)
        return;
    if (r->Dropped) {
        FDropped.emplace_back(r->IndexedObjID, r->IndexedObjClass);
    } else {
        Track(r->IndexedObjClass == iocNote ? kNote : kTag, r->IndexedObjID, -1);
        FDone.emplace_back(r->IndexedObjID, r->IndexedObjClass);
    }
    if (FDone.size() + FDropped.size() >= SaveSlice)
        FSaveTimer.start(0);
    else if (!FSaveTimer.isActive())
        FSaveTimer.start(SaveDelayMs);
}

void TModelIndexer::FlushIndexed() {
    FSaveTimer.stop();
    do
        SaveSome(FDone.size());
    while (!FDone.empty());
}

void TModelIndexer::SaveSome(std::size_t AMax) {
    if (!FDropped.empty()) {
        std::vector<TIndexDrop> marks;
        for (const auto& [key, cls] : FDropped)
            marks.emplace_back(key, cls == iocTag ? imcTag : imcNote);
        try {
            if (TSQLiteDAL* dal = FNotes.DAL())
                VqClearIndexDrops(*dal, marks);
            FDropped.clear();
        } catch (...) {
            // The marks stay: those removals are made again later, which changes nothing.
        }
    }
    if (FDone.empty())
        return;
    std::vector<std::pair<uint64_t, TIndexObjClass>> done;
    if (AMax >= FDone.size()) {
        done.swap(FDone);
    } else {
        done.assign(FDone.begin(), FDone.begin() + std::ptrdiff_t(AMax));
        FDone.erase(FDone.begin(), FDone.begin() + std::ptrdiff_t(AMax));
    }
    // Joins a transaction the user interface has open; its own save writes the flags too.
    std::optional<TvqCTTransaction> txn;
    if (!FNotes.InTransaction())
        txn.emplace(FNotes);
    try {
        for (const auto& [key, cls] : done) {
            // Another job of the object still to come: its mark stays until that one is in.
            if (Outstanding(cls, key))
                continue;
            if (cls == iocNote) {
                if (auto note = FNotes.Note(key); note && note->HasAttrBit(naIndexNeeded))
                    note->ClearIndexNeeded();
            } else if (auto tag = FNotes.TagMgr().Tag(key); tag && tag->IndexNeeded()) {
                tag->SetIndexNeeded(false);
            }
        }
        if (txn)
            txn->Commit();
    } catch (...) {
        // The flags stay set (the guard rolls back): those objects are indexed again later.
        return;
    }
    if (OnIndexed)
        for (const auto& [key, cls] : done)
            OnIndexed(key, cls);
}
