#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The clipboard a document copies to and pastes from: blocks of bytes under MIME types. The
// editor control plugs in the system clipboard; tests and vqnotes-cli use TvqMemClipboard. Setting
// a type adds it to what the clipboard holds (or replaces that type's block); Clear drops them all,
// so a copy is Clear followed by one SetData per flavour.
class IvqClipboardBackend {
public:
    virtual ~IvqClipboardBackend() = default;
    virtual void SetData(const QString& AMimeType, const QByteArray& AData) = 0;
    // The block under that type, or an empty array when there is none.
    virtual QByteArray GetData(const QString& AMimeType) const = 0;
    virtual bool HasData(const QString& AMimeType) const = 0;
    virtual QStringList Formats() const = 0;
    virtual void Clear() = 0;
};
