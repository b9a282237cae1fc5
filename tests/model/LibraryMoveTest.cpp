// Moving and copying the documents library: within one file system, across two (renames
// refused), failures with their repairs, and the moves that are refused outright.

#include "NoteTestLib.h"

#include "model/ResourceSvc.h"

namespace {

QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A sync state that always reports an active synchronisation with an empty sync folder; installing
// it makes MoveLibraryFolder refuse the move.
class TSyncOn : public IvqSyncState {
public:
    bool IsSynchronised() const override { return true; }
    QString SyncFolder() const override { return {}; }
};

} // namespace

class LibraryMoveTest : public TModelFixture {
protected:
    // Each test starts under policy 1 with two resources under Work.Projects: Res refers to its
    // file by "kbn:", Abs by a full path into the library. The files are written after the commit,
    // each with a different short content, so ReadAll shows which one a path reaches; top.txt
    // checks that files at the library root move too.
    void SetUp() override {
        TModelFixture::SetUp();
        Prefs.SetString(vqPrefLocalFilesPolicy, "1");
        Commit([&] {
            auto tag = Tags().EnsureValidTagLine("Work.Projects", true);
            Res = Notes().CreateNoteRes("http://example.com/r.pdf", nullptr, {}, {}, nltFact, tag->Key());
            Res->SetLinkUrl("kbn:r.pdf");
            // A library file named by its full path (an old library) becomes a "kbn:" reference.
            Abs = Notes().CreateNoteRes("http://example.com/s.pdf", nullptr, {}, {}, nltFact, tag->Key());
            Abs->SetLinkUrl(DocFolder() + "/Work/Projects/s.pdf");
        });
        Touch(DocFolder() + "/Work/Projects/r.pdf", "r");
        Touch(DocFolder() + "/Work/Projects/s.pdf", "s");
        Touch(DocFolder() + "/top.txt", "top");
    }
    // A folder outside the current library whose parent does not exist yet.
    QString NewFolder() const { return Dir.path() + "/Else/TallwynDocuments"; }
    // A moved library has the new folder configured, both resources reachable under it with their
    // own bytes, the root file moved, and the full path of Abs rewritten as "kbn:s.pdf".
    void ExpectMoved(const QString& AFolder) {
        EXPECT_EQ(Tags().DocFolder(), AFolder);
        EXPECT_EQ(Res->ResourceFilePath(), QString(AFolder + "/Work/Projects/r.pdf"));
        EXPECT_EQ(ReadAll(Res->ResourceFilePath()), "r");
        EXPECT_EQ(Abs->LinkUrl(), "kbn:s.pdf");
        EXPECT_EQ(ReadAll(Abs->ResourceFilePath()), "s");
        EXPECT_EQ(ReadAll(AFolder + "/top.txt"), "top");
    }
    TNote::Ptr Res, Abs;
};

TEST_F(LibraryMoveTest, MovesWithinAndAcrossFileSystems) {
    // The first pass moves DocFolder() to NewFolder() with renames allowed. The second moves it
    // back with renames failing, so the files must be copied. Because "from" is read from the
    // configuration, the second pass starts where the first ended.
    for (bool across : {false, true}) {
        SCOPED_TRACE(across ? "across" : "within");
        const QString from = Tags().DocFolder(), to = across ? DocFolder() : NewFolder();
        Ops.FailRename = across; // what a second file system answers
        QString msg;
        int seen = 0;
        EXPECT_TRUE(Notes().MoveLibraryFolder(from, to, false, msg, [&](TNote*) { ++seen; }));
        Ops.FailRename = false;
        // The callback must be called more than twice for each move.
        EXPECT_GT(seen, 2);
        ExpectMoved(to);
        EXPECT_FALSE(QFileInfo::exists(from)); // nothing left behind
    }
    // Stored: a reopened library finds the files.
    Open();
    EXPECT_EQ(Notes().Note(Abs->Key())->LinkUrl(), "kbn:s.pdf");
}

