// The index as a user meets it through the program's start-up and through the cli, on a private
// profile: what one path leaves for the index, the other finishes.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

const QString App = QStringLiteral("src/app/VqNotes");
const QString CliPath = QStringLiteral("src/app/vqnotes-cli");

struct TIndexRunFixture : ::testing::Test {
    QTemporaryDir Home;
    QProcessEnvironment Env = VqPrivateProfile(Home);

    TVqRun Cli(const QStringList& AArgs) { return VqRunProgram(CliPath, AArgs, 60000, Env); }
    QString CliOut(const QStringList& AArgs) {
        const TVqRun r = Cli(AArgs);
        EXPECT_EQ(r.ExitCode, 0) << AArgs.join(' ').toStdString() << ": " << r.Err.toStdString();
        return r.Out;
    }
    // One start of the program that ends once its start-up's index work is done.
    void StartProgram() {
        const TVqRun r = VqRunProgram(App, {"-Hide", "--quit-when-idle"}, 120000, Env);
        ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    }
    QString Find(const QString& AName) {
        QDirIterator it(Home.path(), {AName}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    QString TagKey(const QString& ALine) {
        for (const auto v : QJsonDocument::fromJson(CliOut({"tag", "list", "--json"}).toUtf8()).array())
            if (v.toObject()[QStringLiteral("line")].toString() == ALine)
                return v.toObject()[QStringLiteral("key")].toString();
        return {};
    }
    // The note's indexed terms, without their weights.
    QStringList Terms(const QString& AKey) {
        QStringList terms;
        for (const QString& line : CliOut({"terms", AKey}).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            terms << line.section(QLatin1Char('\t'), 0, 0);
        return terms;
    }
};

TEST_F(TIndexRunFixture, WhatTheCliLeavesTheProgramFinishesAndTheOtherWayRound) {
    ASSERT_EQ(Cli({"init"}).ExitCode, 0);
    const QString roses =
        CliOut({"note", "add", "--title", "Roses", "--text", "Pruning roses in March", "--tag", "Garden"})
            .trimmed();
    const QString beans =
        CliOut({"note", "add", "--title", "Beans", "--text", "Sowing beans and roses", "--tag", "Garden"})
            .trimmed();
    EXPECT_TRUE(Find(QStringLiteral("vqmnotes_idx.db")).isEmpty()) << "no index before the first start";
    const TVqRun search = Cli({"search", "roses"});
    EXPECT_EQ(search.ExitCode, 1);
    EXPECT_TRUE(search.Err.contains(QStringLiteral("no index yet"))) << search.Err.toStdString();

    // The first start builds the index, the tags' statistics included.
    StartProgram();
    const QString garden = TagKey(QStringLiteral("Garden"));
    ASSERT_FALSE(garden.isEmpty());
    EXPECT_TRUE(CliOut({"suggest-tags", roses}).contains(garden + QLatin1Char('\t')));
    EXPECT_FALSE(Find(QStringLiteral("SearchTools.ini")).isEmpty()) << "the search tools are set up";

    // A deletion committed while no indexer ran (the index file was away, as when the program is
    // killed before its worker gets there): the deleted note is never offered, and the next start
    // removes its rows.
    const QString index = Find(QStringLiteral("vqmnotes_idx.db"));
    ASSERT_TRUE(QFile::rename(index, index + QStringLiteral(".away")));
    ASSERT_EQ(Cli({"note", "delete", roses}).ExitCode, 0);
    ASSERT_TRUE(QFile::rename(index + QStringLiteral(".away"), index));
    EXPECT_FALSE(CliOut({"similar", beans}).contains(roses));
    EXPECT_TRUE(Cli({"terms", roses}).Err.isEmpty()) << "its rows are still there";
    StartProgram();
    EXPECT_TRUE(Cli({"terms", roses}).Err.contains(QStringLiteral("no indexed terms")));

    // With an index in place, the cli's changes reach it at once, as the running program's do.
    const QString tulips =
        CliOut({"note", "add", "--title", "Tulips", "--text", "Tulips in April", "--tag", "Garden"})
            .trimmed();
    EXPECT_TRUE(CliOut({"terms", tulips}).contains(QStringLiteral("\ntulips\t")));
    ASSERT_EQ(Cli({"note", "delete", tulips}).ExitCode, 0);
    EXPECT_TRUE(Cli({"terms", tulips}).Err.contains(QStringLiteral("no indexed terms")));
    ASSERT_EQ(Cli({"tag", "delete", "Garden"}).ExitCode, 0);
    EXPECT_FALSE(CliOut({"suggest-tags", beans}).contains(garden + QLatin1Char('\t')));
}

// A tag's label words are indexed with its notes: tagging and untagging through the cli re-index
// the note, and the note its fact link passes the tag on to.
TEST_F(TIndexRunFixture, TaggingAndUntaggingReindexTheTagWords) {
    ASSERT_EQ(Cli({"init"}).ExitCode, 0);
    const QString pears = CliOut({"note", "add", "--title", "Pears", "--tag", "Garden"}).trimmed();
    const QString quinces = CliOut({"note", "add", "--title", "Quinces", "--tag", "Garden"}).trimmed();
    ASSERT_EQ(Cli({"link", "add", pears, quinces, "--type", "fact"}).ExitCode, 0);
    ASSERT_EQ(Cli({"index"}).ExitCode, 0);
    ASSERT_FALSE(Terms(quinces).contains(QStringLiteral("orchard")));

    ASSERT_EQ(Cli({"note", "tag", pears, "Orchard"}).ExitCode, 0);
    EXPECT_TRUE(Terms(pears).contains(QStringLiteral("orchard")));
    EXPECT_TRUE(Terms(quinces).contains(QStringLiteral("orchard")));
    ASSERT_EQ(Cli({"note", "untag", pears, "Orchard"}).ExitCode, 0);
    EXPECT_FALSE(Terms(pears).contains(QStringLiteral("orchard")));
    EXPECT_FALSE(Terms(quinces).contains(QStringLiteral("orchard")));
    EXPECT_TRUE(Terms(pears).contains(QStringLiteral("garden")));
}

// A French user's first start writes the welcome note in French, and the cli follows the
// library's language for the notes it makes.
TEST_F(TIndexRunFixture, TheLibrarysLanguageReachesWhatIsStored) {
    QProcessEnvironment french = Env;
    for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"})
        french.insert(QString::fromLatin1(name), QStringLiteral("fr_FR.UTF-8"));
    french.insert(QStringLiteral("LANGUAGE"), QStringLiteral("fr"));
    const TVqRun r = VqRunProgram(App, {"-Hide", "--quit-when-ready"}, 120000, french);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonArray notes = QJsonDocument::fromJson(CliOut({"note", "list", "--json"}).toUtf8()).array();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(
        notes[0].toObject()[QStringLiteral("title")].toString().startsWith(QStringLiteral("Bienvenue")));

    Env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    Env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    ASSERT_EQ(Cli({"pref", "set", "Locale.GUI.Language", "fr"}).ExitCode, 0);
    const QString key = CliOut({"note", "add", "--title", "Liste"}).trimmed();
    const QJsonObject note =
        QJsonDocument::fromJson(CliOut({"note", "show", key, "--json"}).toUtf8()).object();
    EXPECT_EQ(note[QStringLiteral("language")].toString(), QStringLiteral("fr"));
}

} // namespace
