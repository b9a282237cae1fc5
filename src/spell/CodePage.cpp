/*
 * Maps Hunspell character set names to Windows code page numbers and converts words between UTF-16
 * and one such code page. FromCharsetName normalises the name and picks UTF-8, an ISO 8859 part,
 * KOI8-R or KOI8-U, or a trailing four-digit number. IconvName turns a number back into an iconv
 * name. A converter handles UTF-8 and Latin-1 itself and any other code page through a pair of
 * iconv descriptors, one for each direction, opened once. If opening fails it falls back to
 * Latin-1, so the iconv pair exists whenever the code page is neither UTF-8 nor Latin-1.
 */
#include "spell/CodePage.h"

#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// Empty text counts as no number, so a bare prefix such as "iso-8859-" yields Default.
bool IsAsciiDigits(QStringView AText) {
    if (AText.isEmpty())
        return false;
    for (QChar c : AText)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The ISO 8859 parts that have a Windows code page number.
int IsoCodePage(int APart) {
    // Example: part 15 gives 28605, while part 11 gives Default. IconvName reverses the sum,
    // turning 28605 back into "ISO-8859-15".
    const bool known = (APart >= 1 && APart <= 9) || APart == 13 || APart == 15;
    return known ? 28590 + APart : VqCodePage::Default;
}

// Any number outside the ISO range and the two KOI8 values is passed on as "CP" plus the number,
// e.g. 1251 becomes "CP1251". Whether iconv knows that name is found out only when the converter
// opens it.
QByteArray IconvName(int ACodePage) {
    if (ACodePage >= 28591 && ACodePage <= 28605)
        return "ISO-8859-" + QByteArray::number(ACodePage - 28590);
    if (ACodePage == VqCodePage::Koi8R)
        return "KOI8-R";
    if (ACodePage == VqCodePage::Koi8U)
        return "KOI8-U";
    return "CP" + QByteArray::number(ACodePage);
}

// Native byte order with no byte order mark, so iconv reads and writes QString's UTF-16 units as
// they lie in memory.
constexpr const char* Utf16Host = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

} // namespace

int VqCodePage::FromCharsetName(const QString& AName) {
    // Trimmed and lower-cased first, so "ISO8859-15" matches the "iso8859-" prefix and gives
    // 28605.
    const QString name = AName.trimmed().toLower();
    if (name == QLatin1String("utf8") || name == QLatin1String("utf-8"))
        return Utf8;
    // A name starting with "iso" that fits neither prefix with a plain number ends here as Default
    // and is not tried by the later rules.
    if (name.startsWith(QLatin1String("iso"))) {
        for (const char* prefix : {"iso-8859-", "iso8859-"}) {
            const QLatin1String p(prefix);
            if (name.startsWith(p) && IsAsciiDigits(QStringView(name).mid(p.size())))
                return IsoCodePage(name.mid(p.size()).toInt());
        }
        return Default;
    }
    if (name == QLatin1String("koi8-r"))
        return Koi8R;
    // KOI8-U differs from KOI8-R in the Ukrainian letters; reading a Ukrainian dictionary as
    // KOI8-R would turn every word with "і", "ї", "є" or "ґ" into a spelling error.
    if (name == QLatin1String("koi8-u"))
        return Koi8U;
    // Only the last four characters are read: "microsoft-cp1251" gives 1251.
    if (name.startsWith(QLatin1String("windows")) || name.startsWith(QLatin1String("microsoft"))) {
        const QStringView last = QStringView(name).right(4);
        if (name.size() >= 4 && IsAsciiDigits(last))
            return last.toInt();
    }
    return Default;
}

struct TvqCodePageConverter::TIconv {
    // (iconv_t)-1 is what iconv_open returns on failure; it also serves here as "not opened".
    iconv_t ToBytes = reinterpret_cast<iconv_t>(-1);
    iconv_t ToUtf16 = reinterpret_cast<iconv_t>(-1);

    bool Open(int ACodePage) {
        const QByteArray name = IconvName(ACodePage);
        ToBytes = iconv_open(name.constData(), Utf16Host);
        ToUtf16 = iconv_open(Utf16Host, name.constData());
        // Both directions must open. If only one does, the destructor still closes that one when
        // the converter resets this object.
        return IsOpen();
    }
    bool IsOpen() const {
        return ToBytes != reinterpret_cast<iconv_t>(-1) && ToUtf16 != reinterpret_cast<iconv_t>(-1);
    }
    ~TIconv() {
        if (ToBytes != reinterpret_cast<iconv_t>(-1))
            iconv_close(ToBytes);
        if (ToUtf16 != reinterpret_cast<iconv_t>(-1))
            iconv_close(ToUtf16);
    }
};

