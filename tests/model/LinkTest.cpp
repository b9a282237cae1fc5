/*
 * Tests the note-tag and note-link rules of the model: which tag is primary, how tags spread along
 * links, how link positions are numbered and moved, the label and constraint tables, version
 * chains, deleting and merging tags and notes, and the references embedded in note bodies. Each
 * test changes the model inside Commit or a transaction and checks the objects in memory. Many
 * tests then reopen the library with Open and check that the stored state reads back the same.
 * Several tests also check the requests sent to the test indexer, including that a rollback drops
 * them.
 */
#include "NoteTestLib.h"

#include "core/Exception.h"
#include "richtext/RichText.h"

using LinkTest = TModelFixture;

TEST_F(LinkTest, PrimaryTagRules) {
    TNote::Ptr n;
    // Returns an empty byte array when the file cannot be opened, so a missing file never matches
    // the non-empty contents the tests expect.
    Commit([&] { n = NewNote("N", "_Unclassified"); });
    // TagLinesOf marks the primary tag with "*".
    EXPECT_EQ(TagLinesOf(*n), QStringList({"*_Unclassified"}));
    // The first real tag replaces "_Unclassified" and is primary.
    Commit([&] { n->AddTagFromTagLine("A", true); });
    EXPECT_EQ(TagLinesOf(*n), QStringList({"*A"}));
    // Adding B with the flag set does not take the primary flag from A; the same happens with C
    // and D below.
    Commit([&] { n->AddTagFromTagLine("B", true); });
    EXPECT_EQ(TagLinesOf(*n), QStringList({"*A", "B"}));
    // Removing the primary one passes the flag on.
    Commit([&] { n->RemoveTag(Tags().EnsureValidTagLine("A", false).get()); });
    EXPECT_EQ(TagLinesOf(*n), QStringList({"*B"}));
    // The last tag turns into "_Unclassified"; removing that changes nothing.
    Commit([&] { n->RemoveTag(Tags().EnsureValidTagLine("B", false).get()); });
    EXPECT_EQ(TagLinesOf(*n), QStringList({"*_Unclassified"}));
    Commit([&] { n->RemoveTag(Tags().TagUnclassified().get()); });
    EXPECT_EQ(TagLinesOf(*n), QStringList({"*_Unclassified"}));

    // Re-pointing onto a tag the note has: no duplicate pair, the primary flag kept.
    Commit([&] {
        n->AddTagFromTagLine("C", true);
        n->AddTagFromTagLine("D", true);
    });
    EXPECT_EQ(TagLinesOf(*n), QStringList({"*C", "D"}));
    Commit([&] {
        // Re-pointing the C link onto D, which the note already holds, leaves a single D link that
        // keeps the primary flag C had.
        n->UpdateTag(n->NoteTag(Tags().EnsureValidTagLine("C", false)->Key()).get(),
                     Tags().EnsureValidTagLine("D", false).get());
    });
    EXPECT_EQ(TagLinesOf(*n), QStringList({"*D"}));
    // AssignPrimaryTag leaves E as the only tag of the note.
    Commit([&] { n->AssignPrimaryTag(Tags().EnsureValidTagLine("E", true).get()); });
    EXPECT_EQ(TagLinesOf(*n), QStringList({"*E"}));
    Open();
    EXPECT_EQ(TagLinesOf(*Notes().Note(n->Key())), QStringList({"*E"}));
    // Adding a null tag is refused with EvqError.
    EXPECT_THROW(Notes().Note(n->Key())->AddTag(false, nullptr), EvqError);
}

