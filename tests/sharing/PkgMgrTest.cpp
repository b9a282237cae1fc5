// Note packages: the byte layout, export into another library and back, the tag map, and
// packages made to harm (each refused or made harmless, the receiving library unchanged).

#include "../model/NoteTestLib.h"

#include "model/AuthorCT.h"
#include "model/InfraCT.h"
#include "persistence/NumText.h"
#include "sharing/PkgMgr.h"

#include <QDirIterator>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content instead of failing at the read.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper only returns from the helper, so the calling test carries on. The
// QFile closes when it goes out of scope, which puts the bytes on disk before any later read.
void WriteAll(const QString& APath, const QByteArray& AData) {
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

// Records the key of every note a parse is requested for, so tests can count the requests an
// import makes. Check requests are ignored.
class TRecordingParser : public IResourceParser {
public:
    void RequestParse(TNote& ANote, const TResourceCallbacks&, bool) override {
        Parsed.push_back(ANote.Key());
    }
    void RequestCheck(TNote&, const TResourceCallbacks&) override {}
    std::vector<uint64_t> Parsed;
};

// A package assembled value by value, for the records the writer would never make.
struct TPkgBuilder {
    // Bytes is declared before W so that it exists when W is initialised with a reference to it;
    // members are built in declaration order.
    QByteArray Bytes;
    TvqStreamWriter W{Bytes};
    // Writes the same header the exporter writes: signature text, version 1, a description, then
    // the declared note count. That count is not checked against the records that follow, which
    // lets tests declare counts the bytes cannot hold.
    explicit TPkgBuilder(int ACount) {
        W.WriteText(QStringLiteral("KBNSID"));
        W.WriteInteger(1);
        W.WriteText(QStringLiteral("d\r\n"));
        W.WriteInteger(ACount);
    }
    // Saves the object in the given state, passing a mask with all 64 bits set. It returns the
    // builder so that records and values can be chained in stream order.
    TPkgBuilder& Record(TvqDataObject& AObj, TvqDOState AState = dosLoaded) {
        AObj.SaveToStream(W, AState, ~uint64_t(0));
        return *this;
    }
    TPkgBuilder& Int(int64_t AValue) {
        W.WriteInteger(AValue);
        return *this;
    }
    TPkgBuilder& Text(const QString& AValue) {
        W.WriteText(AValue);
        return *this;
    }
    // Appends a raw byte without going through the writer, for the markers before the file
    // section, such as 0x08 and 0x09, and for the final zero byte.
    TPkgBuilder& Byte(uint8_t AValue) {
        Bytes.append(char(AValue));
        return *this;
    }
    // Type "", no tags, no author, no picture, no skills.
    TPkgBuilder& PlainHead() { return Text(QString()).Int(0).Int(0).Int(0).Int(0); }
    // No file, no linked notes.
    TPkgBuilder& PlainTail() { return Byte(0x08).Int(0).Int(0); }
};

// Creates a note through the class registry and not through a manager. The note belongs to no
// library and is only serialised by the builder. Callers choose the key, so a package can carry
// any key at all.
std::shared_ptr<TNote> LooseNote(uint64_t AKey, const QString& ATitle) {
    auto n = std::static_pointer_cast<TNote>(TNote::ClassInfo().Create());
    n->SetKey(AKey);
    n->SetDocTitle(ATitle);
    n->SetDocLang(QStringLiteral("en"));
    return n;
}

} // namespace

// Adds a second, independent library with its own database, folder, preferences, key stamp and
// recording parser. Pkg works on the fixture's library and is used to export. Pkg2 works on the
// second library and is used to preview and import.
class TPkgMgrTest : public TModelFixture {
protected:
    // Gives the second library its own key stamp for the notes it creates itself.
    static constexpr uint64_t Stamp2 = VqMakeKeyStamp(1, 2);

    void SetUp() override {
        TModelFixture::SetUp();
        ASSERT_TRUE(Dir2.isValid());
        TNoteLibraryOptions o;
        o.DBPath = Dir2.filePath("other.db");
        o.DocFolder = Dir2.path() + "/Library";
        o.Prefs = &Prefs2;
        o.KeyStamp = Stamp2;
        Lib2 = std::make_unique<TNoteLibrary>(o);
        // Every parse the second library requests is recorded by Parser2, which lets tests see
        // which imported notes asked for one.
        Lib2->Notes().SetResourceParser(&Parser2);
        Pkg = std::make_unique<TPkgMgr>(Notes(), Lib->Authors(), Lib->Infra());
        Pkg2 = std::make_unique<TPkgMgr>(Lib2->Notes(), Lib2->Authors(), Lib2->Infra());
    }
    // The package managers are built from the libraries' parts, so they are destroyed first, then
    // the second library, then the base fixture.
    void TearDown() override {
        Pkg2.reset();
        Pkg.reset();
        Lib2.reset();
        TModelFixture::TearDown();
    }
    // Packages are written into the fixture's folder, not the second library's, so they never
    // appear in the second library's snapshot.
    QString PkgPath(const QString& AName = "p.kbn") const { return Dir.filePath(AName); }

