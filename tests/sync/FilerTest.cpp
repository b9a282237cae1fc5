/*
 * Tests of the file channel that writes each saved data object of a note library into a shared
 * sync folder as "<key>.sdo" and reports every published file to a delta sink. The fixture
 * installs the channels on the fixture's library with a recording sink. OpenSecond copies the
 * database into a second library whose reader registers every collection. Apply then reads one
 * data file into that second library, so a test commits on the first library, inspects the folder
 * and the sink calls, and checks what the second library makes of the file. The tests cover staged
 * ".part" files, failed saves and recovery at the next start.
 */
#include "sync/DOFilerClient.h"

#include "SyncTestUtil.h"
#include "model/NoteTestLib.h"
#include "persistence/NumText.h"
#include "persistence/SQLiteDAL.h"

namespace {

class TRecordingSink : public IvqDeltaSink {
public:
    void RequestDeltaSync(const QString& AHeader, const QString& AData, int64_t ASize,
                          uint64_t AMap) override {
        Calls << QString("%1 %2 %3").arg(AHeader, AData).arg(ASize);
        // Each published delta is expected to carry a session map with every bit set.
        EXPECT_EQ(AMap, ~uint64_t(0));
    }
    QString StagingTag() const override { return Tag; }
    QStringList Calls;
    QString Tag;
};

// A channel whose publishing never happens, as when the process dies right after the commit.
class TDyingFiler : public TvqDOFilerClient {
public:
    using TvqDOFilerClient::TvqDOFilerClient;
    // Doing nothing here leaves the staged file unpublished, as it would be after a crash.
    void CommitTransaction() override {}
};

class FilerTest : public TModelFixture {
protected:
    void SetUp() override {
        TModelFixture::SetUp();
        ASSERT_TRUE(Other.isValid());
        Folder = Dir.filePath("sync");
        // The channels must be installed before any commit, so every data file written by the
        // tests reaches Folder and Sink.
        EnableChannels(Lib.get());
    }
    void TearDown() override {
        Second.reset();
        TModelFixture::TearDown();
    }
    void EnableChannels(TNoteLibrary* ALib) {
        VqInstallFileChannels(ALib->Managers(), ALib->DAL(), &Sink);
        for (const auto& [name, mgr] : ALib->Managers()) {
            mgr->EnableFilerDAL(Folder);
            if (auto* f = dynamic_cast<TvqDOFilerClient*>(&mgr->ObjFiler()))
                f->Wait = [](int) {
                };
        }
    }
    QStringList SyncFiles() const {
        return QDir(Folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Removes the files written so far and the recorded calls, so a test sees only what its next
    // commits produce.
    void ClearFolder() {
        QDir(Folder).removeRecursively();
        QDir().mkpath(Folder);
        Sink.Calls.clear();
    }
    static QString FileOf(const TvqDataObject& AObj) { return VqUIntToText(AObj.Key()) + ".sdo"; }

    // A second library, a copy of this one as it is now, reading data files through one channel
    // that knows every collection (as the global manager's does).
    void OpenSecond() {
        // The copy is taken before the later commits, so the second library learns of those
        // commits only through the data files that Apply reads.
        QFile::copy(Dir.filePath("vqmnotes.db"), Other.filePath("vqmnotes.db"));
        TNoteLibraryOptions o;
        o.DBPath = Other.filePath("vqmnotes.db");
        o.DocFolder = Other.filePath("Library");
        o.Prefs = &SecondPrefs;
        o.Thumbnails = &Pictures;
        o.KeyStamp = VqMakeKeyStamp(1, 2);
        Second = std::make_unique<TNoteLibrary>(o);
        Reader = std::make_unique<TvqDOFilerClient>(&Second->DAL(), Folder);
        for (const auto& [name, mgr] : Second->Managers())
            for (const auto& c : mgr->DOCollections())
                Reader->RegisterCollection(*c);
    }
    // Applies a data file in a transaction of the second library's note manager.
    TvqDataObjectPtr Apply(const QString& AFile) {
        // Commit is reached only when ReadObject returns; if it throws, the exception leaves the
        // transaction uncommitted and the exception passes to the caller.
        TvqCTTransaction txn(Second->Notes());
        auto obj = Reader->ReadObject(QDir(Folder).filePath(AFile));
        txn.Commit();
        return obj;
    }

    QTemporaryDir Other;
    TMemPrefStore SecondPrefs;
    QString Folder;
    TRecordingSink Sink;
    std::unique_ptr<TNoteLibrary> Second;
    std::unique_ptr<TvqDOFilerClient> Reader;
};

TEST_F(FilerTest, ASaveWritesOnlyWhatChangedAndTheLatestState) {
    TNote::Ptr note;
    Commit([&] { note = NewNote("first", "Work"); });
    EXPECT_TRUE(SyncFiles().contains(FileOf(*note)));
    ClearFolder();

    // Reads the current size of the note's data file, which is the number the sink must have been
    // given with the call that published it.
    auto sizeNow = [&] {
        return QString::number(QFileInfo(QDir(Folder).filePath(FileOf(*note))).size());
    };
    Commit([&] { note->SetDocTitle("second"); });
    // The size is taken before the next save overwrites the same file, so the first recorded call
    // can be matched against it.
    const QString size1 = sizeNow();
    Commit([&] { note->SetDocTitle("the third"); });
    // Two saves of the same note leave one file holding the latest state, and no header file
    // appears in the folder.
    EXPECT_EQ(SyncFiles(), QStringList({FileOf(*note)}));
    const QString key = VqUIntToText(note->Key());
    EXPECT_EQ(Sink.Calls.join("|").toStdString(),
              QStringList({key + ".sdh " + key + ".sdo " + size1, key + ".sdh " + key + ".sdo " + sizeNow()})
                  .join("|")
                  .toStdString());
    // Every queued publication has been handled, so the outbox table is empty again.
    EXPECT_EQ(Lib->DAL().QueryInt("select count(*) from " + TvqDOFilerClient::OutboxTable), 0);

    OpenSecond();
    Commit([&] { note->SetDocTitle("fourth"); });
    auto read = std::dynamic_pointer_cast<TNote>(Apply(FileOf(*note)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->DocTitle(), "fourth");
}

TEST_F(FilerTest, ADeletedLinkIsDeletedOnTheOtherLibrary) {
    TNote::Ptr a, b;
    TNoteLink::Ptr link;
    Commit([&] {
        a = NewNote("A", "T");
        b = NewNote("B", "T");
        link = Notes().CreateNoteLink(a.get(), b.get(), nltRelated);
    });
    OpenSecond();
    ASSERT_TRUE(Second->Notes().NoteLinks->Contains(link->Key()));
    ClearFolder();
    const uint64_t key = link->Key();
    Commit([&] { link->Delete(dodmPhysical); });
    // A physical deletion is still written as a data file under the link's key.
    ASSERT_TRUE(SyncFiles().contains(VqUIntToText(key) + ".sdo"));
    Apply(VqUIntToText(key) + ".sdo");
    EXPECT_FALSE(Second->Notes().NoteLinks->Contains(key));
    EXPECT_EQ(Second->DAL().QueryInt("select count(*) from DOCLINK where UUID = " + VqUIntToText(key)), 0);
    // Applying the deletion again (the link is gone) changes nothing.
    EXPECT_EQ(Apply(VqUIntToText(key) + ".sdo"), nullptr);
}

TEST_F(FilerTest, AnUnknownTableOrATruncatedRecordChangesNothing) {
    TNote::Ptr note;
    Commit([&] { note = NewNote("kept", "T"); });
    OpenSecond();
    Commit([&] { note->SetDocTitle("changed title that is long enough to be cut"); });
    const QByteArray whole = VqReadAll(QDir(Folder).filePath(FileOf(*note)));
    ASSERT_FALSE(whole.isEmpty());
    auto write = [&](const QString& AName, const QByteArray& AData) {
        QFile f(QDir(Folder).filePath(AName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
    };
    QByteArray unknown;
    TvqStreamWriter w(unknown);
    w.WriteText("NOPE");
    // Only the table name differs from the real record, so the lookup of the collection is the one
    // thing that can fail.
    unknown += whole.mid(1 + 1 + 6); // the record after the table name "DOCINS"
    write("unknown.sdo", unknown);
    // Seven bytes are cut from the end, so the record ends before its fields do.
    write("cut.sdo", whole.left(whole.size() - 7));
    QByteArray zeroKey;
    TvqStreamWriter z(zeroKey);
    z.WriteText("DOCINS");
    // A record whose key is zero must be refused.
    z.WriteInteger(0);
    z.WriteInteger(dosInserted);
    write("zero.sdo", zeroKey);

    // The counts and the title afterwards show that the three failed applications left the second
    // library unchanged.
    const int before = int(Second->Notes().Notes->Items().size());
    try {
        Apply("unknown.sdo");
        ADD_FAILURE() << "read an unknown table";
    } catch (const EvqError& e) {
        EXPECT_STREQ(e.what(), "Unknown collection name");
    }
    EXPECT_THROW(Apply("cut.sdo"), EvqError);
    EXPECT_THROW(Apply("zero.sdo"), EvqError);
    auto there = Second->Notes().Notes->ItemAs<TNote>(note->Key());
    ASSERT_TRUE(there);
    EXPECT_EQ(there->DocTitle(), "kept");
    EXPECT_EQ(int(Second->Notes().Notes->Items().size()), before);
}

TEST_F(FilerTest, AFailedSaveLeavesNoFile) {
    TNote::Ptr a, b;
    Commit([&] {
        a = NewNote("A", "T");
        b = NewNote("B", "T");
    });
    ClearFolder();
    // The second file cannot be written: the save fails after the first was staged.
    QDir().mkpath(QDir(Folder).filePath(FileOf(*b) + ".part"));
    EXPECT_THROW(Commit([&] {
                     a->SetDocTitle("A2");
                     b->SetDocTitle("B2");
                 }),
                 EvqError);
    // Only the blocker is left: a's staged file was removed, nothing was published, and the
    // database still holds the old title.
    EXPECT_EQ(SyncFiles(), QStringList({FileOf(*b) + ".part"}));
    EXPECT_TRUE(Sink.Calls.isEmpty());
    EXPECT_EQ(Lib->DAL().QueryInt("select count(*) from " + TvqDOFilerClient::OutboxTable), 0);
    EXPECT_EQ(Lib->DAL().Query("select DOC_TITLE from DOCINS where UUID = " + VqUIntToText(a->Key())), "A");
}

TEST_F(FilerTest, WhatACrashLeftStagedIsPublishedAtTheNextStart) {
    TNote::Ptr note;
    Commit([&] { note = NewNote("A", "T"); });
    ClearFolder();
    Sink.Tag = "n1";
    // The dying client stages files as "<key>.sdo.n1.part" because the sink's tag is "n1".
    Notes().SetObjFiler(std::make_unique<TDyingFiler>(&Lib->DAL(), Folder, ".sdo", &Sink));
    Notes().EnableFilerDAL(Folder);
    Commit([&] { note->SetDocTitle("A2"); });
    EXPECT_EQ(SyncFiles(), QStringList({FileOf(*note) + ".n1.part"}));
    // A staged file of this device whose save never committed has no row: it goes. Another
    // device's, in the middle of its save on the shared folder, stays.
    for (const char* name : {"12345.sdo.n1.part", "777.sdo.n2.part"}) {
        QFile stray(QDir(Folder).filePath(name));
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    }

    // The client is built without a folder, so the recovery runs only when SetStorage is called.
    TvqDOFilerClient next(&Lib->DAL(), QString(), ".sdo", &Sink);
    next.SetStorage(Folder); // as the start-up enables the channel
    // The staged file that has an outbox row is renamed and published, the untracked n1 stray is
    // removed, and the n2 file is left alone.
    EXPECT_EQ(SyncFiles(), QStringList({FileOf(*note), "777.sdo.n2.part"}));
    ASSERT_EQ(Sink.Calls.size(), 1);
    EXPECT_TRUE(Sink.Calls[0].startsWith(VqUIntToText(note->Key()) + ".sdh " + FileOf(*note)));
    EXPECT_EQ(Lib->DAL().QueryInt("select count(*) from " + TvqDOFilerClient::OutboxTable), 0);
}

TEST_F(FilerTest, TheHighAttributeBitRoundTrips) {
    TNote::Ptr note;
    Commit([&] { note = NewNote("A", "T"); });
    OpenSecond();
    // Bit 31 and bit 0 are set, so the value would change if bit 31 were lost or misread anywhere
    // on the way through the file.
    Commit([&] { note->SetDocAttr(0x80000001u); });
    auto read = std::dynamic_pointer_cast<TNote>(Apply(FileOf(*note)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->DocAttr(), 0x80000001u);
}

} // namespace
