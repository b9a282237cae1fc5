#pragma once

// The small picture of a note in lists (result rows, the recent-notes bar): the note's stored
// picture stretched over the image, else a disc in the colour of its primary tag (smaller for a
// note that is a part of another), else nothing. Drawn at the screen's pixel density.
//
//   label->setPixmap(TImageVM::Instance().InitFromNote(QSize(32, 32), *note, devicePixelRatioF()));
//
// Pictures come from packages and synchronisation: one that does not decode counts as none.
// Results are cached by what they are drawn from (the picture's code, the colour, the note's
// kind, the size), so a changed note never gets a stale picture; the cache is bounded.

#include <QCache>
#include <QPixmap>
#include <QSize>

class TNote;

class TImageVM {
public:
    // Cache size, in kilobytes of pixels.
    static constexpr int CacheKB = 8 * 1024;

    TImageVM();
    static TImageVM& Instance();

    QPixmap InitFromNote(QSize ASize, TNote& ANote, qreal ADevicePixelRatio = 1.0);
    void ClearCache() { FCache.clear(); }
    int CachedCount() const { return int(FCache.count()); }

    // The drawing itself, without the cache. AColor 0: no disc.
    static QPixmap Draw(QSize ASize, const QByteArray& APicture, uint32_t AColor, bool AIsElement,
                        qreal ADpr);

private:
    QCache<QString, QPixmap> FCache;
};
