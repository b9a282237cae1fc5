// Word 2007+, OpenOffice and EPub documents built by the tests, and hostile archives: none may
// crash, hang or write; they give the summary entries without text and without an error.

#include "acquisition/FileParsers.h"
#include "acquisition/ZipDocReader.h"

#include "DocFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const TDocContent Sample = {
    QStringLiteral("Wind & Sun"),
    QStringLiteral("Ann Lee"),
    QStringLiteral("About energy"),
    QStringLiteral("wind, sun"),
    {QStringLiteral("Chapter one"), QStringLiteral("Second  paragraph"), QStringLiteral("Third <one>")}};

struct TKind {
    const char* Ext;
    TZipEntries (*Entries)(const TDocContent&);
    TvqZipDocKind Kind;
};
const TKind Kinds[] = {
    {"docx", VqDocxEntries, zdkWord},
    {"odt", VqOdtEntries, zdkOpenDocument},
    {"epub", VqEpubEntries, zdkEPub},
};

class ZipDocs : public ::testing::Test {
protected:
    TFileParserResult Parse(const QString& AName, const QByteArray& ABytes,
                            const TFileParserLimits& ALimits = {}) {
        const QString path = FDir.filePath(AName);
        EXPECT_TRUE(VqWriteFile(path, ABytes));
        TFileParserOptions o;
        o.Limits = ALimits;
        const auto parser = TFileParserSvc(o).Construct(path);
        parser->Parse();
        return *parser->TakeResult();
    }
    // The entries of a document that could not be decoded: the name as title, no text, no error.
    static void ExpectUndecoded(const TFileParserResult& AResult, const char* AWhat) {
        EXPECT_EQ(AResult.MetaInfos,
                  QStringList({QStringLiteral("Title=doc"), QStringLiteral("Author="),
                               QStringLiteral("Description="), QStringLiteral("Keywords=")}))
            << AWhat;
        EXPECT_TRUE(AResult.ContentCritical.isEmpty() && AResult.ContentImportant.isEmpty() &&
                    AResult.ContentRegular.isEmpty())
            << AWhat;
        EXPECT_TRUE(AResult.ErrorMessage.isEmpty()) << AWhat;
    }
    QTemporaryDir FDir;
};

TEST_F(ZipDocs, TextAndSummaryOfEachKind) {
    for (const TKind& k : Kinds) {
        const TFileParserResult r =
            Parse(QStringLiteral("report.") + QLatin1String(k.Ext), VqMakeZip(k.Entries(Sample)));
        EXPECT_EQ(
            r.MetaInfos,
            QStringList({QStringLiteral("Title=Wind & Sun"), QStringLiteral("Author=Ann Lee"),
                         QStringLiteral("Description=About energy"), QStringLiteral("Keywords=wind, sun")}))
            << k.Ext;
        EXPECT_EQ(r.MetaWeights,
                  std::vector<TMetaInfoWeight>({miwCritical, miwImportant, miwImportant, miwCritical}));
        EXPECT_EQ(r.ContentCritical, QStringLiteral("Chapter one")) << k.Ext;
        // OpenOffice folds runs of blanks (its explicit spaces are elements of their own).
        const QString second = k.Kind == zdkOpenDocument ? QStringLiteral("Second paragraph")
                                                         : QStringLiteral("Second  paragraph");
        EXPECT_EQ(r.ContentRegular, second + QStringLiteral("\r\nThird <one>\r\n")) << k.Ext;
        EXPECT_TRUE(r.ErrorMessage.isEmpty()) << k.Ext;
    }
}

TEST_F(ZipDocs, WordLayoutElements) {
    TZipEntries entries = VqDocxEntries({});
    entries[1].second =
        "<w:document xmlns:w=\"w\" xmlns:mc=\"mc\"><w:body>"
        "<w:p><w:pPr><w:tabs><w:tab w:pos=\"720\"/></w:tabs></w:pPr>"
        "<w:r><w:t>A</w:t><w:tab/><w:t>B</w:t><w:br/><w:t>C</w:t></w:r></w:p>"
        "<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:r><w:instrText>PAGE</w:instrText>"
        "<w:t xml:space=\"preserve\"> kept </w:t></w:r></w:p>"
        "<w:p><mc:AlternateContent><mc:Choice><w:p><w:r><w:t>box</w:t></w:r></w:p></mc:Choice>"
        "<mc:Fallback><w:p><w:r><w:t>box</w:t></w:r></w:p></mc:Fallback></mc:AlternateContent></w:p>"
        "</w:body></w:document>";
    const auto doc = VqReadZipDocument(zdkWord, VqMakeZip(entries), {});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Text, QStringLiteral("A\tB\nC\n kept \nbox\n"));
    EXPECT_EQ(doc->Title, QString()); // an empty summary is no failure
}

