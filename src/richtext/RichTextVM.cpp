/*
 * Keeps a locked list of registered documents and rewrites their preset styles from preferences.
 * For each preset n (1-based), it reads "Editor.<Field>.<n>", falls back to the built-in default
 * when no preferences object is set or a value is out of range, and writes the result into the
 * existing style in place. H0 is always reset to fixed values. Then StylesChanged and Refresh run,
 * so every paragraph picks up the new look.
 */
#include "richtext/RichTextVM.h"

#include "richtext/RichText.h"

#include <algorithm>

namespace {

// Style is 0 for none, else the flag plus 1. Indent turns into 50 or 0, and Highlight picks the
// back colour.
struct TPresetDefaults {
    const char* Name;
    const char* Family;
    int Size;
    int Style; // 0 none, else 1 + flag bit
    int Align;
    int Line;
    bool Indent;
    bool Highlight;
};

constexpr TPresetDefaults vqPresets[] = {
    {"H1", "Segoe UI", 20, 1, 0, 0, false, false},  {"H2", "Segoe UI", 16, 0, 1, 1, false, false},
    {"N0", "Segoe UI", 14, 0, 1, 0, false, false},  {"N1", "Segoe UI", 11, 2, 1, 0, false, false},
    {"C1", "Courier New", 14, 0, 1, 0, true, true},
};

// For example, Key("Font", 3) gives "Editor.Font.3".
QString Key(const char* APrefix, int AIndex) {
    return QStringLiteral("Editor.") + QLatin1String(APrefix) + QLatin1Char('.') + QString::number(AIndex);
}

// A preset style's values; written into an existing style in place so that paragraphs holding
// it take the new look and no reference to it goes stale.
void SetPreset(TvqRTStylesMgr& AMgr, const TvqRTStyle& AValues) {
    if (TvqRTStylePtr s = AMgr.StyleByName(AValues.StyleName))
        s->Clone(AValues);
    else
        AMgr.CreateStyle(AValues.StyleName)->Clone(AValues);
}

} // namespace

void TRichTextVM::RegisterEditor(TvqRichText* ADocument) {
    // Null and already registered documents are ignored.
    std::lock_guard lock(FLock);
    if (ADocument && std::find(FEditors.begin(), FEditors.end(), ADocument) == FEditors.end())
        FEditors.push_back(ADocument);
}

void TRichTextVM::UnregisterEditor(TvqRichText* ADocument) {
    std::lock_guard lock(FLock);
    std::erase(FEditors, ADocument);
}

void TRichTextVM::RefreshDefaultFontsFromPrefs(const QList<TvqRichText*>* ADocuments) {
    std::vector<TvqRichText*> docs;
    if (ADocuments) {
        // A given list is used as is; otherwise the registry is copied under the lock, so the lock
        // is not held while documents refresh.
        docs.assign(ADocuments->begin(), ADocuments->end());
    } else {
        std::lock_guard lock(FLock);
        docs = FEditors;
    }
    for (TvqRichText* doc : docs) {
        try {
            RefreshDefaultFontsForEditor(doc);
        } catch (...) {
            // One broken editor must not keep the others from the new presets.
        }
    }
}

void TRichTextVM::RefreshDefaultFontsForEditor(TvqRichText* ADocument) const {
    if (!ADocument)
        return;
    TvqRTStylesMgr& mgr = ADocument->StyleMgr();
    for (int i = 0; i < int(std::size(vqPresets)); ++i) {
        const TPresetDefaults& d = vqPresets[i];
        const int n = i + 1;
        const QString defFamily = QLatin1String(d.Family);
        TvqRTStyle s(QLatin1String(d.Name));
        s.Font.Family = FPrefs ? FPrefs->GetString(Key("Font", n), defFamily) : defFamily;
        if (s.Font.Family.trimmed().isEmpty())
            s.Font.Family = defFamily; // a style without a family could not be drawn
        const int size = FPrefs ? FPrefs->GetInt(Key("Size", n), d.Size) : d.Size;
        // A size of 0 or less falls back to the preset's size.
        s.Font.Size = float(size > 0 ? size : d.Size);
        const int style = FPrefs ? FPrefs->GetInt(Key("Style", n), d.Style) : d.Style;
        // Values 1..4 set the bit of flag value - 1, so 2 sets TvqFontStyle(1). Anything else
        // means no font style.
        s.Font.Style = style >= 1 && style <= 4 ? vqFontStyleBit(TvqFontStyle(style - 1)) : TvqFontStyles(0);
        s.Color = vqDefaultFontColor;
        const int align = FPrefs ? FPrefs->GetInt(Key("Align", n), d.Align) : d.Align;
        // Alignment and separator values outside their enum ranges fall back to the preset's own
        // value.
        s.Align = quint8(align >= taCenter && align <= taTrailing ? align : d.Align);
        const int line = FPrefs ? FPrefs->GetInt(Key("Line", n), d.Line) : d.Line;
        s.Separator = quint8(line >= pssNone && line <= pssDash ? line : d.Line);
        s.Indent = (FPrefs ? FPrefs->GetBool(Key("Indent", n), d.Indent) : d.Indent) ? 50 : 0;
        s.BackColor = (FPrefs ? FPrefs->GetBool(Key("Highlight", n), d.Highlight) : d.Highlight)
                          ? 0xFFF0F0F0u
                          : 0xFFFFFFFFu;
        SetPreset(mgr, s);
    }
    // H0 does not read preferences: bold default family at 12 with fixed colours.
    TvqRTStyle h0(QStringLiteral("H0"));
    h0.Font = {vqDefaultFontFamily, 12.0f, vqFontStyleBit(fsBold)};
    h0.Color = 0xFFFFFFFFu;
    h0.Align = taLeading;
    h0.Separator = pssNone;
    h0.Indent = 0;
    h0.BackColor = 0xFFFFFFFFu;
    SetPreset(mgr, h0);
    // StylesChanged runs once, after all presets are written, and then the document refreshes.
    mgr.StylesChanged();
    ADocument->Refresh();
}

QList<TvqRTPara*> TRichTextVM::ExtractParasByStyle(const TvqRichText& ADocument, const QString& AStyleName,
                                                   int AFirst, int ALast) {
    QList<TvqRTPara*> list;
    const int count = ADocument.ParaCount();
    // A negative AFirst starts at 0, and a negative ALast means the last paragraph. ALast is
    // clamped to the count, so an empty document gives an empty list. The list holds the
    // document's own paragraph pointers.
    const int first = AFirst < 0 ? 0 : AFirst;
    const int last = ALast < 0 ? count - 1 : std::min(ALast, count - 1);
    for (int i = first; i <= last; ++i) {
        TvqRTPara* p = ADocument.GetPara(i);
        if (p && p->StyleName() == AStyleName)
            list.append(p);
    }
    return list;
}
