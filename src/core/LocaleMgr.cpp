/*
 * Holds the interface language, the format locale and the translation dictionary behind one
 * shared_mutex: getters take it shared, setters exclusive. Setting a language loads its dictionary
 * from a built-in resource, else from a file in the resources folder, else empty, and Translate
 * returns the English text when no entry matches. The first instance constructed registers itself
 * in a global pointer that t and VqTranslateFormat read. It also lists spelling dictionaries
 * (".dic" files) from the user's folder and the system's folders.
 */
#include "core/LocaleMgr.h"

#include "core/TextDecode.h"
#include "platform/System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// Atomic, so threads calling t see either no instance or a fully registered one.
std::atomic<TLocaleMgr*> GInstance{nullptr};

// Language codes name files; nothing else may reach the file system through them.
bool IsValidCode(const QString& ACode) {
    // Accepts two or three letters with an optional "_" or "-" and 2 to 8 letters or digits, like
    // "fr" or "pt_BR"; slashes and dots never match, so a code cannot lead outside the resources
    // folder.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z]{2,3}([_-][A-Za-z0-9]{2,8})?$"));
    return re.match(ACode).hasMatch();
}

} // namespace

QString VqReplaceLineMarkers(QString AText) {
    AText.replace(QChar(0x00A4), QLatin1String("\r\n"));
    return AText;
}

TLocaleMgr::TLocaleMgr(QString AResFolder, QString ADictFolder, IPrefStore* APrefs)
    : FLFS(QLocale::system()), FResFolder(std::move(AResFolder)), FDictFolder(std::move(ADictFolder)),
      FSystemDictFolders(TvqSystem::HunspellDictionaryFolders()), FPrefs(APrefs) {
    TLocaleMgr* expected = nullptr;
    // Set only while empty: a second instance leaves the first registered.
    GInstance.compare_exchange_strong(expected, this);
    // The system language is used here; the stored preference is read only by InitGUILanguage.
    SetLanguage(DefaultGUILanguage());
}

TLocaleMgr::~TLocaleMgr() {
    TLocaleMgr* expected = this;
    GInstance.compare_exchange_strong(expected, nullptr);
}

TLocaleMgr* TLocaleMgr::Instance() {
    return GInstance.load();
}

QString TLocaleMgr::CurrentGUILanguage() const {
    std::shared_lock lock(FLock);
    return FLang;
}

QLocale TLocaleMgr::FormatSettings() const {
    std::shared_lock lock(FLock);
    return FLFS;
}

void TLocaleMgr::SetFormatSettings(const QLocale& ALocale) {
    std::unique_lock lock(FLock);
    FLFS = ALocale;
}

QString TLocaleMgr::DefaultGUILanguage() {
    const QStringList ui = QLocale::system().uiLanguages();
    const QString first = ui.isEmpty() ? QString() : ui.front();
    // Takes the part before the first "-" or "_" and lowercases it: "fr-CA" gives fr, "pt_BR"
    // gives pt.
    const QString lang = first.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    // A three-letter code or one holding non-letters yields empty, which loads no dictionary.
    if (lang.size() == 2 && lang[0].isLetter() && lang[1].isLetter())
        return lang;
    return {};
}

void TLocaleMgr::SetLanguage(const QString& ACode) {
    {
        std::unique_lock lock(FLock);
        FLang = ACode;
    }
    LoadTranslationFile();
}

void TLocaleMgr::InitGUILanguage() {
    try {
        // Any exception from the preference store falls back to English.
        const QString system = DefaultGUILanguage();
        SetLanguage(FPrefs ? FPrefs->GetString(PrefKey, system) : system);
    } catch (...) {
        SetLanguage(QStringLiteral("en"));
    }
}

void TLocaleMgr::SetCurrentLanguage(const QString& ACode) {
    SetLanguage(ACode);
    // The code is stored as given, also when it loaded no dictionary.
    if (FPrefs)
        FPrefs->SetString(PrefKey, ACode);
}

QString TLocaleMgr::TranslationResName(const QString& ACode) {
    return QStringLiteral("LOCALE_DIC_") + ACode.toUpper();
}

QString TLocaleMgr::TranslationFilePath(const QString& ACode) const {
    return FResFolder + QLatin1Char('/') + ACode + QStringLiteral(".lng");
}

QString TLocaleMgr::GetSupportedGUILanguages() {
    return QStringLiteral("en=English\r\nfr=French");
}

