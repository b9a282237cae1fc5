// Spelling in the note editor: a fake checker records the requests; its answers travel through
// the real message pump and the router, as the worker's do.
#include "DocEditFixture.h"

#include "core/AppConfig.h"
#include "core/MessagePump.h"
#include "spell/SpellResultRouter.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// SpellCheck records each request (paragraph, text, dictionary path, note key) and returns true.
// When Accept is false it returns false and records nothing, which simulates a checker that could
// not queue the request. Dictionary additions and the active flag are only stored.
class TFakeSpeller : public IvqSpellChecker {
public:
    struct TRequest {
        int Para;
        QString Text;
        QString Dict;
        uint64_t Note;
    };
    bool SpellCheck(std::int32_t AParaNo, const QString& AText, const QString& ADictPath,
                    std::uint64_t ANoteID) override {
        if (!Accept)
            return false;
        Requests.push_back({AParaNo, AText, ADictPath, ANoteID});
        return true;
    }
    void AddToCustomDictionary(const QString& AWord) override { Added << AWord; }
    void SetIsActive(bool AValue) override { Active = AValue; }
    bool IsActive() const override { return Active; }

    std::vector<TRequest> Requests;
    QStringList Added;
    bool Active = true;
    bool Accept = true;
};

// Results reach the VM the way a worker's would: posted to the pump, taken by the router, then
// passed to every subscriber. This subscriber applies them to the fixture's VM and adds the count
// it returns to Applied. The members are declared Pump, Router, Subscription, so each is built
// after what it uses.
class DocEditSpellTest : public DocEditVMTest {
protected:
    DocEditSpellTest()
        : Router(Pump), Subscription(Router.Subscribe([this](const TSpellCheckResults& AResults) {
              Applied += VM.ApplySpellCheckResults(AResults);
          })) {
        // The pump is activated so that ProcessMessages delivers, and the fake checker is attached
        // before any note is shown.
        Pump.SetActive(true);
        VM.SetSpellChecker(&Speller);
        // A dictionary of the note's language, as the dictionary list would show it.
        Dict = Lib.Super().Config()->DictFolder(QStringLiteral("zz_TEST.dic"));
        QFile f(Dict);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Works like NoteWith, then sets the note's language in its own committed transaction.
    TNote::Ptr SpeltNote(const std::vector<TPara>& AParas) {
        TNote::Ptr note = NoteWith(AParas);
        TvqCTTransaction txn(Lib.Notes());
        note->SetDocLang(QStringLiteral("zz_TEST"));
        txn.Commit();
        return note;
    }

    // The checker's answer for a paragraph, delivered as the worker's would be.
    void Reply(uint64_t ANote, int APara, const QString& AText, std::vector<TSpellCheckProposal> AWords) {
        auto r = std::make_unique<TSpellCheckResults>(ANote, APara, AText);
        r->ProposalList = std::move(AWords);
        Pump.PostMessage(VqMsgSpellCheckResults, std::move(r));
        Pump.ProcessMessages(-1);
    }

    // Formats each error meta of a paragraph as "pos+length:text"; a proposal (2, 4, "word;ward")
    // becomes "2+4:word;ward".
    QStringList Errors(int APara) const {
        QStringList out;
        const TvqRTPara* p = Doc.GetPara(APara);
        for (int i = 0; i < p->MetaCount(); ++i)
            if (const TvqRTMeta* m = p->GetMeta(i); m->FMetaType == smtError)
                out << QString("%1+%2:%3").arg(m->FPos).arg(m->FLength).arg(m->FText);
        return out;
    }

    TvqMessagePump Pump;
    TSpellResultRouter Router;
    TSpellResultRouter::TSubscription Subscription;
    TFakeSpeller Speller;
    QString Dict;
    int Applied = 0;
};

TEST_F(DocEditSpellTest, ResultsMarkOnlyTheShownNotesUnchangedParagraphs) {
    TNote::Ptr note = SpeltNote({{"H1", "Plan"}, {"N0", "a wrod here"}});
    VM.SetCurNote(note.get());
    // Idle without changes: nothing is asked.
    VM.OnEnterIdle();
    EXPECT_TRUE(Speller.Requests.empty());

    // Typing into paragraph 0 makes the next idle turn send requests. The last one is for
    // paragraph 1, with its text, the dictionary file and the note key, and marks that paragraph
    // as started.
    Doc.MoveCaretToCharPos(0, 4);
    Doc.KeyChar("s");
    VM.OnEnterIdle();
    ASSERT_FALSE(Speller.Requests.empty());
    const TFakeSpeller::TRequest& req = Speller.Requests.back();
    EXPECT_EQ(req.Para, 1);
    EXPECT_EQ(req.Text, "a wrod here");
    EXPECT_EQ(QFileInfo(req.Dict).fileName(), "zz_TEST.dic");
    EXPECT_EQ(req.Note, note->Key());
    EXPECT_EQ(Doc.GetPara(1)->GetSpellCheckStatus(), pscSpellCheckStarted);
    // The note is saved before the reply, so ContentUpdated and the undo count afterwards reflect
    // the marks alone.
    ASSERT_TRUE(VM.SaveNote());
    const int undo = Doc.UndoCount();

    Reply(note->Key(), 1, "a wrod here", {{2, 4, "word;ward"}});
    EXPECT_EQ(Applied, 1);
    EXPECT_EQ(Errors(1), QStringList{"2+4:word;ward"});
    EXPECT_EQ(Doc.GetPara(1)->GetSpellCheckStatus(), pscSpellChecked);
    EXPECT_FALSE(Doc.ContentUpdated()) << "marks are no edit";
    EXPECT_EQ(Doc.UndoCount(), undo);

    // Another note's result, a paragraph that is not there, an edited text: all ignored.
    Reply(note->Key() + 1, 1, "a wrod here", {{0, 1, "x"}});
    Reply(note->Key(), 7, "a wrod here", {{0, 1, "x"}});
    Doc.MoveCaretToCharPos(1, 11);
    Doc.KeyChar("!");
    Reply(note->Key(), 1, "a wrod here", {{7, 4, "hare"}});
    EXPECT_EQ(Applied, 1);
    EXPECT_EQ(Errors(1), QStringList{"2+4:word;ward"}) << "earlier marks are kept";
    // A proposal outside the text is not marked.
    Reply(note->Key(), 1, "a wrod here!", {{2, 4, "word"}, {10, 5, "out"}});
    EXPECT_EQ(Errors(1), QStringList{"2+4:word"});
}

// Applying results leaves the read-only flag as it was: read-only in preview, editable in the
// editor.
TEST_F(DocEditSpellTest, ReadOnlyStateIsRestoredAfterApplying) {
    TNote::Ptr note = SpeltNote({{"H1", "Plan"}, {"N0", "a wrod"}});
    VM.SetCurNote(note.get());
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "editor");
        VM.SetPreview(preview);
        ASSERT_EQ(Doc.ReadOnly(), preview);
        Reply(note->Key(), 1, "a wrod", {{2, 4, "word"}});
        EXPECT_EQ(Errors(1), QStringList{"2+4:word"});
        EXPECT_EQ(Doc.ReadOnly(), preview);
    }
}

