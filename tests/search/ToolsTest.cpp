// The search tools list and its file.

#include "core/LocaleMgr.h"
#include "search/ToolsSvc.h"
#include "support/RecordingOpener.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns an empty array both for a missing file and for an empty one, so tests that must tell the
// two apart also check QFile::exists.
QByteArray ReadAll(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper only returns from this helper: when the open fails, nothing is
// written and the calling test carries on.
void Write(const QString& APath, const QByteArray& AData) {
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

class Tools : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    // The Bin subfolder does not exist in a fresh temporary directory, so a manager given this
    // path has to make the folder as well as the file.
    QString Path() const { return FDir.filePath(QStringLiteral("Bin/SearchTools.ini")); }
};

TEST_F(Tools, MissingFileIsCreatedEmpty) {
    TToolsMgr mgr(Path());
    EXPECT_TRUE(mgr.SearchTools().isEmpty());
    EXPECT_TRUE(QFile::exists(Path()));
    EXPECT_EQ(ReadAll(Path()), QByteArray());
}

TEST_F(Tools, ReadsUtf8WithBomOrWindows1252AndSorts) {
    // QFile does not make folders, so the folder must exist before Write. The data has a
    // byte-order mark, CR LF endings, a blank line that must not become a tool, and a last line
    // ending in LF alone.
    QDir().mkpath(FDir.filePath(QStringLiteral("Bin")));
    Write(Path(),
          "\xEF\xBB\xBFwiki=https://fr.wikipedia.org/wiki/<param>\r\n\r\nCaf\xC3\xA9=x\r\nAmazon=a=b\n");
    {
        TToolsMgr mgr(Path());
        // Only the first '=' splits a line, so "Amazon=a=b" keeps "a=b" as its address.
        EXPECT_EQ(mgr.SearchTools(),
                  QStringList({"Amazon=a=b", "Café=x", "wiki=https://fr.wikipedia.org/wiki/<param>"}));
        // The lookup ignores case: "AMAZON" finds "Amazon" and returns everything after the first
        // '='.
        EXPECT_EQ(mgr.ToolAddress(QStringLiteral("AMAZON")), QStringLiteral("a=b"));
    }
    // Written back as UTF-8, without the mark.
    EXPECT_EQ(ReadAll(Path()),
              QByteArray("Amazon=a=b\r\nCaf\xC3\xA9=x\r\nwiki=https://fr.wikipedia.org/wiki/<param>\r\n"));

    // Without the mark, the lone byte is read as Windows-1252, as the test name says, and still
    // gives the same "Café" entry.
    Write(Path(), "Caf\xE9=x\n");
    TToolsMgr legacy(Path());
    EXPECT_EQ(legacy.SearchTools(), QStringList({QStringLiteral("Café=x")}));
}

TEST_F(Tools, AddReplaceDelete) {
    TToolsMgr mgr(Path());
    mgr.AddTool(QStringLiteral("Maps"), QStringLiteral("https://maps/<param>"));
    mgr.AddTool(QStringLiteral("books"), QStringLiteral("https://books/<param>"));
    // "maps" replaces "Maps" because names match without regard to case. The later spelling and
    // address win, and each change is written to the file at once with CR LF endings.
    mgr.AddTool(QStringLiteral("maps"), QStringLiteral("https://maps2/<param>"));
    EXPECT_EQ(mgr.SearchTools(), QStringList({"books=https://books/<param>", "maps=https://maps2/<param>"}));
    EXPECT_EQ(ReadAll(Path()), QByteArray("books=https://books/<param>\r\nmaps=https://maps2/<param>\r\n"));
    // DeleteTool returns true only when a tool was removed. The name again matches without regard
    // to case.
    EXPECT_TRUE(mgr.DeleteTool(QStringLiteral("BOOKS")));
    EXPECT_FALSE(mgr.DeleteTool(QStringLiteral("none")));
    EXPECT_EQ(ReadAll(Path()), QByteArray("maps=https://maps2/<param>\r\n"));

    // Rejected: an empty name, a name holding '=' and an address holding a line break, since each
    // would break the one-line "name=address" form. The size check shows that a rejected add
    // leaves the list unchanged.
    EXPECT_THROW(mgr.AddTool(QString(), QStringLiteral("x")), EvqError);
    EXPECT_THROW(mgr.AddTool(QStringLiteral("a=b"), QStringLiteral("x")), EvqError);
    EXPECT_THROW(mgr.AddTool(QStringLiteral("a"), QStringLiteral("x\ny=z")), EvqError);
    EXPECT_EQ(mgr.SearchTools().size(), 1);
}

TEST_F(Tools, PlaceholdersAreFilled) {
    auto opener = std::make_shared<TRecordingOpener>();
    TToolsMgr mgr(Path(), opener);
    mgr.AddTool(QStringLiteral("t"),
                QStringLiteral("https://s/?q=<param>&again=<param>&l=<lang>&u=<url>&f=<file>&r=<rooturl>"));
    const TToolNoteInfo note{QStringLiteral("https://www.example.org/a/b?c=1"), QStringLiteral("/lib/a.pdf")};
    // Reads the language back from the URL. With an empty <param>, the text after the third '=' is
    // "xx&u" for the language xx, and the part before the first '&' is "xx". A <param> that held
    // '=' would shift this count.
    const QString lang = mgr.PrepareSearchURLfromNote(QStringLiteral("t"), QString(), nullptr)
                             .section('=', 3, 3)
                             .section('&', 0, 0);
    // Every <param> is filled, even a repeated one, with the text as given and not escaped. The
    // "<lang>" inside that text is not expanded again. <rooturl> takes only the host of the note's
    // address.
    EXPECT_EQ(mgr.PrepareSearchURLfromNote(QStringLiteral("t"), QStringLiteral("a <lang> b"), &note),
              QStringLiteral("https://s/?q=a <lang> b&again=a <lang> b&l=") + lang +
                  QStringLiteral("&u=https://www.example.org/a/b?c=1&f=/lib/a.pdf&r=www.example.org"));
    EXPECT_EQ(mgr.PrepareSearchURLfromNote(QStringLiteral("t"), QStringLiteral("x"), nullptr),
              QStringLiteral("https://s/?q=x&again=x&l=") + lang +
                  QStringLiteral("&u=<url>&f=<file>&r=<rooturl>"));
    EXPECT_FALSE(lang.isEmpty());

    // An unknown tool gives an empty string and opens nothing.
    EXPECT_EQ(mgr.SearchUsingToolForNote(QStringLiteral("unknown"), QStringLiteral("x"), &note), QString());
    EXPECT_TRUE(opener->Opened.isEmpty());
    // "T" finds the tool "t", and the built address goes to the opener exactly once.
    mgr.SearchUsingToolForNote(QStringLiteral("T"), QStringLiteral("x"), nullptr);
    EXPECT_EQ(opener->Opened.size(), 1);
}

} // namespace

TEST_F(Tools, NoChosenLanguageIsGivenAsEnglish) {
    // Under a "C" locale the program starts with no language at all.
    TLocaleMgr locale;
    // The locale manager must be the process instance for the tools manager to read its language.
    ASSERT_EQ(TLocaleMgr::Instance(), &locale);
    // An empty current language is written as "en". Once a language is set, <lang> follows it.
    locale.SetCurrentLanguage(QString());
    TToolsMgr mgr(Path(), std::make_shared<TRecordingOpener>());
    mgr.AddTool(QStringLiteral("t"), QStringLiteral("https://s/?l=<lang>"));
    EXPECT_EQ(mgr.PrepareSearchURLfromNote(QStringLiteral("t"), QString(), nullptr),
              QStringLiteral("https://s/?l=en"));
    locale.SetCurrentLanguage(QStringLiteral("fr"));
    EXPECT_EQ(mgr.PrepareSearchURLfromNote(QStringLiteral("t"), QString(), nullptr),
              QStringLiteral("https://s/?l=fr"));
}
