/*
 * In-memory note and tag sources for the search tests. Tests fill them through Add and the public
 * fields, and the search reads them only through the ISearchNoteSource and ISearchTagSource
 * overrides. Notes sit in a map keyed by note key, so visits run in ascending key order. Tags sit
 * in a vector in insertion order, and each tag's parent key (0 for a root) forms the tree.
 */
#pragma once

#include "search/SearchSources.h"

#include <map>

// Loaded notes and tags held in memory, as the search sees them.
class TFakeNotes : public ISearchNoteSource {
public:
    // Creates or overwrites the note under AKey and returns it, so a test can set further fields.
    // The display name is 'Note <key>'.
    TSearchNoteInfo& Add(std::uint64_t AKey, TResFileType AType = VqFileTypes::ftNote,
                         double AUpdatedOn = 45000) {
        TSearchNoteInfo& n = FNotes[AKey];
        n.Key = AKey;
        n.FileType = AType;
        n.UpdatedOn = AUpdatedOn;
        n.DisplayName = QStringLiteral("Note %1").arg(AKey);
        return n;
    }
    bool FindNote(std::uint64_t AKey, TSearchNoteInfo& AInfo) const override {
        auto it = FNotes.find(AKey);
        if (it == FNotes.end())
            return false;
        AInfo = it->second;
        return true;
    }
    // Visits notes in ascending key order, the map's order.
    void ForEachNote(const std::function<void(const TSearchNoteInfo&)>& AVisit) const override {
        for (const auto& [key, note] : FNotes)
            AVisit(note);
    }
    std::vector<std::uint64_t> RecentNotes() const override { return Recent; }
    std::uint64_t ResearchNote() const override { return Research; }
    // Keeps the rating the search writes back, for tests to read from Ratings.
    void SetSearchRating(std::uint64_t AKey, float ARating) override { Ratings[AKey] = ARating; }

    std::map<std::uint64_t, TSearchNoteInfo> FNotes;
    std::vector<std::uint64_t> Recent;
    std::uint64_t Research = 0;
    std::map<std::uint64_t, float> Ratings;
};

class TFakeTags : public ISearchTagSource {
public:
    void Add(std::uint64_t AKey, const QString& ALabel, const QString& ATagLine, std::uint64_t AParent = 0,
             bool ADocType = false) {
        FTags.push_back(TTag{{AKey, ALabel, ATagLine}, AParent, ADocType});
    }
    // Only tags added with ADocType true count as document types.
    std::vector<TSearchTagInfo> DocumentTypeTags() const override {
        std::vector<TSearchTagInfo> r;
        for (const TTag& t : FTags)
            if (t.DocType)
                r.push_back(t.Info);
        return r;
    }
    std::vector<TSearchTagInfo> AllTags() const override {
        std::vector<TSearchTagInfo> r;
        for (const TTag& t : FTags)
            r.push_back(t.Info);
        return r;
    }
    // Depth first: each child is followed directly by its own descendants. Roots have parent 0, so
    // a key of 0 returns every tag.
    std::vector<std::uint64_t> DescendantTags(std::uint64_t AKey) const override {
        std::vector<std::uint64_t> r;
        for (const TTag& t : FTags)
            if (t.Parent == AKey) {
                r.push_back(t.Info.Key);
                for (std::uint64_t d : DescendantTags(t.Info.Key))
                    r.push_back(d);
            }
        return r;
    }
    std::uint64_t RecentTag() const override { return Recent; }
    std::uint64_t ToDoTag() const override { return ToDo; }

    struct TTag {
        TSearchTagInfo Info;
        std::uint64_t Parent;
        bool DocType;
    };
    std::vector<TTag> FTags;
    // Keys of the recent and to-do tags, 0 unless a test sets them.
    std::uint64_t Recent = 0;
    std::uint64_t ToDo = 0;
};
