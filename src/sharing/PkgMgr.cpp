#include "sharing/PkgMgr.h"

#include "core/Exception.h"
#include "core/FileOps.h"
#include "core/LocaleMgr.h"
#include "model/AuthorCT.h"
#include "model/InfraCT.h"
#include "model/NoteCT.h"
#include "persistence/GlobalMgrCT.h"
#include "persistence/NumText.h"

#include "acquisition/UrlUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include <filesystem>
#include <unordered_set>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr uint8_t pkEndMarker = 0x00;
constexpr uint8_t pkFalse = 0x08;
constexpr uint8_t pkTrue = 0x09;
constexpr uint64_t vqFieldMapFull = ~uint64_t(0);
// The writer hands its buffer to the file past this size, and copies files in chunks of it.
constexpr qsizetype vqPkgChunk = 1 << 20;
const QString vqCRLF = QStringLiteral("\r\n");

// Pages of the mapped package already copied out are handed back, so that a package of large
// files never sits in memory whole (the mapping is read once, front to back).
void ReleaseMapped(const char* AData, size_t ALength) {
#ifdef Q_OS_UNIX
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(AData) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(AData) + ALength) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)AData;
    (void)ALength;
#endif
}

[[noreturn]] void WrongFormat() {
    throw EvqError("Wrong file format");
}

// The file name part of an attached file's LINK_URL: a plain name in the note's library folder.
bool IsPlainFileName(const QString& AName) {
    if (AName.isEmpty() || AName == QLatin1String(".") || AName == QLatin1String(".."))
        return false;
    for (const QChar c : AName)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0) || c == QLatin1Char(':'))
            return false;
    return true;
}

bool IsDeletion(TvqDOState AState) {
    return AState == dosDeletedVirtual || AState == dosDeletedPhysical;
}

// Reads one object record into a transient object of the class; null for a record of key 0
// (the writer's "no record"); a deletion is no record a package can carry.
template <class T>
std::shared_ptr<T> ReadTransient(TvqStreamReader& AReader) {
    uint64_t key;
    TvqDOState state;
    if (!VqReadRecordHead(AReader, key, state))
        return nullptr;
    if (IsDeletion(state))
        WrongFormat();
    auto obj = std::static_pointer_cast<T>(T::ClassInfo().Create());
    obj->SetKey(key);
    obj->ReadFieldsFromStream(AReader, false, T::ClassInfo().ClassName());
    return obj;
}

// Copies every property but the key from ASource into the collection's object of the same key
// (made when missing) and marks it for the save.
template <class T>
std::shared_ptr<T> InsertOrUpdate(TvqDOCollection& AColl, T& ASource) {
    auto obj = AColl.ItemAs<T>(ASource.Key());
    if (!obj)
        obj = AColl.CreateObjectAs<T>(ASource.Key());
    else if (obj->DOState() != dosInserted)
        obj->SetDOState(dosUpdated);
    const TvqDOClassInfo& ci = T::ClassInfo();
    for (int i = 1; i < ci.PropCount(); ++i) {
        obj->EnsureLoaded(i);
        obj->SetPropValue(i, ASource.GetPropValue(i));
        obj->MarkLoaded(i);
    }
    return obj;
}

