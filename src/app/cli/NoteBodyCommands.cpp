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

// No one to ask from the command line: every question is answered No, errors are kept for stderr.
class TCliEditHost : public IDocEditHost, private IvqUrlOpener {
public:
    bool Confirm(const QString&, const QString&) override { return false; }
    void ShowError(const std::exception& AError) override { Error = QString::fromUtf8(AError.what()); }
    IvqUrlOpener& Opener() override { return *this; }
    QString Error;

private:
    void OpenUrl(const QUrl&) override {}
};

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
