/*
 * Keeps one byte block per MIME type in a map. Every SetData and Clear adds one to the change
 * count, even when the stored content stays the same.
 */
#include "richtext/MemClipboard.h"

void TvqMemClipboard::SetData(const QString& AMimeType, const QByteArray& AData) {
    FData.insert(AMimeType, AData);
    ++FChanges;
}

QByteArray TvqMemClipboard::GetData(const QString& AMimeType) const {
    return FData.value(AMimeType);
}

bool TvqMemClipboard::HasData(const QString& AMimeType) const {
    return FData.contains(AMimeType);
}

QStringList TvqMemClipboard::Formats() const {
    return FData.keys();
}

void TvqMemClipboard::Clear() {
    FData.clear();
    ++FChanges;
}
