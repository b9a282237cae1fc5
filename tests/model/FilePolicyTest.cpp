// The local files policy: every change of policy on real folders, a failure part-way, and the
// rule that an original is deleted only for a library copy with the same bytes.

#include "NoteTestLib.h"

#include "core/Exception.h"
#include "model/ResourceSvc.h"

namespace {

QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies fail when their source path contains a given text.
class TSelectiveOps : public TTestFileOps {
public:
    bool CopyFile(const QString& AFrom, const QString& ATo) override {
        return (FailFrom.isEmpty() || !AFrom.contains(FailFrom)) && TTestFileOps::CopyFile(AFrom, ATo);
    }
    QString FailFrom;
};

} // namespace

class FilePolicyTest : public TModelFixture {
protected:
    void SetUp() override {
        TModelFixture::SetUp();
        Tags().SetFileOps(&Sel);
    }
    // A local-file resource in the state policy APolicy leaves it in after its parse.
    TNote::Ptr MakeResource(int APolicy, const QString& AName, const QByteArray& AData = "original") {
        const QString o = Dir.filePath("orig/" + AName);
        Touch(o, AData);
        Prefs.SetString(vqPrefLocalFilesPolicy, QString::number(APolicy));
        TNote::Ptr n;
        Commit([&] {
            auto tag = Tags().EnsureValidTagLine("Work", true);
            n = Notes().CreateNoteRes(o, nullptr, {}, {}, nltFact, tag->Key());
            if (APolicy != nfpOriginal) {
                // What the parser does: a copy in the library, and under policy 2 no original.
                const QString l = n->LibraryFolderCheck() + "/" + AName;
                EXPECT_TRUE(QFile::copy(o, l));
                TResourceParseResult r;
                r.DownloadedFilePath = l;
                r.IsFile = true;
                n->ApplyParserResult(r);
                if (APolicy == nfpMove)
                    QFile::remove(o);
            }
        });
        return n;
    }
    QString Original(const QString& AName) { return Dir.filePath("orig/" + AName); }
    QString InLibrary(const QString& AName) { return DocFolder() + "/Work/" + AName; }
    TSelectiveOps Sel;
};

TEST_F(FilePolicyTest, EveryPolicyChangeLeavesTheFilesAndTheNoteRight) {
    const struct {
        int Old, New;
        bool OriginalAfter, LibraryAfter, Internalized, Mode;
        const char* OriginalContent; // after the change, when the original exists
    } cases[] = {
        {0, 1, true, true, true, false, "original"},
        {0, 2, false, true, true, true, ""},
        {1, 0, true, false, false, false, "edited"},
        {1, 2, false, true, true, true, ""}, // the same bytes: see below
        {2, 0, true, false, false, false, "edited"},
        {2, 1, true, true, true, false, "edited"},
    };
    int i = 0;
    for (const auto& c : cases) {
        const QString name = QString("doc%1.txt").arg(i++);
        SCOPED_TRACE(name.toStdString() + " " + std::to_string(c.Old) + "->" + std::to_string(c.New));
        auto n = MakeResource(c.Old, name);
        if (c.Old != nfpOriginal && c.New != nfpMove) {
            // The library copy was edited after the original was last written.
            Touch(InLibrary(name), "edited");
            QFile f(InLibrary(name));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
        }
        Notes().UpdateFilePolicy(c.Old, c.New, {}, {n});
        EXPECT_EQ(QFile::exists(Original(name)), c.OriginalAfter);
        EXPECT_EQ(QFile::exists(InLibrary(name)), c.LibraryAfter);
        if (c.OriginalAfter) {
            EXPECT_EQ(ReadAll(Original(name)), c.OriginalContent);
        }
        EXPECT_EQ(n->IsInternalized(), c.Internalized);
        EXPECT_EQ(n->HasAttrBit(naInternalizedMode), c.Mode);
        EXPECT_EQ(n->LinkUrl(), c.New == nfpOriginal ? Original(name) : "kbn:" + name);
        EXPECT_TRUE(n->LocalResourceFound());
        EXPECT_EQ(Prefs.GetString(vqPrefLocalFilesPolicy, ""), QString::number(c.New));
    }
    // The state is the stored one.
    Open();
    for (const auto& o : *Notes().Notes) {
        auto* n = static_cast<TNote*>(o.get());
        if (n->IsResource()) {
            EXPECT_TRUE(n->LocalResourceFound()) << n->LinkUrl().toStdString();
        }
    }
}

TEST_F(FilePolicyTest, AFailureOnOneNoteRestoresItAndKeepsTheNotesBefore) {
    std::vector<TNote::Ptr> notes;
    for (int i = 1; i <= 3; ++i)
        notes.push_back(MakeResource(0, QString("n%1.txt").arg(i)));
    Sel.FailFrom = "n2.txt";
    std::vector<int> progress;
    EXPECT_THROW(Notes().UpdateFilePolicy(
                     0, 1, [&](int AIndex, int, TNote&) { progress.push_back(AIndex); }, notes),
                 EvqError);
    Sel.FailFrom.clear();
    EXPECT_EQ(progress, (std::vector<int>{1, 2}));
    // Half done is not done: the setting stays until every note is converted.
    EXPECT_EQ(Prefs.GetString(vqPrefLocalFilesPolicy, ""), "0");
    Open();
    auto n1 = Notes().Note(notes[0]->Key()), n2 = Notes().Note(notes[1]->Key()),
         n3 = Notes().Note(notes[2]->Key());
    EXPECT_TRUE(n1->IsInternalized());
    EXPECT_EQ(n1->LinkUrl(), "kbn:n1.txt");
    EXPECT_TRUE(QFile::exists(InLibrary("n1.txt")));
    for (const auto& n : {n2, n3}) {
        EXPECT_FALSE(n->IsInternalized());
        EXPECT_EQ(n->LinkUrl(), n->LinkInitialUrl());
        EXPECT_TRUE(n->LocalResourceFound());
    }
    EXPECT_EQ(Dir.filePath("orig/n2.txt"), n2->LinkUrl());
    EXPECT_FALSE(QFile::exists(InLibrary("n2.txt")));
}

