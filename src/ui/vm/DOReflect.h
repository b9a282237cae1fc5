#pragma once

// Data-object properties reached by name and carried as QVariant, for code that links objects to
// controls (bindings) without knowing their classes.
//
// Values compare as the property's kind asks: integer properties (attributes, colours, 64-bit
// keys) as 64-bit integers, so a key above 2^53 never rounds; text as text, numbers as numbers,
// blobs as bytes; a control value that holds a data object compares by identity, that is by key.
// A text that does not parse as a number reads as 0, as stored preferences do.

#include "persistence/DataObjectDO.h"

#include <QMetaType>
#include <QVariant>

#include <functional>

Q_DECLARE_METATYPE(TvqDataObjectPtr)

class TvqDOReflect {
public:
    // The index of a property; raises when the class has no property of that name.
    static int PropIndex(const TvqDOClassInfo& AClass, const QString& AName);

    static QVariant ToVariant(TvqPropKind AKind, const TvqValue& AValue);
    static TvqValue FromVariant(TvqPropKind AKind, const QVariant& AValue);
    static bool SameValue(TvqPropKind AKind, const TvqValue& AObjValue, const QVariant& ACtrlValue);
    // The 64-bit value of a variant: booleans 0/1, unsigned values bit for bit, a data object its
    // key, text parsed (0 when it does not parse).
    static int64_t ToInt64(const QVariant& AValue);

    // The few boolean states and parameterless operations of every data object that can be named
    // at run time ("IsSystem", "IsHidden", "IsProtected", "IsInactive", "IsDeleted"; "SaveImmediate",
    // "Save"). Names compare without case. Null when unknown.
    using TFlag = bool (*)(const TvqDataObject&);
    using TMethod = void (*)(TvqDataObject&);
    static TFlag FindFlag(const QString& AName);
    static TMethod FindMethod(const QString& AName);
};
