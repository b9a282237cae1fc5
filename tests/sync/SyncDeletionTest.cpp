// A note deleted on one device while another links it or tags it: once both have synchronised,
// the link and the note-tag are gone everywhere and both libraries are the same.

#include "SyncCliUtil.h"

namespace {

class SyncDeletion : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Root.isValid() && Home.isValid()); }
    QString Base(char ADevice) const { return Root.filePath(QString("device_%1").arg(ADevice)); }
    QString Must(char ADevice, const QStringList& AArgs) {
        const TVqRun r = VqSyncCli(Home, Base(ADevice), AArgs);
        EXPECT_EQ(r.ExitCode, 0) << ADevice << " " << AArgs.join(' ').toStdString() << "\n"
                                 << r.Out.toStdString() << r.Err.toStdString();
        return r.Out;
    }
    QTemporaryDir Root, Home;
};

} // namespace

TEST_F(SyncDeletion, ALinkOrTagToANoteDeletedElsewhereGoesOnEveryDevice) {
    const QString cloud = Root.filePath("cloud");
    QDir().mkpath(cloud);
    const QString x = QString::number(VqKeyOf(Must('a', {"note", "add", "--title", "X"})));
    const QString y = QString::number(VqKeyOf(Must('a', {"note", "add", "--title", "Y"})));
    for (auto [d, n] : {std::pair{'a', "1"}, std::pair{'b', "2"}}) {
        Must(d, {"sync", "setup", cloud, "--node", n});
        Must(d, {"sync", "start", "--wait", "1"});
    }
    // Before either hears of the other: b links X to Y and tags Y, a deletes Y.
    Must('b', {"link", "add", x, y, "--type", "related"});
    Must('b', {"note", "tag", y, "Late"});
    Must('a', {"note", "delete", y});
    for (char d : {'a', 'b', 'a', 'b'})
        Must(d, {"sync", "now", "--wait", "1"});
    const QString a = Must('a', {"db", "dump"});
    EXPECT_EQ(a.toStdString(), Must('b', {"db", "dump"}).toStdString());
    EXPECT_EQ(VqDumpTitle(a, y.toULongLong()), "");
    EXPECT_EQ(VqDumpTitle(a, x.toULongLong()), "X");
    EXPECT_FALSE(a.contains("\"TO_ID\": " + y)) << "a link to the deleted note is left";
    EXPECT_FALSE(a.contains("\"NOTE_ID\": " + y)) << "a note-tag of the deleted note is left";
}
