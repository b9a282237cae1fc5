// Sub-notes, versions, note links, illustrations and search tools of the note editor, on a real
// temporary library.
#include "DocEditFixture.h"

#include "support/RecordingOpener.h"

#include "model/NoteCT.h"
#include "search/ToolsSvc.h"

#include <QTemporaryDir>

namespace {

// Returns the first live outgoing link from AFrom to ATo that has the given type, or null when
// none matches. Tests use this both to assert that a link exists and to assert that it has moved
// off a note.
TNoteLink::Ptr LinkOf(TNote& AFrom, const TNote& ATo, TNoteLinkType AType) {
    for (const auto& l : AFrom.LiveLinksTo())
        if (l->ToId() == ATo.Key() && l->LinkType() == AType)
            return l;
    return nullptr;
}

// A note counts as gone only if two things hold. The library yields no object for the key, or the
// object is marked deleted. And DOCINS has zero rows with that UUID. The second check catches a
// note that is flagged deleted but still stored. The key is formatted straight into the SQL as a
// number.
bool NoteGone(TVqTempLibrary& ALib, uint64_t AKey) {
    TNote::Ptr n = ALib.Notes().Note(AKey);
    return (!n || n->IsDeleted()) &&
           ALib.Notes()
                   .ExecQueryList(QString("SELECT COUNT(*) FROM DOCINS WHERE UUID = %1").arg(AKey))
                   .value(0) == "0";
}

// Groups paragraphs 1 to 3 of five into a sub-note, then expands them back. The selection runs
// from (1,1) to (3,2), and "one", "two" and "three" go whole. Paragraph 1 keeps "one" and its N0
// style and now carries the sub-note's key, so "after" moves up to index 2.
TEST_F(DocEditVMTest, GroupedParagraphsBecomeASubNoteAndExpandBringsThemBack) {
    TNote::Ptr note =
        NoteWith({{"H1", "Plan"}, {"N0", "one"}, {"N1", "two"}, {"N0", "three"}, {"N0", "after"}});
    VM.SetCurNote(note.get());
    // Part of the first and of the last paragraph is selected: the paragraphs go whole.
    Doc.SelectRange(1, 1, 3, 2);
    Dialogs.ExpectConfirm(TDocEditVM::MsgGroup, true);
    TNote::Ptr sub = VM.Group();
    ASSERT_TRUE(sub);
    EXPECT_TRUE(Dialogs.Errors().isEmpty()) << Dialogs.Errors().join("\n").toStdString();

    EXPECT_EQ(Texts(), (QStringList{"Plan", "one", "after"}));
    const TvqRTPara* grouped = Doc.GetPara(1);
    EXPECT_EQ(grouped->StyleName(), "N0");
    EXPECT_TRUE(grouped->IsGrouped());
    EXPECT_EQ(grouped->ExtendedContent(), sub->Key());
    EXPECT_EQ(Doc.CurParaNo(), 1);
    EXPECT_EQ(Doc.CaretPos(), 0);
    EXPECT_FALSE(Doc.HasSelectedText());
    // Group asks the host to refresh exactly once.
    EXPECT_EQ(Host.HostRefreshed, 1);

    EXPECT_EQ(StoredTexts(*sub), (QStringList{"one", "two", "three"}));
    // The sub-note stores the grouped paragraphs with its first one turned into H1, while the rest
    // keep N1 and N0. Its title is taken from that first paragraph, "one".
    EXPECT_EQ(StoredStyles(*sub), (QStringList{"H1", "N1", "N0"}));
    EXPECT_EQ(sub->DocTitle(), "one");
    EXPECT_TRUE(sub->IsElement());
    TNoteLink::Ptr part = LinkOf(*note, *sub, nltPart);
    ASSERT_TRUE(part);
    // The paragraph is tied to the part link's own sequence number, not only to the sub-note's
    // key.
    EXPECT_EQ(grouped->ExtendedIndex(), part->SeqNumTo());
    // The note's stored body is the grouped one, and nothing is left to save.
    EXPECT_EQ(StoredTexts(*note), (QStringList{"Plan", "one", "after"}));
    EXPECT_FALSE(Doc.ContentUpdated());

    // A caret in the middle of the grouped paragraph (char 2) is enough for Expand to find it. The
    // caret ends at char 0 of that paragraph.
    Doc.MoveCaretToCharPos(1, 2);
    Dialogs.ExpectConfirm(TDocEditVM::MsgExpand, true);
    ASSERT_TRUE(VM.Expand());
    EXPECT_EQ(Texts(), (QStringList{"Plan", "one", "two", "three", "after"}));
    // The sub-note's first paragraph comes back as H2. That is neither its stored H1 nor the
    // grouped paragraph's N0.
    EXPECT_EQ(Styles(), (QStringList{"H1", "H2", "N1", "N0", "N0"}));
    const TvqRTPara* head = Doc.GetPara(1);
    EXPECT_FALSE(head->IsGrouped());
    EXPECT_EQ(head->ExtendedContent(), 0u);
    EXPECT_EQ(head->ExtendedIndex(), 0u);
    EXPECT_EQ(Doc.CurParaNo(), 1);
    EXPECT_EQ(Doc.CaretPos(), 0);
    // Expand deletes the sub-note both as an object and from DOCINS. It also resets the
    // paragraph's ExtendedContent and ExtendedIndex to 0 and saves the parent, so no change is
    // pending.
    EXPECT_TRUE(NoteGone(Lib, sub->Key()));
    EXPECT_EQ(StoredTexts(*note), (QStringList{"Plan", "one", "two", "three", "after"}));
    EXPECT_FALSE(Doc.ContentUpdated());
}

// Paragraph 1 refers to a note joined by a part link and paragraph 2 to one joined by a related
// link. Grouping both must move the part link to the sub-note. The related link stays on the
// parent, and a copy is added on the sub-note.
TEST_F(DocEditVMTest, GroupMovesPartLinksCopiesOthersAndExpandTakesThemBack) {
    TNote::Ptr note = NoteWith({{"H1", "Plan"}, {"N0", "part"}, {"N0", "related"}});
    TNote::Ptr partNote = Lib.AddNote("Part");
    TNote::Ptr relatedNote = Lib.AddNote("Related");
    {
        TvqCTTransaction txn(Lib.Notes());
        Lib.Notes().CreateNoteLink(note.get(), partNote.get(), nltPart);
        Lib.Notes().CreateNoteLink(note.get(), relatedNote.get(), nltRelated);
        txn.Commit();
    }
    VM.SetCurNote(note.get());
    // The references are set in the editor after loading, so Group is the first to write them.
    Doc.GetPara(1)->SetExtContent(partNote->Key());
    Doc.GetPara(2)->SetExtContent(relatedNote->Key());
    Doc.SelectRange(1, 0, 2, 3);
    Dialogs.ExpectConfirm(TDocEditVM::MsgGroup, true);
    TNote::Ptr sub = VM.Group();
    ASSERT_TRUE(sub);

    EXPECT_FALSE(LinkOf(*note, *partNote, nltPart)) << "the part link moved";
    ASSERT_TRUE(LinkOf(*sub, *partNote, nltPart));
    EXPECT_TRUE(LinkOf(*note, *relatedNote, nltRelated)) << "other links are copied";
    EXPECT_TRUE(LinkOf(*sub, *relatedNote, nltRelated));
    // Numbers stay without gaps at every end (the last paragraph is examined first).
    EXPECT_EQ(LinkOf(*sub, *relatedNote, nltRelated)->SeqNumTo(), 1);
    EXPECT_EQ(LinkOf(*sub, *partNote, nltPart)->SeqNumTo(), 2);
    EXPECT_EQ(LinkOf(*note, *relatedNote, nltRelated)->SeqNumTo(), 1);
    EXPECT_EQ(LinkOf(*note, *sub, nltPart)->SeqNumTo(), 2);
    // CheckIntegrity must not throw after the move, nor after the links are taken back by Expand.
    EXPECT_NO_THROW(Lib.Notes().CheckIntegrity());

    Doc.MoveCaretToCharPos(1, 0);
    Dialogs.ExpectConfirm(TDocEditVM::MsgExpand, true);
    ASSERT_TRUE(VM.Expand());
    // After Expand, the parent holds both original links again and the sub-note is deleted.
    EXPECT_TRUE(LinkOf(*note, *partNote, nltPart));
    EXPECT_TRUE(LinkOf(*note, *relatedNote, nltRelated));
    EXPECT_TRUE(NoteGone(Lib, sub->Key()));
    EXPECT_NO_THROW(Lib.Notes().CheckIntegrity());
}

// Snapshots taken before any attempt cover the editor's text and styles, the undo count, the
// stored body bytes, and the DOCINS and DOCLINK row counts. expectUnchanged compares every failed
// or declined path against them.
TEST_F(DocEditVMTest, DecliningOrFailingLeavesBodyAndDatabaseAsTheyWere) {
    TNote::Ptr note = NoteWith({{"H1", "Plan"}, {"N0", "one"}, {"N0", "two"}});
    VM.SetCurNote(note.get());
    const QByteArray body = note->DocBody();
    const QString notes = Query("SELECT COUNT(*) FROM DOCINS");
    const QString links = Query("SELECT COUNT(*) FROM DOCLINK");
    const int undo = Doc.UndoCount();
    auto expectUnchanged = [&](const char* AWhat) {
        SCOPED_TRACE(AWhat);
        EXPECT_EQ(Texts(), (QStringList{"Plan", "one", "two"}));
        EXPECT_EQ(Styles(), (QStringList{"H1", "N0", "N0"}));
        EXPECT_FALSE(Doc.GetPara(1)->IsGrouped());
        EXPECT_EQ(Doc.GetPara(1)->ExtendedContent(), 0u);
        EXPECT_FALSE(Doc.ContentUpdated());
        EXPECT_EQ(Doc.UndoCount(), undo);
        EXPECT_EQ(note->DocBody(), body);
        EXPECT_EQ(Query("SELECT COUNT(*) FROM DOCINS"), notes);
        EXPECT_EQ(Query("SELECT COUNT(*) FROM DOCLINK"), links);
    };

    // The confirm is answered no, so Group returns null before grouping anything.
    Doc.SelectRange(1, 0, 2, 1);
    Dialogs.ExpectConfirm(TDocEditVM::MsgGroup, false);
    EXPECT_FALSE(VM.Group());
    expectUnchanged("declined");

    // The commit fails after the document was grouped: the document is put back with it.
    Lib.DAL().ExecSQL("CREATE TRIGGER fail_link BEFORE INSERT ON DOCLINK BEGIN SELECT RAISE(ABORT, 'disk "
                      "full'); END");
    // The trigger aborts every insert into DOCLINK, so the sub-note's part link cannot be written
    // after the document was already grouped. Group must show exactly one error carrying the
    // trigger's message and ungroup the document too.
    Doc.SelectRange(1, 0, 2, 1);
    Dialogs.ExpectConfirm(TDocEditVM::MsgGroup, true);
    EXPECT_FALSE(VM.Group());
    ASSERT_EQ(Dialogs.Errors().size(), 1);
    EXPECT_TRUE(Dialogs.Errors().first().contains("disk full"));
    expectUnchanged("failed commit");
    // Nothing is owed: a save writes nothing, and the stored body still reads back whole.
    EXPECT_TRUE(VM.SaveNote());
    EXPECT_EQ(StoredTexts(*note), (QStringList{"Plan", "one", "two"}));
    // With the trigger dropped, the next Group succeeds and gives a real sub-note for the expand
    // cases.
    Lib.DAL().ExecSQL("DROP TRIGGER fail_link");

    Doc.SelectRange(1, 0, 2, 1);
    Dialogs.ExpectConfirm(TDocEditVM::MsgGroup, true);
    TNote::Ptr sub = VM.Group();
    ASSERT_TRUE(sub);
    // The parent's body right after grouping is kept so that the failed expands below can be
    // checked byte for byte.
    const QByteArray grouped = note->DocBody();
    Doc.MoveCaretToCharPos(1, 0);
    Dialogs.ExpectConfirm(TDocEditVM::MsgExpand, false);
    // A declined confirm leaves the grouped paragraph as it is.
    EXPECT_FALSE(VM.Expand());
    // A sub-note whose body cannot be read is left alone, and so is the paragraph.
    auto setSubBody = [&](const QByteArray& ABody) {
        TvqCTTransaction txn(Lib.Notes());
        sub->SetDocBody(ABody);
        txn.Commit();
    };
    const QByteArray subBody = sub->DocBody();
    // The sub-note's stored body is replaced by bytes that cannot be read. Expand then fails,
    // shows the second error, and leaves the document at two paragraphs.
    setSubBody("garbage");
    Dialogs.ExpectConfirm(TDocEditVM::MsgExpand, true);
    EXPECT_FALSE(VM.Expand());
    ASSERT_EQ(Dialogs.Errors().size(), 2);
    EXPECT_EQ(Texts(), (QStringList{"Plan", "one"}));
    // The readable body is restored, so the next failure comes from the database rather than from
    // reading.
    setSubBody(subBody);
    // This trigger aborts any DELETE on DOCINS, so the sub-note cannot be removed after its body
    // was read. Expand must leave the paragraph grouped on the same key with the parent body
    // unchanged. It must also keep the sub-note and its part link, and show a third error.
    Lib.DAL().ExecSQL(
        "CREATE TRIGGER fail_delete BEFORE DELETE ON DOCINS BEGIN SELECT RAISE(ABORT, 'locked'); "
        "END");
    Dialogs.ExpectConfirm(TDocEditVM::MsgExpand, true);
    EXPECT_FALSE(VM.Expand());
    EXPECT_EQ(Dialogs.Errors().size(), 3);
    EXPECT_EQ(Texts(), (QStringList{"Plan", "one"}));
    EXPECT_TRUE(Doc.GetPara(1)->IsGrouped());
    EXPECT_EQ(Doc.GetPara(1)->ExtendedContent(), sub->Key());
    EXPECT_FALSE(Doc.ContentUpdated());
    EXPECT_EQ(note->DocBody(), grouped);
    EXPECT_FALSE(NoteGone(Lib, sub->Key()));
    EXPECT_TRUE(LinkOf(*note, *sub, nltPart));
}

// Typing " edited" leaves an unsaved change. A declined confirm returns null and asks the host to
// open nothing.
TEST_F(DocEditVMTest, NewVersionIsShownByTheHostAndTheOldOneHidden) {
    TNote::Ptr note = NoteWith({{"H1", "Plan"}, {"N0", "v1"}});
    VM.SetCurNote(note.get());
    Doc.MoveCaretToCharPos(1, 2);
    Doc.KeyChar(" edited");
    Dialogs.ExpectConfirm("%s?", false);
    EXPECT_FALSE(VM.NewVersion());
    EXPECT_TRUE(Host.OpenedNotes.empty());

    Dialogs.ExpectConfirm("%s?", true);
    // On yes, the result is version 2 and the latest one, and it points back to the original. The
    // original gets the doaHidden bit in DocAttr, and the host is asked to open only the new key.
    TNote::Ptr version = VM.NewVersion();
    ASSERT_TRUE(version);
    EXPECT_EQ(Host.OpenedNotes, std::vector<uint64_t>{version->Key()});
    EXPECT_EQ(version->Version(), 2);
    EXPECT_TRUE(version->IsLatestVersion());
    EXPECT_TRUE(note->DocAttr() & doaHidden);
    EXPECT_EQ(version->PreviousVersion(), note);
    // The version starts from what the editor showed, which was saved first.
    EXPECT_EQ(StoredTexts(*version), (QStringList{"Plan", "v1 edited"}));
    // The pending edit was written into the original before the copy, so both stored bodies read
    // "v1 edited".
    EXPECT_EQ(StoredTexts(*note), (QStringList{"Plan", "v1 edited"}));
}

// The chooser is handed the current note's tag. The note the host returns becomes the target,
// whose key is stored in decimal in the link meta's FText.
TEST_F(DocEditVMTest, LinkButtonPointsTheSelectionOrTheLinkUnderTheCaretAtTheChosenNote) {
    TTag::Ptr tag = Lib.AddTag("Work");
    TNote::Ptr note = Lib.AddNote("Plan");
    {
        TvqCTTransaction txn(Lib.Notes());
        note->AddTag(false, tag.get());
        txn.Commit();
    }
    TNote::Ptr first = Lib.AddNote("First");
    TNote::Ptr second = Lib.AddNote("Second");
    VM.SetCurNote(note.get());
    // This note has no stored body, so the paragraph exists only in the editor.
    Doc.InsertPara("see the plan", "N0");

    // No selection: the selector is not even opened.
    Doc.MoveCaretToCharPos(0, 2);
    // With a bare caret and no link under it, LinkToNote returns false and never calls ChooseNote.
    EXPECT_FALSE(VM.LinkToNote());
    EXPECT_TRUE(Host.ChooserTags.empty());

    Host.Chosen = first;
    // Chars 4 to 7 of "see the plan" cover "the". Position 5 lies inside, so MetaAtPos(5) finds
    // the new link.
    Doc.SelectRange(0, 4, 0, 7);
    EXPECT_TRUE(VM.LinkToNote());
    ASSERT_EQ(Host.ChooserTags.size(), 1u);
    EXPECT_EQ(Host.ChooserTags[0], tag.get());
    const TvqRTMeta* link = Doc.GetPara(0)->MetaAtPos(5, smtLink);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->FText, QString::number(first->Key()));
    EXPECT_FALSE(Doc.HasSelectedText());
    EXPECT_FALSE(Doc.ContentUpdated()) << "saved";

