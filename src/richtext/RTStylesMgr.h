#pragma once

#include "richtext/RTStyle.h"

#include <QHash>

#include <functional>
#include <memory>
#include <vector>

class TvqBinReader;
class TvqBinWriter;

using TvqRTStylePtr = std::shared_ptr<TvqRTStyle>;

inline constexpr char vqMsgInvalidFontFamily[] = "Invalid font family";
inline constexpr char vqMsgFontStyleEmpty[] = "Font style is empty";

// The paragraph styles of one document, by name. Styles keep their insertion order, which is the
// order they are written in, so the same document always gives the same bytes. Paragraphs share
// the style objects; a refresh of the presets updates them in place.
class TvqRTStylesMgr {
public:
    TvqRTStylePtr StyleByName(const QString& AName) const { return FByName.value(AName); }
    // A new style with default values under AName, or null when the name is taken.
    TvqRTStylePtr CreateStyle(const QString& AName);
    // A new style with these values, or null when a style of that name exists. An empty family
    // raises "Invalid font family"; an empty name takes NewStyleName(). AFlag is not used.
    TvqRTStylePtr AddStyleLike(const QString& AFamily, float ASize, TvqFontStyles AStyle, quint32 AColor,
                               quint8 AAlign, quint8 ASeparator, bool AIndented, bool AShaded,
                               const QString& AName, bool AFlag = false);
    // "S" followed by the smallest number not yet taken.
    QString NewStyleName() const;
    void ClearAllStyles();
    // Call after changing a style in place: drops the derived fonts.
    void StylesChanged() { FFontsCache.clear(); }

    const std::vector<TvqRTStylePtr>& Styles() const { return FStyles; }
    int Count() const { return int(FStyles.size()); }

    // The style's font with exactly the one flag AFlag (0..3); built on first use.
    TvqRTFont GetStyledFont(const QString& AStyleName, int AFlag) const;

    // Single-style code of a set: its first flag in the order bold, italic, underline, strike-out;
    // -1 for the empty set.
    static int SingleFontStyleEncode(TvqFontStyles AStyles);
    // The set holding the flag of a code 0..3; the empty set for any other code.
    static TvqFontStyles SingleFontStyleDecode(int ACode);
    // The first flag of a set; raises "Font style is empty" for the empty set.
    static TvqFontStyle SingleFontStyleExtract(TvqFontStyles AStyles);

    void SaveToStream(TvqBinWriter& AWriter) const;
    // Reads a style table. A record whose name the table holds is dropped unless AOverwrite is set
    // (the presets win over the copies stored in bodies).
    void LoadFromStream(TvqBinReader& AReader, bool AOverwrite, int AVersion);
    // Makes the table hold exactly the styles of a table written by SaveToStream, in its order:
    // styles it lacks are dropped, missing ones are created with the stored values, and the ones both
    // hold keep their objects and values (presets refreshed since then stay). Undo uses it.
    void RestoreTable(TvqBinReader& AReader);

    // Called before the table gains, loses or rewrites a style (the owning document records it).
    std::function<void()> OnBeforeChange;

private:
    void BeforeChange() const {
        if (OnBeforeChange)
            OnBeforeChange();
    }
    TvqRTStylePtr Add(const QString& AName);

    std::vector<TvqRTStylePtr> FStyles;
    QHash<QString, TvqRTStylePtr> FByName;
    mutable QHash<QString, TvqRTFont> FFontsCache;
};
