#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Building ".desktop" files (freedesktop Desktop Entry format).
namespace VqDesktopEntry {

// One argument of an Exec= line: always double-quoted, with ", `, $ and \ escaped inside the
// quotes, then written as a desktop-file string (\ doubled) with % doubled. nullopt for an
// argument that cannot be written at all (line breaks, NUL).
std::optional<QString> QuoteExecArg(const QString& AArg);

// The whole Exec= value: the program and its arguments, each quoted; field codes such as "%f"
// are appended as they are.
std::optional<QString> ExecLine(const QString& AProgram, const QStringList& AArgs,
                                const QString& AFieldCode = {});

// A plain string value (Name=, Comment=): line breaks and backslashes escaped.
QString EscapeValue(const QString& AValue);

} // namespace VqDesktopEntry
