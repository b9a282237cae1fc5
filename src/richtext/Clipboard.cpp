/*
 * Maps clipboard format names to numbers and MIME types, registering each new name on first use,
 * and moves bytes or text through the backend under that type. Every setter and getter goes
 * through MimeType first, so a name is registered or refused before the backend is touched. Text
 * under a "text/" type is written as UTF-8; under any other type it is written as UTF-16LE ending
 * in a NUL, and DecodeText reads both back.
 */
#include "richtext/Clipboard.h"

#include "core/Exception.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

const QString vqMimeText = QStringLiteral("text/plain");
const QString vqMimeHTML = QStringLiteral("text/html");

bool IsTextMime(const QString& AMime) {
    return AMime.startsWith(QLatin1String("text/"));
}

// The name is put inside the quoted value of a MIME type in GetClipboardFormatID, so a quote or
// backslash would end or escape it; control characters and lengths over 255 are refused as well.
bool NameCarried(const QString& AName) {
    if (AName.isEmpty() || AName.size() > 255)
        return false;
    for (QChar c : AName)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return false;
    return true;
}

// A text block up to its first NUL. A byte-order mark decides the encoding; without one it is UTF-8.
QString DecodeText(const QByteArray& ABytes, bool AUtf16) {
    const auto bom = QStringConverter::encodingForData(ABytes);
    // A byte-order mark wins over AUtf16: bytes starting FF FE decode as UTF-16LE even when AUtf16
    // is false, and bytes with no mark decode as UTF-16LE only when AUtf16 is true.
    if (bom || AUtf16) {
        QStringDecoder decoder(bom ? *bom : QStringConverter::Utf16LE);
        QString text = decoder(ABytes);
        const qsizetype nul = text.indexOf(QChar(0));
        if (nul >= 0)
            text.truncate(nul);
        return text;
    }
    const qsizetype nul = ABytes.indexOf('\0');
    return QString::fromUtf8(nul >= 0 ? ABytes.left(nul) : ABytes);
}

} // namespace

TvqClipboard::TvqClipboard(IvqClipboardBackend& ABackend) : FBackend(ABackend) {
    FClipFmt.insert(QLatin1String(vqClipFmtText), vqClipFmtUnicodeTextID);
    FMimeOf.insert(QLatin1String(vqClipFmtText), vqMimeText);
}

quint32 TvqClipboard::GetClipboardFormatID(const QString& AName) {
    if (auto it = FClipFmt.constFind(AName); it != FClipFmt.constEnd())
        return *it;
    if (!NameCarried(AName))
        throw EvqError(vqMsgUnknownClipboardFormat);
    // Numbers follow the order of first use: the first new name gets 0xC000, the next 0xC001.
    const quint32 id = FNextID++;
    FClipFmt.insert(AName, id);
    FMimeOf.insert(AName, AName == QLatin1String(vqClipFmtHTML)
                              ? vqMimeHTML
                              : QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(AName));
    return id;
}

QString TvqClipboard::MimeType(const QString& AName) {
    GetClipboardFormatID(AName);
    return FMimeOf.value(AName);
}

void TvqClipboard::Clear() {
    FBackend.Clear();
}

void TvqClipboard::SetClipboardAsBinary(const QString& AName, const QByteArray& AStream) {
    FBackend.SetData(MimeType(AName), AStream);
}

void TvqClipboard::SetClipboardAsText(const QString& AName, const QString& AText) {
    const QString mime = MimeType(AName);
    if (IsTextMime(mime)) {
        FBackend.SetData(mime, AText.toUtf8());
        return;
    }
    QStringEncoder encoder(QStringConverter::Utf16LE);
    QByteArray bytes = encoder(AText);
    // Two zero bytes form one UTF-16 NUL code unit, where DecodeText stops reading.
    bytes.append(2, '\0');
    FBackend.SetData(mime, bytes);
}

void TvqClipboard::GetClipboardAsBinary(const QString& AName, QByteArray* AStream) {
    if (!AStream)
        throw EvqError(vqMsgStreamNotAssigned);
    const QString mime = MimeType(AName);
    AStream->clear();
    if (FBackend.HasData(mime))
        *AStream = FBackend.GetData(mime);
}

void TvqClipboard::GetClipboardAsText(const QString& AName, bool AUnicode, QString& AText) {
    const QString mime = MimeType(AName);
    AText.clear();
    if (!FBackend.HasData(mime))
        return;
    // Without a byte-order mark, only non-text types are read as UTF-16; a "text/" type is read as
    // UTF-8 even with AUnicode set.
    AText = DecodeText(FBackend.GetData(mime), AUnicode && !IsTextMime(mime));
}

void TvqClipboard::GetHTMLContent(QString& AText) {
    GetClipboardAsText(QLatin1String(vqClipFmtHTML), false, AText);
}
