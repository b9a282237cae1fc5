#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// Numbers written as text into SQL statements and data files. Never the user's locale: Qt sets
// the C library's locale from the environment, so printf-style formatting would write "0,5".

QString VqIntToText(int64_t AValue);
QString VqUIntToText(uint64_t AValue);
// General notation with up to 15 significant digits and "." as separator ("0.5", "1e+20").
QString VqFloatToText(double AValue);
// Parses a whole decimal integer (optional sign); nothing for any other text or on overflow.
std::optional<int64_t> VqTextToInt(const QString& AText);
std::optional<uint64_t> VqTextToUInt(const QString& AText);

// 'text' with single quotes doubled and NUL characters removed (a NUL would end the statement
// text early and turn the rest of the statement into garbage).
QString VqSqlQuote(const QString& AText);
