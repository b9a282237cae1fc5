// The spell-check service with its real worker thread and the real message pump.

#include "spell/SpellCheckSvc.h"
#include "SpellTestUtil.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <random>

namespace {

// A copy of one delivered result, kept after the message handler returns.
struct TResult {
    std::uint64_t NoteID = 0;
    std::int32_t ParaNo = 0;
    QString Text;
    std::vector<TSpellCheckProposal> Proposals;

    // Maps each proposal's FromPos and Length back into Text, giving the misspelt words in
    // proposal order.
    QStringList Words() const {
        QStringList out;
        for (const TSpellCheckProposal& p : Proposals)
            out << Text.mid(p.FromPos, p.Length);
        return out;
    }
};

QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    // "(missing)" instead of empty bytes makes a failed open show up clearly in the comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

class SpellSvcTest : public ::testing::Test {
protected:
    // The handler records every result; OnMainThread is only ever ANDed, so it stays false once
    // any delivery ran off the application thread.
    void SetUp() override {
        Pump.SetActive(true);
        Pump.RegisterMessageHandler(VqMsgSpellCheckResults, TvqMsgHandler::Of([this](TObject* AResult) {
                                        OnMainThread =
                                            OnMainThread && QThread::currentThread() == qApp->thread();
                                        const auto* r = dynamic_cast<TSpellCheckResults*>(AResult);
                                        // A fatal assertion returns from the lambda, so an object
                                        // of the wrong type is not recorded.
                                        ASSERT_NE(r, nullptr);
                                        Results.push_back({r->NoteID, r->ParaNo, r->Text, r->ProposalList});
                                    }));
    }

    // Defaults to the temporary Dicts folder and activates the manager, without which SpellCheck
    // refuses every request.
    std::unique_ptr<TSpellCheckMgr> Start(const QString& ADictFolder = {}) {
        auto mgr = std::make_unique<TSpellCheckMgr>(Pump, ADictFolder.isEmpty() ? Dicts.path() : ADictFolder);
        mgr->SetIsActive(true);
        return mgr;
    }

    // Checks one text and returns its result.
    TResult Check(TSpellCheckMgr& AMgr, const QString& AText, const char* ADict = "small") {
        // Counting results before the request lets Check wait for exactly one more; on timeout it
        // returns an empty TResult after the EXPECT has already failed.
        const size_t before = Results.size();
        EXPECT_TRUE(AMgr.SpellCheck(0, AText, SpellFixture(ADict), 1));
        EXPECT_TRUE(WaitResults(before + 1));
        return Results.size() > before ? Results.back() : TResult{};
    }

    bool WaitResults(size_t ACount) {
        return VqWaitUntil([&] { return Results.size() >= ACount; }, 60000);
    }

    QTemporaryDir Dicts;
    TvqMessagePump Pump;
    std::vector<TResult> Results;
    bool OnMainThread = true;
};

} // namespace

TEST_F(SpellSvcTest, ParagraphComesBackOnTheMainThreadWithItsMisspeltWords) {
    auto mgr = Start();
    const QString text = QStringLiteral("Ths is a tst of l'\u00E9t\u00E9, 42 time: wrd");
    // Paragraph 3 and note 42 must come back unchanged, which identifies the argument order.
    ASSERT_TRUE(mgr->SpellCheck(3, text, SpellFixture("small"), 42));
    ASSERT_TRUE(WaitResults(1));
    const TResult& r = Results[0];
    EXPECT_TRUE(OnMainThread);
    EXPECT_EQ(r.NoteID, 42u);
    EXPECT_EQ(r.ParaNo, 3);
    EXPECT_EQ(r.Text, text);
    // "l'été" and "42" are not reported; only the three misspelt words are.
    EXPECT_EQ(r.Words(), (QStringList{"Ths", "tst", "wrd"}));
    ASSERT_EQ(r.Proposals.size(), 3u);
    EXPECT_EQ(r.Proposals[0].FromPos, 0);
    // "wrd" is the last three characters of the text.
    EXPECT_EQ(r.Proposals[2].FromPos, text.size() - 3);
    EXPECT_TRUE(r.Proposals[2].Proposals.split(QLatin1Char(';')).contains(QStringLiteral("word")))
        << r.Proposals[2].Proposals.toStdString();
}

