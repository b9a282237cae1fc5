/*
 * Converts data-object property values between TvqValue and QVariant according to the property
 * kind, and compares them. Integer kinds go through ToInt64, which accepts data-object pointers,
 * booleans, unsigned numbers, floating-point numbers and numeric strings. Flag and method lookups
 * by name go through small fixed tables searched without regard to case.
 */
#include "ui/vm/DOReflect.h"

#include <array>
#include <utility>

// An unknown name throws EvqError naming both the property and the class, instead of returning -1.
int TvqDOReflect::PropIndex(const TvqDOClassInfo& AClass, const QString& AName) {
    const int i = AClass.PropIndex(AName);
    if (i < 0)
        throw EvqError("Unknown property " + AName.toStdString() + " of " + AClass.ClassName().toStdString());
    return i;
}

QVariant TvqDOReflect::ToVariant(TvqPropKind AKind, const TvqValue& AValue) {
    switch (AKind) {
    case pkInteger:
    case pkChar:
        // Truncates to signed 32 bits, for example 0xFF000000 becomes -16777216.
        return QVariant(int(int32_t(VqValueToInt(AValue))));
    case pkInt64:
        return QVariant(qlonglong(VqValueToInt(AValue)));
    case pkFloat:
        return QVariant(VqValueToFloat(AValue));
    case pkBlob:
        return QVariant(VqValueToBlob(AValue));
    case pkString:
        break;
    }
    // pkString, and any kind not matched above, falls back to text.
    return QVariant(VqValueToText(AValue));
}

int64_t TvqDOReflect::ToInt64(const QVariant& AValue) {
    // A data object stands for its key; a null object gives 0.
    if (AValue.metaType() == QMetaType::fromType<TvqDataObjectPtr>()) {
        const auto obj = AValue.value<TvqDataObjectPtr>();
        return obj ? int64_t(obj->Key()) : 0;
    }
    switch (AValue.typeId()) {
    case QMetaType::Bool:
        return AValue.toBool() ? 1 : 0;
    case QMetaType::ULongLong:
        // An unsigned value above the int64 range wraps, for example the largest 64-bit unsigned
        // value becomes -1.
        return int64_t(AValue.toULongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
        return int64_t(AValue.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return int64_t(AValue.toDouble());
    case QMetaType::QString: {
        const QString text = AValue.toString().trimmed();
        bool ok = false;
        // A signed parse is tried first, then an unsigned one for values beyond the signed range.
        // Any other text, including an empty string, gives 0.
        const qlonglong v = text.toLongLong(&ok);
        if (ok)
            return v;
        const qulonglong u = text.toULongLong(&ok);
        return ok ? int64_t(u) : 0;
    }
    default:
        // Other types use QVariant's own conversion, which gives 0 when none exists.
        return AValue.toLongLong();
    }
}

TvqValue TvqDOReflect::FromVariant(TvqPropKind AKind, const QVariant& AValue) {
    switch (AKind) {
    case pkInteger:
    case pkChar:
    case pkInt64:
        // All integer kinds come back as 64 bits; the 32-bit narrowing happens only in ToVariant
        // and SameValue.
        return ToInt64(AValue);
    case pkFloat:
        return AValue.toDouble();
    case pkBlob:
        return AValue.toByteArray();
    case pkString:
        break;
    }
    return AValue.toString();
}

bool TvqDOReflect::SameValue(TvqPropKind AKind, const TvqValue& AObjValue, const QVariant& ACtrlValue) {
    switch (AKind) {
    case pkInteger:
    case pkChar:
        // A 32-bit property holds its value as signed 32 bits: 0xFF000000 and -16777216 are one.
        return int32_t(VqValueToInt(AObjValue)) == int32_t(ToInt64(ACtrlValue));
    case pkInt64:
        return VqValueToInt(AObjValue) == ToInt64(ACtrlValue);
    case pkFloat:
        // Floating-point values are compared exactly, with no tolerance.
        return VqValueToFloat(AObjValue) == ACtrlValue.toDouble();
    case pkBlob:
        return VqValueToBlob(AObjValue) == ACtrlValue.toByteArray();
    case pkString:
        break;
    }
    return VqValueToText(AObjValue) == ACtrlValue.toString();
}

namespace {

template <class F>
struct TNamed {
    const char* Name;
    F Fn;
};

const std::array<TNamed<TvqDOReflect::TFlag>, 5> CFlags = {{
    {"IsSystem",
     [](const TvqDataObject& AObj) {
         return AObj.IsSystem();
     }},
    {"IsHidden",
     [](const TvqDataObject& AObj) {
         return AObj.IsHidden();
     }},
    {"IsProtected",
     [](const TvqDataObject& AObj) {
         return AObj.IsProtected();
     }},
    {"IsInactive",
     [](const TvqDataObject& AObj) {
         return AObj.IsInactive();
     }},
    {"IsDeleted",
     [](const TvqDataObject& AObj) {
         return AObj.IsDeleted();
     }},
}};

const std::array<TNamed<TvqDOReflect::TMethod>, 2> CMethods = {{
    {"SaveImmediate",
     [](TvqDataObject& AObj) {
         AObj.SaveImmediate();
     }},
    {"Save",
     [](TvqDataObject& AObj) {
         // Calls Save with false.
         AObj.Save(false);
     }},
}};

// Returns the first entry whose name matches without regard to case, so "save" finds Save, or null
// when there is no match.
template <class F, std::size_t N>
F Find(const std::array<TNamed<F>, N>& ATable, const QString& AName) {
    for (const auto& e : ATable)
        if (AName.compare(QLatin1String(e.Name), Qt::CaseInsensitive) == 0)
            return e.Fn;
    return nullptr;
}

} // namespace

TvqDOReflect::TFlag TvqDOReflect::FindFlag(const QString& AName) {
    return Find(CFlags, AName);
}

TvqDOReflect::TMethod TvqDOReflect::FindMethod(const QString& AName) {
    return Find(CMethods, AName);
}