    // On the link (its end included) with a selection: the link changes, no second one is made.
    Host.Chosen = second;
    // The caret sits at char 7, the end of the existing link, and the selection 0 to 7 overlaps
    // it. The existing link is retargeted to second, and the count below shows that exactly one
    // smtLink remains.
    Doc.MoveCaretToCharPos(0, 7);
    Doc.SelectRange(0, 0, 0, 7);
    EXPECT_TRUE(VM.LinkToNote());
    int links = 0;
    for (int i = 0; i < Doc.GetPara(0)->MetaCount(); ++i)
        links += Doc.GetPara(0)->GetMeta(i)->FMetaType == smtLink;
    EXPECT_EQ(links, 1);
    EXPECT_EQ(Doc.GetPara(0)->MetaAtPos(5, smtLink)->FText, QString::number(second->Key()));

    // Nothing chosen: nothing changes.
    Host.Chosen = nullptr;
    // With no note chosen, the selection 8 to 12 ("plan") gets no link and the call returns false.
    Doc.SelectRange(0, 8, 0, 12);
    EXPECT_FALSE(VM.LinkToNote());
    EXPECT_FALSE(Doc.GetPara(0)->MetaAtPos(10, smtLink));
}

// SetIllustration sets the grouped mark only when the target is joined to the shown note by a part
// link. A fact link leaves the mark unset, key 0 clears one set beforehand, and an empty document
// stays empty. In each case with a paragraph, index 3 and note "why" are stored as given.
TEST_F(DocEditVMTest, SetIllustrationMarksGroupedParagraphsByTheirLink) {
    TNote::Ptr part = Lib.AddNote("Part");
    TNote::Ptr fact = Lib.AddNote("Fact");
    struct TCase {
        const char* Name;
        std::vector<TPara> Paras;
        bool StartGrouped;
        TNote* Target; // null: key 0
        bool Grouped;
    } cases[] = {
        {"part link sets the mark", {{"H1", "Plan"}}, false, part.get(), true},
        {"another link type does not", {{"H1", "Plan"}}, false, fact.get(), false},
        {"key 0 clears the mark", {{"H1", "Plan"}}, true, nullptr, false},
        {"no paragraphs: nothing", {}, false, part.get(), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case builds a fresh note with its own part and fact links.
        TNote::Ptr note = NoteWith(c.Paras);
        {
            TvqCTTransaction txn(Lib.Notes());
            Lib.Notes().CreateNoteLink(note.get(), part.get(), nltPart);
            Lib.Notes().CreateNoteLink(note.get(), fact.get(), nltFact);
            txn.Commit();
        }
        VM.SetCurNote(note.get());
        if (c.StartGrouped)
            Doc.GetPara(0)->SetIsGrouped(true);
        VM.SetIllustration(c.Target ? c.Target->Key() : 0, 3, "why");
        if (c.Paras.empty()) {
            EXPECT_EQ(Doc.ParaCount(), 0);
            continue;
        }
        const TvqRTPara* p = Doc.GetPara(0);
        EXPECT_EQ(p->IsGrouped(), c.Grouped);
        EXPECT_EQ(p->ExtendedContent(), c.Target ? c.Target->Key() : 0u);
        EXPECT_EQ(p->ExtendedIndex(), 3);
        EXPECT_EQ(p->ExtendedNote(), "why");
        // SetIllustration saves: no change is pending, and a freshly built stored document holds
        // the same ExtendedContent.
        EXPECT_FALSE(Doc.ContentUpdated()) << "saved";
        auto stored = note->BuildRichText(true);
        EXPECT_EQ(stored->GetPara(0)->ExtendedContent(), c.Target ? c.Target->Key() : 0u);
    }
}

// The note has an outgoing fact link to stray and an incoming fact link from linked. On load, the
// first paragraph's illustration is reported exactly once, as null, because it refers to no note.
TEST_F(DocEditVMTest, ShowingANoteDropsAnIllustrationWithoutLinkAndReportsTheLinkedOne) {
    TNote::Ptr linked = Lib.AddNote("Linked");
    TNote::Ptr stray = Lib.AddNote("Stray");
    TNote::Ptr note = NoteWith({{"H1", "Plan"}, {"N0", "text"}});
    {
        TvqCTTransaction txn(Lib.Notes());
        Lib.Notes().CreateNoteLink(note.get(), stray.get(), nltFact);
        Lib.Notes().CreateNoteLink(linked.get(), note.get(), nltFact);
        txn.Commit();
    }
    std::vector<TNote*> reported;
    VM.DelegateIllustrationChanged = [&](TNote* ANote) {
        reported.push_back(ANote);
    };
    VM.SetCurNote(note.get());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.back(), nullptr);

    // An incoming link counts: the number is the note's own on that link.
    Doc.MoveCaretToCharPos(0, 0);
    // Points paragraph 0 at linked, which links only into this note, with index 9. The check then
    // reports linked, and the paragraph's index is expected to be the note's reference number on
    // that mutual link.
    VM.SetIllustration(linked->Key(), 9, QString());
    VM.ExtendedContentChanged();
    EXPECT_EQ(reported.back(), linked.get());
    // NoteLinkMutual takes this flag by reference; its value after the call is not checked.
    bool outgoing = true;
    EXPECT_EQ(Doc.GetPara(0)->ExtendedIndex(),
              note->NoteLinkRefNum(*note->NoteLinkMutual(linked->Key(), outgoing)));

    // A reference whose link is gone is dropped.
    Doc.GetPara(0)->SetExtContent(Lib.AddNote("Unlinked")->Key());
    VM.ExtendedContentChanged();
    EXPECT_EQ(reported.back(), nullptr);
    EXPECT_EQ(Doc.GetPara(0)->ExtendedContent(), 0u);
}

