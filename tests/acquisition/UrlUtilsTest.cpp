/*
 * Checks how typed or pasted addresses are normalized, how web addresses lose their tracking
 * parameters and fragment, how a host is read from an address, and how file names are made
 * harmless and then unique inside a real temporary folder.
 */
#include "acquisition/UrlUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(UrlUtils, NormalizeAddress) {
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"  HTTP://Example.COM/Path?Q=1  ", "http://example.com/Path?Q=1"},
        {"\"https://example.com\"", "https://example.com/"},
        {"www.example.com/a", "http://www.example.com/a"},
        {"file:///tmp/some%20file.pdf", "/tmp/some file.pdf"},
        {"FTP://Files.Example.org/pub", "ftp://files.example.org/pub"},
        {"/home/me/doc.txt", "/home/me/doc.txt"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"", ""},
    };
    // The raw input is streamed into the failure message so that a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ(VqNormalizeAddress(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(UrlUtils, CleanWebAddressDropsFragmentAndTracking) {
    // Only the utm_ parameters are removed: id=3 stays, and the '#top' fragment goes from an http
    // address.
    EXPECT_EQ(VqCleanWebAddress("http://a.com/p?utm_source=x&id=3&utm_medium=y#top"), "http://a.com/p?id=3");
    EXPECT_EQ(VqCleanWebAddress("https://a.com/p?utm_source=x"), "https://a.com/p");
    // Cleaning applies to http and https only: an ftp address keeps its fragment.
    EXPECT_EQ(VqCleanWebAddress("ftp://a.com/p#x"), "ftp://a.com/p#x");
    EXPECT_EQ(VqAddressHost("https://News.Example.com/x"), "news.example.com");
    // A plain local path has no host, so the result is empty rather than an error.
    EXPECT_EQ(VqAddressHost("/local/file"), "");
}

TEST(UrlUtils, SafeAndUniqueFileNames) {
    // Only the last path component survives, with backslash also treated as a separator; ':' and
    // an embedded NUL each become '_', and an empty name becomes "_".
    EXPECT_EQ(VqSafeFileName("../../etc/passwd"), "passwd");
    EXPECT_EQ(VqSafeFileName("C:\\dir\\a:b.txt"), "a_b.txt");
    EXPECT_EQ(VqSafeFileName(".."), "___");
    EXPECT_EQ(VqSafeFileName(QString("a") + QChar(0) + "b"), "a_b");
    EXPECT_EQ(VqSafeFileName(""), "_");

    // VqUniqueFileName returns the name unchanged while it is free in the folder. Once it is
    // taken, the third argument goes before the extension (r_42.pdf). If that is taken too, _2 is
    // appended; without the argument, _2 is used directly.
    QTemporaryDir dir;
    EXPECT_EQ(VqUniqueFileName(dir.path(), "r.pdf", 42), "r.pdf");
    // The temporary QFile creates an empty file and is closed when the statement ends, which is
    // enough to make the name taken.
    QFile(dir.filePath("r.pdf")).open(QIODevice::WriteOnly);
    EXPECT_EQ(VqUniqueFileName(dir.path(), "r.pdf", 42), "r_42.pdf");
    QFile(dir.filePath("r_42.pdf")).open(QIODevice::WriteOnly);
    EXPECT_EQ(VqUniqueFileName(dir.path(), "r.pdf", 42), "r_42_2.pdf");
    EXPECT_EQ(VqUniqueFileName(dir.path(), "r.pdf"), "r_2.pdf");
}
