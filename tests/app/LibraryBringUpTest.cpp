// The same library opened by the program's start-up and by vqnotes-cli: both must load the same
// notes, tags, documents folder, language and identity.

#include "app/SuperCT.h"
#include "app/cli/CliConfig.h"
#include "app/cli/CliLibrary.h"

#include "core/LocaleMgr.h"
#include "model/AuthorCT.h"
#include "model/NoteCT.h"
#include "model/TagCT.h"
#include "persistence/NumText.h"
#include "support/TempLibrary.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// What a library holds once opened, in a form two openings can be compared by.
struct TLoaded {
    QStringList Notes; // key, title
    QStringList Tags;  // key, tags line
    QString DocFolder;
    QString Language;
    uint32_t AuthorNumber = 0;
    uint64_t TagStamp = 0;
    uint64_t NoteStamp = 0;
    QString FloatText; // a float as the preferences write it (the format settings)

    static TLoaded Of(TTagMgr& ATags, TNoteMgr& ANotes, TInfraMgr& AInfra, uint32_t AAuthor) {
        TLoaded l;
        for (const auto& o : ANotes.Notes->Items())
            if (!o->IsDeleted())
                l.Notes << VqUIntToText(o->Key()) + QLatin1Char(' ') + static_cast<TNote&>(*o).DocTitle();
        for (const auto& o : ATags.Tags->Items())
            if (!o->IsDeleted())
                l.Tags << VqUIntToText(o->Key()) + QLatin1Char(' ') + static_cast<TTag&>(*o).GetTagsLine();
        l.Notes.sort();
        l.Tags.sort();
        l.DocFolder = ATags.DocFolder();
        // The language the model gives new notes.
        l.Language = ANotes.LocaleMgr() ? ANotes.LocaleMgr()->CurrentGUILanguage() : QString();
        l.AuthorNumber = AAuthor;
        l.TagStamp = ATags.KeyStamp();
        l.NoteStamp = ANotes.KeyStamp();
        l.FloatText = AInfra.FloatToText(1.5f);
        return l;
    }
};

} // namespace

TEST(LibraryBringUp, ProgramAndCliLoadTheSameLibrary) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TAppConfigEnv env = VqPortableEnv(dir.path());
    ASSERT_TRUE(TAppConfig::CreatePortableInstallation(dir.path(), env));

    TLoaded program;
    {
        TSuperCT super(env, QString(), QStringList{QStringLiteral("-Hide")});
        super.OnShowMessage = [](const QString&) {
        };
        ASSERT_TRUE(super.LoadStartupContext());
        ASSERT_TRUE(super.StartupSequence());
        auto& notes = *dynamic_cast<TNoteMgr*>(super.Manager(TNoteMgr::RegistryName));
        // A language other than the system's, so that the cli must read it from the library.
        super.LocaleMgr()->SetCurrentLanguage(QStringLiteral("fr"));
        notes.StartTransaction();
        auto n = notes.CreateNote(nullptr, false);
        n->SetDocTitle(QStringLiteral("Plan"));
        n->AddTagFromTagLine(QStringLiteral("Work.Projects"), true);
        notes.SaveTransaction();
        super.FreeContext();
    }
    {
        // Opened again by the program: what it loads is the reference.
        TSuperCT super(env, QString(), QStringList{QStringLiteral("-Hide")});
        super.OnShowMessage = [](const QString&) {
        };
        ASSERT_TRUE(super.LoadStartupContext());
        ASSERT_TRUE(super.StartupSequence());
        program = TLoaded::Of(*dynamic_cast<TTagMgr*>(super.Manager(TTagMgr::RegistryName)),
                              *dynamic_cast<TNoteMgr*>(super.Manager(TNoteMgr::RegistryName)), *super.Infra(),
                              super.AuthorNumber());
        super.FreeContext();
    }

    // After the cli's library has closed, the cli's configuration and language go, so that the next
    // test of this process translates in its own language.
    struct TReleaseCliConfig {
        ~TReleaseCliConfig() { CliReleaseConfig(); }
    } release;
    TCliContext ctx;
    ctx.BaseDir = dir.path();
    TCliLibrary cli(ctx);
    const TLoaded loaded = TLoaded::Of(cli.Tags(), cli.Notes(), cli.Infra(), cli.AuthorNumber());

    EXPECT_EQ(loaded.Notes, program.Notes);
    EXPECT_EQ(loaded.Tags, program.Tags);
    EXPECT_TRUE(program.Notes.join(QLatin1Char('|')).contains(QStringLiteral("Plan")));
    EXPECT_FALSE(program.DocFolder.isEmpty());
    EXPECT_EQ(loaded.DocFolder, program.DocFolder);
    EXPECT_EQ(program.Language, QStringLiteral("fr"));
    EXPECT_EQ(loaded.Language, program.Language);
    EXPECT_GE(program.AuthorNumber, 2u);
    EXPECT_EQ(loaded.AuthorNumber, program.AuthorNumber);
    EXPECT_EQ(loaded.TagStamp, program.TagStamp);
    EXPECT_EQ(loaded.NoteStamp, program.NoteStamp);
    EXPECT_EQ(loaded.FloatText, program.FloatText);
}
