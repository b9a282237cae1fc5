/*
 * Byte-level tests of the object stream: TvqStreamWriter appends tagged values to a QByteArray and
 * TvqStreamReader reads them back. Each value starts with a one-byte tag that selects its form.
 * The tables pin the exact bytes for integers, texts, doubles and blobs. They also check that the
 * reader accepts an 80-bit extended float, replaces bad text with U+FFFD and raises EvqStreamError
 * on short or mistagged input.
 */
#include "persistence/ObjStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

QByteArray Hex(const char* AHex) {
    return QByteArray::fromHex(QByteArray(AHex).replace(' ', ""));
}

} // namespace

TEST(TObjStream, IntegersUseTheSmallestForm) {
    const struct {
        int64_t Value;
        const char* Bytes;
    } cases[] = {
        {0, "02 00"},
        {5, "02 05"},
        {-1, "02 ff"},
        {127, "02 7f"},
        {-128, "02 80"},
        {128, "03 80 00"},
        {-129, "03 7f ff"},
        {32767, "03 ff 7f"},
        {-32768, "03 00 80"},
        {32768, "04 00 80 00 00"},
        {-32769, "04 ff 7f ff ff"},
        {2147483647, "04 ff ff ff 7f"},
        {-2147483648LL, "04 00 00 00 80"},
        {2147483648LL, "13 00 00 00 80 00 00 00 00"},
        {-2147483649LL, "13 ff ff ff 7f ff ff ff ff"},
        {0x0100000500000007LL, "13 07 00 00 00 05 00 00 01"},
        {std::numeric_limits<int64_t>::min(), "13 00 00 00 00 00 00 00 80"},
    };
    // Each integer takes the shortest of the 1-, 2-, 4- and 8-byte forms (tags 02, 03, 04, 13)
    // that holds it as a signed little-endian value. 128 exceeds the one-byte limit of 127 and
    // becomes 03 80 00, while -128 still fits as 02 80.
    for (const auto& c : cases) {
        QByteArray buf;
        TvqStreamWriter(buf).WriteInteger(c.Value);
        EXPECT_EQ(buf.toHex(' '), Hex(c.Bytes).toHex(' ')) << c.Value;
        TvqStreamReader r(buf);
        EXPECT_EQ(r.ReadInteger(), c.Value);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(TObjStream, Int64ReadSignExtends32BitForms) {
    // Both values share the low four bytes ff ff ff ff. The four-byte form is sign-extended to -1,
    // while the eight-byte form with a zero upper half gives 0xFFFFFFFF.
    TvqStreamReader r(Hex("04 ff ff ff ff 13 ff ff ff ff 00 00 00 00"));
    EXPECT_EQ(r.ReadInt64(), -1);
    EXPECT_EQ(r.ReadInt64(), int64_t(0xFFFFFFFF));
}

TEST(TObjStream, TextsChooseTheirEncodingByContent) {
    const QString longAscii(300, QLatin1Char('a'));
    const struct {
        QString Value;
        QByteArray Bytes;
    } cases[] = {
        {QString(), Hex("12 00 00 00 00")},
        {QStringLiteral("abc"), Hex("06 03 61 62 63")},
        {QStringLiteral("it's"), Hex("06 04 69 74 27 73")},
        {QString::fromUtf8("caf\xC3\xA9"), Hex("14 05 00 00 00 63 61 66 c3 a9")},
        // UTF-8 not shorter than UTF-16: three bytes for one unit.
        {QString::fromUtf8("\xE2\x82\xAC"), Hex("12 01 00 00 00 ac 20")},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), Hex("12 02 00 00 00 3d d8 00 de")},
        {longAscii, Hex("0c 2c 01 00 00") + QByteArray(300, 'a')},
    };
    // Short ASCII is written as 06 with a one-byte length and the 300-character text as 0c with a
    // four-byte length. Otherwise UTF-8 (14, byte count) is used only when shorter than UTF-16
    // (12, unit count). The accented word is 5 UTF-8 bytes against 8, the emoji 4 against 4, so
    // the emoji stays UTF-16.
    for (const auto& c : cases) {
        QByteArray buf;
        TvqStreamWriter(buf).WriteText(c.Value);
        EXPECT_EQ(buf.toHex(' '), c.Bytes.toHex(' ')) << c.Value.toStdString();
        TvqStreamReader r(buf);
        EXPECT_EQ(r.ReadText(), c.Value);
        EXPECT_TRUE(r.AtEnd());
    }
}

