#pragma once

// Hunspell takes and returns words in the character set its dictionary declares ("SET" in the
// affix file). The program keeps text as UTF-16; this unit names that character set by its
// Windows code page number and converts words both ways.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

namespace VqCodePage {

constexpr int Utf8 = 65001;
constexpr int Latin1 = 28591;
constexpr int Koi8R = 20866;
constexpr int Koi8U = 21866;
// The code page of a dictionary whose character set is not recognised. This system has no
// "ANSI" code page of its own; ISO-8859-1 is what Hunspell itself assumes without a "SET".
constexpr int Default = Latin1;

// What a character that a code page lacks becomes when a word is handed to the library.
constexpr char DefaultChar = '?';

// The code page of a character set name as Hunspell reports it ("UTF-8", "ISO8859-15",
// "microsoft-cp1251", "KOI8-R"); Default for a name not recognised.
int FromCharsetName(const QString& AName);

} // namespace VqCodePage

// Converts words between UTF-16 and one code page. Not thread-safe: one converter a user.
class TvqCodePageConverter {
public:
    // A code page the system cannot convert falls back to VqCodePage::Default (see CodePage()).
    explicit TvqCodePageConverter(int ACodePage);
    ~TvqCodePageConverter();
    TvqCodePageConverter(const TvqCodePageConverter&) = delete;
    TvqCodePageConverter& operator=(const TvqCodePageConverter&) = delete;

    int CodePage() const { return FCodePage; }

    // The bytes of AText; every character the code page lacks (a surrogate pair counts as one)
    // becomes DefaultChar. ALossless, when given, tells whether none did.
    QByteArray Encode(QStringView AText, bool* ALossless = nullptr);
    // Bytes the code page does not define become U+FFFD.
    QString Decode(const QByteArray& ABytes);

private:
    struct TIconv;
    int FCodePage;
    std::unique_ptr<TIconv> FIconv; // none for UTF-8 and Latin-1, which Qt and a loop handle
};
