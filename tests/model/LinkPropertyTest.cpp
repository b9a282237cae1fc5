// Random sequences of operations on a small library; after each one the model's invariants must
// hold, and every so often the library is reopened and must read back exactly as it was.

#include "NoteTestLib.h"

#include "core/Exception.h"

#include <map>
#include <numeric>
#include <random>
#include <set>

namespace {

class LinkPropertyTest : public TModelFixture {
protected:
    // Only notes not marked deleted count as live, both for the random picks and for the checks.
    std::vector<TNote*> Live() {
        std::vector<TNote*> out;
        for (const auto& o : *Notes().Notes)
            if (!o->IsDeleted())
                out.push_back(static_cast<TNote*>(o.get()));
        return out;
    }

    // Everything that must survive a reload, in a comparable form.
    std::map<QString, QStringList> Snapshot() {
        // Keys are note keys, and each value holds the title, attributes, stats, template, every
        // tag line with its primary flag, and every outgoing link with its target, type and both
        // numbers. The facts are sorted so that the order in which tags and links are listed after
        // a reload does not matter.
        std::map<QString, QStringList> s;
        for (TNote* n : Live()) {
            QStringList facts{n->DocTitle(), QString::number(n->DocAttr()), QString::number(n->DocStats()),
                              QString::number(n->DocTempl())};
            for (const auto& nt : n->LiveNoteTags())
                facts << QString("tag %1 %2").arg(nt->Tag()->GetTagsLine()).arg(nt->IsPrimaryTag());
            for (const auto& l : n->LiveLinksTo())
                facts << QString("link %1 %2 %3 %4")
                             .arg(l->ToId())
                             .arg(l->LinkType())
                             .arg(l->SeqNumTo())
                             .arg(l->SeqNumFrom());
            facts.sort();
            s[QString::number(n->Key())] = facts;
        }
        return s;
    }

    // Walks every live note and checks the rules the model must keep after any operation, whether
    // it was saved, rolled back or refused.
    void CheckInvariants(const std::string& AStep) {
        SCOPED_TRACE(AStep);
        // The keys are collected first so that every link, template and attached note can be
        // checked against the full set of live notes.
        std::set<uint64_t> noteKeys;
        for (TNote* n : Live())
            noteKeys.insert(n->Key());
        for (TNote* n : Live()) {
            const auto tags = n->LiveNoteTags();
            int primary = 0;
            std::set<uint64_t> seen;
            for (const auto& nt : tags) {
                primary += nt->IsPrimaryTag() ? 1 : 0;
                EXPECT_TRUE(seen.insert(nt->TagId()).second) << "duplicate (note, tag) pair";
                EXPECT_TRUE(Tags().Tag(nt->TagId()) && !Tags().Tag(nt->TagId())->IsDeleted())
                    << "dangling tag";
            }
            // A note with no live tags needs no primary tag; otherwise exactly one of its tags is
            // primary.
            if (!tags.empty()) {
                EXPECT_EQ(primary, 1) << n->DocTitle().toStdString();
            }
            std::vector<int> numbers;
            for (const auto& l : n->LiveLinksTo()) {
                numbers.push_back(l->SeqNumTo());
                EXPECT_TRUE(noteKeys.count(l->ToId())) << "dangling link target";
            }
            for (const auto& l : n->LiveLinksFrom()) {
                numbers.push_back(l->SeqNumFrom());
                EXPECT_TRUE(noteKeys.count(l->FromId())) << "dangling link source";
            }
            // A note numbers its outgoing links (SeqNumTo) and incoming links (SeqNumFrom) in one
            // sequence. For example, two outgoing links and one incoming one must sort to exactly
            // {1, 2, 3}, with no gap and no repeat.
            std::sort(numbers.begin(), numbers.end());
            std::vector<int> expected(numbers.size());
            std::iota(expected.begin(), expected.end(), 1);
            EXPECT_EQ(numbers, expected) << "link numbers of " << n->DocTitle().toStdString();
            const auto versions = n->AllVersions();
            // A note that has never been versioned is not checked; any longer chain must have
            // exactly one latest version.
            if (versions.size() > 1) {
                int latest = 0;
                for (const auto& v : versions)
                    latest += v->IsLatestVersion() ? 1 : 0;
                EXPECT_EQ(latest, 1) << "latest versions in the chain of " << n->DocTitle().toStdString();
            }
            if (n->DocTempl()) {
                EXPECT_TRUE(noteKeys.count(n->DocTempl())) << "dangling template";
            }
        }
        // A link's attached note is either 0 (none) or a live note.
        for (const auto& o : *Notes().NoteLinks)
            if (!o->IsDeleted()) {
                auto* l = static_cast<TNoteLink*>(o.get());
                EXPECT_TRUE(l->LinkNote() == 0 || noteKeys.count(l->LinkNote())) << "dangling attached note";
            }
        EXPECT_NO_THROW(Notes().CheckIntegrity());
    }
};

} // namespace

