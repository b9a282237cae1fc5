// Feeds arbitrary bytes to the package reader, as a preview and as an import into a library that
// already holds a note with a library file: a package that is refused must leave the library, its
// database and its folder exactly as they were.

#include "model/NoteLibrary.h"
#include "persistence/NumText.h"
#include "sharing/PkgMgr.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

// Aborts when the condition fails, so libFuzzer records the input as a crash.
void Check(bool ACondition) {
    if (!ACondition)
        std::abort();
}

// A library in a temporary folder that holds one resource note with a file on disk, and can list
// its whole state for comparison.
struct TFuzzLibrary {
    QTemporaryDir Dir;
    TMemPrefStore Prefs;
    std::unique_ptr<TNoteLibrary> Lib;
    std::unique_ptr<TPkgMgr> Pkg;

    TFuzzLibrary() {
        TNoteLibraryOptions o;
        o.DBPath = Dir.filePath("fuzz.db");
        o.DocFolder = Dir.filePath("Library");
        o.Prefs = &Prefs;
        o.KeyStamp = VqMakeKeyStamp(1, 2);
        Lib = std::make_unique<TNoteLibrary>(o);
        TNote::Ptr n;
        // The note is made inside Commit, so it is stored in the database before its folder and
        // file are written below.
        Lib->Commit([&] {
            n = Lib->Notes().CreateNote(nullptr, false);
            n->SetDocTitle(QStringLiteral("kept"));
            n->AddTagFromTagLine(QStringLiteral("Docs"), false);
            n->SetIsResource(true);
            n->SetIsInternalized(true);
            n->SetLinkUrl(QStringLiteral("kbn:kept.txt"));
        });
        QDir().mkpath(n->LibraryFolder());
        QFile f(n->ResourceFilePath());
        // The file holds exactly the four bytes of "kept", so the write must report 4.
        Check(f.open(QIODevice::WriteOnly) && f.write("kept") == 4);
        Pkg = std::make_unique<TPkgMgr>(Lib->Notes(), Lib->Authors(), Lib->Infra());
    }

    // Lists one line per object in every collection (name, key and state), the DOCINS row count,
    // and every path under Library with its size; sorting makes the list independent of iteration
    // order.
    QStringList Snapshot() {
        QStringList s;
        for (const auto& m : Lib->Managers())
            for (const auto& c : m.second->DOCollections())
                for (const auto& o : *c)
                    s << c->Name() + QLatin1Char(':') + VqUIntToText(o->Key()) + QLatin1Char(':') +
                             QString::number(o->DOState());
        s << Lib->DAL().QueryList(QStringLiteral("select count(*) from DOCINS"));
        QDirIterator it(Dir.filePath("Library"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            s << p + QLatin1Char(':') + QString::number(QFileInfo(p).size());
        }
        s.sort();
        return s;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built once and reused by every input, so anything an accepted import adds remains for later
    // runs.
    static TFuzzLibrary lib;
    const QString path = lib.Dir.filePath(QStringLiteral("input.kbn"));
    {
        QFile f(path);
        // Truncate keeps no tail of a longer earlier input in the file.
        Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    QString desc;
    std::vector<TNoteInfo> infos;
    try {
        // Preview failures are ignored; only crashes count here.
        lib.Pkg->ExtractKBNContent(path, desc, infos);
    } catch (const std::exception&) {
    }
    // Taken after the preview, so the comparison covers only the import.
    const QStringList before = lib.Snapshot();
    try {
        lib.Pkg->ImportKBNFile(path, {});
    } catch (const std::exception&) {
        // A refused import must leave records, database rows and files unchanged.
        Check(lib.Snapshot() == before);
    }
    return 0;
}
