#pragma once

// The tagged little-endian value encoding of object records (packages, synchronisation files).
// Every value is one tag byte and its payload:
//   0x02/0x03/0x04/0x13  integer in 8/16/32/64 bits (the smallest that holds the value)
//   0x06 len8 bytes | 0x0C len32 bytes   ASCII text
//   0x14 len32 UTF-8 bytes               non-ASCII text whose UTF-8 form is the shorter
//   0x12 count32 UTF-16LE units          any other text, the empty text included
//   0x15 double | 0x05 80-bit extended | 0x11 double (date-time)   floats
//   0x0A len32 bytes                     blob
// The reader trusts nothing: every length is checked against the bytes left before anything is
// allocated, and malformed input raises EvqStreamError.

#include "core/Exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class EvqStreamError : public EvqError {
public:
    using EvqError::EvqError;
};

enum TvqStreamTag : uint8_t {
    vsInt8 = 0x02,
    vsInt16 = 0x03,
    vsInt32 = 0x04,
    vsExtended = 0x05,
    vsString = 0x06,
    vsBinary = 0x0A,
    vsLString = 0x0C,
    vsDate = 0x11,
    vsWString = 0x12,
    vsInt64 = 0x13,
    vsUTF8String = 0x14,
    vsDouble = 0x15,
};

class TvqStreamWriter {
public:
    explicit TvqStreamWriter(QByteArray& ATarget) : FBuf(ATarget) {}
    void WriteInteger(int64_t AValue);
    void WriteText(const QString& AValue);
    void WriteDouble(double AValue);
    void WriteBlob(const QByteArray& AValue);
    QByteArray& Buffer() { return FBuf; }

private:
    void Raw(const void* AData, size_t ASize) {
        FBuf.append(static_cast<const char*>(AData), qsizetype(ASize));
    }
    template <class T>
    void Le(T AValue);
    QByteArray& FBuf;
};

class TvqStreamReader {
public:
    TvqStreamReader(const char* AData, size_t ASize) : FData(AData), FSize(ASize) {}
    // Keeps a (shared, copy-on-write) reference to the bytes, so a temporary is safe to pass.
    explicit TvqStreamReader(QByteArray AData)
        : FHold(std::move(AData)), FData(FHold.constData()), FSize(size_t(FHold.size())) {}

    // Any of the four integer forms.
    int64_t ReadInteger();
    // Any integer form; a 64-bit value only with tag 0x13, every other form sign-extended from 32 bits.
    int64_t ReadInt64();
    QString ReadText();
    double ReadFloat();
    QByteArray ReadBlob();

    // The next tag byte without taking it; raises at the end of the stream.
    uint8_t PeekTag() const {
        Need(1);
        return static_cast<uint8_t>(FData[FPos]);
    }
    // Takes a tag byte that carries no payload (the container markers of packages).
    uint8_t ReadTagByte() { return Tag(); }
    // A blob in place: its bytes stay in the reader's buffer (a mapped file is never copied).
    const char* ReadBlobView(size_t& ALength);

    bool AtEnd() const { return FPos >= FSize; }
    size_t Position() const { return FPos; }
    size_t Remaining() const { return FSize - FPos; }

private:
    uint8_t Tag();
    void Need(size_t ACount) const;
    template <class T>
    T Le();
    int64_t IntegerOfTag(uint8_t ATag);
    uint32_t Length();
    QByteArray FHold;
    const char* FData;
    size_t FSize;
    size_t FPos = 0;
};

// Converts an x87 80-bit extended float (little-endian, 10 bytes) to a double.
double VqExtendedToDouble(const unsigned char ABytes[10]);
