// The web page of a note: a golden page with every feature, the paragraph rules as a table, the
// icon, and what a failed export leaves behind.

#include "HTMLExpFixture.h"

#include "model/ModelSvc.h"

namespace {

QString DataPath(const QString& AName) {
    // The golden files lie under VQ_TEST_DATA/sharing. If the variable is unset, the path starts
    // at "/sharing/".
    return QString::fromLocal8Bit(qgetenv("VQ_TEST_DATA")) + QStringLiteral("/sharing/") + AName;
}

// VQ_UPDATE_GOLDEN=1 rewrites the golden files from the current output (then review the diff).
void CheckGolden(const QString& AName, const QByteArray& AActual) {
    // In update mode the file is rewritten and nothing is compared, so the test passes whatever
    // the output.
    if (qEnvironmentVariableIntValue("VQ_UPDATE_GOLDEN") == 1) {
        QFile f(DataPath(AName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AActual);
        return;
    }
    const QByteArray expected = ReadFile(DataPath(AName));
    // A missing or empty golden file fails here, rather than silently matching an empty export.
    ASSERT_FALSE(expected.isEmpty()) << AName.toStdString();
    EXPECT_EQ(AActual, expected) << AName.toStdString();
}

class HTMLExpTest : public THTMLExpFixture {
protected:
    // A fixed key gives stable file names such as 1234.html, and a created time of 9:00 keeps the
    // date fixed. The tag Work.Projects puts the page under Work/Projects. The body must be built
    // inside Commit.
    TNote::Ptr MakeNote(uint64_t AKey, const QString& ATitle, uint64_t AAuthor, const QDate& ACreated) {
        auto n = Notes().Notes->CreateObjectAs<TNote>(AKey);
        n->SetDocTitle(ATitle);
        n->SetLinkAuthorId(AAuthor);
        n->SetDocCreatedOn(VqDateTimeToDays(QDateTime(ACreated, QTime(9, 0))));
        n->AddTagFromTagLine(QStringLiteral("Work.Projects"), false);
        return n;
    }
    static TvqRTPara* Para(TvqRichText& ADoc, const QString& AText,
                           const QString& AStyle = QStringLiteral("N0")) {
        return ADoc.InsertPara(AText, AStyle);
    }
    // Notes tagged Work are written under this folder, and deeper tags add subfolders.
    QString Folder() const { return DocFolder() + QStringLiteral("/Work"); }
};

// Key 1234 with a comment, a link, safe and unsafe addresses, line breaks and spaces, a
// checklist, a grouped sub-note, an empty and a keywords paragraph, a reference mark, an
// illustration, links both ways and a picture of its own.
TEST_F(HTMLExpTest, GoldenPageAndIcon) {
    // Author 7 is saved before the notes so that their author links find it.
    Authors->StartTransaction();
    Authors->CreateOrGetAuthor(7)->SetAutName(QStringLiteral("Ada & Charles"));
    Authors->SaveTransaction();
    // The key of the "Keywords" content type marks the keyword paragraph below.
    const uint64_t keywordsType = Tags().TagContentOf(QStringLiteral("Keywords"))->Key();

    TNote::Ptr note;
    Commit([&] {
        note = MakeNote(1234, QStringLiteral("Plan <draft> & \"notes\""), 7, QDate(2024, 1, 2));
        note->SetDocLang(QStringLiteral("EN-gb"));
        auto budget = MakeNote(1235, QStringLiteral("Budget"), 7, QDate(2023, 3, 1));
        auto context = MakeNote(1236, QStringLiteral("Context"), 0, QDate(2022, 11, 20));
        auto sub = MakeNote(1237, QStringLiteral("Sub-plan"), 7, QDate(2024, 1, 3));
        auto photo = MakeNote(1238, QStringLiteral("Photo"), 0, QDate(2024, 1, 4));
        // A resource keeps its initial address and a kbn: address, so the page can show it as an
        // illustration and link to it.
        photo->SetIsResource(true);
        photo->SetLinkInitialUrl(QStringLiteral("/media/camera/photo.png"));
        photo->SetLinkUrl(QStringLiteral("kbn:photo.png"));

        // The links give outgoing fact, related and part links, and one incoming fact link from
        // "Context", so the page shows references both ways.
        Notes().CreateNoteLink(note.get(), photo.get(), nltFact);
        Notes().CreateNoteLink(note.get(), budget.get(), nltRelated);
        Notes().CreateNoteLink(note.get(), sub.get(), nltPart);
        Notes().CreateNoteLink(context.get(), note.get(), nltFact);

        auto subDoc = sub->BuildRichText(false);
        subDoc->InsertPara(QStringLiteral("Sub-plan"), QStringLiteral("H1"));
        subDoc->InsertPara(QStringLiteral("Steps"), QStringLiteral("H2"));
        subDoc->InsertPara(QStringLiteral("Ask for quotes"), QStringLiteral("N0"));
        sub->SetBodyFromRichText(*subDoc);

        auto doc = note->BuildRichText(false);
        TvqRTPara* p = Para(*doc, QStringLiteral("Plan <draft>"), QStringLiteral("H1"));
        p->AddMeta(smtComment, 0, 4, QStringLiteral("Summary of \"the plan\""));
        // An H1 whose ext content is a picture resource gets the illustration.
        p->SetExtContent(photo->Key());
        Para(*doc, QStringLiteral("first ideas"), QStringLiteral("N1"));
        const QString text = QStringLiteral("See budget at site or bad link.\r\nNext    line");
        p = Para(*doc, text);
        // The offsets come from indexOf, so each meta covers exactly its word.
        p->AddMeta(smtLink, int(text.indexOf("budget")), 6, QString::number(budget->Key()));
        p->AddMeta(smtURL, int(text.indexOf("site")), 4, QStringLiteral("https://example.com/?a=1&b=2"));
        p->AddMeta(smtURL, int(text.indexOf("bad link")), 8, QStringLiteral("javascript:alert(1)"));
        Para(*doc, QStringLiteral("Buy paper"))->SetCheckboxVisible(true);
        p = Para(*doc, QStringLiteral("Call Bob"));
        p->SetCheckboxVisible(true);
        p->SetIsChecked(true);
        p = Para(*doc, QStringLiteral("Write <report>"));
        p->SetCheckboxVisible(true);
        p->SetContentWeight(pcwImportant);
        p = Para(*doc, QStringLiteral("Sub-plan"));
        p->SetIsGrouped(true);
        p->SetExtContent(sub->Key());
        Para(*doc, QString());
        Para(*doc, QStringLiteral("alpha beta"))->SetContentType(keywordsType);
        Para(*doc, QStringLiteral("Quoted budget line"), QStringLiteral("C1"))->SetExtContent(budget->Key());
        note->SetBodyFromRichText(*doc);
    });
    // A picture stored under "NOTE." plus the key becomes the page icon.
    Images.SetImage(QStringLiteral("NOTE.1234"), PngOf(64, 64, qRgb(31, 111, 120)));

    QString page = Export(*note);
    // A successful export points the note at its page.
    EXPECT_EQ(note->LinkUrl(), "kbn:1234.html");
    // The library lies in a temporary folder; the golden page names it @DIR@.
    page.replace(Dir.path(), QStringLiteral("@DIR@"));
    CheckGolden(QStringLiteral("1234.html"), page.toUtf8());
    CheckGolden(QStringLiteral("1234_icon.png"), ReadFile(Folder() + "/Projects/1234_icon.png"));
    // The note has its own picture, so the logo file is not written beside it.
    EXPECT_FALSE(QFileInfo::exists(Folder() + "/Projects/tallwyn_icon.png"));

    // The same note exported again gives the same bytes.
    QString again = Export(*note);
    again.replace(Dir.path(), QStringLiteral("@DIR@"));
    EXPECT_EQ(again, page);
}

TEST_F(HTMLExpTest, IconOfTheNotesPictureOrTheLogo) {
    // The logo is read from the source tree under VQ_SOURCE_DIR, so the test needs that variable.
    const QByteArray logo = ReadFile(QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR")) +
                                     QStringLiteral("/resources/icons/tallwyn_icon.png"));
    ASSERT_FALSE(logo.isEmpty());
    auto note =
        NoteWithBody([](TvqRichText& D) { D.InsertPara(QStringLiteral("Plain"), QStringLiteral("N0")); });
    const QString key = QString::number(note->Key());
    const QString icon = Folder() + "/" + key + "_icon.png";

    // No picture: the logo, linked twice.
    QString page = Export(*note);
    // Without a picture, the logo is copied next to the page and linked both as icon and as
    // shortcut icon, and no per-note icon file appears.
    EXPECT_EQ(ReadFile(Folder() + "/tallwyn_icon.png"), logo);
    EXPECT_TRUE(
        page.contains("<link rel=\"icon\" type=\"image/png\" href=\"tallwyn_icon.png\">\r\n"
                      "<link rel=\"shortcut icon\" type=\"image/png\" href=\"tallwyn_icon.png\">\r\n"));
    EXPECT_FALSE(QFileInfo::exists(icon));

    // A picture that is already a 32 x 32 PNG is copied as it is; a larger one is scaled.
    const QByteArray small = PngOf(32, 32, qRgb(200, 0, 0));
    Images.SetImage("NOTE." + key, small);
    page = Export(*note);
    // A 32 x 32 PNG is copied byte for byte.
    EXPECT_EQ(ReadFile(icon), small);
    EXPECT_TRUE(page.contains("href=\"" + key + "_icon.png\""));
    // An 80 x 40 picture keeps its 2:1 ratio when it fits 32 x 32, so it becomes 32 x 16. The rows
    // above and below it are transparent; row 2 is one of them, and the centre is the fill colour.
    Images.SetImage("NOTE." + key, PngOf(80, 40, qRgb(0, 0, 200)));
    Export(*note);
    const QImage scaled = QImage::fromData(ReadFile(icon));
    EXPECT_EQ(scaled.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(scaled.pixel(16, 2)), 0) << "a wide picture is centred on a transparent square";
    EXPECT_EQ(scaled.pixel(16, 16), qRgb(0, 0, 200));

    // Bytes no codec reads: the logo again.
    Images.SetImage("NOTE." + key, QByteArray("not a picture"));
    page = Export(*note);
    EXPECT_TRUE(page.contains("href=\"tallwyn_icon.png\""));
}

// The paragraph rules, each case on a small body, with the page fragment that shows it.
TEST_F(HTMLExpTest, ParagraphRules) {
    struct TCase {
        const char* Name;
        std::function<void(TvqRichText&)> Fill;
        QStringList Expected;
        // Most cases use depth 2, so grouped paragraphs expand two levels.
        int Depth = 2;
    };
    // Makes a separate sub-note through NoteWithBody and returns only its key, for a grouped
    // paragraph to point at.
    auto grouped = [this](const QString& ASubTitle, const std::function<void(TvqRichText&)>& ASubFill) {
        auto sub = NoteWithBody(ASubFill, 0, ASubTitle);
        return sub->Key();
    };
    // A sub-note with a heading and a grouped paragraph of its own, standing for a third note.
    const uint64_t deepest = grouped("Deepest", [](TvqRichText& D) {
        D.InsertPara(QStringLiteral("deepest text"), QStringLiteral("N0"));
    });
    // "Sub" groups "Deepest", so a note grouping "Sub" reaches three levels.
    const uint64_t sub = grouped("Sub", [&](TvqRichText& D) {
        D.InsertPara(QStringLiteral("Heading"), QStringLiteral("H2"));
        TvqRTPara* p = D.InsertPara(QStringLiteral("stands for deepest"), QStringLiteral("N0"));
        p->SetIsGrouped(true);
        p->SetExtContent(deepest);
    });
    auto groupedPara = [sub](TvqRichText& D) {
        TvqRTPara* p = D.InsertPara(QStringLiteral("stands for sub"), QStringLiteral("N0"));
        p->SetIsGrouped(true);
        p->SetExtContent(sub);
    };

    // An empty paragraph gets class SP and a &nbsp;. Checklist items sit in one ul, with circle
    // for open and disc with weight 200 for ticked. Critical gives 900 and important 500, and C1
    // becomes a blockquote. Each expanded level shifts headings by two (H2 to H4) and adds 40
    // pixels. Dropping \x01 from "a \x01 b" leaves two spaces, which give two &nbsp;.
    const std::vector<TCase> cases = {
        {"an empty paragraph",
         [](TvqRichText& D) { D.InsertPara(QString(), QStringLiteral("N0")); },
         {"<p class=\"SP\" style=\"margin-left:0px;font-weight:400;\">\r\n&nbsp;</p>\r\n"}},
        {"a checklist of three, the second ticked",
         [](TvqRichText& D) {
             for (const char* t : {"one", "two", "three"})
                 D.InsertPara(QString::fromLatin1(t), QStringLiteral("N0"))->SetCheckboxVisible(true);
             D.GetPara(1)->SetIsChecked(true);
             D.InsertPara(QStringLiteral("after"), QStringLiteral("N0"));
         },
         {"<body><ul><li class=\"N0\" "
          "style=\"margin-left:0px;font-weight:400;list-style-type:circle;\">\r\none</li>\r\n"
          "<li class=\"N0\" style=\"margin-left:0px;font-weight:200;list-style-type:disc;\">\r\ntwo</li>\r\n"
          "<li class=\"N0\" "
          "style=\"margin-left:0px;font-weight:400;list-style-type:circle;\">\r\nthree</li>\r\n"
          "</ul>\r\n<p class=\"N0\""}},
        {"weights: a bold style, important and critical content",
         [](TvqRichText& D) {
             D.InsertPara(QStringLiteral("title"), QStringLiteral("H1"))->SetContentWeight(pcwCritical);
             D.InsertPara(QStringLiteral("key"), QStringLiteral("N0"))->SetContentWeight(pcwImportant);
             D.InsertPara(QStringLiteral("quote"), QStringLiteral("C1"));
         },
         {"<H1 class=\"H1\" style=\"margin-left:0px;font-weight:900;\">\r\ntitle</H1>",
          "<p class=\"N0\" style=\"margin-left:0px;font-weight:500;\">\r\nkey</p>",
          "<blockquote class=\"C1\" style=\"margin-left:0px;font-weight:400;\">\r\nquote</blockquote>"}},
        {"at level 1 an H2 is an H4 element, 40 pixels in",
         groupedPara,
         {"<H4 class=\"H4\" style=\"margin-left:40px;font-weight:400;\">\r\nHeading</H4>",
          "<p class=\"N0\" style=\"margin-left:80px;font-weight:400;\">\r\ndeepest text</p>"}},
        {"at depth 1 a grouped paragraph inside the expanded note is ordinary",
         groupedPara,
         {"<p class=\"N0\" style=\"margin-left:40px;font-weight:400;\">\r\nstands for deepest</p>"},
         1},
        {"a lone CR, a lone LF and CR LF each give one break",
         [](TvqRichText& D) { D.InsertPara(QStringLiteral("a\rb\nc\r\nd"), QStringLiteral("N0")); },
         {"\r\na<br>\r\nb<br>\r\nc<br>\r\nd</p>"}},
        {"4 spaces give three &nbsp; and a space",
         [](TvqRichText& D) { D.InsertPara(QStringLiteral("a    b"), QStringLiteral("N0")); },
         {"\r\na&nbsp;&nbsp;&nbsp; b</p>"}},
        {"control characters are dropped, then spaces counted",
         [](TvqRichText& D) { D.InsertPara(QStringLiteral("a \x01 b\x02<c>"), QStringLiteral("N0")); },
         {"\r\na&nbsp;&nbsp;b&lt;c&gt;</p>"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto note = NoteWithBody(c.Fill);
        const QString page = Export(*note, vqHTMLExpDefaults, c.Depth);
        for (const QString& e : c.Expected)
            EXPECT_TRUE(page.contains(e)) << "missing:\n"
                                          << e.toStdString() << "\nin:\n"
                                          << page.toStdString();
        // Every case must leave the checklist lists balanced, even when one closes before a plain
        // paragraph.
        EXPECT_EQ(page.count("<ul>"), page.count("</ul>"));
    }
}

TEST_F(HTMLExpTest, GroupedParagraphsThatCannotBeExpanded) {
    uint64_t goneKey = 0;
    // The note is made and deleted in one transaction, which leaves a key that points at nothing.
    Commit([&] {
        auto gone = Notes().CreateNote(nullptr, false);
        goneKey = gone->Key();
        Notes().DeleteNote(gone.get());
    });
    // A note grouping itself stops at the depth; one whose note is gone writes the paragraph.
    TNote::Ptr note = NoteWithBody([&](TvqRichText& D) {
        D.InsertPara(QStringLiteral("first item"), QStringLiteral("N0"))->SetCheckboxVisible(true);
        TvqRTPara* p = D.InsertPara(QStringLiteral("gone item"), QStringLiteral("N0"));
        p->SetCheckboxVisible(true);
        p->SetIsGrouped(true);
        p->SetExtContent(goneKey);
        p = D.InsertPara(QStringLiteral("myself"), QStringLiteral("N0"));
        p->SetCheckboxVisible(true);
        // The third paragraph's key is set afterwards, because the note's own key is known only
        // once NoteWithBody returns.
        p->SetIsGrouped(true);
    });
    Commit([&] {
        auto doc = note->BuildRichText(true);
        doc->GetPara(2)->SetExtContent(note->Key());
        note->SetBodyFromRichText(*doc);
    });
    const QString page = Export(*note);
    EXPECT_TRUE(
        page.contains("<li class=\"N0\" style=\"margin-left:0px;font-weight:400;list-style-type:circle;\">"
                      "\r\ngone item</li>"));
    // "first item" appears in the page and in two expansions of the note by itself, at depth 2.
    // "myself" at 80 pixels is where the depth stops expansion and writes the paragraph.
    EXPECT_EQ(page.count("first item"), 3) << "the note itself, then twice expanded";
    EXPECT_TRUE(page.contains("margin-left:80px;font-weight:400;list-style-type:circle;\">\r\nmyself</li>"));
    EXPECT_EQ(page.count("<ul>"), page.count("</ul>"));
    // Without expansion every grouped paragraph is written.
    const QString flat = Export(*note, vqHTMLExpDefaults & ~heoExpandGroupedContent);
    EXPECT_EQ(flat.count("first item"), 1);
    EXPECT_EQ(flat.count("<ul>"), 1);
}

TEST_F(HTMLExpTest, OptionsChangeTheStylesTheTableAndTheIllustration) {
    TNote::Ptr note, photo;
    Commit([&] {
        photo = Notes().CreateNote(nullptr, false);
        photo->SetDocTitle("Photo");
        photo->SetIsResource(true);
        // A web address, unlike the golden test's local path, makes the resource's link use that
        // address.
        photo->SetLinkInitialUrl("https://example.com/photo.png");
        photo->SetLinkUrl("kbn:photo.png");
        photo->AddTagFromTagLine("Work", false);
    });
    note = NoteWithBody([&](TvqRichText& D) {
        D.InsertPara(QStringLiteral("Title"), QStringLiteral("H1"))->SetExtContent(photo->Key());
    });
    Commit([&] { Notes().CreateNoteLink(note.get(), photo.get(), nltFact); });

    QString page = Export(*note);
    // With the default options the styles are justified.
    EXPECT_TRUE(page.contains(".N0 {\r\nfont-family:Segoe UI;\r\nfont-size:14px;\r\ncolor:#000000;\r\n"
                              "font-weight:400;\r\nfont-style:normal;\r\ntext-align:justify;\r\n"));
    // The picture is read through its kbn: address, which resolves inside the note's folder, and
    // is shown 300 pixels high inside a link.
    EXPECT_TRUE(page.contains("<a href=\"" + Folder() +
                              "/photo.png\" target=\"_blank\">\r\n<img class=\"illustration\" "
                              "src=\"" +
                              Folder() + "/photo.png\" title=\"Photo\" height=\"300\">\r\n</a>\r\n"));
    // The outgoing fact link makes a References section with a Facts heading.
    EXPECT_TRUE(page.contains(
        "<H2 class=\"H2\">\r\nReferences\r\n</H2>\r\n<H3 class=\"H3\">\r\nFacts\r\n</H3>\r\n<ul>"));
    // The illustration follows the H1, and the reference mark "(1)" sits inside it.
    EXPECT_TRUE(page.contains("</H1>\r\n<a href=") && page.contains("class=\"noteref\">(1)</a></H1>"));
    // A web resource is linked by its original address.
    EXPECT_TRUE(page.contains("<a href=\"https://example.com/photo.png\" target=\"_blank\">Photo</a>"));

    // Options 0 turn off justification, references, illustrations and reference marks, so the body
    // ends right after the title.
    page = Export(*note, 0);
    EXPECT_TRUE(page.contains("text-align:left;"));
    EXPECT_FALSE(page.contains("text-align:justify;"));
    EXPECT_FALSE(page.contains("References"));
    EXPECT_FALSE(page.contains("<img"));
    EXPECT_FALSE(page.contains("class=\"noteref\""));
    EXPECT_TRUE(page.endsWith("Title</H1>\r\n</body>\r\n</html>\r\n"));
}

// Nothing is written and the note keeps its address when the export fails; an earlier page stays.
TEST_F(HTMLExpTest, FailuresLeaveTheNoteAndTheEarlierPage) {
    auto note =
        NoteWithBody([](TvqRichText& D) { D.InsertPara(QStringLiteral("first"), QStringLiteral("N0")); });
    THTMLExp exp(Env());
    // Returns the exception's message, or an empty string when the export succeeds.
    auto run = [&]() -> std::string {
        try {
            Commit([&] {
                exp.SetNote(note.get());
                exp.GenerateHTML();
            });
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    };
    ASSERT_EQ(run(), "");
    const QString pagePath = exp.FilePath();
    // The first page is kept so that each failure below can be shown to leave it untouched.
    const QByteArray earlier = ReadFile(pagePath);
    ASSERT_FALSE(earlier.isEmpty());
    // Clearing the address and changing the text show whether a failed export wrote the page or
    // set the address.
    Commit([&] {
        note->SetLinkUrl(QString());
        auto doc = note->BuildRichText(true);
        doc->GetPara(0)->SetText("second");
        note->SetBodyFromRichText(*doc);
    });

    // No "Keywords" content type.
    auto keywords = Tags().TagContentOf(QStringLiteral("Keywords"));
    // With the "Keywords" content type renamed, the export throws before writing anything. The
    // name is restored at once, because later cases need it.
    Commit([&] { keywords->SetTagLabel(QStringLiteral("Renamed")); });
    EXPECT_EQ(run(), "Content type not found");
    Commit([&] { keywords->SetTagLabel(QStringLiteral("Keywords")); });
    EXPECT_EQ(ReadFile(pagePath), earlier);
    EXPECT_EQ(note->LinkUrl(), "");

    // The icon cannot be written (a folder stands in its place).
    ASSERT_TRUE(QFile::remove(Folder() + "/tallwyn_icon.png"));
    // A folder where the logo file should be makes the icon write fail, and the page is left as it
    // was.
    ASSERT_TRUE(QDir().mkpath(Folder() + "/tallwyn_icon.png"));
    EXPECT_NE(run().find("Cannot write the file"), std::string::npos);
    EXPECT_EQ(ReadFile(pagePath), earlier);
    EXPECT_EQ(note->LinkUrl(), "");
    ASSERT_TRUE(QDir().rmdir(Folder() + "/tallwyn_icon.png"));

    // The library folder cannot be made (a file stands in its place).
    ASSERT_TRUE(QDir(Folder()).removeRecursively());
    // A file where the folder should be stops folder creation. The old page is gone here, removed
    // with the folder.
    Touch(Folder(), "a file");
    EXPECT_NE(run().find("Cannot create the folder"), std::string::npos);
    EXPECT_EQ(note->LinkUrl(), "");
    EXPECT_FALSE(QFileInfo::exists(pagePath));
    QFile::remove(Folder());

    // A resource keeps the address of its content.
    Commit([&] {
        // For a resource the export keeps its kbn: address and still writes the page with the new
        // text.
        note->SetIsResource(true);
        note->SetLinkUrl("kbn:report.pdf");
    });
    ASSERT_EQ(run(), "");
    EXPECT_EQ(note->LinkUrl(), "kbn:report.pdf");
    EXPECT_TRUE(ReadFile(pagePath).contains("second"));
}

TEST_F(HTMLExpTest, TagsKeywordsAndTheKeywordsMeta) {
    auto note = NoteWithBody([](TvqRichText& D) {
        D.InsertPara(QStringLiteral("Title"), QStringLiteral("H1"));
        D.InsertPara(QStringLiteral("comment words"), QStringLiteral("N1"));
    });
    Commit([&] {
        note->AddTagFromTagLine("Work.Projects.Alpha", false);
        note->AddTagFromTagLine("Home.Projects", false);
    });
    // Tag paths split on '.', and each word is kept once in order of first appearance: "Projects"
    // from "Home.Projects" is not repeated, and "Work" is already present.
    EXPECT_EQ(note->TagsKeywords(), "Work Projects Alpha Home");
    // The keywords meta adds the N1 paragraph's text after the tag words; the H1 title is not
    // added.
    EXPECT_TRUE(Export(*note).contains(
        "<meta name=\"keywords\" content=\"Work Projects Alpha Home comment words\" />"));
}

} // namespace
