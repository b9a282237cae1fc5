#include "spell/SpellWords.h"

#include <QChar>

namespace {

bool IsJoiner(char32_t ACode) {
    return ACode == U'\'' || ACode == U'-' || ACode == U'_' || ACode == U'\u2019';
}

} // namespace

bool VqSpellWords::ForEachWord(QStringView AText, const TWordFn& AOnWord, const std::atomic<bool>* AStop) {
    const qsizetype n = AText.size();
    // The current run of word characters: where it starts, where its last letter ends, and how
    // many letters it holds. A run's leading joiners are never part of the word.
    qsizetype start = -1;
    qsizetype lastLetterEnd = -1;
    int letters = 0;
    qsizetype i = 0;
    auto flush = [&] {
        if (letters >= MinLetters) {
            const qsizetype len = lastLetterEnd - start;
            if (len <= MaxWordLength)
                AOnWord(int(start), int(len));
        }
        start = -1;
        letters = 0;
    };
    while (i < n) {
        char32_t code = AText[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < n && AText[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(AText[i].unicode(), AText[i + 1].unicode());
            width = 2;
        }
        if (QChar::isLetter(code)) {
            if (start < 0)
                start = i;
            ++letters;
            lastLetterEnd = i + width;
        } else if (start >= 0 && lastLetterEnd == i && QChar::isMark(code)) {
            // A combining accent or vowel sign belongs to the letter before it (decomposed
            // "é", the vowel signs of Indic scripts).
            lastLetterEnd = i + width;
        } else if (!(IsJoiner(code) && start >= 0)) {
            // A joiner before the first letter is skipped; anything else ends the word (and
            // drops the joiners after its last letter).
            if (start >= 0) {
                flush();
                if (AStop && AStop->load(std::memory_order_relaxed))
                    return false;
            }
        }
        i += width;
    }
    if (start >= 0)
        flush();
    return !(AStop && AStop->load(std::memory_order_relaxed));
}
