/*
 * Checks how Exec lines of desktop entries are built. Each argument is quoted and escaped twice,
 * once for the Exec quoting and once for the file's value escaping, and % is doubled. A line break
 * makes quoting fail, and an empty program gives no line.
 */
#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscaped) {
    struct TCase {
        QString Arg;
        std::optional<QString> Expected;
    };
    // Inside the quotes ", `, $ and \ get a backslash; the file's own escaping then doubles every
    // backslash, and % is doubled for the field codes.
    const TCase cases[] = {
        {QStringLiteral("/usr/bin/VqNotes"), QStringLiteral("\"/usr/bin/VqNotes\"")},
        {QStringLiteral("/opt/My Apps/VqNotes"), QStringLiteral("\"/opt/My Apps/VqNotes\"")},
        {QStringLiteral("/a\"b"), QStringLiteral("\"/a\\\\\"b\"")},
        {QStringLiteral("/a$HOME`x`"), QStringLiteral("\"/a\\\\$HOME\\\\`x\\\\`\"")},
        {QStringLiteral("/a\\b"), QStringLiteral("\"/a\\\\\\\\b\"")},
        {QStringLiteral("/100%/x"), QStringLiteral("\"/100%%/x\"")},
        {QStringLiteral("/a;b&c|d"), QStringLiteral("\"/a;b&c|d\"")},
        {QStringLiteral("/a\nb"), std::nullopt},
    };
    // An expectation of nullopt means the argument is refused; here only the newline case is
    // refused.
    for (const TCase& c : cases)
        EXPECT_EQ(VqDesktopEntry::QuoteExecArg(c.Arg), c.Expected) << c.Arg.toStdString();

    EXPECT_EQ(VqDesktopEntry::ExecLine(QStringLiteral("/opt/x y/VqNotes"), {QStringLiteral("-Hide")},
                                       QStringLiteral("%f")),
              QStringLiteral("\"/opt/x y/VqNotes\" \"-Hide\" %f"));
    // An empty program path gives no line at all, and so does an argument holding a carriage
    // return.
    EXPECT_FALSE(VqDesktopEntry::ExecLine(QString(), {}));
    EXPECT_FALSE(VqDesktopEntry::ExecLine(QStringLiteral("/x"), {QStringLiteral("a\rb")}));
    EXPECT_EQ(VqDesktopEntry::EscapeValue(QStringLiteral("a\\b\nc")), QStringLiteral("a\\\\b\\nc"));
}