TEST_F(LinkTest, TagsSpreadAlongFactAndPartLinksEvenInACycle) {
    TNote::Ptr n, f, p, r;
    Commit([&] {
        n = NewNote("N", "Base");
        f = NewNote("F", "Base");
        p = NewNote("P", "Base");
        r = NewNote("R", "Base");
        Notes().CreateNoteLink(n.get(), f.get(), nltFact);
        Notes().CreateNoteLink(f.get(), p.get(), nltPart);
        Notes().CreateNoteLink(p.get(), n.get(), nltFact); // a cycle, as imported data may hold
        Notes().CreateNoteLink(n.get(), r.get(), nltRelated);
    });
    // X spreads from N to F over the fact link and from F to P over the part link, but not to R
    // over the related link. The cycle back to N does not loop.
    Commit([&] { n->AddTagFromTagLine("X", true); });
    for (auto* x : {n.get(), f.get(), p.get()})
        EXPECT_TRUE(x->HasTag(Tags().EnsureValidTagLine("X", false)->Key())) << x->DocTitle().toStdString();
    EXPECT_FALSE(r->HasTag(Tags().EnsureValidTagLine("X", false)->Key()));
    Commit([&] {
        // Renaming the tag through UpdateTagFromTagLine, and then removing it, reach the whole
        // group in the same way.
        n->UpdateTagFromTagLine(n->NoteTag(Tags().EnsureValidTagLine("X", false)->Key()).get(), "Y");
    });
    for (auto* x : {n.get(), f.get(), p.get()})
        EXPECT_EQ(TagLinesOf(*x), QStringList({"*Base", "Y"}));
    Commit([&] { n->RemoveTag(Tags().EnsureValidTagLine("Y", false).get()); });
    for (auto* x : {n.get(), f.get(), p.get()})
        EXPECT_EQ(TagLinesOf(*x), QStringList({"*Base"}));
    // A note without a tag of its own takes the source's tags when linked.
    TNote::Ptr bare;
    Commit([&] {
        // Bare has no tag of its own, so becoming a part of N gives it N's tags and makes it an
        // element.
        bare = NewNote("Bare");
        Notes().CreateNoteLink(n.get(), bare.get(), nltPart);
    });
    EXPECT_EQ(TagLinesOf(*bare), QStringList({"*Base"}));
    EXPECT_TRUE(bare->IsElement());
}

TEST_F(LinkTest, LinkCreationNumberingAndOrder) {
    TNote::Ptr s, a, b, c;
    TNoteLink::Ptr l1, l2, l3;
    Commit([&] {
        s = NewNote("S", "T");
        a = NewNote("A", "T");
        b = NewNote("B", "T");
        c = NewNote("C", "T");
        l1 = Notes().CreateNoteLink(s.get(), a.get(), nltRelated);
        l2 = Notes().CreateNoteLink(s.get(), b.get(), nltRelated);
        l3 = Notes().CreateNoteLink(c.get(), s.get(), nltFact);
    });
    // A link to itself is refused, and creating an existing link of the same type again returns
    // that link instead of a second one.
    EXPECT_THROW(Notes().CreateNoteLink(s.get(), s.get(), nltRelated), EvqError);
    EXPECT_EQ(Notes().CreateNoteLink(s.get(), a.get(), nltRelated), l1);
    const struct {
        TNoteLink* Link;
        int SeqTo, SeqFrom;
    } numbers[] = {{l1.get(), 1, 1}, {l2.get(), 2, 1}, {l3.get(), 1, 3}};
    for (const auto& x : numbers) {
        EXPECT_EQ(x.Link->SeqNumTo(), x.SeqTo);
        EXPECT_EQ(x.Link->SeqNumFrom(), x.SeqFrom);
    }
    EXPECT_EQ(s->NoteLinkMaxSeqNum(), 3);
    EXPECT_EQ(s->NoteLinkRefNum(*l3), 3);
    EXPECT_EQ(s->NoteLinkOther(*l3)->Key(), c->Key());
    // B is not an end of l3, so asking B for its number of l3 throws.
    EXPECT_THROW(b->NoteLinkRefNum(*l3), EvqError);
    bool outgoing = false;
    // outgoing is false because S is the target of l3, not its source.
    EXPECT_EQ(s->NoteLinkMutual(c->Key(), outgoing), l3);
    EXPECT_FALSE(outgoing);

    // Moving the first link up, or the last one down, changes nothing; moving l1 down swaps it
    // with l2.
    s->MoveLinkUp(l1.get()); // first already
    EXPECT_EQ(l1->SeqNumTo(), 1);
    s->MoveLinkDown(l1.get());
    EXPECT_EQ(l1->SeqNumTo(), 2);
    EXPECT_EQ(l2->SeqNumTo(), 1);
    s->MoveLinkDown(l1.get()); // last already
    EXPECT_EQ(l1->SeqNumTo(), 2);

    // A second type between the same notes is a second link; deleting renumbers both ends.
    TNoteLink::Ptr l4;
    // l4 is S's fourth link and A's second. S's order is now l2, l1, l3, l4; deleting l2 closes
    // the gap, so l1 becomes 1, l3 becomes 2 and l4 becomes 3.
    Commit([&] { l4 = Notes().CreateNoteLink(s.get(), a.get(), nltEffect); });
    EXPECT_NE(l4, l1);
    EXPECT_EQ(l4->SeqNumTo(), 4);
    EXPECT_EQ(l4->SeqNumFrom(), 2);
    Commit([&] { Notes().DeleteNoteLink(l2.get()); });
    EXPECT_EQ(l1->SeqNumTo(), 1);
    EXPECT_EQ(l4->SeqNumTo(), 3);
    EXPECT_EQ(l3->SeqNumFrom(), 2);
}

