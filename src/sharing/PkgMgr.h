#pragma once

// TPkgMgr: note packages (".kbn"), the files that carry notes from one library to another with
// their type, tags, creator and the creator's picture, optionally their library files and the
// resources and notes linked to them.
//
//   TPkgMgr pkg(lib.Notes(), lib.Authors(), lib.Infra());
//   pkg.ExportKBNFile("Plans", {key}, "/tmp/plans.kbn", eoIncludeFiles);
//   QString description; std::vector<TNoteInfo> infos;
//   pkg.ExtractKBNContent("/tmp/plans.kbn", description, infos);   // changes nothing
//   uint64_t first = pkg.ImportKBNFile("/tmp/plans.kbn", QStringList());
//
// Layout, in the value encoding of the object records (persistence/ObjStream.h) plus three
// tags without payload (0x00 end marker, 0x08 false, 0x09 true): "KBNSID", the version 1, the
// description, the number of top-level note records, the records, 0x00.
// A note record: the note's object record; its type's tag path; the tag count and paths (the
// primary first); the creator's author record (or integer 0); the creator's picture record (or
// 0); the skill count and (path, level) pairs; a Boolean "a file follows"; the file as a blob;
// the linked resources and the related notes, each a count and (note record, link record)
// pairs. Nested records carry no further notes.
//
// A package is foreign input: the reader refuses whatever the writer cannot make (deletions,
// key 0, deeper nesting, counts beyond the bytes left, file names with folders) and the import
// is one transaction over notes, tags, links, authors and pictures. Attached files are staged
// beside their target as ".part" files and put in place only after the commit.
//
// Files are streamed: export writes through QSaveFile and copies each library file in chunks;
// import and preview read the package memory-mapped.
//
// Threads: the library's thread only.

#include "persistence/ObjStream.h"

#include "model/ResourceSvc.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSaveFile;
class TAuthorMgr;
class TBaseCT2;
class TInfraMgr;
class TNote;
class TNoteMgr;
class TTag;

enum TExportOption : uint32_t {
    eoIncludeFiles = 1,
    eoDisallowUpdate = 2,
    eoSaveRelated = 4,
    eoDisallowRedistribute = 8,
};

// One note record of a package, as a preview shows it.
struct TNoteInfo {
    uint64_t NoteKey = 0;
    QString NoteTitle;
    QString NoteType; // the type's tag path after its first "."
    int32_t ResType = 0;
    QString ResName;
    QString Author;
    QString Tags; // the tag paths joined with ","
    bool AttachedFile = false;
};

class TPkgMgr {
public:
    static inline const QString Signature = QStringLiteral("KBNSID");
    static constexpr int FormatVersion = 1;
    // A package never nests deeper than the writer goes, and a tag path is a tag path.
    static constexpr int MaxTagLevels = 32;
    static constexpr int MaxTagPathLength = 1000;
    // File lengths are 32-bit in the format; larger files are refused at export.
    static constexpr int64_t MaxFileSize = (int64_t(1) << 31) - 1;

    TPkgMgr(TNoteMgr& ANotes, TAuthorMgr& AAuthors, TInfraMgr& AInfra);
    ~TPkgMgr();
    TPkgMgr(const TPkgMgr&) = delete;
    TPkgMgr& operator=(const TPkgMgr&) = delete;

    // Handed to the parser service for every imported note.
    TResourceCallbacks Callbacks;
    void SetOnNoteParsed(std::function<void(uint64_t)> AHandler) { Callbacks.OnParsed = std::move(AHandler); }
    void SetOnNoteIndexed(std::function<void(uint64_t)> AHandler) {
        Callbacks.OnIndexed = std::move(AHandler);
    }
    // The program's global manager, so that an import is mirrored like any other global change;
    // null: the package manager spans the controllers itself.
    void SetGlobalMgr(TBaseCT2* AGlobal) { FGlobal = AGlobal; }
    // The clock of the description (tests fix it).
    std::function<QDateTime()> Now = [] {
        return QDateTime::currentDateTime();
    };

    // Writes a package of the notes; nothing at all for an empty list. Raises on failure, with
    // no file left at APath.
    void ExportKBNFile(const QString& ATitle, const std::vector<uint64_t>& AKeys, const QString& APath,
                       uint32_t AOptions);
    // Reads the package into the library in one transaction; the key of the first top-level note
    // (0 when there is none). ATagMap: "key=paths" and "*=paths" lines (comma-separated paths).
    // Raises with nothing changed on failure.
    uint64_t ImportKBNFile(const QString& APath, const QStringList& ATagMap);
    // Reads the description and one info per note record (nested ones included, in file order)
    // without changing anything.
    void ExtractKBNContent(const QString& APath, QString& ADescription, std::vector<TNoteInfo>& AInfos);

    // The default file name of a package of one note: its display name without " ' * ? , and
    // with / \ as "-" and : as "_", plus ".kbn".
    static QString DefaultFileName(const QString& ADisplayName);

    // The steps of the three operations (writer: FWriter into FBuffer; reader: FReader).
    void WriteFileHeader(const QString& ADescription);
    void WriteNote(uint32_t AOptions, uint64_t AKey);
    void WriteEndOfStream();
    QString ReadFileHeader();
    uint64_t ReadNote(const QStringList& ATagMap);
    void ExtractNoteInfos(std::vector<TNoteInfo>& AInfos);
    void ReadEndOfStream();

private:
    struct TImport;
    struct TStaged {
        QString Part, Target;
    };
    void Flush(bool AForce);
    void WriteNoteRecord(uint32_t AOptions, TNote& ANote, int ALevel);
    void WriteFileBlock(const QString& APath);
    uint64_t ReadNoteRecord(const QStringList& ATagMap, int ALevel, uint64_t AParent);
    uint64_t ExtractNoteRecord(std::vector<TNoteInfo>& AInfos, int ALevel);
    int ReadCount(size_t AMinItemSize);
    QString ReadTagPath();
    bool ReadBoolean();
    void OpenForReading(const QString& APath);
    void CloseReading();
    void DiscardStaged();
    void ResetImportState();
    std::shared_ptr<TTag> ResolveTagPath(const QString& APath);
    QByteArray RecordBytes(size_t AFrom) const;
    void StageFile(TNote& ANote, const char* AData, size_t ALength, const QString& AOwnFile);

    TNoteMgr& FNotes;
    TAuthorMgr& FAuthors;
    TInfraMgr& FInfra;
    TBaseCT2* FGlobal = nullptr;
    // Writer: the bytes not yet handed to the file.
    QByteArray FBuffer;
    TvqStreamWriter FWriter{FBuffer};
    QSaveFile* FOut = nullptr;
    // Reader: over the mapped package.
    std::unique_ptr<class QFile> FIn;
    std::unique_ptr<TvqStreamReader> FReader;
    const char* FMapped = nullptr;
    size_t FReleased = 0; // the mapped bytes before this offset were handed back
    std::vector<uint64_t> FColl;
    // Import: files waiting for the commit, notes waiting for their parse, folders made.
    std::vector<TStaged> FStaged;
    QSet<QString> FStagedTargets;
    std::vector<uint64_t> FImported;
    QStringList FMadeFolders;
    // What one import has resolved or taken already: every note of a package usually names the
    // same tags, creator and picture, and each is looked up or stored once.
    QHash<QString, uint64_t> FTagKeys;
    QHash<uint64_t, QByteArray> FTakenAuthors;
    QHash<QString, QByteArray> FTakenPictures;
    QSet<QString> FFolders;
    QSet<uint64_t> FLinkEnds; // the notes at both ends of every link read
};
