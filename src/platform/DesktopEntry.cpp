/*
 * Builds values for desktop-entry files: ExecLine quotes the program and each argument with
 * QuoteExecArg and refuses the whole line when any of them cannot be written, while EscapeValue
 * handles plain string keys.
 */
#include "platform/DesktopEntry.h"

namespace VqDesktopEntry {

// Two passes: the first applies Exec quoting, the second applies desktop-string escaping on top of
// it. For a\b the first gives "a\\b" and the file then holds "a\\\\b".
std::optional<QString> QuoteExecArg(const QString& AArg) {
    QString quoted;
    quoted.reserve(AArg.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : AArg) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0))
            return std::nullopt;
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The Exec value is also a desktop-file string, which has escapes of its own, and "%"
    // introduces field codes.
    QString out;
    out.reserve(quoted.size() + 8);
    for (const QChar c : quoted) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('%'))
            out += QLatin1String("%%");
        else
            out += c;
    }
    return out;
}

std::optional<QString> ExecLine(const QString& AProgram, const QStringList& AArgs,
                                const QString& AFieldCode) {
    auto program = QuoteExecArg(AProgram);
    // An empty program is refused, even though it would quote to "".
    if (!program || AProgram.isEmpty())
        return std::nullopt;
    QString line = *program;
    for (const QString& a : AArgs) {
        auto q = QuoteExecArg(a);
        if (!q)
            return std::nullopt;
        line += QLatin1Char(' ') + *q;
    }
    // The field code is added unquoted and unescaped so the launcher can still expand it.
    if (!AFieldCode.isEmpty())
        line += QLatin1Char(' ') + AFieldCode;
    return line;
}

// Only backslash, LF and CR are escaped; semicolons and % are left as they are.
QString EscapeValue(const QString& AValue) {
    QString out;
    for (const QChar c : AValue) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

} // namespace VqDesktopEntry