// The numbers 65535 and 32768 must read back unchanged after a reload, and setting one of the two
// numbers must leave the other as it was.
TEST_F(LinkTest, HighPositionNumbersSurviveTheSignedColumn) {
    TNoteLink::Ptr l;
    Commit([&] {
        auto a = NewNote("A", "T");
        auto b = NewNote("B", "T");
        l = Notes().CreateNoteLink(a.get(), b.get(), nltSequence);
        l->SetSeqNumFrom(65535);
        l->SetSeqNumTo(32768);
    });
    Open();
    auto again = Notes().NoteLinks->ItemAs<TNoteLink>(l->Key());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->SeqNumFrom(), 65535);
    EXPECT_EQ(again->SeqNumTo(), 32768);
    again->SetSeqNumTo(7);
    EXPECT_EQ(again->SeqNumFrom(), 65535);
}

TEST_F(LinkTest, LabelsAndConstraints) {
    TNote::Ptr n, q, next;
    Commit([&] {
        n = NewNote("N", "T");
        q = NewNote("Q", "T");
        next = NewNote("Next", "T");
        q->SetDocType(Tags().EnsureValidTagLine("_Type.Quote", true)->Key());
        Notes().CreateNoteLink(n.get(), q.get(), nltFact);
        Notes().CreateNoteLink(n.get(), next.get(), nltSequence);
    });
    // The fact target whose document type is _Type.Quote is grouped under "Quote", and the
    // sequence link under "Next".
    auto groups = n->RelatedNotesEx();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, "Quote");
    EXPECT_EQ(groups[1].first, "Next");
    auto back = next->LiveLinksFrom().front();
    // Seen from its target, a sequence link is named "Previous".
    EXPECT_EQ(back->TypeNameWithDirection(1), "Previous");
    const struct {
        int Type, Dir;
        const char* Name;
        TNoteTypeConstraint From, To;
    } infos[] = {{nltFact, 0, "Facts", ntcNote, ntcResource},
                 {nltFact, 1, "Note", ntcResource, ntcNote},
                 {nltPart, 1, "Master note", ntcNote, ntcNote},
                 {nltVersion, 0, "Previous version", ntcAny, ntcAny},
                 {nltSequence, 1, "Previous", ntcAny, ntcAny}};
    // NoteLinkInfos is indexed by link type and then by direction, and it gives the name and the
    // allowed note kinds at each end.
    for (const auto& i : infos) {
        EXPECT_STREQ(NoteLinkInfos[i.Type][i.Dir].Name, i.Name);
        EXPECT_EQ(NoteLinkInfos[i.Type][i.Dir].FromType, i.From) << i.Name;
        EXPECT_EQ(NoteLinkInfos[i.Type][i.Dir].ToType, i.To) << i.Name;
    }
    // VqLinkTypeBit gives 0 for 8 and 4 for nltPart.
    EXPECT_EQ(VqLinkTypeBit(8), 0);
    EXPECT_EQ(VqLinkTypeBit(nltPart), 4);
}