    // What an import must leave alone in the second library: its objects in memory and in the
    // database, and its library folder with every file's bytes.
    QStringList Snapshot() {
        // Builds a list with one entry per object in memory (collection, key, name, state), the
        // row counts of six tables, and each file under the library folder with its size. Two
        // snapshots are equal only if none of these changed.
        QStringList s;
        for (const auto& m : Lib2->Managers())
            for (const auto& c : m.second->DOCollections())
                for (const auto& o : *c)
                    s << c->Name() + ":" + VqUIntToText(o->Key()) + ":" + o->DisplayName() + ":" +
                             QString::number(o->DOState());
        // The table counts catch rows written to the database without a matching object in memory.
        for (const char* table : {"DOCINS", "TAGDEF", "DOCTAG", "DOCLINK", "AUTDEF", "DICIMG"})
            s << Lib2->DAL().QueryList(QStringLiteral("select count(*) from ") + table);
        // Hidden entries and subfolders are included, so a file written under a dot name or in a
        // nested folder also changes the snapshot.
        QDirIterator it(Dir2.path() + "/Library", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            s << p + ":" + QString::number(ReadAll(p).size());
        }
        // Sorting makes the comparison independent of the order in which collections and
        // directories are visited.
        s.sort();
        return s;
    }

    // A written note, a resource with its library file and a related note, linked from the first.
    struct TSet {
        // Note is the one exported. Res is linked to it by a fact link and Related by a related
        // link.
        TNote::Ptr Note, Res, Related;
    };
    // All model changes go in one Commit. After that the resource file is written to disk, and
    // then the creator's picture is stored in its own Infra transaction, so an export finds the
    // note, the file and the picture.
    TSet MakeSet() {
        TSet s;
        Commit([&] {
            s.Note = NewNote("Plan", "Work.Projects");
            // The note ends up with Work.Projects as primary tag and Home as a second tag. The
            // preview lists them in that order: "Work.Projects,Home".
            s.Note->AddTagFromTagLine("Home", true);
            s.Note->SetPrimaryTag(Tags().EnsureValidTagLine("Work.Projects", false).get());
            // The type is a tag under _Type. The preview reports only its last part, "Recipe".
            s.Note->SetDocType(Tags().EnsureValidTagLine("_Type.Recipe", true)->Key());
            s.Note->SetBodyText("Plan", {"first line"});
            s.Res = NewNote("Doc", "Docs");
            // An internalized resource whose file lives in the library as doc.txt. It also has a
            // web address as its initial URL, which the round trip test relies on for the parse
            // count.
            s.Res->SetIsResource(true);
            s.Res->SetIsInternalized(true);
            s.Res->SetLinkInitialUrl("http://example.org/doc.txt");
            s.Res->SetLinkUrl("kbn:doc.txt");
            s.Related = NewNote("Other", "Work");
            Notes().CreateNoteLink(s.Note.get(), s.Res.get(), nltFact);
            Notes().CreateNoteLink(s.Note.get(), s.Related.get(), nltRelated);
        });
        // These file bytes are what the round trip later reads back from the second library.
        Touch(s.Res->ResourceFilePath(), "file bytes");
        TvqCTTransaction txn(Lib->Infra());
        // The picture is stored under the note's creator picture code, so it is exported with the
        // creator record.
        Lib->Infra().SetImageForKey(s.Note->CreatorPictureCode(), QByteArray("PNGDATA"));
        txn.Commit();
        return s;
    }

    QTemporaryDir Dir2;
    TMemPrefStore Prefs2;
    TRecordingParser Parser2;
    std::unique_ptr<TNoteLibrary> Lib2;
    std::unique_ptr<TPkgMgr> Pkg, Pkg2;
};