// Requests are refused while inactive, with an empty dictionary path even when active, and again
// after switching off; destroying the manager then proves nothing was posted.
TEST_F(SpellSvcTest, InactiveServiceOrEmptyDictionaryIgnoresRequests) {
    auto mgr = std::make_unique<TSpellCheckMgr>(Pump, Dicts.path());
    EXPECT_FALSE(mgr->IsActive());
    EXPECT_FALSE(mgr->SpellCheck(0, QStringLiteral("wrd"), SpellFixture("small"), 1));
    mgr->SetIsActive(true);
    EXPECT_TRUE(mgr->IsActive());
    EXPECT_FALSE(mgr->SpellCheck(0, QStringLiteral("wrd"), QString(), 1));
    // Switched off again: what is asked afterwards is not queued either.
    mgr->SetIsActive(false);
    EXPECT_FALSE(mgr->SpellCheck(0, QStringLiteral("wrd"), SpellFixture("small"), 1));
    mgr.reset();
    EXPECT_TRUE(Results.empty());
}

TEST_F(SpellSvcTest, DictionaryLoadsOnceAndAFailedLoadKeepsThePreviousOne) {
    QTemporaryDir broken;
    const QString noAffix = broken.filePath(QStringLiteral("noaff.dic"));
    ASSERT_TRUE(QFile::copy(SpellFixture("small"), noAffix));

    auto mgr = Start();
    ASSERT_TRUE(mgr->SpellCheck(0, QStringLiteral("one wrd"), SpellFixture("small"), 1));
    ASSERT_TRUE(mgr->SpellCheck(1, QStringLiteral("two wrds"), SpellFixture("small"), 1));
    ASSERT_TRUE(WaitResults(2));
    // Two requests naming the same dictionary load it once.
    EXPECT_EQ(mgr->LoadCount(), 1);

    // The request is accepted and fails on the worker, which is counted by JobsFailed rather than
    // reported through a result.
    ASSERT_TRUE(mgr->SpellCheck(2, QStringLiteral("three"), noAffix, 1));
    ASSERT_TRUE(VqWaitUntil([&] { return mgr->JobsFailed() == 1; }));
    EXPECT_EQ(mgr->DictionaryPath(), SpellFixture("small"));

    // The previous dictionary is still loaded and still checks.
    ASSERT_TRUE(mgr->SpellCheck(3, QStringLiteral("one wrd"), SpellFixture("small"), 1));
    ASSERT_TRUE(WaitResults(3));
    EXPECT_EQ(Results[2].ParaNo, 3);
    EXPECT_EQ(Results[2].Words(), QStringList{"wrd"});
    // Returning to "small" causes no reload, since it never stopped being the loaded dictionary.
    EXPECT_EQ(mgr->LoadCount(), 1);
    EXPECT_EQ(mgr->JobsFailed(), 1);
}

TEST_F(SpellSvcTest, CustomWordsAreKeptInOrderAndKnownToEveryDictionary) {
    auto mgr = Start();
    const QString custom = mgr->CustomDictionaryPath();
    // The custom list lives as Custom.dic in the manager's dictionary folder.
    EXPECT_EQ(custom, Dicts.filePath(QStringLiteral("Custom.dic")));
    try {
        mgr->AddToCustomDictionary(QStringLiteral("zorglub"));
        ADD_FAILURE() << "added without a dictionary";
    } catch (const EHunspellError& e) {
        EXPECT_STREQ(e.what(), "Operation requires a dictionary to be loaded first");
    }
    // The refused add must not create the file.
    EXPECT_FALSE(QFile::exists(custom));

    // Loads the dictionary, and shows "zorglub" is unknown before it is added.
    EXPECT_EQ(Check(*mgr, QStringLiteral("zorglub")).Words(), QStringList{"zorglub"});
    for (const char* w : {"beta", "Alpha", "alpha", "beta", "zorglub"})
        mgr->AddToCustomDictionary(QString::fromLatin1(w));
    // The file is sorted with one line per word: the second "beta" and "zorglub" and the lowercase
    // "alpha" add no lines.
    EXPECT_EQ(ReadAll(custom), "Alpha\nbeta\nzorglub\n");
    // Another dictionary (in another code page) knows the words too.
    EXPECT_EQ(Check(*mgr, QStringLiteral("zorglub ete Alpha"), "latin1").Words(), QStringList{"ete"});

    // So does the next run. A list written by hand in Windows-1252 with CR LF is read, and
    // written back as UTF-8.
    mgr.reset();
    QFile f(custom);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // "caf\xE9s" is Windows-1252, with CR LF line ends; the old list containing "beta" is
    // replaced, so "beta" is reported below.
    f.write("caf\xE9s\r\nzorglub\r\n");
    f.close();
    mgr = Start();
    EXPECT_TRUE(Check(*mgr, QStringLiteral("zorglub caf\u00E9s beta")).Words() == QStringList{"beta"});
    mgr->AddToCustomDictionary(QStringLiteral("aardvark"));
    // Adding rewrites the whole list sorted, with LF ends, and "cafés" stored as UTF-8.
    EXPECT_EQ(ReadAll(custom), "aardvark\ncaf\xC3\xA9s\nzorglub\n");
}

