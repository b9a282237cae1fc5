#pragma once

// The result list of the search view and of the note selector: a list model over the hits of a
// search (note key and rating), filtered by the four display buttons and sorted on request.
//
//   TResultListModel model(source);          // source: the loaded notes (TNoteResultSource)
//   model.SetHits(result.Hits, counts);      // a search result
//   model.SetSort(TResultListModel::rsTitle);
//   view->setModel(&model);
//
// Results run to 100,000 notes, so nothing is made for a row before it is shown: SetHits reads
// only what the filter and the count need (the file type and two flags of each note), and a
// row's display data (TResultRowInfo) is made when a delegate first asks for it and then kept
// until the note changes (RefreshNode). Titles are read for every hit only when the list is
// sorted by title, once, as sort keys (TResultVM::AppendTitleKey).

#include "acquisition/FileParserSvc.h"
#include "model/NoteDO.h"
#include "search/SearchQueryVM.h"
#include "search/SearchSvc.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IPrefReader;
class TNoteMgr;

// What the filter and the sorts need of a note, read for every hit.
struct TResultHitFacts {
    bool Visible = true; // not hidden, not deleted
    bool Resource = false;
    bool Element = false; // a part of another note
    TResFileType FileType = VqFileTypes::ftUnknown;
    double UpdatedOn = 0;
};

// What a row shows, made when it is first painted.
struct TResultRowInfo {
    std::uint64_t Key = 0;
    QString Name;
    QString Infos;              // the note's information line
    QString Picture;            // "FavSelected", "IconNote", "IconURL" or "IconFile"
    std::uint32_t TagColor = 0; // the primary tag's colour (ARGB); 0 without one
    double CreatedOn = 0;
    double UpdatedOn = 0;
    QString StatsText; // the checklist progress; empty when not shown
    bool Element = false;
    bool Resource = false;
    bool Failed = false; // the note could not be read: the row shows its name only
};

// The notes as the result list reads them. The program's implementation reads the note manager;
// tests pass a table.
class IResultNoteSource {
public:
    virtual ~IResultNoteSource() = default;
    // False when no note of that key is loaded.
    virtual bool HitFacts(std::uint64_t AKey, TResultHitFacts& AFacts) const = 0;
    virtual QString Title(std::uint64_t AKey) const = 0;
    // Raises when the note cannot be read; the model then shows the row with its name only.
    virtual void RowInfo(std::uint64_t AKey, TNoteCheckLayout ADefaultLayout,
                         TResultRowInfo& AInfo) const = 0;
};

// The row helpers that do not depend on a list.
class TResultVM {
public:
    static constexpr int ItemHeight = 40;
    static constexpr int RightLayoutWidth = 120;
    // The checklist progress as a row shows it: "3/5", "60%", "-2"; empty when the note has no
    // checked item or its layout hides the progress. ALayout nclDefault takes ADefault.
    static QString StatsText(TNoteCheckLayout ALayout, TNoteCheckLayout ADefault, int AChecked, int ATotal);
    // The default checklist layout: the progress-layout preference plus one.
    static TNoteCheckLayout DefaultLayout(const IPrefReader* APrefs);
    // The type picture of a row.
    static QString TypePicture(bool AResearch, bool AResource, TResFileType AType);
    // Appends the key by which "Sort by title" orders a title: compared code unit by code unit,
    // it ignores case and accents ("Été" = "ete"), puts blanks and punctuation before digits and
    // digits before letters, and orders numbers by value ("Note 2" < "Note 10"). Every unit is
    // above 0. A locale's collator orders the same way for the common cases at a tenth of the
    // cost, which is what a sort of 100,000 titles can afford.
    static void AppendTitleKey(QStringView ATitle, std::u16string& AKey);
};

// The notes of the program's note manager.
class TNoteResultSource : public IResultNoteSource {
public:
    explicit TNoteResultSource(TNoteMgr& ANotes) : FNotes(ANotes) {}
    bool HitFacts(std::uint64_t AKey, TResultHitFacts& AFacts) const override;
    QString Title(std::uint64_t AKey) const override;
    void RowInfo(std::uint64_t AKey, TNoteCheckLayout ADefaultLayout, TResultRowInfo& AInfo) const override;

private:
    TNoteMgr& FNotes;
};

class TResultListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum TRole { KeyRole = Qt::UserRole + 1, RatingRole };
    enum TSort { rsList, rsTitle, rsDate, rsRelevance };
    enum TFilter { dfNotes = 1, dfWeb = 2, dfFiles = 4, dfElements = 8, dfAll = 15 };
    // Rows dragged out of the list (onto a tag): the notes' keys as decimal lines.
    static inline const QString NoteKeysMime = QStringLiteral("application/x-tallwyn-note-keys");

    explicit TResultListModel(const IResultNoteSource& ASource, QObject* AParent = nullptr);
    ~TResultListModel() override;

    // A search result: the hits in their order, the counts over all of them.
    void SetHits(const std::vector<TSearchHit>& AHits, const TSearchResultCounts& ACounts);
    // A list made here (similar notes): the counts are taken from the hits.
    void SetHits(const std::vector<TSearchHit>& AHits);
    // Empty, the count line saying "Waiting for a query".
    void Clear();
    // A failed search: the list kept, the error in the count line.
    void SetError(const QString& AError);
    // Adds a hit (a note created from the list) first or last; nothing for a key already in it.
    void AddResult(std::uint64_t AKey, bool AAtTop);
    // The same for many notes, in their order, with one reset of the list.
    void AddResults(const std::vector<std::uint64_t>& AKeys, bool AAtTop);
    // The note changed: its row is made again when next shown, the list filtered again.
    void RefreshNode(std::uint64_t AKey);
    // The same for many notes at once, in one pass over the list.
    void RefreshNodes(const std::vector<std::uint64_t>& AKeys);
    // The notes leave the result (they were deleted): their rows go and the counts follow.
    void RemoveResults(const std::vector<std::uint64_t>& AKeys);

    // The keys a drag carries, and back; lines that are no key are left out.
    static QByteArray EncodeKeys(const std::vector<std::uint64_t>& AKeys);
    static std::vector<std::uint64_t> DecodeKeys(const QByteArray& AData);

    int Filters() const { return FFilters; }
    void SetFilters(int AFilters);
    TSort Sort() const { return FSort; }
    void SetSort(TSort ASort);
    void SetDefaultLayout(TNoteCheckLayout ALayout) { FDefaultLayout = ALayout; }

    // The filter of one note.
    static bool Passes(int AFilters, const TResultHitFacts& AFacts);

    const QString& CountLine() const { return FCountLine; }
    bool HasResult() const { return FHasResult; }
    int HitCount() const { return int(FHits.size()); }
    std::uint64_t KeyAt(int ARow) const;
    int RowOfKey(std::uint64_t AKey) const;
    std::vector<std::uint64_t> Keys() const;
    // The row's display data, made on first use.
    const TResultRowInfo* RowAt(int ARow) const;

    int rowCount(const QModelIndex& AParent = {}) const override;
    QVariant data(const QModelIndex& AIndex, int ARole = Qt::DisplayRole) const override;
    // Rows can be dragged (onto a tag of the tree); nothing is dropped into the model itself.
    Qt::ItemFlags flags(const QModelIndex& AIndex) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& AIndexes) const override;

Q_SIGNALS:
    void CountLineChanged(const QString& ALine);

private:
    struct THit {
        std::uint64_t Key = 0;
        float Rating = 0;
        TResultHitFacts Facts;
    };
    void Rebuild();
    void SortRows();
    void MakeTitleKeys();
    void ForgetTitleKeys();
    void SetCountLine(const QString& ALine);

    const IResultNoteSource& FSource;
    std::vector<THit> FHits;
    std::vector<int> FRows;                                      // indexes into FHits, filtered and sorted
    mutable std::vector<std::unique_ptr<TResultRowInfo>> FInfos; // by hit index
    // The title keys of every hit, made on demand: hit i's key is FTitleKeys[FTitleStart[i],
    // FTitleStart[i + 1]). Empty when not made.
    std::u16string FTitleKeys;
    std::vector<std::uint32_t> FTitleStart;
    int FFilters = dfAll;
    TSort FSort = rsList;
    TNoteCheckLayout FDefaultLayout = nclNumbers;
    TSearchResultCounts FCounts;
    QString FCountLine;
    bool FHasResult = false;
};
