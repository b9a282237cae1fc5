#pragma once

#include "richtext/ClipboardBackend.h"

#include <QMap>

class QClipboard;

// The system clipboard (QClipboard) as a document's clipboard backend. Every flavour of one copy
// travels in one QMimeData: each SetData after a Clear publishes the whole set again, so other
// programs never see a copy with some of its flavours missing. HTML comes back as UTF-8 whatever
// its source wrote (browsers on X11 offer UTF-16 with a byte-order mark); plain text is written
// with this platform's line ends.
class TvqQtClipboard : public IvqClipboardBackend {
public:
    // AClipboard: the application's clipboard when null.
    explicit TvqQtClipboard(QClipboard* AClipboard = nullptr);

    void SetData(const QString& AMimeType, const QByteArray& AData) override;
    QByteArray GetData(const QString& AMimeType) const override;
    bool HasData(const QString& AMimeType) const override;
    QStringList Formats() const override;
    void Clear() override;

    // Plain text with the line ends of the platform (CR LF on Windows, LF elsewhere).
    static QByteArray PlatformLineEnds(const QByteArray& AUtf8);
    // HTML bytes as UTF-8: a byte-order mark decides the source encoding, else it is UTF-8 already.
    static QByteArray HTMLAsUtf8(const QByteArray& ABytes);

private:
    void Publish();

    QClipboard* FClipboard;
    QMap<QString, QByteArray> FPending; // the flavours of the copy being put
};
