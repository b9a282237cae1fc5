// Tags from the command line: add a tags line, list, rename and move tags (with their folders).

#include "app/cli/CliConfig.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"

#include "persistence/NumText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// One tag a line: a tab or a line break inside a label would split it.
QString EscapeLine(QString AText) {
    // The backslash is doubled first, so the escapes added afterwards are not doubled again. For
    // example, a real tab becomes \t, while a literal backslash followed by t becomes \\t, so the
    // two stay distinct.
    AText.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    AText.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    AText.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    AText.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return AText;
}

TTag::Ptr Existing(TCliContext& ACtx, TCliLibrary& ALib, const QString& ALine) {
    // TagByTagsLine gives null when no tag matches. The error is printed here, so callers only
    // return cliFailed.
    auto tag = ALib.Tags().Tags->TagByTagsLine(ALine);
    if (!tag)
        ACtx.Err() << "error: no tag " << ALine << "\n";
    return tag;
}

int TagAdd(TCliContext& ACtx) {
    // A whitespace-only line is rejected, and the trimmed text is what gets created.
    if (ACtx.Args.size() != 1 || ACtx.Args[0].trimmed().isEmpty())
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        TTag::Ptr tag;
        // Runs inside Commit. A null result means the text was not a valid tags line.
        ALib.Commit([&] { tag = ALib.Tags().EnsureValidTagLine(ACtx.Args[0].trimmed(), true); });
        if (!tag) {
            ACtx.Err() << "error: not a tags line: " << ACtx.Args[0] << "\n";
            return int(cliFailed);
        }
        // Prints the key, a tab, and the tag's own tags line, which may differ from the input
        // text.
        ACtx.Out() << VqUIntToText(tag->Key()) << "\t" << tag->GetTagsLine() << "\n";
        return int(cliOK);
    });
}

int TagList(TCliContext& ACtx) {
    // JSON is chosen only when "--json" is the only argument. Any other argument is a usage error.
    const bool json = ACtx.Args == QStringList{QStringLiteral("--json")};
    if (!json && !ACtx.Args.isEmpty())
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        QJsonArray arr;
        for (const auto& o : *ALib.Tags().Tags) {
            auto* t = static_cast<TTag*>(o.get());
            // Tags marked deleted are still in the collection, so they are skipped here.
            if (t->IsDeleted())
                continue;
            if (json) {
                QJsonObject j;
                j[QStringLiteral("key")] = VqUIntToText(t->Key());
                j[QStringLiteral("line")] = t->GetTagsLine();
                j[QStringLiteral("label")] = t->TagLabel();
                j[QStringLiteral("comment")] = t->TagComment();
                j[QStringLiteral("system")] = t->IsSystem();
                j[QStringLiteral("hidden")] = t->IsHidden();
                // The colour is padded to 8 hex digits and uppercased. For example, 0xFF00FF gives
                // "#00FF00FF".
                j[QStringLiteral("color")] =
                    QStringLiteral("#%1").arg(t->GetColor(), 8, 16, QLatin1Char('0')).toUpper();
                j[QStringLiteral("folder")] = t->RootFolder();
                arr.append(j);
            } else {
                // The line is escaped and the flags are added as tab-separated fields, so each tag
                // stays on one tab-split line.
                ACtx.Out() << VqUIntToText(t->Key()) << "\t" << EscapeLine(t->GetTagsLine())
                           << (t->IsSystem() ? "\tsystem" : "") << (t->IsHidden() ? "\thidden" : "") << "\n";
            }
        }
        if (json)
            ACtx.Out() << QJsonDocument(arr).toJson(QJsonDocument::Indented);
        return int(cliOK);
    });
}

int TagRename(TCliContext& ACtx) {
    // The new label must not be empty. The old line is checked by Existing.
    if (ACtx.Args.size() != 2 || ACtx.Args[1].isEmpty())
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto tag = Existing(ACtx, ALib, ACtx.Args[0]);
        if (!tag)
            return int(cliFailed);
        ALib.Commit([&] { tag->RenameTag(ACtx.Args[1]); });
        ACtx.Out() << tag->GetTagsLine() << "\n";
        return int(cliOK);
    });
}

int TagMove(TCliContext& ACtx) {
    if (ACtx.Args.size() != 2)
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto tag = Existing(ACtx, ALib, ACtx.Args[0]);
        if (!tag)
            return int(cliFailed);
        TTag::Ptr parent;
        // An empty second argument leaves parent null, which moves the tag to the root.
        if (!ACtx.Args[1].isEmpty() && !(parent = Existing(ACtx, ALib, ACtx.Args[1])))
            return int(cliFailed);
        bool moved = false;
        // UpdateParent returns false when the move is refused, and then nothing is reported as
        // moved.
        ALib.Commit([&] { moved = tag->UpdateParent(parent.get()); });
        if (!moved) {
            ACtx.Err()
                << "error: the tag cannot be moved there (system tag, under itself, or the folder exists)\n";
            return int(cliFailed);
        }
        ACtx.Out() << tag->GetTagsLine() << "\n";
        return int(cliOK);
    });
}

int TagDelete(TCliContext& ACtx) {
    if (ACtx.Args.size() != 1)
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto tag = Existing(ACtx, ALib, ACtx.Args[0]);
        if (!tag)
            return int(cliFailed);
        ALib.Commit([&] { ALib.Tags().DeleteTag(tag.get()); });
        // Echoes the argument as given, since the tag object has just been deleted.
        ACtx.Out() << "deleted " << ACtx.Args[0] << "\n";
        return int(cliOK);
    });
}

int TagMerge(TCliContext& ACtx) {
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto from = Existing(ACtx, ALib, ACtx.Args[0]);
        auto to = Existing(ACtx, ALib, ACtx.Args[1]);
        if (!from || !to)
            return int(cliFailed);
        ALib.Commit([&] { ALib.Tags().MergeTags(to.get(), from.get()); });
        ACtx.Out() << "merged into " << to->GetTagsLine() << "\n";
        return int(cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("tag delete"), QStringLiteral("TAGSLINE"),
               QStringLiteral("delete a tag (its notes lose it; a tag with children is refused)"), TagDelete);
VQ_CLI_COMMAND(QStringLiteral("tag merge"), QStringLiteral("FROM TO"),
               QStringLiteral("move FROM's notes and children to TO, then delete FROM"), TagMerge, 2, 2);
VQ_CLI_COMMAND(QStringLiteral("tag add"), QStringLiteral("TAGSLINE"),
               QStringLiteral("create the tags of a tags line (A.B.C)"), TagAdd);
VQ_CLI_COMMAND(QStringLiteral("tag list"), QStringLiteral("[--json]"), QStringLiteral("list the tags"),
               TagList);
VQ_CLI_COMMAND(QStringLiteral("tag rename"), QStringLiteral("TAGSLINE NEWLABEL"),
               QStringLiteral("rename a tag and its folder"), TagRename);
VQ_CLI_COMMAND(QStringLiteral("tag move"), QStringLiteral("TAGSLINE NEWPARENTLINE"),
               QStringLiteral("move a tag (and its folder) under another tag (\"\" for the root)"), TagMove);
