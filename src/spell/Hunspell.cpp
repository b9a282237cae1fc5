/*
 * Wraps one Hunspell handle, together with its code page converter, file paths and suggestion
 * cache, all guarded by FLock. LoadDictionary creates the new handle without FLock and feeds it
 * CustomWords() under FWordsLock. It then swaps handle, converter, paths and code page under FLock
 * and destroys the old handle after both locks are released. Checking, suggesting and adding
 * encode the word with the current converter. Suggestions are decoded back and cached for each
 * word until the next load or added word. Errors keep their English format and argument so they
 * can later be given translated.
 */
#include "spell/Hunspell.h"

#include "core/LocaleMgr.h"
#include "core/MsgFormat.h"
#include "spell/CodePage.h"

#include <QFile>
#include <QFileInfo>

#include <utility>

#include <hunspell/hunspell.h>

namespace {

const char* const NoDictionary = VQ_TR("Operation requires a dictionary to be loaded first");

// A null argument leaves the format as it is. Otherwise the argument is substituted, and if
// formatting yields nothing the bare format is used.
std::string FormatEnglish(const QString& AFormat, const QString& AArg) {
    if (AArg.isNull())
        return AFormat.toStdString();
    return VqFormatMsg(AFormat, {TvqFmtArg(AArg)}).value_or(AFormat).toStdString();
}

// Only the last suffix is replaced: "/d/en_US.dic" and "/d/en_US" both give "/d/en_US.aff", and
// "/d/de.old.dic" gives "/d/de.old.aff".
QString WithExtension(const QString& APath, const char* AExtension) {
    const QFileInfo info(APath);
    return info.dir().filePath(info.completeBaseName() + QLatin1String(AExtension));
}

// What a cached suggestion list costs, roughly: the texts and the containers around them.
int SuggestionCost(const QString& AWord, const QStringList& AList) {
    // Counted in UTF-16 units of two bytes each. Example: "teh" with "the" and "tea" is 9 units,
    // so the cost is 18 + 64 + 2 * 32 = 146.
    qsizetype units = AWord.size();
    for (const QString& s : AList)
        units += s.size();
    return int(units * 2 + 64 + 32 * AList.size());
}

// A handle of our own until it is handed over.
struct THandleGuard {
    // Set to null once the handle is stored elsewhere, so the destructor then frees nothing.
    Hunhandle* Handle;
    ~THandleGuard() {
        if (Handle)
            Hunspell_destroy(Handle);
    }
};

} // namespace

bool VqIsAcceptableCustomWord(const QString& AWord) {
    // One word a line in the user's list, and a C string for the library.
    if (AWord.trimmed().isEmpty())
        return false;
    for (QChar c : AWord)
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    return true;
}

EHunspellError::EHunspellError(const QString& AFormat, const QString& AArg)
    : EvqError(FormatEnglish(AFormat, AArg)), FFormat(AFormat), FArg(AArg) {}

QString EHunspellError::TranslatedMessage() const {
    // Translation uses the stored English format, not the already formatted message.
    return FArg.isNull() ? t(FFormat) : t(FFormat, FArg);
}

THunspell::THunspell() : FSuggestions(DefaultSuggestionCacheBytes) {}

THunspell::~THunspell() {
    if (FHandle)
        Hunspell_destroy(FHandle);
}

QString THunspell::DictionaryFileOf(const QString& APath) {
    return WithExtension(APath, ".dic");
}

