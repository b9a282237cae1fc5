/*
 * Runs spell checking of queued paragraphs on one worker thread. SpellCheck wraps a paragraph in a
 * job, pushes it and wakes the worker. Execute pops jobs until FStop is set, and RunJob loads the
 * job's dictionary when it differs from the loaded one, checks the text and posts the proposals to
 * the message pump. CustomWords reads "Custom.dic", so each load gives the new dictionary the
 * user's words. AddToCustomDictionary adds a word to the loaded dictionary and writes it into that
 * file.
 */
#include "spell/SpellCheckSvc.h"

#include "core/TextDecode.h"
#include "platform/System.h"
#include "spell/SpellWords.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <chrono>

// Each rejected word becomes a proposal with its position, its length and its suggestions joined
// by ';', e.g. "teh" at 4 gives {4, 3, "the;tea"}.
bool VqSpellCheckText(THunspell& ADict, QStringView AText, std::vector<TSpellCheckProposal>& AProposals,
                      const std::atomic<bool>* AStop) {
    return VqSpellWords::ForEachWord(
        AText,
        [&](int AFromPos, int ALength) {
            const QString word = AText.mid(AFromPos, ALength).toString();
            try {
                if (ADict.IsSpeltCorrectly(word))
                    return;
                AProposals.push_back({AFromPos, ALength, ADict.GetSuggestions(word).join(QLatin1Char(';'))});
            } catch (const std::exception&) {
                // The word is left unmarked rather than the paragraph unchecked.
            }
        },
        AStop);
}

// ---------------------------------------------------------------------------------------------
// TSpellCheckThread

TSpellCheckThread::TSpellCheckThread(TSpellCheckMgr& AOwner) : FHunspell(AOwner) {}

TSpellCheckThread::~TSpellCheckThread() {
    // Execute returns only once FStop is set, so the owner sets it before this runs.
    if (FThread.joinable())
        FThread.join();
}

void TSpellCheckThread::Start() {
    FThread = std::thread([this] {
        TvqSystem::SetCurrentThreadName(QStringLiteral("SpellCheckerThread"));
        Execute();
    });
}

void TSpellCheckThread::Execute() {
    TSpellCheckMgr& mgr = FHunspell;
    using TQueue = decltype(mgr.FQueue);
    // FStop is checked between jobs. Within a job it is passed to VqSpellCheckText, so a long
    // paragraph stops early.
    while (!mgr.FStop.load()) {
        std::unique_ptr<TSpellCheckJob> job;
        const int rc = mgr.FQueue.PopItem(job);
        // Nothing arrived within the queue's own time-out, so FStop is checked again.
        if (rc == TQueue::jqTimeout)
            continue;
        if (rc == TQueue::jqFullOrEmpty) {
            // Woken by a push or by the stop; the time-out only bounds a missed wake.
            std::unique_lock lock(mgr.FWakeLock);
            mgr.FWake.wait_for(lock, std::chrono::milliseconds(TSpellCheckMgr::QueueTimeoutMs),
                               [&] { return mgr.FStop.load() || mgr.FQueue.Count() > 0; });
            continue;
        }
        // Counted before the run, so JobsStarted includes the job in progress.
        mgr.FJobsStarted.fetch_add(1);
        if (!RunJob(*job))
            mgr.FJobsFailed.fetch_add(1);
    }
}

