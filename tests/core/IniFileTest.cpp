/*
 * Tests TIniFile, an INI reader and writer that follows Windows profile rules. Section and key
 * names match without regard to case, spaces around names and values are trimmed, and only the
 * first equals sign splits a line. Text comes in through LoadFromText or a file path and is
 * queried with ReadString and its typed variants. It is edited with WriteString, DeleteKey and
 * EraseSection and written back by ToText or UpdateFile, which keep comments, line endings and
 * order. Writes that would change the file's structure throw EvqError.
 */
#include "core/IniFile.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& APath, const QByteArray& AData) {
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

} // namespace

TEST(IniFile, ReadsWindowsProfileSemantics) {
    // With an empty path, the content comes only from LoadFromText.
    TIniFile ini(QString{});
    ini.LoadFromText("; written by hand\r\n"
                     "[Application configuration]\r\n"
                     "Database path = C:\\data\\my notes.db \r\n"
                     "Library path=\"/home/u/My Library\"\r\n"
                     "Formula=a=b=c\r\n"
                     "Caf\xE9=cr\xE8me\r\n"
                     "=no key\r\n"
                     "  [ Other ]  \r\n"
                     "key=first\r\n"
                     "KEY=second\r\n");
    struct TCase {
        const char* Section;
        const char* Key;
        QString Expected;
    };
    // Quotes around a value are removed and the space before the CRLF is trimmed; a value may
    // itself contain equals signs after the first one.
    const TCase cases[] = {
        {"Application configuration", "Database path", QStringLiteral("C:\\data\\my notes.db")},
        {"application CONFIGURATION", "database PATH", QStringLiteral("C:\\data\\my notes.db")},
        {"Application configuration", "Library path", QStringLiteral("/home/u/My Library")},
        {"Application configuration", "Formula", QStringLiteral("a=b=c")},
        // Not valid UTF-8: read as Windows-1252.
        {"Application configuration", "Caf\xC3\xA9", QStringLiteral("cr\u00E8me")},
        {"Other", "key", QStringLiteral("first")},
        {"Other", "missing", QString()},
        {"Missing", "key", QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ini.ReadString(QString::fromUtf8(c.Section), QString::fromUtf8(c.Key)), c.Expected)
            << c.Section << " / " << c.Key;
    // Sections keep file order and their original case, and the bracket line with spaces inside
    // and around it yields Other, trimmed.
    EXPECT_EQ(ini.ReadSections(),
              (QStringList{QStringLiteral("Application configuration"), QStringLiteral("Other")}));
    // ReadSection lists both key and KEY while ReadString returned the first, so duplicates are
    // kept but lookup stops at the earliest.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Other")),
              (QStringList{QStringLiteral("key"), QStringLiteral("KEY")}));
}

TEST(IniFile, UtfEightWithMarkAndPlainLineFeeds) {
    TIniFile ini(QString{});
    // The byte-order mark is dropped on load and never written back by ToText; plain line feeds
    // stay line feeds.
    ini.LoadFromText("\xEF\xBB\xBF[s]\nname=caf\xC3\xA9\n");
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("name")), QStringLiteral("caf\u00E9"));
    EXPECT_EQ(ini.ToText(), QByteArray("[s]\nname=caf\xC3\xA9\n"));
}

