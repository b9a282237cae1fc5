// Resource notes: assigning an address, parse results, the library file following the primary
// tag, pictures, the e-mail text, and the program association behind icon keys.

#include "NoteTestLib.h"

#include "core/Exception.h"
#include "model/ResourceSvc.h"
#include "platform/MimeApps.h"
#include "richtext/RichText.h"

#include <QBuffer>
#include <QImage>

namespace {

// Parses nothing: each request only records the note's key, and for parses whether it came from an
// address assignment. Tests use this to count the requests a call made and see which note each was
// for.
class TRecordingParser : public IResourceParser {
public:
    void RequestParse(TNote& ANote, const TResourceCallbacks&, bool AFromAssign) override {
        Parses.push_back({ANote.Key(), AFromAssign});
    }
    void RequestCheck(TNote& ANote, const TResourceCallbacks&) override { Checks.push_back(ANote.Key()); }
    std::vector<std::pair<uint64_t, bool>> Parses;
    std::vector<uint64_t> Checks;
};

// Returns the file's bytes, or the marker "<missing>" when the file cannot be opened. A missing
// file then fails a content comparison visibly instead of matching an empty expectation.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// Every test here routes the note manager's parse requests into Parser and its icon store into
// Images. Both are set after the base SetUp has built the model they attach to.
class ResourceTest : public TModelFixture {
protected:
    void SetUp() override {
        TModelFixture::SetUp();
        Notes().SetResourceParser(&Parser);
        Notes().SetImages(&Images);
    }
    // Creates a resource note for the address in one committed transaction, creating the tag line
    // first when it is missing. It passes AFrom as the source note, the fact link type and the
    // tag's key. The note returned may be an existing one when the address is already known.
    TNote::Ptr AddRes(const QString& AAddress, const QString& ATagLine = "Work", TNote* AFrom = nullptr) {
        TNote::Ptr n;
        Commit([&] {
            auto tag = Tags().EnsureValidTagLine(ATagLine, true);
            n = Notes().CreateNoteRes(AAddress, AFrom, {}, {}, nltFact, tag->Key());
        });
        return n;
    }
    TRecordingParser Parser;
    TMemModelImages Images;
};

// Walks the local-files policy over three local files and one web address. Every new note starts
// unparsed (DocUpdatedOn 0) and sends exactly one parse request, flagged as coming from an
// assignment. Only policy "0" with a local file keeps the address as the link and finds the file
// at once. Policies "1" and "2" internalize the file and mark it for download, and only "2" also
// sets the internalized-mode bit. A web address always needs a download but is not internalized.
TEST_F(ResourceTest, AssigningSetsTheStateOfEachKindOfAddress) {
    const QString file = Dir.filePath("orig/a.txt");
    Touch(file);
    const struct {
        const char* Policy;
        bool Web;
        bool Download, Internalized, Mode, KeepsPath;
    } cases[] = {
        {"0", false, false, false, false, true},
        {"1", false, true, true, false, false},
        {"2", false, true, true, true, false},
        {"0", true, true, false, false, false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i);
        Prefs.SetString(vqPrefLocalFilesPolicy, c.Policy);
        // The index is appended so that every case gets an address of its own. A repeated address
        // would find the note made by an earlier case instead of creating a new one.
        const QString address = c.Web ? QString("http://example.com/p%1").arg(i) : file + QString::number(i);
        if (!c.Web)
            Touch(address);
        Parser.Parses.clear();
        auto n = AddRes(address);
        ++i;
        EXPECT_TRUE(n->IsResource());
        EXPECT_EQ(n->DocUpdatedOn(), 0);
        EXPECT_EQ(n->HasAttrBit(naDownloadNeeded), c.Download);
        EXPECT_EQ(n->IsInternalized(), c.Internalized);
        EXPECT_EQ(n->HasAttrBit(naInternalizedMode), c.Mode);
        // Kept in place, the original is the note's file: the parse finds it and needs no new
        // assignment (which used to send the request round for ever).
        EXPECT_EQ(n->LinkUrl(), c.KeepsPath ? address : QString());
        EXPECT_EQ(n->LocalResourceFound(), c.KeepsPath);
        ASSERT_EQ(Parser.Parses.size(), 1u);
        EXPECT_EQ(Parser.Parses[0].first, n->Key());
        EXPECT_TRUE(Parser.Parses[0].second);
    }
}

// The stored initial URL drops the fragment and lowercases scheme and host, but keeps the path as
// written ("Page"). The lookup for the second address still finds that note although its host and
// path differ in case.
TEST_F(ResourceTest, AnAddressWithANoteGetsThatNoteWithTheNewLinkAndTag) {
    auto first = AddRes("HTTP://Example.com/Page#top", "Work");
    EXPECT_EQ(first->LinkInitialUrl(), "http://example.com/Page");
    TNote::Ptr source;
    Commit([&] { source = Notes().CreateNote(nullptr, false); });
    Parser.Parses.clear();
    // Finding the existing note adds the new tag beside the old one, links it from source and puts
    // source first in the note MRU list. No parse is requested again.
    auto again = AddRes("http://EXAMPLE.com/page", "Home", source.get());
    EXPECT_EQ(again, first);
    EXPECT_TRUE(Parser.Parses.empty());
    EXPECT_TRUE(again->HasTag(Tags().EnsureValidTagLine("Home", false)->Key()));
    EXPECT_TRUE(again->HasTag(Tags().EnsureValidTagLine("Work", false)->Key()));
    ASSERT_EQ(source->LinkTargets(VqLinkTypeBit(nltFact)).size(), 1u);
    EXPECT_EQ(Prefs.MRUKeys(TNoteMgr::MRUList).front(), source->Key());
    // An address of blanks only is refused with an error instead of creating a note.
    EXPECT_THROW(Commit([&] { Notes().CreateNoteRes("  ", nullptr, {}, {}, nltFact, 0); }), EvqError);
}

TEST_F(ResourceTest, AParseResultIsStoredUnlessItFailed) {
    TRecordingIndexer indexer;
    Tags().SetIndexer(&indexer);
    auto n = AddRes("http://example.com/doc");
    const QString lib = n->LibraryFolderCheck();
    Touch(lib + "/doc.html");

    // A result with an error message is refused even though it names a downloaded file. The note
    // gets no link and still needs its download.
    TResourceParseResult bad;
    bad.ErrorMessage = "unreadable";
    bad.DownloadedFilePath = lib + "/doc.html";
    Commit([&] { EXPECT_FALSE(n->ApplyParserResult(bad)); });
    EXPECT_TRUE(n->LinkUrl().isEmpty());
    EXPECT_TRUE(n->HasAttrBit(naDownloadNeeded));

    TResourceParseResult r;
    // The note's own rich text serves as the document, moved from its unique_ptr into the
    // shared_ptr the result holds.
    r.Document = std::shared_ptr<TvqRichText>(n->BuildRichText(false).release());
    r.ModIndicator = "etag-1";
    r.ModDatetime = 40000;
    r.DownloadedFilePath = lib + "/doc.html";
    r.IconCode = "example.com";
    r.IconStream = "icon-bytes";
    // Metadata is a list of Key=Value lines ending in CRLF, and its Title entry becomes the note's
    // title.
    r.Metadata = "Author=x\r\nTitle=The Page\r\n";
    uint64_t indexedKey = 0;
    r.IndexCallback = [&](uint64_t AKey) {
        indexedKey = AKey;
    };
    // Set beforehand so that the check below shows that applying a result clears it.
    n->SetRefreshNeeded(true);
    Commit([&] { EXPECT_TRUE(n->ApplyParserResult(r)); });
    // The downloaded file lies in the note's library folder, so the link keeps only its name
    // behind "kbn:".
    EXPECT_EQ(n->LinkUrl(), "kbn:doc.html");
    EXPECT_EQ(n->LinkUpdatedIdc(), "etag-1");
    EXPECT_NE(n->DocCreatedOn(), 40000); // a resource keeps its own creation time
    EXPECT_GT(n->DocUpdatedOn(), 0);
    EXPECT_FALSE(n->RefreshNeeded());
    EXPECT_FALSE(n->HasAttrBit(naDownloadNeeded));
    EXPECT_EQ(n->DocTitle(), "The Page");
    EXPECT_EQ(Images.FindImage("example.com"), "icon-bytes");
    EXPECT_EQ(indexedKey, n->Key());
    // The note, then each tag it counts for: a tag is computed from its notes' statistics.
    QStringList expected{"queue " + QString::number(n->Key())};
    for (const auto& nt : n->LiveNoteTags())
        expected << "rebuild " + QString::number(nt->TagId());
    // At least one tag must be rebuilt, otherwise the order check would pass on the queue call
    // alone.
    EXPECT_GE(expected.size(), 2);
    EXPECT_EQ(indexer.Calls, expected);
    EXPECT_TRUE(n->LocalResourceFound());

    // A stored icon is not replaced; without a title in the metadata the address is the title.
    r.IconStream = "other";
    r.Metadata.clear();
    // Cleared so that the title check below shows what this second apply sets when the metadata
    // has no title.
    n->SetDocTitle({});
    Commit([&] { n->ApplyParserResult(r); });
    EXPECT_EQ(Images.FindImage("example.com"), "icon-bytes");
    EXPECT_EQ(n->DocTitle(), "http://example.com/doc");
    // Detached before the local indexer goes out of scope, so the tag manager keeps no pointer to
    // it.
    Tags().SetIndexer(nullptr);
}

// With "v1" stored, a failed check marks the note deleted and asks for no refresh. A successful
// check clears the deleted bit and asks for a refresh only for a different, non-empty indicator:
// "v2" does, while "v1" and "" do not.
TEST_F(ResourceTest, RefreshIndicatorsFollowTheCheck) {
    auto n = AddRes("http://example.com/x");
    n->SetLinkUpdatedIdc("v1");
    const struct {
        bool Failed;
        const char* Indicator;
        bool Deleted, Refresh;
    } cases[] = {{true, "v2", true, false},
                 {false, "v1", false, false},
                 {false, "", false, false},
                 {false, "v2", false, true}};
    for (const auto& c : cases) {
        // The deleted bit starts opposite to what the check should leave, so every case shows the
        // call itself setting or clearing it.
        n->SetAttrBit(naRefreshDeleted, !c.Failed);
        n->SetRefreshNeeded(false);
        n->UpdateRefreshIndicators(c.Failed, c.Indicator);
        EXPECT_EQ(n->HasAttrBit(naRefreshDeleted), c.Deleted) << c.Indicator;
        EXPECT_EQ(n->RefreshNeeded(), c.Refresh) << c.Indicator;
    }
}

// With policy "1" the note's file lives in its primary tag's folder. Moving the primary tag to
// Home moves the file there under another name, because Home/a.txt is taken. The other file stays
// untouched and the emptied Work folder is removed.
TEST_F(ResourceTest, TheLibraryFileFollowsThePrimaryTagUnderAUniqueName) {
    Prefs.SetString(vqPrefLocalFilesPolicy, "1");
    auto n = AddRes("http://example.com/a.txt", "Work");
    const QString workFile = DocFolder() + "/Work/a.txt";
    Touch(workFile, "mine");
    // A kbn: link names a file relative to the primary tag's folder, so Work/a.txt becomes the
    // note's file.
    Commit([&] { n->SetLinkUrl("kbn:a.txt"); });
    // Another note's file of the same name is already in the new tag's folder.
    Touch(DocFolder() + "/Home/a.txt", "someone else's");
    auto home = Tags().EnsureValidTagLine("Home", true);
    Commit([&] {
        n->AddTag(false, home.get());
        n->SetPrimaryTag(home.get());
    });
    EXPECT_EQ(ReadAll(DocFolder() + "/Home/a.txt"), "someone else's");
    EXPECT_NE(n->LinkUrl(), "kbn:a.txt");
    EXPECT_EQ(ReadAll(n->ResourceFilePath()), "mine");
    EXPECT_FALSE(QFile::exists(workFile));
    EXPECT_FALSE(QFileInfo::exists(DocFolder() + "/Work")); // the emptied folder goes

    // Rolled back, the tag change takes the file back with it.
    const QString homePath = n->ResourceFilePath();
    auto work = Tags().EnsureValidTagLine("Work", false);
    Notes().StartTransaction();
    n->SetPrimaryTag(work.get());
    const QString backInWork = DocFolder() + "/Work/" + QFileInfo(homePath).fileName();
    EXPECT_TRUE(QFile::exists(backInWork));
    Notes().RollbackTransaction();
    EXPECT_EQ(ReadAll(homePath), "mine");
    EXPECT_FALSE(QFile::exists(backInWork));

    // A move that fails fails the tag change: the note does not point at a file elsewhere.
    Ops.FailRename = Ops.FailCopy = true;
    EXPECT_THROW(Commit([&] { n->SetPrimaryTag(work.get()); }), EvqError);
    Ops.FailRename = Ops.FailCopy = false;
    EXPECT_EQ(n->PrimaryTag()->Key(), home->Key());
    EXPECT_EQ(ReadAll(n->ResourceFilePath()), "mine");
}

// A 200×100 picture scaled to fit 64 pixels keeps its 2:1 ratio and gives 64×32. The thumbnail is
// stored as PNG under the icon code NOTE.<key> of the receiving note.
TEST_F(ResourceTest, AThumbnailIsA64PixelPictureOfTheSourceFile) {
    const QString png = Dir.filePath("pic.png");
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(png, "PNG"));
    auto pic = AddRes(png);
    TNote::Ptr note;
    Commit([&] { note = Notes().CreateNote(nullptr, false); });
    ASSERT_TRUE(note->CreateThumbnail(*pic));
    EXPECT_EQ(note->IconCode(), "NOTE." + QString::number(note->Key()));
    QImage thumb;
    ASSERT_TRUE(thumb.loadFromData(note->BitmapStream(), "PNG"));
    EXPECT_EQ(thumb.size(), QSize(64, 32));
    // A file that is no picture makes none.
    auto txt = AddRes(Dir.filePath("orig/t.txt"));
    Touch(Dir.filePath("orig/t.txt"));
    EXPECT_FALSE(note->CreateThumbnail(*txt));
}

