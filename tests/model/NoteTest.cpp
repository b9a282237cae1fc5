/*
 * Tests of the note model on a library in a temporary folder, each starting from a fresh library
 * that holds only its welcome note. Changes go through Commit or through an explicit
 * StartTransaction/RollbackTransaction pair. Open() reopens the same database, so a test can check
 * what was stored rather than what sits in memory. The cases cover the welcome and research notes,
 * the stored column layout, packed statistics, address lookup, template instantiation, resource
 * file paths, update stamps and dictionary choice.
 */
#include "NoteTestLib.h"

#include "core/Exception.h"
#include "core/LocaleMgr.h"
#include "platform/MimeApps.h"
#include "richtext/RichText.h"

using NoteTest = TModelFixture;

namespace {
// Collects the notes not flagged deleted, so counts ignore notes a test removed that the manager's
// list still holds; each entry is cast to TNote, which this helper assumes every object in Notes
// is.
std::vector<TNote*> LiveNotes(TNoteMgr& AMgr) {
    std::vector<TNote*> out;
    for (const auto& o : *AMgr.Notes)
        if (!o->IsDeleted())
            out.push_back(static_cast<TNote*>(o.get()));
    return out;
}
} // namespace

TEST_F(NoteTest, NewLibraryOpensOnItsWelcomeNote) {
    auto notes = LiveNotes(Notes());
    ASSERT_EQ(notes.size(), 1u);
    TNote* welcome = notes[0];
    EXPECT_EQ(welcome->DocTitle(), "Welcome to Tallwyn Notes!");
    ASSERT_TRUE(welcome->PrimaryTag());
    EXPECT_EQ(welcome->PrimaryTag()->Key(), Tags().TagUnclassified()->Key());
    EXPECT_TRUE(welcome->NoTagAssigned());
    // The welcome note is also the research note, and its key is kept in the Note.ResearchNote
    // preference as decimal text.
    ASSERT_TRUE(Notes().GetResearchNote());
    EXPECT_EQ(Notes().GetResearchNote()->Key(), welcome->Key());
    EXPECT_EQ(Prefs.GetString("Note.ResearchNote", ""), QString::number(welcome->Key()));
    EXPECT_EQ(welcome->BodyText(), "Welcome to Tallwyn Notes!\n");
    EXPECT_EQ(welcome->CreatorNumber(), 1u);

    Open(); // a second start creates no second welcome note
    notes = LiveNotes(Notes());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Notes().Notes->DSLink().TableName(), "DOCINS");
    // Defaults set on creation are stored; keys carry the installation's stamp.
    EXPECT_GT(notes[0]->DocCreatedOn(), 40000.0);
    EXPECT_EQ(notes[0]->DocRating(), nrAcceptable);
    EXPECT_EQ(notes[0]->Key() >> 32, 0x01000001u);
    EXPECT_EQ(Tags().TagUnclassified()->Key() >> 32, 0x01000001u);
    EXPECT_EQ(Tags().TagContent()->TagColor(), vqNoTagColor);
    // The body is read on first use only.
    EXPECT_TRUE(notes[0]->UnloadedMap() & (uint64_t(1) << TNote::fiDocBody));
    EXPECT_EQ(notes[0]->BodyText(), "Welcome to Tallwyn Notes!\n");
    // The stored body "Welcome to Tallwyn Notes!\n" builds into two paragraphs, the first styled
    // H1.
    auto doc = notes[0]->BuildRichText(true);
    ASSERT_EQ(doc->ParaCount(), 2);
    EXPECT_EQ(doc->GetPara(0)->StyleName(), "H1");
}

// Deleting the research note clears the manager's research-note reference at once, inside the open
// transaction; a rollback must restore the same note by key, while a committed deletion leaves
// none.
TEST_F(NoteTest, ARolledBackDeletionKeepsTheResearchNote) {
    const TNote::Ptr research = Notes().GetResearchNote();
    ASSERT_TRUE(research);
    Notes().StartTransaction();
    Notes().DeleteNote(research.get());
    EXPECT_FALSE(Notes().GetResearchNote());
    Notes().RollbackTransaction();
    ASSERT_TRUE(Notes().GetResearchNote());
    EXPECT_EQ(Notes().GetResearchNote()->Key(), research->Key());
    Commit([&] { Notes().DeleteNote(research.get()); });
    EXPECT_FALSE(Notes().GetResearchNote());
}

