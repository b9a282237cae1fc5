// The one file-type table: types of paths and addresses, labels, and the parser each type gets.

#include "acquisition/FileParserSvc.h"

#include <gtest/gtest.h>

using namespace VqFileTypes;

namespace {

// The type comes from the extension of the last path element, in any case, so dots in directory
// names don't count. A name without an extension is HTML, a "kbn:" prefix does not hide the
// extension, and for "tar.gz" only "gz" is looked at.
TEST(FileType, ByExtensionOfTheLastElement) {
    const std::vector<std::pair<const char*, TResFileType>> cases = {
        {"Report.PDF", ftPDF},
        {"index", ftHTML},
        {"page.php", ftHTML},
        {"photo.CR2", ftPicture},
        {"notes.kbn", ftNote},
        {"song.flac", ftUnknown},
        {"report.docx", ftXDOC},
        {"report.DOTX", ftXDOC},
        {"c:\\docs\\a.xdot", ftXDOC},
        {"page.xhtml", ftHTML},
        {"kbn:report_42.pdf", ftPDF},
        {"/a.b/readme", ftHTML},
        {"C:\\a.b\\readme", ftHTML},
        {"archive.tar.gz", ftUnknown},
        {"x.sr2", ftPicture},
        {"book.epub", ftEPub},
        {"clip.m4v", ftVideo},
        {"voice.wma", ftAudio},
        {"letter.odt", ftOOWrite},
        {"old.dot", ftDOC},
        {"data.csv", ftText},
        {"memo.rtf", ftRTF},
        // Extensions the table leaves out stay unknown (they have no parser of their own).
        {"scan.tiff", ftUnknown},
        {"clip.mkv", ftUnknown},
        {"saved.mht", ftUnknown},
        {"", ftUnknown},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(TFileParserSvc::FileType(QString::fromUtf8(path)), type) << path;
}

// For web and FTP addresses only the path counts, with query and fragment dropped first. An
// address with just a host, with or without a trailing '/', is HTML.
TEST(FileType, WebAddressesByTheirPathOnly) {
    const std::vector<std::pair<const char*, TResFileType>> cases = {
        {"http://h/a.b/c", ftHTML},
        {"http://h/p.php?x=a.b", ftHTML},
        {"https://h/doc.pdf#page=2", ftPDF},
        {"https://h/doc.pdf?download=1", ftPDF},
        {"http://example.com", ftHTML}, // a host's dots are no extension
        {"http://example.com/", ftHTML},
        {"www.example.com/paper.PDF", ftPDF},
        {"ftp://files.example.org/pub/notes.txt", ftText},
        {"HTTP://H/Photo.JPG?size=large#top", ftPicture},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(TFileParserSvc::FileType(QString::fromUtf8(path)), type) << path;
    // A local path keeps "?" and "#": they are file name characters there.
    EXPECT_EQ(TFileParserSvc::FileType(QStringLiteral("/tmp/what?.pdf")), ftPDF);
    // Here the extension is "pdf#1", which the table does not know.
    EXPECT_EQ(TFileParserSvc::FileType(QStringLiteral("/tmp/a.pdf#1")), ftUnknown);
}

TEST(FileType, LabelsInDisplayOrder) {
    // Labels are listed as number=label lines in display order, not numeric order: RTF, number 9,
    // comes before OpenOffice, number 7. There is no trailing newline. The unknown type and a
    // value past the list both give an empty name.
    EXPECT_EQ(
        TFileParserSvc::GetResourceFileTypesList(),
        QStringLiteral("1=Note\n2=Web page\n3=Text file\n4=PDF\n5=MS Word (.doc)\n6=MS Word 2007+\n9=RTF\n"
                       "7=OpenOffice\n10=EPub\n8=Picture\n11=Audio\n12=Video"));
    EXPECT_EQ(TFileParserSvc::GetResourceFileTypeName(ftXDOC), QStringLiteral("MS Word 2007+"));
    EXPECT_EQ(TFileParserSvc::GetResourceFileTypeName(ftUnknown), QString());
    EXPECT_EQ(TFileParserSvc::GetResourceFileTypeName(TResFileType(13)), QString());
}

TEST(FileType, EachTypeGetsItsParser) {
    // Types without a parser of their own (RTF, pictures, audio, video, unknown) get the default
    // parser. Each parser must report the same type that FileType gives for its path. Notes get no
    // parser, so Construct returns null for them.
    const TFileParserSvc factory;
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"a.html", "TFileParserHTML"},   {"a.txt", "TFileParserText"},        {"a.pdf", "TFileParserPDF"},
        {"a.doc", "TFileParserDOC"},     {"a.docx", "TFileParserXDOC"},       {"a.odt", "TFileParserOO"},
        {"a.epub", "TFileParserEPub"},   {"song.flac", "TFileParserDefault"}, {"a.png", "TFileParserDefault"},
        {"a.rtf", "TFileParserDefault"}, {"a.mp3", "TFileParserDefault"},     {"a.avi", "TFileParserDefault"},
    };
    for (const auto& [path, name] : cases) {
        const auto parser = factory.Construct(QString::fromUtf8(path));
        ASSERT_TRUE(parser) << path;
        EXPECT_EQ(parser->ParserName(), QString::fromUtf8(name)) << path;
        EXPECT_EQ(parser->FileTypeValue(), TFileParserSvc::FileType(QString::fromUtf8(path))) << path;
    }
    EXPECT_EQ(factory.Construct(QStringLiteral("notes.kbn")), nullptr);
}

} // namespace
