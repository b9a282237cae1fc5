/*
 * Holds a search's hits and shows those the filters let through as a flat Qt list model. FHits
 * keeps every hit with its facts, and FInfos, parallel to it, caches each hit's row details, built
 * the first time the row is shown. FRows lists the FHits indexes that pass the filters, in the
 * chosen order; Rebuild remakes it inside a model reset whenever the hits, the filters or the sort
 * change. Title sorting uses collation keys packed into FTitleKeys and sliced by FTitleStart,
 * built on demand. TNoteResultSource answers the lookups from the note manager, and TResultVM
 * holds the rules for check counts, icons and title keys.
 */
#include "ui/vm/ResultListModel.h"

#include "core/LocaleMgr.h"
#include "core/Prefs.h"
#include "model/NoteCT.h"
#include "model/TagDO.h"

#include <QChar>
#include <QMimeData>

#include <algorithm>
#include <cstring>
#include <exception>
#include <numeric>
#include <unordered_set>

// --- TResultVM ----------------------------------------------------------------------------------

QString TResultVM::StatsText(TNoteCheckLayout ALayout, TNoteCheckLayout ADefault, int AChecked, int ATotal) {
    // A note's own nclDefault defers to the program-wide default.
    const TNoteCheckLayout layout = ALayout == nclDefault ? ADefault : ALayout;
    // Nothing checked or no items gives no text, so a note without a checklist shows nothing.
    if (AChecked <= 0 || ATotal <= 0)
        return {};
    switch (layout) {
    case nclNumbers:
        return QString::number(AChecked) + QLatin1Char('/') + QString::number(ATotal);
    case nclPercent: {
        // Rounded half to even, in integers so that 1/8 (12.5) reads 12 on every platform.
        const int scaled = AChecked * 100;
        int q = scaled / ATotal;
        const int twiceRest = 2 * (scaled % ATotal);
        // Worked examples: 3/8 gives scaled 300, q 37, twiceRest 8 equal to 8 with q odd, so 38.
        // 2/3 gives q 66 and twiceRest 4 above 3, so 67.
        if (twiceRest > ATotal || (twiceRest == ATotal && q % 2 == 1))
            ++q;
        return QString::number(q) + QLatin1Char('%');
    }
    case nclRemaining:
        // Shows how many items are left: 3 checked of 10 reads "-7".
        return QLatin1Char('-') + QString::number(ATotal - AChecked);
    default:
        return {};
    }
}

TNoteCheckLayout TResultVM::DefaultLayout(const IPrefReader* APrefs) {
    // Without a preference reader the stored value counts as 0.
    const int pref = APrefs ? APrefs->GetInt(QStringLiteral("Pref.Ergonomics.ProgressLayout"), 0) : 0;
    // The stored preference counts from zero, one below the layout's enum value.
    const int layout = pref + 1;
    // A stored value out of range would make every row's progress vanish without a word.
    return layout >= nclNotVisible && layout <= nclRemaining ? TNoteCheckLayout(layout) : nclNumbers;
}

QString TResultVM::TypePicture(bool AResearch, bool AResource, TResFileType AType) {
    // The research icon wins over the note's kind. Unknown and HTML resources get the web icon,
    // the same split that Passes uses for its web button.
    if (AResearch)
        return QStringLiteral("FavSelected");
    if (!AResource || AType == VqFileTypes::ftNote)
        return QStringLiteral("IconNote");
    if (AType == VqFileTypes::ftUnknown || AType == VqFileTypes::ftHTML)
        return QStringLiteral("IconURL");
    return QStringLiteral("IconFile");
}

