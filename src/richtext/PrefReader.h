#pragma once

#include <QString>

// Read access to the user's preferences by key; each getter returns ADefault when the key is not
// set. Implemented by the preferences of the knowledge model; tests pass a fake. Must be safe to
// call from the thread that builds a document.
class IPrefReader {
public:
    virtual ~IPrefReader() = default;
    virtual QString GetString(const QString& AKey, const QString& ADefault) const = 0;
    virtual int GetInt(const QString& AKey, int ADefault) const = 0;
    virtual bool GetBool(const QString& AKey, bool ADefault) const = 0;
    virtual quint32 GetUInt(const QString& AKey, quint32 ADefault) const = 0;
    virtual float GetSingle(const QString& /*AKey*/, float ADefault) const { return ADefault; }
};
