#pragma once

#include <QByteArray>
#include <QString>

// Text files written by hand or by older versions (INI files, translation files) come as UTF-8
// or in the Windows Western code page. A leading UTF-8 byte-order mark is skipped.
namespace VqText {

bool IsValidUtf8(const QByteArray& AData);
// The length of AData without the unfinished UTF-8 sequence it may end with (text read in pieces,
// or cut at a size limit).
qsizetype CompleteUtf8Length(const QByteArray& AData);
QString DecodeWindows1252(const QByteArray& AData);
// UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString DecodeUtf8OrWindows1252(const QByteArray& AData);
// The encoding a byte-order mark names (UTF-8, UTF-16 or UTF-32, the mark dropped), else as
// DecodeUtf8OrWindows1252.
QString DecodeWithByteOrderMark(const QByteArray& AData);
// The text of bytes in the character set named ACharset (an IANA or iconv name, any case);
// "iso-8859-1" and its aliases read as Windows-1252, as browsers do. False, and AOut left alone,
// when the name is unknown or the bytes are not valid in it.
bool DecodeCharset(const QByteArray& AData, const QString& ACharset, QString& AOut);

} // namespace VqText