TEST_F(LinkTest, VersionChains) {
    TNote::Ptr v1, v2, v3;
    Commit([&] { v1 = NewNote("Plan", "Work"); });
    Commit([&] { v2 = v1->CreateNewVersion(); });
    Commit([&] { v3 = v2->CreateNewVersion(); });
    EXPECT_EQ(v2->Version(), 2);
    EXPECT_EQ(v3->Version(), 3);
    // Each new version copies the tags and takes the next number, which the display name shows as
    // "(v3)".
    EXPECT_EQ(v3->DisplayName(), "Plan (v3)");
    EXPECT_EQ(TagLinesOf(*v3), QStringList({"*Work"}));
    auto latestCount = [&](TNote& ANote) {
        int n = 0;
        for (const auto& v : ANote.AllVersions())
            n += v->IsLatestVersion() ? 1 : 0;
        return n;
    };
    EXPECT_EQ(latestCount(*v1), 1);
    EXPECT_TRUE(v3->IsLatestVersion());
    // Only the latest version is visible; the older ones are hidden.
    EXPECT_TRUE(v1->IsHidden() && v2->IsHidden() && !v3->IsHidden());
    // A version made from an old one joins the end of the chain; no cycle.
    TNote::Ptr v4;
    // A version made from v1 is placed after v4 at the end of the chain, so the chain stays one
    // line of four with one latest.
    Commit([&] { v4 = v1->CreateNewVersion(); });
    EXPECT_EQ(v1->LatestVersion()->Key(), v4->Key());
    EXPECT_EQ(v4->Version(), 4);
    EXPECT_EQ(v4->AllVersions().size(), 4u);
    EXPECT_EQ(latestCount(*v2), 1);

    // Deleting the middle closes the chain; deleting the latest shows the previous one.
    Commit([&] { Notes().DeleteNote(v3.get()); });
    EXPECT_EQ(v4->PreviousVersion()->Key(), v2->Key());
    Commit([&] { Notes().DeleteNote(v4.get()); });
    EXPECT_TRUE(v2->IsLatestVersion());
    EXPECT_FALSE(v2->IsHidden());
    EXPECT_NO_THROW(Notes().CheckIntegrity());

    // At version 255 a new version keeps the number 255 instead of going higher.
    v2->SetVersion(255);
    TNote::Ptr capped;
    Commit([&] { capped = v2->CreateNewVersion(); });
    EXPECT_EQ(capped->Version(), 255);
}

TEST_F(LinkTest, DeletingAndMergingTags) {
    TNote::Ptr a, b;
    TTag::Ptr work, home, sub;
    Commit([&] {
        a = NewNote("A", "Work");
        b = NewNote("B", "Work");
        b->AddTagFromTagLine("Home", true);
        sub = Tags().EnsureValidTagLine("Home.Sub", true);
        work = Tags().EnsureValidTagLine("Work", false);
        home = Tags().EnsureValidTagLine("Home", false);
    });
    // The indexer calls are cleared so that only the requests made by the steps below are counted.
    Indexer.Calls.clear();
    // Refused before anything changes: nothing dropped, nothing moved.
    Notes().StartTransaction();
    // Each refusal below throws before anything changes, so the rollback finds no indexer request
    // and B keeps both of its tags.
    EXPECT_THROW(Tags().DeleteTag(home.get()), EvqError);
    EXPECT_THROW(Tags().MergeTags(work.get(), work.get()), EvqError);
    EXPECT_THROW(Tags().MergeTags(sub.get(), home.get()), EvqError);
    EXPECT_THROW(Tags().DeleteTag(Tags().TagRecent().get()), EvqError);
    Notes().RollbackTransaction();
    EXPECT_TRUE(Indexer.Calls.isEmpty());
    EXPECT_EQ(TagLinesOf(*b), QStringList({"*Work", "Home"}));

    // Merge Work into Home: B holds both, so it keeps one link (primary), A moves.
    Commit([&] { Tags().MergeTags(home.get(), work.get()); });
    EXPECT_EQ(TagLinesOf(*a), QStringList({"*Home"}));
    EXPECT_EQ(TagLinesOf(*b), QStringList({"*Home"}));
    EXPECT_EQ(Tags().EnsureValidTagLine("Work", false), nullptr);
    EXPECT_TRUE(Indexer.Calls.contains("droptag " + QString::number(work->Key())));
    EXPECT_TRUE(Indexer.Calls.contains("rebuild " + QString::number(home->Key())));

    // A rollback forgets the requests.
    Indexer.Calls.clear();
    // Requests made inside a transaction that is rolled back never reach the indexer, and the tag
    // stays.
    Notes().StartTransaction();
    Tags().DeleteTag(sub.get());
    Notes().RollbackTransaction();
    EXPECT_TRUE(Indexer.Calls.isEmpty());
    EXPECT_TRUE(Tags().EnsureValidTagLine("Home.Sub", false));

    // Deleting Home.Sub before Home leaves A and B with only _Unclassified.
    Commit([&] {
        Tags().DeleteTag(Tags().EnsureValidTagLine("Home.Sub", false).get());
        Tags().DeleteTag(home.get());
    });
    EXPECT_EQ(TagLinesOf(*a), QStringList({"*_Unclassified"}));
    Open();
    EXPECT_NO_THROW(Notes().CheckIntegrity());
    EXPECT_EQ(TagLinesOf(*Notes().Note(b->Key())), QStringList({"*_Unclassified"}));
}

