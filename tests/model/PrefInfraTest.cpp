/*
 * Tests of the infrastructure manager, which keeps preferences as text records read and written
 * through typed getters and setters, fills in default preferences, maintains MRU lists stored as
 * preferences, and holds image records by key. The fixture opens the manager on a real database
 * file and reopens it to stand for a restart, so each test can tell stored values from values held
 * in memory. Writes run between StartTransaction and SaveTransaction except where a call commits
 * by itself.
 */
#include "model/InfraCT.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <cmath>
#include <thread>

namespace {

// One infrastructure manager on a real database file, reopened as the program restarts.
struct TInfraFixture : ::testing::Test {
    // Holds the database file for the whole test, so each reopening finds the same data.
    QTemporaryDir Dir;
    std::unique_ptr<TSQLiteDAL> DAL;
    std::unique_ptr<TInfraMgr> Infra;

    void SetUp() override { Open(); }

    // The manager is dropped before the DAL is replaced because it was built on the old DAL's raw
    // pointer; defaults are created after the stored objects load, and the locale passed here is
    // the one the float setter writes with.
    void Open(const QLocale& ALocale = QLocale::c()) {
        Infra.reset();
        DAL = std::make_unique<TSQLiteDAL>();
        DAL->SetDatabaseName(Dir.filePath(QStringLiteral("vqmnotes.db")));
        DAL->SetSeqTableName(QStringLiteral("vqm_seq"));
        Infra = std::make_unique<TInfraMgr>(DAL.get(), ALocale);
        Infra->SetRelationships(std::make_shared<TvqDORelMgr>());
        Infra->LoadObjects();
        Infra->CreateDefaultObjects();
    }

    // Writes the text exactly as given through the string setter, so the typed getters can be
    // tried on any stored text.
    void StoreRaw(const QString& AKey, const QString& AText) {
        Infra->StartTransaction();
        Infra->SetPrefAsString(AKey, AText);
        Infra->SaveTransaction();
    }
    int Rows(const QString& ATable) {
        return int(DAL->QueryInt(QStringLiteral("select count(*) from ") + ATable));
    }
};

} // namespace

