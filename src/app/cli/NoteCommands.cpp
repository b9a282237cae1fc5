// Notes from the command line: open (and create) a library, add, list and show notes.

#include "app/cli/CliConfig.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"

#include "core/AppConfig.h"
#include "model/ModelSvc.h"
#include "model/NoteLinkDO.h"
#include "persistence/NumText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <map>
#include <set>

namespace {

// Each command builds its own TCliLibrary from the context. The unique_ptr ends it when the
// command's lambda returns.
std::unique_ptr<TCliLibrary> OpenLibrary(TCliContext& ACtx) {
    return std::make_unique<TCliLibrary>(ACtx);
}

// Opens the library and runs ABody on the live note AKey names; a missing note fails the command
// with the reason printed.
int WithExistingNote(TCliContext& ACtx, const QString& AKey,
                     const std::function<int(TCliLibrary& ALib, const TNote::Ptr& ANote)>& ABody) {
    // The library object stays alive until ABody has finished with the note.
    return CliGuarded(ACtx, [&] {
        auto lib = OpenLibrary(ACtx);
        auto note = CliExistingNote(ACtx, *lib, AKey);
        if (!note)
            return int(cliFailed);
        return ABody(*lib, note);
    });
}

QString IsoDate(double ADays) {
    // Zero days counts as no date and gives an empty string, not the date that day zero maps to.
    return ADays == 0 ? QString() : VqDaysToDateTime(ADays).toString(Qt::ISODate);
}

QStringList TagLines(TNote& ANote) {
    QStringList lines;
    // Deleted note-tags, and note-tags whose tag does not resolve, are left out. A primary tag's
    // line is prefixed with "*".
    for (const auto& o : *ANote.NoteTags()) {
        auto nt = std::static_pointer_cast<TNoteTag>(o);
        if (nt->IsDeleted())
            continue;
        if (auto tag = nt->Tag())
            lines << (nt->IsPrimaryTag() ? QStringLiteral("*") : QString()) + tag->GetTagsLine();
    }
    return lines;
}

// AWithBody is true only for "note show --json". The list output leaves out the text.
QJsonObject NoteJson(TNote& ANote, bool AWithBody) {
    QJsonObject o;
    o[QStringLiteral("key")] = VqUIntToText(ANote.Key());
    o[QStringLiteral("title")] = ANote.DisplayName();
    o[QStringLiteral("tags")] = QJsonArray::fromStringList(TagLines(ANote));
    o[QStringLiteral("created")] = IsoDate(ANote.DocCreatedOn());
    o[QStringLiteral("updated")] = IsoDate(ANote.DocUpdatedOn());
    o[QStringLiteral("language")] = ANote.DocLang();
    o[QStringLiteral("template")] = ANote.IsTemplate();
    o[QStringLiteral("resource")] = ANote.IsResource();
    // The address field is written only for resource notes. The url field is written only when it
    // is non-empty.
    if (ANote.IsResource())
        o[QStringLiteral("address")] = ANote.LinkInitialUrl();
    // Where the content is read from; a written note's web page once it was exported.
    if (!ANote.LinkUrl().isEmpty())
        o[QStringLiteral("url")] = ANote.LinkUrl();
    if (AWithBody)
        o[QStringLiteral("text")] = ANote.BodyText();
    return o;
}

// A note's tag words are part of its indexed text, and a tag added or removed with propagation
// reaches the targets of its fact and part links too: every note whose tags the change moved is
// queued for indexing, as the program does when it saves the note.
class TTagChangeIndexing {
public:
    // The constructor walks depth-first from ANote through fact and part link targets and records
    // each note's live tag ids before any change. FBefore also acts as the visited set, so a cycle
    // or a note reached twice is recorded once. It must therefore be built before the tag change.
    // Null targets are skipped.
    explicit TTagChangeIndexing(const TNote::Ptr& ANote) {
        std::vector<TNote::Ptr> todo{ANote};
        while (!todo.empty()) {
            TNote::Ptr n = todo.back();
            todo.pop_back();
            if (!n || FBefore.count(n->Key()))
                continue;
            FBefore.emplace(n->Key(), TagKeys(*n));
            FNotes.push_back(n);
            for (auto& target : n->LinkTargets(VqLinkTypeBit(nltFact) | VqLinkTypeBit(nltPart)))
                todo.push_back(std::move(target));
        }
    }
    // Inside the change's transaction, after the change.
    void QueueChanged() {
        // Only notes that are still live and whose tag-id set differs from the snapshot are
        // queued. Example: tagging A with tag 7 also adds 7 to B through a fact link, so A and B
        // are indexed, while C, reached through B but unchanged, is not.
        for (const TNote::Ptr& n : FNotes)
            if (!n->IsDeleted() && TagKeys(*n) != FBefore[n->Key()])
                n->IndexDocument();
    }

private:
    // Ids go into a set, so the comparison ignores order and duplicates.
    static std::set<uint64_t> TagKeys(TNote& ANote) {
        std::set<uint64_t> keys;
        for (const auto& nt : ANote.LiveNoteTags())
            keys.insert(nt->TagId());
        return keys;
    }
    // FBefore is keyed by note key. FNotes keeps the pointers in visiting order for QueueChanged.
    std::map<uint64_t, std::set<uint64_t>> FBefore;
    std::vector<TNote::Ptr> FNotes;
};

// Constructing the library is what creates or opens it. The command then only reports paths and
// counts.
int Init(TCliContext& ACtx) {
    return CliGuarded(ACtx, [&] {
        auto lib = OpenLibrary(ACtx);
        const TAppConfig& cfg = CliAppConfig(ACtx);
        ACtx.Out() << "library ready: " << cfg.MainDBPath() << "\n";
        ACtx.Out() << "documents: " << cfg.DocFolder() << "\n";
        ACtx.Out() << "notes: " << lib->Notes().Notes->Count() << ", tags: " << lib->Tags().Tags->Count()
                   << "\n";
        return cliOK;
    });
}

int NoteAdd(TCliContext& ACtx) {
    QString title, text;
    QStringList tags;
    const QStringList& a = ACtx.Args;
    // Each flag takes the following argument. A flag at the end with no value, or any other word,
    // is a usage error. --tag repeats, and for --title and --text the last value wins.
    for (int i = 0; i < a.size(); ++i) {
        const bool hasValue = i + 1 < a.size();
        if (a[i] == QLatin1String("--title") && hasValue)
            title = a[++i];
        else if (a[i] == QLatin1String("--text") && hasValue)
            text = a[++i];
        else if (a[i] == QLatin1String("--tag") && hasValue)
            tags << a[++i];
        else
            return ACtx.UsageError();
    }
    // The title is checked before the library is opened, so a missing title creates nothing.
    if (title.trimmed().isEmpty()) {
        ACtx.Err() << "error: a note needs a title (--title)\n";
        return cliUsage;
    }
    return CliGuarded(ACtx, [&] {
        auto lib = OpenLibrary(ACtx);
        TNote::Ptr note;
        lib->Commit([&] {
            TNote* tpl = nullptr;
            // A null template pointer is passed, so the note is created without a template.
            note = lib->Notes().CreateNote(tpl, true);
            note->SetDocTitle(title);
            // Text is split on newlines, one line per element. Empty text passes an empty list
            // rather than one empty line.
            note->SetBodyText(title, text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
            for (const QString& t : tags)
                note->AddTagFromTagLine(t, true);
            // A note left without any tag after the --tag lines gets the unclassified tag, unless
            // it already has it.
            if (note->NoTagAssigned() && !note->HasTag(lib->Tags().TagUnclassified()->Key()))
                note->AddTag(true, lib->Tags().TagUnclassified().get());
            // Once its tags are known: they are marked for a rebuild with it.
            note->IndexDocument();
        });
        // The key is printed only after the commit has returned.
        ACtx.Out() << VqUIntToText(note->Key()) << "\n";
        return cliOK;
    });
}

int NoteList(TCliContext& ACtx) {
    // The only accepted arguments are exactly "--json" or nothing at all.
    const bool json = ACtx.Args == QStringList{QStringLiteral("--json")};
    if (!json && !ACtx.Args.isEmpty())
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] {
        auto lib = OpenLibrary(ACtx);
        QJsonArray arr;
        // Every stored note is visited, and deleted ones are skipped.
        for (const auto& o : *lib->Notes().Notes) {
            auto* n = static_cast<TNote*>(o.get());
            if (n->IsDeleted())
                continue;
            if (json)
                arr.append(NoteJson(*n, false));
            else
                ACtx.Out() << VqUIntToText(n->Key()) << "\t" << n->DisplayName() << "\t"
                           << TagLines(*n).join(QStringLiteral(", ")) << "\n";
        }
        if (json)
            ACtx.Out() << QJsonDocument(arr).toJson(QJsonDocument::Indented);
        return cliOK;
    });
}

