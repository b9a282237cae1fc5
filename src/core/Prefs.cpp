#include "core/Prefs.h"

#include <algorithm>

namespace {

// The stored text of AKey, or nothing when the key is not set.
bool Stored(const IPrefReader& AReader, const QString& AKey, QString& AText) {
    // A default no stored value can equal tells "not set" apart from any text.
    static const QString unset = QStringLiteral("\x01unset");
    AText = AReader.GetString(AKey, unset);
    return AText != unset;
}

} // namespace

int IPrefReader::GetInt(const QString& AKey, int ADefault) const {
    QString text;
    return Stored(*this, AKey, text) ? text.trimmed().toInt() : ADefault;
}

bool IPrefReader::GetBool(const QString& AKey, bool ADefault) const {
    QString text;
    return Stored(*this, AKey, text) ? text == QLatin1String("Y") : ADefault;
}

quint32 IPrefReader::GetUInt(const QString& AKey, quint32 ADefault) const {
    QString text;
    return Stored(*this, AKey, text) ? quint32(text.trimmed().toLongLong()) : ADefault;
}

void TMemPrefStore::AddToMRU(const QString& AList, uint64_t AKey) {
    auto& l = FMRU[AList];
    std::erase(l, AKey);
    l.insert(l.begin(), AKey);
}
