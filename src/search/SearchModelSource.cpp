/*
 * Adapts the note and tag managers to the search's source interfaces by copying what the search
 * needs from each note or tag into plain info records. The managers stay the owners; the source
 * only reads them, except in SetSearchRating, which writes a note's rating back. A key of 0 stands
 * for an absent research note, recent tag or to-do tag.
 */
#include "search/SearchModelSource.h"

#include "model/NoteCT.h"
#include "model/TagCT.h"

#include <unordered_set>

namespace {

// Copies the flags, date, document counts and name that the search filters and ranks on, so
// callers never hold the note itself.
TSearchNoteInfo InfoOf(const TNote& ANote) {
    TSearchNoteInfo i;
    i.Key = ANote.Key();
    i.Hidden = ANote.IsHidden();
    i.Template = ANote.IsTemplate();
    i.Deleted = ANote.IsDeleted();
    i.Element = ANote.IsElement();
    i.UpdatedOn = ANote.DocUpdatedOn();
    i.DocType = ANote.DocType();
    i.FileType = ANote.ResourceFileType();
    i.TotalItems = ANote.TotalDocItem();
    i.CheckedItems = ANote.CheckedDocItems();
    i.DisplayName = ANote.DisplayName();
    return i;
}

TSearchTagInfo InfoOf(const TTag& ATag) {
    return TSearchTagInfo{ATag.Key(), ATag.TagLabel(), ATag.GetTagsLine()};
}

} // namespace

// Returns false and leaves AInfo untouched when no loaded note has the key.
bool TSearchModelSource::FindNote(std::uint64_t AKey, TSearchNoteInfo& AInfo) const {
    const TNote::Ptr n = FNotes.Note(AKey);
    if (!n)
        return false;
    AInfo = InfoOf(*n);
    return true;
}

void TSearchModelSource::ForEachNote(const std::function<void(const TSearchNoteInfo&)>& AVisit) const {
    // Each entry of the collection is cast to a note, so the collection must hold only notes.
    for (const auto& o : *FNotes.Notes)
        AVisit(InfoOf(static_cast<const TNote&>(*o)));
}

std::vector<std::uint64_t> TSearchModelSource::RecentNotes() const {
    // The collector is passed to GetMRUCollection and lives until the keys have been copied out.
    TvqGarbageCollector gc;
    std::vector<std::uint64_t> keys;
    for (const auto& o : *FNotes.GetMRUCollection(gc))
        keys.push_back(o->Key());
    return keys;
}

std::uint64_t TSearchModelSource::ResearchNote() const {
    const TNote::Ptr n = FNotes.GetResearchNote();
    return n ? n->Key() : 0;
}

void TSearchModelSource::SetSearchRating(std::uint64_t AKey, float ARating) {
    // An unknown key is ignored.
    if (const TNote::Ptr n = FNotes.Note(AKey))
        n->SearchRating = ARating;
}

std::vector<TSearchTagInfo> TSearchModelSource::DocumentTypeTags() const {
    std::vector<TSearchTagInfo> out;
    // Without a document-type root tag the list is empty; only the root's direct children are
    // listed, not their descendants.
    if (const TTag::Ptr types = FTags.TagDocType())
        for (const TTag::Ptr& t : FTags.ChildList(types->Key()))
            out.push_back(InfoOf(*t));
    return out;
}

std::vector<TSearchTagInfo> TSearchModelSource::AllTags() const {
    std::vector<TSearchTagInfo> out;
    // Deleted tags are left out.
    for (const auto& o : *FTags.Tags)
        if (!o->IsDeleted())
            out.push_back(InfoOf(static_cast<const TTag&>(*o)));
    return out;
}

// An iterative depth-first walk from AKey; AKey itself is never in the result. With children 1 →
// {2, 3} and 3 → {4}, it pops 1 and adds 2 and 3, pops 3 and adds 4, then pops 4 and 2: the result
// is 2, 3, 4.
std::vector<std::uint64_t> TSearchModelSource::DescendantTags(std::uint64_t AKey) const {
    std::vector<std::uint64_t> out;
    std::vector<std::uint64_t> pending{AKey};
    // A damaged tree may loop back on itself: every tag is visited once.
    std::unordered_set<std::uint64_t> seen{AKey};
    while (!pending.empty()) {
        const std::uint64_t parent = pending.back();
        pending.pop_back();
        for (const TTag::Ptr& t : FTags.ChildList(parent)) {
            // insert reports false for a key already seen, which also keeps a tag listed under two
            // parents from appearing twice.
            if (!seen.insert(t->Key()).second)
                continue;
            out.push_back(t->Key());
            pending.push_back(t->Key());
        }
    }
    return out;
}

std::uint64_t TSearchModelSource::RecentTag() const {
    const TTag::Ptr t = FTags.TagRecent();
    return t ? t->Key() : 0;
}

std::uint64_t TSearchModelSource::ToDoTag() const {
    const TTag::Ptr t = FTags.TagTODO();
    return t ? t->Key() : 0;
}
