/*
 * Tests VqFormatMsg and TLocaleMgr, which together turn an English message into the text shown to
 * the user. Once a manager is constructed, t() looks the English text up in its current dictionary
 * and formats the arguments with the manager's locale. It then turns each U+00A4 marker into CRLF.
 * A translation whose specifiers do not fit the arguments falls back to the English text, and
 * English that does not fit either is shown unformatted. The manager loads built-in or file
 * dictionaries, stores the chosen language through IPrefStore, and lists spell-check dictionaries.
 */
#include "core/LocaleMgr.h"
#include "core/MsgFormat.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <stdexcept>

namespace {

void WriteFile(const QString& APath, const QByteArray& AData) {
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

// Holds only the language key, and throws on read when Fail is set so that recovery from
// unreadable preferences can be tested.
class TFakePrefs : public IPrefStore {
public:
    QString Stored;
    bool Fail = false;
    QString GetString(const QString& AKey, const QString& ADefault) const override {
        if (Fail)
            throw std::runtime_error("no preferences");
        // An empty Stored counts as unset, so the caller's default is returned.
        return AKey == TLocaleMgr::PrefKey && !Stored.isEmpty() ? Stored : ADefault;
    }
    void SetString(const QString& AKey, const QString& AValue) override {
        if (AKey == TLocaleMgr::PrefKey)
            Stored = AValue;
    }
};

// Two U+00A4 markers split the message into three lines; the same text, markers included, is the
// dictionary key.
const QString SyncFailed = QStringLiteral("Failed to synchronize.\u00A4Your shared folder may not be up to "
                                          "date.\u00A4Please try to resync manually or "
                                          "relaunch the application later.");

} // namespace

TEST(MsgFormat, TypedSpecifiers) {
    struct TCase {
        const char* Format;
        std::vector<TvqFmtArg> Args;
        std::optional<QString> Expected;
    };
    const QLocale fr(QLocale::French, QLocale::France);
    // Each case gives the expected text, or std::nullopt when VqFormatMsg must refuse. An int fits
    // %f and an unsigned fits %d, but a double does not fit %d, and %.3d pads with zeros. A
    // trailing lone %, %n, %x, an index such as %0: and a width of 99999 are all refused.
    const TCase cases[] = {
        {"Zoom: %d %%", {150}, QStringLiteral("Zoom: 150 %")},
        {"%s has %d notes", {QStringLiteral("Tag"), 3}, QStringLiteral("Tag has 3 notes")},
        {"%d/%d", {-5, 7u}, QStringLiteral("-5/7")},
        {"[%5d|%-4s|%.3d]", {42, QStringLiteral("ab"), 7}, QStringLiteral("[   42|ab  |007]")},
        {"%f MB", {1234.5}, QStringLiteral("1234,50 MB")}, // French decimal comma, no grouping
        {"%.1f", {2}, QStringLiteral("2,0")},
        {"%.2s", {QStringLiteral("abc")}, QStringLiteral("ab")},
        {"no arguments", {}, QStringLiteral("no arguments")},
        // Mismatches: wrong kind, too few or too many arguments, unknown or cut specifiers.
        {"%d", {QStringLiteral("x")}, std::nullopt},
        {"%s", {5}, std::nullopt},
        {"%d", {2.5}, std::nullopt},
        {"%d %d", {1}, std::nullopt},
        {"%d", {1, 2}, std::nullopt},
        {"%n", {1}, std::nullopt},
        {"%x", {1}, std::nullopt},
        {"%0:s", {QStringLiteral("a")}, std::nullopt},
        {"50%", {}, std::nullopt},
        {"%99999d", {1}, std::nullopt},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(VqFormatMsg(QString::fromUtf8(c.Format), c.Args, fr), c.Expected) << c.Format;
}

TEST(LocaleMgr, WithoutManagerOnlyLineBreaks) {
    ASSERT_EQ(TLocaleMgr::Instance(), nullptr);
    // With no manager there is no lookup, yet markers still become CRLF and %d is still formatted.
    EXPECT_EQ(t(QStringLiteral("one\u00A4two\u00A4")), QStringLiteral("one\r\ntwo\r\n"));
    EXPECT_EQ(t(QStringLiteral("%d item\u00A4"), 2), QStringLiteral("2 item\r\n"));
}

TEST(LocaleMgr, FrenchBuiltInHitsMissesAndLineBreaks) {
    TLocaleMgr mgr;
    // Format settings are set apart from the language; here both are French, so numbers also
    // follow French rules.
    mgr.SetFormatSettings(QLocale(QLocale::French, QLocale::France));
    mgr.SetCurrentLanguage(QStringLiteral("fr"));
    EXPECT_EQ(mgr.CurrentGUILanguage(), QStringLiteral("fr"));
    // More than 20 entries shows the built-in French dictionary was loaded, not only the language
    // code set.
    EXPECT_GT(mgr.DictionarySize(), 20);
    EXPECT_EQ(t(QStringLiteral("Add to favorites")), QStringLiteral("Ajouter aux favoris"));
    // A text with no entry comes back as given.
    EXPECT_EQ(t(QStringLiteral("No such text")), QStringLiteral("No such text"));
    // Looked up with the markers, which become line breaks after lookup and formatting.
    const QString sync = t(SyncFailed);
    EXPECT_TRUE(sync.startsWith(QStringLiteral("\u00C9chec de la synchronisation.\r\n")))
        << sync.toStdString();
    EXPECT_FALSE(sync.contains(QChar(0x00A4)));
    // The French entry adds a space before the colon, and %% becomes a single percent sign after
    // formatting.
    EXPECT_EQ(t(QStringLiteral("Zoom: %d %%"), 125), QStringLiteral("Zoom : 125 %"));

    mgr.SetCurrentLanguage(QStringLiteral("en"));
    // English uses no dictionary: size 0, every lookup returns its key, and markers still become
    // line breaks.
    EXPECT_EQ(mgr.DictionarySize(), 0);
    EXPECT_EQ(t(QStringLiteral("Add to favorites")), QStringLiteral("Add to favorites"));
    EXPECT_EQ(t(SyncFailed).count(QStringLiteral("\r\n")), 2);
}

TEST(LocaleMgr, TranslationWithWrongSpecifiersFallsBackToEnglish) {
    TLocaleMgr mgr;
    mgr.SetFormatSettings(QLocale::c());
    // Dictionary text holds one English=translation pair per line.
    mgr.LoadDictionaryText(QStringLiteral("Saved %d notes=%s notes enregistr\u00E9es\n"
                                          "Deleted %d of %d=%d supprim\u00E9es\n"
                                          "Copied %s=Copi\u00E9 %s\u00A4\n"
                                          "Broken %d=Cass\u00E9 %n\n"));
    // The translation has %s where the English has %d, so the int argument does not fit it and the
    // English is formatted instead.
    EXPECT_EQ(t(QStringLiteral("Saved %d notes"), 3), QStringLiteral("Saved 3 notes"));
    // The English has two %d but the translation only one, so the translation is too short for the
    // arguments and the English is used.
    EXPECT_EQ(t(QStringLiteral("Deleted %d of %d"), 1, 4), QStringLiteral("Deleted 1 of 4"));
    // %n is refused by the formatter, so this translation is dropped as well.
    EXPECT_EQ(t(QStringLiteral("Broken %d"), 1), QStringLiteral("Broken 1"));
    // This one fits: the translation is used and its trailing marker becomes CRLF.
    EXPECT_EQ(t(QStringLiteral("Copied %s"), QStringLiteral("a.txt")),
              QStringLiteral("Copi\u00E9 a.txt\r\n"));
    // Even the English text does not fit: shown unformatted rather than failing.
    EXPECT_EQ(t(QStringLiteral("Plain %d"), QStringLiteral("x")), QStringLiteral("Plain %d"));
}

TEST(LocaleMgr, LanguageFilesAndPreferences) {
    QTemporaryDir res;
    // Windows-1252 text (not valid UTF-8): "é" is 0xE9, "€" 0x80.
    WriteFile(res.filePath(QStringLiteral("de.lng")),
              "Add to favorites=Zu Favoriten hinzuf\xFCgen\r\nPrice=Preis \x80\r\nno equals sign\r\n");
    // This file starts with the UTF-8 byte-order mark and holds valid UTF-8, so it is read as
    // UTF-8 rather than Windows-1252.
    WriteFile(res.filePath(QStringLiteral("it.lng")), "\xEF\xBB\xBF"
                                                      "Add to favorites=Aggiungi ai preferiti \xC3\xA8\n");
    TFakePrefs prefs;
    // The first argument is the folder of .lng files; the second, the user's spell-check folder,
    // is left empty here.
    TLocaleMgr mgr(res.path(), QString(), &prefs);

    mgr.SetCurrentLanguage(QStringLiteral("de"));
    // Choosing a language stores it in the preferences at once.
    EXPECT_EQ(prefs.Stored, QStringLiteral("de"));
    EXPECT_EQ(t(QStringLiteral("Add to favorites")), QStringLiteral("Zu Favoriten hinzuf\u00FCgen"));
    EXPECT_EQ(t(QStringLiteral("Price")), QStringLiteral("Preis \u20AC"));
    // Two entries: the line without an equals sign in de.lng was skipped.
    EXPECT_EQ(mgr.DictionarySize(), 2);

    mgr.SetCurrentLanguage(QStringLiteral("it"));
    EXPECT_EQ(t(QStringLiteral("Add to favorites")), QStringLiteral("Aggiungi ai preferiti \u00E8"));

    // No resource and no file: English. A code that is not one never reaches the disk.
    for (const char* code : {"es", "../de", "de/../de", ""}) {
        // A code holding a path part is not taken as a code, so de/../de does not load de.lng even
        // though the path would lead there.
        mgr.SetCurrentLanguage(QString::fromLatin1(code));
        EXPECT_EQ(t(QStringLiteral("Add to favorites")), QStringLiteral("Add to favorites")) << code;
    }

    prefs.Stored = QStringLiteral("fr");
    // InitGUILanguage takes the stored preference; fr is loaded from the built-in resource, as the
    // folder holds no fr.lng.
    mgr.InitGUILanguage();
    EXPECT_EQ(mgr.CurrentGUILanguage(), QStringLiteral("fr"));
    EXPECT_EQ(t(QStringLiteral("Add to favorites")), QStringLiteral("Ajouter aux favoris"));
    prefs.Fail = true;
    mgr.InitGUILanguage();
    // When the preferences throw, the manager falls back to English instead of passing the error
    // on.
    EXPECT_EQ(mgr.CurrentGUILanguage(), QStringLiteral("en"));

    // For fr the resource name is LOCALE_DIC_FR, the same resource read directly in the last test.
    EXPECT_EQ(TLocaleMgr::TranslationResName(QStringLiteral("fr")), QStringLiteral("LOCALE_DIC_FR"));
    EXPECT_EQ(mgr.TranslationFilePath(QStringLiteral("de")), res.filePath(QStringLiteral("de.lng")));
    // Only English and French are listed, as code=name pairs joined by CRLF; file languages such
    // as de are not included.
    EXPECT_EQ(TLocaleMgr::GetSupportedGUILanguages(), QStringLiteral("en=English\r\nfr=French"));
}

TEST(LocaleMgr, DictionaryListSkipsCustomAndIsSorted) {
    QTemporaryDir dict, system;
    // Only .dic files count, with the extension matched without regard to case as de_DE.DIC shows;
    // Custom.dic is skipped and .aff and .txt files are ignored.
    for (const char* name :
         {"fr_FR.dic", "Custom.dic", "en_US.dic", "en_GB.dic", "en_GB.aff", "readme.txt", "de_DE.DIC"})
        WriteFile(dict.filePath(QString::fromLatin1(name)), "x");
    // The system's folder comes after the user's, whose copy of a name wins.
    for (const char* name : {"it_IT.dic", "en_US.dic", "custom.dic", "af_ZA.dic"})
        WriteFile(system.filePath(QString::fromLatin1(name)), "x");
    // The second argument is the user's dictionary folder; SetSystemDictFolders adds folders that
    // are searched after it.
    TLocaleMgr mgr(QString(), dict.path());
    mgr.SetSystemDictFolders({system.path()});
    // The user's files come first, sorted by name, then the system's, also sorted. The system
    // en_US.dic is dropped because the user has that name, and custom.dic is skipped like
    // Custom.dic.
    EXPECT_EQ(
        mgr.GetInstalledDictionariesList(),
        (QStringList{dict.filePath(QStringLiteral("de_DE.DIC")), dict.filePath(QStringLiteral("en_GB.dic")),
                     dict.filePath(QStringLiteral("en_US.dic")), dict.filePath(QStringLiteral("fr_FR.dic")),
                     system.filePath(QStringLiteral("af_ZA.dic")),
                     system.filePath(QStringLiteral("it_IT.dic"))}));
    // The first listed file whose name starts with the code wins, so en gives en_GB ahead of
    // en_US, and it falls through to the system folder for it.
    EXPECT_EQ(mgr.GetDictionaryMatchingLang(QStringLiteral("en")),
              dict.filePath(QStringLiteral("en_GB.dic")));
    EXPECT_EQ(mgr.GetDictionaryMatchingLang(QStringLiteral("fr")),
              dict.filePath(QStringLiteral("fr_FR.dic")));
    EXPECT_EQ(mgr.GetDictionaryMatchingLang(QStringLiteral("it")),
              system.filePath(QStringLiteral("it_IT.dic")));
    // Cu finds nothing, since Custom.dic never enters the list.
    EXPECT_EQ(mgr.GetDictionaryMatchingLang(QStringLiteral("Cu")), QString());
    EXPECT_EQ(mgr.GetDictionaryMatchingLang(QStringLiteral("pt")), QString());
}

// The built-in dictionary is data written by hand: every entry must keep the specifiers and
// line-break markers of its English text, or the translated message would be wrong.
TEST(LocaleMgr, BuiltInFrenchEntriesKeepSpecifiersAndMarkers) {
    QFile f(QStringLiteral(":/locale/LOCALE_DIC_FR"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Matches %%, or a percent sign with an optional minus, width and precision followed by a
    // letter.
    static const QRegularExpression specifier(QStringLiteral("%(%|-?\\d*(\\.\\d+)?[a-zA-Z])"));
    auto specifiers = [](const QString& AText) {
        QStringList out;
        for (auto it = specifier.globalMatch(AText); it.hasNext();)
            out << it.next().captured(0);
        return out;
    };
    int entries = 0;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Every line needs an English key before its first equals sign; the translation after it
        // may contain more equals signs.
        ASSERT_GT(eq, 0) << line.toStdString();
        const QString en = line.left(eq), fr = line.mid(eq + 1);
        EXPECT_FALSE(fr.isEmpty()) << line.toStdString();
        // Specifiers are compared as ordered lists, so a translation may not reorder them either.
        EXPECT_EQ(specifiers(en), specifiers(fr)) << line.toStdString();
        EXPECT_EQ(en.count(QChar(0x00A4)), fr.count(QChar(0x00A4))) << line.toStdString();
        // The resource must use plain line feeds; splitting on line feeds would leave a CR inside
        // the translated text.
        EXPECT_FALSE(line.contains(QLatin1Char('\r'))) << line.toStdString();
        ++entries;
    }
    EXPECT_GT(entries, 20);
}
