// Links between notes from the command line, and the library's integrity check.

#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"

#include "core/LocaleMgr.h"
#include "persistence/NumText.h"

namespace {

// "fact", "related", ... or the number 0..7.
int LinkTypeOf(const QString& AName) {
    // A name's position in this table is the number that LinkAdd casts to TNoteLinkType, so "part"
    // gives 2 and "sequence" gives 7.
    static const char* const names[] = {"fact",    "related",  "part",   "resolve",
                                        "version", "abstract", "effect", "sequence"};
    // A name matches in any letter case, and a number matches only as QString::number writes it:
    // "Part" and "2" both give 2, but "02" gives nothing.
    for (int i = 0; i < vqNoteLinkTypeCount; ++i)
        if (AName.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0 || AName == QString::number(i))
            return i;
    // An unknown name makes LinkAdd answer with a usage error.
    return -1;
}

int LinkAdd(TCliContext& ACtx) {
    const QStringList& a = ACtx.Args;
    // Only the exact form FROM TO --type NAME is accepted. Any other argument count, a missing
    // --type or a different order yields -1.
    const int type = a.size() == 4 && a[2] == QLatin1String("--type") ? LinkTypeOf(a[3]) : -1;
    if (type < 0)
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto from = CliExistingNote(ACtx, ALib, a[0]);
        auto to = CliExistingNote(ACtx, ALib, a[1]);
        // Both keys are resolved before this check, and nothing is written unless both notes
        // exist.
        if (!from || !to)
            return int(cliFailed);
        TNoteLink::Ptr link;
        // The link is created inside the commit and only read after it, so the printed key belongs
        // to a link that has been committed.
        ALib.Commit([&] { link = ALib.Notes().CreateNoteLink(from.get(), to.get(), TNoteLinkType(type)); });
        ACtx.Out() << VqUIntToText(link->Key()) << "\n";
        return int(cliOK);
    });
}

int LinkList(TCliContext& ACtx) {
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto n = CliExistingNote(ACtx, ALib, ACtx.Args[0]);
        if (!n)
            return int(cliFailed);
        auto out = n->LiveLinksTo();
        // Outgoing links are listed by their sequence number on the source side. The far end of
        // each link is ToNote, marked "->".
        std::sort(out.begin(), out.end(),
                  [](const auto& x, const auto& y) { return x->SeqNumTo() < y->SeqNumTo(); });
        for (const auto& l : out)
            if (auto o = l->ToNote())
                ACtx.Out() << l->SeqNumTo() << "\t-> " << l->TypeNameWithDirection(0) << "\t"
                           << VqUIntToText(o->Key()) << "\t" << o->DisplayName() << "\n";
        // Incoming links are listed by their own sequence number, SeqNumFrom, with FromNote as the
        // far end and direction 1 for the type name.
        auto in = n->LiveLinksFrom();
        std::sort(in.begin(), in.end(),
                  [](const auto& x, const auto& y) { return x->SeqNumFrom() < y->SeqNumFrom(); });
        for (const auto& l : in)
            if (auto o = l->FromNote())
                ACtx.Out() << l->SeqNumFrom() << "\t<- " << l->TypeNameWithDirection(1) << "\t"
                           << VqUIntToText(o->Key()) << "\t" << o->DisplayName() << "\n";
        return int(cliOK);
    });
}

int Check(TCliContext& ACtx) {
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        try {
            // An integrity problem arrives as an exception. Its message goes to standard output
            // with CRLF turned into LF, and the library files are then not checked.
            ALib.Notes().CheckIntegrity();
        } catch (const std::exception& e) {
            ACtx.Out() << QString::fromUtf8(e.what()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                       << "\n";
            return int(cliFailed);
        }
        const auto files = ALib.Notes().CheckLibraryFiles();
        // Warnings are printed but never fail the command. Only a non-empty Errors list gives exit
        // code 1.
        for (const QString& w : files.Warnings)
            ACtx.Out() << "warning: " << w << "\n";
        for (const QString& e : files.Errors)
            ACtx.Out() << "error: " << e << "\n";
        if (!files.Errors.isEmpty())
            return int(cliFailed);
        // The counts and the final "ok" appear only when both checks pass.
        const auto stats = TNoteColl::CountStats(*ALib.Notes().Notes);
        ACtx.Out() << "notes: " << stats.Total << ", note-tags: " << ALib.Notes().NoteTags->Count()
                   << ", links: " << ALib.Notes().NoteLinks->Count() << "\nok\n";
        return int(cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(
    QStringLiteral("link add"),
    QStringLiteral("FROM TO --type fact|related|part|resolve|version|abstract|effect|sequence"),
    QStringLiteral("link two notes (fact, related, part, resolve, version, abstract, effect, sequence)"),
    LinkAdd);
// LinkList reads Args[0] without checking it, relying on the bounds 1, 1 given here.
VQ_CLI_COMMAND(QStringLiteral("link list"), QStringLiteral("KEY"),
               QStringLiteral("list a note's links in their order"), LinkList, 1, 1);
VQ_CLI_COMMAND(
    QStringLiteral("check"), QString(),
    QStringLiteral("check notes, links, note-tags, keys and library files (exit code 1 on a problem)"), Check,
    0, 0);
