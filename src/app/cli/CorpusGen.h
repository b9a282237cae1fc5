#pragma once

// A deterministic synthetic corpus for benchmarks: the same seed gives the same texts on every
// machine and compiler (own generator and distributions, no std:: distributions, whose results
// differ between standard libraries).
//
// Words follow a Zipf law over a fixed vocabulary of pronounceable made-up words, so term
// frequencies look like those of real text: a few very common words, a long tail of rare ones.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TCorpusGen {
public:
    static constexpr int VocabularySize = 20000;

    explicit TCorpusGen(uint64_t ASeed);

    uint64_t Next();
    // Uniform in [0, ABound).
    uint32_t Below(uint32_t ABound);
    // Uniform in [ALow, AHigh].
    int Between(int ALow, int AHigh) { return ALow + int(Below(uint32_t(AHigh - ALow + 1))); }
    double Unit();

    const QString& Word(int ARank) const { return FWords[size_t(ARank)]; }
    // A word drawn by frequency.
    const QString& RandomWord();
    // A title: 2 to 6 words, first letter upper case.
    QString Title();
    // A sentence of 6 to 20 words.
    QString Sentence();
    // Paragraphs whose texts add up to about ABytes characters.
    QStringList Paragraphs(int ABytes);

private:
    uint64_t FState;
    std::vector<QString> FWords;
    std::vector<double> FCumulative;
};
