#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>

// Little-endian binary primitives of the note body stream. Strings are a 7-bit-group varint byte
// count followed by UTF-8 bytes, floats IEEE binary32 - not QDataStream's encodings.

inline constexpr char vqMsgUnexpectedEof[] = "Unexpected end of file";

class TvqBinWriter {
public:
    // Appends to AOut.
    explicit TvqBinWriter(QByteArray& AOut) : FOut(AOut) {}

    void WriteByte(quint8 AValue) { FOut.append(char(AValue)); }
    void WriteBool(bool AValue) { WriteByte(AValue ? 1 : 0); }
    void WriteUInt16(quint16 AValue) { WriteLE(AValue); }
    void WriteInt32(qint32 AValue) { WriteLE(quint32(AValue)); }
    void WriteUInt32(quint32 AValue) { WriteLE(AValue); }
    void WriteUInt64(quint64 AValue) { WriteLE(AValue); }
    void WriteSingle(float AValue);
    void Write7BitCount(quint32 AValue);
    void WriteString(const QString& AValue);
    void WriteUtf8(const char* AData, qsizetype ASize);

private:
    template <typename T>
    void WriteLE(T AValue) {
        char b[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            b[i] = char((AValue >> (8 * i)) & 0xFF);
        FOut.append(b, qsizetype(sizeof(T)));
    }
    QByteArray& FOut;
};

// Reads from a byte range it does not own. Every read past the end, and every malformed length,
// raises EvqError("Unexpected end of file"): hostile bytes never read outside the buffer.
class TvqBinReader {
public:
    TvqBinReader(const char* AData, qsizetype ASize) : FData(AData), FSize(ASize) {}
    explicit TvqBinReader(const QByteArray& ABytes) : FData(ABytes.constData()), FSize(ABytes.size()) {}
    TvqBinReader(QByteArray&&) = delete; // the bytes must outlive the reader

    quint8 ReadByte() {
        Need(1);
        return quint8(FData[FPos++]);
    }
    bool ReadBool() { return ReadByte() != 0; }
    quint16 ReadUInt16() { return ReadLE<quint16>(); }
    qint32 ReadInt32() { return qint32(ReadLE<quint32>()); }
    quint32 ReadUInt32() { return ReadLE<quint32>(); }
    quint64 ReadUInt64() { return ReadLE<quint64>(); }
    float ReadSingle();
    // A non-negative 32-bit count in at most five 7-bit groups.
    qint32 Read7BitCount();
    QString ReadString();
    // Reads a count (Int32) of records that take at least AMinRecordSize bytes each; a negative
    // count, or one the remaining bytes cannot hold, is refused.
    qint32 ReadCount(qsizetype AMinRecordSize);
    void Skip(qsizetype ACount) {
        Need(ACount);
        FPos += ACount;
    }

    qsizetype Pos() const { return FPos; }
    qsizetype Remaining() const { return FSize - FPos; }
    bool AtEnd() const { return FPos >= FSize; }

    [[noreturn]] static void Fail();

private:
    void Need(qsizetype ACount) const {
        if (ACount < 0 || ACount > FSize - FPos)
            Fail();
    }
    template <typename T>
    T ReadLE() {
        Need(qsizetype(sizeof(T)));
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= T(T(quint8(FData[FPos + qsizetype(i)])) << (8 * i));
        FPos += qsizetype(sizeof(T));
        return v;
    }
    const char* FData;
    qsizetype FSize;
    qsizetype FPos = 0;
};
