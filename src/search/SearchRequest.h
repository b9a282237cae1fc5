#pragma once

#include "core/Exception.h"
#include "model/ModelSvc.h"      // day counts: VqNowDays
#include "persistence/NumText.h" // VqSqlQuote: the one way texts enter the search's SQL
#include "search/SearchSources.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

enum TSpecialQuery : std::uint8_t { sqNone = 0, sqRecent = 1, sqTODO = 2 };

// A parsed query. Keywords are lower-case; a keyword holding blanks is a phrase (typed in double
// quotes) and matches notes holding all of its words.
struct TSearchRequest {
    double MaxDate = 0; // day count; 0 means no age limit
    std::vector<std::uint64_t> Tags;
    std::vector<std::uint64_t> NoteTypes;
    QStringList Keywords;
    bool OriginNote = false;
    bool OriginWeb = false;
    bool OriginFile = false;
    std::uint16_t FileTypes = 0; // bit n set: TResFileType n is wanted
    bool TagsOperatorOR = false;
    TSpecialQuery SpecialQuery = sqNone;

    bool HasFileType(int AType) const { return AType >= 0 && AType < 16 && (FileTypes & (1u << AType)); }
    void AddFileType(int AType) {
        if (AType >= 0 && AType < 16)
            FileTypes = std::uint16_t(FileTypes | (1u << AType));
    }

    // "1, 2, 3"
    QString TagsAsCommaSeparatedList() const;
    // The keywords joined by ASeparator; each an SQL literal when AQuote is set, encoded for an
    // HTTP query string when AEncode is set.
    QString KeywordsAsString(const QString& ASeparator, bool AEncode, bool AQuote) const;
};

// A query that cannot be read ("tag=abc").
class EvqSearchQueryError : public EvqError {
public:
    using EvqError::EvqError;
};

// Reads a query (see the query language in SearchSvc.h). ATags may be null: "type=" then finds
// nothing. ANow is the current time as a day count. Raises EvqSearchQueryError for a tag key that
// is not an integer; an age that is not an integer is ignored.
TSearchRequest BuildSearchRequest(const QString& AQuery, const ISearchTagSource* ATags, double ANow);

// Splits a query into items on white space; double quotes group a phrase into one item (the
// quotes are dropped). Items are trimmed and empty ones skipped.
QStringList VqSplitQueryItems(const QString& AQuery);

// The bytes of AText in UTF-8, encoded for an HTTP query string: ASCII letters, digits and
// ! $ ' ( ) * - . @ _ stay, a blank becomes "+", every other byte "%" and two lower-case hex digits.
QString VqUrlEncodeQueryWord(const QString& AText);

// The condition on DOCSTATS.TERM that matches the keywords: each keyword matches the terms that
// start with it and are at most two characters longer; keywords are alternatives; the words of a
// phrase are matched one by one (see VqKeywordHavingClause).
QString VqKeywordCondition(const QStringList& AKeywords);
// The group condition that makes a phrase need all of its words: "count(1)>0" when no keyword is
// a phrase, else a condition per keyword joined with " or ", a phrase's words joined with " and ".
QString VqKeywordHavingClause(const QStringList& AKeywords);
// The words a keyword stands for: itself, or the words of a phrase.
QStringList VqKeywordWords(const QString& AKeyword);
