// inspect FILE: decodes a binary file of the program to JSON on standard output.

#include "app/cli/CliPkgInspect.h"
#include "app/cli/CliRegistry.h"
#include "app/cli/CliSyncInspect.h"
#include "core/Exception.h"
#include "core/FileOps.h"
#include "richtext/RichText.h"
#include "richtext/RichTextJson.h"

#include <QFile>

#include <exception>

namespace {

int RunInspect(TCliContext& ACtx) {
    if (ACtx.Args.size() != 1)
        return ACtx.UsageError();
    // Packages carry whole library files: read mapped, never loaded.
    if (ACtx.Args.front().endsWith(QLatin1String(".kbn"), Qt::CaseInsensitive)) {
        try {
            ACtx.Out() << QString::fromStdString(VqPackageToJson(ACtx.Args.front()).dump(2)) << "\n";
            return cliOK;
        } catch (const std::exception& e) {
            ACtx.Err() << "error: " << QString::fromUtf8(e.what()) << "\n";
            return cliFailed;
        }
    }
    // A note body is a few megabytes at most; 256 MB leaves room and keeps /dev/zero out.
    constexpr qint64 maxBytes = 256ll << 20;
    QByteArray bytes;
    QString err;
    if (!VqReadRegularFile(ACtx.Args.front(), maxBytes, bytes, err)) {
        ACtx.Err() << "error: " << err << "\n";
        return cliFailed;
    }
    const QString path = ACtx.Args.front();
    if (path.endsWith(QLatin1String(".sdo")) || path.endsWith(QLatin1String(".sdh"))) {
        try {
            const auto out = path.endsWith(QLatin1String(".sdo")) ? VqSyncDataFileToJson(bytes)
                                                                  : VqSyncHeaderToJson(bytes);
            ACtx.Out() << QString::fromStdString(out.dump(2)) << "\n";
            return cliOK;
        } catch (const std::exception& e) {
            ACtx.Err() << "error: " << QString::fromUtf8(e.what()) << "\n";
            return cliFailed;
        }
    }
    // The decoded content only: no preset styles, so the style table is the stream's own.
    TvqRichText doc;
    doc.StyleMgr().ClearAllStyles();
    try {
        if (bytes.isEmpty())
            throw EvqError(vqMsgUnknownFileFormat);
        doc.LoadFromStream(bytes, false, false);
    } catch (const std::exception& e) {
        ACtx.Err() << "error: " << QString::fromUtf8(e.what()) << "\n";
        return cliFailed;
    }
    nlohmann::ordered_json out;
    out["format"] = "body";
    out["version"] = quint8(bytes.size() > 24 ? bytes.at(24) : 0);
    out["document"] = VqRichTextToJson(doc);
    ACtx.Out() << QString::fromStdString(out.dump(2)) << "\n";
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(
    QStringLiteral("inspect"), QStringLiteral("FILE"),
    QStringLiteral(
        "decode a note body stream, a synchronisation file (.sdo, .sdh) or a note package (.kbn) to JSON"),
    RunInspect);