TEST_F(ZipDocs, EPubReferencesStayInsideTheArchive) {
    TZipEntries entries = VqEpubEntries(Sample);
    // A spine item that climbs out of the archive and one that names an address are skipped.
    QByteArray& opf = entries.back().second;
    opf.replace("</manifest>",
                "<item id=\"out\" href=\"../../etc/passwd\" media-type=\"application/xhtml+xml\"/>"
                "<item id=\"web\" href=\"http://example.com/x.xhtml\" media-type=\"text/html\"/>"
                "</manifest>");
    opf.replace("</spine>",
                "<itemref idref=\"out\"/><itemref idref=\"web\"/><itemref idref=\"none\"/></spine>");
    entries.emplace_back(QStringLiteral("etc/passwd"), "<p>outside</p>");
    const auto doc = VqReadZipDocument(zdkEPub, VqMakeZip(entries), {});
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Text, QStringLiteral("Chapter one\nSecond  paragraph\nThird <one>\n"));

    // A package document outside the archive is no package document.
    TZipEntries escaping = VqEpubEntries(Sample);
    escaping[1].second.replace("OEBPS/content.opf", "../content.opf");
    EXPECT_FALSE(VqReadZipDocument(zdkEPub, VqMakeZip(escaping), {}));
}

TEST_F(ZipDocs, HostileArchivesGiveTheSummaryEntries) {
    // Not a zip archive at all, and an empty file.
    ExpectUndecoded(Parse(QStringLiteral("doc.docx"), "This is plain text, not an archive."), "text");
    ExpectUndecoded(Parse(QStringLiteral("doc.odt"), QByteArray()), "empty");
    // A zip archive without the document's main part.
    ExpectUndecoded(Parse(QStringLiteral("doc.epub"), VqMakeZip({{QStringLiteral("a.txt"), "x"}})),
                    "no main part");

    // A part that inflates far beyond the limit (100 MB of blanks in a few hundred KB).
    TZipEntries bomb = VqDocxEntries(Sample);
    bomb[1].second = "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>" +
                     QByteArray(100 * 1024 * 1024, ' ') + "</w:t></w:r></w:p></w:body></w:document>";
    const QByteArray bombZip = VqMakeZip(bomb);
    EXPECT_LT(bombZip.size(), 1024 * 1024);
    ExpectUndecoded(Parse(QStringLiteral("doc.docx"), bombZip), "bomb");
    // The bytes of all parts together are bounded too.
    const TZipEntries odt = VqOdtEntries(Sample);
    TFileParserLimits total;
    total.MaxTotalBytes = odt[1].second.size() + 1; // content.xml fits, meta.xml no longer
    ExpectUndecoded(Parse(QStringLiteral("doc.odt"), VqMakeZip(odt), total), "total");

    // Far more entries than any document has.
    TZipEntries many = VqDocxEntries(Sample);
    for (int i = 0; i < 100000; ++i)
        many.emplace_back(QStringLiteral("e/%1").arg(i), QByteArray());
    ExpectUndecoded(Parse(QStringLiteral("doc.docx"), VqMakeZip(many, true)), "100,000 entries");

    // XML nested deeper than the limit.
    TZipEntries deep = VqDocxEntries(Sample);
    deep[1].second = "<w:document xmlns:w=\"w\"><w:body>" + QByteArray("<w:p>").repeated(100000) + "x" +
                     QByteArray("</w:p>").repeated(100000) + "</w:body></w:document>";
    ExpectUndecoded(Parse(QStringLiteral("doc.docx"), VqMakeZip(deep)), "deep");

    // Entry names that climb out of any folder are only names: nothing is written anywhere.
    TZipEntries climbing = VqDocxEntries(Sample);
    climbing.emplace_back(QStringLiteral("../../climbed.xml"), "<x/>");
    climbing.emplace_back(QStringLiteral("/abs/climbed.xml"), "<x/>");
    const QString nested = QStringLiteral("a/b/doc.docx");
    QDir(FDir.path()).mkpath(QStringLiteral("a/b"));
    EXPECT_EQ(Parse(nested, VqMakeZip(climbing)).ContentCritical, QStringLiteral("Chapter one"));
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("climbed.xml"))));
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("a/climbed.xml"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/abs/climbed.xml")));
    EXPECT_EQ(QDir(FDir.filePath(QStringLiteral("a/b"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("doc.docx")}));
}

TEST_F(ZipDocs, EveryTruncationOfAValidFileIsSafe) {
    for (const TKind& k : Kinds) {
        const QByteArray whole = VqMakeZip(k.Entries(Sample));
        int decoded = 0;
        for (qsizetype n = 0; n < whole.size(); ++n) {
            const auto doc = VqReadZipDocument(k.Kind, whole.left(n), {});
            decoded += doc ? 1 : 0;
        }
        // Without its central directory an archive cannot be opened: no cut of it decodes.
        EXPECT_EQ(decoded, 0) << k.Ext;
        EXPECT_TRUE(VqReadZipDocument(k.Kind, whole, {})) << k.Ext;
    }
}

TEST(ZipEntriesAnnounced, FromTheEndRecord) {
    EXPECT_EQ(VqZipAnnouncedEntries(VqMakeZip({{QStringLiteral("a"), "1"}, {QStringLiteral("b"), "2"}})), 2u);
    EXPECT_EQ(VqZipAnnouncedEntries("not an archive"), std::nullopt);
    // A forged count is refused before the directory is read.
    QByteArray forged = VqMakeZip({{QStringLiteral("a"), "1"}});
    forged[forged.size() - 12] = '\x30';
    forged[forged.size() - 11] = '\x75'; // 30,000 entries
    EXPECT_EQ(VqZipAnnouncedEntries(forged), 30000u);
    EXPECT_FALSE(VqReadZipDocument(zdkWord, forged, {}));
}

} // namespace
