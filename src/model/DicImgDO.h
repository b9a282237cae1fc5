#pragma once

// TDicImg: a small picture kept in the database under a text key (table "DICIMG"): note
// thumbnails, author pictures. Reached through TInfraMgr::FindImageForKey / SetImageForKey.

#include "persistence/CollectionDO.h"

#include <QIODevice>

class TDicImg : public TvqDataObject {
public:
    VQ_DO_CLASS(TDicImg)
    enum : int { fiImgCode = 1, fiImg };

    QString ImgCode() const { return FImgCode; }
    void SetImgCode(const QString& AValue) { SetPropValue(fiImgCode, AValue); }
    // The image bytes. The object keeps its own copy.
    const QByteArray& Img() { return FImg; }
    void SetImg(const QByteArray& AValue) { SetField(FImg, AValue, fiImg); }
    // Copies the whole content of the stream (from its start, whatever its position) and leaves
    // the stream at position 0.
    void SetImgFromStream(QIODevice& AStream);
    bool IsEmptyImage() const { return FImg.isEmpty(); }

private:
    QString FImgCode;
    QByteArray FImg;
};

using TDicImgPtr = std::shared_ptr<TDicImg>;
using TDicImgColl = TvqDOCollection;
