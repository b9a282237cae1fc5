// body convert --to text|html FILE: the plain text (exactly what a copy of the whole body puts on
// the clipboard) or the HTML fragment of a note body stream.
// body from-html FILE [--out OUT], body from-text FILE [--out OUT]: a new body made by pasting the
// file's HTML or text into an empty note, written to OUT or printed as JSON.

#include "app/cli/CliRegistry.h"
#include "core/Exception.h"
#include "richtext/Clipboard.h"
#include "richtext/MemClipboard.h"
#include "richtext/RTHTMLWriter.h"
#include "richtext/RichText.h"
#include "richtext/RichTextJson.h"
#include "richtext/RichTextVM.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <exception>
#include <optional>

namespace {

std::optional<QByteArray> ReadFile(TCliContext& C, const QString& APath) {
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        C.Err() << "error: cannot read " << APath << ": " << file.errorString() << "\n";
        return std::nullopt;
    }
    return file.readAll();
}

// UTF-8 unless a byte-order mark says otherwise; the mark itself is not text.
QString DecodeTextFile(const QByteArray& ABytes) {
    const auto bom = QStringConverter::encodingForData(ABytes);
    QStringDecoder decoder(bom ? *bom : QStringConverter::Utf8);
    return decoder(ABytes);
}

int RunBodyConvert(TCliContext& C) {
    const QStringList& a = C.Args;
    if (a.size() != 3 || a.at(0) != QLatin1String("--to") ||
        (a.at(1) != QLatin1String("text") && a.at(1) != QLatin1String("html"))) {
        C.Err() << "usage: vqnotes-cli body convert --to text|html FILE\n";
        return cliUsage;
    }
    const auto bytes = ReadFile(C, a.at(2));
    if (!bytes)
        return cliFailed;
    TvqRichText doc;
    TRichTextVM().RefreshDefaultFontsForEditor(&doc);
    try {
        if (bytes->isEmpty())
            throw EvqError(vqMsgUnknownFileFormat);
        doc.LoadFromStream(*bytes, true, true);
    } catch (const std::exception& e) {
        C.Err() << "error: " << a.at(2) << ": " << QString::fromUtf8(e.what()) << "\n";
        return cliFailed;
    }
    if (a.at(1) == QLatin1String("html")) {
        C.Out() << TvqRTHTMLWriter::Document(doc);
    } else {
        doc.SelectAll();
        C.Out() << doc.SelectedTextFormatted();
    }
    return cliOK;
}

int RunBodyFrom(TCliContext& C, bool AHtml) {
    const char* usage = AHtml ? "usage: vqnotes-cli body from-html FILE [--out OUT]\n"
                              : "usage: vqnotes-cli body from-text FILE [--out OUT]\n";
    QString input, out;
    QStringList args = C.Args;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--out") && !args.isEmpty() && out.isEmpty()) {
            out = args.takeFirst();
        } else if (!arg.startsWith(QLatin1String("--")) && input.isEmpty()) {
            input = arg;
        } else {
            C.Err() << usage;
            return cliUsage;
        }
    }
    if (input.isEmpty()) {
        C.Err() << usage;
        return cliUsage;
    }
    const auto bytes = ReadFile(C, input);
    if (!bytes)
        return cliFailed;

    // As the editor would: a new note with the presets, the file on the clipboard, one paste.
    TvqRichText doc;
    TRichTextVM().RefreshDefaultFontsForEditor(&doc);
    doc.UndoClear();
    TvqMemClipboard memory;
    doc.SetClipboard(&memory);
    TvqClipboard clipboard(memory);
    clipboard.SetClipboardAsText(QLatin1String(AHtml ? vqClipFmtHTML : vqClipFmtText),
                                 DecodeTextFile(*bytes));
    try {
        doc.ClipboardPaste();
    } catch (const std::exception& e) {
        C.Err() << "error: " << input << ": " << QString::fromUtf8(e.what()) << "\n";
        return cliFailed;
    }

    if (!out.isEmpty()) {
        QSaveFile file(out);
        if (!file.open(QIODevice::WriteOnly) || file.write(doc.SaveToBytes()) < 0 || !file.commit()) {
            C.Err() << "error: cannot write " << out << ": " << file.errorString() << "\n";
            return cliFailed;
        }
        return cliOK;
    }
    nlohmann::ordered_json result;
    result["format"] = "body";
    result["version"] = vqBodyStreamVersion;
    result["document"] = VqRichTextToJson(doc);
    C.Out() << QString::fromStdString(result.dump(2)) << "\n";
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("body convert"), QStringLiteral("--to text|html FILE"),
               QStringLiteral("print a note body stream as the plain text or the HTML a copy of it gives"),
               RunBodyConvert);
VQ_CLI_COMMAND(QStringLiteral("body from-html"), QStringLiteral("FILE [--out OUT]"),
               QStringLiteral("make a note body by pasting an HTML file into an empty note"),
               [](TCliContext& C) { return RunBodyFrom(C, true); });
VQ_CLI_COMMAND(QStringLiteral("body from-text"), QStringLiteral("FILE [--out OUT]"),
               QStringLiteral("make a note body by pasting a text file into an empty note"),
               [](TCliContext& C) { return RunBodyFrom(C, false); });
