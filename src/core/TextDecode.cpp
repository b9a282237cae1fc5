/*
 * Turns bytes into text, either by guessing the encoding or from a charset name. A byte-order mark
 * decides first; otherwise the bytes are checked strictly as UTF-8, and a fixed table for the code
 * points 0x80 to 0x9F handles the Windows-1252 fallback. Named charsets go to that table, to Qt's
 * UTF-8 decoder, or to iconv. CompleteUtf8Length lets callers that read in pieces hold back a
 * trailing partial sequence for the next piece.
 */
#include "core/TextDecode.h"

#include <QStringDecoder>

#include <iconv.h>

#include <cerrno>

namespace VqText {

bool IsValidUtf8(const QByteArray& AData) {
    // Stateless, so the error flag reflects this buffer alone, and a sequence cut off at its end
    // counts as invalid.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(AData);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

qsizetype CompleteUtf8Length(const QByteArray& AData) {
    const qsizetype n = AData.size();
    // A UTF-8 sequence is at most 4 bytes, so an unfinished one can reach back at most 3.
    for (qsizetype k = 1; k <= 3 && k <= n; ++k) {
        const auto b = static_cast<unsigned char>(AData[n - k]);
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        if (b < 0xC0)
            return n; // ASCII (or a stray byte): nothing unfinished
        const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // For data ending E2 82: k=1 sees a continuation byte, and k=2 finds a lead that needs 3
        // bytes. Since 2 < 3, both bytes are cut and n-2 is returned.
        return k < need ? n - k : n;
    }
    // Empty data, or three continuation bytes in a row, leave the length as it is.
    return n;
}

QString DecodeWindows1252(const QByteArray& AData) {
    // 0x80..0x9F differ from Latin-1; the five unassigned codes keep their C1 value.
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.reserve(AData.size());
    for (const char ch : AData) {
        const auto b = static_cast<unsigned char>(ch);
        // Every other byte maps to the code point of the same value, as in Latin-1.
        out += (b >= 0x80 && b <= 0x9F) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return out;
}

QString DecodeUtf8OrWindows1252(const QByteArray& AData) {
    QByteArray data = AData;
    // The mark is dropped so the text does not start with U+FEFF; bytes after it are decoded as
    // UTF-8 even when invalid.
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    if (IsValidUtf8(data))
        return QString::fromUtf8(data);
    return DecodeWindows1252(data);
}

QString DecodeWithByteOrderMark(const QByteArray& AData) {
    const auto bom = QStringConverter::encodingForData(AData);
    // A UTF-8 mark, or none, goes the UTF-8-or-Windows-1252 way, which drops the mark itself.
    if (!bom || *bom == QStringConverter::Utf8)
        return DecodeUtf8OrWindows1252(AData);
    QStringDecoder decoder(*bom); // drops the mark
    return decoder.decode(AData);
}

bool DecodeCharset(const QByteArray& AData, const QString& ACharset, QString& AOut) {
    // Names match after trimming and lower-casing; an empty name fails without touching AOut.
    const QString name = ACharset.trimmed().toLower();
    if (name.isEmpty())
        return false;
    static const QStringList western = {QStringLiteral("windows-1252"), QStringLiteral("cp1252"),
                                        QStringLiteral("iso-8859-1"),   QStringLiteral("iso8859-1"),
                                        QStringLiteral("latin1"),       QStringLiteral("iso_8859-1"),
                                        QStringLiteral("l1"),           QStringLiteral("us-ascii")};
    // glibc leaves the five unassigned Windows-1252 codes unconverted; pages use them anyway.
    if (western.contains(name)) {
        AOut = DecodeWindows1252(AData);
        return true;
    }
    if (name == QLatin1String("utf-8") || name == QLatin1String("utf8")) {
        // A declared UTF-8 with invalid bytes fails instead of being decoded lossily.
        if (!IsValidUtf8(AData))
            return false;
        AOut = QString::fromUtf8(AData);
        return true;
    }
    iconv_t cd = iconv_open("UTF-8", name.toLatin1().constData());
    if (cd == iconv_t(-1))
        return false;
    QByteArray out;
    // Starts at four output bytes per input byte; the buffer grows below when iconv reports E2BIG.
    out.resize(AData.size() * 4 + 16);
    char* in = const_cast<char*>(AData.constData());
    size_t inLeft = size_t(AData.size());
    char* dst = out.data();
    size_t outLeft = size_t(out.size());
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            continue;
        // Any error other than a full output buffer, such as an invalid or incomplete sequence,
        // ends the conversion with AOut left unchanged.
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        // Resizing may move the buffer, so the write position is kept as an offset and rebuilt
        // after it.
        const qsizetype used = dst - out.data();
        out.resize(out.size() * 2);
        dst = out.data() + used;
        outLeft = size_t(out.size() - used);
    }
    iconv_close(cd);
    if (!ok)
        return false;
    // Cuts the unwritten tail so only converted bytes are decoded.
    out.truncate(dst - out.data());
    AOut = QString::fromUtf8(out);
    return true;
}

} // namespace VqText
