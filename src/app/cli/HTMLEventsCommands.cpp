// html-events FILE: prints what the markup tokenizer reports for a file, one notification a line,
// then the elements left open. For looking at pages that parse badly.

#include "app/cli/CliRegistry.h"
#include "core/FileOps.h"
#include "markup/HTMLEventLog.h"
#include "markup/HTMLSAXParser.h"

#include <QFile>
#include <QStringDecoder>

namespace {

int RunHTMLEvents(TCliContext& ACtx) {
    // Pages beyond 64 MB are not web pages a person looks at event by event.
    constexpr qint64 maxBytes = 64ll << 20;
    QByteArray bytes;
    QString err;
    if (!VqReadRegularFile(ACtx.Args.front(), maxBytes, bytes, err)) {
        ACtx.Err() << "error: " << err << "\n";
        return cliFailed;
    }
    // Pages are read as UTF-8 unless a byte-order mark says otherwise.
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    const QString text = decoder(bytes);

    TvqHTMLSAXParser parser;
    TvqHTMLEventLog log(parser);
    parser.ParseHTML(text);
    QTextStream& out = ACtx.Out();
    for (const QString& line : log.Lines())
        out << line << "\n";
    for (const auto& entry : parser.Tags())
        out << "left open " << TvqHTMLEventLog::FormatEntry(*entry) << "\n";
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("html-events"), QStringLiteral("FILE"),
               QStringLiteral("print the markup tokenizer's events for an HTML file, one a line"),
               RunHTMLEvents, 1, 1);
