/*
 * Generates reproducible pseudo-random text from one 64-bit state that Next advances with the
 * splitmix64 step. Below, Between and Unit turn its output into bounded integers and fractions.
 * RandomWord maps a fraction onto a Zipf table built once in the constructor, and Title, Sentence
 * and Paragraphs string such words together. Every draw goes through FState, so the same seed and
 * the same order of calls give the same text.
 */
#include "app/cli/CorpusGen.h"

#include <algorithm>
#include <cmath>

namespace {

const char* const CSyllables[] = {"ka", "lo",  "mi",  "ne",   "ru",  "sa",  "ti",  "vo",  "xe",
                                  "zu", "ba",  "de",  "fi",   "go",  "hu",  "ja",  "ke",  "li",
                                  "mo", "nu",  "pa",  "qui",  "ro",  "se",  "ta",  "ul",  "ven",
                                  "wi", "yor", "zan", "tral", "mor", "ith", "esk", "ond", "ar"};
constexpr int CSyllableCount = int(sizeof(CSyllables) / sizeof(CSyllables[0]));

} // namespace

TCorpusGen::TCorpusGen(uint64_t ASeed) : FState(ASeed ^ 0x9E3779B97F4A7C15ull) {
    // The vocabulary depends on a fixed seed only, so every corpus shares its words.
    uint64_t saved = FState;
    FState = 0x5DEECE66Dull;
    FWords.reserve(VocabularySize);
    while (int(FWords.size()) < VocabularySize) {
        QString w;
        const int n = 1 + int(Below(4));
        for (int i = 0; i < n; ++i)
            w += QLatin1String(CSyllables[Below(CSyllableCount)]);
        FWords.push_back(w);
    }
    // Duplicates are harmless: they only make one word a little more frequent.
    double total = 0;
    FCumulative.reserve(VocabularySize);
    // Rank r weighs 1 / r^1.07, so rank 1 weighs 1 and rank 2 about 0.476. The running sums, once
    // divided by their total below, climb to exactly 1.
    for (int r = 1; r <= VocabularySize; ++r) {
        total += 1.0 / std::pow(double(r), 1.07);
        FCumulative.push_back(total);
    }
    for (double& c : FCumulative)
        c /= total;
    FState = saved;
}

uint64_t TCorpusGen::Next() {
    // splitmix64
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint32_t TCorpusGen::Below(uint32_t ABound) {
    // A zero bound gives 0 rather than dividing by zero; any other bound takes the remainder of
    // Next.
    return ABound == 0 ? 0 : uint32_t(Next() % ABound);
}

double TCorpusGen::Unit() {
    // The top 53 bits of Next are scaled by 2 to the minus 53, so the value lies in [0, 1).
    return double(Next() >> 11) * (1.0 / 9007199254740992.0);
}

const QString& TCorpusGen::RandomWord() {
    const double u = Unit();
    const auto it = std::lower_bound(FCumulative.begin(), FCumulative.end(), u);
    // lower_bound finds the first rank whose cumulative share reaches u. The clamp keeps the last
    // word when rounding leaves the final sum just under u.
    const size_t rank = std::min(size_t(it - FCumulative.begin()), FWords.size() - 1);
    return FWords[rank];
}

QString TCorpusGen::Title() {
    QStringList words;
    const int n = Between(2, 6);
    for (int i = 0; i < n; ++i)
        words << RandomWord();
    QString t = words.join(QLatin1Char(' '));
    if (!t.isEmpty())
        t[0] = t[0].toUpper();
    return t;
}

QString TCorpusGen::Sentence() {
    QStringList words;
    const int n = Between(6, 20);
    for (int i = 0; i < n; ++i)
        words << RandomWord();
    QString s = words.join(QLatin1Char(' '));
    s[0] = s[0].toUpper();
    return s + QLatin1Char('.');
}

QStringList TCorpusGen::Paragraphs(int ABytes) {
    QStringList paras;
    int size = 0;
    // Whole paragraphs are added until their characters reach ABytes, so the last one may
    // overshoot. An ABytes of 0 or less gives an empty list.
    while (size < ABytes) {
        QString p;
        const int sentences = Between(2, 6);
        for (int i = 0; i < sentences; ++i)
            p += (i ? QStringLiteral(" ") : QString()) + Sentence();
        size += int(p.size());
        paras << p;
    }
    return paras;
}
