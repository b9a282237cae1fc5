#pragma once

#include "richtext/RTTypes.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;

// An annotation over a character range of one paragraph. One subclass per kind; the kind's
// drawing is the editor control's business (DoDraw), the model only keeps the data.
class TvqRTMeta {
public:
    virtual ~TvqRTMeta() = default;

    TvqRTMetaType FMetaType = smtComment;
    bool FBackground = false; // drawn before the paragraph text
    bool FClickable = false;  // the editor reports clicks on it
    QList<QRectF> FMetric;    // on-screen rectangles, filled by the view; never stored
    QString FText;            // payload
    qint32 FPos = 0;
    qint32 FLength = 0;
    bool FPersistent = true; // only persistent metas are stored and copied

    bool Clickable() const { return FClickable && !FText.isEmpty(); }
    qint32 EndPos() const { return FPos + FLength; }
    // A new meta of the same class with the same type, text and range.
    std::unique_ptr<TvqRTMeta> Clone() const;

protected:
    TvqRTMeta(TvqRTMetaType AType, bool ABackground, bool AClickable, bool APersistent)
        : FMetaType(AType), FBackground(ABackground), FClickable(AClickable), FPersistent(APersistent) {}
};

#define VQ_RT_META_CLASS(Name, Type, Background, Clickable, Persistent)                                      \
    class Name : public TvqRTMeta {                                                                          \
    public:                                                                                                  \
        Name() : TvqRTMeta(Type, Background, Clickable, Persistent) {}                                       \
    };

VQ_RT_META_CLASS(TvqRTMetaComment, smtComment, false, true, true)
VQ_RT_META_CLASS(TvqRTMetaLink, smtLink, false, true, true)
VQ_RT_META_CLASS(TvqRTMetaURL, smtURL, false, true, true)
VQ_RT_META_CLASS(TvqRTMetaHighlight, smtHighlight, true, false, true)
VQ_RT_META_CLASS(TvqRTMetaError, smtError, false, true, false)
VQ_RT_META_CLASS(TvqRTMetaGreenHighlight, smtGreenHighlight, true, false, true)
VQ_RT_META_CLASS(TvqRTMetaPinkHighlight, smtPinkHighlight, true, false, true)
VQ_RT_META_CLASS(TvqRTMetaBlueHighlight, smtBlueHighlight, true, false, true)
VQ_RT_META_CLASS(TvqRTMetaInvisible, smtInvisible, true, false, true)
VQ_RT_META_CLASS(TvqRTMetaParaHeading, smtParaHeading, true, true, true)
VQ_RT_META_CLASS(TvqRTMetaSearchResult, smtSearchResult, true, false, false)

#undef VQ_RT_META_CLASS

inline constexpr char vqMsgUnknownMetaType[] = "Unknown meta type";

class TvqRTMetaFactory {
public:
    // Builds the class of AType; any type outside 0..10 raises "Unknown meta type". The paragraph
    // number is accepted and not kept.
    static std::unique_ptr<TvqRTMeta> Create(int AParaNo, int AType, qint32 APos, qint32 ALength,
                                             const QString& AText);
};

// A short name of a meta type for diagnostics and JSON ("comment", "link", ...).
const char* vqRTMetaTypeName(int AType);