TEST_F(DocEditSpellTest, EverySubscribedViewGetsTheResultsOfItsOwnNote) {
    // The pump takes one handler a message: a second registration is refused, which is why the
    // views subscribe to one router.
    TSpellResultRouter second(Pump);
    EXPECT_TRUE(Router.Registered());
    EXPECT_FALSE(second.Registered());

    TNote::Ptr one = SpeltNote({{"H1", "One"}, {"N0", "fisrt"}});
    TNote::Ptr two = SpeltNote({{"H1", "Two"}, {"N0", "secnod"}});
    // A second document and VM share the host and the library, each showing its own note. Each
    // reply is applied only by the VM whose current note has that key.
    TvqRichText doc2;
    TRichTextVM().RefreshDefaultFontsForEditor(&doc2);
    TDocEditVM vm2(doc2, Host, &Lib.Notes());
    {
        // sub2 owns the second subscription; leaving the block ends it, and the count drops back
        // to 1.
        auto sub2 = Router.Subscribe(
            [&](const TSpellCheckResults& AResults) { vm2.ApplySpellCheckResults(AResults); });
        EXPECT_EQ(Router.SubscriberCount(), 2);
        VM.SetCurNote(one.get());
        vm2.SetCurNote(two.get());
        Reply(one->Key(), 1, "fisrt", {{0, 5, "first"}});
        Reply(two->Key(), 1, "secnod", {{0, 6, "second"}});
        EXPECT_EQ(Errors(1), QStringList{"0+5:first"});
        ASSERT_EQ(doc2.GetPara(1)->MetaCount(), 1);
        EXPECT_EQ(doc2.GetPara(1)->GetMeta(0)->FText, "second");
    }
    EXPECT_EQ(Router.SubscriberCount(), 1);
    vm2.SetCurNote(nullptr);
}