namespace {

// The ASCII characters that are neither letters nor digits, in the order they sort: each one's
// key unit is its place here plus one, below every digit and letter.
constexpr char CPunctuationOrder[] = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

struct TAsciiKeys {
    // One key unit per ASCII code. The entries left at 0 are the digits, which AppendTitleKey
    // handles before looking here.
    char16_t Unit[128] = {};
    constexpr TAsciiKeys() {
        // Control characters sort first of all.
        for (int c = 0; c < 32; ++c)
            Unit[c] = 1;
        Unit[127] = 1;
        for (int i = 0; CPunctuationOrder[i] != 0; ++i)
            Unit[int(CPunctuationOrder[i])] = char16_t(i + 2);
        for (int c = 'a'; c <= 'z'; ++c)
            Unit[c] = char16_t(c);
        for (int c = 'A'; c <= 'Z'; ++c)
            Unit[c] = char16_t(c - 'A' + 'a');
    }
};
constexpr TAsciiKeys CAsciiKeys;
// The highest punctuation unit must stay below the '0' unit that marks a number. Numbers then sort
// after punctuation and, since letters keep their lowercase codes, before letters.
static_assert(sizeof(CPunctuationOrder) - 1 + 2 < '0', "punctuation must sort below the digits");

bool IsDigit(char16_t AChar) {
    return AChar >= u'0' && AChar <= u'9';
}

void AppendCodePoint(char32_t ACode, std::u16string& AKey) {
    // Code points beyond 0xFFFF go in as a surrogate pair, keeping the key a plain UTF-16 string
    // that std::u16string can compare.
    if (ACode > 0xFFFF) {
        AKey.push_back(char16_t(QChar::highSurrogate(ACode)));
        AKey.push_back(char16_t(QChar::lowSurrogate(ACode)));
    } else {
        AKey.push_back(char16_t(ACode));
    }
}

} // namespace

// Keys are compared as plain u16 strings by SortRows. ASCII goes through CAsciiKeys and numbers go
// in by length, then digits. Other characters lose their combining marks, are decomposed
// recursively and are case-folded.
void TResultVM::AppendTitleKey(QStringView ATitle, std::u16string& AKey) {
    const char16_t* p = ATitle.utf16();
    const qsizetype n = ATitle.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = p[i];
        if (IsDigit(c)) {
            // A number: the count of its digits without leading zeros, then those digits, so that
            // a longer number sorts after a shorter one and equal lengths compare digit by digit.
            qsizetype end = i;
            while (end < n && IsDigit(p[end]))
                ++end;
            qsizetype first = i;
            // Stops before the last digit, so a run of zeros keeps one: "000" keys as length 1,
            // then "0".
            while (first < end - 1 && p[first] == u'0')
                ++first;
            AKey.push_back(u'0');
            // "a9" keys as 'a', '0', 1, '9' and "a10" as 'a', '0', 2, '1', '0', so the length unit
            // puts a9 first. "007" and "7" give the same key. The length is capped to fit one
            // unit.
            AKey.push_back(char16_t(std::min<qsizetype>(end - first, 0xFFFF)));
            AKey.append(p + first, p + end);
            i = end;
            continue;
        }
        if (c < 0x80) {
            AKey.push_back(CAsciiKeys.Unit[c]);
            ++i;
            continue;
        }
        char32_t code = c;
        // An unpaired surrogate is kept as its own code and goes through the rules below like any
        // character.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            code = QChar::surrogateToUcs4(c, p[i + 1]);
            i += 2;
        } else {
            ++i;
        }
        // Combining marks add nothing, so "é" written as "e" plus an accent keys as "e".
        switch (QChar::category(code)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            continue; // accents
        default:
            break;
        }
        switch (QChar::decompositionTag(code)) {
        case QChar::Canonical:
        case QChar::Compat:
        case QChar::Font:
        case QChar::Wide:
        case QChar::Narrow:
            // "é" is "e" and an accent, "ﬁ" is "fi", a full-width "Ａ" an "A".
            AppendTitleKey(QChar::decomposition(code), AKey);
            continue;
        default:
            break;
        }
        // Case folding makes non-ASCII letters compare without regard to case, as the table does
        // for ASCII.
        AppendCodePoint(QChar::toCaseFolded(code), AKey);
    }
}

// --- TNoteResultSource --------------------------------------------------------------------------

bool TNoteResultSource::HitFacts(std::uint64_t AKey, TResultHitFacts& AFacts) const {
    // False when the manager has no such note. SetHits then drops the hit, and RefreshNode treats
    // it as hidden.
    TNote::Ptr note = FNotes.Note(AKey);
    if (!note)
        return false;
    AFacts.Visible = note->IsVisible();
    AFacts.Resource = note->IsResource();
    AFacts.Element = note->IsElement();
    AFacts.FileType = note->ResourceFileType();
    AFacts.UpdatedOn = note->DocUpdatedOn();
    return true;
}

QString TNoteResultSource::Title(std::uint64_t AKey) const {
    TNote::Ptr note = FNotes.Note(AKey);
    return note ? note->DisplayName() : QString();
}

