// Downloads from web servers that the tests run on 127.0.0.1.

#include "acquisition/DownloadSvc.h"
#include "acquisition/FileSystemDownloadSvc.h"
#include "acquisition/HTTPDownloadSvc.h"
#include "core/DayCount.h"
#include "support/TestUtil.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

// The explicit length 27 keeps the NULs inside the literal instead of stopping at the first one.
// With 70000 zero bytes appended, the body is 70027 bytes: below the 120000-byte MaxBytes set in
// Service, and full of bytes that any text conversion would alter.
const QByteArray pdfBytes =
    QByteArray("%PDF-1.4\n\0\0\x01\xFF binary\r\n\0 end", 27) + QByteArray(70000, '\0');

// A web server on a free loopback port, on a thread of its own.
class TLoopbackServer {
public:
    // Any httplib server can be passed in, so the HTTPS test can hand over an SSLServer.
    explicit TLoopbackServer(std::unique_ptr<httplib::Server> AServer = std::make_unique<httplib::Server>())
        : FServer(std::move(AServer)) {}
    ~TLoopbackServer() { Stop(); }
    httplib::Server& Server() { return *FServer; }
    // Call this after every route is set; the port is bound and the accept thread starts here.
    void Start() {
        // Connections end with their response: stopping never waits for an idle client.
        FServer->set_keep_alive_max_count(1);
        // Once bound the socket listens: requests wait in its backlog until the thread accepts.
        FPort = FServer->bind_to_any_port("127.0.0.1");
        // The port is already known when the thread starts, so Url() works as soon as Start
        // returns.
        FThread = std::thread([this] { FServer->listen_after_bind(); });
    }
    // Stops and joins only while a thread exists. The destructor's call after an explicit Stop, as
    // in UpdateIndicators, finds nothing to join.
    void Stop() {
        if (FThread.joinable()) {
            FServer->stop();
            FThread.join();
        }
    }
    // Url("/pic") gives the scheme, the loopback host, the bound port and then "/pic".
    QString Url(const QString& APath, const char* AScheme = "http") const {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(QLatin1String(AScheme)).arg(FPort).arg(APath);
    }

private:
    std::unique_ptr<httplib::Server> FServer;
    std::thread FThread;
    int FPort = 0;
};

