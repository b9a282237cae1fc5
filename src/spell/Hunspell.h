#pragma once

#include "core/Exception.h"

#include <QCache>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

struct Hunhandle;
class TvqCodePageConverter;

// An error of the spell checker. The English message names its subject ("Could not add custom
// word 'x'"); TranslatedMessage gives it in the user's language.
class EHunspellError : public EvqError {
public:
    // AFormat: the English text, with one "%s" for AArg when it has one.
    explicit EHunspellError(const QString& AFormat, const QString& AArg = {});
    QString TranslatedMessage() const;

private:
    QString FFormat;
    QString FArg;
};

// Whether a word can be added to the user's list: not blank, no line break or control character.
bool VqIsAcceptableCustomWord(const QString& AWord);

// One Hunspell dictionary, through the library's C interface.
//
// Words are UTF-16 on this side and in the dictionary's character set on the library's side
// (see CodePage.h): a character the dictionary's code page lacks is handed over as "?" when
// checking and suggesting, and refused when adding a word.
//
// Thread safety: one mutex guards the handle, so a worker may check and suggest while another
// thread adds a word. Loading builds the new handle outside the lock and swaps it in, so checks
// with the previous dictionary go on meanwhile; a load that fails leaves the previous dictionary
// in place.
class THunspell {
public:
    // About 10,000 suggestion lists. Suggesting costs milliseconds a word, and a misspelt word
    // tends to come back with every re-check of its paragraph.
    static constexpr qint64 DefaultSuggestionCacheBytes = 2 * 1024 * 1024;

    THunspell();
    virtual ~THunspell();
    THunspell(const THunspell&) = delete;
    THunspell& operator=(const THunspell&) = delete;

    // Loads the affix and dictionary files named by APath with its extension changed to ".aff"
    // and ".dic", then gives the new dictionary the words of CustomWords(). Raises EHunspellError
    // when a file is missing or the library refuses them; the previous dictionary then stays.
    void LoadDictionary(const QString& APath);
    // The dictionary file that LoadDictionary(APath) reads; DictionaryPath() once loaded.
    static QString DictionaryFileOf(const QString& APath);
    bool IsLoaded() const;
    QString AffixPath() const;
    QString DictionaryPath() const;
    int CodePage() const;
    // The dictionary is in the code page that stands in for the system's ANSI one (ISO-8859-1).
    bool IsAnsiCodePage() const;
    // Successful loads so far.
    int LoadCount() const { return FLoads.load(); }

    // These raise "Operation requires a dictionary to be loaded first" without a dictionary.
    bool IsSpeltCorrectly(const QString& AWord);
    // The library's suggestions, in its order.
    QStringList GetSuggestions(const QString& AWord);
    // Adds a word to the loaded dictionary's run-time list (it is lost when another is loaded).
    void AddCustomWord(const QString& AWord);

    // The suggestion cache's bound in bytes (0: no cache) and what it holds now.
    void SetSuggestionCacheBytes(qint64 ABytes);
    qint64 SuggestionCacheBytes() const;

protected:
    // The user's own words, given to every dictionary as it is loaded. Called with FWordsLock
    // held, from the thread that loads.
    virtual QStringList CustomWords() { return {}; }

    // Orders the loading of a dictionary against additions to the user's words: a word added
    // while a dictionary loads reaches either the list CustomWords() reads or the new handle.
    std::mutex FWordsLock;

private:
    // Raises without a dictionary. Call with FLock held.
    void RequireHandle() const;

    mutable std::mutex FLock;
    QString FAffixPath;
    int FCodePage = 0;
    QString FDictPath;
    Hunhandle* FHandle = nullptr;
    bool FIsAnsi = false;
    std::unique_ptr<TvqCodePageConverter> FConverter;
    QCache<QString, QStringList> FSuggestions;
    std::atomic<int> FLoads{0};
};
