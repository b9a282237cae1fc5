// Cutting a text into its critical, important and regular parts, in memory and from files, and
// the bound on their size.

#include "acquisition/WeightedContent.h"
#include "acquisition/FileParsers.h"

#include "DocFixtures.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// "L0\nL1\n..." with ACount lines.
QString Lines(int ACount) {
    QStringList lines;
    for (int i = 0; i < ACount; ++i)
        lines << QStringLiteral("L%1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// The line numbers a part holds, "1 2 18 19".
QString Numbers(const QString& APart) {
    QStringList out;
    // Each part is a run of CR LF-terminated lines; mid(1) drops the leading 'L' so only the line
    // number is left.
    for (const QString& line : APart.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        out << line.mid(1);
    return out.join(QLatin1Char(' '));
}

// Runs the in-memory path: a parser with no file name is handed the text directly and weighed. The
// default cap is far above any text used here, so nothing is cut unless a test passes a smaller
// one.
TFileParserResult Weigh(const QString& AText, qsizetype AMaxChars = 1000000) {
    TFileParserOptions o;
    o.Limits.MaxTextChars = AMaxChars;
    TFileParserSvc parser(QString(), o);
    parser.SetContentString(AText);
    parser.BuildWeightedContent();
    return *parser.TakeResult();
}

// For 20 lines n = 2. L0 is critical; L1, L2, L18 and L19 are important; L3 to L17 are regular.
// For 2 lines, only L1 is regular, so its first and last are both 1. A single line leaves only the
// critical part.
TEST(WeightedContent, StartAndEndOfATextWeighMore) {
    struct TCase {
        int Lines;
        const char* Important;
        const char* RegularFirstLast;
    };
    // n = lines / 10 rounded half to even: 20 -> 2, 5 -> 0 (0.5), 15 -> 2 (1.5), 25 -> 2 (2.5).
    const TCase cases[] = {
        {20, "1 2 18 19", "3 17"},
        {5, "", "1 4"},
        {15, "1 2 13 14", "3 12"},
        {25, "1 2 23 24", "3 22"},
        {35, "1 2 3 4 31 32 33 34", "5 30"}, // 3.5 -> 4
        {2, "", "1 1"},
        {1, "", ""},
    };
    for (const TCase& c : cases) {
        const TFileParserResult r = Weigh(Lines(c.Lines));
        // The first line is critical for every line count in the table.
        EXPECT_EQ(r.ContentCritical, QStringLiteral("L0")) << c.Lines;
        EXPECT_EQ(Numbers(r.ContentImportant), QString::fromLatin1(c.Important)) << c.Lines;
        const QStringList regular = Numbers(r.ContentRegular).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Only the two ends of the regular part are compared; the lines between follow from them.
        EXPECT_EQ(regular.isEmpty() ? QString() : regular.front() + QLatin1Char(' ') + regular.back(),
                  QString::fromLatin1(c.RegularFirstLast))
            << c.Lines;
    }
    // An empty text leaves all three parts empty.
    const TFileParserResult none = Weigh(QString());
    EXPECT_TRUE(none.ContentCritical.isEmpty() && none.ContentImportant.isEmpty() &&
                none.ContentRegular.isEmpty());
}

TEST(WeightedContent, BlankLinesDroppedOthersKeptAsTheyAre) {
    // Four non-blank lines give n = 0.4, which rounds to 0, so there is no important part. Lines
    // made only of blanks and tabs are dropped, while the leading and trailing blanks of the kept
    // lines stay.
    const TFileParserResult r =
        Weigh(QStringLiteral("  Title  \r\n\r\n \t \n  indented\r  second\r\nthird \n\n"));
    EXPECT_EQ(r.ContentCritical, QStringLiteral("  Title  "));
    EXPECT_EQ(r.ContentImportant, QString());
    EXPECT_EQ(r.ContentRegular, QStringLiteral("  indented\r\n  second\r\nthird \r\n"));
    // Every kind of line break counts once: CR LF, LF, CR.
    EXPECT_EQ(Weigh(QStringLiteral("a\r\nb\nc\rd")).ContentRegular, QStringLiteral("b\r\nc\r\nd\r\n"));
}

TEST(WeightedContent, CapCutsTheRegularPartFirstAtALineEnd) {
    // 20 lines of 10 characters: critical 10, important 4 lines, regular 15 lines (12 each with CR LF).
    QStringList lines;
    // Each line is "line" plus 6 digits, 10 characters. With n = 2 there are 4 important lines and
    // 20 - 1 - 4 = 15 regular ones, each 12 characters once CR LF is added.
    for (int i = 0; i < 20; ++i)
        lines << QStringLiteral("line%1").arg(i, 6, 10, QLatin1Char('0'));
    const QString text = lines.join(QLatin1Char('\n'));
    const TFileParserResult full = Weigh(text);
    ASSERT_EQ(full.ContentRegular.size(), 15 * 12);

    // 125 minus 10 (critical) minus 48 (important) leaves 67. That holds five 12-character lines
    // (60); the 7 left over are too few for a sixth line, and no part of a line is kept.
    const qsizetype cap = 10 + 4 * 12 + 5 * 12 + 7; // room for 5 regular lines and a bit
    const TFileParserResult capped = Weigh(text, cap);
    EXPECT_EQ(capped.ContentCritical, full.ContentCritical);
    EXPECT_EQ(capped.ContentImportant, full.ContentImportant);
    EXPECT_EQ(capped.ContentRegular, full.ContentRegular.left(5 * 12));
    EXPECT_LE(capped.ContentCritical.size() + capped.ContentImportant.size() + capped.ContentRegular.size(),
              cap);

    // Too small even for the important lines: whole lines only, the critical line first.
    const TFileParserResult tiny = Weigh(text, 10 + 12 + 5);
    EXPECT_EQ(tiny.ContentCritical, full.ContentCritical);
    EXPECT_EQ(tiny.ContentImportant, QStringLiteral("line000001\r\n"));
    EXPECT_EQ(tiny.ContentRegular, QString());

    // After the fact (web pages): regular, then important, then critical, at a break.
    TFileParserResult page;
    page.ContentCritical = QStringLiteral(" Big title");
    page.ContentImportant = QStringLiteral(" a heading");
    page.ContentRegular = QStringLiteral(" one two three four");
    // Critical and important take 20, leaving 9. " one two" is 8 characters and fits, but the next
    // word would need 14.
    VqCapContent(page, 10 + 10 + 9);
    EXPECT_EQ(page.ContentRegular, QStringLiteral(" one two"));
    // With 15 the regular part empties first. Critical keeps its 10, leaving 5 for important, so "
    // a heading" is cut back at the break to " a".
    VqCapContent(page, 15);
    EXPECT_EQ(page.ContentRegular, QString());
    EXPECT_EQ(page.ContentImportant, QStringLiteral(" a"));
}

// Writes the given bytes to notes.txt in a fresh temporary folder and parses it through the file
// parser. The default cap is 16 MiB, so the text is only cut when a test passes a smaller value.
class TextFile : public ::testing::Test {
protected:
    TFileParserResult Parse(const QByteArray& ABytes, qsizetype AMaxChars = 16 * 1024 * 1024) {
        const QString path = FDir.filePath(QStringLiteral("notes.txt"));
        EXPECT_TRUE(VqWriteFile(path, ABytes));
        TFileParserOptions o;
        o.Limits.MaxTextChars = AMaxChars;
        TFileParserText parser(path, o);
        parser.Parse();
        return *parser.TakeResult();
    }
    QTemporaryDir FDir;
};

TEST_F(TextFile, TitleDateAndTextInEveryEncoding) {
    const QString text = QStringLiteral("Été\nsecond line\nthird");
    struct TCase {
        const char* Name;
        QByteArray Bytes;
    };
    // Builds UTF-16 by hand: the little-endian byte order mark, then each character low byte
    // first.
    QByteArray utf16 = "\xFF\xFE";
    for (QChar c : text) {
        utf16 += char(c.unicode() & 0xFF);
        utf16 += char(c.unicode() >> 8);
    }
    const TCase cases[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 with mark", utf16},
        {"Windows-1252", QByteArray("\xC9t\xE9\nsecond line\nthird")},
    };
    for (const TCase& c : cases) {
        const TFileParserResult r = Parse(c.Bytes);
        // All four encodings must decode to the same lines, so the encoding is detected from the
        // bytes alone.
        EXPECT_EQ(r.ContentCritical, QStringLiteral("Été")) << c.Name;
        EXPECT_EQ(r.ContentRegular, QStringLiteral("second line\r\nthird\r\n")) << c.Name;
        EXPECT_TRUE(r.ErrorMessage.isEmpty()) << c.Name;
        // The title is the file name without its extension, and the date is the file's
        // modification time as yyyyMMdd.
        EXPECT_EQ(r.MetaInfos, QStringList({QStringLiteral("Title=notes"),
                                            QStringLiteral("PublicationDate=") +
                                                QFileInfo(FDir.filePath(QStringLiteral("notes.txt")))
                                                    .lastModified()
                                                    .toString(QStringLiteral("yyyyMMdd"))}))
            << c.Name;
        EXPECT_EQ(r.MetaWeights, std::vector<TMetaInfoWeight>({miwCritical, miwNormal})) << c.Name;
    }
}

TEST_F(TextFile, StreamedFilesMatchTheInMemoryCut) {
    // Lines long enough that reads end inside them, a UTF-8 sequence split across reads, and
    // blank lines between: the streamed result must equal the one built in memory.
    QString text;
    // Each row is over 700 characters and ends in multi-byte UTF-8 characters followed by a blank
    // line. The text then spans several MB, so file reads end inside lines and sequences.
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("%1 %2 ü€\r\n\r\n").arg(i).arg(QString(700, QLatin1Char('x')));
    const QByteArray bytes = text.toUtf8();
    // The second cap forces both paths to cut, so their cutting must agree as well.
    for (qsizetype cap : {qsizetype(16 * 1024 * 1024), qsizetype(100000)}) {
        const TFileParserResult streamed = Parse(bytes, cap);
        const TFileParserResult inMemory = Weigh(text, cap);
        EXPECT_EQ(streamed.ContentCritical, inMemory.ContentCritical) << cap;
        EXPECT_EQ(streamed.ContentImportant, inMemory.ContentImportant) << cap;
        EXPECT_EQ(streamed.ContentRegular, inMemory.ContentRegular) << cap;
    }
    // One line longer than the cap is cut to it rather than held whole.
    const TFileParserResult oneLine = Parse(QByteArray(3 * 1024 * 1024, 'a'), 1000);
    EXPECT_EQ(oneLine.ContentCritical, QString(1000, QLatin1Char('a')));
}

TEST_F(TextFile, UnreadableFileGivesTheSystemsMessageOnly) {
    // The file is never created; {} gives default options.
    TFileParserText parser(FDir.filePath(QStringLiteral("missing.txt")), {});
    parser.Parse();
    const TFileParserResult& r = parser.ParserResult();
    EXPECT_FALSE(r.ErrorMessage.isEmpty());
    EXPECT_TRUE(r.MetaInfos.isEmpty());
    EXPECT_TRUE(r.ContentCritical.isEmpty() && r.ContentRegular.isEmpty());
}

TEST(DefaultParser, TitleAndDateWithoutReadingTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("song.flac"));
    ASSERT_TRUE(VqWriteFile(path, QByteArray(100, '\0')));
    // Construct chooses the parser from the path. For a file of this kind, only the name and date
    // entries are produced, and its 100 zero bytes are never turned into text.
    const auto parser = TFileParserSvc().Construct(path);
    parser->Parse();
    const TFileParserResult& r = parser->ParserResult();
    EXPECT_EQ(r.MetaValue(QStringLiteral("Title")), QStringLiteral("song"));
    // Only the length is checked because the date comes from the file's modification time.
    EXPECT_EQ(r.MetaValue(QStringLiteral("PublicationDate")).size(), 8);
    EXPECT_TRUE(r.ContentCritical.isEmpty() && r.ContentImportant.isEmpty() && r.ContentRegular.isEmpty());
}

} // namespace
