// Runs real documentation pages through the tokenizer: every page must come to its end with its
// notifications in step with its stack of open elements.

#include "markup/HTMLSAXParser.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace {

// Python's HTML documentation, installed by scripts/install-deps.sh (package python3-doc).
const char* const PageFolders[] = {"/usr/share/doc/python3/html", "/usr/share/doc/python3-doc/html"};
constexpr int MaxPages = 300;

QStringList FindPages() {
    for (const char* folder : PageFolders) {
        if (!QDir(QString::fromLatin1(folder)).exists())
            continue;
        QStringList pages;
        QDirIterator it(QString::fromLatin1(folder), {QStringLiteral("*.html")}, QDir::Files,
                        QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
        while (it.hasNext())
            pages << it.next();
        std::sort(pages.begin(), pages.end());
        // An even spread over the whole set, not just the first folder.
        if (pages.size() > MaxPages) {
            QStringList picked;
            for (int i = 0; i < MaxPages; ++i)
                picked << pages[qsizetype(i) * pages.size() / MaxPages];
            pages = picked;
        }
        return pages;
    }
    return {};
}

// Mirrors the stack from the notifications alone: an opened entry is pushed, a closed one that
// was opened pops everything down to it. At the end the mirror must equal the parser's stack.
struct TBalance {
    std::vector<const TvqHSPTagInfo*> Open;
    int Contents = 0, Opens = 0, Closes = 0, Blocks = 0, Scripts = 0;
    QStringList Faults;
    QString Title;
    bool InTitle = false;

    void Bind(TvqHTMLSAXParser& AParser) {
        AParser.OnContent = [this](TvqHTMLSAXParser& p, const QString& t) {
            ++Contents;
            if (t.isEmpty())
                Faults << QStringLiteral("empty content");
            if (p.CurTag() == QLatin1StringView("title"))
                Title += t;
        };
        AParser.OnTagOpen = [this](TvqHTMLSAXParser& p, TvqHSPElementType k, TvqHSPTagInfo& e) {
            ++Opens;
            if (k != hetTag || p.LastTag() != &e)
                Faults << QStringLiteral("open event for an entry not on top: ") + e.Text.left(60);
            Open.push_back(&e);
        };
        AParser.OnTagClose = [this](TvqHTMLSAXParser& p, TvqHSPElementType k, TvqHSPTagInfo& e) {
            if (k != hetTag) {
                ++Blocks;
                Scripts += k == hetScript;
                if (p.LastTag() != &e)
                    Faults << QStringLiteral("block not on top: ") + e.Text.left(60);
                return;
            }
            ++Closes;
            auto it = std::find(Open.begin(), Open.end(), &e);
            if (it == Open.end()) {
                // Only a self-closing tag may close an entry that was never opened.
                if (p.LastTag() != &e || !e.Text.endsWith(u'/'))
                    Faults << QStringLiteral("close of an entry never opened: ") + e.Text.left(60);
                return;
            }
            Open.erase(it, Open.end());
        };
    }
};

TEST(HTMLPages, DocumentationPagesParseAndBalance) {
    const QStringList pages = FindPages();
    if (pages.isEmpty())
        GTEST_SKIP() << "no HTML documentation installed (package python3-doc)";

    TvqHTMLSAXParser parser;
    int opens = 0, blocks = 0, titled = 0;
    for (const QString& path : pages) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString html = utf8(f.readAll());

        TBalance balance;
        balance.Bind(parser);
        parser.ParseHTML(html);

        std::vector<const TvqHSPTagInfo*> stack;
        for (const auto& e : parser.Tags())
            stack.push_back(e.get());
        EXPECT_EQ(balance.Open, stack) << path.toStdString() << ": notifications and stack differ";
        EXPECT_TRUE(balance.Faults.isEmpty())
            << path.toStdString() << ": " << balance.Faults.join("; ").toStdString();
        // Well-formed pages close what they open; only the doctype and void elements stay.
        for (const auto& e : parser.Tags())
            EXPECT_TRUE(e->Tag.isEmpty() || e->Tag == "meta" || e->Tag == "link" || e->Tag == "br" ||
                        e->Tag == "img" || e->Tag == "input" || e->Tag == "hr")
                << path.toStdString() << ": left open " << e->Text.toStdString();
        // Every script of these pages is skipped as one block: none leaks into the text.
        EXPECT_EQ(balance.Scripts, html.count(QLatin1StringView("<script"), Qt::CaseInsensitive))
            << path.toStdString();
        opens += balance.Opens;
        blocks += balance.Blocks;
        titled += !balance.Title.trimmed().isEmpty();
    }
    EXPECT_GT(opens, pages.size() * 50) << "the pages are real markup";
    EXPECT_GT(blocks, 0) << "scripts and comments were seen";
    EXPECT_EQ(titled, pages.size()) << "every page reports its title";
}

} // namespace