TEST_F(FilePolicyTest, AnOriginalIsDeletedOnlyForALibraryCopyWithTheSameBytes) {
    // The library file of the note is another file (an imported note, a name clash).
    auto n = MakeResource(1, "clash.txt");
    Touch(InLibrary("clash.txt"), "a different file");
    Notes().UpdateFilePolicy(1, 2, {}, {n});
    EXPECT_EQ(ReadAll(Original("clash.txt")), "original");
    // With the same bytes the original goes, once the change is stored.
    auto m = MakeResource(1, "same.txt");
    Notes().StartTransaction();
    m->UpdateFilePolicy(1, 2);
    EXPECT_TRUE(QFile::exists(Original("same.txt")));
    Notes().RollbackTransaction();
    EXPECT_TRUE(QFile::exists(Original("same.txt")));
    EXPECT_FALSE(m->HasAttrBit(naInternalizedMode));
    Notes().UpdateFilePolicy(1, 2, {}, {m});
    EXPECT_FALSE(QFile::exists(Original("same.txt")));
    EXPECT_TRUE(QFile::exists(InLibrary("same.txt")));
}

TEST_F(FilePolicyTest, WithoutResourcesThePolicyIsStillStored) {
    Notes().UpdateFilePolicy(0, 1, {}, {});
    EXPECT_EQ(Prefs.GetString(vqPrefLocalFilesPolicy, ""), "1");
}

TEST_F(FilePolicyTest, ACopyBackRolledBackGivesTheOriginalItsOldContent) {
    auto n = MakeResource(1, "back.txt");
    Touch(InLibrary("back.txt"), "edited");
    QFile f(InLibrary("back.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    f.close();
    Notes().StartTransaction();
    n->UpdateFilePolicy(1, 0);
    EXPECT_EQ(ReadAll(Original("back.txt")), "edited");
    Notes().RollbackTransaction();
    EXPECT_EQ(ReadAll(Original("back.txt")), "original");
    EXPECT_EQ(ReadAll(InLibrary("back.txt")), "edited");
    EXPECT_EQ(QDir(Dir.filePath("orig")).entryList(QDir::Files), QStringList{"back.txt"});
}

TEST_F(FilePolicyTest, ARetryConvertsTheNotesLeftAndOnlyThenStoresThePolicy) {
    std::vector<TNote::Ptr> notes;
    for (int i = 1; i <= 3; ++i)
        notes.push_back(MakeResource(0, QString("r%1.txt").arg(i)));
    Sel.FailFrom = "r2.txt";
    EXPECT_THROW(Notes().UpdateFilePolicy(0, 2, {}, notes), EvqError);
    Sel.FailFrom.clear();
    EXPECT_EQ(Prefs.GetString(vqPrefLocalFilesPolicy, ""), "0");
    // The retry starts again from the stored policy; the note done before is not touched again.
    int touched = 0;
    EXPECT_EQ(Notes().UpdateFilePolicy(
                  0, 2, [&](int, int, TNote&) { ++touched; }, notes),
              0);
    EXPECT_EQ(touched, 3);
    EXPECT_EQ(Prefs.GetString(vqPrefLocalFilesPolicy, ""), "2");
    for (int i = 1; i <= 3; ++i) {
        const QString name = QString("r%1.txt").arg(i);
        EXPECT_TRUE(QFile::exists(InLibrary(name))) << name.toStdString();
        EXPECT_FALSE(QFile::exists(Original(name))) << name.toStdString();
        EXPECT_EQ(notes[size_t(i - 1)]->LinkUrl(), "kbn:" + name);
    }
}

TEST_F(FilePolicyTest, ANoteWithoutALibraryCopyKeepsItsOriginalPath) {
    // Recorded under policy 1 before anything copied it into the library.
    auto n = MakeResource(0, "uncopied.txt");
    Commit([&] {
        n->SetIsInternalized(true);
        n->SetLinkUrl("kbn:uncopied.txt");
    });
    QFile::remove(Original("uncopied.txt"));
    EXPECT_EQ(Notes().UpdateFilePolicy(1, 2, {}, {n}), 0); // no file anywhere: nothing to convert
    EXPECT_EQ(n->LinkUrl(), Original("uncopied.txt"));
    EXPECT_FALSE(n->IsInternalized());
}

// Every committed file transaction leaves a token row until a later one of the same run removes
// it; the last of each run must not stay for ever. A row whose journal still exists (another
// process between its commit and the journal's removal) is kept.
TEST_F(FilePolicyTest, FinishedFileTokensGoAtTheNextOpening) {
    auto n = MakeResource(nfpOriginal, "a.txt");
    Notes().UpdateFilePolicy(nfpOriginal, nfpCopy, {}, {n});
    const QString count = "select count(*) from " + TResourceFileTxn::TokenTable();
    ASSERT_GT(Lib->DAL().QueryInt(count), 0);
    const QString live = "1-abc"; // process 1 is always alive
    Lib->DAL().ExecSQL("insert into " + TResourceFileTxn::TokenTable() + " (TOKEN) values ('" + live + "')");
    Touch(Dir.filePath("vqmnotes.db-files-" + live), "{}");
    Open();
    EXPECT_EQ(Lib->DAL().QueryList("select TOKEN from " + TResourceFileTxn::TokenTable()), QStringList{live});
}
