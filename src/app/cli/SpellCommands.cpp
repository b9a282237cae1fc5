// spell, spell add, spell dicts: the spell checker on a text, the user's own words and the
// installed dictionaries.

#include "app/cli/CliConfig.h"
#include "app/cli/CliLibrary.h"
#include "core/AppConfig.h"
#include "core/LocaleMgr.h"
#include "spell/SpellCheckSvc.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <map>

namespace {

// Reads the command's one argument and "--dict PATH" or "--lang LL", and finds the dictionary:
// the file given, or the first installed one whose name begins with the language (default: the
// system's language, else "en"). Returns an exit code other than cliOK after a message.
int ReadArguments(TCliContext& ACtx, QString& AArg, QString& ADictPath) {
    QStringList args = ACtx.Args;
    QString dict, lang;
    for (qsizetype i = 0; i < args.size();) {
        const QString opt = args[i];
        if (opt != QLatin1String("--dict") && opt != QLatin1String("--lang")) {
            ++i;
            continue;
        }
        if (i + 1 >= args.size() || !dict.isEmpty() || !lang.isEmpty())
            return ACtx.UsageError();
        (opt == QLatin1String("--dict") ? dict : lang) = args[i + 1];
        args.remove(i, 2);
    }
    if (args.size() != 1)
        return ACtx.UsageError();
    AArg = args[0];
    if (!dict.isEmpty()) {
        ADictPath = QFileInfo(dict).absoluteFilePath();
        return cliOK;
    }
    if (lang.isEmpty())
        lang = TLocaleMgr::DefaultGUILanguage();
    if (lang.isEmpty())
        lang = QStringLiteral("en");
    const TAppConfig& cfg = CliAppConfig(ACtx);
    ADictPath = TLocaleMgr(cfg.ResFolder(), cfg.DictFolder()).GetDictionaryMatchingLang(lang);
    if (ADictPath.isEmpty()) {
        ACtx.Err() << "error: no dictionary for the language " << lang << " (see vqnotes-cli spell dicts)\n";
        return cliFailed;
    }
    return cliOK;
}

// One line of the text: where it starts in the text, and its characters.
struct TLine {
    int Start = 0;
    QString Text;
};

std::vector<TLine> SplitLines(const QString& AText) {
    std::vector<TLine> lines;
    int start = 0;
    for (QStringView line : QStringView(AText).split(QLatin1Char('\n'))) {
        const int size = int(line.size());
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines.push_back({start, line.toString()});
        start += size + 1;
    }
    return lines;
}

int RunSpell(TCliContext& ACtx) {
    QString text, dict;
    if (const int rc = ReadArguments(ACtx, text, dict); rc != cliOK)
        return rc;
    if (text == QLatin1String("-")) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            ACtx.Err() << "error: cannot read the standard input\n";
            return cliFailed;
        }
        text = QString::fromUtf8(in.readAll());
    }

    return CliGuarded(ACtx, [&] {
        const std::vector<TLine> lines = SplitLines(text);
        std::map<int, std::vector<TSpellCheckProposal>> found;
        int received = 0;
        TvqMessagePump pump;
        pump.RegisterMessageHandler(VqMsgSpellCheckResults, TvqMsgHandler::Of([&](TObject* AResult) {
                                        if (auto* r = dynamic_cast<TSpellCheckResults*>(AResult))
                                            found[r->ParaNo] = std::move(r->ProposalList);
                                        ++received;
                                    }));
        pump.SetActive(true);
        TSpellCheckMgr speller(pump, CliAppConfig(ACtx).DictFolder());
        // Loaded here first, so a dictionary that cannot be read is an error rather than lines
        // that never come back (the worker drops what it cannot check).
        speller.LoadDictionary(dict);
        speller.SetIsActive(true);

        int sent = 0;
        auto handled = [&] {
            return received + speller.JobsFailed();
        };
        for (int i = 0; i < int(lines.size()); ++i) {
            if (!speller.SpellCheck(i, lines[size_t(i)].Text, dict, 0)) {
                // The queue is full: let the worker catch up, then try again.
                CliWaitUntil([&] { return handled() >= sent; });
                if (!speller.SpellCheck(i, lines[size_t(i)].Text, dict, 0))
                    throw EvqError("The spell checker does not accept the text");
            }
            ++sent;
        }
        CliWaitUntil([&] { return handled() >= sent; });
        if (speller.JobsFailed() > 0)
            throw EvqError("Some lines could not be checked");

        for (const auto& [lineNo, proposals] : found) {
            const TLine& line = lines[size_t(lineNo)];
            for (const TSpellCheckProposal& p : proposals)
                ACtx.Out() << line.Start + p.FromPos << "\t" << p.Length << "\t"
                           << line.Text.mid(p.FromPos, p.Length) << "\t" << p.Proposals << "\n";
        }
        return cliOK;
    });
}

int RunSpellAdd(TCliContext& ACtx) {
    QString word, dict;
    if (const int rc = ReadArguments(ACtx, word, dict); rc != cliOK)
        return rc;
    return CliGuarded(ACtx, [&] {
        TvqMessagePump pump;
        TSpellCheckMgr speller(pump, CliAppConfig(ACtx).DictFolder());
        // The word must fit the dictionary's character set, as in the editor.
        speller.LoadDictionary(dict);
        speller.AddToCustomDictionary(word);
        return cliOK;
    });
}

int RunSpellDicts(TCliContext& ACtx) {
    const TAppConfig& cfg = CliAppConfig(ACtx);
    for (const QString& path : TLocaleMgr(cfg.ResFolder(), cfg.DictFolder()).GetInstalledDictionariesList())
        ACtx.Out() << path << "\n";
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(
    QStringLiteral("spell"), QStringLiteral("[--dict PATH | --lang LL] TEXT|-"),
    QStringLiteral("check the spelling of a text (\"-\": standard input); one line a misspelt word: "
                   "position, length, word, suggestions"),
    RunSpell);
VQ_CLI_COMMAND(QStringLiteral("spell add"), QStringLiteral("WORD [--dict PATH | --lang LL]"),
               QStringLiteral("add a word to the user's own dictionary \"Custom.dic\""), RunSpellAdd);
VQ_CLI_COMMAND(QStringLiteral("spell dicts"), QString(),
               QStringLiteral("list the installed dictionaries, the user's own folder first"), RunSpellDicts,
               0, 0);