// One transaction over notes, tags, links, authors and pictures: committed by Commit, rolled
// back (files of the note manager included) when left without.
class TImportTxn {
public:
    // ATouched: the notes whose links the import read (their related collections are redone).
    TImportTxn(TNoteMgr& ANotes, TAuthorMgr& AAuthors, TInfraMgr& AInfra, TBaseCT2* AGlobal,
               const QSet<uint64_t>& ATouched)
        : FNotes(ANotes), FTouched(ATouched) {
        if (!AGlobal) {
            FOwn = std::make_unique<TGlobalMgr>(ANotes.DAL());
            FOwn->SetManagers({&AInfra, &AAuthors, &ANotes.TagMgr(), &ANotes});
            FOwn->SetRelationships(ANotes.RelMgr());
            AGlobal = FOwn.get();
        }
        FTxn = AGlobal;
        if (FTxn->InTransaction() || ANotes.InTransaction() || AAuthors.InTransaction() ||
            AInfra.InTransaction())
            throw EvqError("A package cannot be imported while another change is open");
        FTxn->StartTransaction();
    }
    ~TImportTxn() {
        if (FDone)
            return;
        try {
            FTxn->RollbackTransaction();
        } catch (...) {
        }
        Forget();
    }
    void Commit() {
        FDone = true;
        // Link records were read without the typed setters: the indexes and the related
        // collections built before them (a tag's propagation asks for a note's links) are redone,
        // for the notes at their ends only (a library holds far more).
        FNotes.InvalidateIndexes();
        for (uint64_t k : FTouched)
            if (auto n = FNotes.Note(k))
                n->FreeCachedCollections();
        try {
            FTxn->SaveTransaction();
        } catch (...) {
            Forget();
            throw;
        }
        FNotes.FileTxn().Commit();
        FNotes.TagMgr().FlushIndexRequests();
    }

private:
    void Forget() {
        FNotes.FileTxn().Rollback();
        FNotes.TagMgr().ForgetIndexRequests();
        ResetRelations();
    }
    void ResetRelations() {
        FNotes.InvalidateIndexes();
        for (const auto& c : {TvqDOCollection::Ptr(FNotes.Notes), TvqDOCollection::Ptr(FNotes.TagMgr().Tags)})
            for (const auto& o : *c)
                o->FreeCachedCollections();
    }
    TNoteMgr& FNotes;
    const QSet<uint64_t>& FTouched;
    std::unique_ptr<TGlobalMgr> FOwn;
    TBaseCT2* FTxn;
    bool FDone = false;
};

} // namespace

TPkgMgr::TPkgMgr(TNoteMgr& ANotes, TAuthorMgr& AAuthors, TInfraMgr& AInfra)
    : FNotes(ANotes), FAuthors(AAuthors), FInfra(AInfra) {}

TPkgMgr::~TPkgMgr() {
    CloseReading();
}

QString TPkgMgr::DefaultFileName(const QString& ADisplayName) {
    QString n = ADisplayName;
    for (const char c : {'"', '\'', '*', '?', ','})
        n.remove(QLatin1Char(c));
    n.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('\\'), QLatin1Char('-'));
    n.replace(QLatin1Char(':'), QLatin1Char('_'));
    return n + QStringLiteral(".kbn");
}

// --- writing -------------------------------------------------------------------------------------

void TPkgMgr::Flush(bool AForce) {
    if (!FOut || (!AForce && FBuffer.size() < vqPkgChunk))
        return;
    if (FOut->write(FBuffer) != FBuffer.size())
        throw EvqError("Cannot write the package: " + FOut->errorString().toStdString());
    FBuffer.clear();
}

void TPkgMgr::ExportKBNFile(const QString& ATitle, const std::vector<uint64_t>& AKeys, const QString& APath,
                            uint32_t AOptions) {
    if (AKeys.empty())
        return;
    FColl.clear();
    FBuffer.clear();
    std::vector<TNote::Ptr> notes;
    for (uint64_t k : AKeys) {
        TNote::Ptr n = FNotes.Note(k);
        if (!n || n->IsDeleted())
            throw EvqError("Note not found: " + VqUIntToText(k).toStdString());
        notes.push_back(n);
    }
    const QString title = ATitle.isEmpty() ? notes.front()->DocTitle() : ATitle;
    const QDateTime now = Now();
    const QLocale loc;
    QString desc = title + vqCRLF + t(QStringLiteral("Created by ")) + FAuthors.MyAccount()->DisplayName() +
                   QLatin1Char(' ') + t(QStringLiteral("on")) + QLatin1Char(' ') +
                   loc.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                   loc.toString(now.time(), QLocale::LongFormat) + vqCRLF + QStringLiteral("~ ") +
                   t(QStringLiteral("Content")) + QStringLiteral(" ~") + vqCRLF;
    for (const auto& n : notes) {
        desc += n->DocTitle() + vqCRLF;
        FColl.push_back(n->Key());
    }

    QSaveFile out(APath);
    if (!out.open(QIODevice::WriteOnly))
        throw EvqError("Cannot write the package: " + APath.toStdString() + ": " +
                       out.errorString().toStdString());
    FOut = &out;
    struct TReset {
        TPkgMgr& M;
        ~TReset() {
            M.FOut = nullptr;
            M.FBuffer.clear();
        }
    } reset{*this};
    WriteFileHeader(desc);
    FWriter.WriteInteger(int64_t(FColl.size()));
    for (uint64_t k : FColl)
        WriteNote(AOptions, k);
    WriteEndOfStream();
    Flush(true);
    if (!out.commit())
        throw EvqError("Cannot write the package: " + APath.toStdString() + ": " +
                       out.errorString().toStdString());
}