void THunspell::LoadDictionary(const QString& APath) {
    const QString affix = WithExtension(APath, ".aff");
    const QString dict = WithExtension(APath, ".dic");
    // Both files are checked before the library is called, so a missing file gets its own message.
    if (!QFileInfo(affix).isFile())
        throw EHunspellError(QStringLiteral("The affix file was not found: %s"), affix);
    if (!QFileInfo(dict).isFile())
        throw EHunspellError(QStringLiteral("The dictionary file was not found: %s"), dict);

    THandleGuard fresh{
        Hunspell_create(QFile::encodeName(affix).constData(), QFile::encodeName(dict).constData())};
    // Raising here leaves the current dictionary, converter and cache untouched.
    if (!fresh.Handle)
        throw EHunspellError(QStringLiteral("Could not load the dictionary %s"), dict);
    const char* encoding = Hunspell_get_dic_encoding(fresh.Handle);
    auto converter = std::make_unique<TvqCodePageConverter>(
        VqCodePage::FromCharsetName(QString::fromLatin1(encoding ? encoding : "")));

    // Released after the locks: freeing a large dictionary takes a while.
    THandleGuard old{nullptr};
    std::unique_ptr<TvqCodePageConverter> oldConverter;
    {
        // Lock order is FWordsLock, then FLock. AddToCustomDictionary keeps the same order by
        // taking FWordsLock before AddCustomWord takes FLock.
        std::lock_guard words(FWordsLock);
        for (const QString& word : CustomWords()) {
            // A word the new dictionary's code page cannot hold cannot be known to it.
            bool lossless = false;
            const QByteArray bytes = converter->Encode(word, &lossless);
            // Words the code page would alter, or that encode to nothing, are left out rather than
            // added in their "?" form.
            if (lossless && !bytes.isEmpty())
                Hunspell_add(fresh.Handle, bytes.constData());
        }
        std::lock_guard lock(FLock);
        old.Handle = FHandle;
        // Nulls the guard's copy so the new handle is not destroyed when fresh goes out of scope.
        FHandle = std::exchange(fresh.Handle, nullptr);
        oldConverter = std::move(FConverter);
        FConverter = std::move(converter);
        FAffixPath = affix;
        FDictPath = dict;
        FCodePage = FConverter->CodePage();
        // The converter may have fallen back, so a character set it could not open also reports as
        // ANSI.
        FIsAnsi = FCodePage == VqCodePage::Default;
        // The cached lists came from the previous dictionary.
        FSuggestions.clear();
    }
    // Reached only when no step above raised.
    FLoads.fetch_add(1);
}

bool THunspell::IsLoaded() const {
    std::lock_guard lock(FLock);
    return FHandle != nullptr;
}

QString THunspell::AffixPath() const {
    std::lock_guard lock(FLock);
    return FAffixPath;
}

QString THunspell::DictionaryPath() const {
    std::lock_guard lock(FLock);
    return FDictPath;
}

int THunspell::CodePage() const {
    std::lock_guard lock(FLock);
    return FCodePage;
}

bool THunspell::IsAnsiCodePage() const {
    std::lock_guard lock(FLock);
    return FIsAnsi;
}

void THunspell::RequireHandle() const {
    if (!FHandle)
        throw EHunspellError(QString::fromLatin1(NoDictionary));
}

bool THunspell::IsSpeltCorrectly(const QString& AWord) {
    std::lock_guard lock(FLock);
    RequireHandle();
    // Characters the code page lacks become "?" here, so such a word is checked in its altered
    // form.
    return Hunspell_spell(FHandle, FConverter->Encode(AWord).constData()) != 0;
}

QStringList THunspell::GetSuggestions(const QString& AWord) {
    std::lock_guard lock(FLock);
    RequireHandle();
    // Keyed by the UTF-16 word. The cache is emptied on each load and each added word, so a hit
    // comes from the current dictionary.
    if (const QStringList* cached = FSuggestions.object(AWord))
        return *cached;
    char** list = nullptr;
    const int n = Hunspell_suggest(FHandle, &list, FConverter->Encode(AWord).constData());
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(FConverter->Decode(QByteArray(list[i])));
    // The list may be left null when there is nothing to suggest.
    if (list)
        Hunspell_free_list(FHandle, &list, n);
    // A bound of 0 turns caching off, and a list costing more than the whole bound is not
    // inserted.
    if (FSuggestions.maxCost() > 0) {
        const int cost = SuggestionCost(AWord, out);
        if (cost <= FSuggestions.maxCost())
            FSuggestions.insert(AWord, new QStringList(out), cost);
    }
    return out;
}

void THunspell::AddCustomWord(const QString& AWord) {
    std::lock_guard lock(FLock);
    RequireHandle();
    bool lossless = false;
    const QByteArray bytes = FConverter->Encode(AWord, &lossless);
    // Representability is checked first, so a word with both faults is reported as
    // unrepresentable.
    if (!lossless)
        throw EHunspellError(
            QStringLiteral("Invalid word: '%s' contains characters that cannot be represented in "
                           "the loaded dictionary's codepage"),
            AWord);
    // A nonzero result from Hunspell_add counts as failure.
    if (!VqIsAcceptableCustomWord(AWord) || Hunspell_add(FHandle, bytes.constData()) != 0)
        throw EHunspellError(QStringLiteral("Could not add custom word '%s'"), AWord);
    // The new word may now be among the suggestions for others.
    FSuggestions.clear();
}

void THunspell::SetSuggestionCacheBytes(qint64 ABytes) {
    std::lock_guard lock(FLock);
    // Negative sizes are clamped to 0, which disables the cache.
    FSuggestions.setMaxCost(qsizetype(std::max<qint64>(0, ABytes)));
}

qint64 THunspell::SuggestionCacheBytes() const {
    std::lock_guard lock(FLock);
    // The summed SuggestionCost of the lists held now, not the bound.
    return FSuggestions.totalCost();
}
