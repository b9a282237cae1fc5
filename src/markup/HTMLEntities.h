#pragma once

#include <QStringView>

#include <cstddef>
#include <cstdint>

// One character entity reference of HTML 4.01: its name (case matters: "Agrave" and "agrave" are
// two entries) and the code point it stands for.
struct THTMLEntity {
    const char* EName;
    uint32_t ECode;
};

// The 252 character entity references of HTML 4.01, in the order of its three entity sets:
// Latin-1, symbols and Greek letters, special characters. "apos" is not among them.
inline constexpr std::size_t HTMLEntityCount = 252;
extern const THTMLEntity HTMLEntities[HTMLEntityCount];

// The entry named exactly AName, or nullptr. Thread-safe; the table is constant.
const THTMLEntity* FindHTMLEntity(QStringView AName);
