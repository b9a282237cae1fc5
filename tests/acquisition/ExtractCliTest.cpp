// vqnotes-cli extract and filetype, run as a user runs them.

#include "DocFixtures.h"

#include "support/TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Path of the command-line program, looked up once for every test in this file.
const QString Cli = VqCliPath();

class ExtractCli : public ::testing::Test {
protected:
    // Every run gets a "--base" folder inside the test's temporary directory and the environment
    // VqPrivateProfile builds from that directory.
    TVqRun Run(const QStringList& AArgs) {
        return VqRunProgram(
            Cli, QStringList{QStringLiteral("--base"), FDir.filePath(QStringLiteral("base"))} + AArgs, 60000,
            VqPrivateProfile(FDir));
    }
    // A failed write is reported but not fatal, and the path is returned anyway, so the case table
    // can still be built.
    QString Write(const QString& AName, const QByteArray& ABytes) {
        const QString path = FDir.filePath(AName);
        EXPECT_TRUE(VqWriteFile(path, ABytes));
        return path;
    }
    QTemporaryDir FDir;
};

// Type numbers follow the labels of the file-type table: 2 web page, 3 text, 4 PDF, 6 Word 2007+,
// 7 OpenOffice, 10 EPub, 8 picture. Titles come from the document's own metadata where the format
// has some, and from the file name's stem otherwise, as with "notes" and "photo".
TEST_F(ExtractCli, EachKindOfFileAsJson) {
    const TDocContent sample = {QStringLiteral("Doc title"),
                                QStringLiteral("Ann"),
                                QStringLiteral("Desc"),
                                QStringLiteral("k1"),
                                {QStringLiteral("First"), QStringLiteral("Second")}};
    struct TCase {
        QString Path;
        int Type;
        const char* Parser;
        const char* Title;
        const char* Critical;
    };
    // The HTML's critical text is its h1, with a leading space. The text file's critical text is
    // its first line. The PDF has a title, no author or keywords, and one page with the line
    // "First". The PNG is only four bytes, so the default parser yields no critical text.
    const TCase cases[] = {
        {Write(QStringLiteral("page.html"),
               "<html><head><title>Page</title></head><body><h1>Big</h1></body></html>"),
         2, "TFileParserHTML", "Page", " Big"},
        {Write(QStringLiteral("notes.txt"), "First\nSecond\n"), 3, "TFileParserText", "notes", "First"},
        {Write(QStringLiteral("paper.pdf"),
               VqMakePdf({QStringLiteral("Paper"), {}, {}, {{QStringLiteral("First")}}})),
         4, "TFileParserPDF", "Paper", "First"},
        {Write(QStringLiteral("report.docx"), VqMakeZip(VqDocxEntries(sample))), 6, "TFileParserXDOC",
         "Doc title", "First"},
        {Write(QStringLiteral("letter.odt"), VqMakeZip(VqOdtEntries(sample))), 7, "TFileParserOO",
         "Doc title", "First"},
        {Write(QStringLiteral("book.epub"), VqMakeZip(VqEpubEntries(sample))), 10, "TFileParserEPub",
         "Doc title", "First"},
        {Write(QStringLiteral("photo.png"), "\x89PNG"), 8, "TFileParserDefault", "photo", ""},
    };
    for (const TCase& c : cases) {
        const TVqRun r = Run({QStringLiteral("extract"), c.Path, QStringLiteral("--json")});
        ASSERT_EQ(r.ExitCode, 0) << c.Parser << r.Err.toStdString();
        const QJsonObject j = QJsonDocument::fromJson(r.Out.toUtf8()).object();
        EXPECT_EQ(j.value(QStringLiteral("type")).toInt(), c.Type) << c.Parser;
        EXPECT_EQ(j.value(QStringLiteral("parser")).toString(), QString::fromLatin1(c.Parser));
        // Whatever the parser, the first meta entry must be the title, weighted critical.
        const QJsonObject title = j.value(QStringLiteral("meta")).toArray().at(0).toObject();
        EXPECT_EQ(title.value(QStringLiteral("name")).toString(), QStringLiteral("Title")) << c.Parser;
        EXPECT_EQ(title.value(QStringLiteral("value")).toString(), QString::fromUtf8(c.Title)) << c.Parser;
        EXPECT_EQ(title.value(QStringLiteral("weight")).toString(), QStringLiteral("critical")) << c.Parser;
        EXPECT_EQ(j.value(QStringLiteral("critical")).toString(), QString::fromUtf8(c.Critical)) << c.Parser;
        EXPECT_EQ(j.value(QStringLiteral("error")).toString(), QString()) << c.Parser;
    }
}