void TPkgMgr::WriteFileHeader(const QString& ADescription) {
    FWriter.WriteText(Signature);
    FWriter.WriteInteger(FormatVersion);
    FWriter.WriteText(ADescription);
}

void TPkgMgr::WriteEndOfStream() {
    FBuffer.append(char(pkEndMarker));
}

void TPkgMgr::WriteNote(uint32_t AOptions, uint64_t AKey) {
    TNote::Ptr n = FNotes.Note(AKey);
    if (!n)
        throw EvqError("Note not found: " + VqUIntToText(AKey).toStdString());
    WriteNoteRecord(AOptions, *n, 0);
}

void TPkgMgr::WriteFileBlock(const QString& APath) {
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        throw EvqError("Cannot read the file " + APath.toStdString() + ": " + f.errorString().toStdString());
    const qint64 size = f.size();
    if (size > MaxFileSize)
        throw EvqError("The file " + APath.toStdString() +
                       " is too large for a package (2 GB or more); export the note without its files.");
    FBuffer.append(char(vsBinary));
    const uint32_t n = uint32_t(size);
    for (int i = 0; i < 4; ++i)
        FBuffer.append(char((n >> (8 * i)) & 0xFF));
    qint64 left = size;
    while (left > 0) {
        Flush(true);
        const QByteArray chunk = f.read(std::min<qint64>(left, vqPkgChunk));
        if (chunk.isEmpty())
            throw EvqError("Cannot read the file " + APath.toStdString() + ": " +
                           f.errorString().toStdString());
        left -= chunk.size();
        if (FOut) {
            if (FOut->write(chunk) != chunk.size())
                throw EvqError("Cannot write the package: " + FOut->errorString().toStdString());
        } else {
            FBuffer.append(chunk);
        }
    }
}

void TPkgMgr::WriteNoteRecord(uint32_t AOptions, TNote& ANote, int ALevel) {
    // Deferred columns (the body) are read before the record takes their values.
    for (int i = 1; i < TNote::ClassInfo().PropCount(); ++i)
        ANote.EnsureLoaded(i);
    ANote.SaveToStream(FWriter, ANote.DOState(), vqFieldMapFull);

    TTagMgr& tags = FNotes.TagMgr();
    auto type = ANote.DocType() ? tags.Tag(ANote.DocType()) : nullptr;
    FWriter.WriteText(type && type->IsLive() ? type->GetTagsLine() : QString());

    QStringList paths;
    for (const auto& nt : ANote.LiveNoteTags())
        if (auto tag = nt->Tag()) {
            if (nt->IsPrimaryTag())
                paths.prepend(tag->GetTagsLine());
            else
                paths.append(tag->GetTagsLine());
        }
    FWriter.WriteInteger(paths.size());
    for (const QString& p : paths)
        FWriter.WriteText(p);

    auto creator = ANote.Creator();
    if (creator) {
        creator->SaveToStream(FWriter, ANote.DOState(), vqFieldMapFull);
        auto pic = FInfra.FindImageForKey(ANote.CreatorPictureCode());
        if (pic && !pic->IsDeleted())
            pic->SaveToStream(FWriter, pic->DOState(), vqFieldMapFull);
        else
            FWriter.WriteInteger(0);
        std::vector<std::pair<QString, int>> skills;
        for (const auto& o : *FAuthors.AuthorTags()) {
            auto s = std::static_pointer_cast<TAuthorTag>(o);
            auto tag = s->IsDeleted() || s->AutId() != creator->Key() ? nullptr : tags.Tag(s->TagId());
            if (tag && tag->IsLive())
                skills.emplace_back(tag->GetTagsLine(), int(s->SkillLvl()));
        }
        FWriter.WriteInteger(int64_t(skills.size()));
        for (const auto& [path, level] : skills) {
            FWriter.WriteText(path);
            FWriter.WriteInteger(level);
        }
    } else {
        // No creator here: "no record" for the author and its picture, and no skills.
        FWriter.WriteInteger(0);
        FWriter.WriteInteger(0);
        FWriter.WriteInteger(0);
    }

    const QString file = ANote.IsResource() && ANote.IsInternalized() && (AOptions & eoIncludeFiles)
                             ? ANote.LibraryFilePath()
                             : QString();
    const bool withFile = !file.isEmpty() && QFileInfo(file).isFile();
    FBuffer.append(char(withFile ? pkTrue : pkFalse));
    if (withFile)
        WriteFileBlock(file);
    Flush(false);

    if (ALevel == 0 && (AOptions & eoSaveRelated)) {
        const auto resources = ANote.LinkedResources();
        FWriter.WriteInteger(int64_t(resources.size()));
        for (const auto& r : resources) {
            WriteNoteRecord(eoIncludeFiles, *r, ALevel + 1);
            auto link = ANote.NoteLinkTo(r->Key());
            link->SaveToStream(FWriter, link->DOState(), vqFieldMapFull);
        }
        const auto related = ANote.RelatedNotes();
        std::vector<std::pair<TNote::Ptr, std::shared_ptr<TNoteLink>>> pairs;
        for (const auto& r : related) {
            bool outgoing = false;
            if (auto link = ANote.NoteLinkMutual(r->Key(), outgoing))
                pairs.emplace_back(r, link);
        }
        FWriter.WriteInteger(int64_t(pairs.size()));
        for (const auto& [r, link] : pairs) {
            WriteNoteRecord(eoIncludeFiles, *r, ALevel + 1);
            link->SaveToStream(FWriter, link->DOState(), vqFieldMapFull);
        }
    } else {
        FWriter.WriteInteger(0);
        FWriter.WriteInteger(0);
    }
    Flush(false);
}

