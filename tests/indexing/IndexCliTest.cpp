#include "LibraryIndexFixture.h"

#include <QFile>

namespace {

const QString Cli = VqCliPath();

TEST(IndexCli, TermsSimilarAndSuggestedTags) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes_idx.db"));
    {
        TIndexBench b(path);
        b.Note(1, QStringLiteral("Apple banana cherry"));
        b.Note(2, QStringLiteral("Apple banana cherry"));
        b.Note(3, QStringLiteral("zebra"));
        ASSERT_TRUE(b.Svc->IndexTag(77, {1}, b.Handler));
        b.Settle();
    }
    const QStringList idx = {QStringLiteral("--index"), path};
    TVqRun r = VqRunProgram(Cli, QStringList{QStringLiteral("terms"), QStringLiteral("1")} + idx);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.toStdString(), "apple\t2\t0.498753117206983\nbanana\t1\t0.497512437810945\n"
                                   "cherry\t1\t0.497512437810945\n");
    r = VqRunProgram(Cli, QStringList{QStringLiteral("similar"), QStringLiteral("1")} + idx);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.toStdString(), "1\t0\n2\t0\n");
    r = VqRunProgram(Cli, QStringList{QStringLiteral("suggest-tags"), QStringLiteral("2")} + idx);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.startsWith(QStringLiteral("77\t"))) << r.Out.toStdString();

    // Where the bytes go: one line per table and index, with its rows; then the file per note.
    r = VqRunProgram(Cli, QStringList{QStringLiteral("index"), QStringLiteral("--stats")} + idx);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QStringList lines = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const auto line = [&](const QString& AName) {
        for (const QString& l : lines)
            if (l.startsWith(AName + QLatin1Char('\t')))
                return l.split(QLatin1Char('\t'));
        return QStringList();
    };
    EXPECT_EQ(line(QStringLiteral("DOCSTATS")).value(1), QStringLiteral("table")) << r.Out.toStdString();
    EXPECT_EQ(line(QStringLiteral("DOCSTATS")).value(2), QStringLiteral("7")); // 3 + 3 + 1 terms
    EXPECT_EQ(line(QStringLiteral("IDX_DOCSTATS_TERM")).value(2), QStringLiteral("7"));
    EXPECT_EQ(line(QStringLiteral("TAGSTATS")).value(2), QStringLiteral("3"));
    EXPECT_EQ(line(QStringLiteral("notes")).value(1), QStringLiteral("3"));
    EXPECT_GT(line(QStringLiteral("(file)")).value(3).toLongLong(), 0) << r.Out.toStdString();
    EXPECT_EQ(VqRunProgram(Cli, QStringList{QStringLiteral("index"), QStringLiteral("--stats"),
                                            QStringLiteral("--all")} +
                                    idx)
                  .ExitCode,
              2);

    r = VqRunProgram(Cli, {QStringLiteral("terms"), QStringLiteral("x1")});
    EXPECT_EQ(r.ExitCode, 2);
    r = VqRunProgram(Cli, QStringList{QStringLiteral("similar"), QStringLiteral("1"),
                                      QStringLiteral("--index"), dir.filePath(QStringLiteral("missing.db"))});
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing.db"))));
}

} // namespace

namespace {

TEST(IndexCli, IndexesTheLibraryAndExportsItsTexts) {
    QTemporaryDir dir;
    const QStringList base = {QStringLiteral("--base"), dir.path()};
    auto run = [&](const QStringList& AArgs) {
        return VqRunProgram(Cli, base + AArgs);
    };
    ASSERT_EQ(run({QStringLiteral("init")}).ExitCode, 0);
    TVqRun r = run({QStringLiteral("note"), QStringLiteral("add"), QStringLiteral("--title"),
                    QStringLiteral("Apple pie"), QStringLiteral("--text"),
                    QStringLiteral("Apples and cinnamon\tbaked"), QStringLiteral("--tag"),
                    QStringLiteral("Cooking.Desserts")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    const QString key = r.Out.trimmed();

    r = run({QStringLiteral("index"), QStringLiteral("--all")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("indexed 2 notes"))) << r.Err.toStdString();
    r = run({QStringLiteral("terms"), key});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.startsWith(QStringLiteral("desserts\t255\t"))) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("\ncinnamon\t1\t"))) << r.Out.toStdString();
    // Nothing left to do the second time; the file can be rewritten without free space.
    r = run({QStringLiteral("index"), QStringLiteral("--compact")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("compacted the index database"))) << r.Err.toStdString();
    r = run({QStringLiteral("index")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("indexed 0 notes and 0 tags"))) << r.Err.toStdString();

