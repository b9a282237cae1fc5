#include "core/TextDecode.h"

#include <QStringDecoder>

namespace VqText {

bool IsValidUtf8(const QByteArray& AData) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(AData);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

qsizetype CompleteUtf8Length(const QByteArray& AData) {
    const qsizetype n = AData.size();
    for (qsizetype k = 1; k <= 3 && k <= n; ++k) {
        const auto b = static_cast<unsigned char>(AData[n - k]);
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        if (b < 0xC0)
            return n; // ASCII (or a stray byte): nothing unfinished
        const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        return k < need ? n - k : n;
    }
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
        out += (b >= 0x80 && b <= 0x9F) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return out;
}

QString DecodeUtf8OrWindows1252(const QByteArray& AData) {
    QByteArray data = AData;
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.mid(3));
    if (IsValidUtf8(data))
        return QString::fromUtf8(data);
    return DecodeWindows1252(data);
}

QString DecodeWithByteOrderMark(const QByteArray& AData) {
    const auto bom = QStringConverter::encodingForData(AData);
    if (!bom || *bom == QStringConverter::Utf8)
        return DecodeUtf8OrWindows1252(AData);
    QStringDecoder decoder(*bom); // drops the mark
    return decoder.decode(AData);
}

} // namespace VqText