TEST(IniFile, WritesKeepCommentsLineEndsAndOrder) {
    TIniFile ini(QString{});
    ini.LoadFromText("; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    // Section a and key X find the existing [A] and x by case-insensitive match, and the value is
    // replaced in place under the stored name x.
    ini.WriteString(QStringLiteral("a"), QStringLiteral("X"), QStringLiteral("10"));
    // A new key goes at the end of its section, before the blank line that separates it from [B],
    // and its value loses the surrounding spaces.
    ini.WriteString(QStringLiteral("A"), QStringLiteral("New key"), QStringLiteral(" spaced value "));
    // A missing section is appended after a blank line, using the CRLF endings of the loaded text.
    ini.WriteString(QStringLiteral("C"), QStringLiteral("z"), QStringLiteral("3"));
    EXPECT_EQ(
        ini.ToText(),
        QByteArray(
            "; keep me\r\n[A]\r\nx=10\r\nNew key=spaced value\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nz=3\r\n"));

    ini.DeleteKey(QStringLiteral("A"), QStringLiteral("x"));
    // Erasing [B] removes its header, its key and one blank line, leaving exactly one blank line
    // between [A] and [C].
    ini.EraseSection(QStringLiteral("B"));
    EXPECT_EQ(ini.ToText(), QByteArray("; keep me\r\n[A]\r\nNew key=spaced value\r\n\r\n[C]\r\nz=3\r\n"));
}

TEST(IniFile, RefusesWhatWouldChangeTheStructure) {
    TIniFile ini(QString{});
    const QString s = QStringLiteral("s");
    // A line break in a value or key, an equals sign or brackets in a key, a closing bracket in a
    // section name and an empty key would each read back differently, so each write throws.
    EXPECT_THROW(ini.WriteString(s, QStringLiteral("k"), QStringLiteral("two\nlines")), EvqError);
    EXPECT_THROW(ini.WriteString(s, QStringLiteral("k\rx"), QStringLiteral("v")), EvqError);
    EXPECT_THROW(ini.WriteString(s, QStringLiteral("a=b"), QStringLiteral("v")), EvqError);
    EXPECT_THROW(ini.WriteString(s, QStringLiteral("[x]"), QStringLiteral("v")), EvqError);
    EXPECT_THROW(ini.WriteString(QStringLiteral("a]b"), QStringLiteral("k"), QStringLiteral("v")), EvqError);
    EXPECT_THROW(ini.WriteString(s, QString(), QStringLiteral("v")), EvqError);
    // A refused write leaves nothing behind, not even the section it named.
    EXPECT_FALSE(ini.SectionExists(s));
}

TEST(IniFile, TypedValues) {
    TIniFile ini(QString{});
    ini.LoadFromText("[s]\nn=42\nh=0x1F\nbad=4x\nt=true\nf=0\n");
    // Integers take decimal or 0x hex, so 0x1F reads as 31, while a value with trailing text such
    // as 4x gives the default instead of a partial number.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("n")), 42);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("h")), 31);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("s"), QStringLiteral("bad"), -1), -1);
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("s"), QStringLiteral("t")));
    // 0 reads as false even with a default of true; the default applies only when the key is
    // missing.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("s"), QStringLiteral("f"), true));
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("s"), QStringLiteral("missing"), true));
    ini.WriteBool(QStringLiteral("s"), QStringLiteral("b"), true);
    // WriteBool stores true as the text 1.
    EXPECT_EQ(ini.ReadString(QStringLiteral("s"), QStringLiteral("b")), QStringLiteral("1"));
}

TEST(IniFile, FileRoundTripCreatesFolderAndSeesOtherWriters) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/folder/Config.ini"));
    TIniFile ini(path);
    // A file that does not exist yet reads as empty rather than failing.
    EXPECT_TRUE(ini.ReadSections().isEmpty());
    ini.WriteString(QStringLiteral("Application configuration"), QStringLiteral("Database path"),
                    QStringLiteral("/x/y.db"));
    // UpdateFile creates the sub/folder path before writing; with no loaded text, lines end in a
    // plain line feed.
    ini.UpdateFile();
    EXPECT_EQ(ReadAll(path), QByteArray("[Application configuration]\nDatabase path=/x/y.db\n"));

    // Another process rewrites the file.
    WriteAll(path, "[Application configuration]\nDatabase path=/other.db\nExtra=1\n");
    // After another writer changed the file, ReloadIfChanged rereads it, so its value replaces the
    // one held in memory.
    ini.ReloadIfChanged();
    EXPECT_EQ(ini.ReadString(QStringLiteral("Application configuration"), QStringLiteral("Database path")),
              QStringLiteral("/other.db"));

    // A file whose folder cannot be made: the error says so and nothing is half written.
    WriteAll(dir.filePath(QStringLiteral("plainfile")), "x");
    TIniFile bad(dir.filePath(QStringLiteral("plainfile/Config.ini")));
    bad.WriteString(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v"));
    // plainfile is a file, so no folder can be made under it; the write in memory succeeds and
    // only UpdateFile throws.
    EXPECT_THROW(bad.UpdateFile(), EvqError);
}
