#pragma once

// The read side of the index database, on the user-interface thread's own connection.
//
//   TSQLiteDAL dal; dal.SetDatabaseName(indexPath); dal.SetSeqTableName("vqm_seq");
//   TIndexMgr mgr(dal);
//   mgr.CreateDefaultDBObjects();              // once at start-up
//   QStringList terms = mgr.TopNoteTermsByFocus(noteKey);   // "term=0.5" lines
//   auto similar = mgr.SimilarNotes(noteKey);                // (key, distance), nearest first
//   auto tags = mgr.AutomaticClassification(noteKey, 10, isLoadedTag);
//
// Every term is bound as a parameter; numbers are bound, never printed into the statement.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class IPrefReader;
class TSQLiteDAL;

struct TKNNResult {
    uint64_t NoteID = 0;
    int32_t Distance = 0;
    bool operator==(const TKNNResult&) const = default;
};

struct TTermStats {
    QString Term;
    int32_t Weight = 0;
    double Focus = 0.0;
};

struct TTagScore {
    uint64_t TagID = 0;
    double Score = 0.0;
};

class TIndexMgr {
public:
    static constexpr float DefaultDistanceFactor = 1.4f;
    static constexpr int SimilarNotesMax = 30;

    explicit TIndexMgr(TSQLiteDAL& ADAL);

    TSQLiteDAL& DAL() { return FDAL; }
    void CreateDefaultDBObjects();
    void ExecCmd(const QString& ASQL);
    QStringList ExecQueryListValue(const QString& ASQL);

    // The keys of the notes and of the tags that have rows in the index.
    std::vector<uint64_t> IndexedNoteIDs();
    std::vector<uint64_t> IndexedTagIDs();

    QStringList TopNoteTermsByFocus(uint64_t ANoteID);
    QStringList TopNoteTermsByWeight(uint64_t ANoteID);
    QStringList TopNoteTermsByWeightMinFocus(uint64_t ANoteID, double AMinFocus);
    QStringList TopTagTermsByFocus(uint64_t ATagID);

    // The focus of the row at rank C*P/100 from the top of all note-term rows; 0 when empty.
    // Answered from the focus index, and remembered until the index database changes.
    double FocusPercentile(int APercent);

    // Tags scored by the summed focus of the given terms, best first (ties by key).
    std::vector<TTagScore> WKNN(const QStringList& ATerms);
    // The note's 50 heaviest terms scored against the tags; AIsLoaded filters the keys (null:
    // every key), AMaxTags > 0 cuts the list.
    std::vector<uint64_t> AutomaticClassification(uint64_t ANoteID, int AMaxTags,
                                                  const std::function<bool(uint64_t)>& AIsLoaded = {});

    // ATermsText: "term=value" lines (values unused). Nearest first; ties by key.
    std::vector<TKNNResult> SimilarNotesSQL(const QStringList& ATermsText, uint64_t ANoteID);
    // The note view's command: the terms of FrequentWordsMinFocus(30, 70).
    std::vector<TKNNResult> SimilarNotes(uint64_t ANoteID);

    // The wrappers the note and the tag give the user interface.
    QStringList SignificantWords(uint64_t ANoteID, int ACount);
    QStringList FrequentWords(uint64_t ANoteID, int ACount);
    QStringList FrequentWordsMinFocus(uint64_t ANoteID, int ACount, int APercent);
    QStringList TagSignificantWords(uint64_t ATagID, int ACount);

    // The factor of the similar-notes threshold: the preference "Pref.KNN.DistanceFactorThreshold"
    // read at each search when a preference reader is set, else the value set here.
    float DistanceFactor() const;
    void SetDistanceFactor(float AValue) { FDistanceFactor = AValue; }
    void SetPrefReader(const IPrefReader* APrefs) { FPrefs = APrefs; }
    static inline const QString DistanceFactorPref = QStringLiteral("Pref.KNN.DistanceFactorThreshold");

    // The threshold of a similar-notes search for a note weighing AWeight over its terms:
    // computed from the single-precision factor and truncated (100 * 1.4 gives 139).
    static int32_t DistanceThreshold(int64_t AWeight, float AFactor);
    // The term of a "term=value" line.
    static QString TermOfLine(const QString& ALine);

    // How a similar-notes search chooses between its ways of reading (the answer is the same
    // whichever it takes; tests move these to reach each way on a small index).
    struct TSimilarTuning {
        // Posting lists this long are kept, up to CacheBytes in all, until the index changes:
        // the common terms of one note are those of many others.
        int64_t CacheMinLength = 2048;
        std::size_t CacheBytes = 48u << 20;
        // Before reading a list this long, the best candidates so far are completed by look-ups,
        // which may prove the list not worth reading.
        int64_t ProbeBefore = 4096;
        // A look-up costs about as much as reading this many postings.
        int64_t LookupCost = 12;
    };
    void SetSimilarTuning(const TSimilarTuning& ATuning) { FTuning = ATuning; }

private:
    struct TPostingList {
        std::vector<int64_t> Notes; // in the database's order of the keys
        std::vector<int32_t> Weights;
        uint64_t LastUse = 0;
        std::size_t Bytes() const { return Notes.size() * (sizeof(int64_t) + sizeof(int32_t)); }
    };
    QStringList TermLines(const char* ASQL, uint64_t AID, std::optional<double> AMinFocus = std::nullopt);
    int64_t DataVersion();
    // Drops what is remembered when the index changed. False when nothing may be remembered
    // now: inside a transaction opened by a caller, the snapshot may be older than the
    // version this reads.
    bool SyncCaches();
    const TPostingList* CachedPostings(const QString& ATerm);
    void CachePostings(const QString& ATerm, TPostingList AList);

    TSQLiteDAL& FDAL;
    float FDistanceFactor = DefaultDistanceFactor;
    const IPrefReader* FPrefs = nullptr;
    int64_t FOwnWrites = 0;
    int64_t FCacheVersion = -1;
    int64_t FCacheOwnWrites = -1;
    QHash<int, double> FPercentileCache;
    TSimilarTuning FTuning;
    QHash<QString, TPostingList> FPostings;
    std::size_t FPostingBytes = 0;
    uint64_t FPostingClock = 0;
};