// --- reading -------------------------------------------------------------------------------------

void TPkgMgr::OpenForReading(const QString& APath) {
    CloseReading();
    FIn = std::make_unique<QFile>(APath);
    if (!FIn->open(QIODevice::ReadOnly))
        throw EvqError("Cannot read the package " + APath.toStdString() + ": " +
                       FIn->errorString().toStdString());
    const qint64 size = FIn->size();
    const uchar* data = size > 0 ? FIn->map(0, size) : nullptr;
    if (size > 0 && !data)
        throw EvqError("Cannot read the package " + APath.toStdString() + ": " +
                       FIn->errorString().toStdString());
    FMapped = reinterpret_cast<const char*>(data);
    FReleased = 0;
    FReader = std::make_unique<TvqStreamReader>(FMapped, size_t(size));
}

void TPkgMgr::CloseReading() {
    FReader.reset();
    FMapped = nullptr;
    FIn.reset(); // unmaps
}

// The bytes of the package from AFrom to the reader's position (a view into the mapping).
QByteArray TPkgMgr::RecordBytes(size_t AFrom) const {
    return QByteArray::fromRawData(FMapped + AFrom, qsizetype(FReader->Position() - AFrom));
}

QString TPkgMgr::ReadFileHeader() {
    QString sig;
    try {
        sig = FReader->ReadText();
    } catch (const EvqStreamError&) {
        WrongFormat();
    }
    if (sig != Signature)
        WrongFormat();
    const int64_t version = FReader->ReadInteger();
    if (version > FormatVersion)
        throw EvqError("File format not supported. Please upgrade to latest software version.");
    if (version < 1)
        WrongFormat();
    return FReader->ReadText();
}

void TPkgMgr::ReadEndOfStream() {
    if (FReader->ReadTagByte() != pkEndMarker)
        WrongFormat();
}

// A count of items that each take at least AMinItemSize bytes: refused before any loop when the
// bytes left cannot hold them.
int TPkgMgr::ReadCount(size_t AMinItemSize) {
    const int64_t n = FReader->ReadInteger();
    if (n < 0 || uint64_t(n) > FReader->Remaining() / AMinItemSize)
        WrongFormat();
    return int(n);
}

QString TPkgMgr::ReadTagPath() {
    const QString p = FReader->ReadText();
    if (p.size() > MaxTagPathLength || p.count(QLatin1Char('.')) >= MaxTagLevels)
        WrongFormat();
    return p;
}

bool TPkgMgr::ReadBoolean() {
    const uint8_t tag = FReader->ReadTagByte();
    if (tag != pkTrue && tag != pkFalse)
        WrongFormat();
    return tag == pkTrue;
}

