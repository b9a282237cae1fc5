#pragma once

#include "richtext/RTTypes.h"

#include <QString>

// A font as the model knows it: no platform font object, so documents can live on any thread.
struct TvqRTFont {
    QString Family;
    float Size = 12.0f; // pixels
    TvqFontStyles Style = 0;

    bool operator==(const TvqRTFont&) const = default;
};

inline const QString vqDefaultFontFamily = QStringLiteral("Segoe UI");
constexpr float vqDefaultFontSize = 12.0f;
constexpr quint32 vqDefaultFontColor = 0xFF000000u;

// A named paragraph style.
class TvqRTStyle {
public:
    QString StyleName;
    TvqRTFont Font{vqDefaultFontFamily, vqDefaultFontSize, 0};
    quint32 Color = vqDefaultFontColor; // ARGB
    quint8 Align = taLeading;           // TvqTextAlign
    quint8 Separator = pssNone;         // TvqParaSeparatorStyle
    qint32 Indent = 0;                  // pixels
    quint32 BackColor = 0;              // ARGB; 0 and 0xFFFFFFFF mean none

    TvqRTStyle() = default;
    explicit TvqRTStyle(const QString& AName) : StyleName(AName) {}

    // Copies every field of ASource into this style.
    void Clone(const TvqRTStyle& ASource) { *this = ASource; }
    // A description for diagnostics: "N0 (Segoe UI,14px,[Bold ],#FF000000)".
    QString ToString() const;
};

// Describes a character style while text is imported.
struct RStyleInfo {
    QString Text;
    qint32 HeadingLevel = 0; // 0 = not a heading
    bool StyleBold = false;
    bool StyleItalic = false;
    bool StyleUnderline = false;
    bool StyleStrikeOut = false;
    quint32 Color = vqDefaultFontColor;

    void InitFromStyle(const TvqRTStyle& AStyle);
    TvqFontStyles Style() const;
};