int NoteShow(TCliContext& ACtx) {
    const QStringList& a = ACtx.Args;
    const bool json = a.size() == 2 && a[1] == QLatin1String("--json");
    if (a.size() != 1 && !json)
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] {
        auto lib = OpenLibrary(ACtx);
        // The note is looked up here directly, and a deleted note is reported the same way as a
        // missing key.
        auto note = lib->Notes().NoteByStringKey(a[0]);
        if (!note || note->IsDeleted()) {
            ACtx.Err() << "error: no note " << a[0] << "\n";
            return int(cliFailed);
        }
        if (json) {
            ACtx.Out() << QJsonDocument(NoteJson(*note, true)).toJson(QJsonDocument::Indented);
            return int(cliOK);
        }
        ACtx.Out() << "key: " << VqUIntToText(note->Key()) << "\n"
                   << "title: " << note->DisplayName() << "\n"
                   << "author: " << note->GetAuthorName() << "\n"
                   << "tags: " << TagLines(*note).join(QStringLiteral(", ")) << "\n"
                   << "created: " << IsoDate(note->DocCreatedOn()) << "\n"
                   << "updated: " << IsoDate(note->DocUpdatedOn()) << "\n";
        if (note->IsResource())
            ACtx.Out() << "address: " << note->LinkInitialUrl() << "\n";
        ACtx.Out() << "\n" << note->BodyText() << "\n";
        return int(cliOK);
    });
}