TEST_F(TInfraFixture, TypedValuesReadStoredText) {
    struct TCase {
        const char* Text;
        bool Bool;
        int32_t Int;
        uint64_t U64;
        float Single;
    };
    // Only an upper-case "Y" reads as true, and a stored empty string reads as false despite the
    // true default because the record exists. The 32-bit getter gives 0, not its default, for text
    // that is not a number or overflows, as 99999999999 does; the 64-bit getter gives 0 for a
    // negative number; the float getter accepts a decimal point or comma.
    const TCase cases[] = {
        {"Y", true, 0, 0, 0},
        {"y", false, 0, 0, 0},
        {"N", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"abc", false, 0, 0, 0},
        {"-42", false, -42, 0, -42},
        {"18446744073709551615", false, 0, 18446744073709551615ull, 1.8446744e19f},
        {"99999999999", false, 0, 99999999999ull, 1e11f},
        {"1.5", false, 0, 0, 1.5f},
        {"1,5", false, 0, 0, 1.5f}, // written under a locale with a decimal comma
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        StoreRaw(QStringLiteral("T.Key"), QString::fromLatin1(c.Text));
        EXPECT_EQ(Infra->GetPrefAsBoolean(QStringLiteral("T.Key"), true), c.Bool);
        EXPECT_EQ(Infra->GetPrefAsInteger(QStringLiteral("T.Key"), 7), c.Int);
        EXPECT_EQ(Infra->GetPrefAsUInt64(QStringLiteral("T.Key")), c.U64);
        EXPECT_FLOAT_EQ(Infra->GetPrefAsSingle(QStringLiteral("T.Key"), 9.0f), c.Single);
        EXPECT_EQ(Infra->GetPrefAsString(QStringLiteral("t.key"), QStringLiteral("d")),
                  QString::fromLatin1(c.Text))
            << "keys ignore letter case";
    }
    // Missing records give the caller's default; the 64-bit getter takes none.
    EXPECT_TRUE(Infra->GetPrefAsBoolean(QStringLiteral("Missing"), true));
    EXPECT_EQ(Infra->GetPrefAsInteger(QStringLiteral("Missing"), 7), 7);
    // A Pref. key with no default record behaves like any missing key and returns the caller's
    // 1.4.
    EXPECT_FLOAT_EQ(Infra->GetPrefAsSingle(QStringLiteral("Pref.KNN.DistanceFactorThreshold"), 1.4f), 1.4f);
    EXPECT_EQ(Infra->GetPrefAsString(QStringLiteral("Missing"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(Infra->GetPrefAsUInt64(QStringLiteral("Missing")), 0u);
}

// Booleans are stored as "Y" and integers as signed decimal text; the full 64-bit range survives
// the reopen below.
TEST_F(TInfraFixture, SettersEncodeAndSurviveARestart) {
    Infra->StartTransaction();
    Infra->SetPrefAsBoolean(QStringLiteral("B"), true);
    Infra->SetPrefAsInteger(QStringLiteral("I"), -7);
    Infra->SetPrefAsUInt64(QStringLiteral("U"), 0xFFFFFFFFFFFFFFFFull);
    Infra->SetPrefAsSingle(QStringLiteral("F"), 1.25f);
    Infra->SaveTransaction();
    EXPECT_EQ(Infra->GetPrefAsString(QStringLiteral("B")), QStringLiteral("Y"));
    EXPECT_EQ(Infra->GetPrefAsString(QStringLiteral("I")), QStringLiteral("-7"));

    // A float written under a decimal-comma locale reads back under another.
    Open(QLocale(QLocale::German, QLocale::Germany));
    Infra->StartTransaction();
    Infra->SetPrefAsSingle(QStringLiteral("F"), 1.25f);
    Infra->SaveTransaction();
    // The float is written with the manager's locale, so German gives "1,25", and the reopened
    // English-locale manager still reads the comma form.
    EXPECT_EQ(Infra->GetPrefAsString(QStringLiteral("F")), QStringLiteral("1,25"));
    Open(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_FLOAT_EQ(Infra->GetPrefAsSingle(QStringLiteral("F"), 0), 1.25f);
    EXPECT_TRUE(Infra->GetPrefAsBoolean(QStringLiteral("B"), false));
    EXPECT_EQ(Infra->GetPrefAsInteger(QStringLiteral("I"), 0), -7);
    EXPECT_EQ(Infra->GetPrefAsUInt64(QStringLiteral("U")), 0xFFFFFFFFFFFFFFFFull);
}

// A fresh database gets 9 default preference rows; AdvancedTools has no default record.
TEST_F(TInfraFixture, DefaultsFillInButNeverOverwrite) {
    EXPECT_EQ(Infra->GetPrefAsString(QStringLiteral("Pref.Grabber.HotKey")), QStringLiteral("Ctrl+Shift+G"));
    EXPECT_EQ(Infra->GetPrefAsInteger(QStringLiteral("Pref.Library.LocalFilesPolicy"), 0), 1);
    EXPECT_FALSE(Infra->HasPref(QStringLiteral("Pref.Ergonomics.AdvancedTools")));
    const int rows = Rows(QStringLiteral("VQMPREF"));
    EXPECT_EQ(rows, 9);

    StoreRaw(QStringLiteral("Pref.Grabber.HotKey"), QString());
    StoreRaw(QStringLiteral("Pref.Ergonomics.UseHints"), QStringLiteral("N"));
    // After the reopen the stored empty string and "N" win over the defaults, and no rows are
    // added.
    Open();
    EXPECT_EQ(Infra->GetPrefAsString(QStringLiteral("Pref.Grabber.HotKey"), QStringLiteral("x")), QString());
    EXPECT_FALSE(Infra->GetPrefAsBoolean(QStringLiteral("Pref.Ergonomics.UseHints"), true));
    EXPECT_EQ(Rows(QStringLiteral("VQMPREF")), rows);

    // CreateDefaultPref hands back the record that exists.
    Infra->StartTransaction();
    // The key matches case-insensitively, so the stored record comes back with its empty value and
    // Alt+X is ignored.
    auto p = Infra->CreateDefaultPref(QStringLiteral("pref.grabber.hotkey"), QStringLiteral("Alt+X"));
    Infra->SaveTransaction();
    EXPECT_EQ(p->PrefValue(), QString());
    EXPECT_EQ(Rows(QStringLiteral("VQMPREF")), rows);
}

TEST_F(TInfraFixture, MRUListsKeepTenSwapAndPersist) {
    Infra->RegisterMRUList(QStringLiteral("Note"));
    EXPECT_EQ(Infra->GetMRULastItem(QStringLiteral("Note")), 0u);
    EXPECT_EQ(Infra->GetMRUCollection(QStringLiteral("Note")), QString());
    for (uint64_t k = 1; k <= 11; ++k)
        Infra->AddMRUItem(QStringLiteral("Note"), k);
    // A list holds at most ten keys, newest first, so after adding 1 to 11 key 1 is gone.
    EXPECT_EQ(Infra->GetMRUCollection(QStringLiteral("Note")), QStringLiteral("11;10;9;8;7;6;5;4;3;2"));
    // An existing key swaps places with the first entry.
    Infra->AddMRUItem(QStringLiteral("Note"), 8);
    // 8 was fourth, so it trades places with 11 at the front: 11;10;9;8 becomes 8;10;9;11, the
    // rest unchanged; adding 8 again while it is first changes nothing.
    EXPECT_EQ(Infra->GetMRUCollection(QStringLiteral("Note")), QStringLiteral("8;10;9;11;7;6;5;4;3;2"));
    Infra->AddMRUItem(QStringLiteral("Note"), 8);
    EXPECT_EQ(Infra->GetMRULastItem(QStringLiteral("Note")), 8u);
    // Each addition was committed at once.
    EXPECT_EQ(DAL->QueryList(QStringLiteral("select PREF_VALUE from VQMPREF where PREF_CODE='MRU.Note'")),
              QStringList{QStringLiteral("8;10;9;11;7;6;5;4;3;2")});

    Infra->RegisterMRUList(QStringLiteral("Tag"));
    Infra->AddMRUItem(QStringLiteral("Tag"), 5);
    Infra->AddMRUItem(QStringLiteral("Tag"), 5); // a one-entry list stays as it is
    EXPECT_EQ(Infra->GetMRUCollection(QStringLiteral("Tag")), QStringLiteral("5"));

    // Registering a name twice throws, and each of the three calls on a name never registered
    // throws its own message.
    EXPECT_THROW(
        {
            try {
                Infra->RegisterMRUList(QStringLiteral("Tag"));
            } catch (const EvqError& e) {
                EXPECT_STREQ(e.what(), "MRU list already registered");
                throw;
            }
        },
        EvqError);
    for (auto fn : std::initializer_list<std::function<void()>>{
             [&] { Infra->AddMRUItem(QStringLiteral("Other"), 1); },
             [&] { Infra->GetMRUCollection(QStringLiteral("Other")); },
             [&] {
                 Infra->GetMRULastItem(QStringLiteral("Other"));
             }}) {
        try {
            fn();
            ADD_FAILURE() << "no error";
        } catch (const EvqError& e) {
            EXPECT_STREQ(e.what(), "MRU list not registered");
        }
    }

    // A damaged entry is skipped instead of stopping the start-up.
    StoreRaw(QStringLiteral("MRU.Note"), QStringLiteral("3;x7;;12;-1"));
    Open();
    Infra->RegisterMRUList(QStringLiteral("Note"));
    // Entries that do not read as an unsigned number, like x7 and -1, and empty entries are
    // dropped, while 3 and 12 keep their order.
    EXPECT_EQ(Infra->GetMRUCollection(QStringLiteral("Note")), QStringLiteral("3;12"));
}

// A missing key gives nullptr with the empty flag set; the flag is also set for a record holding
// no bytes, so callers tell the two cases apart by the pointer.
TEST_F(TInfraFixture, ImagesAreFoundByKeyAndReplacedInPlace) {
    bool empty = false;
    EXPECT_EQ(Infra->FindImageForKey(QStringLiteral("Thumb.1"), &empty), nullptr);
    EXPECT_TRUE(empty);

    QByteArray bytes("\x89PNG-first", 10);
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(4); // the whole stream is copied, whatever its position
    Infra->StartTransaction();
    auto img = Infra->SetImageForKey(QStringLiteral("Thumb.1"), stream);
    Infra->SaveTransaction();
    // All ten bytes are copied although the stream started at position 4, and the stream is left
    // at position 0.
    EXPECT_EQ(stream.pos(), 0);
    EXPECT_EQ(img->Img(), bytes);

    Infra->StartTransaction();
    // The key matches case-insensitively, so the existing record object is updated in place and
    // the table keeps one row.
    auto again = Infra->SetImageForKey(QStringLiteral("thumb.1"), QByteArray("second"));
    Infra->SaveTransaction();
    EXPECT_EQ(again, img);
    EXPECT_EQ(Rows(QStringLiteral("DICIMG")), 1);

    Infra->StartTransaction();
    // An empty byte array still creates a record, found after the reopen with the empty flag set.
    Infra->SetImageForKey(QStringLiteral("Thumb.2"), QByteArray());
    Infra->SaveTransaction();

    Open();
    auto read = Infra->FindImageForKey(QStringLiteral("Thumb.1"), &empty);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(empty);
    EXPECT_EQ(read->Img(), QByteArray("second"));
    EXPECT_NE(Infra->FindImageForKey(QStringLiteral("Thumb.2"), &empty), nullptr);
    EXPECT_TRUE(empty);
}

TEST_F(TInfraFixture, AdaptersServeTheLanguageManagerAndTheEditor) {
    IPrefStore& store = Infra->PrefStore();
    store.SetString(TLocaleMgr::PrefKey, QStringLiteral("fr"));
    // PrefStore writes commit by themselves, leaving no transaction open, and the value survives a
    // reopen.
    EXPECT_FALSE(Infra->InTransaction());
    Open();
    EXPECT_EQ(Infra->PrefStore().GetString(TLocaleMgr::PrefKey, QStringLiteral("en")), QStringLiteral("fr"));

    StoreRaw(QStringLiteral("RichText.BackgroundColor"), QStringLiteral("-1"));
    StoreRaw(QStringLiteral("Editor.Size.1"), QStringLiteral("24"));
    const IPrefReader& reader = Infra->PrefReader();
    // GetUInt reads the stored "-1" as 0xFFFFFFFF, its 32-bit unsigned bit pattern; a missing key
    // gives the default.
    EXPECT_EQ(reader.GetUInt(QStringLiteral("RichText.BackgroundColor"), 0), 0xFFFFFFFFu);
    EXPECT_EQ(reader.GetUInt(QStringLiteral("Missing"), 5), 5u);
    EXPECT_EQ(reader.GetInt(QStringLiteral("Editor.Size.1"), 20), 24);
    EXPECT_EQ(reader.GetString(QStringLiteral("Editor.Font.1"), QStringLiteral("Segoe UI")),
              QStringLiteral("Segoe UI"));
    // UseHints has a default record, which reads as true.
    EXPECT_TRUE(reader.GetBool(QStringLiteral("Pref.Ergonomics.UseHints"), false));

    // The editor reads from the thread that builds a document while the user changes settings.
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i)
            (void)reader.GetInt(QStringLiteral("Editor.Size.2"), 16);
    });
    for (int i = 0; i < 200; ++i)
        Infra->SetPrefAsInteger(QStringLiteral("Editor.Size.2"), i);
    worker.join();
    EXPECT_EQ(reader.GetInt(QStringLiteral("Editor.Size.2"), 16), 199);
}
