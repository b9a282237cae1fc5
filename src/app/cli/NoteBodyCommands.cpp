// A note's body to and from a file. Setting it goes through the note editor's own save path, so
// the title and the checklist counts follow the body exactly as they do in the window.

#include "app/cli/CliBodyOutput.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"

#include "model/NoteCT.h"
#include "persistence/NumText.h"
#include "richtext/RichText.h"
#include "ui/vm/DocEditVM.h"

#include <QFile>

namespace {

// No one to ask from the command line: every question is answered as the command says (No unless
// the command itself is the user's yes), errors are kept for stderr.
class TCliEditHost : public IDocEditHost, private IvqUrlOpener {
public:
    explicit TCliEditHost(bool AYes = false) : FYes(AYes) {}
    bool Confirm(const QString&, const QString&) override { return FYes; }
    void ShowError(const std::exception& AError) override { Error = QString::fromUtf8(AError.what()); }
    IvqUrlOpener& Opener() override { return *this; }
    QString Error;

private:
    void OpenUrl(const QUrl&) override {}
    bool FYes;
};

// A paragraph number of the note's body, or -1 (reported) when the text is none.
int ParaArg(TCliContext& ACtx, const QString& AText, const TvqRichText& ADoc) {
    bool ok = false;
    const int no = AText.toInt(&ok);
    if (!ok || no < 0 || no >= ADoc.ParaCount()) {
        ACtx.Err() << "error: no paragraph " << AText << " (the body has " << ADoc.ParaCount() << ")\n";
        return -1;
    }
    return no;
}

// What an action of WithNoteInEditor returns when it has already said what was wrong.
constexpr int cliReported = -1;

// Runs AAction on the note named by the first argument, shown in an editor presenter of its own
// with every question answered Yes (the command is the user's yes). A failure AAction returns is
// printed with the presenter's error, or ANothing when it gave none.
template <typename TAction>
int WithNoteInEditor(TCliContext& ACtx, const QString& ANothing, TAction AAction) {
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        TNote::Ptr note = CliExistingNote(ACtx, ALib, ACtx.Args.at(0));
        if (!note)
            return int(cliFailed);
        TvqRichText doc;
        TCliEditHost host(true);
        TDocEditVM vm(doc, host, &ALib.Notes());
        vm.SetCurNote(note.get());
        const int result = AAction(doc, vm);
        if (result == cliReported)
            return int(cliFailed);
        if (result == int(cliFailed))
            ACtx.Err() << "error: " << (host.Error.isEmpty() ? ANothing : host.Error) << "\n";
        return result;
    });
}

// "note group KEY FIRST LAST": paragraphs FIRST..LAST become a sub-note, as Ctrl+G does.
int NoteGroup(TCliContext& ACtx) {
    return WithNoteInEditor(ACtx, QStringLiteral("nothing grouped"), [&](TvqRichText& ADoc, TDocEditVM& AVM) {
        const int first = ParaArg(ACtx, ACtx.Args.at(1), ADoc);
        const int last = first < 0 ? -1 : ParaArg(ACtx, ACtx.Args.at(2), ADoc);
        if (last < 0)
            return cliReported;
        ADoc.SelectRange(first, 0, last, ADoc.GetPara(last)->ParaLength());
        TNote::Ptr sub = AVM.Group();
        if (!sub)
            return int(cliFailed);
        ACtx.Out() << VqUIntToText(sub->Key()) << "\t" << sub->DocTitle() << "\n";
        return int(cliOK);
    });
}

// "note expand KEY PARA": the grouped paragraph is replaced by its sub-note's body, as Ctrl+E does.
int NoteExpand(TCliContext& ACtx) {
    return WithNoteInEditor(ACtx, QStringLiteral("the paragraph stands for no part of the note"),
                            [&](TvqRichText& ADoc, TDocEditVM& AVM) {
                                const int para = ParaArg(ACtx, ACtx.Args.at(1), ADoc);
                                if (para < 0)
                                    return cliReported;
                                ADoc.MoveCaretToCharPos(para, 0);
                                ADoc.SetCurPara(para);
                                if (!AVM.Expand())
                                    return int(cliFailed);
                                ACtx.Out() << ADoc.ParaCount() << "\n";
                                return int(cliOK);
                            });
}

int NoteBody(TCliContext& ACtx) {
    QStringList args = ACtx.Args;
    QString key, out;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--out") && !args.isEmpty() && out.isEmpty())
            out = args.takeFirst();
        else if (!a.startsWith(QLatin1String("--")) && key.isEmpty())
            key = a;
        else
            return ACtx.UsageError();
    }
    if (key.isEmpty())
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        TNote::Ptr note = CliExistingNote(ACtx, ALib, key);
        if (!note)
            return int(cliFailed);
        auto doc = note->BuildRichText(true);
        nlohmann::ordered_json extra;
        extra["key"] = VqUIntToText(note->Key()).toStdString();
        extra["title"] = note->DocTitle().toStdString();
        extra["checked"] = note->CheckedDocItems();
        extra["total"] = note->TotalDocItem();
        return VqCliWriteBody(ACtx, *doc, out, extra);
    });
}

int NoteBodySet(TCliContext& ACtx) {
    QFile file(ACtx.Args.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
        ACtx.Err() << "error: cannot read " << ACtx.Args.at(1) << ": " << file.errorString() << "\n";
        return int(cliFailed);
    }
    const QByteArray body = file.readAll();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        TNote::Ptr note = CliExistingNote(ACtx, ALib, ACtx.Args.at(0));
        if (!note)
            return int(cliFailed);
        TvqRichText doc;
        TCliEditHost host;
        TDocEditVM vm(doc, host, &ALib.Notes());
        vm.SetCurNote(note.get());
        host.Error.clear(); // an unreadable old body is what a new one repairs
        try {
            vm.ReplaceBody(body);
        } catch (const std::exception& e) {
            ACtx.Err() << "error: " << ACtx.Args.at(1) << ": " << QString::fromUtf8(e.what()) << "\n";
            return int(cliFailed);
        }
        if (!vm.SaveNote()) {
            ACtx.Err() << "error: " << host.Error << "\n";
            return int(cliFailed);
        }
        ACtx.Out() << VqUIntToText(note->Key()) << "\t" << note->DocTitle() << "\t" << note->CheckedDocItems()
                   << "/" << note->TotalDocItem() << "\n";
        return int(cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("note body"), QStringLiteral("KEY [--out FILE]"),
               QStringLiteral("print a note's body as JSON, or write it to a body file"), NoteBody, 1, 3);
VQ_CLI_COMMAND(QStringLiteral("note body-set"), QStringLiteral("KEY FILE"),
               QStringLiteral("replace a note's body by a body file and save it as the editor does (title, "
                              "checklist counts)"),
               NoteBodySet, 2, 2);
VQ_CLI_COMMAND(QStringLiteral("note group"), QStringLiteral("KEY FIRST LAST"),
               QStringLiteral("turn paragraphs FIRST..LAST (from 0) into a new sub-note that the first "
                              "stands for; prints its key and title"),
               NoteGroup, 3, 3);
VQ_CLI_COMMAND(QStringLiteral("note expand"), QStringLiteral("KEY PARA"),
               QStringLiteral("replace grouped paragraph PARA by its sub-note's body and delete the "
                              "sub-note; prints the paragraph count"),
               NoteExpand, 2, 2);
