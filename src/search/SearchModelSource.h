#pragma once

#include "search/SearchSources.h"

class TNoteMgr;
class TTagMgr;

// The loaded notes and tags of the note and tag managers, as the search reads them. Lives on the
// user-interface thread with the managers; the search workers never see it.
class TSearchModelSource : public ISearchNoteSource, public ISearchTagSource {
public:
    TSearchModelSource(TNoteMgr& ANotes, TTagMgr& ATags) : FNotes(ANotes), FTags(ATags) {}

    bool FindNote(std::uint64_t AKey, TSearchNoteInfo& AInfo) const override;
    void ForEachNote(const std::function<void(const TSearchNoteInfo&)>& AVisit) const override;
    std::vector<std::uint64_t> RecentNotes() const override;
    std::uint64_t ResearchNote() const override;
    void SetSearchRating(std::uint64_t AKey, float ARating) override;

    std::vector<TSearchTagInfo> DocumentTypeTags() const override;
    std::vector<TSearchTagInfo> AllTags() const override;
    std::vector<std::uint64_t> DescendantTags(std::uint64_t AKey) const override;
    std::uint64_t RecentTag() const override;
    std::uint64_t ToDoTag() const override;

private:
    TNoteMgr& FNotes;
    TTagMgr& FTags;
};
