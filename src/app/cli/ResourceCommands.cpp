// Resource notes and the documents library from the command line: record a file or an address
// as a resource, change the local files policy, move the library, print a note's e-mail text.

#include "app/cli/CliConfig.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliParsing.h"
#include "app/cli/CliRegistry.h"

#include "core/AppConfig.h"
#include "core/Exception.h"
#include "core/FileOps.h"
#include "model/ResourceSvc.h"
#include "persistence/NumText.h"
#include "sync/BackupMgr.h"
#include "sync/LibraryTool.h"

#include <QDir>
#include <QFileInfo>

namespace {

// "X [--tag TAGSLINE] [--no-parse]": the address, the tag line and whether to parse; false on a
// usage error.
bool AddressAndTag(const QStringList& AArgs, QString& AAddress, QString& ATag, bool& AParse) {
    // The first non-option argument is the address, and a second one is a usage error. "--tag"
    // takes the next argument only when one follows.
    for (int i = 0; i < AArgs.size(); ++i) {
        if (AArgs[i] == QLatin1String("--tag") && i + 1 < AArgs.size())
            ATag = AArgs[++i];
        else if (AArgs[i] == QLatin1String("--no-parse"))
            AParse = false;
        else if (AAddress.isEmpty())
            AAddress = AArgs[i];
        else
            return false;
    }
    // Without an address the call fails, which the caller reports as a usage error.
    return !AAddress.isEmpty();
}

int AddResource(TCliContext& ACtx, bool AFile) {
    QString address, tagLine;
    bool parse = true;
    if (!AddressAndTag(ACtx.Args, address, tagLine, parse))
        return ACtx.UsageError();
    // A file must exist and be a regular file. It is then recorded by absolute path, so "./a.pdf"
    // is stored as the full path of a.pdf.
    if (AFile) {
        const QFileInfo fi(address);
        if (!fi.exists()) {
            ACtx.Err() << "error: no such file: " << address << "\n";
            return cliFailed;
        }
        if (!VqIsRegularFile(address)) {
            ACtx.Err() << "error: not a regular file: " << address << "\n";
            return cliFailed;
        }
        address = fi.absoluteFilePath();
    }
    return CliGuarded(ACtx, [&] {
        TCliLibrary lib(ACtx);
        // Installed first: recording the resource asks for its parse.
        std::unique_ptr<TCliParser> parser = parse ? std::make_unique<TCliParser>(ACtx, lib) : nullptr;
        TNote::Ptr note;
        // The tag lookup and note creation run inside lib.Commit.
        lib.Commit([&] {
            // A blank or whitespace-only tag line files the note as unclassified. Otherwise the
            // trimmed line goes to EnsureValidTagLine, and a null result throws before any note is
            // created.
            TTag::Ptr tag = tagLine.trimmed().isEmpty()
                                ? lib.Tags().TagUnclassified()
                                : lib.Tags().EnsureValidTagLine(tagLine.trimmed(), true);
            if (!tag)
                throw EvqError("Invalid tags line: " + tagLine.toStdString());
            note = lib.Notes().CreateNoteRes(address, nullptr, {}, {}, nltFact, tag->Key());
            // An empty document title defaults to the file name for files ("/x/report.pdf" gives
            // "report.pdf") or to the initial address for web addresses.
            if (note->DocTitle().isEmpty())
                note->SetDocTitle(AFile ? QFileInfo(address).fileName() : note->LinkInitialUrl());
        });
        // The key is printed and flushed before waiting, so it is shown even when the parse then
        // fails.
        ACtx.Out() << VqUIntToText(note->Key()) << "\n" << Qt::flush;
        if (!parser)
            return int(cliOK);
        parser->Wait();
        // The parse counts as unfinished while a download is still flagged or no document update
        // date is set. Either case, or a recorded error, gives a failure exit, although the note
        // stays recorded.
        const bool unfinished = note->HasAttrBit(naDownloadNeeded) || note->DocUpdatedOn() == 0;
        if (unfinished || !parser->ErrorOf(note->Key()).isEmpty()) {
            const QString why = parser->ErrorOf(note->Key());
            ACtx.Err() << "error: " << VqUIntToText(note->Key()) << " was recorded but not parsed"
                       << (why.isEmpty() ? QString() : QStringLiteral(": ") + why) << "\n";
            return int(cliFailed);
        }
        // The note is indexed only after a parse that finished without error.
        parser->IndexParsed();
        return int(cliOK);
    });
}

int NoteAddFile(TCliContext& ACtx) {
    return AddResource(ACtx, true);
}
int NoteAddUrl(TCliContext& ACtx) {
    return AddResource(ACtx, false);
}

// Exactly one argument is required, and it must be an integer from nfpOriginal to nfpMove; "3" or
// "x" is a usage error.
int LibraryPolicy(TCliContext& ACtx) {
    bool ok = false;
    const int policy = ACtx.Args.size() == 1 ? ACtx.Args[0].toInt(&ok) : -1;
    if (!ok || policy < nfpOriginal || policy > nfpMove)
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] {
        TCliLibrary lib(ACtx);
        bool known = false;
        // The stored policy is read as text, defaulting to "0". A value that is not a number or is
        // out of range is treated as nfpOriginal.
        int old = lib.Notes().Prefs().GetString(vqPrefLocalFilesPolicy, QStringLiteral("0")).toInt(&known);
        if (!known || old < nfpOriginal || old > nfpMove)
            old = nfpOriginal;
        TvqGarbageCollector gc;
        // Only resource notes whose origin is the file system are passed to the conversion.
        auto coll = lib.Notes().Notes->WhereResourceOriginLocationIs(rpFileSystem, gc);
        std::vector<TNote::Ptr> notes;
        for (const auto& o : *coll)
            notes.push_back(std::static_pointer_cast<TNote>(o));
        // UpdateFilePolicy returns how many files were left unconverted, and the callback prints
        // each step. Changing to the same policy still walks the whole list.
        const int left = lib.Notes().UpdateFilePolicy(
            old, policy,
            [&](int AIndex, int ACount, TNote&) {
                ACtx.Out() << "Copying file " << AIndex << " on " << ACount << "...\n";
            },
            notes);
        // Any file left unconverted makes the command fail, with a message that the old policy
        // stays.
        if (left > 0) {
            ACtx.Err() << "error: " << left << " file(s) could not be converted; the policy stays " << old
                       << "\n";
            return int(cliFailed);
        }
        // The count is that of the file-system notes, not of files actually copied.
        ACtx.Out() << "policy " << old << " -> " << policy << ", " << notes.size() << " file(s)\n";
        return int(cliOK);
    });
}

