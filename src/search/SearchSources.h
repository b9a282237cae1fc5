#pragma once

#include "acquisition/FileParserSvc.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// What the search needs to know of a loaded note. Read on the user-interface thread only.
struct TSearchNoteInfo {
    std::uint64_t Key = 0;
    bool Hidden = false;
    bool Template = false;
    bool Deleted = false;
    bool Element = false; // a part of another note
    double UpdatedOn = 0; // day count, as stored
    std::uint64_t DocType = 0;
    TResFileType FileType = VqFileTypes::ftUnknown;
    int TotalItems = 0;   // checklist items
    int CheckedItems = 0; // checked checklist items
    QString DisplayName;
};

// The loaded notes, as the search filters and sorts them. The note collection implements it.
class ISearchNoteSource {
public:
    virtual ~ISearchNoteSource() = default;
    // False when no note of that key is loaded.
    virtual bool FindNote(std::uint64_t AKey, TSearchNoteInfo& AInfo) const = 0;
    // Every loaded note, deleted and hidden ones included.
    virtual void ForEachNote(const std::function<void(const TSearchNoteInfo&)>& AVisit) const = 0;
    // The most-recently-used notes, most recent first.
    virtual std::vector<std::uint64_t> RecentNotes() const = 0;
    // The note the user marked as the research note; 0 for none.
    virtual std::uint64_t ResearchNote() const = 0;
    // Stores the score the last search gave the note (not persisted).
    virtual void SetSearchRating(std::uint64_t AKey, float ARating) = 0;
};

struct TSearchTagInfo {
    std::uint64_t Key = 0;
    QString Label;
    QString TagLine; // display names from the root down, joined with "."
};

// The loaded tags, as the query language and the query composition look them up.
class ISearchTagSource {
public:
    virtual ~ISearchTagSource() = default;
    // The children of the system document-type tag.
    virtual std::vector<TSearchTagInfo> DocumentTypeTags() const = 0;
    // Every tag that is not deleted.
    virtual std::vector<TSearchTagInfo> AllTags() const = 0;
    // Every descendant of a tag, at any depth.
    virtual std::vector<std::uint64_t> DescendantTags(std::uint64_t AKey) const = 0;
    // The keys of the system tags of the recent notes and of the to-do list; 0 when missing.
    virtual std::uint64_t RecentTag() const = 0;
    virtual std::uint64_t ToDoTag() const = 0;
};
