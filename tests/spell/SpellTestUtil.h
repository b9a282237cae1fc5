#pragma once

#include <QString>

#include <cstdlib>

// The small dictionaries of tests/data/spell: "small" (UTF-8, a couple of hundred English words
// and a few with apostrophes, hyphens, accents and mathematical letters) and "latin1" (SET
// ISO8859-1, with "été").
inline QString SpellFixture(const char* AName) {
    return QString::fromLocal8Bit(std::getenv("VQ_TEST_DATA")) + QStringLiteral("/spell/") +
           QString::fromLatin1(AName) + QStringLiteral(".dic");
}