TEST_F(LinkPropertyTest, RandomOperationsKeepTheModelSound) {
    // VQ_MODEL_SEED explores other sequences; the default one is the committed case.
    const QByteArray seedText = qgetenv("VQ_MODEL_SEED");
    // Without VQ_MODEL_SEED, a fixed seed makes every run repeat the same sequence.
    // QByteArray::toUInt yields 0 for text it cannot parse, so such a value seeds with 0.
    std::mt19937 rng(seedText.isEmpty() ? 20261212u : seedText.toUInt());
    // Returns a uniform value from 0 to AMax - 1; AMax must be at least 1.
    auto pick = [&](int AMax) {
        return int(std::uniform_int_distribution<int>(0, AMax - 1)(rng));
    };
    const QStringList lines{"A", "A.B", "C", "C.D.E", "F"};
    int created = 0;
    for (int step = 0; step < 250; ++step) {
        auto notes = Live();
        // n and m may be the same note; the link case skips that pair.
        TNote* n = notes[size_t(pick(int(notes.size())))];
        TNote* m = notes[size_t(pick(int(notes.size())))];
        // With fewer than six live notes only operations 0 to 2 are drawn: creating a note, with
        // twice the chance, or adding a tag. The library grows before removals, links, versions,
        // deletions and merges can happen.
        const int op = pick(notes.size() < 6 ? 3 : 10);
        // About one step in eight is rolled back instead of saved, so the rollbacks are checked
        // for leaving the model sound too.
        const bool rollback = pick(8) == 0;
        std::string what = "step " + std::to_string(step) + " op " + std::to_string(op);
        Notes().StartTransaction();
        try {
            switch (op) {
            case 0:
            case 1:
                NewNote(QString("N%1").arg(++created), lines[pick(int(lines.size()))]);
                break;
            case 2:
                n->AddTagFromTagLine(lines[pick(int(lines.size()))], pick(2) == 0);
                break;
            case 3:
                if (auto tags = n->LiveNoteTags(); !tags.empty())
                    n->RemoveTag(tags[size_t(pick(int(tags.size())))].get());
                break;
            case 4:
            case 5:
                if (n != m)
                    Notes().CreateNoteLink(n, m, TNoteLinkType(pick(vqNoteLinkTypeCount)));
                break;
            case 6:
                if (auto links = n->LiveLinksTo(); !links.empty())
                    Notes().DeleteNoteLink(links[size_t(pick(int(links.size())))].get());
                break;
            case 7:
                n->CreateNewVersion();
                break;
            case 8:
                Notes().DeleteNote(n);
                break;
            case 9: {
                auto a = Tags().EnsureValidTagLine(lines[pick(int(lines.size()))], true);
                auto b = Tags().EnsureValidTagLine(lines[pick(int(lines.size()))], true);
                Tags().MergeTags(a.get(), b.get());
                break;
            }
            }
            if (rollback) {
                what += " rolled back";
                Notes().RollbackTransaction();
            } else {
                Notes().SaveTransaction();
            }
        } catch (const EvqError&) {
            // Refusals (merging a tag into itself, a link to itself...) change nothing.
            Notes().RollbackTransaction();
        }
        // The checks run after every step, including refused and rolled-back ones.
        CheckInvariants(what);
        // Stopping at the first failure keeps the report to the step that broke a rule instead of
        // many steps that follow from it.
        if (::testing::Test::HasFailure())
            FAIL() << "stopped at " << what;
        // Steps 24, 49, … 249 reload the library, which is ten reloads in 250 steps. Each one
        // compares the memory before with what the database reads back.
        if (step % 25 == 24) {
            const auto before = Snapshot();
            Open();
            EXPECT_EQ(Snapshot(), before) << "memory differs from the database after " << what;
            CheckInvariants(what + " after reload");
        }
    }
}