void TLocaleMgr::LoadTranslationFile() {
    const QString code = CurrentGUILanguage();
    // English, empty and invalid codes clear the dictionary, so Translate returns its input
    // unchanged.
    if (code.isEmpty() || code == QLatin1String("en") || !IsValidCode(code)) {
        LoadDictionaryText({});
        return;
    }
    // The built-in resource wins over a file of the same language, and is read as UTF-8 only.
    QFile res(QStringLiteral(":/locale/") + TranslationResName(code));
    if (res.open(QIODevice::ReadOnly)) {
        LoadDictionaryText(QString::fromUtf8(res.readAll()));
        return;
    }
    QFile file(TranslationFilePath(code));
    // Without this check an empty folder would give the path "/fr.lng" at the file-system root.
    if (!FResFolder.isEmpty() && file.open(QIODevice::ReadOnly)) {
        LoadDictionaryText(VqText::DecodeUtf8OrWindows1252(file.readAll()));
        return;
    }
    LoadDictionaryText({});
}

void TLocaleMgr::LoadDictionaryText(const QString& AText) {
    QHash<QString, QString> dict;
    QString text = AText;
    // A leading byte order mark would otherwise become part of the first key.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines starting with it; since the split is at the first "=",
        // an English text containing "=" cannot be a key.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).toString();
        // The first entry of a text wins, as a lookup in the list would find it.
        if (!dict.contains(key))
            dict.insert(key, line.mid(eq + 1).toString());
    }
    // The dictionary is built unlocked and swapped in under the exclusive lock, so readers see the
    // old one or the new one whole.
    std::unique_lock lock(FLock);
    FDict = std::move(dict);
}

QString TLocaleMgr::Translate(const QString& AText) const {
    std::shared_lock lock(FLock);
    const auto it = FDict.constFind(AText);
    return it == FDict.constEnd() ? AText : it.value();
}

QString TLocaleMgr::FormatMsg(const QString& AText) const {
    return VqReplaceLineMarkers(Translate(AText));
}

int TLocaleMgr::DictionarySize() const {
    std::shared_lock lock(FLock);
    return static_cast<int>(FDict.size());
}

QStringList TLocaleMgr::GetInstalledDictionariesList() const {
    QStringList out;
    // Seeding with the word list's name skips it; names are compared lowercased, so "Custom.dic"
    // is skipped as well.
    QSet<QString> names{QStringLiteral("custom.dic")};
    QStringList folders = FSystemDictFolders;
    if (!FDictFolder.isEmpty())
        folders.prepend(FDictFolder);
    for (const QString& folder : folders) {
        QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.dic")}, QDir::Files);
        // Sorting by file name gives each folder a fixed order; the comparison is case-sensitive.
        std::sort(files.begin(), files.end(),
                  [](const QFileInfo& A, const QFileInfo& B) { return A.fileName() < B.fileName(); });
        for (const QFileInfo& f : files) {
            const QString name = f.fileName().toLower();
            if (!names.contains(name)) {
                names.insert(name);
                out.append(f.absoluteFilePath());
            }
        }
    }
    return out;
}

QString TLocaleMgr::GetDictionaryMatchingLang(const QString& APrefix) const {
    for (const QString& path : GetInstalledDictionariesList())
        if (QFileInfo(path).completeBaseName().startsWith(APrefix, Qt::CaseInsensitive))
            return path;
    return {};
}

QString t(const QString& AText) {
    if (const TLocaleMgr* m = TLocaleMgr::Instance())
        return m->FormatMsg(AText);
    // Without an instance only the line markers are replaced.
    return VqReplaceLineMarkers(AText);
}

QString VqTranslateFormat(const QString& AText, std::initializer_list<TvqFmtArg> AArgs) {
    const TLocaleMgr* m = TLocaleMgr::Instance();
    const std::vector<TvqFmtArg> args(AArgs);
    const QLocale locale = m ? m->FormatSettings() : QLocale::system();
    const QString translated = m ? m->Translate(AText) : AText;
    std::optional<QString> out = VqFormatMsg(translated, args, locale);
    // English is tried only when the translation failed to format and differs from it.
    if (!out && translated != AText)
        out = VqFormatMsg(AText, args, locale);
    // Even the English text does not fit its arguments (a programming slip): show it as it is.
    return VqReplaceLineMarkers(out ? *out : AText);
}
