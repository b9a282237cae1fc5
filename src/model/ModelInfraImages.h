#pragma once

// IModelImages over the infrastructure manager's dictionary images: what the program passes to
// the note manager (TNoteMgr::SetImages). Each image set is saved at once.

#include "model/ResourceSvc.h"

class TInfraMgr;

class TInfraModelImages : public IModelImages {
public:
    explicit TInfraModelImages(TInfraMgr& AInfra) : FInfra(AInfra) {}
    QByteArray FindImage(const QString& ACode) override;
    void SetImage(const QString& ACode, const QByteArray& AData) override;

private:
    TInfraMgr& FInfra;
};
