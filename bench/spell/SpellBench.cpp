// Spell checking throughput through the real service (worker thread, queue, message pump),
// against the hunspell program ("hunspell -l -d") on the same text with the same dictionary in
// the same run; and suggestions with and without the suggestion cache.
//
//   bench_spell [--dict /usr/share/hunspell/en_US.dic] [--words 100000] [--error-words 10000]
//               [--runs 2] [--suggest 200]
//
// The text is drawn from the dictionary's own words (so 0 % errors means none), in paragraphs
// of 100 words as the editor sends them; the 10 % variant breaks one word in ten. The service's
// figure is the best of --runs, and includes the suggestions for every misspelt word. The
// program's figures have its start-up (loading the dictionary) taken out: it is timed on an
// empty input in the same run and subtracted. The program reads the same words one a line (its
// fastest form; the ratio is taken against it) and, once, a line a paragraph; at 10 % errors also
// with suggestions ("hunspell -a"), once. Figures are printed as a Markdown table.

#include "core/MessagePump.h"
#include "spell/SpellCheckSvc.h"
#include "spell/SpellWords.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

QTextStream& Out() {
    static QTextStream out(stdout);
    return out;
}

// Words of the dictionary file that the dictionary accepts and that are checked as one word.
QStringList Vocabulary(THunspell& ADict, const QString& ADicPath) {
    QFile f(ADicPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString w = lines[i].section(QLatin1Char('/'), 0, 0).trimmed();
        if (w.size() < 2 || !std::all_of(w.begin(), w.end(), [](QChar c) { return c.isLetter(); }))
            continue;
        if (ADict.IsSpeltCorrectly(w))
            out << w;
    }
    return out;
}

// A word the dictionary rejects, made from AWord by changing one letter.
QString Broken(THunspell& ADict, const QString& AWord, std::mt19937& ARng) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        QString w = AWord;
        w[int(ARng() % w.size())] = QChar(u'a' + char16_t(ARng() % 26));
        if (!ADict.IsSpeltCorrectly(w))
            return w;
    }
    return AWord + QStringLiteral("qx");
}

struct TText {
    QStringList Paragraphs;
    QStringList Typos; // the broken words, in order
};

TText MakeText(THunspell& ADict, const QStringList& AVocabulary, int AWords, int AErrorPercent,
               unsigned ASeed) {
    std::mt19937 rng(ASeed);
    TText text;
    QString para;
    for (int i = 0; i < AWords; ++i) {
        QString w = AVocabulary[int(rng() % AVocabulary.size())];
        if (int(rng() % 100) < AErrorPercent) {
            w = Broken(ADict, w, rng);
            text.Typos << w;
        }
        para += w;
        para += (i % 13 == 12) ? QStringLiteral(", ") : QStringLiteral(" ");
        if (i % 100 == 99) {
            text.Paragraphs << para;
            para.clear();
        }
    }
    if (!para.isEmpty())
        text.Paragraphs << para;
    return text;
}

