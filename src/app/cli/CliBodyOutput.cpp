/*
 * Output shared by the body commands. VqCliWriteBody either saves a document's binary body stream
 * to a file, or prints it as indented JSON with format, version, document and the caller's extra
 * keys. VqCliDecodeText turns file bytes into text, as UTF-8 unless a byte-order mark names
 * another encoding.
 */
#include "app/cli/CliBodyOutput.h"

#include "richtext/RichText.h"
#include "richtext/RichTextJson.h"

#include <QSaveFile>
#include <QStringDecoder>

int VqCliWriteBody(TCliContext& C, const TvqRichText& ADoc, const QString& AOut,
                   const nlohmann::ordered_json& AExtra) {
    if (!AOut.isEmpty()) {
        QSaveFile file(AOut);
        // QSaveFile replaces the target only on commit, so a failed write leaves any existing file
        // as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(ADoc.SaveToBytes()) < 0 || !file.commit()) {
            C.Err() << "error: cannot write " << AOut << ": " << file.errorString() << "\n";
            return cliFailed;
        }
        return cliOK;
    }
    nlohmann::ordered_json result;
    result["format"] = "body";
    result["version"] = vqBodyStreamVersion;
    result["document"] = VqRichTextToJson(ADoc);
    // Extra keys are added after document, and a key with the same name replaces the earlier
    // value.
    for (const auto& [key, value] : AExtra.items())
        result[key] = value;
    C.Out() << QString::fromStdString(result.dump(2)) << "\n";
    return cliOK;
}

QString VqCliDecodeText(const QByteArray& ABytes) {
    const auto bom = QStringConverter::encodingForData(ABytes);
    QStringDecoder decoder(bom ? *bom : QStringConverter::Utf8);
    return decoder(ABytes);
}
