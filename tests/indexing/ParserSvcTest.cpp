// The parser service with a real library: jobs made from copies of the notes, results applied
// to the notes' current bodies, and the faults of a note changed or deleted while its resource is
// being fetched (from a web server the test holds on the loopback interface).

#include "indexing/ParserSvc.h"
#include "acquisition/DocFixtures.h"
#include "indexing/ParserApply.h"
#include "indexing/ParserSvcModel.h"

#include "core/Exception.h"
#include "model/NoteDO.h"
#include "model/NoteLibrary.h"
#include "model/TagDO.h"
#include "richtext/RTMeta.h"
#include "richtext/RTPara.h"
#include "richtext/RichText.h"
#include "support/TestUtil.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray ReadFile(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only the title and the author meta change between pages. The body text is fixed, so tests can
// tell parses apart by their Title and Author paragraphs.
QByteArray Page(const QString& ATitle, const QString& AAuthor) {
    return QStringLiteral("<html><head><title>%1</title><meta name=\"author\" content=\"%2\"></head>"
                          "<body><p>apples and pears</p><p>plums</p></body></html>")
        .arg(ATitle, AAuthor)
        .toUtf8();
}

// Every file below a folder, relative to it.
QStringList FilesUnder(const QString& AFolder) {
    QStringList out;
    const QDir root(AFolder);
    // A std::function is used so the lambda can call itself. Directories are descended into but
    // not listed, so empty folders left behind do not count. QDir::Hidden makes hidden stray files
    // count too, and a folder that does not exist yields an empty list.
    std::function<void(const QString&)> walk = [&](const QString& ADir) {
        for (const QFileInfo& fi :
             QDir(ADir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
            fi.isDir() ? walk(fi.absoluteFilePath())
                       : void(out << root.relativeFilePath(fi.absoluteFilePath()));
    };
    walk(AFolder);
    // Sorting makes the result independent of directory order, so whole lists can be compared with
    // ==.
    out.sort();
    return out;
}

// A library with a parser service and its model adapter; the pump is driven by the test.
class ParserLib : public ::testing::Test {
protected:
    // The database and the document folder both live in FDir. The pump starts active; tests that
    // hold results back switch it off and on themselves.
    void SetUp() override {
        TNoteLibraryOptions o;
        o.DBPath = FDir.filePath(QStringLiteral("vqmnotes.db"));
        o.DocFolder = DocFolder();
        FLib = std::make_unique<TNoteLibrary>(o);
        FPump.SetActive(true);
    }
    // The model holds a reference to the service, so it is destroyed first; both go before any
    // subclass teardown runs.
    void TearDown() override {
        FModel.reset();
        FSvc.reset();
    }
    // AParsers: the file parser factory (null: the program's).
    void StartService(int APipelines = 2, int ACapacity = TParserService::DefaultCapacity,
                      TParserFactory AParsers = {}, bool AStart = true) {
        // The default factory captures this, so it relies on FFactory, a fixture member that
        // outlives the service.
        if (!AParsers)
            AParsers = [this](const QString& APath) {
                return FFactory.Construct(APath);
            };
        FSvc = std::make_unique<TParserService>(FPump, std::move(AParsers));
        FSvc->Create(APipelines, ACapacity);
        FModel = std::make_unique<TModelResourceParser>(*FSvc, FLib->Notes());
        // Keeps only the last status reported per note key; later reports overwrite earlier ones.
        FModel->OnParsed = [this](uint64_t AKey, TParseApplyStatus AStatus, const QString&) {
            FStatus[AKey] = AStatus;
        };
        // With AStart false, requests are queued but not worked on, so tests can inspect the
        // queues or let them overflow before the parsers begin.
        if (AStart)
            FSvc->StartParsers();
    }
    QString DocFolder() const { return FDir.filePath(QStringLiteral("Library")); }
    void SetPolicy(int APolicy) { FLib->Prefs().SetString(vqPrefLocalFilesPolicy, QString::number(APolicy)); }
    // Ensures the tag and creates the resource note inside one commit. The tests then wait for its
    // parse status without asking for a parse, so creating the note is what queues its job.
    TNote::Ptr AddResource(const QString& AAddress, const QString& ATagLine = QStringLiteral("Web")) {
        TNote::Ptr note;
        FLib->Commit([&] {
            auto tag = FLib->Tags().EnsureValidTagLine(ATagLine, true);
            note = FLib->Notes().CreateNoteRes(AAddress, nullptr, {}, {}, nltFact, tag->Key());
        });
        return note;
    }
    // True once the service has no request pending, the pump has nothing queued and the model has
    // no result waiting; false on timeout, which callers assert.
    bool Settle(int ATimeoutMs = 20000) {
        return VqWaitUntil(
            [&] {
                return FSvc->StatsReadP() == 0 && FPump.GetQueueSizeP() == 0 &&
                       (!FModel || FModel->ResultsWaiting() == 0);
            },
            ATimeoutMs);
    }
    std::vector<QString> ParaTexts(TNote& ANote) {
        std::vector<QString> out;
        auto doc = ANote.BuildRichText(true);
        for (int i = 0; i < doc->ParaCount(); ++i)
            out.push_back(doc->GetPara(i)->GetText());
        return out;
    }
    // Returns null when no content tag carries that name.
    TvqRTPara* ParaOf(TvqRichText& ADoc, const QString& AContent) {
        auto tag = FLib->Tags().TagContentOf(AContent);
        return tag ? ADoc.GetParaByContentType(tag->Key()) : nullptr;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TNoteLibrary> FLib;
    TvqMessagePump FPump;
    TFileParserSvc FFactory;
    std::unique_ptr<TParserService> FSvc;
    std::unique_ptr<TModelResourceParser> FModel;
    // Last parse status per note key, written only by OnParsed.
    std::map<uint64_t, TParseApplyStatus> FStatus;
};

// --- the body ----------------------------------------------------------------------------------

TEST_F(ParserLib, InjectionAddsOneHeadingAndParagraphPerNameAndRewritesOnlyReadOnlyOnes) {
    // A parse result built by hand: injection is tested on its own, with no service running.
    TFileParserResult r;
    // "NoSuchType" names no content type, and the expected rows have no paragraph for it, so
    // unknown names are skipped.
    r.MetaInfos = {QStringLiteral("Title=Parsed title"), QStringLiteral("Author=Ann"),
                   QStringLiteral("NoSuchType=zzz")};
    // One weight per entry of MetaInfos, in the same order.
    r.MetaWeights = {miwCritical, miwImportant, miwNormal};
    r.ContentRegular = QStringLiteral("regular words");
    r.ContentImportant = QStringLiteral("important words");
    r.ContentCritical = QStringLiteral("critical words");
    TNote::Ptr note;
    FLib->Commit([&] { note = FLib->Notes().CreateNote(nullptr, false); });
    // The note's document has the program's styles.
    std::unique_ptr<TvqRichText> docp = note->BuildRichText(false);
    TvqRichText& doc = *docp;
    TParserApplier::InjectParserResult(FLib->Tags(), doc, r);

    struct TRow {
        const char* Content; // the content type of the paragraph after the heading
        const char* Style;
        const char* Text;
        TvqParaContentWeight Weight;
        bool ReadOnly;
    };
    // The expected order of the paragraphs. Each row stands for a heading followed by its
    // paragraph, hence twice as many paragraphs as rows. Title and Comments are left editable;
    // Author and the three buckets are read-only.
    const TRow rows[] = {
        {"Title", "H1", "Parsed title", pcwCritical, false},
        {"Comments", "N0", "", pcwNormal, false},
        {"Author", "N0", "Ann", pcwImportant, true},
        {"IndexBucketNormal", "N0", "...", pcwNormal, true},
        {"IndexBucketImportant", "N0", "...", pcwImportant, true},
        {"IndexBucketCritical", "N0", "...", pcwCritical, true},
    };
    ASSERT_EQ(doc.ParaCount(), int(std::size(rows)) * 2);
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const TRow& row = rows[i];
        SCOPED_TRACE(row.Content);
        auto tag = FLib->Tags().TagContentOf(QLatin1String(row.Content));
        ASSERT_TRUE(tag);
        TvqRTPara* heading = doc.GetPara(2 * i);
        TvqRTPara* para = doc.GetPara(2 * i + 1);
        // Each heading uses style H0 and holds the tag's label padded with a space on each side.
        // It is excluded from the index and carries a single meta.
        EXPECT_EQ(heading->StyleName(), QStringLiteral("H0"));
        EXPECT_EQ(heading->GetText(), QLatin1Char(' ') + tag->CommentOrLabel() + QLatin1Char(' '));
        EXPECT_TRUE(heading->IsHeading());
        EXPECT_EQ(heading->IndexWeight(), pcwDoNotIndex);
        EXPECT_EQ(heading->MetaCount(), 1);
        EXPECT_EQ(para->ContentType(), tag->Key());
        EXPECT_EQ(para->ParaTitle(), tag->DisplayName());
        EXPECT_EQ(para->StyleName(), QLatin1String(row.Style));
        EXPECT_EQ(para->GetText(), QLatin1String(row.Text));
        EXPECT_EQ(para->IndexWeight(), row.Weight);
        EXPECT_EQ(para->IsReadOnly(), row.ReadOnly);
        EXPECT_TRUE(para->Protect());
        EXPECT_TRUE(para->LockedReturn());
    }
    // The bucket paragraph shows "..." as its text, while the words that are indexed sit in its
    // first meta.
    EXPECT_EQ(ParaOf(doc, QStringLiteral("IndexBucketImportant"))->GetMeta(0)->FText,
              QStringLiteral("important words"));

    // The user types a title; a second parse keeps it, rewrites the author and the buckets and
    // adds nothing.
    ParaOf(doc, QStringLiteral("Title"))->SetText(QStringLiteral("Mine"));
    // The second result holds only two names and no NoSuchType; the weight list keeps its three
    // entries.
    r.MetaInfos = {QStringLiteral("Title=Other"), QStringLiteral("Author=Bob")};
    r.ContentImportant = QStringLiteral("new words");
    TParserApplier::InjectParserResult(FLib->Tags(), doc, r);
    // The count does not change: the second injection reuses the paragraphs it finds by content
    // type instead of adding new ones.
    EXPECT_EQ(doc.ParaCount(), int(std::size(rows)) * 2);
    EXPECT_EQ(ParaOf(doc, QStringLiteral("Title"))->GetText(), QStringLiteral("Mine"));
    EXPECT_EQ(ParaOf(doc, QStringLiteral("Author"))->GetText(), QStringLiteral("Bob"));
    TvqRTPara* bucket = ParaOf(doc, QStringLiteral("IndexBucketImportant"));
    ASSERT_EQ(bucket->MetaCount(), 1);
    // The rewritten bucket still holds exactly one meta, of the invisible type, now with the new
    // words.
    EXPECT_EQ(bucket->GetMeta(0)->FMetaType, smtInvisible);
    EXPECT_EQ(bucket->GetMeta(0)->FText, QStringLiteral("new words"));
}

// --- requests ----------------------------------------------------------------------------------

TEST_F(ParserLib, RequestsAreCheckedAndQueuedByNote) {
    // Three pipelines, not started, so queued jobs stay in place and the queues can be counted.
    StartService(3, TParserService::DefaultCapacity, {}, false);
    TNote::Ptr written, a, b;
    FLib->Commit([&] {
        written = FLib->Notes().CreateNote(nullptr, false);
        a = FLib->Notes().CreateNote(nullptr, false);
        // Loopback addresses the parsers never fetch, because they do not run in this test.
        a->SetLinkInitialUrl(QStringLiteral("http://127.0.0.1:9/a"));
        b = FLib->Notes().CreateNote(nullptr, false);
        b->SetLinkInitialUrl(QStringLiteral("http://127.0.0.1:9/b"));
    });
    // No address: nothing, not even the missing callbacks are noticed.
    EXPECT_NO_THROW(FSvc->ParseContent(*written, {}, {}));
    // A note with no address is ignored before any job is counted.
    EXPECT_EQ(FSvc->StatsReadP(), 0);
    const auto cb = TvqMsgHandler::Of([](TObject*) {});
    const auto idx = [](uint64_t) {
    };
    auto message = [](const std::function<void()>& ACall) {
        try {
            ACall();
        } catch (const EvqError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    // The parser callback is checked before the indexer callback. message returns an empty string
    // when no EvqError is thrown.
    EXPECT_EQ(message([&] { FSvc->ParseContent(*a, {}, {}); }), "parser callback not assigned");
    EXPECT_EQ(message([&] { FSvc->ParseContent(*a, {}, cb); }), "indexer callback not assigned");

    // Three requests for two notes: a twice, b once, giving three jobs read.
    FSvc->ParseContent(*a, idx, cb);
    FSvc->ParseContent(*b, idx, cb);
    FSvc->ParseContent(*a, idx, cb);
    EXPECT_EQ(FSvc->StatsReadP(), 3);
    const auto& q = FSvc->Pipes().FQueues;
    EXPECT_EQ(q[0]->Count(), 2); // both of a's
    EXPECT_EQ(q[1]->Count(), 1); // b went to the least loaded
    EXPECT_EQ(q[2]->Count(), 0);
    // For b, the best queue is the one already holding b's job, so jobs of one note stay in one
    // queue.
    EXPECT_EQ(FSvc->SelectBestQueue(b->Key()), 1);
}

// A parser that fails in the middle of a job.
class TThrowingParser : public TFileParserSvc {
public:
    using TFileParserSvc::TFileParserSvc;
    // Fails every job it is given; the factory below hands it out for paths containing "crash".
    void Parse() override { throw std::runtime_error("parser crashed"); }
};

TEST_F(ParserLib, EveryFailureEndsTheJobWithoutAResultOrAStrayFile) {
    // The factory picks the throwing parser by file name and delegates every other path to the
    // program's factory.
    StartService(2, TParserService::DefaultCapacity,
                 [this](const QString& APath) -> std::unique_ptr<TFileParserSvc> {
                     if (APath.contains(QLatin1String("crash")))
                         return std::make_unique<TThrowingParser>(APath, TFileParserOptions{});
                     return FFactory.Construct(APath);
                 });
    // With the copy policy, a successful job would leave a file in the document folder, so the
    // final empty-folder check shows no failure left one behind.
    SetPolicy(nfpCopy);
    ASSERT_TRUE(VqWriteFile(FDir.filePath(QStringLiteral("crash.html")),
                            Page(QStringLiteral("x"), QStringLiteral("y"))));
    ASSERT_TRUE(VqWriteFile(FDir.filePath(QStringLiteral("pack.kbn")), "KBNSID"));
    const struct {
        const char* Name;
        QString Address;
    } cases[] = {
        {"download fails", QStringLiteral("http://127.0.0.1:9/closed")},
        {"file gone", FDir.filePath(QStringLiteral("missing.html"))},
        {"unknown protocol", QStringLiteral("gopher://example.org/x")},
        {"note package", FDir.filePath(QStringLiteral("pack.kbn"))},
        {"parser throws", FDir.filePath(QStringLiteral("crash.html"))},
    };
    // Each case gets a fresh resource note marked as needing a download. The parser callback fails
    // the test if it is ever invoked, so every case must end without a result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TNote::Ptr note;
        FLib->Commit([&] {
            note = FLib->Notes().CreateNote(nullptr, false);
            note->SetLinkInitialUrl(c.Address);
            note->SetIsResource(true);
            note->SetAttrBit(naDownloadNeeded, true);
        });
        FSvc->ParseContent(
            *note, [](uint64_t) {}, TvqMsgHandler::Of([&](TObject*) { ADD_FAILURE(); }));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(FSvc->StatsReadP(), 0);
        // After a failure the download-needed bit stays set, so the note remains due for another
        // attempt.
        EXPECT_TRUE(note->HasAttrBit(naDownloadNeeded));
    }
    EXPECT_EQ(FilesUnder(DocFolder()), QStringList());
}

// --- local files -------------------------------------------------------------------------------

TEST_F(ParserLib, LocalFilePoliciesCopyOrMoveTheFileAndARollbackPutsItBack) {
    StartService();
    // Per policy: whether the original file survives, whether the note points into the library,
    // and whether the internalized-mode bit is set (only for move).
    const struct {
        int Policy;
        bool OriginalKept;
        bool Internalized;
        bool Mode;
    } cases[] = {
        {nfpOriginal, true, false, false}, {nfpCopy, true, true, false}, {nfpMove, false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Policy);
        SetPolicy(c.Policy);
        // The file name carries the policy number, so the cases' files never collide.
        const QString original = FDir.filePath(QStringLiteral("doc%1.html").arg(c.Policy));
        ASSERT_TRUE(
            VqWriteFile(original, Page(QStringLiteral("Policy %1").arg(c.Policy), QStringLiteral("Ann"))));
        TNote::Ptr note = AddResource(original, QStringLiteral("Docs"));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(FStatus[note->Key()], pasApplied);
        EXPECT_EQ(QFile::exists(original), c.OriginalKept);
        EXPECT_EQ(note->IsInternalized(), c.Internalized);
        EXPECT_EQ(note->HasAttrBit(naInternalizedMode), c.Mode);
        EXPECT_FALSE(note->HasAttrBit(naDownloadNeeded));
        EXPECT_TRUE(note->LocalResourceFound());
        if (c.Policy == nfpOriginal) {
            EXPECT_EQ(note->LinkUrl(), original);
        } else {
            EXPECT_TRUE(note->LinkUrl().startsWith(QLatin1String("kbn:"))) << note->LinkUrl().toStdString();
            // The library copy lies in the folder of the note's tag line. Example: a link
            // "kbn:f.html" gives DocFolder()/Docs/f.html, because mid(4) drops the "kbn:" prefix.
            EXPECT_EQ(note->ResourceFilePath(),
                      DocFolder() + QStringLiteral("/Docs/") + note->LinkUrl().mid(4));
        }
        EXPECT_EQ(ParaOf(*note->BuildRichText(true), QStringLiteral("Author"))->GetText(),
                  QStringLiteral("Ann"));
    }

    // Moving, with the original changed after the copy was made: the original stays.
    SetPolicy(nfpMove);
    const QString changed = FDir.filePath(QStringLiteral("changed.html"));
    ASSERT_TRUE(VqWriteFile(changed, Page(QStringLiteral("Before"), QStringLiteral("Ann"))));
    // With the pump stopped, the job can finish (StatsReadP reaches 0) while its result is not yet
    // applied. This lets the original change between the copy and the apply.
    FPump.SetActive(false);
    TNote::Ptr note = AddResource(changed, QStringLiteral("Docs"));
    ASSERT_TRUE(VqWaitUntil([&] { return FSvc->StatsReadP() == 0; }));
    ASSERT_TRUE(VqWriteFile(changed, Page(QStringLiteral("After"), QStringLiteral("Ann"))));
    FPump.SetActive(true);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(FStatus[note->Key()], pasApplied);
    // Under the move policy the changed original is not deleted, yet the note still finds its
    // library copy.
    EXPECT_TRUE(QFile::exists(changed));
    EXPECT_TRUE(note->LocalResourceFound());

    // Applied inside a transaction that is then rolled back: the copy goes, the original stays,
    // the note is as it was.
    const QString rolled = FDir.filePath(QStringLiteral("rolled.html"));
    ASSERT_TRUE(VqWriteFile(rolled, Page(QStringLiteral("Rolled"), QStringLiteral("Ann"))));
    // Snapshot of the library files, so the rollback can be shown to leave exactly these.
    const QStringList before = FilesUnder(DocFolder());
    FPump.SetActive(false);
    note = AddResource(rolled, QStringLiteral("Docs"));
    ASSERT_TRUE(VqWaitUntil([&] { return FSvc->StatsReadP() == 0; }));
    {
        // The result is applied while this transaction is open, and the transaction is not
        // committed. Leaving the block rolls it back, which removes the copy and restores the
        // empty link and the download-needed bit.
        TvqCTTransaction txn(FLib->Notes());
        FPump.SetActive(true);
        ASSERT_TRUE(VqWaitUntil([&] { return FStatus.count(note->Key()) != 0; }));
        EXPECT_EQ(FStatus[note->Key()], pasApplied);
        EXPECT_TRUE(note->LinkUrl().startsWith(QLatin1String("kbn:")));
    }
    EXPECT_TRUE(QFile::exists(rolled));
    EXPECT_EQ(FilesUnder(DocFolder()), before);
    EXPECT_TRUE(note->LinkUrl().isEmpty());
    EXPECT_TRUE(note->HasAttrBit(naDownloadNeeded));
}

// A library copy that went missing is fetched again from the original: the request assigns the
// address anew, which comes back as a parse with a download.
TEST_F(ParserLib, AMissingLibraryCopyIsFetchedAgain) {
    StartService();
    SetPolicy(nfpCopy);
    const QString original = FDir.filePath(QStringLiteral("again.html"));
    ASSERT_TRUE(VqWriteFile(original, Page(QStringLiteral("Again"), QStringLiteral("Ann"))));
    TNote::Ptr note = AddResource(original);
    ASSERT_TRUE(Settle());
    // The copy's path is remembered before the copy is deleted, to show that the fetch writes it
    // to the same place again.
    const QString copy = note->ResourceFilePath();
    ASSERT_TRUE(QFile::remove(copy));
    // Cleared so the status checked below can only come from the new parse.
    FStatus.clear();
    int parsed = 0;
    FLib->Commit([&] {
        // Of the two callbacks, only the second is given; it counts calls so the test can check it
        // ran exactly once.
        note->ParseResource(TResourceCallbacks{{}, [&](uint64_t) {
                                                   ++parsed;
                                               }});
    });
    ASSERT_TRUE(Settle());
    EXPECT_EQ(FStatus[note->Key()], pasApplied);
    EXPECT_EQ(parsed, 1); // the caller's callback survived the second assignment
    EXPECT_EQ(note->ResourceFilePath(), copy);
    // The new copy is byte-for-byte the original, so the file really was fetched again.
    EXPECT_EQ(ReadFile(copy), ReadFile(original));
}

// --- volume ------------------------------------------------------------------------------------

TEST_F(ParserLib, SmallQueuesLoseNothingAndANewStartParsesWhatWasLeft) {
    // These ten notes are added while FSvc is still null; they play the notes left over by a
    // previous run.
    SetPolicy(nfpCopy);
    // Recorded with no parser running, as by a run that ended before their jobs did.
    std::vector<TNote::Ptr> left;
    for (int i = 0; i < 10; ++i) {
        const QString path = FDir.filePath(QStringLiteral("left%1.html").arg(i));
        ASSERT_TRUE(VqWriteFile(path, Page(QStringLiteral("Left %1").arg(i), QStringLiteral("Ann"))));
        left.push_back(AddResource(path));
    }
    // The parsers start only half-way, so the first half must overflow the two queues of three
    // however fast this machine parses; the second half is added while they run.
    StartService(2, 3, {}, false);
    int overflowSeen = 0;
    std::vector<TNote::Ptr> notes;
    for (int i = 0; i < 100; ++i) {
        if (i == 50) {
            // The overflow count is read before the parsers start, so it measures only the stopped
            // phase.
            overflowSeen = FSvc->OverflowCount();
            FSvc->StartParsers();
        }
        const QString path = FDir.filePath(QStringLiteral("bulk%1.html").arg(i));
        ASSERT_TRUE(VqWriteFile(path, Page(QStringLiteral("Bulk %1").arg(i), QStringLiteral("Ann"))));
        notes.push_back(AddResource(path));
    }
    EXPECT_GT(overflowSeen, 0);
    // Every note without a reported status, among the 110 added, must be listed as unfinished.
    // Example: if 20 statuses arrived, 90 are expected.
    EXPECT_EQ(FModel->UnfinishedResources().size(), 10u + 100u - FStatus.size());
    FModel->RequeueUnfinished(4, 10);
    // Waits, up to 60 seconds, for the requeue backlog, the service, the pump and the model to all
    // be empty. Only then can every note be checked.
    ASSERT_TRUE(VqWaitUntil(
        [&] {
            return FModel->RequeueBacklog() == 0 && FSvc->StatsReadP() == 0 && FPump.GetQueueSizeP() == 0 &&
                   FModel->ResultsWaiting() == 0;
        },
        60000));
    for (const auto& n : notes)
        EXPECT_FALSE(n->HasAttrBit(naDownloadNeeded)) << n->Key();
    for (const auto& n : left)
        EXPECT_FALSE(n->HasAttrBit(naDownloadNeeded)) << n->Key();
    EXPECT_TRUE(FModel->UnfinishedResources().empty());
}

// --- a web server held by the test --------------------------------------------------------------

class ParserWeb : public ParserLib {
protected:
    void SetUp() override {
        ParserLib::SetUp();
        // Each connection serves one request and is then closed.
        FServer.set_keep_alive_max_count(1);
        // The /slow handler records that it was reached, then blocks until Release. This lets a
        // test act while a worker is inside this download.
        FServer.Get("/slow", [this](const httplib::Request&, httplib::Response& r) {
            {
                std::unique_lock lock(FMutex);
                FArrived = true;
                FCond.notify_all();
                // The predicate covers spurious wakeups, and also a Release that came before the
                // wait started.
                FCond.wait(lock, [this] { return FRelease; });
            }
            r.set_content(Page(QStringLiteral("Slow page"), QStringLiteral("Server author")).toStdString(),
                          "text/html");
        });
        FServer.Get("/page", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(Page(QStringLiteral("Quick page"), QStringLiteral("Ann")).toStdString(),
                          "text/html");
        });
        // Binds any free loopback port, so the test needs no fixed port.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        // The server runs on its own thread, so the test thread is free to drive the library.
        FThread = std::thread([this] { FServer.listen_after_bind(); });
    }
    // Release comes first, so a handler still blocked on /slow can return. Otherwise the worker's
    // download, and then stop and join, could hang.
    void TearDown() override {
        Release();
        ParserLib::TearDown();
        FServer.stop();
        FThread.join();
    }
    QString Url(const char* APath) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(QLatin1String(APath));
    }
    // Until the slow request is being served (the worker is inside its download).
    bool Arrived() {
        return VqWaitUntil([this] {
            std::lock_guard lock(FMutex);
            return FArrived;
        });
    }
    void Release() {
        std::lock_guard lock(FMutex);
        FRelease = true;
        FCond.notify_all();
    }
    void Delete(TNote& ANote) {
        FLib->Commit([&] { FLib->Notes().DeleteNote(&ANote); });
    }

    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FArrived = false, FRelease = false;
};

TEST_F(ParserWeb, ANoteDeletedWhileItsJobWaitsOrRunsLeavesNoFile) {
    // One pipeline, so the /page job waits behind the /slow one that is already downloading.
    StartService(1);
    TNote::Ptr running = AddResource(Url("/slow"));
    ASSERT_TRUE(Arrived());
    TNote::Ptr waiting = AddResource(Url("/page"));
    const uint64_t runningKey = running->Key(), waitingKey = waiting->Key();
    // Both notes are deleted and the test drops its pointers before the download ends. Any later
    // result would then meet a note that no longer exists.
    Delete(*waiting);
    Delete(*running);
    waiting.reset();
    running.reset();
    Release();
    ASSERT_TRUE(Settle());
    // Both the running job and the waiting job report pasDropped, and no file reaches the library.
    EXPECT_EQ(FStatus[runningKey], pasDropped);
    EXPECT_EQ(FStatus[waitingKey], pasDropped);
    EXPECT_EQ(FilesUnder(DocFolder()), QStringList());
}

TEST_F(ParserWeb, ATitleTypedAndATagChangedDuringTheDownloadAreKept) {
    StartService(1);
    // The note starts under tag "Old". During the download its title is typed and "New" becomes
    // its primary tag.
    TNote::Ptr note = AddResource(Url("/slow"), QStringLiteral("Old"));
    ASSERT_TRUE(Arrived());
    FLib->Commit([&] {
        auto doc = note->BuildRichText(true);
        TParserApplier::InjectContentInParaByType(FLib->Tags(), *doc, QStringLiteral("Title"),
                                                  QStringLiteral("Typed meanwhile"), QStringLiteral("H1"),
                                                  pcwCritical, true, false, false);
        note->SetBodyFromRichText(*doc);
        auto tag = FLib->Tags().EnsureValidTagLine(QStringLiteral("New"), true);
        note->AddTag(false, tag.get());
        note->SetPrimaryTag(tag.get());
    });
    Release();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(FStatus[note->Key()], pasApplied);
    auto doc = note->BuildRichText(true);
    // The typed title survives the apply, while the read-only Author paragraph takes the server's
    // value.
    EXPECT_EQ(ParaOf(*doc, QStringLiteral("Title"))->GetText(), QStringLiteral("Typed meanwhile"));
    EXPECT_EQ(ParaOf(*doc, QStringLiteral("Author"))->GetText(), QStringLiteral("Server author"));
    EXPECT_TRUE(note->LinkUrl().startsWith(QLatin1String("kbn:")));
    EXPECT_TRUE(note->LocalResourceFound());
    // The file is filed under the primary tag current at apply time ("New"), not the one the job
    // started with; the last check shows it is the only file.
    EXPECT_TRUE(note->ResourceFilePath().startsWith(DocFolder() + QStringLiteral("/New/")));
    EXPECT_EQ(FilesUnder(DocFolder()), QStringList{QStringLiteral("New/") + note->LinkUrl().mid(4)});
}

} // namespace