// One written note without options, every byte after the description checked by hand.
TEST_F(TPkgMgrTest, OneWrittenNoteByteForByte) {
    auto author = Lib->Authors().GetAuthor(1);
    ASSERT_TRUE(author);
    {
        TvqCTTransaction a(Lib->Authors());
        author->SetAutName("Ann");
        author->SetAutLang("en");
        author->SetAutEmail("");
        author->SetAutAttr(0);
        a.Commit();
    }
    // The key combines stamp (1, 1) with 7. The exported key bytes below follow from it.
    const uint64_t key = VqMakeKeyStamp(1, 1) | 7; // 01 000001 00000007
    // The note is created under an open transaction and exported before that transaction ends.
    TvqCTTransaction txn(Notes());
    auto n = Notes().Notes->CreateObjectAs<TNote>(key);
    // Every field is set explicitly so that each byte of the record is fixed. 45000.5 shows up as
    // the same eight bytes for created and for updated.
    n->SetDocBody(QByteArray());
    n->SetDocCreatedOn(45000.5);
    n->SetDocUpdatedOn(45000.5);
    n->SetDocLang("en");
    n->SetDocTitle("Hi");
    n->SetDocAttr(0);
    // Replacing Now fixes the date and time written into the description.
    Pkg->Now = [] {
        return QDateTime(QDate(2024, 5, 17), QTime(10, 30, 15));
    };
    // With option 0 only the listed note is written: no related notes and no files.
    Pkg->ExportKBNFile("Fixture", {key}, PkgPath(), 0);
    const QByteArray bytes = ReadAll(PkgPath());

    // The header bytes are checked raw, before any reader is used, so any change to how the
    // signature or version is encoded shows up here.
    ASSERT_EQ(bytes.left(9).toHex(' '), "06 06 4b 42 4e 53 49 44 02");
    ASSERT_EQ(bytes.mid(9, 1).toHex(), "01");
    // The reader starts after the ten header bytes, at the description text.
    TvqStreamReader r(bytes.mid(10));
    const QLocale loc;
    // The description has a title line, a "Created by" line with the account's display name and a
    // locale date and time, a content marker, and one title line per note. It is built with the
    // same QLocale so that it matches on any system locale.
    EXPECT_EQ(r.ReadText(), "Fixture\r\nCreated by " + Lib->Authors().MyAccount()->DisplayName() + " on " +
                                loc.toString(QDate(2024, 5, 17), QLocale::ShortFormat) + " " +
                                loc.toString(QTime(10, 30, 15), QLocale::LongFormat) +
                                "\r\n~ Content ~\r\nHi\r\n");
    // Position is the number of bytes the reader used up, so rest starts at the note count.
    const QByteArray rest = bytes.mid(10 + qsizetype(r.Position()));
    const QByteArray expected = QByteArray::fromHex("0201"               // one note
                                                    "130700000001000001" // key
                                                    "0202"
                                                    "02ff"               // inserted, every field
                                                    "130700000001000001" // UUID
                                                    "0200"               // DOC_TYPE
                                                    "0a00000000"         // DOC_BODY
                                                    "150000000010f9e540"
                                                    "150000000010f9e540" // created, updated
                                                    "0202"
                                                    "0602656e"
                                                    "0200" // rating, language, credited author
                                                    "1200000000"
                                                    "1200000000" // modification indicator, LINK_URL
                                                    "0200"
                                                    "06024869"
                                                    "0200" // template, title, attributes
                                                    "1200000000"
                                                    "0200" // original address, statistics
                                                    "1200000000"
                                                    "0200" // no type, no tags
                                                    "0201"
                                                    "0202"
                                                    "02ff"
                                                    "0201" // the creator, with the note's state
                                                    "0603416e6e"
                                                    "0602656e"
                                                    "1200000000"
                                                    "0200"
                                                    "0200"
                                                    "0200"
                                                    "0200" // no picture, no skills
                                                    "08"   // no file
                                                    "0200"
                                                    "0200"
                                                    "00"); // no linked notes, end
    // The bytes are compared as spaced hex, so a failure shows the exact byte that differs.
    EXPECT_EQ(rest.toHex(' '), expected.toHex(' '));
    // Checks the tail on the whole file, independent of where the description was found to end.
    EXPECT_TRUE(bytes.endsWith(QByteArray::fromHex("0200020000")));
}

// An empty key list creates no file at all, not even an empty package.
TEST_F(TPkgMgrTest, EmptyListWritesNothing) {
    Pkg->ExportKBNFile("x", {}, PkgPath(), 0);
    EXPECT_FALSE(QFile::exists(PkgPath()));
}