TvqCodePageConverter::TvqCodePageConverter(int ACodePage) : FCodePage(ACodePage) {
    // These two need no descriptors: Qt converts UTF-8, and Latin-1 is one byte for each code unit
    // below 0x100.
    if (FCodePage == VqCodePage::Utf8 || FCodePage == VqCodePage::Latin1)
        return;
    FIconv = std::make_unique<TIconv>();
    if (!FIconv->Open(FCodePage)) {
        FIconv.reset();
        // After the fallback, Encode and Decode take the Latin-1 branch, so FIconv is not used
        // while null.
        FCodePage = VqCodePage::Default;
    }
}

TvqCodePageConverter::~TvqCodePageConverter() = default;

QByteArray TvqCodePageConverter::Encode(QStringView AText, bool* ALossless) {
    bool lossless = true;
    QByteArray out;
    if (FCodePage == VqCodePage::Utf8) {
        // This loop only decides lossless, and toUtf8 below does the conversion. A matched
        // high-low pair is skipped as one character, so only unpaired surrogates clear the flag.
        for (qsizetype i = 0; i < AText.size(); ++i) {
            // A lone surrogate has no UTF-8 form.
            const QChar c = AText[i];
            if (c.isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                lossless = false;
        }
        out = AText.toUtf8();
    } else if (FCodePage == VqCodePage::Latin1) {
        out.reserve(AText.size());
        for (qsizetype i = 0; i < AText.size(); ++i) {
            const char16_t c = AText[i].unicode();
            // Code units below 0x100 are the Latin-1 bytes themselves, e.g. U+00E9 becomes 0xE9;
            // anything else, such as U+20AC, becomes DefaultChar.
            if (c < 0x100) {
                out.append(char(c));
                continue;
            }
            lossless = false;
            out.append(VqCodePage::DefaultChar);
            // A surrogate pair is consumed whole, so it yields one DefaultChar, not two.
            if (QChar::isHighSurrogate(c) && i + 1 < AText.size() && AText[i + 1].isLowSurrogate())
                ++i;
        }
    } else {
        // Resets any shift state left over from the previous word.
        iconv(FIconv->ToBytes, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(AText.utf16()));
        // iconv counts bytes: three UTF-16 units are 6 bytes.
        size_t inLeft = size_t(AText.size()) * 2;
        out.reserve(AText.size() + 8);
        char buf[256];
        while (inLeft > 0) {
            char* o = buf;
            size_t oLeft = sizeof buf;
            const size_t r = iconv(FIconv->ToBytes, &in, &inLeft, &o, &oLeft);
            out.append(buf, o - buf);
            // Success means all input was consumed. E2BIG only means buf filled, so the loop keeps
            // what was written and calls again from where iconv stopped.
            if (r != size_t(-1) || errno == E2BIG)
                continue;
            // The character at `in` has no form in the code page (or is a lone surrogate).
            lossless = false;
            out.append(VqCodePage::DefaultChar);
            char16_t unit;
            std::memcpy(&unit, in, 2);
            size_t skip = 2;
            // A pair counts as one character: skip 4 bytes when a high surrogate is followed by a
            // low one, otherwise 2.
            if (QChar::isHighSurrogate(unit) && inLeft >= 4) {
                char16_t next;
                std::memcpy(&next, in + 2, 2);
                if (QChar::isLowSurrogate(next))
                    skip = 4;
            }
            in += skip;
            inLeft -= skip;
        }
        char* o = buf;
        size_t oLeft = sizeof buf;
        // The flush call writes any sequence the code page needs to return to its initial shift
        // state.
        iconv(FIconv->ToBytes, nullptr, nullptr, &o, &oLeft);
        out.append(buf, o - buf);
    }
    if (ALossless)
        *ALossless = lossless;
    return out;
}

QString TvqCodePageConverter::Decode(const QByteArray& ABytes) {
    if (FCodePage == VqCodePage::Utf8)
        return QString::fromUtf8(ABytes);
    if (FCodePage == VqCodePage::Latin1)
        return QString::fromLatin1(ABytes);
    iconv(FIconv->ToUtf16, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(ABytes.constData());
    size_t inLeft = size_t(ABytes.size());
    QString out;
    out.reserve(ABytes.size());
    char16_t buf[128];
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf);
        size_t oLeft = sizeof buf;
        const size_t r = iconv(FIconv->ToUtf16, &in, &inLeft, &o, &oLeft);
        // o has advanced by the bytes written; halving that gives the count of UTF-16 units.
        out.append(reinterpret_cast<const QChar*>(buf), (o - reinterpret_cast<char*>(buf)) / 2);
        if (r != size_t(-1) || errno == E2BIG)
            continue;
        // Each failure adds one U+FFFD. With EINVAL the rest of the input is an unfinished
        // sequence, so it becomes that single character.
        out.append(QChar::ReplacementCharacter);
        if (errno == EINVAL) // an incomplete sequence at the end
            break;
        // An undefined byte is skipped alone, so decoding resumes at the next byte.
        ++in;
        --inLeft;
    }
    return out;
}
