/*
 * Keeps a document's named paragraph styles as shared objects in a list, in creation or load
 * order, with a name index and a cache of derived fonts. Creating, clearing and loading call
 * BeforeChange before the table changes, and Add is the shared step that does no checks. Styles
 * are saved as a count and one fixed-field record each, then read back either merged into the
 * table (LoadFromStream) or as a full replacement (RestoreTable), with size, family, alignment and
 * separator forced into range on the way in.
 */
#include "richtext/RTStylesMgr.h"

#include "core/Exception.h"
#include "richtext/RTBinStream.h"

#include <cmath>

// Callers check that the name is free and call BeforeChange first; a duplicate here would leave
// two list entries with the index pointing at the later one.
TvqRTStylePtr TvqRTStylesMgr::Add(const QString& AName) {
    auto style = std::make_shared<TvqRTStyle>(AName);
    FStyles.push_back(style);
    FByName.insert(AName, style);
    return style;
}

TvqRTStylePtr TvqRTStylesMgr::CreateStyle(const QString& AName) {
    if (FByName.contains(AName))
        return nullptr;
    BeforeChange();
    return Add(AName);
}

TvqRTStylePtr TvqRTStylesMgr::AddStyleLike(const QString& AFamily, float ASize, TvqFontStyles AStyle,
                                           quint32 AColor, quint8 AAlign, quint8 ASeparator, bool AIndented,
                                           bool AShaded, const QString& AName, bool) {
    if (AFamily.isEmpty())
        throw EvqError(vqMsgInvalidFontFamily);
    // A name from NewStyleName is free by construction, so the duplicate check only rejects a name
    // the caller gave.
    const QString name = AName.isEmpty() ? NewStyleName() : AName;
    if (FByName.contains(name))
        return nullptr;
    BeforeChange();
    TvqRTStylePtr s = Add(name);
    s->Font = {AFamily, ASize, TvqFontStyles(AStyle & vqFontStylesAll)};
    s->Color = AColor;
    s->Align = AAlign;
    s->Separator = ASeparator;
    // Indented styles get a fixed 50-pixel indent; unshaded styles get 0xFFFFFFFF, which
    // TvqRTStyle treats as no background.
    s->Indent = AIndented ? 50 : 0;
    s->BackColor = AShaded ? 0xFFF0F0F0u : 0xFFFFFFFFu;
    return s;
}

QString TvqRTStylesMgr::NewStyleName() const {
    // Tries S0, S1, ... in turn; with S0 and S1 taken it returns S2.
    for (int n = 0;; ++n) {
        QString name = QLatin1Char('S') + QString::number(n);
        if (!FByName.contains(name))
            return name;
    }
}

void TvqRTStylesMgr::ClearAllStyles() {
    if (!FStyles.empty())
        BeforeChange();
    FStyles.clear();
    FByName.clear();
    FFontsCache.clear();
}

TvqRTFont TvqRTStylesMgr::GetStyledFont(const QString& AStyleName, int AFlag) const {
    // The key is name, dot and flag code, e.g. "N0.1"; entries are filled on first request and
    // emptied by ClearAllStyles and RestoreTable.
    const QString key = AStyleName + QLatin1Char('.') + QString::number(AFlag);
    auto it = FFontsCache.constFind(key);
    if (it != FFontsCache.constEnd())
        return *it;
    TvqRTFont font{vqDefaultFontFamily, vqDefaultFontSize, 0};
    if (TvqRTStylePtr s = StyleByName(AStyleName))
        font = s->Font;
    // The style's own font flags are replaced by the single decoded flag, and an unknown style
    // name falls back to the default family and size.
    font.Style = SingleFontStyleDecode(AFlag);
    FFontsCache.insert(key, font);
    return font;
}

int TvqRTStylesMgr::SingleFontStyleEncode(TvqFontStyles AStyles) {
    // Returns the lowest set flag index, so bold plus italic encodes as fsBold; an empty set gives
    // -1.
    for (int f = fsBold; f <= fsStrikeOut; ++f)
        if (AStyles & (1u << f))
            return f;
    return -1;
}

TvqFontStyles TvqRTStylesMgr::SingleFontStyleDecode(int ACode) {
    return ACode >= fsBold && ACode <= fsStrikeOut ? TvqFontStyles(1u << ACode) : TvqFontStyles(0);
}