namespace {

// Resolves a tag path, making the missing tags; the ones made here are marked imported.
TTag::Ptr ResolveImportedTag(TTagMgr& ATags, const QString& APath) {
    TTag::Ptr cur;
    for (const QString& part : APath.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        TTag::Ptr next = ATags.ChildNamed(cur ? cur->Key() : 0, part);
        if (!next) {
            next = ATags.CreateTag(cur.get(), part);
            next->SetTagAttr(next->TagAttr() | taImported);
        }
        cur = next;
    }
    return cur;
}

// The tag map's paths for the note: its own line, else "*"; null when neither is there.
std::optional<QStringList> MappedPaths(const QStringList& AMap, uint64_t AKey) {
    const QString own = VqUIntToText(AKey);
    std::optional<QString> mine, all;
    for (const QString& line : AMap) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).trimmed();
        if (name == own && !mine)
            mine = line.mid(eq + 1);
        else if (name == QLatin1String("*") && !all)
            all = line.mid(eq + 1);
    }
    if (!mine)
        mine = all;
    if (!mine)
        return std::nullopt;
    QStringList out;
    for (const QString& p : mine->split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty())
            out << p.trimmed();
    return out;
}

// A linked resource follows its outgoing link from the note; a related note either link.
bool JoinsNotes(const TNoteLink& ALink, uint64_t ANote, uint64_t AOther, bool AEitherWay) {
    const bool out = ALink.FromId() == ANote && ALink.ToId() == AOther;
    const bool in = ALink.FromId() == AOther && ALink.ToId() == ANote;
    return out || (AEitherWay && in);
}

bool IsLocalPath(const QString& AAddress) {
    return !AAddress.isEmpty() && !AAddress.startsWith(vqLibraryRefPrefix) &&
           TNote::ProtocolOf(AAddress) == rpFileSystem;
}

} // namespace

void TPkgMgr::ResetImportState() {
    FStaged.clear();
    FStagedTargets.clear();
    FImported.clear();
    FMadeFolders.clear();
    FTagKeys.clear();
    FTakenAuthors.clear();
    FTakenPictures.clear();
    FFolders.clear();
    FLinkEnds.clear();
}

uint64_t TPkgMgr::ImportKBNFile(const QString& APath, const QStringList& ATagMap) {
    OpenForReading(APath);
    ResetImportState();
    uint64_t first = 0;
    try {
        TImportTxn txn(FNotes, FAuthors, FInfra, FGlobal, FLinkEnds);
        ReadFileHeader();
        const int n = ReadCount(2);
        for (int i = 0; i < n; ++i) {
            const uint64_t k = ReadNote(ATagMap);
            if (i == 0)
                first = k;
        }
        ReadEndOfStream();
        // The database is about to name the staged files: their bytes go to the disk first, in
        // one flush for the whole package rather than one per file.
        if (!FStaged.empty() && !VqSyncFileSystem(FStaged.front().Part))
            throw EvqError("The imported files could not be written to the disk");
        txn.Commit();
    } catch (...) {
        CloseReading();
        DiscardStaged();
        ResetImportState();
        throw;
    }
    CloseReading();
    // The database names the files now: put them in place.
    QStringList failed;
    for (const TStaged& s : FStaged) {
        std::error_code ec;
        std::filesystem::rename(s.Part.toStdString(), s.Target.toStdString(), ec);
        if (ec)
            failed << s.Target;
    }
    const std::vector<uint64_t> imported = std::move(FImported);
    ResetImportState();
    for (uint64_t k : imported) {
        TNote::Ptr note = FNotes.Note(k);
        if (!note || !note->IsResource())
            continue;
        // A path on this computer came from someone else's: reading it into the note would
        // publish whatever it names.
        if (IsLocalPath(note->LinkInitialUrl()) || IsLocalPath(note->LinkUrl()))
            continue;
        note->ParseResource(Callbacks);
    }
    if (!failed.isEmpty())
        throw EvqError("The notes were imported, but these files could not be put in place: " +
                       failed.join(QStringLiteral(", ")).toStdString());
    return first;
}

void TPkgMgr::DiscardStaged() {
    for (const TStaged& s : FStaged)
        QFile::remove(s.Part);
    FStaged.clear();
    FStagedTargets.clear();
    for (auto it = FMadeFolders.crbegin(); it != FMadeFolders.crend(); ++it)
        QDir().rmdir(*it);
    FMadeFolders.clear();
}

uint64_t TPkgMgr::ReadNote(const QStringList& ATagMap) {
    return ReadNoteRecord(ATagMap, 0, 0);
}

