/*
 * Wraps a QClipboard. Writes collect in FPending, and each write publishes all of them again as
 * one new QMimeData. Reads go straight to the clipboard's current data, so they may return another
 * program's copy.
 */
#include "richtext/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>

namespace {

const QString vqMimePlain = QStringLiteral("text/plain");
const QString vqMimeHTML = QStringLiteral("text/html");

} // namespace

TvqQtClipboard::TvqQtClipboard(QClipboard* AClipboard)
    : FClipboard(AClipboard ? AClipboard : QGuiApplication::clipboard()) {}

QByteArray TvqQtClipboard::PlatformLineEnds(const QByteArray& AUtf8) {
    QByteArray text = AUtf8;
    // CR LF is replaced first so it becomes one LF rather than two, then lone CRs become LF;
    // "a\r\nb\rc" gives "a\nb\nc", and on Windows "a\r\nb\r\nc".
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
#ifdef Q_OS_WIN
    text.replace("\n", "\r\n");
#endif
    return text;
}

QByteArray TvqQtClipboard::HTMLAsUtf8(const QByteArray& ABytes) {
    const auto bom = QStringConverter::encodingForData(ABytes);
    if (!bom || *bom == QStringConverter::Utf8) {
        // A UTF-8 byte-order mark is dropped, so callers get bare UTF-8.
        if (ABytes.startsWith("\xEF\xBB\xBF"))
            return ABytes.mid(3);
        return ABytes;
    }
    QStringDecoder decoder(*bom);
    const QString text = decoder(ABytes);
    return text.toUtf8();
}

void TvqQtClipboard::Publish() {
    auto* data = new QMimeData;
    for (auto it = FPending.constBegin(); it != FPending.constEnd(); ++it)
        data->setData(it.key(), it.value());
    FClipboard->setMimeData(data); // the clipboard owns it
}

void TvqQtClipboard::SetData(const QString& AMimeType, const QByteArray& AData) {
    FPending.insert(AMimeType, AMimeType == vqMimePlain ? PlatformLineEnds(AData) : AData);
    Publish();
}

QByteArray TvqQtClipboard::GetData(const QString& AMimeType) const {
    const QMimeData* data = FClipboard->mimeData();
    if (!data || !data->hasFormat(AMimeType))
        return QByteArray();
    const QByteArray bytes = data->data(AMimeType);
    return AMimeType == vqMimeHTML ? HTMLAsUtf8(bytes) : bytes;
}

bool TvqQtClipboard::HasData(const QString& AMimeType) const {
    const QMimeData* data = FClipboard->mimeData();
    return data && data->hasFormat(AMimeType);
}

QStringList TvqQtClipboard::Formats() const {
    const QMimeData* data = FClipboard->mimeData();
    return data ? data->formats() : QStringList();
}

void TvqQtClipboard::Clear() {
    // Dropping the pending flavours keeps an earlier copy's types out of the next publish.
    FPending.clear();
    FClipboard->clear();
}
