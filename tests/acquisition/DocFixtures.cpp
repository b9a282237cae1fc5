/*
 * Builds small document files in memory for acquisition tests: a PDF with one text page per list
 * of lines, and the entries of DOCX, ODT and EPUB packages. The PDF is assembled as numbered
 * object bodies and then written out, with each object's byte offset recorded for the
 * cross-reference table. The entry builders return name and data pairs, and VqMakeZip adds them to
 * an archive in that order. VqWriteFile puts any of the results on disk.
 */
#include "DocFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <zip.h>

namespace {

// A PDF literal string in the standard Latin encoding: ( ) \ escaped, other bytes in octal.
QByteArray PdfLiteral(const QString& AText) {
    // Only ( ) and backslash need a backslash escape inside a literal string. Printable ASCII goes
    // through as is, and every other code becomes a three-digit octal escape.
    QByteArray out = "(";
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == u'(' || u == u')' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else {
            // A code of 0x100 or more cannot be written this way, so it becomes '?'. Worked cases:
            // é (233) gives \351, a tab (9) gives \011, and an em dash gives \077.
            out += '\\' + QByteArray::number(u < 0x100 ? int(u) : int('?'), 8).rightJustified(3, '0');
        }
    }
    return out + ")";
}

// A PDF text string in UTF-16 with its byte-order mark, as hexadecimal.
QByteArray PdfUnicode(const QString& AText) {
    // Each UTF-16 unit becomes four upper-case hex digits after the byte-order mark, so "A" gives
    // <FEFF0041>. A character outside the BMP arrives as two QChars, so its surrogate pair is
    // written unit by unit.
    QByteArray out = "<FEFF";
    for (QChar c : AText)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out + ">";
}

} // namespace