uint64_t TPkgMgr::ReadNoteRecord(const QStringList& ATagMap, int ALevel, uint64_t AParent) {
    (void)AParent;
    TvqStreamReader& r = *FReader;
    TTagMgr& tags = FNotes.TagMgr();

    // 1. The note, inserted or updated by key.
    uint64_t key;
    TvqDOState state;
    if (!VqReadRecordHead(r, key, state) || IsDeletion(state))
        WrongFormat();
    TNote::Ptr note = FNotes.Note(key);
    // A note made by this record has no links yet (its own come after its tags): nothing to
    // spread its tags along.
    const bool existed = note != nullptr;
    QString ownFile;
    if (!note) {
        note = FNotes.Notes->CreateObjectAs<TNote>(key);
    } else {
        ownFile = note->LibraryFilePath();
        for (int i = 1; i < TNote::ClassInfo().PropCount(); ++i)
            note->EnsureLoaded(i);
        if (note->DOState() != dosInserted)
            note->SetDOState(dosUpdated);
    }
    note->ReadFieldsFromStream(r, true, QStringLiteral("DOCINS"));
    if (note->HasAttrBit(doaDeleted))
        WrongFormat();
    FImported.push_back(key);

    // 2. The type.
    const QString typePath = ReadTagPath();
    auto type = typePath.isEmpty() ? nullptr : ResolveTagPath(typePath);
    note->SetDocType(type ? type->Key() : 0);

    // 3-6. The tags, the primary first.
    const int tagCount = ReadCount(2);
    QStringList paths;
    for (int i = 0; i < tagCount; ++i)
        paths << ReadTagPath();
    if (auto mapped = MappedPaths(ATagMap, key)) {
        paths = *mapped;
        for (const QString& p : paths)
            if (p.size() > MaxTagPathLength || p.count(QLatin1Char('.')) >= MaxTagLevels)
                throw EvqError("Tag path too long: " + p.left(80).toStdString());
    }
    std::vector<TTag::Ptr> noteTags;
    for (const QString& p : paths)
        if (auto tag = ResolveTagPath(p))
            noteTags.push_back(tag);
    if (noteTags.empty())
        noteTags.push_back(tags.TagImported());
    // With propagation, as any tag given to a note: the targets of its fact and part links here
    // get it too. Only a tag the note did not have spreads (a re-import adds nothing), the walk
    // visits each note once, and its file moves belong to this transaction.
    for (const auto& tag : noteTags)
        note->AddTag(existed, tag.get());
    if (auto primary = note->PrimaryNoteTag(); !primary || primary->TagId() != noteTags.front()->Key())
        note->SetPrimaryTag(noteTags.front().get());

    // 7. The creator and its picture. This library's own author record is never taken from a
    // package, nor is a record under another key than the note's creator, nor a picture under
    // another code than the creator's. A record already taken by this import is not taken again.
    size_t from = r.Position();
    auto author = ReadTransient<TAuthor>(r);
    const QByteArray authorBytes = RecordBytes(from);
    bool authorTaken = false;
    if (author && author->Key() == note->CreatorNumber()) {
        if (auto seen = FTakenAuthors.constFind(author->Key());
            seen != FTakenAuthors.cend() && *seen == authorBytes) {
            authorTaken = true;
        } else {
            uint64_t me = 0;
            try {
                me = FAuthors.MyAccount()->Key();
            } catch (const EvqError&) {
            }
            auto local = FAuthors.GetAuthor(author->Key());
            if (author->Key() != me && !(local && local->IsMe())) {
                author->SetAutAttr(author->AutAttr() & ~aaMe);
                InsertOrUpdate<TAuthor>(*FAuthors.Authors(), *author);
                FTakenAuthors.insert(author->Key(), QByteArray(authorBytes.constData(), authorBytes.size()));
                authorTaken = true;
            }
        }
    }
    from = r.Position();
    auto picture = ReadTransient<TDicImg>(r);
    if (picture && authorTaken &&
        picture->ImgCode() == TAuthor::PicturePrefix + VqUIntToText(author->Key())) {
        const QByteArray pictureBytes = RecordBytes(from);
        if (auto seen = FTakenPictures.constFind(picture->ImgCode());
            seen == FTakenPictures.cend() || *seen != pictureBytes) {
            FInfra.SetImageForKey(picture->ImgCode(), picture->Img());
            FTakenPictures.insert(picture->ImgCode(),
                                  QByteArray(pictureBytes.constData(), pictureBytes.size()));
        }
    }

    // 8. Skills travel for the preview only.
    const int skills = ReadCount(4);
    for (int i = 0; i < skills; ++i) {
        ReadTagPath();
        r.ReadInteger();
    }

    // 9. The library file, staged beside its place until the commit.
    if (ReadBoolean()) {
        if (r.PeekTag() != vsBinary)
            throw EvqError("Stream read error");
        size_t len = 0;
        const char* data = r.ReadBlobView(len);
        StageFile(*note, data, len, ownFile);
    }

    // 10-11. Linked resources and related notes, one level deep, each with the link that joins
    // it to this note.
    for (int pass = 0; pass < 2; ++pass) {
        const int count = ReadCount(4);
        if (count > 0 && ALevel > 0)
            WrongFormat();
        for (int i = 0; i < count; ++i) {
            const uint64_t other = ReadNoteRecord(ATagMap, ALevel + 1, key);
            auto link = ReadTransient<TNoteLink>(r);
            if (!link || !JoinsNotes(*link, key, other, pass == 1))
                WrongFormat();
            if (auto old = FNotes.NoteLinks->ItemAs<TNoteLink>(link->Key()))
                FLinkEnds << old->FromId() << old->ToId();
            FLinkEnds << link->FromId() << link->ToId();
            InsertOrUpdate<TNoteLink>(*FNotes.NoteLinks, *link);
        }
    }

    note->IndexDocument();
    return key;
}