TEST_F(LinkTest, DeletingNotesAndTheIntegrityCheck) {
    TNote::Ptr tpl, inst, a, b, c;
    Commit([&] {
        tpl = Notes().CreateTemplate();
        a = NewNote("A", "T");
        b = NewNote("B", "T");
        c = NewNote("C", "T");
        Notes().CreateNoteLink(a.get(), b.get(), nltRelated);
        Notes().CreateNoteLink(a.get(), c.get(), nltRelated);
        // The C-to-B link carries A as its attached note, so deleting A touches a link it is not
        // an end of.
        Notes().CreateNoteLink(c.get(), b.get(), nltRelated)->SetLinkNote(a->Key());
    });
    Commit([&] { inst = Notes().CreateNote(tpl.get(), false); });
    Indexer.Calls.clear();
    Notes().StartTransaction();
    // Deleting the template that inst was created from is refused.
    EXPECT_THROW(Notes().DeleteNote(tpl.get()), EvqError);
    Notes().RollbackTransaction();
    EXPECT_TRUE(Indexer.Calls.isEmpty());

    // Deleting B removes A's link to B, and A's remaining link is renumbered to 1.
    Commit([&] { Notes().DeleteNote(b.get()); });
    EXPECT_EQ(a->LiveLinksTo().size(), 1u);
    EXPECT_EQ(a->LiveLinksTo().front()->SeqNumTo(), 1);
    Commit([&] { Notes().DeleteNote(a.get()); });
    EXPECT_TRUE(c->LiveLinksTo().empty());
    // Each of the two deleted notes sends one dropnote request.
    EXPECT_EQ(Indexer.Calls.filter("dropnote").size(), 2);
    EXPECT_NO_THROW(Notes().CheckIntegrity());

    // A note-tag whose note is gone (as a broken sync could leave; saving refuses to make one).
    Lib->DAL().ExecSQL("insert into DOCTAG (UUID, NOTE_ID, TAG_ID, CL_WEIGHT, NT_ATTR) values (99, 123456, " +
                       QString::number(Tags().TagRecent()->Key()) + ", 0, 0)");
    Open();
    try {
        Notes().CheckIntegrity();
        FAIL() << "dangling note-tag not found";
    } catch (const EvqError& e) {
        // The integrity check reports the bad note-tag with this exact text, including its CRLF.
        EXPECT_EQ(QString::fromUtf8(e.what()), "TNoteTag integrity check:\r\nNote not found");
    }
}

