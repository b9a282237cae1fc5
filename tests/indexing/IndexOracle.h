#pragma once

// The index statistics and queries computed the slow, obvious way: every statement as the
// original design states it, literals and whole-table refreshes included. Tests hold the
// program's writer and queries against it.

#include "indexing/IndexCT.h"
#include "indexing/IndexWriter.h"

class TIndexWriterRef : public IIndexWriter {
public:
    void WriteNote(TSQLiteDAL& ADAL, uint64_t ANoteID, const TTermWeights& ATerms) override;
    void WriteTag(TSQLiteDAL& ADAL, uint64_t ATagID, const std::vector<uint64_t>& ANoteIDs) override;
    void DeleteNote(TSQLiteDAL& ADAL, uint64_t ANoteID) override;
    void DeleteTag(TSQLiteDAL& ADAL, uint64_t ATagID) override;
};

class TIndexQueriesRef {
public:
    explicit TIndexQueriesRef(TSQLiteDAL& ADAL) : FDAL(ADAL) {}
    QStringList TopNoteTermsByFocus(uint64_t ANoteID);
    QStringList TopNoteTermsByWeight(uint64_t ANoteID);
    // AFullPrecision false: MinFocus printed with 15 significant digits, as first designed.
    QStringList TopNoteTermsByWeightMinFocus(uint64_t ANoteID, double AMinFocus, bool AFullPrecision);
    QStringList TopTagTermsByFocus(uint64_t ATagID);
    double FocusPercentile(int APercent);
    std::vector<TTagScore> WKNN(const QStringList& ATerms);
    std::vector<uint64_t> AutomaticClassification(uint64_t ANoteID, int AMaxTags);
    std::vector<TKNNResult> SimilarNotesSQL(const QStringList& ATermsText, uint64_t ANoteID,
                                            float AFactor = 1.4f);
    std::vector<TKNNResult> SimilarNotes(uint64_t ANoteID);

private:
    TSQLiteDAL& FDAL;
};
