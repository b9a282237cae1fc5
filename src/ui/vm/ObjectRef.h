#pragma once

#include "persistence/DataObjectDO.h"

#include <QObject>

#include <memory>

// The holder of a view's current data object (the tag being edited, the note on screen). Bindings
// follow the holder, not one object, so one binding serves the view as it moves from object to
// object; TvqBindManager::SetInstance switches it.
//
// The class, when given, lets bindings check their property names when they are made, before any
// object is there.
class TvqObjectRef : public QObject {
    Q_OBJECT
public:
    explicit TvqObjectRef(const TvqDOClassInfo* AClass = nullptr, QObject* AParent = nullptr)
        : QObject(AParent), FClass(AClass) {}

    const TvqDataObjectPtr& Get() const { return FObj; }
    template <class T>
    std::shared_ptr<T> As() const {
        return std::dynamic_pointer_cast<T>(FObj);
    }
    // Only stores the object; views switch through TvqBindManager::SetInstance so that what the
    // user is typing reaches the old object first and the bound controls show the new one.
    void Set(TvqDataObjectPtr AObj) { FObj = std::move(AObj); }
    bool IsNull() const { return !FObj; }

    // The class named at construction, else the current object's, else null.
    const TvqDOClassInfo* ObjClass() const {
        return FClass ? FClass : (FObj ? &FObj->GetClassInfo() : nullptr);
    }

private:
    const TvqDOClassInfo* FClass;
    TvqDataObjectPtr FObj;
};