bool TSpellCheckThread::RunJob(TSpellCheckJob& AJob) {
    TSpellCheckMgr& mgr = FHunspell;
    try {
        // What is loaded is asked of the dictionary itself, so a load that failed (the previous
        // dictionary stays) or one made on another thread is never mistaken for this one.
        if (!mgr.IsLoaded() || THunspell::DictionaryFileOf(AJob.FDict) != mgr.DictionaryPath())
            mgr.LoadDictionary(AJob.FDict);
        // The result records the note, paragraph number and text of the job it answers.
        auto result = std::make_unique<TSpellCheckResults>(AJob.FNoteID, AJob.FParaNo, AJob.FText);
        // A paragraph left half-checked at shutdown has no one to go to.
        if (!VqSpellCheckText(mgr, AJob.FText, result->ProposalList, &mgr.FStop))
            return false;
        mgr.FPump.PostMessage(VqMsgSpellCheckResults, std::move(result));
        return true;
    } catch (const std::exception&) {
        // A failed load or any other exception ends the job without a result; the worker goes on
        // with the next job.
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// TSpellCheckMgr

TSpellCheckMgr::TSpellCheckMgr(TvqMessagePump& APump, QString ADictFolder)
    : FPump(APump), FDictFolder(std::move(ADictFolder)),
      FQueue(QueueCapacity, QueueTimeoutMs, QueueTimeoutMs) {
    // Started last, once every member it reads is constructed.
    FThread = std::make_unique<TSpellCheckThread>(*this);
    FThread->Start();
}

TSpellCheckMgr::~TSpellCheckMgr() {
    // Set before the wake, so the worker's wait predicate sees it.
    FStop.store(true);
    { std::lock_guard lock(FWakeLock); }
    FWake.notify_all();
    // Joins the worker. The queue is drained only afterwards, when nothing else pops from it.
    FThread.reset();
    std::unique_ptr<TSpellCheckJob> job;
    while (FQueue.PopItem(job) == decltype(FQueue)::jqOK)
        job.reset();
}

bool TSpellCheckMgr::SpellCheck(std::int32_t AParaNo, const QString& AText, const QString& ADictPath,
                                std::uint64_t ANoteID) {
    // Returns false without queuing when the checker is switched off or no dictionary is named.
    if (!IsActive() || ADictPath.isEmpty())
        return false;
    auto job = std::make_unique<TSpellCheckJob>();
    job->FNoteID = ANoteID;
    job->FParaNo = AParaNo;
    job->FText = AText;
    job->FDict = ADictPath;
    // Tries up to PushAttempts times; false means the job was not queued.
    for (int attempt = 0; attempt < PushAttempts; ++attempt) {
        if (FQueue.PushItem(job) == decltype(FQueue)::jqOK) {
            { std::lock_guard lock(FWakeLock); }
            FWake.notify_all();
            return true;
        }
    }
    return false;
}

QString TSpellCheckMgr::CustomDictionaryPath() const {
    return QDir(FDictFolder).filePath(CustomDictionaryName);
}

bool TSpellCheckMgr::ReadCustomDictionary(const QString& APath, QStringList& AWords) {
    AWords.clear();
    QFile file(APath);
    // A missing file is an empty list, not an error, so the first added word creates it.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = VqText::DecodeUtf8OrWindows1252(file.readAll());
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Handles files with CRLF line ends.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            AWords.append(line.toString());
    }
    return true;
}

bool TSpellCheckMgr::InsertCustomWord(QStringList& AWords, const QString& AWord) {
    qsizetype at = AWords.size();
    for (qsizetype i = 0; i < AWords.size(); ++i) {
        if (AWords[i].compare(AWord, Qt::CaseInsensitive) == 0)
            return false;
        // The position is the first line greater in ordinal, case-sensitive order, and the loop
        // runs to the end to look for a case-insensitive duplicate. Example: "Bob" goes before
        // "cat" in "Apple", "cat", since 'c' sorts after 'B'. Inserting "apple" returns false.
        if (at == AWords.size() && AWords[i].compare(AWord, Qt::CaseSensitive) > 0)
            at = i;
    }
    AWords.insert(at, AWord);
    return true;
}

QStringList TSpellCheckMgr::CustomWords() {
    QStringList words;
    // A file that cannot be read yields no words, so the dictionary still loads without them.
    ReadCustomDictionary(CustomDictionaryPath(), words);
    return words;
}

void TSpellCheckMgr::AddToCustomDictionary(const QString& AWord) {
    // Held across both steps, so a dictionary loading meanwhile gets the word either from the
    // file or from this call.
    std::lock_guard words(FWordsLock);
    // Raises before the file is touched, so a refused word is not written to it.
    AddCustomWord(AWord);
    const QString path = CustomDictionaryPath();
    QStringList list;
    // Written back whole: a list that cannot be read must not be replaced by this one word.
    if (!ReadCustomDictionary(path, list))
        throw EHunspellError(QStringLiteral("Could not read the custom dictionary %s"), path);
    // The word is already present ignoring case, so the file is left as it is.
    if (!InsertCustomWord(list, AWord))
        return;
    QByteArray data;
    for (const QString& w : list)
        data += w.toUtf8() + '\n';
    QSaveFile file(path);
    // The folder is created if needed. Any failing step, including a short write, raises before
    // commit, so the previous file stays.
    if (!QDir().mkpath(FDictFolder) || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() ||
        !file.commit())
        throw EHunspellError(QStringLiteral("Could not save the custom dictionary %s"), path);
}