TEST_F(ExtractCli, TextFormAndErrors) {
    const QString path = Write(QStringLiteral("notes.txt"), "Head line\nsecond\n");
    // Without --json the output is plain text, with sections in the order type, parser, meta,
    // critical, important, regular. Each entry is indented by two spaces, and an empty section is
    // kept as its bare heading.
    const TVqRun r = Run({QStringLiteral("extract"), path});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains(
        QStringLiteral("type: 3 Text file\nparser: TFileParserText\nmeta:\n  Title=notes [critical]\n")))
        << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("critical:\n  Head line\nimportant:\nregular:\n  second\n")))
        << r.Out.toStdString();

    // A missing file exits with 1 and writes its error to standard output.
    const TVqRun missing = Run({QStringLiteral("extract"), FDir.filePath(QStringLiteral("gone.txt"))});
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_TRUE(missing.Out.contains(QStringLiteral("error: "))) << missing.Out.toStdString();

    // A .kbn note is recognised but has no parser, and that still counts as success.
    const TVqRun package = Run({QStringLiteral("extract"), Write(QStringLiteral("n.kbn"), "KBNSID")});
    EXPECT_EQ(package.ExitCode, 0);
    EXPECT_TRUE(package.Out.contains(QStringLiteral("parser: none"))) << package.Out.toStdString();

    // Exit code 2 marks a usage error, here a missing path.
    EXPECT_EQ(Run({QStringLiteral("extract")}).ExitCode, 2);

    // A device never ends and a pipe without a writer never opens: both are refused at once,
    // whatever parser their names choose.
    const QString fifo = FDir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // A symbolic link with a web page's name points to the zero device. It must be refused for
    // what it points to, not judged by its name.
    const QString device = FDir.filePath(QStringLiteral("zero.html"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    // Both inputs must fail with exit code 1 and the "not a regular file" message.
    for (const QString& special : {fifo, device}) {
        const TVqRun r = Run({QStringLiteral("extract"), special});
        EXPECT_EQ(r.ExitCode, 1) << special.toStdString();
        EXPECT_TRUE(r.Out.contains(QStringLiteral("error: not a regular file: "))) << r.Out.toStdString();
    }
}

TEST_F(ExtractCli, FileTypesOfPathsAndAddresses) {
    // Runs without --base, since filetype only classifies names. Each line holds the type number,
    // its label, the parser's name and the input, separated by tabs. An unknown type prints 0 and
    // "-", and a note prints "none" as its parser. The address's type comes from its path, not its
    // query.
    const TVqRun r = VqRunProgram(Cli, {QStringLiteral("filetype"), QStringLiteral("Report.PDF"),
                                        QStringLiteral("http://h/p.php?x=a.b"), QStringLiteral("song.flac"),
                                        QStringLiteral("notes.kbn")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("4\tPDF\tTFileParserPDF\tReport.PDF\n"
                                    "2\tWeb page\tTFileParserHTML\thttp://h/p.php?x=a.b\n"
                                    "0\t-\tTFileParserDefault\tsong.flac\n"
                                    "1\tNote\tnone\tnotes.kbn\n"));
    // No names at all is a usage error.
    EXPECT_EQ(VqRunProgram(Cli, {QStringLiteral("filetype")}).ExitCode, 2);
}

} // namespace
