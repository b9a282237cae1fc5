// Note packages from the command line: export notes to a ".kbn" file, import one, and show what
// a package holds without touching the library.

#include "app/cli/CliIndexing.h"
#include "app/cli/CliLibrary.h"
#include "app/cli/CliRegistry.h"

#include "persistence/NumText.h"
#include "sharing/PkgMgr.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace {

// Options are read left to right: "-o" and "--title" take the next argument only when one follows.
// Otherwise they fall through to the dash test and give a usage error. "--files" and "--related"
// set bits in one options mask. Any other dash argument is a usage error, and everything else is
// collected as a note key, in the order given.
int PackageExport(TCliContext& ACtx) {
    std::vector<QString> keys;
    QString out, title;
    uint32_t options = 0;
    const QStringList& a = ACtx.Args;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == QLatin1String("-o") && i + 1 < a.size())
            out = a[++i];
        else if (a[i] == QLatin1String("--title") && i + 1 < a.size())
            title = a[++i];
        else if (a[i] == QLatin1String("--files"))
            options |= eoIncludeFiles;
        else if (a[i] == QLatin1String("--related"))
            options |= eoSaveRelated;
        else if (a[i].startsWith(QLatin1Char('-')))
            return ACtx.UsageError();
        else
            keys.push_back(a[i]);
    }
    // At least one key is required; without it there is nothing to export.
    if (keys.empty())
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        std::vector<uint64_t> list;
        for (const QString& k : keys) {
            // Every key must name an existing note. The first one that does not ends the command
            // before any package file is written.
            auto n = CliExistingNote(ACtx, ALib, k);
            if (!n)
                return int(cliFailed);
            list.push_back(n->Key());
        }
        // With no "-o", the file name comes from the display name of the first key's note, so
        // "export 12 7" is named after note 12.
        if (out.isEmpty())
            out = TPkgMgr::DefaultFileName(ALib.Notes().Note(list.front())->DisplayName());
        TPkgMgr pkg(ALib.Notes(), ALib.Authors(), ALib.Infra());
        // The list keeps the order of the keys on the command line. The options mask is passed on
        // as built above.
        pkg.ExportKBNFile(title, list, out, options);
        // The path is printed with the platform's separators, so on Windows a default "a/b.kbn"
        // prints as "a\b.kbn".
        ACtx.Out() << QDir::toNativeSeparators(out) << "\n";
        return int(cliOK);
    });
}

// Takes exactly one package path. "--tag" may repeat and collects tag lines. "--map" reads a map
// file. A second path, or any unknown dash argument, is a usage error.
int PackageImport(TCliContext& ACtx) {
    const QStringList& a = ACtx.Args;
    QString file;
    QStringList map;
    QStringList tags;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--tag") && i + 1 < a.size()) {
            tags << a[++i];
        } else if (a[i] == QLatin1String("--map") && i + 1 < a.size()) {
            QFile f(a[++i]);
            if (!f.open(QIODevice::ReadOnly)) {
                ACtx.Err() << "error: cannot read " << a[i] << ": " << f.errorString() << "\n";
                return int(cliFailed);
            }
            // Lines holding only whitespace are dropped. Kept lines are not trimmed; only carriage
            // returns are removed, so a CRLF file's "a=b\r" becomes "a=b".
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
                if (!line.trimmed().isEmpty())
                    map << QString(line).remove(QLatin1Char('\r'));
        } else if (a[i].startsWith(QLatin1Char('-')) || !file.isEmpty()) {
            return ACtx.UsageError();
        } else {
            file = a[i];
        }
    }
    if (file.isEmpty())
        return ACtx.UsageError();
    // --tag applies to every note that the map does not name.
    if (!tags.isEmpty())
        map << QStringLiteral("*=") + tags.join(QLatin1Char(','));
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        TPkgMgr pkg(ALib.Notes(), ALib.Authors(), ALib.Infra());
        // ImportKBNFile returns a key, which is printed once the library has been indexed.
        const uint64_t first = pkg.ImportKBNFile(file, map);
        // Indexing runs after the import so the new notes can be searched.
        CliIndexChanges(ACtx, ALib);
        ACtx.Out() << VqUIntToText(first) << "\n";
        return int(cliOK);
    });
}

// Accepts FILE alone or FILE followed by exactly "--json"; any other second argument is a usage
// error.
int PackageInspect(TCliContext& ACtx) {
    const QStringList& a = ACtx.Args;
    const bool json = a.size() == 2 && a[1] == QLatin1String("--json");
    if (a.size() == 2 && !json)
        return ACtx.UsageError();
    return CliWithLibrary(ACtx, [&](TCliLibrary& ALib) {
        // Read into objects of their own: the library is left as it is.
        QString desc;
        std::vector<TNoteInfo> infos;
        // ExtractKBNContent fills desc and infos from the file at a[0].
        TPkgMgr(ALib.Notes(), ALib.Authors(), ALib.Infra()).ExtractKBNContent(a[0], desc, infos);
        if (!json) {
            ACtx.Out() << desc;
            for (const TNoteInfo& i : infos)
                ACtx.Out() << VqUIntToText(i.NoteKey) << "\t" << i.NoteTitle << "\t" << i.NoteType << "\t"
                           << i.Tags << "\t" << i.Author << (i.AttachedFile ? "\tfile" : "") << "\n";
            return int(cliOK);
        }
        // ordered_json keeps keys in insertion order, so every object lists its fields exactly as
        // written below.
        nlohmann::ordered_json out;
        out["description"] = desc.toStdString();
        auto list = nlohmann::ordered_json::array();
        for (const TNoteInfo& i : infos) {
            nlohmann::ordered_json n;
            // The key is written as the same text as in the tab output, not as a JSON number.
            n["key"] = VqUIntToText(i.NoteKey).toStdString();
            n["title"] = i.NoteTitle.toStdString();
            n["type"] = i.NoteType.toStdString();
            n["resType"] = i.ResType;
            n["resName"] = i.ResName.toStdString();
            n["author"] = i.Author.toStdString();
            n["tags"] = i.Tags.toStdString();
            n["attachedFile"] = i.AttachedFile;
            list.push_back(n);
        }
        out["notes"] = list;
        ACtx.Out() << QString::fromStdString(out.dump(2)) << "\n";
        return int(cliOK);
    });
}

} // namespace

VQ_CLI_COMMAND(QStringLiteral("package export"),
               QStringLiteral("KEY... [-o FILE] [--title T] [--files] [--related]"),
               QStringLiteral("write notes to a note package (.kbn)"), PackageExport, 1);
// Each "--tag" adds one tag line. All of them are joined with commas into a single "*=" map line
// after any lines from "--map".
VQ_CLI_COMMAND(QStringLiteral("package import"), QStringLiteral("FILE [--tag TAGSLINE]... [--map FILE]"),
               QStringLiteral("read a note package into the library"), PackageImport, 1);
VQ_CLI_COMMAND(QStringLiteral("package inspect"), QStringLiteral("FILE [--json]"),
               QStringLiteral("show a note package's description and notes without importing"),
               PackageInspect, 1, 2);