TvqFontStyle TvqRTStylesMgr::SingleFontStyleExtract(TvqFontStyles AStyles) {
    const int code = SingleFontStyleEncode(AStyles);
    if (code < 0)
        throw EvqError(vqMsgFontStyleEmpty);
    return TvqFontStyle(code);
}

void TvqRTStylesMgr::SaveToStream(TvqBinWriter& W) const {
    W.WriteInt32(qint32(FStyles.size()));
    for (const TvqRTStylePtr& s : FStyles) {
        W.WriteString(s->StyleName);
        W.WriteString(s->Font.Family);
        W.WriteSingle(s->Font.Size);
        // Align and Separator are widened to four bytes each, the layout ReadStyleRecord expects
        // from version 5 on.
        W.WriteInt32(s->Font.Style);
        W.WriteUInt32(s->Color);
        W.WriteUInt32(s->Align);
        W.WriteUInt32(s->Separator);
        W.WriteInt32(s->Indent);
        W.WriteUInt32(s->BackColor);
    }
}

namespace {

// Style records of version 5 on hold every field.
constexpr int vqFullStyleRecordVersion = 5;

TvqRTStyle ReadStyleRecord(TvqBinReader& R, int AVersion) {
    TvqRTStyle rec;
    rec.StyleName = R.ReadString();
    rec.Font.Family = R.ReadString();
    rec.Font.Size = R.ReadSingle();
    rec.Font.Style = TvqFontStyles(quint32(R.ReadInt32()) & vqFontStylesAll);
    rec.Color = R.ReadUInt32();
    rec.Align = 0;
    rec.Separator = 0;
    rec.Indent = 0;
    rec.BackColor = 0;
    if (AVersion >= vqFullStyleRecordVersion) {
        const quint32 align = R.ReadUInt32();
        const quint32 sep = R.ReadUInt32();
        // Out-of-range stored values fall back to leading alignment and no separator.
        rec.Align = align <= taTrailing ? quint8(align) : quint8(taLeading);
        rec.Separator = sep <= pssDash ? quint8(sep) : quint8(pssNone);
        rec.Indent = R.ReadInt32();
        rec.BackColor = R.ReadUInt32();
    }
    // A size that cannot be drawn would break every layout of the paragraphs using the style.
    if (!std::isfinite(rec.Font.Size) || rec.Font.Size <= 0.0f)
        rec.Font.Size = vqDefaultFontSize;
    if (rec.Font.Family.isEmpty())
        rec.Font.Family = vqDefaultFontFamily;
    return rec;
}

} // namespace

void TvqRTStylesMgr::LoadFromStream(TvqBinReader& R, bool AOverwrite, int AVersion) {
    // Two strings of at least one byte, size, style set and colour; four more fields from version 5.
    const qint32 count = R.ReadCount(AVersion >= vqFullStyleRecordVersion ? 30 : 14);
    bool changed = false;
    for (qint32 i = 0; i < count; ++i) {
        const TvqRTStyle rec = ReadStyleRecord(R, AVersion);
        // An existing style is updated in place only when overwriting, so holders of the shared
        // pointer see the new look; otherwise the record is read and dropped.
        if (TvqRTStylePtr existing = StyleByName(rec.StyleName)) {
            if (AOverwrite) {
                BeforeChange();
                existing->Clone(rec);
                changed = true;
            }
            continue;
        }
        BeforeChange();
        Add(rec.StyleName)->Clone(rec);
    }
    // StylesChanged fires only when an existing style was overwritten; adding new styles alone
    // does not raise it.
    if (changed)
        StylesChanged();
}

void TvqRTStylesMgr::RestoreTable(TvqBinReader& R) {
    const qint32 count = R.ReadCount(30);
    std::vector<TvqRTStylePtr> styles;
    QHash<QString, TvqRTStylePtr> byName;
    for (qint32 i = 0; i < count; ++i) {
        const TvqRTStyle rec = ReadStyleRecord(R, vqFullStyleRecordVersion);
        // A style already known by name keeps its object and its current fields, so pointers held
        // elsewhere stay valid; the record fills only new styles, and styles absent from it leave
        // the table.
        TvqRTStylePtr s = StyleByName(rec.StyleName);
        if (!s) {
            s = std::make_shared<TvqRTStyle>(rec.StyleName);
            s->Clone(rec);
        }
        styles.push_back(s);
        byName.insert(rec.StyleName, s);
    }
    FStyles = std::move(styles);
    FByName = std::move(byName);
    FFontsCache.clear();
}
