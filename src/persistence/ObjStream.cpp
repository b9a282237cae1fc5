/*
 * Encodes values into a byte buffer and decodes them back, each value as one tag byte followed by
 * a little-endian payload. TvqStreamWriter appends to a QByteArray it references and picks the tag
 * from the value. TvqStreamReader walks a byte range with a position FPos that only moves forward.
 * Reads check with Need that enough bytes remain before touching them. Payload widths go through
 * the Le templates on both sides, and lengths on the reader side go through Length, which checks
 * them before any copy.
 */
#include "persistence/ObjStream.h"

#include <cmath>
#include <cstring>
#include <limits>

// Writes the low byte first: the value is taken as its unsigned type and shifted right eight bits
// per byte, so int16_t -2 (0xFFFE) becomes the bytes FE FF. Going through the unsigned type keeps
// the shift free of sign extension.
template <class T>
void TvqStreamWriter::Le(T AValue) {
    unsigned char b[sizeof(T)];
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(AValue);
    for (size_t i = 0; i < sizeof(T); ++i) {
        b[i] = static_cast<unsigned char>(u & 0xFF);
        u = static_cast<U>(u >> 8);
    }
    Raw(b, sizeof b);
}

// Picks the narrowest of the four integer tags whose range holds the value: 100 gets vsInt8 and
// one byte, 1000 gets vsInt16 and two bytes, 100000 gets vsInt32, and 5000000000 gets vsInt64 with
// eight bytes.
void TvqStreamWriter::WriteInteger(int64_t AValue) {
    if (AValue >= -128 && AValue <= 127) {
        FBuf.append(char(vsInt8));
        Le<int8_t>(int8_t(AValue));
    } else if (AValue >= -32768 && AValue <= 32767) {
        FBuf.append(char(vsInt16));
        Le<int16_t>(int16_t(AValue));
    } else if (AValue >= std::numeric_limits<int32_t>::min() &&
               AValue <= std::numeric_limits<int32_t>::max()) {
        FBuf.append(char(vsInt32));
        Le<int32_t>(int32_t(AValue));
    } else {
        FBuf.append(char(vsInt64));
        Le<int64_t>(AValue);
    }
}

// Chooses the form by comparing the UTF-8 size with two bytes per UTF-16 unit, and writes UTF-8
// only when it is strictly shorter. "abc" (3 bytes against 6) goes as vsString with a one-byte
// length, and 300 ASCII characters go as vsLString. "aé" (3 against 4) goes as vsUTF8String, while
// "é" (2 against 2) and the empty text (0 against 0) fall to vsWString.
void TvqStreamWriter::WriteText(const QString& AValue) {
    const QByteArray u = AValue.toUtf8();
    // Counts UTF-16 units, the same count written for vsWString.
    const qsizetype n = AValue.size();
    if (u.size() < 2 * n) {
        bool ascii = true;
        for (char c : u)
            if (static_cast<unsigned char>(c) > 0x7F) {
                ascii = false;
                break;
            }
        if (!ascii) {
            FBuf.append(char(vsUTF8String));
            Le<uint32_t>(uint32_t(u.size()));
        } else if (u.size() <= 255) {
            FBuf.append(char(vsString));
            Le<uint8_t>(uint8_t(u.size()));
        } else {
            FBuf.append(char(vsLString));
            Le<uint32_t>(uint32_t(u.size()));
        }
        FBuf.append(u);
        return;
    }
    FBuf.append(char(vsWString));
    Le<uint32_t>(uint32_t(n));
    // Each UTF-16 unit, surrogates included, is written as two little-endian bytes, so the reader
    // gets the units back one for one.
    for (QChar c : AValue)
        Le<uint16_t>(c.unicode());
}

// Stores the IEEE bit pattern unchanged, so NaN payloads and negative zero survive the round trip.
void TvqStreamWriter::WriteDouble(double AValue) {
    FBuf.append(char(vsDouble));
    uint64_t bits;
    std::memcpy(&bits, &AValue, sizeof bits);
    Le<uint64_t>(bits);
}

void TvqStreamWriter::WriteBlob(const QByteArray& AValue) {
    FBuf.append(char(vsBinary));
    Le<uint32_t>(uint32_t(AValue.size()));
    FBuf.append(AValue);
}

// --- reader -------------------------------------------------------------------------------------

void TvqStreamReader::Need(size_t ACount) const {
    // Compares against the bytes left rather than computing FPos + ACount, so a huge count cannot
    // wrap around; this relies on FPos never passing FSize.
    if (ACount > FSize - FPos)
        throw EvqStreamError("Unexpected end of stream");
}

// Assembles the value from FPos onward, lowest byte first, then converts the unsigned result to T:
// FE FF read as int16_t gives 0xFFFE, that is -2. FPos moves only after Need has passed.
template <class T>
T TvqStreamReader::Le() {
    Need(sizeof(T));
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        u = static_cast<U>(u | (static_cast<U>(static_cast<unsigned char>(FData[FPos + i])) << (8 * i)));
    FPos += sizeof(T);
    return static_cast<T>(u);
}

uint8_t TvqStreamReader::Tag() {
    return Le<uint8_t>();
}

// Reads the payload width named by a tag already taken and sign-extends it. Any other tag raises,
// leaving FPos just after the tag byte.
int64_t TvqStreamReader::IntegerOfTag(uint8_t ATag) {
    switch (ATag) {
    case vsInt8:
        return Le<int8_t>();
    case vsInt16:
        return Le<int16_t>();
    case vsInt32:
        return Le<int32_t>();
    case vsInt64:
        return Le<int64_t>();
    default:
        throw EvqStreamError("Invalid integer format in stream");
    }
}

