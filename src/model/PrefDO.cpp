/*
 * Describes TPref's three columns once for the persistence layer, checking that the code and
 * attribute columns match their field indexes.
 */
#include "model/PrefDO.h"

const TvqDOClassInfo& TPref::ClassInfo() {
    static const TvqDOClassInfo info =
        TvqDOClassInfo::Derive<TPref>(QStringLiteral("TPref"), TvqDataObject::ClassInfo())
            .Add("PREF_CODE", &TPref::FPrefCode)
            .Add("PREF_VALUE", &TPref::FPrefValue)
            .Add("PREF_ATTR", &TPref::FPrefAttr)
            .CheckIndexes({{"PREF_CODE", fiPrefCode}, {"PREF_ATTR", fiPrefAttr}});
    return info;
}