TEST_F(LibraryMoveTest, AFailedMoveRestoresFolderConfigurationAndNotes) {
    // With both rename and copy failing, no file can reach the new folder.
    Ops.FailRename = Ops.FailCopy = true;
    QString msg;
    EXPECT_FALSE(Notes().MoveLibraryFolder(DocFolder(), NewFolder(), false, msg));
    Ops.FailRename = Ops.FailCopy = false;
    EXPECT_EQ(msg, "A problem occured and the library was not moved.");
    EXPECT_EQ(Tags().DocFolder(), DocFolder());
    // A full path into the library became a "kbn:" reference before any file moved: it reaches
    // the file in whichever folder the library is, so it stays.
    EXPECT_EQ(Abs->LinkUrl(), "kbn:s.pdf");
    // The file is still reached in the old folder, and the same holds after a reload.
    EXPECT_EQ(Abs->ResourceFilePath(), DocFolder() + "/Work/Projects/s.pdf");
    EXPECT_EQ(ReadAll(Res->ResourceFilePath()), "r");
    EXPECT_FALSE(QFileInfo::exists(NewFolder()));
    Open();
    EXPECT_EQ(Notes().Note(Abs->Key())->ResourceFilePath(), DocFolder() + "/Work/Projects/s.pdf");
}

TEST_F(LibraryMoveTest, RefusesMovesThatWouldMixOrNestLibraries) {
    // The file makes Full non-empty, which is the second refusal below.
    Touch(Dir.path() + "/Full/other.txt");
    TSyncOn sync;
    // Each refused target with its exact message. The trailing slash in the third target checks
    // that it is still recognised as the current folder.
    const struct {
        QString To;
        const char* Message;
    } cases[] = {
        {DocFolder() + "/Work/Library", "The library can not be moved into one of its own folders."},
        {Dir.path() + "/Full", "The new folder is not empty."},
        {DocFolder() + "/", "The current folder is the same as the new folder"},
    };
    for (const auto& c : cases) {
        QString msg;
        EXPECT_FALSE(Notes().MoveLibraryFolder(DocFolder(), c.To, false, msg));
        EXPECT_EQ(msg, c.Message);
    }
    // An active synchronisation refuses even a target that would otherwise be accepted.
    Notes().SetSyncState(&sync);
    QString msg;
    EXPECT_FALSE(Notes().MoveLibraryFolder(DocFolder(), NewFolder(), false, msg));
    EXPECT_EQ(msg, "The library can not be moved while the synchronization is activated");
    Notes().SetSyncState(nullptr);
    // The refusals moved nothing and left the existing file in Full alone.
    EXPECT_EQ(ReadAll(Res->ResourceFilePath()), "r");
    EXPECT_EQ(QDir(Dir.path() + "/Full").entryList(QDir::Files), QStringList{"other.txt"});
    // An empty folder is taken.
    QDir().mkpath(NewFolder());
    EXPECT_TRUE(Notes().MoveLibraryFolder(DocFolder(), NewFolder(), false, msg)) << msg.toStdString();
    ExpectMoved(NewFolder());
}

TEST_F(LibraryMoveTest, ACopyKeepsTheOldLibraryAndAFailedCopyLeavesNoHalf) {
    QString msg;
    Ops.FailCopy = true;
    // MoveLibraryFolderNoDelete copies the library; a failing copy must leave neither the new
    // folder nor a changed configuration.
    EXPECT_FALSE(Notes().MoveLibraryFolderNoDelete(DocFolder(), NewFolder(), msg));
    Ops.FailCopy = false;
    EXPECT_EQ(msg, "A problem occured and the library was not copied.");
    EXPECT_FALSE(QFileInfo::exists(NewFolder()));
    EXPECT_EQ(Tags().DocFolder(), DocFolder());

    EXPECT_TRUE(Notes().MoveLibraryFolderNoDelete(DocFolder(), NewFolder(), msg));
    ExpectMoved(NewFolder());
    // After a successful copy the old library keeps its files.
    EXPECT_EQ(ReadAll(DocFolder() + "/Work/Projects/r.pdf"), "r");
}
