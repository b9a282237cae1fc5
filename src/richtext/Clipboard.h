#pragma once

#include "richtext/ClipboardBackend.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// The clipboard formats a document copies and pastes, by the names the bodies and other copies of
// the program know them by.
inline constexpr char vqClipFmtPrivate[] = "Brevok Notes Format";
inline constexpr char vqClipFmtText[] = "Unicode Text Format";
inline constexpr char vqClipFmtHTML[] = "HTML Format";
inline constexpr char vqMsgUnknownClipboardFormat[] = "Unknown clipboard format";
inline constexpr char vqMsgStreamNotAssigned[] = "Stream not assigned";

// The format number of the standard Unicode text format; names registered later get numbers from
// vqClipFmtFirstRegistered on.
inline constexpr quint32 vqClipFmtUnicodeTextID = 13;
inline constexpr quint32 vqClipFmtFirstRegistered = 0xC000;

// Format names over a clipboard backend. A name maps to a MIME type: the Unicode text format to
// "text/plain", the HTML format to "text/html", any other name to the type Qt gives a format
// registered by that name on Windows, so copies between the program's versions on every platform
// meet under one type. Texts under "text/..." types travel as UTF-8, as every other program puts
// them there (a UTF-16 block with a byte-order mark is read too); texts under a registered name
// travel as UTF-16 with a terminating NUL, or as 8-bit UTF-8. A text read stops at its first NUL.
class TvqClipboard {
public:
    explicit TvqClipboard(IvqClipboardBackend& ABackend);

    IvqClipboardBackend& Backend() const { return FBackend; }

    // The format number of a name, registered on first use; a name no clipboard can carry (empty,
    // too long, or holding a quote or a control character) raises "Unknown clipboard format".
    quint32 GetClipboardFormatID(const QString& AName);
    // The MIME type a format name travels under (the same checks).
    QString MimeType(const QString& AName);

    void Clear();
    void SetClipboardAsBinary(const QString& AName, const QByteArray& AStream);
    void SetClipboardAsText(const QString& AName, const QString& AText);
    // AStream is emptied, then receives the block when there is one; a null stream raises
    // "Stream not assigned".
    void GetClipboardAsBinary(const QString& AName, QByteArray* AStream);
    // Empty when the format is absent.
    void GetClipboardAsText(const QString& AName, bool AUnicode, QString& AText);
    void GetHTMLContent(QString& AText);

private:
    IvqClipboardBackend& FBackend;
    QHash<QString, quint32> FClipFmt;
    QHash<QString, QString> FMimeOf;
    quint32 FNextID = vqClipFmtFirstRegistered;
};
