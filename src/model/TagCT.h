#pragma once

// TTagMgr ("TagMgr"): the controller of tags. It owns the tag collection, creates the system tags
// at every start, resolves tags lines ("Work.Projects"), filters tags for the tag line and the
// tag tree, and keeps the research tag. Folder moves go through IFileOps.
//
//   TTagMgr tags(&dal, &prefs);               // prefs: IPrefStore ("Tag.ResearchTag", MRU "Tag")
//   tags.SetDocFolder(config.DocFolder());
//   tags.SetRelationships(relMgr); tags.LoadObjects(); tags.CreateDefaultObjects();
//   tags.StartTransaction();
//   TTag* c = tags.EnsureValidTagLine("A.B.C", true).get();
//   tags.SaveTransaction();
//
// Threads: the library's thread only (the user interface's, or the one a tool opened it on);
// other threads reach the model through the message pump and the indexer's adapter.

#include "model/ModelFKIndex.h"
#include "model/ModelSvc.h"
#include "model/ResourceFileTxn.h"
#include "model/TagDO.h"

#include "persistence/BaseCT.h"

class IFileOps;
class TNoteTag;

// What deleting and merging tags needs from the notes, so the tag manager does not reach into
// the note manager: the links that name a tag, and removing one. The note manager implements it
// and registers itself.
class ITagNoteLinks {
public:
    virtual ~ITagNoteLinks() = default;
    // A snapshot of the note-tag links naming the tag, deleted ones included.
    virtual std::vector<std::shared_ptr<TNoteTag>> NoteTagsOfTag(uint64_t ATagKey) = 0;
    virtual void DeleteNoteTag(TNoteTag* ANoteTag) = 0;
};

class TTagMgr : public TBaseCT2 {
public:
    static inline const QString RegistryName = QStringLiteral("TagMgr");
    static inline const QString PrefResearchTag = QStringLiteral("Tag.ResearchTag");
    static inline const QString MRUList = QStringLiteral("Tag");

    // The system tags, in creation order.
    struct TSystemTag {
        const char* Label;
        const char* Parent; // null: a root tag
        const char* Comment;
        uint32_t Color; // vqNoTagColor: none
        bool Hidden;
    };
    static const std::vector<TSystemTag>& SystemTags();

    TTagMgr(TSQLiteDAL* ADAL, IPrefStore* APrefs, IFileOps* AFileOps = nullptr,
            IModelIndexer* AIndexer = nullptr);
    ~TTagMgr() override;

    TTagColl::Ptr Tags;
    TModelFKIndex IdxChilds; // tags by PARENT_ID

    // The documents library folder (the library's bring-up sets the configuration's).
    void SetDocFolder(const QString& AFolder) { FDocFolder = AFolder; }
    const QString& OwnDocFolder() const { return FDocFolder; }
    QString DocFolder() const;
    IFileOps& FileOps() const { return *FFileOps; }
    void SetFileOps(IFileOps* AOps);
    IPrefStore& Prefs() const { return *FPrefs; }
    IModelIndexer& Indexer() const { return *FIndexer; }
    void SetIndexer(IModelIndexer* AIndexer);

    void SetRelationships(const std::shared_ptr<TvqDORelMgr>& ARelMgr) override;
    void LoadObjects() override;
    // Creates the missing system tags in one transaction and commits.
    void CreateDefaultObjects() override;

    TTag::Ptr Tag(uint64_t AKey) const { return Tags->Tag(AKey); }
    TTag::Ptr CreateTag(TTag* AParent, const QString& ALabel);
    TTag::Ptr CreateDefaultTag(TTag* AParent, const QString& ALabel, const QString& AComment);

    // Live root tags, and live children of a tag, in collection order.
    std::vector<TTag::Ptr> RootTagList() const;
    std::vector<TTag::Ptr> ChildList(uint64_t AParentKey) const;
    // The first of them (0: of the roots) whose label, or a system tag's translated label, is
    // ALabel; null when none is.
    TTag::Ptr ChildNamed(uint64_t AParentKey, const QString& ALabel) const;
    TvqDOCollection::Ptr RootTags(TvqGarbageCollector& AGC) const;
    // Children of every live tag by parent key (one pass; for walks over many tags).
    QHash<uint64_t, std::vector<TTag::Ptr>> ChildIndex() const;

