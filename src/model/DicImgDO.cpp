/*
 * Registers the image record's two fields and reads an image's bytes from a stream.
 */
#include "model/DicImgDO.h"

#include "core/Exception.h"

const TvqDOClassInfo& TDicImg::ClassInfo() {
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TDicImg>(QStringLiteral("TDicImg"), TvqDataObject::ClassInfo())
            .Add("IMG_CODE", &TDicImg::FImgCode)
            .Add("IMG", &TDicImg::FImg)
            .CheckIndexes({{"IMG_CODE", fiImgCode}, {"IMG", fiImg}});
    return info;
}

void TDicImg::SetImgFromStream(QIODevice& AStream) {
    if (!AStream.isOpen() && !AStream.open(QIODevice::ReadOnly))
        throw EvqError("Cannot read the image stream");
    // A sequential stream cannot seek, so it is read from its current position and left at its
    // end.
    if (!AStream.isSequential() && !AStream.seek(0))
        throw EvqError("Cannot rewind the image stream");
    QByteArray bytes = AStream.readAll();
    if (!AStream.isSequential())
        AStream.seek(0);
    SetImg(bytes);
}
