// Downloads from the FTP server of the "ftp_server" CTest fixture (ftp_fixture.py): anonymous
// users see root/public, the user "vq" (password "s3cret") sees root/private.

#include "acquisition/DownloadSvc.h"
#include "core/DayCount.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The first 15 bytes are given with an explicit size because they contain NULs, which would
// otherwise end the literal. They are followed by 5000 newlines. The mix of NUL, carriage-return
// and line-feed bytes makes any line-end conversion or early stop fail the byte-for-byte
// comparisons.
const QByteArray binary = QByteArray("bin\0\r\n\x1a\xff\r\x00 data", 15) + QByteArray(5000, '\n');

class FTPDownload : public ::testing::Test {
protected:
    // Each test is skipped unless VQ_FTP_FIXTURE names the fixture's state folder. That folder's
    // "port" file holds the server's port on the loopback address.
    void SetUp() override {
        const QString state = qEnvironmentVariable("VQ_FTP_FIXTURE");
        if (state.isEmpty())
            GTEST_SKIP() << "needs the FTP server of the ctest fixture";
        QFile port(state + "/port");
        ASSERT_TRUE(port.open(QIODevice::ReadOnly));
        FBase = "ftp://127.0.0.1:" + QString::fromLatin1(port.readAll().trimmed());
        FPublic = state + "/root/public";
        FPrivate = state + "/root/private";
    }

    // The data is flushed before the modification time is set, so no later write moves the time
    // the server reports.
    void Put(const QString& APath, const QByteArray& AData, const QDateTime& AWhen) {
        QDir().mkpath(QFileInfo(APath).path());
        QFile f(APath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
        f.flush();
        f.setFileTime(AWhen, QFileDevice::FileModificationTime);
    }
    // Each service stores into the temporary library with key "5", so x.txt is saved as x_5.txt.
    // The 2-second read timeout keeps failing transfers short.
    std::unique_ptr<TDownloadSvc> Service(const QString& AAddress) {
        auto svc = TDownloadSvc::Construct(AAddress, FLib.path(), "5");
        TDownloadLimits limits;
        limits.ReadTimeoutMs = 2000;
        svc->SetLimits(limits);
        return svc;
    }
    static QByteArray Read(const QString& APath) {
        QFile f(APath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString FBase, FPublic, FPrivate;
    QTemporaryDir FLib;
};

} // namespace

TEST_F(FTPDownload, EncodedNamesByteForByteWithTheServerDate) {
    // The decoy "a b.txt" catches an address that is decoded wrongly or cut at '%'. Only
    // "a%20b%25.txt" decoded exactly once names "a b%.txt".
    const QDateTime when(QDate(2020, 5, 17), QTime(10, 20, 30), QTimeZone::utc());
    Put(FPublic + "/sub/a b%.txt", binary, when);
    Put(FPublic + "/sub/a b.txt", "the wrong file", when);
    // Whatever the user's number format, indicators are written the same way.
    const QLocale saved;
    // German number formats use a decimal comma. The locale is restored before any assertion, so a
    // failure cannot leave it set for later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto svc = Service(FBase + "/sub/a%20b%25.txt");
    ASSERT_EQ(svc->Protocol(), rpFTP);
    const bool ok = svc->Download();
    QLocale::setDefault(saved);
    ASSERT_TRUE(ok) << svc->ErrorMessage().toStdString();
    const TDownloadResult& r = svc->DownloadResult();
    // The stored name is the decoded server name with the key before its extension.
    EXPECT_EQ(r.DownloadedFilePath, FLib.filePath("a b%_5.txt"));
    EXPECT_EQ(Read(r.DownloadedFilePath), binary);
    EXPECT_TRUE(r.IsFile);
    // ModDatetime is a day count that must convert back to the server's time to the second. The
    // indicator is that count in 'g' 15 form, with '.' as its separator.
    EXPECT_EQ(VqDaysToDateTime(r.ModDatetime), when);
    EXPECT_EQ(r.ModIndicator, QString::number(r.ModDatetime, 'g', 15));
    EXPECT_FALSE(r.ModIndicator.contains(','));

    // A second service asks for the indicator without downloading. It must match the recorded one,
    // and a file the server lacks gives false.
    auto check = Service(FBase + "/sub/a%20b%25.txt");
    double date = 0;
    QString indicator;
    ASSERT_TRUE(check->GetUpdatedIndicator(check->URL(), date, indicator))
        << check->ErrorMessage().toStdString();
    EXPECT_EQ(indicator, r.ModIndicator);
    EXPECT_FALSE(check->GetUpdatedIndicator(FBase + "/sub/absent.txt", date, indicator));
}

TEST_F(FTPDownload, Credentials) {
    Put(FPrivate + "/secret.bin", binary, QDateTime::currentDateTime());
    const QString host = FBase.mid(6);

    // Anonymous users see root/public, where secret.bin does not exist.
    auto anonymous = Service(FBase + "/secret.bin");
    EXPECT_FALSE(anonymous->Download());
    auto fromAddress = Service("ftp://vq:s3cret@" + host + "/secret.bin");
    ASSERT_TRUE(fromAddress->Download()) << fromAddress->ErrorMessage().toStdString();
    EXPECT_EQ(Read(fromAddress->DownloadResult().DownloadedFilePath), binary);
    auto given = Service(FBase + "/secret.bin");
    given->SetCredentials("vq", "s3cret");
    ASSERT_TRUE(given->Download()) << given->ErrorMessage().toStdString();
    // The address's own credentials come first.
    auto wrong = Service("ftp://vq:nope@" + host + "/secret.bin");
    wrong->SetCredentials("vq", "s3cret");
    EXPECT_FALSE(wrong->Download());

    // A failed transfer leaves the library copy and nothing else.
    QFile copy(FLib.filePath("secret_5.bin"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("old");
    copy.close();
    auto missing = Service(FBase + "/secret.bin");
    EXPECT_FALSE(missing->Download());
    EXPECT_EQ(Read(FLib.filePath("secret_5.bin")), "old");
    // No partial or temporary file may be left beside it, hidden ones included.
    EXPECT_EQ(QDir(FLib.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"secret_5.bin"}));
}