// The plain report joins a header line, the title and a closing line with CRLF. With related notes
// asked for, each linked note is listed under the link type's label as a tab-indented "- title"
// line, set off by "~~~" lines.
TEST_F(ResourceTest, TheEmailTextEndsEachLineWithCrLfButTheLast) {
    TNote::Ptr n, other;
    Commit([&] {
        n = Notes().CreateNote(nullptr, false);
        n->SetDocTitle("Plan");
        other = Notes().CreateNote(nullptr, false);
        other->SetDocTitle("Budget");
        Notes().CreateNoteLink(n.get(), other.get(), nltRelated);
    });
    const QString closing = "This email was sent using Tallwyn Notes - Your Personal Knowledge Library";
    const QString plain = n->GetTextReport(false);
    EXPECT_TRUE(plain.contains(" sends you a Tallwyn Note updated on "));
    EXPECT_TRUE(plain.contains(" :\r\n\r\nPlan\r\n\r\n\r\n~~~\r\n" + closing)) << plain.toStdString();
    EXPECT_TRUE(plain.endsWith(closing));
    // Equal counts of "\n" and "\r\n" prove that no bare line feed is left anywhere in the text.
    EXPECT_EQ(plain.count('\n'), plain.count("\r\n"));

    const QString related = n->GetTextReport(true);
    // The label is taken from TNoteLink rather than written out, so the expectation follows
    // whatever text it has.
    const QString label = TNoteLink::NameWithDirection(nltRelated, 0);
    EXPECT_TRUE(related.contains("Plan\r\n\r\n~~~\r\n" + label + ":\r\n\t- Budget\r\n\r\n~~~\r\n" + closing))
        << related.toStdString();
    // The link is listed from its other end too: Budget's report names Plan.
    EXPECT_TRUE(other->GetTextReport(true).contains("\t- Plan\r\n"));
}