// An unreadable file gives an empty array, which then fails the comparison it is used in.
QByteArray ReadFile(const QString& APath) {
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failing ASSERT_TRUE here ends only this helper, not the calling test.
void WriteFile(const QString& APath, const QByteArray& AData) {
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

// Every test gets the same routes on a fresh server and port, and writes into its own temporary
// folder.
class HTTPDownload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        auto& s = FWeb.Server();
        s.Get("/report.pdf", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(pdfBytes.constData(), size_t(pdfBytes.size()), "application/pdf");
        });
        // The captured word picks a Content-Disposition header: a plain filename, an extended
        // filename* beside a plain one, a name with a parent-folder part, and "..". names.at
        // throws for any other word.
        s.Get("/cd/(\\w+)", [](const httplib::Request& q, httplib::Response& r) {
            static const std::map<std::string, std::string> names = {
                {"plain", "attachment; filename=\"plain name.txt\""},
                {"extended", "attachment; filename=\"x.txt\"; filename*=UTF-8''%E2%82%AC%20rates.txt"},
                {"escape", "attachment; filename=\"../x.txt\""},
                {"dots", "attachment; filename=\"..\""},
            };
            r.set_header("Content-Disposition", names.at(q.matches[1]));
            r.set_content("data", "text/plain");
        });
        // The root path has no last segment to name the file after.
        s.Get("/", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><body>home</body></html>", "text/html");
        });
        s.Get("/latin1", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><head><meta charset=\"iso-8859-1\"><title>Caf\xE9</title></head>"
                          "<body>\x80 caf\xE9</body></html>",
                          "text/html; charset=ISO-8859-1");
        });
        // Little-endian UTF-16 behind an FF FE mark, sent as text/html with no charset, so only
        // the mark tells the encoding.
        s.Get("/utf16", [](const httplib::Request&, httplib::Response& r) {
            const QString text = QString::fromUtf8("<html><body>\xE2\x82\xAC caf\xC3\xA9</body></html>");
            QByteArray data("\xFF\xFE", 2);
            data.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            r.set_content(data.constData(), size_t(data.size()), "text/html");
        });
        s.Get("/pic", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("\x89PNG\r\n\x1a\n....", "image/png");
        });
        // The refresh URL is relative to this page: "../target.html" from "/refresh/sub/start"
        // resolves to "/refresh/target.html".
        s.Get("/refresh/sub/start", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><head><meta http-equiv=\"refresh\" content=\"0; url=../target.html\"></head>"
                          "<body>wait</body></html>",
                          "text/html");
        });
        s.Get("/refresh/target.html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><body>arrived</body></html>", "text/html");
        });
        // /hop/n redirects to /hop/n-1 and /hop/0 answers, so /hop/n costs n redirects.
        s.Get("/hop/(\\d+)", [](const httplib::Request& q, httplib::Response& r) {
            const int n = std::stoi(q.matches[1]);
            if (n == 0)
                r.set_content("end of the chain", "text/plain");
            else
                r.set_redirect("/hop/" + std::to_string(n - 1));
        });
        // A redirect that leaves HTTP for a file: URL.
        s.Get("/tofile",
              [](const httplib::Request&, httplib::Response& r) { r.set_redirect("file:///etc/passwd"); });
        // The 404 and 500 routes send HTML bodies, so a body alone must not pass as success.
        s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
            r.status = 404;
            r.set_content("<html>not here</html>", "text/html");
        });
        s.Get("/error", [](const httplib::Request&, httplib::Response& r) {
            r.status = 500;
            r.set_content("<html>broken</html>", "text/html");
        });
        // 150000 bytes, above the 120000-byte MaxBytes.
        s.Get("/big.bin", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(150000, 'x'), "application/octet-stream");
        });
        // 12 + 110000 + 14 = 110026 bytes: above MaxPageBytes (100000) but below MaxBytes, so only
        // the page limit can refuse it.
        s.Get("/bigpage", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><body>" + std::string(110000, 'x') + "</body></html>", "text/html");
        });
        // Half of the announced body, then the server stalls or hangs up.
        s.Get("/(stall|cut).bin", [this](const httplib::Request& q, httplib::Response& r) {
            // The response announces 1000 bytes, and the first call sends 500. On the next call
            // "stall" waits for TearDown to set FRelease, which is far past the 300 ms read
            // timeout. Both kinds then return false, which ends the response short.
            const bool stall = q.matches[1] == "stall";
            r.set_content_provider(1000, "application/octet-stream",
                                   [this, stall](size_t AOffset, size_t, httplib::DataSink& ASink) {
                                       if (AOffset == 0)
                                           return ASink.write(std::string(500, 'n').data(), 500);
                                       if (stall) {
                                           std::unique_lock lock(FMutex);
                                           FReleased.wait(lock, [this] { return FRelease; });
                                       }
                                       return false;
                                   });
        });
        // "lm" sends all three headers, "etag" sends ETag and Content-MD5, "md5" sends Content-MD5
        // only, and any other word sends none of them. That leaves only the Content-Length of the
        // 5-byte body.
        s.Get("/idc/(\\w+)", [](const httplib::Request& q, httplib::Response& r) {
            const std::string kind = q.matches[1];
            if (kind == "lm")
                r.set_header("Last-Modified", "Tue, 15 Nov 1994 12:45:26 GMT");
            if (kind == "lm" || kind == "etag")
                r.set_header("ETag", "\"v7\"");
            if (kind == "lm" || kind == "etag" || kind == "md5")
                r.set_header("Content-MD5", "Q2hlY2sgSW50ZWdyaXR5IQ==");
            r.set_content("12345", "text/plain");
        });
        s.Get("/withicon", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<html><head><link rel=\"stylesheet\" href=\"/s.css\"><link rel=\"Shortcut Icon\" "
                          "href=\"/img/fav.png\"></head><body>x</body></html>",
                          "text/html");
        });
        s.Get("/img/fav.png", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("\x89PNG\r\n\x1a\nICON", "image/png");
        });
        // A server that refuses HEAD.
        s.set_pre_routing_handler([](const httplib::Request& q, httplib::Response& r) {
            if (q.method == "HEAD" && q.path == "/nohead") {
                r.status = 405;
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.Get("/nohead", [](const httplib::Request&, httplib::Response& r) {
            r.set_header("ETag", "\"gotten\"");
            r.set_content("body", "text/plain");
        });
        FWeb.Start();
    }
    // The stalled content provider must be released before the server stops; otherwise Stop would
    // wait on a worker that is still blocked in its wait.
    void TearDown() override {
        {
            // The flag is written under the mutex that the wait predicate reads it under, so the
            // wakeup cannot slip in between the check and the wait.
            std::lock_guard lock(FMutex);
            FRelease = true;
        }
        FReleased.notify_all();
        FWeb.Stop();
    }

    // All services here share these limits: 300 ms per read, 120000 bytes for any download and
    // 100000 for a page. The ID goes into every saved name, just before the extension.
    std::unique_ptr<TDownloadSvc> Service(const QString& APath, const QString& AID = QStringLiteral("42")) {
        auto svc = TDownloadSvc::Construct(FWeb.Url(APath), FDir.path(), AID);
        TDownloadLimits limits;
        limits.ReadTimeoutMs = 300;
        limits.MaxBytes = 120000;
        limits.MaxPageBytes = 100000;
        svc->SetLimits(limits);
        return svc;
    }
    // Hidden files are listed too, so a dot-named leftover would also be counted.
    QStringList Files() const { return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir FDir;
    TLoopbackServer FWeb;
    std::mutex FMutex;
    std::condition_variable FReleased;
    bool FRelease = false;
};

} // namespace

TEST_F(HTTPDownload, FilesAreSavedByteForByte) {
    auto svc = Service("/report.pdf");
    ASSERT_TRUE(svc->Download()) << svc->ErrorMessage().toStdString();
    const TDownloadResult& r = svc->DownloadResult();
    // The saved name is the last path segment, an underscore, the ID and the extension:
    // "report.pdf" becomes "report_42.pdf".
    EXPECT_EQ(r.DownloadedFilePath, FDir.filePath("report_42.pdf"));
    EXPECT_EQ(ReadFile(r.DownloadedFilePath), pdfBytes);
    EXPECT_TRUE(r.IsFile);
    EXPECT_EQ(Files(), QStringList({"report_42.pdf"})); // no temporary file left
    // Others may read the saved file, so its mode is not owner-only.
    EXPECT_EQ(QFileInfo(r.DownloadedFilePath).permissions() & QFile::ReadOther, QFile::ReadOther);
}

// The extended filename* wins over the plain one, and "../x.txt" loses its folder part. ".." is
// refused, so the last path segment "dots" is used. An empty path takes the host with ".html", and
// "/pic" takes its extension from image/png.
TEST_F(HTTPDownload, FileNames) {
    const struct {
        const char* Path;
        const char* Name;
    } cases[] = {
        {"/cd/plain", "plain name_42.txt"}, {"/cd/extended", "\xE2\x82\xAC rates_42.txt"},
        {"/cd/escape", "x_42.txt"},         {"/cd/dots", "dots_42.txt"},
        {"/", "127.0.0.1_42.html"},         {"/pic", "pic_42.png"},
    };
    for (const auto& c : cases) {
        auto svc = Service(QString::fromUtf8(c.Path));
        ASSERT_TRUE(svc->Download()) << c.Path << ": " << svc->ErrorMessage().toStdString();
        EXPECT_EQ(svc->DownloadResult().DownloadedFilePath, FDir.filePath(QString::fromUtf8(c.Name)))
            << c.Path;
    }
}

TEST_F(HTTPDownload, PagesAreSavedAsUtf8) {
    // One page declares Latin-1; the other names its encoding only by a byte-order mark. Both must
    // be saved as UTF-8 holding the same text, with no byte-order mark and without the old charset
    // name.
    for (const char* path : {"/latin1", "/utf16"}) {
        auto svc = Service(QString::fromUtf8(path));
        ASSERT_TRUE(svc->Download()) << path << ": " << svc->ErrorMessage().toStdString();
        const QByteArray saved = ReadFile(svc->DownloadResult().DownloadedFilePath);
        EXPECT_FALSE(svc->DownloadResult().IsFile);
        EXPECT_FALSE(saved.startsWith("\xEF\xBB\xBF")) << path;
        EXPECT_TRUE(saved.contains("\xE2\x82\xAC caf\xC3\xA9")) << path << ": " << saved.toStdString();
        EXPECT_FALSE(saved.contains("iso-8859-1")) << path;
    }
    // The page's own charset declaration is rewritten, so the saved copy describes its new
    // encoding.
    EXPECT_TRUE(ReadFile(FDir.filePath("latin1_42.html")).contains("<meta charset=\"utf-8\">"));
}

TEST_F(HTTPDownload, RefreshAndRedirects) {
    auto refresh = Service("/refresh/sub/start");
    ASSERT_TRUE(refresh->Download()) << refresh->ErrorMessage().toStdString();
    EXPECT_TRUE(ReadFile(refresh->DownloadResult().DownloadedFilePath).contains("arrived"));
    // The saved file is named after the refresh target, not the start page.
    EXPECT_EQ(refresh->DownloadResult().DownloadedFilePath, FDir.filePath("target_42.html"));

    // Two redirects are followed; three are refused, and so is a redirect to a file: URL.
    auto two = Service("/hop/2");
    ASSERT_TRUE(two->Download()) << two->ErrorMessage().toStdString();
    EXPECT_EQ(ReadFile(two->DownloadResult().DownloadedFilePath), "end of the chain");
    // The failing downloads use other IDs, so they can never share a name with the successful
    // ones.
    auto three = Service("/hop/3", "43");
    EXPECT_FALSE(three->Download());
    auto toFile = Service("/tofile", "44");
    EXPECT_FALSE(toFile->Download());
    // Neither failure left a file, and the start page of the refresh saved nothing. "0_42.txt" is
    // the last segment "0" with the extension for text/plain.
    EXPECT_EQ(Files(), QStringList({"0_42.txt", "target_42.html"}));
}

TEST_F(HTTPDownload, FailuresKeepTheLibraryCopy) {
    const struct {
        const char* Path;
        const char* Copy;
    } cases[] = {
        {"/missing", "missing_42.html"}, {"/error", "error_42.html"}, {"/stall.bin", "stall_42.bin"},
        {"/cut.bin", "cut_42.bin"},      {"/big.bin", "big_42.bin"},  {"/bigpage", "bigpage_42.html"},
    };
    // Each case first gets an "old copy" at the exact name its download would take.
    for (const auto& c : cases)
        WriteFile(FDir.filePath(QString::fromUtf8(c.Copy)), "old copy");
    for (const auto& c : cases) {
        auto svc = Service(QString::fromUtf8(c.Path));
        // The six failures are 404, 500, a stall past the read timeout, a short body, a body over
        // MaxBytes and a page over MaxPageBytes.
        EXPECT_FALSE(svc->Download()) << c.Path;
        EXPECT_FALSE(svc->ErrorMessage().isEmpty()) << c.Path;
        if (QByteArray(c.Path) == "/big.bin") {
            EXPECT_TRUE(svc->ErrorMessage().contains("larger than 120000"))
                << svc->ErrorMessage().toStdString();
        }
        if (QByteArray(c.Path) == "/bigpage") {
            EXPECT_TRUE(svc->ErrorMessage().contains("page is larger than 100000"))
                << svc->ErrorMessage().toStdString();
        }
        EXPECT_TRUE(svc->DownloadResult().DownloadedFilePath.isEmpty()) << c.Path;
        EXPECT_EQ(ReadFile(FDir.filePath(QString::fromUtf8(c.Copy))), "old copy") << c.Path;
    }
    // Exactly the six old copies remain, so no partial file is left behind.
    EXPECT_EQ(Files().size(), std::size(cases)); // no temporary file left behind
    // A fresh ID shows that a failed download creates no file under its own name either.
    auto missing = Service("/missing", "7");
    EXPECT_FALSE(missing->Download());
    EXPECT_FALSE(QFileInfo::exists(FDir.filePath("missing_7.html")));
    // The refused download's headers are no indicator of the resource.
    double when = 0;
    QString indicator;
    EXPECT_FALSE(missing->GetUpdatedIndicator(missing->URL(), when, indicator));
}

TEST_F(HTTPDownload, UpdateIndicators) {
    const struct {
        const char* Path;
        const char* Indicator;
    } cases[] = {
        {"/idc/lm", "Tue, 15 Nov 1994 12:45:26 GMT"},
        {"/idc/etag", "\"v7\""},
        {"/idc/md5", "Q2hlY2sgSW50ZWdyaXR5IQ=="},
        {"/idc/len", "5"},
        {"/nohead", "\"gotten\""},
    };
    // No download comes first here; the service only asks for the indicator. Last-Modified beats
    // ETag, ETag beats Content-MD5, and with none of them Content-Length is used: "5" for "12345".
    for (const auto& c : cases) {
        auto svc = Service(QString::fromUtf8(c.Path));
        // when starts at -1, so each case proves it is written: 0 unless Last-Modified was used.
        double when = -1;
        QString indicator;
        // /nohead refuses HEAD with 405, yet its ETag, which only GET sends, must be found.
        ASSERT_TRUE(svc->GetUpdatedIndicator(svc->URL(), when, indicator))
            << c.Path << ": " << svc->ErrorMessage().toStdString();
        EXPECT_EQ(indicator, QString::fromUtf8(c.Indicator)) << c.Path;
        if (QByteArray(c.Path) == "/idc/lm")
            EXPECT_EQ(QDateTime::fromSecsSinceEpoch(784903526), VqDaysToDateTime(when));
        else
            EXPECT_EQ(when, 0) << c.Path;
    }
    // The running download's own headers answer, without another request.
    auto svc = Service("/idc/etag");
    ASSERT_TRUE(svc->Download());
    EXPECT_EQ(svc->DownloadResult().ModIndicator, "\"v7\"");
    // With the server stopped, the indicator can only come from headers kept by the download. A
    // new service for the same URL has none and must fail.
    FWeb.Stop();
    double when = 0;
    QString indicator;
    EXPECT_TRUE(svc->GetUpdatedIndicator(svc->URL(), when, indicator));
    EXPECT_EQ(indicator, "\"v7\"");
    auto gone = Service("/idc/etag");
    EXPECT_FALSE(gone->GetUpdatedIndicator(gone->URL(), when, indicator));
}

TEST_F(HTTPDownload, PageIcons) {
    auto page = Service("/withicon");
    ASSERT_TRUE(page->Download());
    // IconCode is the host. The icon is fetched from the Shortcut Icon link, not from the
    // stylesheet link before it.
    EXPECT_EQ(page->DownloadResult().IconCode, "127.0.0.1");
    EXPECT_EQ(page->DownloadResult().IconStream, QByteArray("\x89PNG\r\n\x1a\nICON"));
    auto plain = Service("/latin1");
    ASSERT_TRUE(plain->Download());
    // A page with no icon link gives an empty stream.
    EXPECT_TRUE(plain->DownloadResult().IconStream.isEmpty());
}

TEST_F(HTTPDownload, SixDownloadsAtOnce) {
    std::vector<std::unique_ptr<TDownloadSvc>> services;
    for (int i = 0; i < 6; ++i)
        services.push_back(Service("/report.pdf", QString::number(i)));
    std::vector<std::thread> threads;
    std::atomic<int> succeeded{0};
    for (auto& svc : services)
        threads.emplace_back([&svc, &succeeded] { succeeded += svc->Download() ? 1 : 0; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(succeeded, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ReadFile(FDir.filePath(QStringLiteral("report_%1.pdf").arg(i))), pdfBytes);
}

TEST_F(HTTPDownload, CommandLine) {
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "the thread sanitizer cannot follow a fork while the server threads run";
#endif
    // Runs the built command-line program against this test's server. With --dir and --id it
    // prints labelled path, indicator and isfile lines.
    const TVqRun run =
        VqRunProgram(VqCliPath(), {"download", FWeb.Url("/idc/lm"), "--dir", FDir.path(), "--id", "3"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains("path: " + FDir.filePath("lm_3.txt"))) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains("indicator: Tue, 15 Nov 1994 12:45:26 GMT"));
    EXPECT_TRUE(run.Out.contains("isfile: yes"));
    // --check prints only the indicator and a newline.
    const TVqRun check = VqRunProgram(VqCliPath(), {"download", FWeb.Url("/idc/etag"), "--check"});
    EXPECT_EQ(check.Out, "\"v7\"\n");
    const TVqRun missing =
        VqRunProgram(VqCliPath(), {"download", FWeb.Url("/missing"), "--dir", FDir.path()});
    // A failed download exits with 1 and names the HTTP status on stderr.
    EXPECT_EQ(missing.ExitCode, 1);
    EXPECT_TRUE(missing.Err.contains("404")) << missing.Err.toStdString();
}

TEST(HTTPSDownload, CertificatesAreChecked) {
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
    QProcess openssl;
    // A short-lived self-signed EC certificate names the loopback IP as both common name and
    // subject alternative name, so trust is the only thing verification can miss.
    openssl.start("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1"});
    ASSERT_TRUE(openssl.waitForFinished(30000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
    TLoopbackServer web(
        std::make_unique<httplib::SSLServer>(cert.toLocal8Bit().constData(), key.toLocal8Bit().constData()));
    web.Server().Get("/secret.txt", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("over TLS", "text/plain");
    });
    web.Start();
    TDownloadLimits limits;
    // Default limits name no CA file, so the self-signed certificate must be refused.
    auto untrusted = TDownloadSvc::Construct(web.Url("/secret.txt", "https"), dir.path(), "1");
    untrusted->SetLimits(limits);
    EXPECT_FALSE(untrusted->Download());
    // Naming the certificate itself as CA file makes it trusted, and the same URL then downloads.
    limits.CAFile = cert;
    auto trusted = TDownloadSvc::Construct(web.Url("/secret.txt", "https"), dir.path(), "1");
    trusted->SetLimits(limits);
    ASSERT_TRUE(trusted->Download()) << trusted->ErrorMessage().toStdString();
    EXPECT_EQ(ReadFile(trusted->DownloadResult().DownloadedFilePath), "over TLS");
}

TEST(LocalDownload, CopiesOnlyNewerRegularFiles) {
    QTemporaryDir src, lib;
    const QString original = src.filePath("a b.pdf");
    WriteFile(original, "first");
    const QDateTime past = QDateTime::currentDateTime().addDays(-2);
    {
        QFile f(original);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(past, QFileDevice::FileModificationTime);
    }
    // A fully encoded file URL carries the space as %20; the saved name must still be "a b_9.pdf".
    auto svc =
        TDownloadSvc::Construct(QUrl::fromLocalFile(original).toString(QUrl::FullyEncoded), lib.path(), "9");
    ASSERT_TRUE(svc->Download()) << svc->ErrorMessage().toStdString();
    const QString copy = lib.filePath("a b_9.pdf");
    EXPECT_EQ(svc->DownloadResult().DownloadedFilePath, copy);
    EXPECT_EQ(ReadFile(copy), "first");
    EXPECT_TRUE(svc->DownloadResult().IsFile);
    // Indicators are C-locale numbers whatever the user's format.
    EXPECT_FALSE(svc->DownloadResult().ModIndicator.contains(','));
    // ModIndicator must read back as a number equal to ModDatetime.
    EXPECT_NEAR(svc->DownloadResult().ModIndicator.toDouble(), svc->DownloadResult().ModDatetime, 1e-9);

    // The library copy is at least as recent: left alone.
    WriteFile(original, "second");
    {
        QFile f(original);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(past, QFileDevice::FileModificationTime);
    }
    // The original now holds "second", but its time is set back two days, which is older than the
    // copy just made, so the copy keeps "first". A plain path works as well as a file URL.
    auto again = TDownloadSvc::Construct(original, lib.path(), "9");
    ASSERT_TRUE(again->Download());
    EXPECT_EQ(ReadFile(copy), "first");
    // The original changed later than the copy: copied.
    {
        QFile f(original);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime);
    }
    // Dated a day ahead, the original is newer and replaces the copy under the same name, so a
    // single file remains.
    auto newer = TDownloadSvc::Construct(original, lib.path(), "9");
    ASSERT_TRUE(newer->Download());
    EXPECT_EQ(ReadFile(copy), "second");
    EXPECT_EQ(QDir(lib.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a b_9.pdf"}));
}

TEST(LocalDownload, RefusesWhatIsNotARegularFile) {
    QTemporaryDir src, lib;
    const QString fifo = src.filePath("pipe");
    // A named pipe with no writer; a plain open for reading would block on it.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // A folder, a pipe, an endless character device and a missing file: Construct still returns a
    // service for each, but both Download and GetUpdatedIndicator must fail.
    for (const QString& path : {src.path(), fifo, QStringLiteral("/dev/zero"), src.filePath("absent.txt")}) {
        auto svc = TDownloadSvc::Construct(path, lib.path(), "1");
        ASSERT_TRUE(svc);
        EXPECT_FALSE(svc->Download()) << path.toStdString();
        double when = 0;
        QString indicator;
        EXPECT_FALSE(svc->GetUpdatedIndicator(path, when, indicator)) << path.toStdString();
    }
    EXPECT_TRUE(QDir(lib.path()).isEmpty(QDir::Files | QDir::Hidden));
}