// The tools' settings file lives in a temporary directory, and the opener records every address it
// is handed. ToolNames returns Atlas before Wiki, the reverse of the order the tools were added.
TEST_F(DocEditVMTest, ToolsRunOnTheSelectedTextWithTheNotesAddress) {
    QTemporaryDir dir;
    auto opener = std::make_shared<TRecordingOpener>();
    TToolsMgr tools(dir.filePath("SearchTools.ini"), opener);
    tools.AddTool("Wiki", "https://wiki.example/search?q=<param>&from=<url>");
    tools.AddTool("Atlas", "https://atlas.example/<param>");
    VM.SetTools(&tools);
    EXPECT_EQ(VM.ToolNames(), (QStringList{"Atlas", "Wiki"}));

    TNote::Ptr note = NoteWith({{"H1", "Plan"}, {"N0", "visit Lyon soon"}});
    {
        TvqCTTransaction txn(Lib.Notes());
        note->SetLinkInitialUrl("https://origin.example/page");
        txn.Commit();
    }
    VM.SetCurNote(note.get());
    // Chars 6 to 10 select the word that fills <param>. <url> takes the note's initial link
    // address, checked here only for its host, not its exact form.
    Doc.SelectRange(1, 6, 1, 10);
    const QString address = VM.RunTool("Wiki");
    EXPECT_TRUE(address.startsWith("https://wiki.example/search?q=Lyon&from=")) << address.toStdString();
    EXPECT_TRUE(address.contains("origin.example")) << address.toStdString();
    // RunTool returns the address and passes exactly that one to the tools' opener.
    EXPECT_EQ(opener->Opened, QStringList{address});

    // An unknown tool name and having no tools both give an empty address. SetTools(nullptr) also
    // empties ToolNames.
    EXPECT_TRUE(VM.RunTool("Missing").isEmpty());
    VM.SetTools(nullptr);
    EXPECT_TRUE(VM.ToolNames().isEmpty());
    EXPECT_TRUE(VM.RunTool("Wiki").isEmpty());
}

} // namespace
