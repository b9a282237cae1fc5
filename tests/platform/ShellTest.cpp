/*
 * Tests the desktop-integration helpers against private XDG folders. Registering a file extension
 * writes a MIME package and a desktop file, an autostart entry can be written, detected and
 * removed, and paths become URLs before anything is opened. The fixture swaps environment
 * variables in SetUp and restores them in TearDown, where it also clears the opener that a test
 * may replace.
 */
#include "platform/Shell.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QString ReadText(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// XDG folders in a temporary folder, and a PATH without the desktop database tools (a missing
// tool must not matter).
class ShellTest : public ::testing::Test {
protected:
    // PATH names a folder that is never created, so no desktop database tool can be found and
    // registration must succeed without one.
    void SetUp() override {
        Save("XDG_DATA_HOME", FHome.filePath(QStringLiteral("data")));
        Save("XDG_CONFIG_HOME", FHome.filePath(QStringLiteral("config")));
        Save("PATH", FHome.filePath(QStringLiteral("nobin")));
    }
    void TearDown() override {
        // Restores each saved variable and clears the opener, so later tests see the environment
        // and opener they had before.
        for (const auto& [name, value] : FSaved)
            qputenv(name, value);
        TvqShell::SetOpener({});
    }
    void Save(const char* AName, const QString& AValue) {
        // The old value is saved before it is overwritten, so TearDown can put it back.
        FSaved.emplace_back(AName, qgetenv(AName));
        qputenv(AName, QFile::encodeName(AValue));
    }
    QTemporaryDir FHome;
    std::vector<std::pair<const char*, QByteArray>> FSaved;
};

} // namespace

TEST_F(ShellTest, RegisterFileTypeWritesMimePackageAndDesktopFile) {
    const QString data = FHome.filePath(QStringLiteral("data"));
    // UserAppDataFolder follows XDG_DATA_HOME, so every file below lands inside the temporary
    // folder.
    EXPECT_EQ(TvqShell::UserAppDataFolder(), data);
    ASSERT_TRUE(TvqShell::RegisterFileType(QStringLiteral("kbn"), QStringLiteral("/opt/My Apps/VqNotes"),
                                           QStringLiteral("Tallwyn <Notes>")));
    const QString mime = ReadText(data + QStringLiteral("/mime/packages/tallwynnotes-kbn.xml"));
    EXPECT_TRUE(mime.contains(QStringLiteral("<mime-type type=\"application/x-kbnfile\">")))
        << mime.toStdString();
    EXPECT_TRUE(mime.contains(QStringLiteral("<glob pattern=\"*.kbn\"/>")));
    // The description is XML-escaped, so its angle brackets cannot open tags in the package.
    EXPECT_TRUE(mime.contains(QStringLiteral("<comment>Tallwyn &lt;Notes&gt;</comment>")));
    const QString desktop = ReadText(data + QStringLiteral("/applications/tallwynnotes-kbn.desktop"));
    // The program path holds a space, so it is quoted, and the %f field code follows for the
    // opened file.
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nExec=\"/opt/My Apps/VqNotes\" %f\n")))
        << desktop.toStdString();
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nMimeType=application/x-kbnfile;\n")));

    // Again with nothing changed: still fine.
    EXPECT_TRUE(TvqShell::RegisterFileType(QStringLiteral("kbn"), QStringLiteral("/opt/My Apps/VqNotes"),
                                           QStringLiteral("Tallwyn <Notes>")));
    // An extension holding a path step and a program path holding a line break are both refused.
    EXPECT_FALSE(
        TvqShell::RegisterFileType(QStringLiteral("../kbn"), QStringLiteral("/x"), QStringLiteral("x")));
    EXPECT_FALSE(
        TvqShell::RegisterFileType(QStringLiteral("kbn"), QStringLiteral("/x\ny"), QStringLiteral("x")));
}

TEST_F(ShellTest, StartWithSystemRoundTrip) {
    const QString entry = FHome.filePath(QStringLiteral("config/autostart/VqNotes.desktop"));
    EXPECT_FALSE(TvqShell::IsStartingWithSystem(QStringLiteral("VqNotes")));
    ASSERT_TRUE(TvqShell::StartWithSystem(QStringLiteral("/opt/a$b/VqNotes"), QStringLiteral("VqNotes"),
                                          {QStringLiteral("-Hide")}));
    // The $ gets a backslash for the Exec quoting, and the file's own escaping then doubles that
    // backslash.
    EXPECT_TRUE(ReadText(entry).contains(QStringLiteral("\nExec=\"/opt/a\\\\$b/VqNotes\" \"-Hide\"\n")))
        << ReadText(entry).toStdString();
    EXPECT_TRUE(TvqShell::IsStartingWithSystem(QStringLiteral("VqNotes")));
    EXPECT_TRUE(TvqShell::DontStartWithSystem(QStringLiteral("VqNotes")));
    EXPECT_FALSE(TvqShell::IsStartingWithSystem(QStringLiteral("VqNotes")));
    // Removing an entry that is already gone still counts as success.
    EXPECT_TRUE(TvqShell::DontStartWithSystem(QStringLiteral("VqNotes")));
    // An entry name cannot lead out of the autostart folder.
    EXPECT_FALSE(TvqShell::StartWithSystem(QStringLiteral("/x"), QStringLiteral("../evil")));
}

TEST_F(ShellTest, OpenFileHandsOnAddressesNeverOptions) {
    struct TCase {
        QString In, Out;
    };
    // A name that starts with a dash becomes a file URL under the current folder, so it never
    // reaches an opener as an option; an empty string maps to an empty one.
    const TCase cases[] = {
        {QStringLiteral("/tmp/a b.txt"), QStringLiteral("file:///tmp/a%20b.txt")},
        {QStringLiteral("https://example.org/a?q=1"), QStringLiteral("https://example.org/a?q=1")},
        {QStringLiteral("mailto:someone@example.org"), QStringLiteral("mailto:someone@example.org")},
        {QStringLiteral("-rf"), QStringLiteral("file://") + QDir::currentPath() + QStringLiteral("/-rf")},
        {QString(), QString()},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TvqShell::ToOpenableUrl(c.In), c.Out) << c.In.toStdString();

    QStringList opened;
    TvqShell::SetOpener([&](const QString& AUrl) {
        opened << AUrl;
        return true;
    });
    // Only the non-empty path reaches the opener, as a file URL; the empty path fails without a
    // call.
    EXPECT_TRUE(TvqShell::OpenFile(QStringLiteral("/tmp/x.pdf")));
    EXPECT_FALSE(TvqShell::OpenFile(QString()));
    EXPECT_EQ(opened, QStringList{QStringLiteral("file:///tmp/x.pdf")});
}