void TNoteResultSource::RowInfo(std::uint64_t AKey, TNoteCheckLayout ADefaultLayout,
                                TResultRowInfo& AInfo) const {
    TNote::Ptr note = FNotes.Note(AKey);
    // Throws, unlike HitFacts; RowAt catches this and shows the row as failed.
    if (!note)
        throw EvqError("The note is no longer loaded");
    AInfo.Key = AKey;
    AInfo.Name = note->DisplayName();
    AInfo.Resource = note->IsResource();
    AInfo.Element = note->IsElement();
    AInfo.CreatedOn = note->DocCreatedOn();
    AInfo.UpdatedOn = note->DocUpdatedOn();
    // The row's icon depends on which note is the research note, so changing it needs the previous
    // research note's row refreshed as well.
    TNote::Ptr research = FNotes.GetResearchNote();
    AInfo.Picture = TResultVM::TypePicture(research && research->Key() == AKey, note->IsResource(),
                                           note->ResourceFileType());
    // TagColor keeps its default when the note has no primary tag.
    if (TTag::Ptr primary = note->PrimaryTag())
        AInfo.TagColor = primary->GetColor();
    // The note's own layout may be nclDefault, which StatsText resolves with ADefaultLayout.
    AInfo.StatsText = TResultVM::StatsText(note->LayoutCheckedItems(), ADefaultLayout,
                                           note->CheckedDocItems(), note->TotalDocItem());
    AInfo.Infos = note->NoteInfos();
}

// --- TResultListModel ---------------------------------------------------------------------------

TResultListModel::TResultListModel(const IResultNoteSource& ASource, QObject* AParent)
    : QAbstractListModel(AParent), FSource(ASource) {
    FCountLine = t(QStringLiteral("Waiting for a query"));
}

TResultListModel::~TResultListModel() = default;

bool TResultListModel::Passes(int AFilters, const TResultHitFacts& AFacts) {
    // A hidden hit is never listed, whatever the filters.
    if (!AFacts.Visible)
        return false;
    // No filter button set lists everything visible.
    if ((AFilters & dfAll) == 0)
        return true;
    // A resource whose file type is a note counts as a written note. Unknown and HTML resources
    // follow the web button, and any other type the files button.
    if (AFacts.Resource && AFacts.FileType != VqFileTypes::ftNote) {
        if (AFacts.FileType == VqFileTypes::ftUnknown || AFacts.FileType == VqFileTypes::ftHTML)
            return (AFilters & dfWeb) != 0;
        return (AFilters & dfFiles) != 0;
    }
    // A written note: an element (a part of another note) follows the elements button, so that
    // "elements" alone lists the parts and nothing else; any other written note the notes button.
    if (AFacts.Element)
        return (AFilters & dfElements) != 0;
    return (AFilters & dfNotes) != 0;
}

void TResultListModel::SetHits(const std::vector<TSearchHit>& AHits, const TSearchResultCounts& ACounts) {
    beginResetModel();
    FHits.clear();
    FHits.reserve(AHits.size());
    for (const TSearchHit& h : AHits) {
        // The rating is kept for the relevance sort; the facts are filled below.
        THit hit{h.Key, h.Rating, {}};
        if (h.Known) {
            // The search has just read the note: looking it up again would double the cost of a
            // result of every note.
            hit.Facts.Visible = h.Visible;
            hit.Facts.Resource = h.FileType != VqFileTypes::ftNote;
            hit.Facts.Element = h.Element;
            hit.Facts.FileType = h.FileType;
            hit.Facts.UpdatedOn = h.UpdatedOn;
        } else if (!FSource.HitFacts(h.Key, hit.Facts)) {
            // A hit whose note cannot be found is dropped, not listed as an empty row.
            continue;
        }
        FHits.push_back(hit);
    }
    FInfos.clear();
    // FInfos must stay index-aligned with FHits. Its null entries make each row's details build
    // when the row is first shown.
    FInfos.resize(FHits.size());
    // The title keys belong to the old hits.
    ForgetTitleKeys();
    FCounts = ACounts;
    FHasResult = true;
    Rebuild();
    endResetModel();
    // Set after the reset, so listeners read the new counts with the new rows.
    SetCountLine(FCounts.Line());
}