TTag::Ptr TPkgMgr::ResolveTagPath(const QString& APath) {
    TTagMgr& tags = FNotes.TagMgr();
    if (auto it = FTagKeys.constFind(APath); it != FTagKeys.cend())
        if (auto tag = tags.Tag(*it); tag && !tag->IsDeleted())
            return tag;
    auto tag = ResolveImportedTag(tags, APath);
    if (tag)
        FTagKeys.insert(APath, tag->Key());
    return tag;
}

namespace {

// Copies ALength bytes of the package at AOffset to the end of AOut: inside the kernel where the
// system can (the package's pages are never mapped in, nor copied through this process), else
// from the mapping, handing its pages back as they are copied.
bool CopyFromPackage(QFile& AIn, const char* AData, qint64 AOffset, size_t ALength, QFile& AOut) {
    size_t done = 0;
#ifdef Q_OS_LINUX
    loff_t in = AOffset;
    while (done < ALength) {
        const ssize_t n = ::copy_file_range(AIn.handle(), &in, AOut.handle(), nullptr,
                                            std::min<size_t>(ALength - done, size_t(1) << 30), 0);
        if (n <= 0)
            break; // not supported between these files (or an error the plain copy will meet)
        done += size_t(n);
    }
    // The plain copy goes on where this one stopped, at the descriptor's offset.
    while (done < ALength) {
        const ssize_t n = ::write(AOut.handle(), AData + done, std::min<size_t>(ALength - done, vqPkgChunk));
        if (n <= 0)
            return false;
        ReleaseMapped(AData + done, size_t(n));
        done += size_t(n);
    }
    return true;
#else
    (void)AIn;
    (void)AOffset;
    while (done < ALength) {
        const qint64 n = AOut.write(AData + done, qint64(std::min<size_t>(ALength - done, vqPkgChunk)));
        if (n <= 0)
            return false;
        ReleaseMapped(AData + done, size_t(n));
        done += size_t(n);
    }
    return AOut.flush();
#endif
}

} // namespace

