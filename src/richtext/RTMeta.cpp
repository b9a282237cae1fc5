/*
 * Creates annotation objects by type code and copies them. Create picks the subclass whose
 * constructor fixes the background, clickable and persistent flags, then fills in range and
 * payload; Clone goes back through Create, so a copy is always of the same subclass.
 */
#include "richtext/RTMeta.h"

#include "core/Exception.h"

// Only type, range and text reach the copy. The flags are rebuilt by the subclass constructor, and
// FMetric starts empty, so on-screen rectangles must be measured again for the clone.
std::unique_ptr<TvqRTMeta> TvqRTMeta::Clone() const {
    auto m = TvqRTMetaFactory::Create(-1, FMetaType, FPos, FLength, FText);
    return m;
}

// The first argument is unnamed and never read. Each accepted code maps to one subclass; for
// example smtLink yields TvqRTMetaLink, which its constructor makes clickable and persistent.
std::unique_ptr<TvqRTMeta> TvqRTMetaFactory::Create(int, int AType, qint32 APos, qint32 ALength,
                                                    const QString& AText) {
    std::unique_ptr<TvqRTMeta> m;
    switch (AType) {
    case smtComment:
        m = std::make_unique<TvqRTMetaComment>();
        break;
    case smtLink:
        m = std::make_unique<TvqRTMetaLink>();
        break;
    case smtURL:
        m = std::make_unique<TvqRTMetaURL>();
        break;
    case smtHighlight:
        m = std::make_unique<TvqRTMetaHighlight>();
        break;
    case smtError:
        m = std::make_unique<TvqRTMetaError>();
        break;
    case smtGreenHighlight:
        m = std::make_unique<TvqRTMetaGreenHighlight>();
        break;
    case smtPinkHighlight:
        m = std::make_unique<TvqRTMetaPinkHighlight>();
        break;
    case smtBlueHighlight:
        m = std::make_unique<TvqRTMetaBlueHighlight>();
        break;
    case smtInvisible:
        m = std::make_unique<TvqRTMetaInvisible>();
        break;
    case smtParaHeading:
        m = std::make_unique<TvqRTMetaParaHeading>();
        break;
    case smtSearchResult:
        m = std::make_unique<TvqRTMetaSearchResult>();
        break;
    // Any other code, negative ones included, throws before range or text are set, so no partly
    // filled meta is returned.
    default:
        throw EvqError(vqMsgUnknownMetaType);
    }
    m->FPos = APos;
    m->FLength = ALength;
    m->FText = AText;
    return m;
}

// Entry i names type code i, so the list must keep the codes' order; codes outside the table give
// "unknown" instead of reading past it.
const char* vqRTMetaTypeName(int AType) {
    static const char* const names[vqRTMetaTypeCount] = {
        "comment",       "link",          "url",       "highlight",   "error",       "greenHighlight",
        "pinkHighlight", "blueHighlight", "invisible", "paraHeading", "searchResult"};
    return AType >= 0 && AType < vqRTMetaTypeCount ? names[AType] : "unknown";
}