TEST_F(NoteTest, ColumnsAreStoredInTheirOrder) {
    const QStringList cols =
        Lib->DAL().QueryList("select upper(name) from pragma_table_info('DOCINS') order by cid");
    EXPECT_EQ(cols, QStringList({"UUID", "DOC_TYPE", "DOC_BODY", "DOC_CREATED_ON", "DOC_UPDATED_ON",
                                 "DOC_RATING", "DOC_LANG", "LINK_AUTHOR_ID", "LINK_UPDATED_IDC", "LINK_URL",
                                 "DOC_TEMPL", "DOC_TITLE", "DOC_ATTR", "LINK_INITIAL_URL", "DOC_STATS"}));
    EXPECT_EQ(Lib->DAL().QueryList("select upper(name) from pragma_table_info('TAGDEF') order by cid"),
              QStringList({"UUID", "PARENT_ID", "TAG_LABEL", "TAG_COMMENT", "TAG_COLOR", "DEF_NOTE_TEMPL",
                           "ROOT_FOLDER", "TAG_ATTR"}));
}

TEST_F(NoteTest, StatsBytesAreIndependentAndCapped) {
    TNote::Ptr n;
    Commit([&] { n = Notes().CreateNote(nullptr, false); });
    n->SetTotalDocItem(300);
    n->SetCheckedDocItems(3);
    n->SetLayoutCheckedItems(nclPercent);
    n->SetVersion(7);
    EXPECT_EQ(n->TotalDocItem(), 255);
    EXPECT_EQ(n->CheckedDocItems(), 3);
    EXPECT_EQ(n->LayoutCheckedItems(), nclPercent);
    EXPECT_EQ(n->Version(), 7);
    // Reading the expected value: total 300 is capped to 255 in the low byte, the checked count 3
    // sits in bits 16–23, the layout in bits 32–39 and version 7 in bits 40–47.
    EXPECT_EQ(n->DocStats(), 0x0000'0703'0003'00FFull);
    // A negative checked count is clamped to zero and only its own byte changes.
    n->SetCheckedDocItems(-4);
    EXPECT_EQ(n->DocStats(), 0x0000'0703'0000'00FFull);

    n->SetDocTitle("Plan");
    // Version 0 shows the bare title; any other version appends " (vN)", up to 255, the largest
    // value its byte holds.
    for (auto [v, name] :
         std::vector<std::pair<int, const char*>>{{0, "Plan"}, {3, "Plan (v3)"}, {255, "Plan (v255)"}}) {
        n->SetVersion(v);
        EXPECT_EQ(n->DisplayName(), name);
    }
}

// Resource notes are found by their initial address with letter case ignored on the whole string,
// both on the objects just created and after Open() reloads them.
TEST_F(NoteTest, LookupByAddressIgnoresCase) {
    Commit([&] {
        auto r = Notes().CreateNote(nullptr, false);
        r->SetIsResource(true);
        r->SetLinkInitialUrl("http://Example.com/Page");
    });
    ASSERT_TRUE(Notes().Notes->NoteByAddress("HTTP://EXAMPLE.COM/page"));
    Open();
    auto r = Notes().Notes->NoteByAddress("http://example.com/PAGE");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ResourceOriginLocation(), rpHTTP);
    EXPECT_EQ(r->ResourceFileType(), TNote::ftUnknown);
    // For a web address with no known file type, the icon code is the host name.
    EXPECT_EQ(r->IconCode(), "example.com");
    EXPECT_EQ(Notes().Notes->NoteByAddress("http://example.com/other"), nullptr);
    EXPECT_EQ(Notes().NoteByStringKey(QString::number(r->Key()))->Key(), r->Key());
    // A string key that is not a plain decimal number throws EvqError instead of returning null.
    EXPECT_THROW(Notes().NoteByStringKey("12x"), EvqError);
}

// Instantiating a template copies the notes reachable through part links, each only once, and
// skips related links.
TEST_F(NoteTest, TemplatesInstantiateEachPartOnceEvenInACycle) {
    TNote::Ptr tpl, p1, p2, plain;
    Commit([&] {
        tpl = Notes().CreateTemplate();
        tpl->SetDocTitle("Trip");
        tpl->SetBodyText("Trip", {"Day 1"});
        p1 = Notes().CreateNote(nullptr, false);
        p1->SetDocTitle("Packing");
        p1->SetCreateWithParent(true);
        p2 = Notes().CreateNote(nullptr, false);
        p2->SetDocTitle("Budget");
        p2->SetCreateWithParent(true);
        plain = Notes().CreateNote(nullptr, false);
        plain->SetDocTitle("Not a part");
        Notes().CreateNoteLink(tpl.get(), p1.get(), nltPart);
        Notes().CreateNoteLink(p1.get(), p2.get(), nltPart);
        Notes().CreateNoteLink(p2.get(), p1.get(), nltPart); // a cycle, as imported data may hold
        Notes().CreateNoteLink(tpl.get(), plain.get(), nltRelated);
    });
    EXPECT_EQ(tpl->DocType(), Tags().TagDocType()->Key());
    const size_t before = LiveNotes(Notes()).size();
    TNote::Ptr inst;
    Commit([&] { inst = Notes().CreateNote(tpl.get(), true); });
    // The 3 are the instance plus one copy each of Packing and Budget; the p2-to-p1 link closing
    // the cycle must point back to the Packing copy, not start a third copy.
    EXPECT_EQ(LiveNotes(Notes()).size(), before + 3);
    EXPECT_FALSE(inst->IsTemplate());
    EXPECT_EQ(inst->DocTitle(), "Trip");
    EXPECT_EQ(inst->DocTempl(), tpl->Key());
    EXPECT_EQ(inst->BodyText(), "Trip\nDay 1");
    EXPECT_EQ(inst->Template()->Key(), tpl->Key());
    EXPECT_EQ(tpl->TemplateInstances()->Count(), 1);

    auto parts = inst->LinkTargets(VqLinkTypeBit(nltPart));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->DocTitle(), "Packing");
    EXPECT_TRUE(parts[0]->IsElement());
    auto next = parts[0]->LinkTargets(VqLinkTypeBit(nltPart));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0]->DocTitle(), "Budget");
    auto back = next[0]->LinkTargets(VqLinkTypeBit(nltPart));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->Key(), parts[0]->Key()); // the copy made before, not a new one
    EXPECT_TRUE(inst->LinkTargets(VqLinkTypeBit(nltRelated)).empty());

    // A template with instances cannot be deleted.
    EXPECT_FALSE(tpl->CanDelete());
    // CanDelete reports its reason through ErrMsg, while Delete throws, so that attempt runs in a
    // transaction that is rolled back.
    EXPECT_EQ(tpl->ErrMsg, "Template in use");
    Notes().StartTransaction();
    EXPECT_THROW(tpl->Delete(dodmPhysical), EvqError);
    Notes().RollbackTransaction();
}