TEST_F(TPkgMgrTest, RoundTripIntoAnotherLibraryTwice) {
    const TSet s = MakeSet();
    // Related notes without files: the internalized resource still travels with its file.
    Pkg->ExportKBNFile(QString(), {s.Note->Key()}, PkgPath(), eoSaveRelated);

    QString desc;
    std::vector<TNoteInfo> infos;
    const QStringList before = Snapshot();
    // The preview fills in only the description and one info per note; the snapshot before and
    // after shows it writes nothing.
    Pkg2->ExtractKBNContent(PkgPath(), desc, infos);
    EXPECT_EQ(Snapshot(), before) << "a preview changes nothing";
    EXPECT_TRUE(desc.startsWith("Plan\r\n"));
    // The infos come in package order: the exported note first, then the notes it links to.
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].NoteKey, s.Note->Key());
    EXPECT_EQ(infos[0].NoteType, "Recipe");
    EXPECT_EQ(infos[0].Tags, "Work.Projects,Home");
    EXPECT_FALSE(infos[0].AttachedFile);
    EXPECT_EQ(infos[1].NoteKey, s.Res->Key());
    EXPECT_TRUE(infos[1].AttachedFile);
    EXPECT_EQ(infos[2].NoteTitle, "Other");

    // Importing the same package twice must update the same keys in place. The note count stays at
    // four, the link count at two, and the library holds one file.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The import returns the key of the first note in the package.
        EXPECT_EQ(Pkg2->ImportKBNFile(PkgPath(), {}), s.Note->Key());
        TNoteMgr& n2 = Lib2->Notes();
        auto note = n2.Note(s.Note->Key());
        auto res = n2.Note(s.Res->Key());
        auto rel = n2.Note(s.Related->Key());
        ASSERT_TRUE(note && res && rel);
        // The primary tag is listed with a leading asterisk.
        EXPECT_EQ(TagLinesOf(*note), QStringList({"*Work.Projects", "Home"}));
        EXPECT_EQ(note->BodyText(), s.Note->BodyText());
        EXPECT_EQ(Lib2->Tags().Tag(note->DocType())->GetTagsLine(), "_Type.Recipe");
        EXPECT_EQ(TagLinesOf(*res), QStringList({"*Docs"}));
        EXPECT_EQ(res->LinkUrl(), "kbn:doc.txt");
        EXPECT_EQ(ReadAll(res->ResourceFilePath()), "file bytes");
        EXPECT_EQ(note->LinkTargets(VqLinkTypeBit(nltFact)).size(), 1u);
        bool outgoing = false;
        EXPECT_TRUE(note->NoteLinkMutual(rel->Key(), outgoing));
        EXPECT_TRUE(outgoing);
        EXPECT_EQ(n2.Notes->Count(), 3 + 1) << "the three and the welcome note";
        EXPECT_EQ(n2.NoteLinks->Count(), 2);
        auto author = Lib2->Authors().GetAuthor(1);
        ASSERT_TRUE(author);
        EXPECT_EQ(author->AutName(), Lib->Authors().GetAuthor(1)->AutName());
        // The picture code ends in author key 1, the creator of the exported notes.
        auto pic = Lib2->Infra().FindImageForKey("AuthorPicture.1");
        ASSERT_TRUE(pic);
        EXPECT_EQ(pic->Img(), "PNGDATA");
        // Work.Projects already exists after the import, so this returns that tag, which the
        // import created and flagged as imported.
        const auto made = Lib2->Tags().EnsureValidTagLine("Work.Projects", false);
        EXPECT_TRUE(made->TagAttr() & taImported);
        // Nothing of it is only in memory.
        EXPECT_EQ(Lib2->DAL().QueryList("select count(*) from DOCINS"), QStringList({"4"}));
        // After two imports there is still one file, and none was added under another name.
        EXPECT_EQ(QDir(res->LibraryFolder()).entryList(QDir::Files), QStringList({"doc.txt"}));
    }
    // The resource came from the web: asked for a fresh parse after each import.
    EXPECT_EQ(std::count(Parser2.Parsed.begin(), Parser2.Parsed.end(), s.Res->Key()), 2);
}

TEST_F(TPkgMgrTest, TagMapAndImportedTag) {
    TNote::Ptr a, b;
    Commit([&] {
        a = NewNote("A", "Work");
        b = NewNote("B", "Work");
    });
    Pkg->ExportKBNFile("t", {a->Key(), b->Key()}, PkgPath(), 0);
    // "*=" gives the tag line for every note in the package. An entry starting with a note's key
    // gives that note its own comma-separated tags, with the first one as primary.
    Pkg2->ImportKBNFile(PkgPath(), {"*=Shared.All", VqUIntToText(b->Key()) + "=Mine, Other.Sub"});
    // The map replaces the package's tags: the note's own Work tag is not kept.
    EXPECT_EQ(TagLinesOf(*Lib2->Notes().Note(a->Key())), QStringList({"*Shared.All"}));
    // For b, the entry with its key is used instead of the "*" entry.
    EXPECT_EQ(TagLinesOf(*Lib2->Notes().Note(b->Key())), QStringList({"*Mine", "Other.Sub"}));

    // No tags in the package and no map: under "_Imported", as primary. No type path: no type,
    // whatever key the sender's type had.
    TPkgBuilder p(1);
    // A key under stamp (1, 9), which neither library uses for its own notes.
    auto loose = LooseNote(VqMakeKeyStamp(1, 9) | 1, "Loose");
    // The type is set to the key of the receiver's _Imported tag, to show that a type key without
    // a type path is still dropped.
    loose->SetDocType(Lib2->Tags().TagImported()->Key());
    // The record is followed by an empty type, zero counts, no file and no links, then the zero
    // byte that ends the package.
    p.Record(*loose).PlainHead().PlainTail().Byte(0);
    WriteAll(PkgPath("loose.kbn"), p.Bytes);
    Pkg2->ImportKBNFile(PkgPath("loose.kbn"), {});
    auto n = Lib2->Notes().Note(loose->Key());
    ASSERT_TRUE(n);
    EXPECT_EQ(n->PrimaryTag(), Lib2->Tags().TagImported());
    EXPECT_EQ(n->DocType(), 0u);
}

