/*
 * Holds the out-of-line parts of the little-endian writer and reader. Floats travel as their raw
 * IEEE bits and strings as a 7-bit-group length followed by UTF-8. Every reader check raises
 * "Unexpected end of file".
 */
#include "richtext/RTBinStream.h"

#include "core/Exception.h"

#include <bit>

void TvqBinWriter::WriteSingle(float AValue) {
    WriteLE(std::bit_cast<quint32>(AValue));
}

void TvqBinWriter::Write7BitCount(quint32 AValue) {
    // The low 7 bits go first and the high bit marks that more follow: 300 is written as 0xAC
    // 0x02.
    while (AValue >= 0x80) {
        FOut.append(char((AValue & 0x7F) | 0x80));
        AValue >>= 7;
    }
    FOut.append(char(AValue));
}

void TvqBinWriter::WriteUtf8(const char* AData, qsizetype ASize) {
    Write7BitCount(quint32(ASize));
    FOut.append(AData, ASize);
}

void TvqBinWriter::WriteString(const QString& AValue) {
    if (AValue.isEmpty()) {
        FOut.append('\0');
        return;
    }
    const QByteArray utf8 = AValue.toUtf8();
    WriteUtf8(utf8.constData(), utf8.size());
}

void TvqBinReader::Fail() {
    throw EvqError(vqMsgUnexpectedEof);
}

float TvqBinReader::ReadSingle() {
    return std::bit_cast<float>(ReadLE<quint32>());
}

qint32 TvqBinReader::Read7BitCount() {
    quint32 value = 0;
    for (int shift = 0; shift < 35; shift += 7) {
        const quint8 b = ReadByte();
        // The fifth group may carry only bits 28 to 30; a larger byte would exceed 31 bits and
        // turn the qint32 negative.
        if (shift == 28 && b > 0x07)
            Fail(); // more than 31 bits, or a sixth group
        value |= quint32(b & 0x7F) << shift;
        if (!(b & 0x80))
            return qint32(value);
    }
    Fail();
}

QString TvqBinReader::ReadString() {
    const qint32 len = Read7BitCount();
    Need(len);
    const char* p = FData + FPos;
    FPos += len;
    return len == 0 ? QString() : QString::fromUtf8(p, len);
}

qint32 TvqBinReader::ReadCount(qsizetype AMinRecordSize) {
    const qint32 count = ReadInt32();
    // Dividing Remaining by the record size, rather than multiplying the count, cannot overflow;
    // with 10 bytes left and records of 4 bytes, at most 2 are allowed.
    if (count < 0 || (AMinRecordSize > 0 && qsizetype(count) > Remaining() / AMinRecordSize))
        Fail();
    return count;
}