int NoteTag(TCliContext& ACtx) {
    const QStringList& a = ACtx.Args;
    // --primary is accepted only as the third argument. A blank tags line is a usage error.
    const bool primary = a.size() == 3 && a[2] == QLatin1String("--primary");
    if ((a.size() != 2 && !primary) || a[1].trimmed().isEmpty())
        return ACtx.UsageError();
    return WithExistingNote(ACtx, a[0], [&](TCliLibrary& lib, const TNote::Ptr& note) {
        lib.Commit([&] {
            // The snapshot is taken inside the transaction and before AddTagFromTagLine, so it
            // holds the tags as they were before the change.
            TTagChangeIndexing indexing(note);
            auto nt = note->AddTagFromTagLine(a[1], true);
            // The tag becomes primary only when a note-tag came back and its tag resolves.
            // Otherwise the note is tagged but its primary tag is left alone.
            if (primary && nt)
                if (auto tag = nt->Tag())
                    note->SetPrimaryTag(tag.get());
            indexing.QueueChanged();
        });
        ACtx.Out() << TagLines(*note).join(QStringLiteral(", ")) << "\n";
        return int(cliOK);
    });
}

int NoteUntag(TCliContext& ACtx) {
    const QStringList& a = ACtx.Args;
    if (a.size() != 2)
        return ACtx.UsageError();
    return WithExistingNote(ACtx, a[0], [&](TCliLibrary& lib, const TNote::Ptr& note) {
        // The tags line is only looked up, never created. An unknown tag, or one the note lacks,
        // fails before any transaction.
        auto tag = lib.Tags().Tags->TagByTagsLine(a[1]);
        if (!tag || !note->HasTag(tag->Key())) {
            ACtx.Err() << "error: the note has no tag " << a[1] << "\n";
            return int(cliFailed);
        }
        lib.Commit([&] {
            TTagChangeIndexing indexing(note);
            note->RemoveTag(tag.get());
            indexing.QueueChanged();
        });
        ACtx.Out() << TagLines(*note).join(QStringLiteral(", ")) << "\n";
        return int(cliOK);
    });
}

int NoteVersion(TCliContext& ACtx) {
    return WithExistingNote(ACtx, ACtx.Args[0], [&](TCliLibrary& lib, const TNote::Ptr& note) {
        TNote::Ptr v;
        // The new version is created in its own commit. Its key and name are printed afterwards.
        lib.Commit([&] { v = note->CreateNewVersion(); });
        ACtx.Out() << VqUIntToText(v->Key()) << "\t" << v->DisplayName() << "\n";
        return int(cliOK);
    });
}

int NoteDelete(TCliContext& ACtx) {
    return WithExistingNote(ACtx, ACtx.Args[0], [&](TCliLibrary& lib, const TNote::Ptr& note) {
        // The argument is echoed exactly as the user gave it, not in the note's key form.
        lib.Commit([&] { lib.Notes().DeleteNote(note.get()); });
        ACtx.Out() << "deleted " << ACtx.Args[0] << "\n";
        return int(cliOK);
    });
}

} // namespace

// "note tag", "note untag" and "note add" give no argument bounds here, and their functions check
// the arguments themselves.
VQ_CLI_COMMAND(QStringLiteral("note tag"), QStringLiteral("KEY TAGSLINE [--primary]"),
               QStringLiteral("tag a note (the tags line is created when missing)"), NoteTag);
VQ_CLI_COMMAND(QStringLiteral("note untag"), QStringLiteral("KEY TAGSLINE"),
               QStringLiteral("remove a tag from a note"), NoteUntag);
VQ_CLI_COMMAND(QStringLiteral("note version"), QStringLiteral("KEY"),
               QStringLiteral("make a new version of a note and print its key"), NoteVersion, 1, 1);
VQ_CLI_COMMAND(QStringLiteral("note delete"), QStringLiteral("KEY"),
               QStringLiteral("delete a note with its links and tags"), NoteDelete, 1, 1);
VQ_CLI_COMMAND(QStringLiteral("init"), QString(),
               QStringLiteral("create or open the library (system tags, welcome note)"), Init, 0, 0);
VQ_CLI_COMMAND(QStringLiteral("note add"), QStringLiteral("--title T [--text TEXT] [--tag TAGSLINE]..."),
               QStringLiteral("add a note and print its key"), NoteAdd);
VQ_CLI_COMMAND(QStringLiteral("note list"), QStringLiteral("[--json]"), QStringLiteral("list the notes"),
               NoteList);
VQ_CLI_COMMAND(QStringLiteral("note show"), QStringLiteral("KEY [--json]"),
               QStringLiteral("show a note with its text"), NoteShow);
