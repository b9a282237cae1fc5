#pragma once

#include <QStringView>

#include <atomic>
#include <functional>

// How a paragraph is cut into the words that are sent to the dictionary.
//
// Letters (any Unicode letter, taken by code point so that a surrogate pair stays whole) and the
// joiners "'", "’", "-" and "_" make words; digits and everything else end them, and so does the
// end of the text. A combining mark right after a letter stays with it. Joiners belong to a word only between
// its letters: "'quoted'" is the word "quoted", "l'été" and "est-il" are one word each, and "--" or "__"
// alone are no word at all. Words of fewer than two letters are not checked, nor words over MaxWordLength
// UTF-16 units (Hunspell refuses those, and suggesting for them takes seconds).
namespace VqSpellWords {

constexpr int MinLetters = 2;
constexpr int MaxWordLength = 100;

// Positions and lengths in UTF-16 code units.
using TWordFn = std::function<void(int AFromPos, int ALength)>;

// Calls AOnWord for each word to check, in text order. Stops early, returning false, once
// AStop is set (it is read between words).
bool ForEachWord(QStringView AText, const TWordFn& AOnWord, const std::atomic<bool>* AStop = nullptr);

} // namespace VqSpellWords
