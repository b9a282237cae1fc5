// extract FILE [--json]: what the file parsers make of a file (its type, the parser, the weighted
// metadata, the three text parts and any error), as the parser service would index it.
// filetype PATH...: the type, label and parser of paths and addresses, a line each.

#include "acquisition/FileParserSvc.h"
#include "app/cli/CliConfig.h"
#include "core/AppConfig.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>

namespace {

// Names a weight for output; a value outside the four listed cases prints as normal.
const char* WeightName(TMetaInfoWeight AWeight) {
    switch (AWeight) {
    case miwNormal:
        return "normal";
    case miwImportant:
        return "important";
    case miwCritical:
        return "critical";
    case miwDoNotIndex:
        return "do-not-index";
    }
    return "normal";
}

// The factory as the program makes it: tools in the installation's library folder first.
TFileParserSvc MakeFactory(const TCliContext& ACtx) {
    // Tools are looked for in the configured library folder, and temporary files go to the
    // configured temporary folder.
    const TAppConfig& config = CliAppConfig(ACtx);
    TFileParserOptions options;
    options.ToolFolder = config.LibFolder();
    options.TempFolder = config.TempFolder();
    return TFileParserSvc(options);
}

QString TypeLabel(TResFileType AType) {
    const QString label = TFileParserSvc::GetResourceFileTypeName(AType);
    // An empty label prints as "-", so the type line never ends in a blank.
    return label.isEmpty() ? QStringLiteral("-") : label;
}

void PrintPart(QTextStream& AOut, const char* AName, const QString& AText) {
    AOut << AName << ":\n";
    // Empty lines are dropped and a trailing carriage return is cut, so CRLF text prints like LF
    // text, with each line indented two spaces.
    for (QStringView line : QStringView(AText).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        AOut << "  " << line << "\n";
    }
}

int RunExtract(TCliContext& ACtx) {
    QStringList args = ACtx.Args;
    // --json may stand anywhere and more than once. Every copy is removed, and exactly one
    // argument must remain.
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.size() != 1)
        return ACtx.UsageError();
    const QString path = args.front();
    const TResFileType type = TFileParserSvc::FileType(path);
    const TFileParserSvc factory = MakeFactory(ACtx);
    // When Construct returns null, result stays default-constructed and the parser is named
    // "none".
    std::unique_ptr<TFileParserSvc> parser = factory.Construct(path);
    TFileParserResult result;
    if (parser) {
        parser->Parse();
        // The result is only taken after Parse has run.
        result = std::move(*parser->TakeResult());
    }
    const QString parserName = parser ? parser->ParserName() : QStringLiteral("none");

    QTextStream& out = ACtx.Out();
    if (json) {
        nlohmann::ordered_json j;
        j["file"] = QFileInfo(path).absoluteFilePath().toStdString();
        j["type"] = int(type);
        j["label"] = TFileParserSvc::GetResourceFileTypeName(type).toStdString();
        j["parser"] = parserName.toStdString();
        auto meta = nlohmann::ordered_json::array();
        for (qsizetype i = 0; i < result.MetaInfos.size(); ++i) {
            const QString& line = result.MetaInfos[i];
            // Each line splits at its first '='. Without one, eq is -1, so left(-1) and mid(0)
            // both give the whole line.
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            meta.push_back({{"name", line.left(eq).toStdString()},
                            {"value", line.mid(eq + 1).toStdString()},
                            {"weight", WeightName(result.MetaWeights[std::size_t(i)])}});
        }
        j["meta"] = meta;
        j["critical"] = result.ContentCritical.toStdString();
        j["important"] = result.ContentImportant.toStdString();
        j["regular"] = result.ContentRegular.toStdString();
        j["error"] = result.ErrorMessage.toStdString();
        out << QString::fromStdString(j.dump(2)) << "\n";
    } else {
        out << "file: " << QFileInfo(path).absoluteFilePath() << "\n";
        out << "type: " << int(type) << " " << TypeLabel(type) << "\n";
        out << "parser: " << parserName << "\n";
        out << "meta:\n";
        for (qsizetype i = 0; i < result.MetaInfos.size(); ++i)
            out << "  " << result.MetaInfos[i] << " [" << WeightName(result.MetaWeights[std::size_t(i)])
                << "]\n";
        PrintPart(out, "critical", result.ContentCritical);
        PrintPart(out, "important", result.ContentImportant);
        PrintPart(out, "regular", result.ContentRegular);
        if (!result.ErrorMessage.isEmpty())
            out << "error: " << result.ErrorMessage << "\n";
    }
    // The exit code follows the parser's error message alone: a file with no parser has no message
    // and still returns cliOK.
    return result.ErrorMessage.isEmpty() ? cliOK : cliFailed;
}

int RunFileType(TCliContext& ACtx) {
    if (ACtx.Args.isEmpty())
        return ACtx.UsageError();
    // The parser each path would get; no tool is run, so no installation is needed.
    const TFileParserSvc factory;
    for (const QString& path : ACtx.Args) {
        const TResFileType type = TFileParserSvc::FileType(path);
        const auto parser = factory.Construct(path);
        // Prints one tab-separated line per path: the type number, the label, the parser name or
        // "none", then the path as given.
        ACtx.Out() << int(type) << "\t" << TypeLabel(type) << "\t" << (parser ? parser->ParserName() : "none")
                   << "\t" << path << "\n";
    }
    // Always cliOK once a path is given; unknown types still print a line.
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("extract"), QStringLiteral("FILE [--json]"),
               QStringLiteral("show the type, metadata and weighted text the file parsers take from a file"),
               RunExtract);
VQ_CLI_COMMAND(QStringLiteral("filetype"), QStringLiteral("PATH..."),
               QStringLiteral("show the file type, its label and the parser of paths or addresses"),
               RunFileType);
