/*
 * Keeps the author, author group and author tag collections and decides which author record is the
 * current user's, whose number the library's keys carry. Call order matters: SetRelationships
 * registers the collections, LoadObjects fills them, and only then can InitLibraryIdentity or
 * CreateDefaultObjects pick the user's record. The aaMe bit marks that record. FMyAccount only
 * caches it, and both LoadObjects and a failed InitLibraryIdentity clear it.
 */
#include "model/AuthorCT.h"

#include "model/InfraCT.h"

#include "core/LocaleMgr.h"

#include <QRandomGenerator>

#if defined(Q_OS_UNIX)
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace {

// The interface language, before start-up has settled it too.
QString CurrentLanguage(const TLocaleMgr* ALocaleMgr) {
    // A null manager or an empty language falls through to the platform default, then to "en".
    QString lang = ALocaleMgr ? ALocaleMgr->CurrentGUILanguage() : QString();
    if (lang.isEmpty())
        lang = TLocaleMgr::DefaultGUILanguage();
    return lang.isEmpty() ? QStringLiteral("en") : lang;
}

} // namespace

TAuthorMgr::TAuthorMgr(TSQLiteDAL* ADAL, TInfraMgr* AInfra) : TBaseCT2(ADAL), FInfra(AInfra) {
    SetKeyStamp(KeyStampFor(1));
    FAuthors = TvqDOCollection::CreatePrimary(TAuthor::ClassInfo(), this, KeyStamp());
    FAuthorGroups = TvqDOCollection::CreatePrimary(TAuthorGroup::ClassInfo(), this, KeyStamp());
    FAuthorTags = TvqDOCollection::CreatePrimary(TAuthorTag::ClassInfo(), this, KeyStamp());
}

TAuthorMgr::~TAuthorMgr() {
    FMyAccount.reset();
    FAuthorTags.reset();
    FAuthorGroups.reset();
    FAuthors.reset();
}

TAuthorPtr TAuthorMgr::CreateOrGetAuthor(uint64_t AKey) {
    if (TAuthorPtr a = GetAuthor(AKey))
        return a;
    return FAuthors->CreateObjectAs<TAuthor>(AKey);
}

TAuthorGroupPtr TAuthorMgr::CreateGroup(const QString& ALabel) {
    auto g = FAuthorGroups->CreateObjectAs<TAuthorGroup>();
    g->SetGrpLabel(ALabel);
    return g;
}

void TAuthorMgr::SetAuthorAccount(uint64_t AKey) {
    TAuthorPtr me = GetAuthor(AKey);
    if (!me || me->IsDeleted())
        throw EvqError("Author account not found");
    FMyAccount = me;
    // Afterwards only this author among the loaded items carries aaMe; a bit is written only where
    // it changes.
    for (const auto& o : FAuthors->Items()) {
        auto a = std::static_pointer_cast<TAuthor>(o);
        if (a != me && a->IsMe())
            a->SetAutAttr(a->AutAttr() & ~aaMe);
    }
    if (!me->IsMe())
        me->SetAutAttr(me->AutAttr() | aaMe);
}

TAuthorPtr TAuthorMgr::MyAccount() {
    // The cache counts only while its record is still in this manager's collection and not
    // deleted; otherwise the first marked author that is not deleted is returned.
    if (FMyAccount && FMyAccount->BaseCollection() == FAuthors.get() && !FMyAccount->IsDeleted())
        return FMyAccount;
    for (const auto& o : FAuthors->Items()) {
        auto a = std::static_pointer_cast<TAuthor>(o);
        if (a->IsMe() && !a->IsDeleted())
            return a;
    }
    throw EvqError("Author account not defined");
}

uint32_t TAuthorMgr::CurrentAuthorNumber() {
    for (const auto& o : FAuthors->Items()) {
        auto a = std::static_pointer_cast<TAuthor>(o);
        // Keys outside 1..0xFFFFFF are passed over: a marked author keyed 0x1000000, with no other
        // author marked, gives 1.
        if (a->IsMe() && !a->IsDeleted() && a->Key() >= 1 && a->Key() <= 0xFFFFFF)
            return uint32_t(a->Key());
    }
    return 1;
}

