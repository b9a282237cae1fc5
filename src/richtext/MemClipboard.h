#pragma once

#include "richtext/ClipboardBackend.h"

#include <QMap>

// A clipboard held in memory: what tests and vqnotes-cli copy to and paste from. Counts the
// changes, so a test can tell that a command left the clipboard alone.
class TvqMemClipboard : public IvqClipboardBackend {
public:
    void SetData(const QString& AMimeType, const QByteArray& AData) override;
    QByteArray GetData(const QString& AMimeType) const override;
    bool HasData(const QString& AMimeType) const override;
    QStringList Formats() const override;
    void Clear() override;

    // Clear and SetData calls so far.
    int ChangeCount() const { return FChanges; }

private:
    QMap<QString, QByteArray> FData;
    int FChanges = 0;
};