// Checks every paragraph through the service; returns the seconds taken and the misspelt words.
double RunService(TSpellCheckMgr& ASvc, std::vector<int>& AReceived, const QString& ADict,
                  const QStringList& AParagraphs, int& AMisspelt) {
    ASvc.SetSuggestionCacheBytes(0);
    ASvc.SetSuggestionCacheBytes(THunspell::DefaultSuggestionCacheBytes);
    AReceived.clear();
    QElapsedTimer t;
    t.start();
    // Waits for the results without spinning: processEvents with a time limit returns at once
    // when nothing is pending, so the loop waits for the next event, a timer being the latest.
    QTimer tick;
    tick.start(50);
    auto waitFor = [&](int ACount) {
        while (int(AReceived.size()) < ACount)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    for (int i = 0; i < AParagraphs.size(); ++i)
        while (!ASvc.SpellCheck(i, AParagraphs[i], ADict, 1))
            waitFor(int(AReceived.size()) + 1); // the queue is full
    waitFor(int(AParagraphs.size()));
    const double s = double(t.nsecsElapsed()) / 1e9;
    AMisspelt = 0;
    for (int n : AReceived)
        AMisspelt += n;
    return s;
}

void WriteText(const QString& APath, const QString& AText) {
    QFile f(APath);
    if (f.open(QIODevice::WriteOnly))
        f.write(AText.isEmpty() ? QByteArray() : AText.toUtf8() + '\n');
}

// Runs the hunspell program on a file; seconds taken and the lines it printed.
double RunProgram(const QStringList& AArgs, const QString& AInput, int& ALines) {
    QProcess p;
    p.setStandardInputFile(AInput);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("hunspell"), AArgs);
    if (!p.waitForStarted(10000) || !p.waitForFinished(600000)) {
        ALines = -1;
        return 0;
    }
    const double s = double(t.nsecsElapsed()) / 1e9;
    ALines = int(p.readAllStandardOutput().count('\n'));
    return s;
}

void Row(const QString& AWhat, const QString& AValue) {
    Out() << "| " << AWhat << " | " << AValue << " |\n";
    Out().flush();
}