QByteArray VqMakePdf(const TPdfContent& AContent) {
    // Index i holds the body of object i + 1, and the fixed numbering below relies on that push
    // order.
    std::vector<QByteArray> objects; // object i + 1
    const int pages = int(AContent.Pages.size());
    // 1 catalog, 2 pages, 3 font, 4 info, then page and content pairs.
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    QByteArray kids;
    for (int p = 0; p < pages; ++p)
        kids += QByteArray::number(5 + 2 * p) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    QByteArray info = "<< /Producer (Tallwyn Notes tests)";
    if (!AContent.Title.isEmpty())
        info += " /Title " + PdfUnicode(AContent.Title);
    if (!AContent.Author.isEmpty())
        info += " /Author " + PdfUnicode(AContent.Author);
    if (!AContent.Keywords.isEmpty())
        info += " /Keywords " + PdfUnicode(AContent.Keywords);
    objects.push_back(info + " >>");
    for (int p = 0; p < pages; ++p) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                          QByteArray::number(6 + 2 * p) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        // The text uses font size 11 with a leading of 14, starting at 72, 740 on the 612 by 792
        // page. Each line is shown with Tj and then moved down one line with T*.
        QByteArray stream = "BT /F1 11 Tf 14 TL 72 740 Td\n";
        for (const QString& line : AContent.Pages[std::size_t(p)])
            stream += PdfLiteral(line) + " Tj T*\n";
        stream += "ET\n";
        // Length counts only the bytes between "stream\n" and "endstream", including the final
        // "ET\n".
        objects.push_back("<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream +
                          "endstream");
    }

    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before "N 0 obj" is appended, so it points at the object header that
        // the xref entry must name.
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count is one more than the number of objects because entry 0 is the free head with
    // generation 65535.
    pdf += "xref\n0 " + QByteArray::number(qsizetype(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    // Startxref gives the byte position of the "xref" keyword, which was recorded before the table
    // was written.
    pdf += "trailer\n<< /Size " + QByteArray::number(qsizetype(objects.size() + 1)) +
           " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray VqMakeZip(const TZipEntries& AEntries, bool AStore) {
    // The archive is written to a file in a temporary folder, because zip_open works on a path.
    // The folder is removed when dir goes out of scope, so the file has to be read back before
    // returning.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    int error = 0;
    // ZIP_TRUNCATE makes sure the archive starts empty. If the archive cannot be created, an empty
    // array is returned.
    zip_t* zip = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return {};
    for (const auto& [name, data] : AEntries) {
        // libzip reads the data when the archive is closed: the entries outlive this loop.
        zip_source_t* source = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // When zip_file_add fails, the source still belongs to the caller and has to be freed
        // here. That entry is then left out of the archive and the other entries are still added.
        if (index < 0) {
            zip_source_free(source);
            continue;
        }
        // With AStore, the entry is written uncompressed; otherwise libzip picks its default
        // method.
        if (AStore)
            zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // On failure the handle is still open, so it is discarded, and the caller gets an empty array.
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString VqXmlEscape(const QString& AText) {
    // toHtmlEscaped replaces &, <, > and the double quote, which is enough for both element text
    // and double-quoted attribute values.
    return AText.toHtmlEscaped();
}

TZipEntries VqDocxEntries(const TDocContent& AContent) {
    QString body;
    for (const QString& p : AContent.Paragraphs)
        body += QStringLiteral(
                    "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:t xml:space=\"preserve\">") +
                VqXmlEscape(p) + QStringLiteral("</w:t></w:r></w:p>\n");
    const QString document =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                       "<w:body>\n") +
        body + QStringLiteral("</w:body></w:document>\n");
    const QString core =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cp:coreProperties "
                       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">") +
        QStringLiteral("<dc:title>") + VqXmlEscape(AContent.Title) +
        QStringLiteral("</dc:title><dc:creator>") + VqXmlEscape(AContent.Author) +
        QStringLiteral("</dc:creator><dc:description>") + VqXmlEscape(AContent.Description) +
        QStringLiteral("</dc:description><cp:keywords>") + VqXmlEscape(AContent.Keywords) +
        QStringLiteral("</cp:keywords></cp:coreProperties>\n");
    // The content-types part is an empty Types element, so the package has only its three parts.
    // Keywords go into cp:keywords as a single string.
    return {
        {QStringLiteral("[Content_Types].xml"),
         "<?xml version=\"1.0\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {QStringLiteral("word/document.xml"), document.toUtf8()},
        {QStringLiteral("docProps/core.xml"), core.toUtf8()},
    };
}

TZipEntries VqOdtEntries(const TDocContent& AContent) {
    QString body;
    for (qsizetype i = 0; i < AContent.Paragraphs.size(); ++i) {
        // The first paragraph becomes a heading and every later one a plain paragraph.
        const QString tag = i == 0 ? QStringLiteral("text:h") : QStringLiteral("text:p");
        body += QLatin1Char('<') + tag + QStringLiteral(">") + VqXmlEscape(AContent.Paragraphs[i]) +
                QStringLiteral("</") + tag + QStringLiteral(">\n");
    }
    const QString content =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
                       "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                       "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                       "<office:body><office:text>\n") +
        body + QStringLiteral("</office:text></office:body></office:document-content>\n");
    const QString meta = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta "
                                        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                        "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\" "
                                        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><office:meta>") +
                         QStringLiteral("<dc:title>") + VqXmlEscape(AContent.Title) +
                         QStringLiteral("</dc:title><dc:creator>") + VqXmlEscape(AContent.Author) +
                         QStringLiteral("</dc:creator><dc:description>") + VqXmlEscape(AContent.Description) +
                         QStringLiteral("</dc:description>");
    QString keywords;
    // Keywords are split on ", " and empty pieces are dropped, so "a, , b" gives two keywords.
    // "a,b" stays one keyword because there is no space after the comma.
    for (const QString& k : AContent.Keywords.split(QStringLiteral(", "), Qt::SkipEmptyParts))
        keywords += QStringLiteral("<meta:keyword>") + VqXmlEscape(k) + QStringLiteral("</meta:keyword>");
    return {
        {QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.text"},
        {QStringLiteral("content.xml"), content.toUtf8()},
        {QStringLiteral("meta.xml"),
         (meta + keywords + QStringLiteral("</office:meta></office:document-meta>\n")).toUtf8()},
    };
}

TZipEntries VqEpubEntries(const TDocContent& AContent) {
    // The mimetype entry comes first in the list, and the container points readers to
    // OEBPS/content.opf.
    TZipEntries entries = {
        {QStringLiteral("mimetype"), "application/epub+zip"},
        {QStringLiteral("META-INF/container.xml"),
         "<?xml version=\"1.0\"?><container version=\"1.0\" "
         "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
         "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles></container>"},
    };
    QString manifest, spine;
    for (qsizetype i = 0; i < AContent.Paragraphs.size(); ++i) {
        const QString id = QStringLiteral("c") + QString::number(i + 1);
        // The first chapter lies beside the package folder, the others in it with a blank in
        // their names: both forms of reference must resolve.
        const QString entry =
            i == 0 ? QStringLiteral("Text/ch1.xhtml") : QStringLiteral("OEBPS/ch %1.xhtml").arg(i + 1);
        const QString href =
            i == 0 ? QStringLiteral("../Text/ch1.xhtml") : QStringLiteral("ch%20%1.xhtml").arg(i + 1);
        // Prepending lists the manifest items in reverse (c3, c2, c1), while the spine keeps
        // reading order (c1, c2, c3). Reading order therefore comes only from the spine.
        manifest.prepend(QStringLiteral("<item id=\"%1\" href=\"%2\" media-type=\"application/xhtml+xml\"/>")
                             .arg(id, href));
        spine += QStringLiteral("<itemref idref=\"%1\"/>").arg(id);
        entries.emplace_back(entry,
                             (QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                             "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>"
                                             "Chapter</title></head><body><p>") +
                              VqXmlEscape(AContent.Paragraphs[i]) + QStringLiteral("</p></body></html>\n"))
                                 .toUtf8());
    }
    QString subjects;
    for (const QString& k : AContent.Keywords.split(QStringLiteral(", "), Qt::SkipEmptyParts))
        subjects += QStringLiteral("<dc:subject>") + VqXmlEscape(k) + QStringLiteral("</dc:subject>");
    const QString opf =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
            "version=\"3.0\"><metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>") +
        VqXmlEscape(AContent.Title) + QStringLiteral("</dc:title><dc:creator>") +
        VqXmlEscape(AContent.Author) + QStringLiteral("</dc:creator><dc:description>") +
        VqXmlEscape(AContent.Description) + QStringLiteral("</dc:description>") + subjects +
        QStringLiteral("</metadata><manifest>") + manifest + QStringLiteral("</manifest><spine>") + spine +
        QStringLiteral("</spine></package>\n");
    // The package document is added last, after every chapter.
    entries.emplace_back(QStringLiteral("OEBPS/content.opf"), opf.toUtf8());
    return entries;
}

bool VqWriteFile(const QString& APath, const QByteArray& AData) {
    QFile file(APath);
    // The result is true only when the file opened and every byte was written. Truncate replaces
    // any earlier contents of the file.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(AData) == AData.size();
}