int64_t TvqStreamReader::ReadInteger() {
    return IntegerOfTag(Tag());
}

int64_t TvqStreamReader::ReadInt64() {
    const uint8_t tag = Tag();
    if (tag == vsInt64)
        return Le<int64_t>();
    // Every tag but vsInt64 yields a value that already fits 32 bits, so the cast keeps it; an
    // unknown tag raises in IntegerOfTag.
    return static_cast<int32_t>(IntegerOfTag(tag));
}

uint32_t TvqStreamReader::Length() {
    const uint32_t n = Le<uint32_t>();
    // Checked before anything is allocated: a length can never exceed what is left.
    Need(n);
    return n;
}

// Returns a pointer into FData, which stays valid only as long as the bytes the reader was given.
// Length has checked that ALength bytes remain, so FPos stays within FSize.
const char* TvqStreamReader::ReadBlobView(size_t& ALength) {
    if (Tag() != vsBinary)
        throw EvqStreamError("Unexpected BLOB format in stream");
    ALength = Length();
    const char* p = FData + FPos;
    FPos += ALength;
    return p;
}

namespace {

// Lone surrogates cannot be stored as UTF-8 (in SQLite or in the UTF-8 record form); they become
// U+FFFD so a value reads back as it was stored.
QString WithoutLoneSurrogates(QString AText) {
    // A high surrogate followed by a low one is skipped as a pair, and every other surrogate unit
    // is replaced. So [D800, 0041] becomes [FFFD, 0041], and [DC00, D800, DC00] becomes [FFFD,
    // D800, DC00].
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c.isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            AText[i] = QChar(QChar::ReplacementCharacter);
    }
    return AText;
}

} // namespace

QString TvqStreamReader::ReadText() {
    const uint8_t tag = Tag();
    switch (tag) {
    case vsString: {
        const uint8_t n = Le<uint8_t>();
        // This length is not read through Length, so the up to 255 bytes are checked here; each
        // byte becomes one Latin-1 character.
        Need(n);
        QString s = QString::fromLatin1(FData + FPos, n);
        FPos += n;
        return s;
    }
    case vsLString: {
        const uint32_t n = Length();
        QString s = QString::fromLatin1(FData + FPos, qsizetype(n));
        FPos += n;
        return s;
    }
    case vsUTF8String: {
        const uint32_t n = Length();
        // Invalid sequences become U+FFFD.
        QString s = QString::fromUtf8(FData + FPos, qsizetype(n));
        FPos += n;
        return s;
    }
    case vsWString: {
        const uint32_t n = Le<uint32_t>();
        // Each unit takes two bytes, so the count is checked against half the bytes left before
        // the string is allocated: with 5 bytes left, a count of 3 raises.
        if (n > (FSize - FPos) / 2)
            throw EvqStreamError("Unexpected end of stream");
        QString s(qsizetype(n), Qt::Uninitialized);
        for (uint32_t i = 0; i < n; ++i)
            s[i] = QChar(Le<uint16_t>());
        return WithoutLoneSurrogates(std::move(s));
    }
    default:
        throw EvqStreamError("Invalid text format in stream");
    }
}

// Bytes 0 to 7 hold the 64-bit mantissa with its explicit integer bit, and bytes 8 and 9 hold the
// sign bit and the 15-bit exponent. For 1.0 the mantissa is 0x8000000000000000 and the exponent is
// 16383, so e = 16383 - 16383 - 63 = -63 and 2^63 x 2^-63 = 1.
double VqExtendedToDouble(const unsigned char ABytes[10]) {
    uint64_t mant = 0;
    for (int i = 7; i >= 0; --i)
        mant = (mant << 8) | ABytes[i];
    const int se = ABytes[8] | (ABytes[9] << 8);
    const bool neg = (se & 0x8000) != 0;
    const int exp = se & 0x7FFF;
    double v;
    if (exp == 0x7FFF) {
        // Infinity when the fraction (below the explicit integer bit) is zero, otherwise NaN.
        v = (mant << 1) == 0 ? std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::quiet_NaN();
    } else if (mant == 0) {
        v = 0.0;
    } else {
        // value = mantissa x 2^(exp - 16383 - 63); denormals use exponent 1 - 16383.
        const int e = (exp == 0 ? 1 : exp) - 16383 - 63;
        // Converting the 64-bit mantissa to double rounds it to 53 bits. Beyond the double range
        // ldexp gives infinity, and below it a denormal or zero.
        v = std::ldexp(static_cast<double>(mant), e);
    }
    // The sign is applied last, so a negative zero comes back as -0.0.
    return neg ? -v : v;
}

double TvqStreamReader::ReadFloat() {
    const uint8_t tag = Tag();
    switch (tag) {
    case vsDouble:
    // A date-time carries the same eight-byte double as vsDouble.
    case vsDate: {
        const uint64_t bits = Le<uint64_t>();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case vsExtended: {
        // The ten bytes are copied out into a fixed array for VqExtendedToDouble.
        Need(10);
        unsigned char b[10];
        std::memcpy(b, FData + FPos, 10);
        FPos += 10;
        return VqExtendedToDouble(b);
    }
    default:
        throw EvqStreamError("Unknown float format");
    }
}

// Unlike ReadBlobView, this copies the bytes into a new QByteArray, so the result outlives the
// reader's data.
QByteArray TvqStreamReader::ReadBlob() {
    if (Tag() != vsBinary)
        throw EvqStreamError("Unexpected BLOB format in stream");
    const uint32_t n = Length();
    QByteArray b(FData + FPos, qsizetype(n));
    FPos += n;
    return b;
}
