#pragma once

#include "core/MsgFormat.h"
#include "core/Prefs.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <shared_mutex>
#include <vector>

// Chooses the language of the user interface and translates its texts. The program's texts are
// English; a dictionary maps an English text (with its "¤" line-break markers) to its
// translation. French is built in (resource ":/locale/LOCALE_DIC_FR"); other languages come as
// "<code>.lng" files in the resources folder (UTF-8, or Windows-1252 when not valid UTF-8).
// Dictionary lines read "English=translation"; lines without "=" are ignored.
//
// One instance, created at start-up; t() uses it (and only turns "¤" into line breaks while
// there is none).
class TLocaleMgr {
public:
    static inline const QString PrefKey = QStringLiteral("Locale.GUI.Language");

    // Takes the user's format settings, then sets the system language and loads its dictionary.
    explicit TLocaleMgr(QString AResFolder = {}, QString ADictFolder = {}, IPrefStore* APrefs = nullptr);
    ~TLocaleMgr();
    TLocaleMgr(const TLocaleMgr&) = delete;
    TLocaleMgr& operator=(const TLocaleMgr&) = delete;

    static TLocaleMgr* Instance();

    QString CurrentGUILanguage() const;
    QLocale FormatSettings() const;
    void SetFormatSettings(const QLocale& ALocale);
    void SetPrefStore(IPrefStore* APrefs) { FPrefs = APrefs; }

    // The two-letter language of the system's user interface; empty when it names none.
    static QString DefaultGUILanguage();
    // The language stored in the preferences (default: the system's); "en" on any failure.
    void InitGUILanguage();
    // Sets the language, loads its dictionary and stores the choice.
    void SetCurrentLanguage(const QString& ACode);
    void LoadTranslationFile();

    static QString TranslationResName(const QString& ACode);
    QString TranslationFilePath(const QString& ACode) const;
    static QString GetSupportedGUILanguages();

    // The translation of AText, or AText itself.
    QString Translate(const QString& AText) const;
    // The translation with every "¤" turned into CR LF.
    QString FormatMsg(const QString& AText) const;
    int DictionarySize() const;
    // Replaces the dictionary by the lines of AText.
    void LoadDictionaryText(const QString& AText);

    // Full paths of the "*.dic" files of the dictionaries folder, then of the system's
    // dictionary folders, each folder's sorted by name; a name already listed is skipped (the
    // user's own copy wins), and so is the user's word list "Custom.dic".
    QStringList GetInstalledDictionariesList() const;
    // The system's folders (by default those the system's packages install into).
    void SetSystemDictFolders(const QStringList& AFolders) { FSystemDictFolders = AFolders; }
    // The first of those whose name (without extension) begins with APrefix, or empty.
    QString GetDictionaryMatchingLang(const QString& APrefix) const;

private:
    void SetLanguage(const QString& ACode);

    QString FLang;
    QLocale FLFS;
    QString FResFolder;
    QString FDictFolder;
    QStringList FSystemDictFolders;
    IPrefStore* FPrefs = nullptr;
    QHash<QString, QString> FDict;
    mutable std::shared_mutex FLock;
};

// Marks a text kept in a table (captions, labels) that is translated where it is shown; the
// marker lets the sources be checked for texts that the dictionaries lack. Expands to the text.
#define VQ_TR(AText) AText

// Every "¤" of AText as CR LF.
QString VqReplaceLineMarkers(QString AText);

// Translates a user-visible text and turns every "¤" into a line break.
QString t(const QString& AText);
// Translates, then formats with the arguments (see VqFormatMsg). A translation whose specifiers
// do not match the arguments is not used: the English text is formatted instead.
QString VqTranslateFormat(const QString& AText, std::initializer_list<TvqFmtArg> AArgs);
template <class A1, class... A>
QString t(const QString& AText, const A1& AArg1, const A&... AArgs) {
    return VqTranslateFormat(AText, {TvqFmtArg(AArg1), TvqFmtArg(AArgs)...});
}