void TResultListModel::SetHits(const std::vector<TSearchHit>& AHits) {
    // Counts only visible hits whose note is loaded, classified by kind the same way AddResult and
    // RemoveResults do.
    TSearchResultCounts counts;
    for (const TSearchHit& h : AHits) {
        TResultHitFacts facts;
        if (FSource.HitFacts(h.Key, facts) && facts.Visible)
            counts.Add(facts.Resource ? facts.FileType : VqFileTypes::ftNote);
    }
    SetHits(AHits, counts);
}

void TResultListModel::Clear() {
    beginResetModel();
    FHits.clear();
    FRows.clear();
    FInfos.clear();
    ForgetTitleKeys();
    FCounts = {};
    FHasResult = false;
    endResetModel();
    SetCountLine(t(QStringLiteral("Waiting for a query")));
}

void TResultListModel::SetError(const QString& AError) {
    SetCountLine(t(AError));
}

void TResultListModel::AddResult(std::uint64_t AKey, bool AAtTop) {
    // A key already in FHits, even one filtered out of view, is not added again.
    for (const THit& h : FHits)
        if (h.Key == AKey)
            return;
    THit hit{AKey, 0, {}};
    // A note that is not loaded or is hidden is not added.
    if (!FSource.HitFacts(AKey, hit.Facts) || !hit.Facts.Visible)
        return;
    beginResetModel();
    // FHits and FInfos get the new entry at the same place, keeping them aligned.
    FHits.insert(AAtTop ? FHits.begin() : FHits.end(), hit);
    FInfos.insert(AAtTop ? FInfos.begin() : FInfos.end(), nullptr);
    ForgetTitleKeys();
    FCounts.Add(hit.Facts.Resource ? hit.Facts.FileType : VqFileTypes::ftNote);
    FHasResult = true;
    Rebuild();
    endResetModel();
    SetCountLine(FCounts.Line());
}

void TResultListModel::AddResults(const std::vector<std::uint64_t>& AKeys, bool AAtTop) {
    // One reset for all of them: a reset a note would lay the whole list out again each time.
    std::unordered_set<std::uint64_t> have;
    // have starts with the listed keys, so both old keys and repeats within AKeys are skipped.
    // With 9 already listed, {5, 5, 9} adds one hit, for 5.
    have.reserve(FHits.size() + AKeys.size());
    for (const THit& h : FHits)
        have.insert(h.Key);
    std::vector<THit> added;
    for (std::uint64_t k : AKeys) {
        if (!have.insert(k).second)
            continue;
        THit hit{k, 0, {}};
        if (FSource.HitFacts(k, hit.Facts) && hit.Facts.Visible)
            added.push_back(hit);
    }
    if (added.empty())
        return;
    beginResetModel();
    const std::size_t at = AAtTop ? 0 : FHits.size();
    // The new hits go in as one block, in AKeys order, at the top or at the end.
    FHits.insert(FHits.begin() + std::ptrdiff_t(at), added.begin(), added.end());
    // Null slots, one per new hit, keep FInfos aligned with FHits.
    std::vector<std::unique_ptr<TResultRowInfo>> noRows(added.size()); // made when first shown
    FInfos.insert(FInfos.begin() + std::ptrdiff_t(at), std::make_move_iterator(noRows.begin()),
                  std::make_move_iterator(noRows.end()));
    FTitleKeys.clear();
    for (const THit& h : added)
        FCounts.Add(h.Facts.Resource ? h.Facts.FileType : VqFileTypes::ftNote);
    FHasResult = true;
    Rebuild();
    endResetModel();
    SetCountLine(FCounts.Line());
}

// A linear search; a key not in FHits does nothing.
void TResultListModel::RefreshNode(std::uint64_t AKey) {
    for (std::size_t i = 0; i < FHits.size(); ++i) {
        if (FHits[i].Key != AKey)
            continue;
        // Dropping the cached details makes the next display read the note again.
        FInfos[i].reset();
        TResultHitFacts facts;
        const bool loaded = FSource.HitFacts(AKey, facts);
        // A note no longer loaded is treated as hidden: it leaves the view but keeps its place in
        // FHits.
        if (!loaded)
            facts.Visible = false;
        const bool wasListed = Passes(FFilters, FHits[i].Facts);
        FHits[i].Facts = facts;
        // A full relist happens when the row enters or leaves the view, or under any sort, since a
        // changed title or date may move it. Otherwise only the row repaints; a hit hidden before
        // and after has no row, and no signal is sent.
        if (wasListed != Passes(FFilters, facts) || FSort != rsList) {
            ForgetTitleKeys();
            beginResetModel();
            Rebuild();
            endResetModel();
        } else if (int row = RowOfKey(AKey); row >= 0) {
            Q_EMIT dataChanged(index(row), index(row));
        }
        return;
    }
}