// Imported tags are added as any tag is, with propagation: a tag new to the note reaches the
// targets of its fact links in this library; tags the note has already spread nothing again, and
// a failed import leaves the targets as they were.
TEST_F(TPkgMgrTest, ImportedTagsSpreadAlongFactLinksHere) {
    TNote::Ptr a;
    Commit([&] { a = NewNote("A", "Work"); });
    Pkg->ExportKBNFile("t", {a->Key()}, PkgPath(), 0);
    // The first import creates note a in the second library with its tag Work.
    Pkg2->ImportKBNFile(PkgPath(), {});
    TNoteMgr& n2 = Lib2->Notes();
    TNote::Ptr fact, related;
    // Link targets are added in the receiving library, after the first import: one by a fact link
    // and one by a related link, each tagged Local.
    Lib2->Commit([&] {
        fact = n2.CreateNote(nullptr, false);
        fact->AddTagFromTagLine("Local", false);
        related = n2.CreateNote(nullptr, false);
        related->AddTagFromTagLine("Local", false);
        n2.CreateNoteLink(n2.Note(a->Key()).get(), fact.get(), nltFact);
        n2.CreateNoteLink(n2.Note(a->Key()).get(), related.get(), nltRelated);
    });

    // Without a map the package brings only Work, which the note already has, so nothing reaches
    // the fact target.
    Pkg2->ImportKBNFile(PkgPath(), {});
    EXPECT_EQ(TagLinesOf(*fact), QStringList({"*Local"})) << "the note had Work already";

    const QByteArray whole = ReadAll(PkgPath());
    // The same package without its last byte, which makes the import fail only after the tags from
    // the map would have been applied.
    WriteAll(PkgPath("cut.kbn"), whole.left(whole.size() - 1));
    // The failed import must also undo what spread along the fact link: the target keeps only
    // Local.
    EXPECT_THROW(Pkg2->ImportKBNFile(PkgPath("cut.kbn"), {"*=Extra"}), EvqError);
    EXPECT_EQ(TagLinesOf(*fact), QStringList({"*Local"}));

    // Extra is new to the note and becomes its primary tag while Work stays. It reaches the fact
    // target as a second tag, but not the related note.
    Pkg2->ImportKBNFile(PkgPath(), {"*=Extra"});
    EXPECT_EQ(TagLinesOf(*n2.Note(a->Key())), QStringList({"Work", "*Extra"}));
    EXPECT_EQ(TagLinesOf(*fact), QStringList({"*Local", "Extra"}));
    EXPECT_EQ(TagLinesOf(*related), QStringList({"*Local"})) << "a related note is not a fact";
    // Two DOCTAG rows for the fact target show that the tag which spread was written to the
    // database and not only set in memory.
    EXPECT_EQ(Lib2->DAL().QueryList("select count(*) from DOCTAG where NOTE_ID=" + VqUIntToText(fact->Key())),
              QStringList({"2"}));
}

// File lengths are 32-bit in the format: a library file of 2 GiB is refused, and no package is
// left behind (the file is sparse: no disk space is used).
TEST_F(TPkgMgrTest, FileOf2GiBIsRefusedAtExport) {
    TNote::Ptr res;
    Commit([&] {
        res = NewNote("Big", "Docs");
        res->SetIsResource(true);
        res->SetIsInternalized(true);
        res->SetLinkUrl("kbn:big.bin");
    });
    // The file is created empty and then resized to 2^31 bytes, which is one byte more than 2^31 -
    // 1, the largest signed 32-bit length.
    Touch(res->ResourceFilePath(), "");
    {
        QFile f(res->ResourceFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(qint64(1) << 31));
    }
    try {
        // eoIncludeFiles asks for the library file to be packed, which is what triggers the
        // refusal.
        Pkg->ExportKBNFile("big", {res->Key()}, PkgPath(), eoIncludeFiles);
        ADD_FAILURE() << "exported";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("too large for a package")) << e.what();
    }
    // A refused export must leave no file behind, whole or partial.
    EXPECT_FALSE(QFile::exists(PkgPath()));
    // Without its file the note still travels.
    Pkg->ExportKBNFile("big", {res->Key()}, PkgPath(), 0);
    EXPECT_LT(QFileInfo(PkgPath()).size(), 10000);
}

