// author list: the authors of the library, the current user's record marked.

#include "app/cli/CliLibrary.h"

#include "persistence/NumText.h"

namespace {

// Takes no arguments and prints a tab-separated table: a header row, then one row per author, with
// six fields in every row.
int RunAuthorList(TCliContext& ACtx) {
    if (!ACtx.Args.isEmpty())
        return ACtx.UsageError();
    TCliLibrary lib(ACtx);
    QTextStream& out = ACtx.Out();
    out << "key\tname\tlanguage\te-mail\tgroup\tme\n";
    // The rows come in the order that AsList returns for the key "UUID". Authors marked deleted
    // are skipped.
    for (const auto& o : lib.Authors().Authors()->AsList(QStringLiteral("UUID"))) {
        auto a = std::static_pointer_cast<TAuthor>(o);
        if (a->IsDeleted())
            continue;
        const auto g = a->Group();
        // An author with no group gets an empty group field. Only the current user's own record
        // gets the * in the last column.
        out << VqUIntToText(a->Key()) << "\t" << a->AutName() << "\t" << a->AutLang() << "\t" << a->AutEmail()
            << "\t" << (g ? g->GrpLabel() : QString()) << "\t" << (a->IsMe() ? "*" : "") << "\n";
    }
    return cliOK;
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("author list"), QString(),
               QStringLiteral("print the authors (key, name, language, e-mail, group; * marks you)"),
               RunAuthorList);