void TResultListModel::RefreshNodes(const std::vector<std::uint64_t>& AKeys) {
    // Below four keys, each is refreshed alone, each walking FHits once.
    if (AKeys.size() < 4) {
        for (std::uint64_t k : AKeys)
            RefreshNode(k);
        return;
    }
    // Many notes (an action on a large selection): one pass and at most one reset, where a
    // refresh each would walk the whole list per note.
    const std::unordered_set<std::uint64_t> keys(AKeys.begin(), AKeys.end());
    // Any sort but list order relists, as in RefreshNode.
    bool relist = FSort != rsList;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < FHits.size(); ++i) {
        if (!keys.count(FHits[i].Key))
            continue;
        FInfos[i].reset();
        TResultHitFacts facts;
        if (!FSource.HitFacts(FHits[i].Key, facts))
            facts.Visible = false;
        // The old facts are compared with the new ones before being overwritten.
        if (Passes(FFilters, FHits[i].Facts) != Passes(FFilters, facts))
            relist = true;
        FHits[i].Facts = facts;
        changed.push_back(i);
    }
    if (changed.empty())
        return;
    if (relist) {
        FTitleKeys.clear();
        beginResetModel();
        Rebuild();
        endResetModel();
        return;
    }
    // The rows stay where they are: one change signal over the rows they span.
    std::vector<int> rowOfHit(FHits.size(), -1);
    for (std::size_t r = 0; r < FRows.size(); ++r)
        rowOfHit[std::size_t(FRows[r])] = int(r);
    int first = -1, last = -1;
    for (std::size_t i : changed)
        if (const int r = rowOfHit[i]; r >= 0) {
            // The signal spans from the lowest to the highest changed row, taking in the unchanged
            // rows between: changes in rows 3 and 40 signal rows 3 to 40.
            first = first < 0 ? r : std::min(first, r);
            last = std::max(last, r);
        }
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
}

void TResultListModel::RemoveResults(const std::vector<std::uint64_t>& AKeys) {
    if (AKeys.empty())
        return;
    const std::unordered_set<std::uint64_t> keys(AKeys.begin(), AKeys.end());
    // If none of the keys is listed, there is no reset and the counts stay as they are.
    if (std::none_of(FHits.begin(), FHits.end(), [&](const THit& AHit) { return keys.count(AHit.Key) != 0; }))
        return;
    beginResetModel();
    // Compaction in place: out is the next slot for a kept hit. FInfos moves in step, so cached
    // details follow their hits.
    std::size_t out = 0;
    for (std::size_t i = 0; i < FHits.size(); ++i) {
        if (keys.count(FHits[i].Key)) {
            // Counted as the result counted it: by the note's kind.
            const TResultHitFacts& f = FHits[i].Facts;
            const TResFileType type = f.Resource ? f.FileType : VqFileTypes::ftNote;
            TSearchResultCounts one;
            one.Add(type);
            // Each count is lowered by what Add raised for that kind, floored at zero.
            FCounts.Total = std::max(0, FCounts.Total - one.Total);
            FCounts.Notes = std::max(0, FCounts.Notes - one.Notes);
            FCounts.WebPages = std::max(0, FCounts.WebPages - one.WebPages);
            FCounts.Documents = std::max(0, FCounts.Documents - one.Documents);
            continue;
        }
        if (out != i) {
            FHits[out] = FHits[i];
            FInfos[out] = std::move(FInfos[i]);
        }
        ++out;
    }
    FHits.resize(out);
    FInfos.resize(out);
    FTitleKeys.clear();
    Rebuild();
    endResetModel();
    SetCountLine(FCounts.Line());
}

QByteArray TResultListModel::EncodeKeys(const std::vector<std::uint64_t>& AKeys) {
    QByteArray out;
    for (std::uint64_t k : AKeys) {
        // Decimal text, one key per line: {12, 7} encodes as "12\n7\n".
        out += QByteArray::number(qulonglong(k));
        out += '\n';
    }
    return out;
}