int LibraryMove(TCliContext& ACtx) {
    const QStringList& a = ACtx.Args;
    // "--backup" is accepted only as the second of exactly two arguments.
    const bool backup = a.size() == 2 && a[1] == QLatin1String("--backup");
    if (a.size() != 1 && !backup)
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] {
        TCliLibrary lib(ACtx);
        TBackupMgr backups(TBackupPlaces::For(CliAppConfig(ACtx)));
        TLibraryTool tool(lib.Notes(), &backups);
        // The source is the current documents folder from the configuration. The target is a[0]
        // made absolute, so relative paths depend on the working directory.
        const QString from = CliAppConfig(ACtx).DocFolder();
        const QString to = QFileInfo(a[0]).absoluteFilePath();
        QString msg;
        if (!tool.Move(from, to, backup, msg, [&](int AIndex, int ACount, const QString& AText) {
                // Progress is printed every 100 items and on the last one; with 250 items that is
                // items 0, 100, 200 and 250, when those indexes occur.
                if (AIndex % 100 == 0 || AIndex == ACount)
                    ACtx.Out() << AText << "\n";
            })) {
            ACtx.Err() << TLibraryTool::ErrorText(msg) << "\n";
            return int(cliFailed);
        }
        // The folder is read again from the configuration after Move, so the printed path is the
        // one the configuration holds.
        ACtx.Out() << "library moved to " << CliAppConfig(ACtx).DocFolder() << "\n";
        return int(cliOK);
    });
}

int NoteReport(TCliContext& ACtx) {
    const QStringList& a = ACtx.Args;
    // "--related" is accepted only as the second argument and is passed on to the report.
    const bool related = a.size() == 2 && a[1] == QLatin1String("--related");
    if (a.size() != 1 && !related)
        return ACtx.UsageError();
    return CliGuarded(ACtx, [&] {
        TCliLibrary lib(ACtx);
        auto note = lib.Notes().NoteByStringKey(a[0]);
        // A deleted note is reported as missing, the same as an unknown key.
        if (!note || note->IsDeleted()) {
            ACtx.Err() << "error: no note " << a[0] << "\n";
            return int(cliFailed);
        }
        ACtx.Out() << note->GetTextReport(related);
        return int(cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("note add-file"), QStringLiteral("PATH [--tag TAGSLINE] [--no-parse]"),
               QStringLiteral("record a local file as a resource note, parse and index it, print its key"),
               NoteAddFile);
VQ_CLI_COMMAND(
    QStringLiteral("note add-url"), QStringLiteral("URL [--tag TAGSLINE] [--no-parse]"),
    QStringLiteral("record a web address as a resource note, fetch, parse and index it, print its key"),
    NoteAddUrl);
VQ_CLI_COMMAND(QStringLiteral("library policy"), QStringLiteral("0|1|2"),
               QStringLiteral("change the local files policy (0 keep originals, 1 copy, 2 move)"),
               LibraryPolicy);
VQ_CLI_COMMAND(
    QStringLiteral("library move"), QStringLiteral("DIR [--backup]"),
    QStringLiteral("move the documents library to DIR (its last name Library or TallwynDocuments)"),
    LibraryMove, 1, 2);
VQ_CLI_COMMAND(QStringLiteral("note report"), QStringLiteral("KEY [--related]"),
               QStringLiteral("print the e-mail text that goes with a shared note"), NoteReport);
