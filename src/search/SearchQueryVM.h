#pragma once

#include "search/SearchSources.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// A query as a list of items: "key=value" filters, in the order first set, and keywords.
class TSearchQueryItems {
public:
    // Splits on single blanks after tightening " = ", " =" and "= " to "=". Items are merged as by Set.
    static TSearchQueryItems Parse(const QString& AQuery);
    // A filter item replaces the value of the item with the same key, or is appended; a keyword
    // is always appended.
    void Add(const QString& AItem);
    void Set(const QString& AKey, const QString& AValue);
    bool Has(const QString& AKey) const;
    QString Value(const QString& AKey) const;
    QString Join() const { return FItems.join(QLatin1Char(' ')); }
    const QStringList& Items() const { return FItems; }

private:
    qsizetype IndexOf(const QString& AKey) const;
    QStringList FItems;
};

// What the search view puts together before it asks for a search. Pure: the tags come from a
// source, nothing is read from the screen.
class TSearchQueryVM {
public:
    explicit TSearchQueryVM(const ISearchTagSource* ATags = nullptr) : FTags(ATags) {}

    // The origin filter the view starts every query from, and the window owner's fixed query.
    QString OriginFilter = QStringLiteral("origin=note,http,file");
    QString FixedQuery;

    // The one-character shortcuts: "!" tag, "*" type, "<" age, "$" author, ":" file.
    static QString ApplyShortcuts(const QString& ATyped);

    // The query of the plain search: origin filter, typed text, fixed query; the "tag" value
    // resolved against the tag lines, then replaced by the tags checked in the tree when any.
    QString BuildFinalQuery(const QString& ATyped, const std::vector<std::uint64_t>& ACheckedTags = {}) const;

    // The extended search: the composed query with the age in days, the author, the checked
    // file types (their numbers) and the chosen document type ("Any" or empty for none).
    QString BuildExtendedQuery(const QString& ATyped, const std::vector<std::uint64_t>& ACheckedTags,
                               int AAgeDays, const QString& AAuthor,
                               const std::vector<int>& ACheckedFileTypes, const QString& ADocTypeLabel) const;

    // The query for a tag chosen in the tag tree.
    QString QueryForTag(std::uint64_t ATagKey, bool AHierarchical) const;

    // The age the extended pane shows for a query: its "age" value, 360 without one.
    static int AgeOfQuery(const QString& AQuery);

private:
    TSearchQueryItems Compose(const QString& ATyped, const std::vector<std::uint64_t>& ACheckedTags) const;
    const ISearchTagSource* FTags;
};

// The counts of a result by kind of note, and the line the result list shows.
struct TSearchResultCounts {
    int Total = 0;
    int Notes = 0;     // written notes
    int WebPages = 0;  // web pages and resources of unknown type
    int Documents = 0; // every other resource
    void Add(TResFileType AType);
    QString Line() const;
};
