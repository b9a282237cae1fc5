/*
 * Checks the author identity of a note library: each new library file draws its own author number,
 * stores it as the key of the one author marked as the user's account, and stamps it into the
 * upper key bits of the objects it creates. Reopening a file gives back the same number, while a
 * file with no marked author keeps number one. An author manager on a bare database reports the
 * missing account, and moving the mark leaves exactly one marked author. The last test works
 * through groups, skills and pictures, whose images live in the infrastructure dictionary.
 */
#include "model/AuthorCT.h"
#include "model/InfraCT.h"
#include "model/NoteLibrary.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

namespace {

// The preferences and authors of one library file, opened as the program opens it.
struct TLibrary {
    // Lib must stay the first member: the reference and pointers after it are initialised from it
    // in declaration order.
    explicit TLibrary(const QString& APath)
        : Lib(Options(APath)), DAL(Lib.DAL()), Infra(&Lib.Infra()), Authors(&Lib.Authors()),
          Number(Lib.AuthorNumber()) {}
    // The user name given here becomes the name of the account author, as the first test checks.
    static TNoteLibraryOptions Options(const QString& APath) {
        TNoteLibraryOptions o;
        o.DBPath = APath;
        o.UserName = QStringLiteral("Ada Lovelace");
        return o;
    }
    TNoteLibrary Lib;
    TSQLiteDAL& DAL;
    TInfraMgr* Infra;
    TAuthorMgr* Authors;
    uint32_t Number = 0;
    // The cast holds as long as every item of the authors collection is a TAuthor.
    int MeCount() {
        int n = 0;
        for (const auto& o : Authors->Authors()->Items())
            n += static_cast<TAuthor&>(*o).IsMe() ? 1 : 0;
        return n;
    }
};

// Gives the message of a std::exception thrown by AFn, so tests compare error texts; "no error"
// when nothing is thrown.
std::string ErrorOf(const std::function<void()>& AFn) {
    try {
        AFn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

} // namespace

TEST(TAuthorIdentity, EachNewLibraryHasItsOwnNumberAndKeepsIt) {
    QTemporaryDir dir;
    uint32_t first = 0;
    uint64_t prefKey = 0;
    {
        TLibrary lib(dir.filePath(QStringLiteral("a.db")));
        first = lib.Number;
        EXPECT_GE(first, 2u);
        // The number fits in 24 bits and starts at 2, since key 1 is the default author.
        EXPECT_LE(first, 0xFFFFFFu);
        auto me = lib.Authors->MyAccount();
        EXPECT_EQ(me->Key(), first);
        EXPECT_EQ(me->AutName(), QStringLiteral("Ada Lovelace"));
        EXPECT_EQ(lib.MeCount(), 1);
        // The default author exists as well, without group or e-mail.
        auto def = lib.Authors->GetAuthor(1);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->AutGroup(), 0u);
        EXPECT_TRUE(def->AutEmail().isEmpty());
        EXPECT_FALSE(def->IsMe());
        // New objects carry the number in their keys: the default preferences already do.
        auto p = lib.Infra->FindPref(QStringLiteral("Pref.Grabber.HotKey"));
        prefKey = p->Key();
        // The upper 32 bits of the key carry bit 24 set plus the library number: for number 5 they
        // are 0x01000005.
        EXPECT_EQ(prefKey >> 32, (uint64_t(1) << 24) | first);
        lib.Authors->StartTransaction();
        auto g = lib.Authors->CreateGroup(QStringLiteral("Friends"));
        lib.Authors->SaveTransaction();
        // Only the upper 32 bits are compared; the lower half is the object's own sequence.
        EXPECT_EQ(g->Key() & 0xFFFFFFFF00000000ull, TAuthorMgr::KeyStampFor(first));
        // Two rows: the default author 1 and the account author.
        EXPECT_EQ(lib.DAL.QueryInt(QStringLiteral("select count(*) from AUTDEF")), 2);
    }
    {
        TLibrary again(dir.filePath(QStringLiteral("a.db")));
        EXPECT_EQ(again.Number, first);
        EXPECT_EQ(again.Authors->MyAccount()->Key(), first);
        EXPECT_EQ(again.Authors->Authors()->Count(), 2);
    }
    TLibrary other(dir.filePath(QStringLiteral("b.db")));
    EXPECT_NE(other.Number, first);
    // A second file draws another number, so even its default preferences get different keys.
    EXPECT_NE(other.Infra->FindPref(QStringLiteral("Pref.Grabber.HotKey"))->Key(), prefKey);
}

TEST(TAuthorIdentity, ALibraryWithoutAMarkedAuthorKeepsNumberOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    {
        // A library written before identities: author 1 only, unmarked.
        TSQLiteDAL dal;
        dal.SetDatabaseName(path);
        // AUT_ATTR 0 leaves the author unmarked, which is what makes the file look older than
        // identities.
        dal.ExecSQL(
            QStringLiteral("create table AUTDEF (UUID uint64 primary key, AUT_NAME text, AUT_LANG text, "
                           "AUT_EMAIL text, AUT_GROUP uint64, AUT_ATTR int)"));
        dal.ExecSQL(QStringLiteral("insert into AUTDEF values (1, 'Old', 'en', '', 0, 0)"));
    }
    TLibrary lib(path);
    // With nothing marked, the author number falls back to the default author's key.
    EXPECT_EQ(lib.Number, 1u);
    EXPECT_EQ(lib.Authors->MyAccount()->Key(), 1u);
    EXPECT_EQ(lib.Authors->Authors()->Count(), 1);
}

TEST(TAuthorIdentity, AccountErrorsAndTheSingleMarkedAuthor) {
    QTemporaryDir dir;
    TSQLiteDAL dal;
    dal.SetDatabaseName(dir.filePath(QStringLiteral("x.db")));
    dal.SetSeqTableName(QStringLiteral("vqm_seq"));
    TAuthorMgr authors(&dal);
    authors.SetRelationships(std::make_shared<TvqDORelMgr>());
    authors.LoadObjects();
    // A freshly loaded empty manager has no account, and marking an unknown key is refused.
    EXPECT_EQ(ErrorOf([&] { authors.MyAccount(); }), "Author account not defined");
    EXPECT_EQ(ErrorOf([&] { authors.SetAuthorAccount(77); }), "Author account not found");

    authors.StartTransaction();
    // The second call for key 10 returns the author created here instead of making another.
    authors.CreateOrGetAuthor(10);
    authors.CreateOrGetAuthor(20);
    EXPECT_EQ(authors.CreateOrGetAuthor(10), authors.GetAuthor(10));
    authors.SetAuthorAccount(10);
    // Marking 20 takes the mark from 10: afterwards only one row has bit 1 of AUT_ATTR set.
    authors.SetAuthorAccount(20);
    authors.SaveTransaction();
    EXPECT_EQ(authors.MyAccount()->Key(), 20u);
    EXPECT_EQ(dal.QueryList(QStringLiteral("select UUID from AUTDEF where AUT_ATTR & 1")), QStringList{"20"});

    // Reloaded, the mark alone names the account.
    authors.LoadObjects();
    EXPECT_EQ(authors.MyAccount()->Key(), 20u);
    EXPECT_EQ(authors.CurrentAuthorNumber(), 20u);
}

TEST(TAuthorIdentity, GroupsSkillsAndPictures) {
    QTemporaryDir dir;
    TLibrary lib(dir.filePath(QStringLiteral("g.db")));
    TAuthorMgr& m = *lib.Authors;

    m.StartTransaction();
    auto empty = m.CreateGroup(QStringLiteral("Empty"));
    auto team = m.CreateGroup(QStringLiteral("Team"));
    auto bob = m.CreateOrGetAuthor(1234);
    bob->SetAutName(QStringLiteral("Bob"));
    bob->SetAutGroup(team->Key());
    auto skill = m.AuthorTags()->CreateObjectAs<TAuthorTag>();
    skill->SetAutId(bob->Key());
    skill->SetTagId(99);
    skill->SetSkillLvl(slExpert);
    // Made inside the transaction: the relations are filled from memory.
    EXPECT_EQ(team->Authors()->Count(), 1);
    EXPECT_EQ(bob->Skills()->Count(), 1);
    EXPECT_EQ(bob->Group(), team);
    m.SaveTransaction();

    m.StartTransaction();
    // A group that still has authors cannot be deleted, while the group with none can, leaving one
    // row in AUTGRP.
    EXPECT_EQ(ErrorOf([&] { team->Delete(dodmPhysical); }), "Some authors are assigned to this group");
    empty->Delete(dodmPhysical);
    m.SaveTransaction();
    EXPECT_EQ(lib.DAL.QueryInt(QStringLiteral("select count(*) from AUTGRP")), 1);

    // Moving the author out of the group empties the group's cached collection.
    m.StartTransaction();
    // Group 0 means no group, as for the default author.
    bob->SetAutGroup(0);
    m.SaveTransaction();
    EXPECT_EQ(team->Authors()->Count(), 0);

    // The picture is the dictionary image "AuthorPicture.<AuthorID>".
    EXPECT_EQ(bob->PictureCode(), QStringLiteral("AuthorPicture.1234"));
    EXPECT_TRUE(bob->Picture().isEmpty());
    QByteArray png("picture-bytes");
    QBuffer buf(&png);
    buf.open(QIODevice::ReadOnly);
    // The picture is stored through the infrastructure manager, so both managers need an open
    // transaction around SetPicture.
    m.StartTransaction();
    lib.Infra->StartTransaction();
    bob->SetPicture(buf);
    lib.Infra->SaveTransaction();
    m.SaveTransaction();
    EXPECT_EQ(bob->Picture(), png);
    EXPECT_NE(lib.Infra->FindImageForKey(QStringLiteral("AuthorPicture.1234")), nullptr);
}