TEST_F(TPkgMgrTest, HeaderAndFileErrors) {
    const auto note = LooseNote(VqMakeKeyStamp(1, 9) | 1, "N");
    // Builds a minimal header with the given signature and version, the description "d" and a note
    // count of 0, followed by the final zero byte.
    auto withVersion = [&](const QString& ASig, int AVersion) {
        QByteArray b;
        TvqStreamWriter w(b);
        w.WriteText(ASig);
        w.WriteInteger(AVersion);
        w.WriteText("d");
        w.WriteInteger(0);
        b.append(char(0));
        return b;
    };
    TPkgBuilder nonBlob(1);
    // The 0x09 marker is followed by a text where the reader expects a blob, so reading the file
    // section fails.
    nonBlob.Record(*note).PlainHead().Byte(0x09).Text("not a blob").Int(0).Int(0).Byte(0);
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Message;
    } cases[] = {
        {"signature", withVersion("KBNSIX", 1), "Wrong file format"},
        {"not a text", QByteArray::fromHex("0201"), "Wrong file format"},
        {"version 2", withVersion("KBNSID", 2),
         "File format not supported. Please upgrade to latest software version."},
        {"file not a blob", nonBlob.Bytes, "Stream read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(PkgPath("e.kbn"), c.Bytes);
        QString desc;
        std::vector<TNoteInfo> infos;
        try {
            Pkg2->ExtractKBNContent(PkgPath("e.kbn"), desc, infos);
            ADD_FAILURE() << "preview accepted it";
        } catch (const std::exception& e) {
            // Preview and import must fail with the same message, and the message is compared
            // exactly.
            EXPECT_STREQ(e.what(), c.Message);
        }
        const QStringList before = Snapshot();
        try {
            Pkg2->ImportKBNFile(PkgPath("e.kbn"), {});
            ADD_FAILURE() << "import accepted it";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.Message);
        }
        // Even a refused import is checked against the full snapshot.
        EXPECT_EQ(Snapshot(), before);
    }
}