// kbn: references resolve under the documents folder, below the path of the primary tag, whose
// tag-line dots become folder separators.
TEST_F(NoteTest, LibraryReferencesResolveInThePrimaryTagFolder) {
    TNote::Ptr n;
    Commit([&] {
        n = Notes().CreateNote(nullptr, false);
        n->SetIsResource(true);
    });
    const QString doc = DocFolder();
    EXPECT_EQ(n->ResourceFilePath("kbn:report.pdf"), doc + "/report.pdf");
    Commit([&] { n->AddTagFromTagLine("Work.Projects", true); });
    ASSERT_TRUE(n->PrimaryTag());
    EXPECT_EQ(n->ResourceFilePath("kbn:report.pdf"), doc + "/Work/Projects/report.pdf");
    // A path without the kbn: prefix is returned unchanged.
    EXPECT_EQ(n->ResourceFilePath("/elsewhere/x.pdf"), "/elsewhere/x.pdf");
    // Names from packages keep only a plain file name.
    const struct {
        const char* Url;
        const char* Path;
    } refs[] = {{"kbn:../../../etc/passwd", "/Work/Projects/passwd"},
                {"kbn:..\\..\\boot.ini", "/Work/Projects/boot.ini"},
                {"kbn:..", ""},
                {"kbn:", ""},
                {"kbn:sub/", ""}};
    for (const auto& r : refs) {
        const QString p = n->ResourceFilePath(r.Url);
        EXPECT_EQ(p, *r.Path ? doc + r.Path : QString()) << r.Url;
    }
    // A NUL character inside the name is dropped, not taken as the end of the name.
    EXPECT_EQ(n->ResourceFilePath(QString("kbn:a") + QChar(0) + "b.txt"), doc + "/Work/Projects/ab.txt");
    EXPECT_EQ(TNote::RelativePath("/some/where/file.pdf"), "kbn:file.pdf");

    n->SetLinkUrl("kbn:report.pdf");
    // LocalResourceFound checks the resolved file on disk, so it turns true only after Touch
    // creates it; the .pdf extension then gives ftPDF.
    EXPECT_FALSE(n->LocalResourceFound());
    Touch(doc + "/Work/Projects/report.pdf");
    EXPECT_TRUE(n->LocalResourceFound());
    EXPECT_EQ(n->ResourceFileType(), TNote::ftPDF);
    // A found local file takes its associated program as icon code, while the Windows path set
    // next gives the file name itself.
    EXPECT_EQ(n->IconCode(), VqAssociatedProgram(doc + "/Work/Projects/report.pdf"));
    n->SetLinkUrl("C:\\tools\\app.EXE");
    EXPECT_EQ(n->IconCode(), "app.EXE");
}

