// The durable file journal: a transaction whose process dies part-way through a move is settled
// by the next opening, forward when the database committed and back when it did not, whatever
// the step the process died at.

#include "core/FileOps.h"
#include "model/ResourceFileTxn.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Thrown to stand for the process dying; it is not a std::exception, so only the explicit catch
// below stops it.
struct TCrash {};

// A move across file systems (renames refused) that dies at a chosen copy or removal.
class TDyingOps : public TLocalFileOps {
public:
    // With SameDevice false every rename fails, forcing the move onto its copy-and-remove path.
    bool Rename(const QString& AFrom, const QString& ATo) override {
        return SameDevice && TLocalFileOps::Rename(AFrom, ATo);
    }
    // The counter is raised before the check, so a DieAtCopy of 0 never fires; the chosen copy is
    // written, cut to one byte and then abandoned.
    bool CopyFile(const QString& AFrom, const QString& ATo) override {
        if (++Copies == DieAtCopy) {
            TLocalFileOps::CopyFile(AFrom, ATo);
            QFile(ATo).resize(1); // half written
            throw TCrash{};
        }
        return TLocalFileOps::CopyFile(AFrom, ATo);
    }
    // The chosen removal dies before deleting its file, leaving that source file in place.
    bool RemoveFile(const QString& APath) override {
        if (++Removals == DieAtRemoval)
            throw TCrash{};
        return TLocalFileOps::RemoveFile(APath);
    }
    bool SameDevice = false;
    int DieAtCopy = 0, DieAtRemoval = 0, Copies = 0, Removals = 0;
};

// Each file as "name=content", sorted by name, with "?" for a file that cannot be read, so a
// listing before and after can be compared.
QStringList Tree(const QString& ADir) {
    QStringList r;
    for (const QString& f : QDir(ADir).entryList(QDir::Files, QDir::Name)) {
        QFile file(ADir + "/" + f);
        r << f + "=" + (file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
    }
    return r;
}

} // namespace

TEST(FileJournal, AMoveCutShortIsFinishedOrUndoneByTheDatabasesWord) {
    const struct {
        const char* Name;
        bool SameDevice;
        int DieAtCopy, DieAtRemoval;
    } cases[] = {
        {"renamed", true, 0, 0},
        {"copy died on the 2nd file", false, 2, 0},
        {"copied, source half removed", false, 0, 2},
        {"copied, nothing removed", false, 0, 1},
        {"moved by copying", false, 0, 0},
    };
    for (const auto& c : cases) {
        for (const bool committed : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (committed ? ", committed" : ", rolled back"));
            QTemporaryDir dir;
            const QString from = dir.filePath("Lib/T0"), to = dir.filePath("Lib/Renamed");
            QDir().mkpath(from);
            for (int i = 0; i < 3; ++i) {
                QFile f(from + QString("/f%1").arg(i));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(10, char('a' + i)));
            }
            const QStringList files = Tree(from);
            TDyingOps ops;
            ops.SameDevice = c.SameDevice;
            ops.DieAtCopy = c.DieAtCopy;
            ops.DieAtRemoval = c.DieAtRemoval;
            {
                // The process "dies": the transaction is neither committed nor rolled back.
                TResourceFileTxn txn(&ops);
                // The journal files are named from this prefix, which is why the checks below look
                // for "lib.db-files-*".
                txn.SetJournalPrefix(dir.filePath("lib.db"));
                try {
                    // Leaving the block destroys the transaction without Commit or Rollback, as a
                    // dying process would.
                    txn.Move(from, to);
                } catch (const TCrash&) {
                }
            }
            QStringList forgotten;
            // The first callback is the database's answer for a journal token; the second receives
            // each token that is settled forward.
            TResourceFileTxn::Recover(
                VqLocalFileOps(), dir.filePath("lib.db"), [&](const QString&) { return committed; },
                [&](const QString& AToken) { forgotten << AToken; });
            // Whatever the step of death, all three files end whole on one side only, and the
            // journal is gone.
            EXPECT_EQ(Tree(committed ? to : from), files);
            EXPECT_FALSE(QFileInfo::exists(committed ? from : to));
            EXPECT_EQ(forgotten.size(), committed ? 1 : 0);
            EXPECT_TRUE(QDir(dir.path()).entryList({"lib.db-files-*"}, QDir::Files).isEmpty());
        }
    }
}

TEST(FileJournal, ALiveTransactionIsNotRecoveredFromUnderIt) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("a"));
    TResourceFileTxn txn;
    txn.SetJournalPrefix(dir.filePath("lib.db"));
    ASSERT_TRUE(txn.Move(dir.filePath("a"), dir.filePath("b")));
    // The live transaction's journal is left alone even though the database answers "not
    // committed", so the moved folder stays in place until Rollback.
    TResourceFileTxn::Recover(
        VqLocalFileOps(), dir.filePath("lib.db"), [](const QString&) { return false; },
        [](const QString&) {});
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("b")));
    txn.Rollback();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("a")));
    EXPECT_TRUE(QDir(dir.path()).entryList({"lib.db-files-*"}, QDir::Files).isEmpty());
}
