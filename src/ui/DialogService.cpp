/*
 * Holds the process's single dialog service pointer, raising on access when none is installed, and
 * splits error texts at "¤" or at any line break so that each line is translated separately.
 */
#include "ui/DialogService.h"

#include "core/Exception.h"

#include <QRegularExpression>

namespace {
IvqDialogService* GDialogs = nullptr;
} // namespace

IvqDialogService& VqDialogs() {
    if (!GDialogs)
        throw EvqError("No dialog service is installed");
    return *GDialogs;
}

IvqDialogService* VqSetDialogs(IvqDialogService* AService) {
    IvqDialogService* previous = GDialogs;
    GDialogs = AService;
    return previous;
}

QString VqTranslateLines(const QString& AText) {
    // "\r\n" is tried before "\n" and "\r", so a CR LF pair is one break and does not leave an
    // empty line.
    static const QRegularExpression breaks(QStringLiteral("\\x{00A4}|\\r\\n|\\n|\\r"));
    QStringList lines = AText.split(breaks);
    for (QString& line : lines)
        line = t(line);
    return lines.join(QLatin1Char('\n'));
}