// A private config and data tree makes the lookup read only the files written here. The default
// application is taken from "Default Applications", skipping a listed entry whose desktop file
// does not exist; "Added Associations" is not used. The program reported is the file name of the
// Exec line's first word, without path or arguments.
TEST(MimeAppsTest, TheAssociatedProgramComesFromTheDefaultApplication) {
    QTemporaryDir dir;
    TMimeAppsEnv env{{dir.filePath("config")}, {dir.filePath("data")}};
    QDir().mkpath(dir.filePath("config"));
    QDir().mkpath(dir.filePath("data/applications"));
    auto write = [](const QString& APath, const QByteArray& AText) {
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AText);
    };
    // No association: the MIME type's name.
    EXPECT_EQ(VqAssociatedProgram("/x/report.pdf", env), "application/pdf");
    // For example, missing.desktop is skipped and viewer.desktop is used, whose Exec line gives
    // "pdf-viewer".
    write(dir.filePath("config/mimeapps.list"),
          "[Added Associations]\napplication/pdf=other.desktop;\n"
          "[Default Applications]\napplication/pdf=missing.desktop;viewer.desktop;\n");
    write(dir.filePath("data/applications/viewer.desktop"),
          "[Desktop Entry]\nName=Viewer\nExec=/opt/viewer/bin/pdf-viewer --new %U\n");
    EXPECT_EQ(VqDefaultDesktopEntry("application/pdf", env), "viewer.desktop");
    EXPECT_EQ(VqAssociatedProgram("/x/report.pdf", env), "pdf-viewer");
    // A type with no default entry still falls back to its MIME type name.
    EXPECT_EQ(VqAssociatedProgram("/x/notes.txt", env), "text/plain");
}