// Writes an attached file as a ".part" file in the note's library folder, named after the note's
// "kbn:" reference (a plain name, never a path), and points the note at the final name, which
// the file takes after the commit.
void TPkgMgr::StageFile(TNote& ANote, const char* AData, size_t ALength, const QString& AOwnFile) {
    QString name = ANote.LinkUrl();
    if (name.startsWith(vqLibraryRefPrefix))
        name = name.mid(vqLibraryRefPrefix.size());
    if (!IsPlainFileName(name))
        WrongFormat();
    const QString folder = ANote.LibraryFolder();
    if (folder.isEmpty())
        throw EvqError("The library folder is not set");
    if (!FFolders.contains(folder)) {
        if (!QFileInfo(folder).isDir()) {
            QStringList missing;
            for (QString f = folder; !f.isEmpty() && !QFileInfo::exists(f); f = QFileInfo(f).path())
                missing.prepend(f);
            if (!QDir().mkpath(folder))
                throw EvqError("Cannot create the folder " + folder.toStdString());
            FMadeFolders << missing;
        }
        FFolders.insert(folder);
    }
    auto taken = [&](const QString& AName) {
        const QString p = folder + QLatin1Char('/') + AName;
        return FStagedTargets.contains(p) || (p != AOwnFile && QFileInfo::exists(p));
    };
    if (taken(name)) {
        name = VqUniqueFileName(folder, name, ANote.Key());
        for (int i = 2; taken(name); ++i)
            name = QString::number(i) + QLatin1Char('_') + name;
    }
    const QString target = folder + QLatin1Char('/') + name;
    QString part = target + QStringLiteral(".part");
    for (int i = 2; QFileInfo::exists(part); ++i)
        part = target + QLatin1Char('.') + QString::number(i) + QStringLiteral(".part");
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw EvqError("Cannot write the file " + part.toStdString() + ": " + f.errorString().toStdString());
    FStaged.push_back({part, target});
    FStagedTargets.insert(target);
    if (!CopyFromPackage(*FIn, AData, qint64(AData - FMapped), ALength, f))
        throw EvqError("Cannot write the file " + part.toStdString() + ": " + f.errorString().toStdString());
    // Reading the records maps neighbouring pages in as well (fault-around), the files' included:
    // everything read so far goes back, or it adds up over a package of many files.
    const size_t end = size_t(AData - FMapped) + ALength;
    ReleaseMapped(FMapped + FReleased, end - FReleased);
    FReleased = end;
    ANote.SetLinkUrl(vqLibraryRefPrefix + name);
}

void TPkgMgr::ExtractKBNContent(const QString& APath, QString& ADescription, std::vector<TNoteInfo>& AInfos) {
    OpenForReading(APath);
    try {
        ADescription = ReadFileHeader();
        const int n = ReadCount(2);
        for (int i = 0; i < n; ++i)
            ExtractNoteInfos(AInfos);
        ReadEndOfStream();
    } catch (...) {
        CloseReading();
        throw;
    }
    CloseReading();
}

void TPkgMgr::ExtractNoteInfos(std::vector<TNoteInfo>& AInfos) {
    ExtractNoteRecord(AInfos, 0);
}

uint64_t TPkgMgr::ExtractNoteRecord(std::vector<TNoteInfo>& AInfos, int ALevel) {
    TvqStreamReader& r = *FReader;
    auto note = ReadTransient<TNote>(r);
    if (!note || note->HasAttrBit(doaDeleted))
        WrongFormat();
    TNoteInfo info;
    info.NoteKey = note->Key();
    info.NoteTitle = note->DocTitle();
    info.ResType = int32_t(note->ResourceFileType());
    info.ResName = note->DisplayName();
    const QString typePath = ReadTagPath();
    const qsizetype dot = typePath.indexOf(QLatin1Char('.'));
    info.NoteType = dot >= 0 ? typePath.mid(dot + 1) : QString();
    const int tagCount = ReadCount(2);
    QStringList paths;
    for (int i = 0; i < tagCount; ++i)
        paths << ReadTagPath();
    info.Tags = paths.join(QLatin1Char(','));
    if (auto author = ReadTransient<TAuthor>(r))
        info.Author = author->AutName();
    ReadTransient<TDicImg>(r);
    const int skills = ReadCount(4);
    for (int i = 0; i < skills; ++i) {
        ReadTagPath();
        r.ReadInteger();
    }
    info.AttachedFile = ReadBoolean();
    if (info.AttachedFile) {
        if (r.PeekTag() != vsBinary)
            throw EvqError("Stream read error");
        size_t len = 0;
        r.ReadBlobView(len); // skipped: never touched, so never read from the disk
    }
    AInfos.push_back(info);
    for (int pass = 0; pass < 2; ++pass) {
        const int count = ReadCount(4);
        if (count > 0 && ALevel > 0)
            WrongFormat();
        for (int i = 0; i < count; ++i) {
            const uint64_t other = ExtractNoteRecord(AInfos, ALevel + 1);
            auto link = ReadTransient<TNoteLink>(r);
            if (!link || !JoinsNotes(*link, info.NoteKey, other, pass == 1))
                WrongFormat();
        }
    }
    return info.NoteKey;
}