TEST(TObjStream, FloatsBlobsAndTheExtendedReadPath) {
    QByteArray buf;
    TvqStreamWriter w(buf);
    // A double is tag 15 plus eight bytes. A blob is tag 0a, a four-byte length and the bytes, so
    // an empty blob still takes five bytes.
    w.WriteDouble(0.5);
    w.WriteBlob(QByteArray("\x00\x01\x02", 3));
    w.WriteBlob(QByteArray());
    EXPECT_EQ(buf.toHex(' '),
              Hex("15 00 00 00 00 00 00 e0 3f 0a 03 00 00 00 00 01 02 0a 00 00 00 00").toHex(' '));
    TvqStreamReader r(buf);
    EXPECT_EQ(r.ReadFloat(), 0.5);
    EXPECT_EQ(r.ReadBlob(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(r.ReadBlob(), QByteArray());

    // 80-bit extended: 1.5 = mantissa 0xC000000000000000, exponent 0x3FFF; -0.75; tiny; infinity.
    const struct {
        const char* Bytes;
        double Value;
    } ext[] = {
        {"05 00 00 00 00 00 00 00 c0 ff 3f", 1.5},
        {"05 00 00 00 00 00 00 00 c0 fe bf", -0.75},
        {"05 00 00 00 00 00 00 00 00 00 00", 0.0},
        {"05 00 00 00 00 00 00 00 80 ff 7f", std::numeric_limits<double>::infinity()},
        {"11 00 00 00 00 00 00 f0 3f", 1.0},
    };
    // Tag 05 holds a 64-bit mantissa then a 16-bit sign and exponent. An all-ones exponent with
    // only the top mantissa bit set reads as infinity. Tag 11 is read as an eight-byte double.
    for (const auto& c : ext) {
        TvqStreamReader e(Hex(c.Bytes));
        EXPECT_EQ(e.ReadFloat(), c.Value) << c.Bytes;
    }
    // With a second mantissa bit beside the top one, the same exponent reads as NaN.
    TvqStreamReader nan(Hex("05 00 00 00 00 00 00 00 c0 ff 7f"));
    EXPECT_TRUE(std::isnan(nan.ReadFloat()));
}

TEST(TObjStream, MalformedInputRaisesBeforeAllocating) {
    const struct {
        const char* Bytes;
        int What; // 0 integer, 1 text, 2 float, 3 blob
        const char* Message;
    } cases[] = {
        {"", 0, "Unexpected end of stream"},
        {"04 01 02", 0, "Unexpected end of stream"},
        {"06 01 02", 0, "Invalid integer format in stream"},
        {"06 05 61", 1, "Unexpected end of stream"},
        {"14 ff ff ff ff 61", 1, "Unexpected end of stream"},
        {"12 ff ff ff 7f 61 00", 1, "Unexpected end of stream"},
        {"0c 00 00 00 80", 1, "Unexpected end of stream"},
        {"02 00", 1, "Invalid text format in stream"},
        {"02 00", 2, "Unknown float format"},
        {"15 00 00", 2, "Unexpected end of stream"},
        {"06 00", 3, "Unexpected BLOB format in stream"},
        {"0a ff ff ff ff 00", 3, "Unexpected end of stream"},
    };
    // Lengths are checked against the remaining bytes before any buffer is made. 14 ff ff ff ff
    // claims about 4 GB with one byte left and must fail as end of stream, while a tag of the
    // wrong kind raises a format error.
    for (const auto& c : cases) {
        const QByteArray bytes = Hex(c.Bytes);
        TvqStreamReader r(bytes);
        try {
            switch (c.What) {
            case 0:
                r.ReadInteger();
                break;
            case 1:
                r.ReadText();
                break;
            case 2:
                r.ReadFloat();
                break;
            default:
                r.ReadBlob();
            }
            ADD_FAILURE() << "no error for " << c.Bytes;
        } catch (const EvqStreamError& e) {
            EXPECT_STREQ(e.what(), c.Message) << c.Bytes;
        }
    }
}

TEST(TObjStream, BadTextIsRepairedNotTrusted) {
    // Invalid UTF-8 and a lone surrogate both become U+FFFD.
    TvqStreamReader r(Hex("14 02 00 00 00 c3 28 12 02 00 00 00 00 d8 41 00"));
    const QString a = r.ReadText();
    EXPECT_EQ(a.at(0), QChar(QChar::ReplacementCharacter));
    const QString b = r.ReadText();
    EXPECT_EQ(b, QString(QChar(QChar::ReplacementCharacter)) + QLatin1Char('A'));
}
