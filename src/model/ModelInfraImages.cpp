/*
 * Adapts the manager's image calls to IModelImages. A missing or empty image reads as an empty
 * array, and each write is saved at once.
 */
#include "model/ModelInfraImages.h"

#include "model/DicImgDO.h"
#include "model/InfraCT.h"

QByteArray TInfraModelImages::FindImage(const QString& ACode) {
    bool empty = true;
    auto img = FInfra.FindImageForKey(ACode, &empty);
    return img && !empty ? img->Img() : QByteArray();
}

void TInfraModelImages::SetImage(const QString& ACode, const QByteArray& AData) {
    FInfra.SetImageForKey(ACode, AData);
    FInfra.SaveTransaction();
}