TEST_F(SpellSvcTest, AWordListThatCannotBeWrittenIsAnError) {
    // A regular file where a folder is needed makes the folder under it impossible to create, so
    // saving must fail.
    QFile blocker(Dicts.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto mgr = Start(blocker.fileName() + QStringLiteral("/Dictionaries"));
    // Loads a dictionary first, so the add gets past the no-dictionary error to the save step.
    Check(*mgr, QStringLiteral("zorglub"));
    try {
        mgr->AddToCustomDictionary(QStringLiteral("zorglub"));
        ADD_FAILURE() << "reported as saved";
    } catch (const EHunspellError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not save the custom dictionary " + mgr->CustomDictionaryPath().toStdString());
    }
}

TEST_F(SpellSvcTest, StoppingInTheMiddleOfALongParagraphReturnsPromptly) {
    // About 1 MB of distinct misspelt words, each asking for suggestions.
    QString text;
    // Random seven-letter words, each almost surely misspelt and asking for suggestions.
    std::mt19937 rng(3);
    while (text.size() < 1'000'000) {
        for (int k = 0; k < 7; ++k)
            text += QChar(u'a' + char16_t(rng() % 26));
        text += QLatin1Char(' ');
    }
    auto mgr = Start();
    ASSERT_TRUE(mgr->SpellCheck(0, text, SpellFixture("small"), 1));
    // Waiting until the job has started ensures the reset below lands while the worker is inside
    // the paragraph.
    ASSERT_TRUE(VqWaitUntil([&] { return mgr->JobsStarted() == 1; }));
    QElapsedTimer timer;
    timer.start();
    mgr.reset();
    // Checking the whole paragraph takes minutes; the worker leaves between two words. The
    // bound is loose on purpose: it only tells "left" from "finished the paragraph".
    EXPECT_LT(timer.elapsed(), 10000);
    // Delivers anything already posted, so an empty Results proves no partial result was sent.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Results.empty());
}

// The user-interface thread adds words while the worker is inside the library (run under the
// tsan preset as well).
TEST_F(SpellSvcTest, WordsAddedWhileTheWorkerChecks) {
    auto mgr = Start();
    // Loads the dictionary before the queued paragraphs and the concurrent adds.
    Check(*mgr, QStringLiteral("load the dictionary"));
    std::mt19937 rng(5);
    const int paragraphs = 40;
    for (int p = 0; p < paragraphs; ++p) {
        QString text;
        for (int i = 0; i < 80; ++i) {
            // Each paragraph is 80 random six-letter words, each followed by " the world ", so
            // exactly 80 proposals are expected.
            for (int k = 0; k < 6; ++k)
                text += QChar(u'a' + char16_t(rng() % 26));
            text += QStringLiteral(" the world ");
        }
        ASSERT_TRUE(mgr->SpellCheck(p, text, SpellFixture("small"), 2));
    }
    QStringList added;
    for (int i = 0; i < 60; ++i) {
        // Seven letters, e.g. i = 27 gives "addedbb", so no added word can match a six-letter
        // random word and change the count of 80.
        added << QStringLiteral("added") + QChar(u'a' + char16_t(i % 26)) + QChar(u'a' + char16_t(i / 26));
        mgr->AddToCustomDictionary(added.back());
        // Lets results be delivered while words are still being added.
        QCoreApplication::processEvents();
    }
    // One more than the paragraphs, counting the Check that loaded the dictionary.
    ASSERT_TRUE(WaitResults(size_t(paragraphs + 1)));
    for (size_t i = 1; i < Results.size(); ++i)
        EXPECT_EQ(Results[i].Proposals.size(), 80u);
    // All 60 words added during checking are known afterwards.
    EXPECT_TRUE(Check(*mgr, added.join(QLatin1Char(' '))).Proposals.empty());
}
