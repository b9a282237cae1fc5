#pragma once

// Documents built by the tests and benchmarks themselves: small PDF files written by hand and
// zip-based documents (Word 2007+, OpenOffice, EPub) written with libzip.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

struct TPdfContent {
    QString Title, Author, Keywords; // empty: not in the document information
    std::vector<QStringList> Pages;  // the text lines of each page
};
// A PDF of the given pages in Helvetica; the document information as UTF-16 strings.
QByteArray VqMakePdf(const TPdfContent& AContent);

using TZipEntries = std::vector<std::pair<QString, QByteArray>>;
// A zip archive of the entries, in order, deflated (or stored with AStore).
QByteArray VqMakeZip(const TZipEntries& AEntries, bool AStore = false);

struct TDocContent {
    QString Title, Author, Description, Keywords;
    QStringList Paragraphs;
};
TZipEntries VqDocxEntries(const TDocContent& AContent);
TZipEntries VqOdtEntries(const TDocContent& AContent);
// The paragraphs become one chapter each, listed in the spine in reverse order of the manifest.
TZipEntries VqEpubEntries(const TDocContent& AContent);

bool VqWriteFile(const QString& APath, const QByteArray& AData);
// XML text with &, < and > escaped.
QString VqXmlEscape(const QString& AText);
