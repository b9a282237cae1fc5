/*
 * Tests TLibraryTool, which checks whether the documents folder can move to a new place and then
 * moves it. ChecksComeInOrder feeds Check a table of cases, with the sync state and the parser's
 * pending jobs switched per row. Each row is built so that only the first failing rule decides the
 * message. The other tests confirm that Check's write test leaves no trace in the target's parent,
 * and that Move makes a backup first and gives up when that backup fails.
 */
#include "sync/LibraryTool.h"
#include "sync/BackupArchive.h"
#include "sync/BackupMgr.h"

#include "model/NoteTestLib.h"

namespace {

class TFakeParserJobs : public IvqParserJobs {
public:
    // Lets each case choose whether the tool sees parser work still pending.
    bool HasJobs() const override { return Jobs; }
    bool Jobs = false;
};

class LibraryToolTest : public TModelFixture {
protected:
    QString Base() const { return Dir.path(); }
};

TEST_F(LibraryToolTest, ChecksComeInOrder) {
    QDir().mkpath(DocFolder());
    QDir().mkpath(Base() + "/taken/Library");
    TFakeParserJobs parser;
    TLibraryTool tool(Notes(), nullptr);
    tool.ParserJobs = &parser;
    bool synced = false;
    tool.IsSynchronised = [&] {
        return synced;
    };
    const QString current = DocFolder(), fresh = Base() + "/new/TallwynDocuments";
    QDir().mkpath(Base() + "/new");
    Touch(Base() + "/a-file", "not a folder");
    const struct {
        const char* Expected;
        QString Current, New;
        // Rows that omit these two fields have the sync off and no pending jobs.
        bool Synced = false, Jobs = false;
    } cases[] = {
        {"The library can not be moved while the synchronization is activated", "", "", true, true},
        {"Current folder not found", Base() + "/nowhere", fresh},
        {"Current folder not found", "", fresh},
        {"Folder not set", current, ""},
        {"The current folder is the same as the new folder", current, current},
        {"Invalid folder name", current, Base() + "/new/Docs"},
        {"Invalid folder name", current, Base() + "/new/library"},
        {"The new folder already exists.", current, Base() + "/taken/Library"},
        {"Work in progress: Please wait and retry later", current, fresh, false, true},
        {"Unuable to write to the new folder", current, Base() + "/a-file/parent/Library"},
        {"", current, Base() + "/missing/parent/Library"},
        {"", current, fresh},
        {"", current + "/", Base() + "/new/Library"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.New.toStdString());
        synced = c.Synced;
        parser.Jobs = c.Jobs;
        // Check takes the current folder by reference and may rewrite it, so each row passes a
        // copy.
        QString cur = c.Current;
        EXPECT_EQ(tool.Check(cur, c.New), QString::fromUtf8(c.Expected));
    }
    QString withSeparator = current + "/";
    EXPECT_EQ(tool.Check(withSeparator, fresh), "");
    // A trailing separator is stripped from the current folder in place.
    EXPECT_EQ(withSeparator, current);
    EXPECT_EQ(TLibraryTool::ErrorText("Folder not set"), "Error: Folder not set");
}

TEST_F(LibraryToolTest, TheWriteTestLeavesTheUsersFilesAlone) {
    QDir().mkpath(DocFolder());
    QDir().mkpath(Base() + "/new");
    Touch(Base() + "/new/test.txt", "my notes");
    TLibraryTool tool(Notes(), nullptr);
    QString cur = DocFolder();
    ASSERT_EQ(tool.Check(cur, Base() + "/new/Library"), "");
    // Hidden entries are listed too, so any probe file the write test left behind would show up.
    EXPECT_EQ(QDir(Base() + "/new").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"test.txt"}));
    QFile f(Base() + "/new/test.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "my notes");
}

TEST_F(LibraryToolTest, MoveMakesTheBackupFirstAndStaysWhenItFails) {
    Commit([&] {
        NewNote("one", "T");
        NewNote("two", "T");
    });
    QDir().mkpath(DocFolder());
    QDir().mkpath(Base() + "/new");
    TBackupPlaces places;
    places.MainDB = Dir.filePath("vqmnotes.db");
    // The index path runs through a regular file, so the backup cannot copy the index.
    places.IndexDB = Dir.filePath("missing-dir/x/vqmnotes_idx.db");
    places.BackupFolder = Dir.filePath("backup");
    places.TempFolder = Dir.filePath("Temp");
    // The index cannot be copied: the backup fails, and the library does not move.
    QDir().mkpath(Dir.filePath("missing-dir"));
    Touch(Dir.filePath("missing-dir/x"), "a file where a folder should be");
    TBackupMgr failing(places);
    TLibraryTool tool(Notes(), &failing);
    QString msg;
    EXPECT_FALSE(tool.Move(DocFolder(), Base() + "/new/Library", true, msg));
    EXPECT_FALSE(msg.isEmpty());
    EXPECT_TRUE(QFileInfo(DocFolder()).isDir());
    // The failed backup stops Move before the documents folder is touched or the target is
    // created.
    EXPECT_FALSE(QFileInfo::exists(Base() + "/new/Library"));

    places.IndexDB = Dir.filePath("vqmnotes_idx.db");
    TBackupMgr backups(places);
    TLibraryTool good(Notes(), &backups);
    QStringList progress;
    ASSERT_TRUE(good.Move(DocFolder(), Base() + "/new/Library", true, msg,
                          [&](int, int, const QString& AText) { progress << AText; }))
        << msg.toStdString();
    // The successful move leaves exactly one backup, and its archive comment names the move.
    ASSERT_EQ(backups.Backups().size(), 1u);
    TBackupArchiveReader zip;
    ASSERT_TRUE(zip.Open(backups.Backups().front()->FPath));
    EXPECT_EQ(zip.Comment(), "Automatic backup before move of documents library");
    ASSERT_FALSE(progress.isEmpty());
    // The first progress message counts from document 1 out of all notes in the library.
    EXPECT_EQ(progress.first(), QString("Updating document 1 on %1").arg(Notes().Notes->Items().size()));
    EXPECT_TRUE(QFileInfo(Base() + "/new/Library").isDir());
}

} // namespace