// Packages no writer makes: each refused with the receiving library, its database and its
// library folder exactly as they were.
TEST_F(TPkgMgrTest, HostilePackagesAreRefused) {
    // A note and a library file that belong to the receiver and that every case below must leave
    // as they are.
    TNote::Ptr victim;
    Lib2->Commit([&] {
        victim = Lib2->Notes().CreateNote(nullptr, false);
        victim->SetDocTitle("Mine");
        victim->AddTagFromTagLine("Docs", true);
    });
    Touch(Dir2.path() + "/Library/Docs/keep.txt", "mine");
    const uint64_t foreign = VqMakeKeyStamp(1, 9) | 1;

    // Builds a one-note package: an internalized resource tagged Docs, with a short blob as its
    // file and the given LINK_URL. This shows where the import would try to write that file.
    auto resource = [&](const QString& AUrl) {
        auto n = LooseNote(foreign, "Evil");
        n->SetIsResource(true);
        n->SetIsInternalized(true);
        n->SetLinkUrl(AUrl);
        TPkgBuilder p(1);
        p.Record(*n).Text(QString()).Int(1).Text("Docs").Int(0).Int(0).Int(0).Byte(0x09);
        p.W.WriteBlob("evil");
        p.Int(0).Int(0).Byte(0);
        return p.Bytes;
    };
    // Builds a one-note package from a loose note after AEdit changes it, saved in state AState.
    auto single = [&](const std::function<void(TNote&)>& AEdit, TvqDOState AState) {
        auto n = LooseNote(foreign, "N");
        AEdit(*n);
        TPkgBuilder p(1);
        p.Record(*n, AState).PlainHead().PlainTail().Byte(0);
        return p.Bytes;
    };
    // The package holds only a physical-deletion record aimed at the receiver's own note key.
    auto deletion = [&] {
        auto n = LooseNote(victim->Key(), "x");
        TPkgBuilder p(1);
        p.Record(*n, dosDeletedPhysical);
        return p.Bytes;
    }();
    // Builds a chain of notes ADepth levels deep. Each level holds the next note and a link keyed
    // AKey + 100 from AKey to AKey + 1. With ABadLink, the link starts at the receiver's note
    // instead, so it does not join the two notes it is packed with.
    auto nested = [&](int ADepth, bool ABadLink) {
        TPkgBuilder p(1);
        std::function<void(int, uint64_t)> rec = [&](int ALevel, uint64_t AKey) {
            auto n = LooseNote(AKey, "L");
            p.Record(*n).PlainHead().Byte(0x08);
            if (ALevel < ADepth) {
                p.Int(1);
                rec(ALevel + 1, AKey + 1);
                auto link = std::static_pointer_cast<TNoteLink>(TNoteLink::ClassInfo().Create());
                link->SetKey(AKey + 100);
                link->SetFromId(ABadLink ? victim->Key() : AKey);
                link->SetToId(AKey + 1);
                p.Record(*link);
            } else {
                p.Int(0);
            }
            p.Int(0);
        };
        rec(0, foreign);
        p.Byte(0);
        return p.Bytes;
    };
    // Declared counts far beyond the bytes that follow: a tag count of 0x7FFFFFFF on a note, and a
    // note count of 0x7FFFFFFF with no records at all.
    TPkgBuilder huge(1);
    huge.Record(*LooseNote(foreign, "H")).Text(QString()).Int(0x7FFFFFFF);
    TPkgBuilder hugeTop(0x7FFFFFFF);
    TPkgBuilder deep(1);
    // 40 segments of "a." followed by "b" make a path of 41 levels in 81 characters.
    deep.Record(*LooseNote(foreign, "D")).Text(QString()).Int(1).Text(QString("a.").repeated(40) + "b");
    TPkgBuilder longPath(1);
    // One tag segment of 1200 characters, with no dots.
    longPath.Record(*LooseNote(foreign, "D")).Text(QString()).Int(1).Text(QString(1200, 'x'));

    const struct {
        const char* Name;
        QByteArray Bytes;
    } cases[] = {
        {"deletion of a note", deletion},
        {"key 0", single([](TNote& n) { n.SetKey(0); }, dosLoaded)},
        {"deleted attribute", single([](TNote& n) { n.SetDocAttr(doaDeleted); }, dosLoaded)},
        {"../ in LINK_URL", resource("kbn:../keep.txt")},
        {"absolute LINK_URL", resource(Dir2.path() + "/Library/Docs/keep.txt")},
        {"empty LINK_URL", resource("kbn:")},
        {"nested level 2", nested(2, false)},
        {"link not joining the notes", nested(1, true)},
        {"huge tag count", huge.Bytes},
        {"huge note count", hugeTop.Bytes},
        {"tag path 41 levels", deep.Bytes},
        {"tag path 1,200 characters", longPath.Bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(PkgPath("h.kbn"), c.Bytes);
        const QStringList before = Snapshot();
        // Any std::exception counts as a refusal; only the unchanged snapshot matters.
        EXPECT_THROW(Pkg2->ImportKBNFile(PkgPath("h.kbn"), {}), std::exception);
        EXPECT_EQ(Snapshot(), before);
        // Checked by content, since the snapshot records only file sizes.
        EXPECT_EQ(ReadAll(Dir2.path() + "/Library/Docs/keep.txt"), "mine");
        QString desc;
        std::vector<TNoteInfo> infos;
        if (QByteArray(c.Name).contains("LINK_URL"))
            continue; // a preview does not write files: nothing to refuse there
        EXPECT_THROW(Pkg2->ExtractKBNContent(PkgPath("h.kbn"), desc, infos), std::exception);
    }
    // No case asks the receiver to parse anything.
    EXPECT_TRUE(Parser2.Parsed.empty());
}

// Records that are taken without harm: this user's author, a picture under another code, an
// origin on the local disk.
TEST_F(TPkgMgrTest, HostileRecordsAreNeutralised) {
    auto me2 = Lib2->Authors().MyAccount();
    const QString myName = me2->AutName();
    // The stamp contains this user's author key, so the note's creator is the receiving library's
    // own account.
    const uint64_t foreign = VqMakeKeyStamp(1, uint32_t(me2->Key())) | 77;
    auto n = LooseNote(foreign, "Pretends to be mine");
    n->SetIsResource(true);
    // The initial URL names a file under the home folder, which the import must not send for a
    // parse.
    n->SetLinkInitialUrl(QDir::homePath() + "/.ssh/id_rsa");
    auto author = std::static_pointer_cast<TAuthor>(TAuthor::ClassInfo().Create());
    // An author record under this user's key but with another name, which must not rename the
    // account.
    author->SetKey(me2->Key());
    author->SetAutName("Mallory");
    auto otherAuthor = std::static_pointer_cast<TAuthor>(TAuthor::ClassInfo().Create());
    otherAuthor->SetKey(555);
    otherAuthor->SetAutName("Eve");
    // This author is marked as the user and keyed 555, while note m's creator part is 556. It must
    // not be added at all.
    otherAuthor->SetAutAttr(aaMe);
    auto pic = std::static_pointer_cast<TDicImg>(TDicImg::ClassInfo().Create());
    pic->SetKey(foreign + 1);
    // A picture under this user's picture code, which must not be stored.
    pic->SetImgCode("AuthorPicture." + VqUIntToText(me2->Key()));
    pic->SetImg("EVIL");

    TPkgBuilder p(2);
    // Note n's type and tag count are followed by its author and picture records, no skills, then
    // no file and no links.
    p.Record(*n).Text(QString()).Int(0).Record(*author).Record(*pic).Int(0).PlainTail();
    // A creator record under a key that is not the note's creator, with a picture of another code.
    auto m = LooseNote(VqMakeKeyStamp(1, 556) | 1, "Other");
    auto wrongPic = std::static_pointer_cast<TDicImg>(TDicImg::ClassInfo().Create());
    wrongPic->SetKey(foreign + 2);
    wrongPic->SetImgCode("NoteIcon.1");
    wrongPic->SetImg("EVIL");
    p.Record(*m).Text(QString()).Int(0).Record(*otherAuthor).Record(*wrongPic).Int(0).PlainTail().Byte(0);
    WriteAll(PkgPath("n.kbn"), p.Bytes);
    // The import still succeeds and returns the first note's key; only the records described above
    // are dropped.
    EXPECT_EQ(Pkg2->ImportKBNFile(PkgPath("n.kbn"), {}), foreign);

    EXPECT_EQ(Lib2->Authors().MyAccount()->Key(), me2->Key());
    EXPECT_EQ(Lib2->Authors().MyAccount()->AutName(), myName);
    EXPECT_FALSE(Lib2->Authors().GetAuthor(555));
    EXPECT_FALSE(Lib2->Infra().FindImageForKey("AuthorPicture." + VqUIntToText(me2->Key())));
    EXPECT_FALSE(Lib2->Infra().FindImageForKey("NoteIcon.1"));
    ASSERT_TRUE(Lib2->Notes().Note(foreign));
    EXPECT_TRUE(Parser2.Parsed.empty()) << "a path on this disk is never read into an imported note";
}

// An imported author never becomes this user, even under its own creator key.
TEST_F(TPkgMgrTest, ImportedAuthorIsNeverMe) {
    auto n = LooseNote(VqMakeKeyStamp(1, 600) | 1, "N");
    auto author = std::static_pointer_cast<TAuthor>(TAuthor::ClassInfo().Create());
    author->SetKey(600);
    author->SetAutName("Zoe");
    // The aaMe bit is set together with another bit, 0x4.
    author->SetAutAttr(aaMe | 0x4);
    TPkgBuilder p(1);
    p.Record(*n).Text(QString()).Int(0).Record(*author).Int(0).Int(0).PlainTail().Byte(0);
    WriteAll(PkgPath("a.kbn"), p.Bytes);
    const uint64_t me = Lib2->Authors().MyAccount()->Key();
    Pkg2->ImportKBNFile(PkgPath("a.kbn"), {});
    auto zoe = Lib2->Authors().GetAuthor(600);
    ASSERT_TRUE(zoe);
    EXPECT_EQ(zoe->AutName(), "Zoe");
    // The aaMe bit is removed while the other bit is kept, and the local account does not change.
    EXPECT_EQ(zoe->AutAttr(), 0x4u);
    EXPECT_EQ(Lib2->Authors().MyAccount()->Key(), me);
}

// Every prefix of a package with a file fails cleanly and changes nothing.
TEST_F(TPkgMgrTest, TruncatedPackagesChangeNothing) {
    TNote::Ptr res;
    Commit([&] {
        res = NewNote("R", "Docs");
        res->SetIsResource(true);
        res->SetIsInternalized(true);
        res->SetLinkUrl("kbn:r.txt");
    });
    Touch(res->ResourceFilePath(), "0123456789");
    Pkg->ExportKBNFile("t", {res->Key()}, PkgPath(), eoIncludeFiles);
    const QByteArray whole = ReadAll(PkgPath());
    const QStringList before = Snapshot();
    // Each prefix length from 0 to one less than the full size must be refused.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        WriteAll(PkgPath("cut.kbn"), whole.left(n));
        EXPECT_THROW(Pkg2->ImportKBNFile(PkgPath("cut.kbn"), {}), std::exception) << n;
        // Snapshots take time, so they are compared on every 16th prefix and on the last 40
        // prefixes, which cover the file's ten bytes and the records after them.
        if (n % 16 == 0 || n > whole.size() - 40) {
            ASSERT_EQ(Snapshot(), before) << n;
        }
    }
    EXPECT_EQ(Snapshot(), before);
    // The full package still imports after all the refusals, and the file arrives intact.
    EXPECT_EQ(Pkg2->ImportKBNFile(PkgPath(), {}), res->Key());
    EXPECT_EQ(ReadAll(Lib2->Notes().Note(res->Key())->ResourceFilePath()), "0123456789");
}

TEST(PkgMgr, DefaultFileName) {
    // Quote, apostrophe, star, question mark and comma are dropped, slash and backslash become
    // '-', colon becomes '_', and ".kbn" is appended: "a\"b'c*d?e,f/g\\h:i" gives
    // "abcdef-g-h_i.kbn".
    EXPECT_EQ(TPkgMgr::DefaultFileName("a\"b'c*d?e,f/g\\h:i"), "abcdef-g-h_i.kbn");
}