uint32_t TAuthorMgr::InitLibraryIdentity(const QString& AUserName) {
    // Any loaded author, even the default one, makes the library an existing one; AUserName is
    // then ignored.
    if (!FAuthors->Items().empty())
        return CurrentAuthorNumber();
    // A new library: its own number, so its keys never meet those of any other library.
    const uint32_t number = QRandomGenerator::system()->bounded(2u, 0x1000000u);
    // bounded excludes its upper limit, so the draw is 2..0xFFFFFF and never 1, the default
    // author's key; the record and its mark are committed together.
    TvqCTTransaction txn(*this);
    try {
        TAuthorPtr me = CreateOrGetAuthor(number);
        me->SetAutName(AUserName);
        me->SetAutLang(CurrentLanguage(FLocaleMgr));
        SetAuthorAccount(number);
        txn.Commit();
    } catch (...) {
        // The cached account would name a record that is not there.
        FMyAccount.reset();
        throw;
    }
    return number;
}

void TAuthorMgr::SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) {
    TBaseCT2::SetRelationships(ARelMgr);
    RegisterDSInTransaction(FAuthors);
    RegisterDSInTransaction(FAuthorGroups);
    RegisterDSInTransaction(FAuthorTags);
    // These names are the ones TAuthorGroup::Authors and TAuthor::Skills look up, with the
    // foreign-key columns they filter on.
    RelMgr()->RegisterRelationship(QStringLiteral("AuthorGroup.Authors"), FAuthorGroups, FAuthors,
                                   QStringLiteral("AUT_GROUP"));
    RelMgr()->RegisterRelationship(QStringLiteral("Author.Tags"), FAuthors, FAuthorTags,
                                   QStringLiteral("AUT_ID"));
}

void TAuthorMgr::LoadObjects() {
    IsLoaded = false;
    FMyAccount.reset();
    struct TTable {
        TvqDOCollection* Coll;
        const char* Table;
        const char* Name;
        const char* Attr;
    };
    const TTable tables[] = {{FAuthors.get(), "AUTDEF", "AUT_NAME", "AUT_ATTR"},
                             {FAuthorGroups.get(), "AUTGRP", "GRP_LABEL", ""},
                             {FAuthorTags.get(), "AUTTAG", "", ""}};
    for (const TTable& t : tables) {
        // For each table: clear memory, map the fields, create the table if needed, name the
        // special fields, then read the rows. IsLoaded stays false if any step throws.
        t.Coll->Clear(true);
        t.Coll->BuildFieldsMap(QString::fromLatin1(t.Table));
        CreateTableInDatabase(*t.Coll);
        t.Coll->DefineSpecialFields(QStringLiteral("UUID"), QString(), QString::fromLatin1(t.Name), QString(),
                                    QString::fromLatin1(t.Attr));
        t.Coll->RefreshFromDatabase();
    }
    IsLoaded = true;
}

void TAuthorMgr::CreateDefaultObjects() {
    // Author 1 always exists afterwards, but it is marked only when CurrentAuthorNumber reports 1
    // and it is not yet marked. A library numbered by InitLibraryIdentity reports its own number,
    // so its author 1 stays unmarked.
    if (!GetAuthor(1)) {
        TAuthorPtr a = CreateOrGetAuthor(1);
        a->SetAutName(QStringLiteral("Default author"));
        a->SetAutLang(CurrentLanguage(FLocaleMgr));
        a->SetAutEmail(QString());
        a->SetAutGroup(0);
    }
    // A library made before identities existed: its author 1 is the user.
    if (CurrentAuthorNumber() == 1 && !GetAuthor(1)->IsMe())
        SetAuthorAccount(1);
}

QString VqOSAccountName() {
#if defined(Q_OS_UNIX)
    // sysconf gives -1 when there is no fixed limit; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size_t(size > 0 ? size : 16384));
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
        // The full name is the first comma-separated field of the comment.
        const QString full = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "")
                                 .section(QLatin1Char(','), 0, 0)
                                 .trimmed();
        // A comment like "Full Name,Room,Phone" yields "Full Name"; an empty first field falls
        // through to the login name.
        if (!full.isEmpty())
            return full;
        const QString login = QString::fromLocal8Bit(found->pw_name ? found->pw_name : "").trimmed();
        if (!login.isEmpty())
            return login;
    }
#endif
    // Reached on other platforms, or when the account entry names no one; the first non-blank
    // variable wins.
    for (const char* var : {"USERNAME", "USER", "LOGNAME"}) {
        const QString v = qEnvironmentVariable(var).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return QStringLiteral("Me");
}
