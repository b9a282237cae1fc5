// Tags from the command line: add a tags line, list, rename and move tags (with their folders).

#include "app/cli/CliConfig.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"

#include "persistence/NumText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

TTag::Ptr Existing(TCliContext& ACtx, TCliLibrary& ALib, const QString& ALine) {
    auto tag = ALib.Tags().Tags->TagByTagsLine(ALine);
    if (!tag)
        ACtx.Err() << "error: no tag " << ALine << "\n";
    return tag;
}

int TagAdd(TCliContext& ACtx) {
    if (ACtx.Args.size() != 1 || ACtx.Args[0].trimmed().isEmpty()) {
        ACtx.Err() << "usage: vqnotes-cli tag add TAGSLINE\n";
        return cliUsage;
    }
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        TTag::Ptr tag;
        ALib.CommitNotes([&] { tag = ALib.Tags().EnsureValidTagLine(ACtx.Args[0].trimmed(), true); });
        if (!tag) {
            ACtx.Err() << "error: not a tags line: " << ACtx.Args[0] << "\n";
            return int(cliFailed);
        }
        ACtx.Out() << VqUIntToText(tag->Key()) << "\t" << tag->GetTagsLine() << "\n";
        return int(cliOK);
    });
}

int TagList(TCliContext& ACtx) {
    const bool json = ACtx.Args == QStringList{QStringLiteral("--json")};
    if (!json && !ACtx.Args.isEmpty()) {
        ACtx.Err() << "usage: vqnotes-cli tag list [--json]\n";
        return cliUsage;
    }
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        QJsonArray arr;
        for (const auto& o : *ALib.Tags().Tags) {
            auto* t = static_cast<TTag*>(o.get());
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
                j[QStringLiteral("color")] =
                    QStringLiteral("#%1").arg(t->GetColor(), 8, 16, QLatin1Char('0')).toUpper();
                j[QStringLiteral("folder")] = t->RootFolder();
                arr.append(j);
            } else {
                ACtx.Out() << VqUIntToText(t->Key()) << "\t" << t->GetTagsLine()
                           << (t->IsSystem() ? "\tsystem" : "") << (t->IsHidden() ? "\thidden" : "") << "\n";
            }
        }
        if (json)
            ACtx.Out() << QJsonDocument(arr).toJson(QJsonDocument::Indented);
        return int(cliOK);
    });
}

int TagRename(TCliContext& ACtx) {
    if (ACtx.Args.size() != 2 || ACtx.Args[1].isEmpty()) {
        ACtx.Err() << "usage: vqnotes-cli tag rename TAGSLINE NEWLABEL\n";
        return cliUsage;
    }
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto tag = Existing(ACtx, ALib, ACtx.Args[0]);
        if (!tag)
            return int(cliFailed);
        ALib.CommitNotes([&] { tag->RenameTag(ACtx.Args[1]); });
        ACtx.Out() << tag->GetTagsLine() << "\n";
        return int(cliOK);
    });
}

int TagMove(TCliContext& ACtx) {
    if (ACtx.Args.size() != 2) {
        ACtx.Err() << "usage: vqnotes-cli tag move TAGSLINE NEWPARENTLINE (\"\" for the root)\n";
        return cliUsage;
    }
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto tag = Existing(ACtx, ALib, ACtx.Args[0]);
        if (!tag)
            return int(cliFailed);
        TTag::Ptr parent;
        if (!ACtx.Args[1].isEmpty() && !(parent = Existing(ACtx, ALib, ACtx.Args[1])))
            return int(cliFailed);
        bool moved = false;
        ALib.CommitNotes([&] { moved = tag->UpdateParent(parent.get()); });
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
    if (ACtx.Args.size() != 1) {
        ACtx.Err() << "usage: vqnotes-cli tag delete TAGSLINE\n";
        return cliUsage;
    }
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto tag = Existing(ACtx, ALib, ACtx.Args[0]);
        if (!tag)
            return int(cliFailed);
        ALib.CommitNotes([&] { ALib.Tags().DeleteTag(tag.get()); });
        ACtx.Out() << "deleted " << ACtx.Args[0] << "\n";
        return int(cliOK);
    });
}

int TagMerge(TCliContext& ACtx) {
    if (ACtx.Args.size() != 2) {
        ACtx.Err() << "usage: vqnotes-cli tag merge FROM TO\n";
        return cliUsage;
    }
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        auto from = Existing(ACtx, ALib, ACtx.Args[0]);
        auto to = Existing(ACtx, ALib, ACtx.Args[1]);
        if (!from || !to)
            return int(cliFailed);
        ALib.CommitNotes([&] { ALib.Tags().MergeTags(to.get(), from.get()); });
        ACtx.Out() << "merged into " << to->GetTagsLine() << "\n";
        return int(cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("tag delete"), QStringLiteral("TAGSLINE"),
               QStringLiteral("Delete a tag (its notes lose it; a tag with children is refused)"), TagDelete);
VQ_CLI_COMMAND(QStringLiteral("tag merge"), QStringLiteral("FROM TO"),
               QStringLiteral("Move FROM's notes and children to TO, then delete FROM"), TagMerge);
VQ_CLI_COMMAND(QStringLiteral("tag add"), QStringLiteral("TAGSLINE"),
               QStringLiteral("Create the tags of a tags line (A.B.C)"), TagAdd);
VQ_CLI_COMMAND(QStringLiteral("tag list"), QStringLiteral("[--json]"), QStringLiteral("List the tags"),
               TagList);
VQ_CLI_COMMAND(QStringLiteral("tag rename"), QStringLiteral("TAGSLINE NEWLABEL"),
               QStringLiteral("Rename a tag and its folder"), TagRename);
VQ_CLI_COMMAND(QStringLiteral("tag move"), QStringLiteral("TAGSLINE NEWPARENTLINE"),
               QStringLiteral("Move a tag (and its folder) under another tag"), TagMove);