// On save an ordinary note's update time is replaced by the current time even though the test set
// it, while a resource keeps the 0 it was given; NoteInfos shows the primary tag label and the
// type.
TEST_F(NoteTest, SavingAWrittenNoteStampsItsUpdateTime) {
    TNote::Ptr note, res;
    Commit([&] {
        note = Notes().CreateNote(nullptr, false);
        res = Notes().CreateNote(nullptr, false);
        res->SetIsResource(true);
        res->SetDocUpdatedOn(0);
        note->SetDocUpdatedOn(1.0);
    });
    EXPECT_GT(note->DocUpdatedOn(), 40000.0);
    EXPECT_EQ(res->DocUpdatedOn(), 0.0);
    EXPECT_EQ(note->DocRating(), nrAcceptable);
    EXPECT_EQ(note->NoteInfos(), "_Unclassified : Note");
    Commit([&] { note->AddTagFromTagLine("Work", true); });
    EXPECT_EQ(note->NoteInfos(), "Work : Note");
}

TEST_F(NoteTest, RelationsReadInsideATransactionSeeStoredRows) {
    // Reopening first makes the relations come from a freshly loaded library, which must still
    // read the committed rows while a transaction is open.
    Open();
    auto welcome = LiveNotes(Notes()).front();
    Notes().StartTransaction();
    EXPECT_EQ(welcome->NoteTags()->Count(), 1);
    EXPECT_TRUE(welcome->PrimaryTag());
    Notes().RollbackTransaction();
}

TEST_F(NoteTest, DictionaryPathFollowsTheNoteLanguageThenTheInterfaceLanguage) {
    QTemporaryDir dicts;
    for (const char* name : {"en_GB.dic", "fr_FR.dic", "Custom.dic"}) {
        QFile f(dicts.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The dictionaries come from the temporary folder only, since the system folders are cleared;
    // empty files suffice because only names are matched.
    TLocaleMgr locale(QString(), dicts.path());
    locale.SetSystemDictFolders({});
    locale.SetCurrentLanguage(QStringLiteral("fr"));
    Notes().SetLocaleMgr(&locale);
    TNote::Ptr n;
    Commit([&] { n = Notes().CreateNote(nullptr, false); });
    // "en" finds en_GB.dic by its language prefix, "fr_FR" matches exactly, an empty note language
    // falls back to the interface language fr, and "pt" has no file, giving an empty path.
    for (auto [lang, dict] : std::vector<std::pair<const char*, const char*>>{
             {"en", "en_GB.dic"}, {"fr_FR", "fr_FR.dic"}, {"", "fr_FR.dic"}, {"pt", ""}}) {
        n->SetDocLang(QString::fromLatin1(lang));
        EXPECT_EQ(n->DictionaryPath(), *dict ? dicts.filePath(QString::fromLatin1(dict)) : QString()) << lang;
    }
    locale.SetCurrentLanguage(QStringLiteral("de"));
    n->SetDocLang(QString());
    EXPECT_EQ(n->DictionaryPath(), QString());
    // The manager is detached before the stack-allocated TLocaleMgr goes out of scope, so the
    // library keeps no pointer to it during tear-down.
    Notes().SetLocaleMgr(nullptr);
}