std::vector<std::uint64_t> TResultListModel::DecodeKeys(const QByteArray& AData) {
    std::vector<std::uint64_t> keys;
    for (const QByteArray& line : AData.split('\n')) {
        bool ok = false;
        // Lines that do not parse, such as the empty one after the last newline, are dropped, as
        // is key 0: "12\n7\n" decodes to {12, 7}.
        const qulonglong k = line.trimmed().toULongLong(&ok);
        if (ok && k != 0)
            keys.push_back(k);
    }
    return keys;
}

Qt::ItemFlags TResultListModel::flags(const QModelIndex& AIndex) const {
    Qt::ItemFlags f = QAbstractListModel::flags(AIndex);
    // Only real rows can be dragged.
    if (AIndex.isValid())
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList TResultListModel::mimeTypes() const {
    return {NoteKeysMime};
}

QMimeData* TResultListModel::mimeData(const QModelIndexList& AIndexes) const {
    std::vector<std::uint64_t> keys;
    std::vector<int> rows;
    for (const QModelIndex& i : AIndexes)
        if (i.isValid() && i.row() < int(FRows.size()))
            rows.push_back(i.row());
    // In list order, each once: the selection gives its rows in the order they were picked.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows)
        keys.push_back(KeyAt(r));
    // Without a valid row there is no drag data, and null is returned.
    if (keys.empty())
        return nullptr;
    auto* data = new QMimeData();
    data->setData(NoteKeysMime, EncodeKeys(keys));
    return data;
}

void TResultListModel::SetFilters(int AFilters) {
    // Unchanged filters cost no reset.
    if (AFilters == FFilters)
        return;
    beginResetModel();
    FFilters = AFilters;
    Rebuild();
    endResetModel();
}

void TResultListModel::SetSort(TSort ASort) {
    // Always resets, even when the sort is unchanged.
    beginResetModel();
    FSort = ASort;
    Rebuild();
    endResetModel();
}

void TResultListModel::Rebuild() {
    FRows.clear();
    FRows.reserve(FHits.size());
    // FRows starts as the passing hits in FHits order, which is all that rsList keeps.
    for (std::size_t i = 0; i < FHits.size(); ++i)
        if (Passes(FFilters, FHits[i].Facts))
            FRows.push_back(int(i));
    SortRows();
}

void TResultListModel::SortRows() {
    // The key as tiebreak gives a total order, so equal titles, dates or ratings always come out
    // the same way.
    auto byKey = [this](int A, int B) {
        return FHits[std::size_t(A)].Key < FHits[std::size_t(B)].Key;
    };
    switch (FSort) {
    case rsList:
        return;
    case rsTitle: {
        // MakeTitleKeys builds the keys only when they are missing.
        MakeTitleKeys();
        // The first four units of each key as one number settle most comparisons without
        // leaving the array being sorted.
        struct TEntry {
            std::uint64_t Prefix;
            int Hit;
        };
        std::vector<TEntry> entries;
        entries.reserve(FRows.size());
        for (int i : FRows) {
            const std::size_t from = FTitleStart[std::size_t(i)], to = FTitleStart[std::size_t(i) + 1];
            std::uint64_t prefix = 0;
            for (std::size_t k = 0; k < 4; ++k)
                prefix = (prefix << 16) | (from + k < to ? FTitleKeys[from + k] : 0u);
            entries.push_back({prefix, i});
        }
        const std::u16string_view keys(FTitleKeys);
        std::sort(entries.begin(), entries.end(), [&](const TEntry& A, const TEntry& B) {
            if (A.Prefix != B.Prefix)
                return A.Prefix < B.Prefix;
            const auto a = std::size_t(A.Hit), b = std::size_t(B.Hit);
            const int c = keys.substr(FTitleStart[a], FTitleStart[a + 1] - FTitleStart[a])
                              .compare(keys.substr(FTitleStart[b], FTitleStart[b + 1] - FTitleStart[b]));
            // Full keys are compared only when the prefixes tie, and equal keys fall back to the
            // note key.
            return c != 0 ? c < 0 : byKey(A.Hit, B.Hit);
        });
        for (std::size_t r = 0; r < entries.size(); ++r)
            FRows[r] = entries[r].Hit;
        return;
    }
    case rsDate:
        std::sort(FRows.begin(), FRows.end(), [&](int A, int B) {
            const double a = FHits[std::size_t(A)].Facts.UpdatedOn, b = FHits[std::size_t(B)].Facts.UpdatedOn;
            // Newest update first.
            return a != b ? a > b : byKey(A, B);
        });
        return;
    case rsRelevance:
        std::sort(FRows.begin(), FRows.end(), [&](int A, int B) {
            const float a = FHits[std::size_t(A)].Rating, b = FHits[std::size_t(B)].Rating;
            // Highest rating first.
            return a != b ? a > b : byKey(A, B);
        });
        return;
    }
}

void TResultListModel::MakeTitleKeys() {
    // The keys count as built when FTitleStart holds one start per hit plus the final end offset.
    if (FTitleStart.size() == FHits.size() + 1)
        return;
    ForgetTitleKeys();
    FTitleStart.reserve(FHits.size() + 1);
    // The reserve assumes about 24 units per title.
    FTitleKeys.reserve(FHits.size() * 24);
    FTitleStart.push_back(0);
    for (const THit& h : FHits) {
        TResultVM::AppendTitleKey(FSource.Title(h.Key), FTitleKeys);
        // Hit i's key runs from FTitleStart[i] to FTitleStart[i + 1].
        FTitleStart.push_back(std::uint32_t(FTitleKeys.size()));
    }
}

void TResultListModel::ForgetTitleKeys() {
    FTitleKeys.clear();
    FTitleStart.clear();
}

void TResultListModel::SetCountLine(const QString& ALine) {
    FCountLine = ALine;
    // Emitted on each call, even with unchanged text.
    Q_EMIT CountLineChanged(FCountLine);
}

std::uint64_t TResultListModel::KeyAt(int ARow) const {
    // 0 for a row out of range, the same "no note" the actions use.
    if (ARow < 0 || ARow >= int(FRows.size()))
        return 0;
    return FHits[std::size_t(FRows[std::size_t(ARow)])].Key;
}

int TResultListModel::RowOfKey(std::uint64_t AKey) const {
    // A linear search over visible rows; a hit filtered out of view gives -1.
    for (std::size_t r = 0; r < FRows.size(); ++r)
        if (FHits[std::size_t(FRows[r])].Key == AKey)
            return int(r);
    return -1;
}

std::vector<std::uint64_t> TResultListModel::Keys() const {
    std::vector<std::uint64_t> keys;
    keys.reserve(FRows.size());
    for (int i : FRows)
        keys.push_back(FHits[std::size_t(i)].Key);
    return keys;
}

const TResultRowInfo* TResultListModel::RowAt(int ARow) const {
    if (ARow < 0 || ARow >= int(FRows.size()))
        return nullptr;
    const std::size_t i = std::size_t(FRows[std::size_t(ARow)]);
    // Built on first request and kept until RefreshNode, RefreshNodes or a new result clears the
    // slot.
    if (!FInfos[i]) {
        auto info = std::make_unique<TResultRowInfo>();
        try {
            FSource.RowInfo(FHits[i].Key, FDefaultLayout, *info);
        } catch (const std::exception&) {
            // A note that cannot be read still has its row: a failure while a row is styled must
            // never reach the painting of the list.
            const std::uint64_t key = FHits[i].Key;
            *info = TResultRowInfo{};
            // The fallback row keeps its key and is marked Failed. Its name is the title when that
            // can still be read, else empty.
            info->Key = key;
            info->Failed = true;
            try {
                info->Name = FSource.Title(key);
            } catch (const std::exception&) {
            }
        }
        FInfos[i] = std::move(info);
    }
    return FInfos[i].get();
}

int TResultListModel::rowCount(const QModelIndex& AParent) const {
    // A flat list: no index has children.
    return AParent.isValid() ? 0 : int(FRows.size());
}

QVariant TResultListModel::data(const QModelIndex& AIndex, int ARole) const {
    if (!AIndex.isValid() || AIndex.row() >= int(FRows.size()))
        return {};
    const THit& hit = FHits[std::size_t(FRows[std::size_t(AIndex.row())])];
    switch (ARole) {
    case KeyRole:
        return QVariant::fromValue<qulonglong>(hit.Key);
    case RatingRole:
        return hit.Rating;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: {
        // The name, tooltip and accessible text all come from the cached row details, which this
        // first request builds.
        const TResultRowInfo* info = RowAt(AIndex.row());
        return info ? info->Name : QString();
    }
    default:
        return {};
    }
}