// The caret at 0 lies outside the mark at 2 to 6, so no suggestions come back. At 6 the
// suggestions are the mark's text split at ';'.
TEST_F(DocEditSpellTest, SuggestionsReplaceTheWordInOneStepAndAddingChecksAgain) {
    TNote::Ptr note = SpeltNote({{"H1", "Plan"}, {"N0", "a wrod here"}});
    VM.SetCurNote(note.get());
    Reply(note->Key(), 1, "a wrod here", {{2, 4, "word;ward"}});

    Doc.MoveCaretToCharPos(1, 0);
    EXPECT_FALSE(VM.SpellingSuggestions());
    Doc.MoveCaretToCharPos(1, 6); // the word's end counts
    ASSERT_TRUE(VM.SpellingSuggestions());
    EXPECT_EQ(*VM.SpellingSuggestions(), (QStringList{"word", "ward"}));

    const int undo = Doc.UndoCount();
    // The replacement is one undo step, and VM.Undo restores "wrod".
    EXPECT_TRUE(VM.ApplySuggestion("word"));
    EXPECT_EQ(Doc.GetText(1), "a word here");
    EXPECT_EQ(Doc.UndoCount(), undo + 1);
    VM.Undo();
    EXPECT_EQ(Doc.GetText(1), "a wrod here");

    // The mark is applied again to the restored text. With the caret inside "wrod",
    // AddToDictionary passes that word to the checker and requests paragraph 1 again exactly once.
    Reply(note->Key(), 1, "a wrod here", {{2, 4, "word;ward"}});
    Doc.MoveCaretToCharPos(1, 3);
    Speller.Requests.clear();
    EXPECT_TRUE(VM.AddToDictionary());
    EXPECT_EQ(Speller.Added, QStringList{"wrod"});
    auto askedFor = [&](int APara) {
        return std::count_if(Speller.Requests.begin(), Speller.Requests.end(),
                             [&](const TFakeSpeller::TRequest& R) { return R.Para == APara; });
    };
    EXPECT_EQ(askedFor(1), 1);
}

// Turning checking off deactivates the checker, removes the marks of every paragraph, and makes
// RequestSpellCheck send nothing. Turning it on sends one request for each of the three
// paragraphs.
TEST_F(DocEditSpellTest, ToggleRechecksEverythingOrRemovesEveryMark) {
    TNote::Ptr note = SpeltNote({{"H1", "Plan"}, {"N0", "a wrod"}, {"N0", "antoher"}});
    VM.SetCurNote(note.get());
    Reply(note->Key(), 1, "a wrod", {{2, 4, "word"}});
    Reply(note->Key(), 2, "antoher", {{0, 7, "another"}});

    VM.SetSpellChecking(false);
    EXPECT_FALSE(Speller.Active);
    EXPECT_TRUE(Errors(1).isEmpty());
    EXPECT_TRUE(Errors(2).isEmpty());
    EXPECT_EQ(VM.RequestSpellCheck(), 0) << "nothing is sent while it is off";

    Speller.Requests.clear();
    VM.SetSpellChecking(true);
    EXPECT_TRUE(Speller.Active);
    EXPECT_EQ(Speller.Requests.size(), 3u);

    // A request the checker could not queue is asked again at the next idle turn.
    Speller.Accept = false;
    VM.SetSpellChecking(true);
    EXPECT_EQ(Doc.GetPara(0)->GetSpellCheckStatus(), pscNeedsSpellCheck);
    Speller.Accept = true;
    EXPECT_EQ(VM.RequestSpellCheck(), 3);

    // Without a checker, RequestSpellCheck sends nothing and returns 0.
    VM.SetSpellChecker(nullptr);
    EXPECT_EQ(VM.RequestSpellCheck(), 0);
}

} // namespace
