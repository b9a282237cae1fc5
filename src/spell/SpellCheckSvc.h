#pragma once

// The background spell checker: one worker thread "SpellCheckerThread" checks the paragraphs the
// editor queues and posts each result to the message pump (see SpellChecker.h).
//
//   TSpellCheckMgr speller(pump, config.DictFolder());
//   speller.SetIsActive(true);
//   speller.SpellCheck(paraNo, para->GetText(), note->DictionaryPath(), note->Key());
//
// The worker loads a dictionary when a job names another one than the loaded one; every loaded
// dictionary also receives the user's own words from "Custom.dic" in the dictionaries folder.
// A job that fails (its dictionary cannot be loaded) ends without a result; the previous
// dictionary then stays loaded.

#include "core/JobQueue.h"
#include "core/MessagePump.h"
#include "spell/Hunspell.h"
#include "spell/SpellChecker.h"

#include <QStringList>
#include <QStringView>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TSpellCheckMgr;

// One paragraph to check. Belongs to the queue until popped, then to the worker.
struct TSpellCheckJob {
    std::uint64_t FNoteID = 0;
    std::int32_t FParaNo = 0;
    QString FText;
    QString FDict; // the ".dic" file
};

// Checks AText word by word (see SpellWords.h) and appends a proposal for each word the
// dictionary rejects. A word whose check or suggestions fail is left out. Returns false when
// AStop was set before the end.
bool VqSpellCheckText(THunspell& ADict, QStringView AText, std::vector<TSpellCheckProposal>& AProposals,
                      const std::atomic<bool>* AStop = nullptr);

// The worker. A plain thread rather than a QThread: its start and end are then visible to the
// thread sanitizer, which cannot see inside Qt's own synchronisation.
class TSpellCheckThread {
public:
    explicit TSpellCheckThread(TSpellCheckMgr& AOwner);
    // Waits for the thread; the owner has told it to stop.
    ~TSpellCheckThread();
    TSpellCheckThread(const TSpellCheckThread&) = delete;
    TSpellCheckThread& operator=(const TSpellCheckThread&) = delete;

    void Start();

private:
    void Execute();
    // False when the job ended without a result.
    bool RunJob(TSpellCheckJob& AJob);

    TSpellCheckMgr& FHunspell;
    std::thread FThread;
};

class TSpellCheckMgr : public THunspell, public IvqSpellChecker {
public:
    static constexpr int QueueCapacity = 1000;
    static constexpr int QueueTimeoutMs = 200;
    static constexpr int PushAttempts = 20;
    static inline const QString CustomDictionaryName = QStringLiteral("Custom.dic");

    // Starts the worker. ADictFolder holds "Custom.dic". The checker starts switched off.
    TSpellCheckMgr(TvqMessagePump& APump, QString ADictFolder);
    // Stops the worker (it leaves the paragraph it is checking) and frees the queued jobs.
    ~TSpellCheckMgr() override;

    bool IsActive() const override { return FLibLoaded && FActive.load(); }
    void SetIsActive(bool AValue) override { FActive.store(AValue); }
    bool SpellCheck(std::int32_t AParaNo, const QString& AText, const QString& ADictPath,
                    std::uint64_t ANoteID) override;
    // Adds the word to the loaded dictionary, then to "Custom.dic" unless a line already equals
    // it ignoring case: before the first line greater in ordinal, case-sensitive order. The file
    // is replaced whole, so a crash leaves the old list or the new one.
    void AddToCustomDictionary(const QString& AWord) override;
    QString CustomDictionaryPath() const;

    // Jobs the worker has taken, and those of them that ended without a result.
    int JobsStarted() const { return FJobsStarted.load(); }
    int JobsFailed() const { return FJobsFailed.load(); }

    // The words of a "Custom.dic" file (UTF-8, or Windows-1252 when not valid UTF-8), one a
    // line, blank lines left out. False when the file exists but cannot be read.
    static bool ReadCustomDictionary(const QString& APath, QStringList& AWords);
    // Inserts AWord into the ordered list as AddToCustomDictionary does. False when a line
    // equals it ignoring case (the list is then unchanged).
    static bool InsertCustomWord(QStringList& AWords, const QString& AWord);

protected:
    QStringList CustomWords() override;

private:
    friend class TSpellCheckThread;

    TvqMessagePump& FPump;
    QString FDictFolder;
    TvqJobQueue<std::unique_ptr<TSpellCheckJob>> FQueue;
    std::unique_ptr<TSpellCheckThread> FThread;
    // The library is linked into the program, so it is always there.
    const bool FLibLoaded = true;
    std::atomic<bool> FActive{false};
    std::atomic<bool> FStop{false};
    std::mutex FWakeLock;
    std::condition_variable FWake;
    std::atomic<int> FJobsStarted{0};
    std::atomic<int> FJobsFailed{0};
};