QString Rate(double APerSecond) {
    return QString::number(qint64(APerSecond));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString dictPath = QStringLiteral("/usr/share/hunspell/en_US.dic");
    // Suggesting costs tens of milliseconds a word with a large dictionary: the text with errors
    // is shorter by default, the rate a word being the same.
    int words = 100000, errorWords = 10000, runs = 2, suggest = 200;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--dict") && i + 1 < args.size())
            dictPath = args[++i];
        else if (args[i] == QLatin1String("--words") && i + 1 < args.size())
            words = args[++i].toInt();
        else if (args[i] == QLatin1String("--error-words") && i + 1 < args.size())
            errorWords = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--suggest") && i + 1 < args.size())
            suggest = args[++i].toInt();
        else {
            QTextStream(stderr) << "usage: bench_spell [--dict PATH] [--words N] [--error-words N] [--runs "
                                   "R] [--suggest N]\n";
            return 2;
        }
    }

    QTemporaryDir tmp;
    TvqMessagePump pump;
    std::vector<int> received;
    pump.RegisterMessageHandler(VqMsgSpellCheckResults, TvqMsgHandler::Of([&](TObject* AResult) {
                                    received.push_back(
                                        int(static_cast<TSpellCheckResults*>(AResult)->ProposalList.size()));
                                }));
    pump.SetActive(true);
    TSpellCheckMgr svc(pump, tmp.path());
    svc.LoadDictionary(dictPath);
    svc.SetIsActive(true);
    const QStringList vocabulary = Vocabulary(svc, dictPath);
    if (vocabulary.size() < 100) {
        QTextStream(stderr) << "bench_spell: too few usable words in " << dictPath << "\n";
        return 1;
    }
    const QFileInfo dic(dictPath);
    const QString programDict = dic.dir().filePath(dic.completeBaseName());
    const QStringList hunspellL = {QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("UTF-8"),
                                   QStringLiteral("-d"), programDict};
    QStringList hunspellA = hunspellL;
    hunspellA[0] = QStringLiteral("-a");
    const QString empty = tmp.filePath(QStringLiteral("empty.txt"));
    WriteText(empty, QString());

    Out() << "Dictionary " << dictPath << ", " << vocabulary.size()
          << " usable words; texts in paragraphs of 100 words; the service's figures best of " << runs
          << " runs.\n\n";
    Out() << "| measure | value |\n|---|---|\n";
    for (int errors : {0, 10}) {
        const int n = errors ? errorWords : words;
        const TText text = MakeText(svc, vocabulary, n, errors, 20261212u + unsigned(errors));
        // The program is given the text twice: as the service gets it (a line a paragraph), and
        // one word a line, its fastest form (its cost a word grows with the length of the line).
        const QString asParagraphs = tmp.filePath(QStringLiteral("para%1.txt").arg(errors));
        const QString asWords = tmp.filePath(QStringLiteral("words%1.txt").arg(errors));
        WriteText(asParagraphs, text.Paragraphs.join(QLatin1Char('\n')));
        WriteText(asWords, text.Paragraphs.join(QLatin1Char(' '))
                               .split(QLatin1Char(' '), Qt::SkipEmptyParts)
                               .join(QLatin1Char('\n')));

        double ours = 1e300, theirs = 1e300, theirsParagraphs = 1e300, startup = 1e300, suggesting = 1e300;
        int misspelt = 0, listed = 0, none = 0, answered = 0;
        for (int r = 0; r < runs; ++r) {
            ours = std::min(ours, RunService(svc, received, dictPath, text.Paragraphs, misspelt));
            startup = std::min(startup, RunProgram(hunspellL, empty, none));
            theirs = std::min(theirs, RunProgram(hunspellL, asWords, listed));
            if (r == 0)
                theirsParagraphs = RunProgram(hunspellL, asParagraphs, none);
            if (errors > 0 && r == 0)
                suggesting = RunProgram(hunspellA, asWords, answered);
        }
        if (listed < 0 || none < 0 || answered < 0) {
            QTextStream(stderr) << "bench_spell: the hunspell program did not run\n";
            return 1;
        }
        auto rate = [&](double ASeconds) {
            return n / std::max(1e-6, ASeconds - startup);
        };
        const double oursRate = n / ours;
        const QString pct = QStringLiteral(", %1 words, %2 %").arg(n).arg(errors);
        Row(QStringLiteral("service (with suggestions), words/s") + pct, Rate(oursRate));
        Row(QStringLiteral("hunspell -l, one word a line, words/s") + pct, Rate(rate(theirs)));
        Row(QStringLiteral("hunspell -l, a line a paragraph, words/s") + pct, Rate(rate(theirsParagraphs)));
        Row(QStringLiteral("ratio service / hunspell -l one word a line") + pct,
            QString::number(oursRate / rate(theirs), 'f', 2));
        if (errors > 0) {
            Row(QStringLiteral("hunspell -a (with suggestions), one word a line, words/s") + pct,
                Rate(rate(suggesting)));
            Row(QStringLiteral("ratio service / hunspell -a") + pct,
                QString::number(oursRate / rate(suggesting), 'f', 2));
        }
        Row(QStringLiteral("hunspell start-up (taken out of its figures), ms") + pct,
            QString::number(qint64(startup * 1000)));
        Row(QStringLiteral("misspelt words found (service / hunspell -l / made)") + pct,
            QStringLiteral("%1 / %2 / %3").arg(misspelt).arg(listed).arg(text.Typos.size()));
    }

    // Suggestions: each distinct typo asked five times, as a paragraph is re-checked while the
    // user types elsewhere in it.
    const TText typos = MakeText(svc, vocabulary, suggest * 3, 100, 7u);
    QStringList asks;
    for (int round = 0; round < 5; ++round)
        for (int i = 0; i < std::min<int>(suggest, typos.Typos.size()); ++i)
            asks << typos.Typos[i];
    for (qint64 bound : {qint64(0), THunspell::DefaultSuggestionCacheBytes}) {
        svc.SetSuggestionCacheBytes(0);
        svc.SetSuggestionCacheBytes(bound);
        QElapsedTimer t;
        t.start();
        for (const QString& w : asks)
            svc.GetSuggestions(w);
        const double s = double(t.nsecsElapsed()) / 1e9;
        Row(bound ? QStringLiteral("suggestions/s, with the cache")
                  : QStringLiteral("suggestions/s, no cache"),
            Rate(asks.size() / s));
        if (bound)
            Row(QStringLiteral("cache after %1 distinct words, bytes (bound)").arg(suggest),
                QStringLiteral("%1 (%2)").arg(svc.SuggestionCacheBytes()).arg(bound));
    }
    Out().flush();
    return 0;
}