    // The similar notes follow the library's threshold preference: by default the welcome note,
    // sharing no term, is too far; with a factor of 2 every indexed note qualifies.
    r = run({QStringLiteral("similar"), key});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, key + QStringLiteral("\t0\n"));
    ASSERT_EQ(run({QStringLiteral("pref"), QStringLiteral("set"),
                   QStringLiteral("Pref.KNN.DistanceFactorThreshold"), QStringLiteral("2")})
                  .ExitCode,
              0);
    r = run({QStringLiteral("similar"), key});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.count(QLatin1Char('\n')), 2) << r.Out.toStdString();

    r = run({QStringLiteral("export-text")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains(key + QStringLiteral("\tApple pie Apples and cinnamon baked\n")))
        << r.Out.toStdString();
    EXPECT_EQ(r.Out.count(QLatin1Char('\n')), 2); // the welcome note and ours, one line each
}

} // namespace

namespace {

// The reference indexer run on a copy of the library as it stands, adding to its own index:
// it indexes what the library has marked, as the program's next run would.
void IndexCopyWithReference(const QString& ALibraryDB, const QString& ACopyDir, const QString& ARefIndex) {
    const QString copy = ACopyDir + QStringLiteral("/vqmnotes.db");
    QFile::remove(copy);
    ASSERT_TRUE(QFile::copy(ALibraryDB, copy));
    TNoteLibrary lib(TNoteLibraryOptions{.DBPath = copy, .DocFolder = ACopyDir + QStringLiteral("/Library")});
    TLibraryIndexer ref(lib, ARefIndex, std::make_unique<TIndexWriterRef>());
    ref.Indexer.QueueLibrary(false);
    ref.Settle();
}

// A first index killed half-way through its bulk load (SIGKILL while the load's transaction is
// open) leaves the index as it was: the rows written before stay, nothing of the load shows.
// The next run indexes every note the load had taken, and the index then equals the reference
// indexer's, which indexed the same notes at the same moments: nothing lost, nothing twice.
TEST(IndexCli, ABulkLoadKilledHalfWayLeavesTheIndexAsItWasAndIsRedone) {
    QTemporaryDir dir, refDir;
    const QStringList base = {QStringLiteral("--base"), dir.path()};
    const QString mainDB = dir.filePath(QStringLiteral("db/vqmnotes.db"));
    const QString indexDB = dir.filePath(QStringLiteral("db/vqmnotes_idx.db"));
    const QString refIndex = refDir.filePath(QStringLiteral("ref_idx.db"));
    auto run = [&](const QStringList& AArgs,
                   const QProcessEnvironment& AEnv = QProcessEnvironment::systemEnvironment()) {
        return VqRunProgram(Cli, base + AArgs, 180000, AEnv);
    };
    ASSERT_EQ(run({QStringLiteral("init")}).ExitCode, 0);
    TVqRun r =
        run({QStringLiteral("note"), QStringLiteral("add"), QStringLiteral("--title"),
             QStringLiteral("Apple pie"), QStringLiteral("--text"), QStringLiteral("Apples and cinnamon"),
             QStringLiteral("--tag"), QStringLiteral("Baking")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    IndexCopyWithReference(mainDB, refDir.path(), refIndex);
    r = run({QStringLiteral("index")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QStringList before;
    {
        TSQLiteDAL index;
        index.SetDatabaseName(indexDB);
        before = IndexRows(index);
    }
    ASSERT_FALSE(before.isEmpty());

    // Enough notes for a bulk load; the reference indexes them now, from a copy.
    r = run({QStringLiteral("gen"), QStringLiteral("--notes"), QStringLiteral("110"),
             QStringLiteral("--tags"), QStringLiteral("6")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    IndexCopyWithReference(mainDB, refDir.path(), refIndex);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VQ_KILL_AT_BULK_NOTE"), QStringLiteral("60"));
    r = run({QStringLiteral("index")}, env);
    ASSERT_EQ(r.Status, QProcess::CrashExit) << "not killed: " << r.Err.toStdString();
    {
        TSQLiteDAL index;
        index.SetDatabaseName(indexDB);
        EXPECT_EQ(IndexRows(index), before);
    }

    r = run({QStringLiteral("index")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("(bulk load)"))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("indexed 110 notes"))) << r.Err.toStdString();
    TSQLiteDAL index, ref;
    index.SetDatabaseName(indexDB);
    ref.SetDatabaseName(refIndex);
    const QStringList rows = IndexRows(index);
    ASSERT_GT(rows.size(), before.size() + 1000);
    EXPECT_EQ(rows, IndexRows(ref));
    EXPECT_EQ(
        index.QueryInt(QStringLiteral("select count(*) from (select distinct NOTE_ID, TERM from DOCSTATS)")),
        index.QueryInt(QStringLiteral("select count(*) from DOCSTATS")));
    // Nothing is left for a later run.
    r = run({QStringLiteral("index")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QStringLiteral("indexed 0 notes and 0 tags"))) << r.Err.toStdString();
}

} // namespace