TEST_F(LinkTest, RelatedNotesResourcesAndParts) {
    TNote::Ptr n, res, rel, solved, part1, part2;
    Commit([&] {
        n = NewNote("N", "T");
        res = NewNote("Res", "T");
        res->SetIsResource(true);
        rel = NewNote("Rel", "T");
        solved = NewNote("Problem", "T");
        part1 = NewNote("P1", "T");
        part2 = NewNote("P2", "T");
        Notes().CreateNoteLink(n.get(), res.get(), nltFact);
        Notes().CreateNoteLink(n.get(), rel.get(), nltRelated);
        Notes().CreateNoteLink(solved.get(), n.get(), nltResolve);
        Notes().CreateNoteLink(n.get(), part1.get(), nltPart);
        Notes().CreateNoteLink(part1.get(), part2.get(), nltPart);
        Notes().CreateNoteLink(part2.get(), part1.get(), nltPart); // a cycle
    });
    QStringList titles;
    for (const auto& r : n->RelatedNotes())
        titles << r->DocTitle();
    // The fact link to the resource and the second-level part P2 are left out; Problem comes last
    // as the source of a resolve link to N.
    EXPECT_EQ(titles, QStringList({"Rel", "P1", "Problem"}));
    ASSERT_EQ(n->LinkedResources().size(), 1u);
    EXPECT_EQ(n->LinkedResources()[0]->Key(), res->Key());
    EXPECT_TRUE(res->RelatedNotes().empty());
    std::vector<uint64_t> parts;
    // AddAllPartsR collects parts recursively, and the P1/P2 cycle adds each of them once.
    n->AddAllPartsR(parts);
    EXPECT_EQ(parts, std::vector<uint64_t>({part1->Key(), part2->Key()}));
    const auto groups = n->RelatedNotesEx();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[3].first, "Problem");
}

TEST_F(LinkTest, DeletingALinkRemovesTheEmbeddedReference) {
    TNote::Ptr s, t;
    TNoteLink::Ptr l;
    Commit([&] {
        s = NewNote("S", "T");
        t = NewNote("T", "T");
        auto doc = s->BuildRichText(false);
        doc->InsertPara("S", "H1");
        doc->InsertPara("see T", "N0")->SetExtContent(t->Key());
        doc->InsertPara("plain", "N0");
        s->SetBodyFromRichText(*doc);
        l = Notes().CreateNoteLink(s.get(), t.get(), nltRelated);
    });
    // Deleting the link clears the reference in paragraph 1 but keeps its text.
    Commit([&] { Notes().DeleteNoteLink(l.get()); });
    Open();
    auto doc = Notes().Note(s->Key())->BuildRichText(true);
    ASSERT_EQ(doc->ParaCount(), 3);
    EXPECT_EQ(doc->GetPara(1)->ExtendedContent(), 0u);
    EXPECT_EQ(doc->GetText(1), "see T");
}

TEST_F(LinkTest, DeletingANoteRemovesTheReferencesToItAndNoOther) {
    TNote::Ptr s, t, u;
    auto embed = [](const TNote::Ptr& AIn, std::vector<uint64_t> AKeys) {
        auto doc = AIn->BuildRichText(false);
        doc->InsertPara(AIn->DocTitle(), "H1");
        for (uint64_t k : AKeys)
            doc->InsertPara("see " + QString::number(k), "N0")->SetExtContent(k);
        AIn->SetBodyFromRichText(*doc);
    };
    Commit([&] {
        s = NewNote("S", "T");
        t = NewNote("T", "T");
        u = NewNote("U", "T");
        embed(s, {t->Key(), u->Key()});
        embed(t, {s->Key()});
        Notes().CreateNoteLink(s.get(), t.get(), nltPart);
        Notes().CreateNoteLink(s.get(), u.get(), nltPart);
        Notes().CreateNoteLink(t.get(), s.get(), nltRelated);
    });
    // Deleting T clears only the paragraph that refers to T, keeps the one that refers to U, and
    // leaves S with its link to U only.
    Commit([&] { Notes().DeleteNote(t.get()); });
    Open();
    auto doc = Notes().Note(s->Key())->BuildRichText(true);
    ASSERT_EQ(doc->ParaCount(), 3);
    EXPECT_EQ(doc->GetPara(1)->ExtendedContent(), 0u);
    EXPECT_EQ(doc->GetPara(2)->ExtendedContent(), u->Key());
    EXPECT_EQ(Notes().Note(s->Key())->LiveLinksTo().size(), 1u);
}