    void AllChildsFiltered(TTag* ATag, const QString& ASubstring, int ALevel, QStringList& AList) const;
    // The same walk over a child index that the caller keeps (from ChildIndex) while the tags do
    // not change: the tag line asks at every keystroke, and nothing is allocated here but the
    // listed texts.
    using TChildIndex = QHash<uint64_t, std::vector<TTag::Ptr>>;
    static void AllChildsFiltered(const TChildIndex& AIndex, TTag* ATag, const QString& ASubstring,
                                  int ALevel, QStringList& AList);
    TTag::Ptr EnsureValidTagLine(const QString& ALine, bool ACreate);
    TTag::Ptr FindCommonRootTagLine(const QString& ALine) const;
    static QString FutureTagsLine(const TTag* ATag, const QString& ANewLabel);
    bool KeywordFilter(const QString& AKeywords, TvqDOCollection& AColl) const;
    static QString NormalizeTagName(const QString& AText);
    // Splits a comma-delimited list: "," and blanks separate, double quotes group.
    static QStringList SplitCommaText(const QString& AText);

    TvqDOCollection::Ptr GetMRUCollection(TvqGarbageCollector& AGC) const;
    TTag::Ptr GetResearchTag();
    void SetResearchTag(TTag* ATag);

    // The system tags, looked up once by raw label among system tags.
    TTag::Ptr FindReservedTag(const QString& ALabel);
    TTag::Ptr TagUnclassified() { return FindReservedTag(QStringLiteral("_Unclassified")); }
    TTag::Ptr TagContent() { return FindReservedTag(QStringLiteral("_Content")); }
    TTag::Ptr TagDocType() { return FindReservedTag(QStringLiteral("_Type")); }
    TTag::Ptr TagAutoClassify() { return FindReservedTag(QStringLiteral("_AutoClassified")); }
    TTag::Ptr TagImported() { return FindReservedTag(QStringLiteral("_Imported")); }
    TTag::Ptr TagRecent() { return FindReservedTag(QStringLiteral("_Recent")); }
    TTag::Ptr TagTODO() { return FindReservedTag(QStringLiteral("_ToDo")); }
    TTag::Ptr TagFavorites() { return FindReservedTag(QStringLiteral("_Favorites")); }
    TTag::Ptr TagContentOf(const QString& ALabel);

    // Asks the indexer to rebuild every tag marked IndexNeeded.
    void IndexTagsAtStartup();
    // The tags' start-up indexing is queued by the note manager's, after the notes, since a tag is
    // computed from its notes' statistics.
    void AtStartup() override {}
    int ObjectCount() const override;

    // Removes the tag from every note, then deletes it. Checks first: a tag with children or a
    // system tag is refused and nothing changes. Its statistics are dropped after the commit.
    void DeleteTag(TTag* ATag);
    // Moves the source's notes and children to the target and deletes the source. Refuses a
    // tag merged into itself (or into one of its descendants).
    void MergeTags(TTag* ATarget, TTag* ASource);

    // Index requests wait for the commit of the transaction that caused them (a rollback forgets
    // them), so statistics are never dropped for objects that stay.
    void RequestRebuildTag(uint64_t ATagKey);
    void RequestDropTag(uint64_t ATagKey);
    void RequestDropNote(uint64_t ANoteKey);
    void RequestQueueNote(uint64_t ANoteKey);
    void FlushIndexRequests();
    void ForgetIndexRequests() { FPending.clear(); }

    void SaveTransaction(TvqDOCollection* ACollection = nullptr) override;
    void RollbackTransaction() override;
    bool HasTransactionRecords() const override;
    void WriteTransactionRecords() override;
    // The file actions of the open transaction (tag folders, note files), journaled beside the
    // database; the note manager's transactions share them.
    TResourceFileTxn& FileTxn() { return FFileTxn; }
    // Finishes or undoes the file actions of transactions a crash interrupted.
    void RecoverFileJournals();
    void PruneFileTokens();

    // Set by the note manager: the notes a tag operation changes.
    void SetNoteLinks(ITagNoteLinks* ALinks) { FNoteLinks = ALinks; }
    ITagNoteLinks* NoteLinks() const { return FNoteLinks; }

private:
    IPrefStore* FPrefs;
    IFileOps* FFileOps;
    TResourceFileTxn FFileTxn;
    IModelIndexer* FIndexer;
    IModelIndexer FNoIndexer;
    QString FDocFolder;
    uint64_t FResearchTag = 0;
    bool FResearchTagRead = false;
    QHash<QString, uint64_t> FReserved;
    ITagNoteLinks* FNoteLinks = nullptr;
    enum TRequestKind { rkRebuildTag, rkDropTag, rkDropNote, rkQueueNote };
    std::vector<std::pair<TRequestKind, uint64_t>> FPending;
};
