/*
 * Runs the command-line program as a separate process against one temporary base folder per test,
 * and checks its note, tag, link, body and check commands through the exit code, standard output
 * and JSON it prints. Each test builds its state only through successive Cli calls, so every step
 * depends on the library that the earlier calls left on disk. The folder, and the library in it,
 * is removed with the fixture. The assertions use exit code 0 for success, 1 for an operation
 * refused on well-formed arguments, and 2 for an argument error.
 */
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class NoteCliTest : public ::testing::Test {
protected:
    // Puts "--base" and the fixture's folder in front of every argument list, so all calls of one
    // test act on the same library. AArgs is taken by value, so prepending leaves the caller's
    // list alone. For example, Cli({"init"}) runs the program with --base, the folder path, then
    // init.
    TVqRun Cli(QStringList AArgs) {
        AArgs.prepend(Dir.path());
        AArgs.prepend("--base");
        return VqRunProgram(VqCliPath(), AArgs);
    }
    QTemporaryDir Dir;
};

} // namespace

TEST_F(NoteCliTest, InitAddListShowInANewFolder) {
    auto r = Cli({"init"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = Cli({"note", "add", "--title", "Plan", "--text", "step one\nstep two", "--tag", "Work.Projects"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The add command prints the new note's key. Trimming drops the trailing newline so the key
    // can be passed back as an argument.
    const QString key = r.Out.trimmed();
    EXPECT_FALSE(key.isEmpty());

    r = Cli({"note", "list", "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonArray notes = QJsonDocument::fromJson(r.Out.toUtf8()).array();
    // Exactly two notes are expected: the note made by init first, then the added one.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].toObject()["title"].toString(), "Welcome to Tallwyn Notes!");
    EXPECT_EQ(notes[1].toObject()["key"].toString(), key);
    // The only tag given with --tag is listed with a leading star, the same mark the later note
    // tag call puts on the tag chosen with --primary.
    EXPECT_EQ(notes[1].toObject()["tags"].toArray()[0].toString(), "*Work.Projects");

    r = Cli({"note", "show", key, "--json"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The stored text is the --title line followed by the --text lines.
    EXPECT_EQ(QJsonDocument::fromJson(r.Out.toUtf8()).object()["text"].toString(),
              "Plan\nstep one\nstep two");

    // A numeric key that names no note and a key that is not a number both give 1. An add without
    // --title is an argument error and gives 2.
    EXPECT_EQ(Cli({"note", "show", "999"}).ExitCode, 1);
    EXPECT_EQ(Cli({"note", "show", "abc"}).ExitCode, 1);
    EXPECT_EQ(Cli({"note", "add", "--text", "no title"}).ExitCode, 2);
}

// No init here: the tag commands are expected to work on a base folder holding only what they
// create themselves.
TEST_F(NoteCliTest, TagCommandsMoveFolders) {
    ASSERT_EQ(Cli({"tag", "add", "Work.Projects"}).ExitCode, 0);
    ASSERT_EQ(Cli({"tag", "add", "Home"}).ExitCode, 0);
    // The folder is made by hand so that rename has a document folder to move. Its path mirrors
    // the dotted tag path, Work.Projects becoming Work/Projects.
    QDir().mkpath(Dir.path() + "/Library/Work/Projects");
    auto r = Cli({"tag", "rename", "Work", "Job"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Dir.path() + "/Library/Job/Projects"));
    r = Cli({"tag", "move", "Job.Projects", "Home"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // move prints the tag's new dotted path: Job.Projects placed under Home becomes Home.Projects.
    EXPECT_EQ(r.Out.trimmed(), "Home.Projects");
    EXPECT_TRUE(QFileInfo::exists(Dir.path() + "/Library/Home/Projects"));
    EXPECT_EQ(Cli({"tag", "move", "Home", "Home.Projects"}).ExitCode, 1); // under its own child
    // Renaming onto a name that is already taken is refused, and so is renaming a tag that does
    // not exist.
    EXPECT_EQ(Cli({"tag", "rename", "Job", "Home"}).ExitCode, 1);
    EXPECT_EQ(Cli({"tag", "rename", "Nope", "X"}).ExitCode, 1);

    r = Cli({"tag", "list", "--json"});
    QStringList lines;
    for (const auto& v : QJsonDocument::fromJson(r.Out.toUtf8()).array())
        lines << v.toObject()["line"].toString();
    EXPECT_TRUE(lines.contains("Home.Projects"));
    // tag list also holds tags the user never added, such as this one, so the test looks for
    // single lines rather than comparing the whole list.
    EXPECT_TRUE(lines.contains("_Content.IndexBucketCritical"));
    EXPECT_FALSE(lines.contains("Work"));
}

TEST_F(NoteCliTest, LinksVersionsDeletionAndCheck) {
    ASSERT_EQ(Cli({"init"}).ExitCode, 0);
    const QString a = Cli({"note", "add", "--title", "A", "--tag", "Work"}).Out.trimmed();
    const QString b = Cli({"note", "add", "--title", "B", "--tag", "Home"}).Out.trimmed();
    ASSERT_EQ(Cli({"link", "add", a, b, "--type", "fact"}).ExitCode, 0);
    // A link from a note to itself is refused with 1. An unknown link type is an argument error
    // and gives 2.
    EXPECT_EQ(Cli({"link", "add", a, a, "--type", "fact"}).ExitCode, 1);
    EXPECT_EQ(Cli({"link", "add", a, b, "--type", "bogus"}).ExitCode, 2);
    auto r = Cli({"link", "list", b});
    // The list of b shows the incoming link from a as "<- Note", a tab, then a's key.
    EXPECT_TRUE(r.Out.contains("<- Note\t" + a)) << r.Out.toStdString();

    r = Cli({"note", "tag", b, "Extra", "--primary"});
    // note tag prints the note's tags after the change. With --primary the star moves to the new
    // tag.
    EXPECT_EQ(r.Out.trimmed(), "Home, *Extra");
    EXPECT_EQ(Cli({"note", "untag", b, "Home"}).Out.trimmed(), "*Extra");
    r = Cli({"note", "version", a});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("A (v2)"));

    // Merging a tag into itself is refused.
    EXPECT_EQ(Cli({"tag", "merge", "Work", "Work"}).ExitCode, 1);
    ASSERT_EQ(Cli({"tag", "merge", "Extra", "Work"}).ExitCode, 0);
    ASSERT_EQ(Cli({"note", "delete", a}).ExitCode, 0);
    r = Cli({"check"});
    EXPECT_EQ(r.ExitCode, 0) << r.Out.toStdString();
    // The check output is expected to end with "ok" after the links, merge and delete above.
    EXPECT_TRUE(r.Out.endsWith("ok\n"));
}

TEST_F(NoteCliTest, BodySetSavesAsTheEditorDoesAndABadFileChangesNothing) {
    ASSERT_EQ(Cli({"init"}).ExitCode, 0);
    auto r = Cli({"note", "add", "--title", "Plan", "--text", "old"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QString key = r.Out.trimmed();
    const QString text = Dir.filePath("list.txt"), body = Dir.filePath("list.body");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("  Shopping\nmilk\n");
    }
    // body from-text runs without --base: it only converts a text file into a body file.
    r = VqRunProgram(VqCliPath(), {"body", "from-text", text, "--out", body});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();

    r = Cli({"note", "body-set", key, body});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    r = Cli({"note", "body", key});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QJsonObject shown = QJsonDocument::fromJson(r.Out.toUtf8()).object();
    EXPECT_EQ(shown["title"].toString(), "Shopping") << "the title follows the body, trimmed";
    EXPECT_EQ(shown["total"].toInt(), 0);
    const QString saved = Dir.filePath("saved.body");
    ASSERT_EQ(Cli({"note", "body", key, "--out", saved}).ExitCode, 0);
    QFile a(body), b(saved);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // The body written out with --out is byte for byte the file that body-set was given.
    EXPECT_EQ(a.readAll(), b.readAll());

    // A file that is no body is refused before anything is written.
    r = Cli({"note", "body-set", key, text});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Err.contains("Unknown file format")) << r.Err.toStdString();
    r = Cli({"note", "show", key, "--json"});
    // The note still has the text of the earlier body-set, leading spaces included, so the refused
    // call wrote nothing.
    EXPECT_EQ(QJsonDocument::fromJson(r.Out.toUtf8()).object()["text"].toString(), "  Shopping\nmilk");
    // body without a key is an argument error.
    EXPECT_EQ(Cli({"note", "body"}).ExitCode, 2);
}

TEST_F(NoteCliTest, GroupAndExpandRoundTrip) {
    ASSERT_EQ(Cli({"init"}).ExitCode, 0);
    const QString key = Cli({"note", "add", "--title", "Plan"}).Out.trimmed();
    const QString text = Dir.filePath("plan.txt"), body = Dir.filePath("plan.body");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Plan\none\ntwo\nthree\n");
    }
    ASSERT_EQ(VqRunProgram(VqCliPath(), {"body", "from-text", text, "--out", body}).ExitCode, 0);
    ASSERT_EQ(Cli({"note", "body-set", key, body}).ExitCode, 0);

    auto r = Cli({"note", "group", key, "1", "3"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.endsWith("\tone\n")) << r.Out.toStdString();
    // An end of 9 lies past the four lines of the body, so the call is refused.
    EXPECT_EQ(Cli({"note", "group", key, "1", "9"}).ExitCode, 1);
    EXPECT_EQ(Cli({"note", "expand", key, "0"}).ExitCode, 1) << "not grouped";
    r = Cli({"note", "expand", key, "1"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.trimmed(), "4");
    r = Cli({"check"});
    EXPECT_EQ(r.ExitCode, 0) << r.Out.toStdString();
}
