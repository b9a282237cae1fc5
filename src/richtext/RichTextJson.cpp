/*
 * Serialises a document into an insertion-ordered JSON tree: document settings, then one object
 * per style, then one per paragraph with its text, style name, a fields object, runs and metas.
 * Text goes through toStdString, so it is UTF-8. Font styles appear as arrays of flag names, while
 * a run carries a single name.
 */
#include "richtext/RichTextJson.h"

#include "richtext/RichText.h"

using json = nlohmann::ordered_json;

namespace {

std::string S(const QString& AText) {
    return AText.toStdString();
}

json FontStyles(TvqFontStyles AStyles) {
    static const char* const names[] = {"bold", "italic", "underline", "strikeOut"};
    json a = json::array();
    // Each flag from fsBold to fsStrikeOut whose bit 1 << f is set adds names[f]. The array is
    // indexed by the flag's value, and an empty set gives an empty array.
    for (int f = fsBold; f <= fsStrikeOut; ++f)
        if (AStyles & (1u << f))
            a.push_back(names[f]);
    return a;
}

} // namespace

nlohmann::ordered_json VqRichTextToJson(const TvqRichText& D) {
    // A run's name is looked up directly by its Flag value.
    static const char* const flagNames[] = {"bold", "italic", "underline", "strikeOut"};
    json doc;
    doc["attr"] = D.Attr();
    doc["columnLayout"] = D.ColumnLayout();
    doc["columnWidth"] = D.ColumnWidth();
    doc["columnFontSize"] = D.ColumnFontSize();

    json styles = json::array();
    for (const TvqRTStylePtr& s : D.StyleMgr().Styles()) {
        json j;
        j["name"] = S(s->StyleName);
        j["family"] = S(s->Font.Family);
        // The size is written as a double so fractional point sizes survive.
        j["size"] = double(s->Font.Size);
        j["fontStyle"] = FontStyles(s->Font.Style);
        j["color"] = s->Color;
        j["align"] = s->Align;
        j["separator"] = s->Separator;
        j["indent"] = s->Indent;
        j["backColor"] = s->BackColor;
        styles.push_back(std::move(j));
    }
    doc["styles"] = std::move(styles);

    json paras = json::array();
    for (int i = 0; i < D.ParaCount(); ++i) {
        const TvqRTPara* p = D.GetPara(i);
        json j;
        j["text"] = S(p->GetText());
        j["style"] = S(p->StyleName());
        json f;
        f["paraType"] = int(p->ParaType());
        f["attr"] = p->Attr();
        f["title"] = S(p->ParaTitle());
        f["align"] = p->Alignment();
        f["separator"] = int(p->SeparatorStyle());
        f["weight"] = int(p->IndexWeight());
        f["backText"] = S(p->BackgroundText());
        f["contentType"] = p->ContentType();
        f["indent"] = p->Indent();
        f["backColor"] = p->BackColor();
        f["extContent"] = p->ExtendedContent();
        f["extIndex"] = p->ExtendedIndex();
        f["extNote"] = S(p->ExtendedNote());
        j["fields"] = std::move(f);
        json runs = json::array();
        for (const TvqRTRun& r : p->Runs())
            runs.push_back(json{{"pos", r.Pos}, {"length", r.Length}, {"style", flagNames[r.Flag]}});
        j["runs"] = std::move(runs);
        json metas = json::array();
        for (int m = 0; m < p->MetaCount(); ++m) {
            const TvqRTMeta* meta = p->GetMeta(m);
            // Each meta carries both its numeric type and vqRTMetaTypeName's name for it.
            metas.push_back(json{{"type", int(meta->FMetaType)},
                                 {"kind", vqRTMetaTypeName(meta->FMetaType)},
                                 {"pos", meta->FPos},
                                 {"length", meta->FLength},
                                 {"text", S(meta->FText)}});
        }
        j["metas"] = std::move(metas);
        paras.push_back(std::move(j));
    }
    doc["paragraphs"] = std::move(paras);
    return doc;
}
