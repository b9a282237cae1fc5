/*
 * Reads a picture's width and height from the header of PNG bytes alone, without decoding them.
 */
#include "sharing/PictureScaler.h"

bool VqPngSize(const QByteArray& APng, int& AWidth, int& AHeight) {
    // The signature, then the IHDR chunk first: length, "IHDR", width and height big-endian.
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // Offsets 12, 16 and 20 need at least 24 bytes, so shorter input is refused before any read.
    if (APng.size() < 24 || !APng.startsWith(signature) || APng.mid(12, 4) != "IHDR")
        return false;
    // The bytes 00 00 01 2C at AAt read as 300.
    auto be32 = [&](int AAt) {
        const auto* p = reinterpret_cast<const unsigned char*>(APng.constData() + AAt);
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    };
    const quint32 w = be32(16), h = be32(20);
    // The values must fit an int, so zero and anything above 0x7FFFFFFF are refused; 80 00 00 00
    // reads as 2147483648 and fails.
    if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
        return false;
    AWidth = int(w);
    AHeight = int(h);
    return true;
}
