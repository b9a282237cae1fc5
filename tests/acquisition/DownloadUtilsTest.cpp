/*
 * Tests the address and name helpers of the download services as pure functions, with no network
 * access. The helpers cover protocol detection, address normalising, unwrapping of search-engine
 * redirect links, query splitting, library file naming within 255 bytes, names from
 * Content-Disposition headers, page decoding with charset rewriting, and meta-refresh targets.
 * Most tests are tables of inputs and expected outputs checked in a loop, with the input streamed
 * into each failure so it names its case. Only the protocol test builds a service object, through
 * TDownloadSvc::Construct.
 */
#include "acquisition/DownloadSvc.h"
#include "acquisition/HTTPDownloadSvc.h"
#include "acquisition/UrlUtils.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

// Schemes match in any case, and any address starting with "www" counts as HTTP, even without a
// dot. File addresses, absolute Unix paths, drive paths and UNC shares are file-system paths. A
// UNC path holding '|', other schemes, relative paths and the empty string are rpUnknown.
TEST(DownloadUtils, IdentifyProtocol) {
    const struct {
        const char* Address;
        TResourceProtocol Protocol;
    } cases[] = {
        {"http://a.com/x", rpHTTP},
        {"HTTPS://a.com", rpHTTP},
        {"www.a.com", rpHTTP},
        {"wwwx", rpHTTP},
        {"ftp://h/f.txt", rpFTP},
        {"file:///data/a%20b.pdf", rpFileSystem},
        {"/data/a.pdf", rpFileSystem},
        {"C:\\docs\\a.pdf", rpFileSystem},
        {"\\\\server\\share\\a.pdf", rpFileSystem},
        {"\\\\server\\share\\a|b.pdf", rpUnknown},
        {"mailto:x", rpUnknown},
        {"relative/a.pdf", rpUnknown},
        {"", rpUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDownloadSvc::IdentifyProtocol(QString::fromUtf8(c.Address)), c.Protocol) << c.Address;
    // The local path of a "file:" address is decoded.
    auto svc = TDownloadSvc::Construct("file:///data/a%20b.pdf", QDir::tempPath(), "1");
    ASSERT_TRUE(svc);
    EXPECT_EQ(svc->Protocol(), rpFileSystem);
    EXPECT_FALSE(TDownloadSvc::Construct("mailto:x", QDir::tempPath(), "1"));
}

TEST(DownloadUtils, ValidateURLAndTypeNames) {
    EXPECT_EQ(TDownloadSvc::ValidateURL("www.a.com/x"), "http://www.a.com/x");
    EXPECT_EQ(TDownloadSvc::ValidateURL("WWW.a.com"), "http://WWW.a.com");
    EXPECT_EQ(TDownloadSvc::ValidateURL("Http://www.a.com"), "Http://www.a.com");
    EXPECT_EQ(TDownloadSvc::ValidateURL("https://www.a.com"), "https://www.a.com");
    EXPECT_EQ(TDownloadSvc::ValidateURL("a.com"), "a.com");
    // An FTP resource is labelled "Web resource" and a file-system one "File".
    EXPECT_EQ(TDownloadSvc::GetResourceTypeName(rpUnknown), "Unknown");
    EXPECT_EQ(TDownloadSvc::GetResourceTypeName(rpFTP), "Web resource");
    EXPECT_EQ(TDownloadSvc::GetResourceTypeName(rpFileSystem), "File");
    // Anything but an HTML or XHTML content type counts as a file to store, and a charset
    // parameter does not change that.
    EXPECT_FALSE(TDownloadSvc::IsFile("text/html; charset=utf-8"));
    EXPECT_FALSE(TDownloadSvc::IsFile("application/xhtml+xml"));
    EXPECT_TRUE(TDownloadSvc::IsFile("application/pdf"));
    EXPECT_TRUE(TDownloadSvc::IsFile("text/plain"));
}

TEST(DownloadUtils, RedirectLinksAndParams) {
    // Only links on the search engine's host under "/url?" are unwrapped. The wrapped address
    // comes percent-decoded from "url", or from "imgurl" when "url" is absent, so "url" wins when
    // both are present. Host and scheme match in any case, and with neither parameter, or on
    // another host, the address is returned as given.
    const QString g = "https://" + vqSearchEngineHost + "/url?";
    const struct {
        QString Address;
        QString Expected;
    } cases[] = {
        {g + "imgurl=http%3A%2F%2Fi.com%2Fa.png&url=http%3A%2F%2Fa.com%2Fp", "http://a.com/p"},
        {g + "imgurl=http%3A%2F%2Fi.com%2Fa.png", "http://i.com/a.png"},
        // "%26" belongs to the wrapped address, not to the link.
        {g + "url=http%3A%2F%2Fa.com%2Fq%3Fx%3D1%26y%3D2&sa=U", "http://a.com/q?x=1&y=2"},
        {"HTTP://" + vqSearchEngineHost.toUpper() + "/url?q=1&url=http%3A%2F%2Fb.com", "http://b.com"},
        {g + "q=nothing", g + "q=nothing"},
        {"http://other.com/url?url=http%3A%2F%2Fa.com", "http://other.com/url?url=http%3A%2F%2Fa.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TDownloadSvc::ExtractContainedURL(c.Address), c.Expected) << c.Address.toStdString();

    QString base;
    QStringList params;
    // The base keeps scheme, host, port and path but drops the query and the fragment. The
    // parameters are split on '&' and stay percent-encoded, so "%26" is not taken as a separator.
    TDownloadSvc::GetURLParams("http://h.com:81/p/q?a=1&b=%26#frag", base, params);
    EXPECT_EQ(base, "http://h.com:81/p/q");
    EXPECT_EQ(params, QStringList({"a=1", "b=%26"}));
}

TEST(DownloadUtils, LibraryNamesFitIn255Bytes) {
    // The key goes after an underscore before the last extension only, so "archive.tar.gz" becomes
    // "archive.tar_7.gz". A name without an extension gets the key at its end, and any directory
    // part is kept.
    EXPECT_EQ(TDownloadSvc::FindUniqueFileName("/lib/docs/report.pdf", "42"), "/lib/docs/report_42.pdf");
    EXPECT_EQ(TDownloadSvc::FindUniqueFileName("/lib/docs/README", "42"), "/lib/docs/README_42");
    EXPECT_EQ(TDownloadSvc::FindUniqueFileName("report.pdf", "42"), "report_42.pdf");
    EXPECT_EQ(TDownloadSvc::FindUniqueFileName("/lib/archive.tar.gz", "7"), "/lib/archive.tar_7.gz");
    // 150 two-byte characters: 300 bytes of UTF-8, cut at a character boundary.
    const QString longName = QString(150, QChar(0x00E9)) + ".pdf";
    // "_123456789.pdf" takes 14 bytes, leaving 241 for the stem. Two-byte characters can fill only
    // 240 of those, so a cut at a character boundary lands at 254 bytes, which is why the lower
    // bound is 254.
    const QString fitted = VqKeyedFileName(longName, "123456789");
    EXPECT_LE(fitted.toUtf8().size(), 255);
    EXPECT_GE(fitted.toUtf8().size(), 254);
    EXPECT_TRUE(fitted.endsWith("_123456789.pdf"));
    EXPECT_FALSE(fitted.contains(QChar::ReplacementCharacter));
    // Surrogate pairs are never split.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(70) + ".txt";
    // Each four-byte character is two UTF-16 units. With "_1.txt" taking 6 bytes, 249 remain, and
    // 62 whole characters fit in 248 of them.
    const QString fittedEmoji = VqKeyedFileName(emoji, "1");
    EXPECT_LE(fittedEmoji.toUtf8().size(), 255);
    // Index size-7 is the last unit before the six-unit suffix "_1.txt". A lone high surrogate
    // there would mean a pair was split, and the UTF-8 round trip below would then change the
    // string.
    EXPECT_FALSE(fittedEmoji.at(fittedEmoji.size() - 7).isHighSurrogate());
    EXPECT_EQ(QString::fromUtf8(fittedEmoji.toUtf8()), fittedEmoji);
}

// The filename* form wins over plain filename and is decoded in its declared charset. Only the
// last path element is kept, so "../../.bashrc" gives ".bashrc". A quoted ';' stays in the name,
// while ".", ".." and a header without a name give an empty string.
TEST(DownloadUtils, ServerGivenNames) {
    const struct {
        const char* Header;
        const char* Name;
    } cases[] = {
        {"attachment; filename=\"plain name.txt\"", "plain name.txt"},
        {"attachment; filename=bare.pdf", "bare.pdf"},
        {"attachment; filename=\"fallback.pdf\"; filename*=UTF-8''%E2%82%AC%20rates.pdf",
         "\xE2\x82\xAC rates.pdf"},
        {"attachment; filename*=iso-8859-1'fr'caf%E9.txt", "caf\xC3\xA9.txt"},
        {"attachment; filename=\"../../.bashrc\"", ".bashrc"},
        {"attachment; filename=\"/etc/passwd\"", "passwd"},
        {"attachment; filename=\"a;b.txt\"", "a;b.txt"},
        {"attachment; filename=\"..\"", ""},
        {"attachment; filename=\".\"", ""},
        {"inline", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(THTTPDownloadSvc::ContentDispositionName(QString::fromUtf8(c.Header)),
                  QString::fromUtf8(c.Name))
            << c.Header;
}

TEST(DownloadUtils, PagesAreDecodedOnceAndDeclareUtf8) {
    // The response's charset beats the page's own declaration; a byte-order mark beats both.
    const QByteArray latin = "<html><head><meta charset=\"utf-8\"></head><body>caf\xE9 \x80</body></html>";
    // Bytes 0xE9 and 0x80 must come out as "é" and "€", so the ISO-8859-1 label is decoded as
    // windows-1252, as browsers do. With no response charset, the page's utf-8 declaration does
    // not win over bytes that are not valid UTF-8, and the same text results.
    EXPECT_TRUE(THTTPDownloadSvc::DecodePage(latin, "ISO-8859-1").contains(QString::fromUtf8("café €")));
    EXPECT_TRUE(THTTPDownloadSvc::DecodePage(latin, "").contains(QString::fromUtf8("café €")));
    const QByteArray koi8 = "<p>\xF0\xD2\xC9\xD7\xC5\xD4</p>";
    EXPECT_TRUE(THTTPDownloadSvc::DecodePage(koi8, "koi8-r").contains(QString::fromUtf8("Привет")));
    // A little-endian byte-order mark followed by the text's UTF-16 units. Decoding must drop the
    // mark and ignore the iso-8859-1 label.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = QString::fromUtf8("<p>Grüße</p>");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(THTTPDownloadSvc::DecodePage(utf16, "iso-8859-1"), text);

    // Charset declarations in the head or the XML prolog are rewritten to utf-8, keeping the tag's
    // own case. A meta tag in the body is left untouched.
    const struct {
        const char* In;
        const char* Out;
    } declared[] = {
        {"<head><meta charset=\"ISO-8859-1\"></head>", "<head><meta charset=\"utf-8\"></head>"},
        {"<head><META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head><body>x",
         "<head><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>x"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><html>",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><html>"},
        {"<head></head><body><meta charset=\"latin1\">", "<head></head><body><meta charset=\"latin1\">"},
    };
    for (const auto& c : declared)
        EXPECT_EQ(THTTPDownloadSvc::DeclareUtf8(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(DownloadUtils, RefreshTargets) {
    // Targets resolve against the page address: "../" climbs one directory, a leading '/' goes to
    // the host root, and "//" takes the base's scheme. Quotes around the target are stripped, and
    // "URL" matches in any case.
    const QString base = "http://h.com/a/b/page.html";
    auto page = [](const char* AContent) {
        return QStringLiteral(
                   "<html><head><meta http-equiv=\"refresh\" content=\"%1\"></head><body></body></html>")
            .arg(QLatin1String(AContent));
    };
    EXPECT_EQ(THTTPDownloadSvc::RefreshTarget(page("0; url=../next.html"), base), "http://h.com/a/next.html");
    EXPECT_EQ(THTTPDownloadSvc::RefreshTarget(page("5;URL='/top'"), base), "http://h.com/top");
    EXPECT_EQ(THTTPDownloadSvc::RefreshTarget(page("0; url=//cdn.com/x"), base), "http://cdn.com/x");
    EXPECT_EQ(THTTPDownloadSvc::RefreshTarget(page("0; url=https://o.com/"), base), "https://o.com/");
    // A file: target, a refresh with no url part and an empty url all give an empty string,
    // meaning there is no redirect to follow.
    EXPECT_EQ(THTTPDownloadSvc::RefreshTarget(page("0; url=file:///etc/passwd"), base), "");
    EXPECT_EQ(THTTPDownloadSvc::RefreshTarget(page("30"), base), "");
    EXPECT_EQ(THTTPDownloadSvc::RefreshTarget(page("0; url="), base), "");
}
