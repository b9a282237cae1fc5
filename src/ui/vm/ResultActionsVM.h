#pragma once

// TResultActionsVM: what the user does to the notes a search found, without the widgets: delete
// one or many, open, add or remove a tag on many at once, favourites, the research note, save as
// a package; files or a text dropped on the list become resources of the current tag; notes
// dropped on a tag get it as their primary tag. The result list (TfDocResults) implements
// IResultActionsHost and forwards its menu, keys and drops here.
//
//   TResultActionsVM actions(host, notes, &infra, results);
//   actions.SetExporter(&exporter);             // "Save as" shows only with one
//   if (actions.State(raDelete).Enabled) actions.Execute(raDelete);
//
// Every change runs in one note-manager transaction: a failure rolls it all back and is shown.
// Questions are modal and run a nested event loop, in which search results, background parses
// and other views go on: the keys are taken before asking and the notes looked up again after,
// skipping those deleted meanwhile.

#include "model/NoteDO.h"
#include "model/ResourceSvc.h"
#include "model/TagDO.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

class TBaseCT2;
class TNoteMgr;
class TResultListModel;

enum TResultAction {
    raDelete,
    raEdit,
    raAddTag,
    raRemoveTag,
    raAddFavorite,
    raRemoveFavorite,
    raResearchNote,
    raSaveAs,
    raCount
};

// Writes notes into a package file; the program's writes ".kbn" packages.
class IvqNoteExporter {
public:
    virtual ~IvqNoteExporter() = default;
    // The notes (the first is the package's title note) into APath with the export options
    // (files, related notes). Raises on failure, leaving no file at APath.
    virtual void ExportNotes(const QString& ATitle, const std::vector<uint64_t>& AKeys, const QString& APath,
                             uint32_t AOptions) = 0;
};

// What the presenter asks of the result list and its window.
class IResultActionsHost {
public:
    virtual ~IResultActionsHost() = default;
    // The selected rows' notes in list order, and the current row's (0: none).
    virtual std::vector<uint64_t> SelectedKeys() const = 0;
    virtual uint64_t CurrentKey() const = 0;
    // The main window's current tag (0: none).
    virtual uint64_t CurrentTag() const = 0;

    // Yes or No to the question: an untranslated format and its arguments: none (invalid), a
    // text, a number, or a list of them in their order.
    virtual bool AskConfirm(const QString& AFormat, const QVariant& AArg) = 0;
    virtual void ShowException(const std::exception& AError) = 0;
    virtual void ShowInfo(const QString& AText) = 0;
    // One of the objects by display name; null when cancelled.
    virtual TvqDataObjectPtr SelectFromList(const std::vector<TvqDataObjectPtr>& AItems) = 0;
    // The tag selector over the whole tree; null when cancelled.
    virtual TTag::Ptr AskTag() = 0;
    // A file to save to; empty when cancelled.
    virtual QString AskSaveFileName(const QString& ACaption, const QString& ADefaultName,
                                    const QString& AFilter) = 0;

    // The host's double-click handler: the note opened.
    virtual void OpenNote(uint64_t AKey) = 0;
    // The current note changed (0: none): the list's row and the host's result-changed callback.
    virtual void ResultChanged(uint64_t AKey) = 0;
    // The tag's node in the tag tree shows its text and count again.
    virtual void RefreshTagNode(uint64_t ATagKey) = 0;
    // The folder opened in the desktop's file manager.
    virtual void OpenFolder(const QString& APath) = 0;
    // The progress window for long work: counted with AFormat ("... %d on %d...").
    virtual void StartProgress(int AMax, const QString& AFormat) = 0;
    virtual void StepProgress() = 0;
    virtual void StopProgress() = 0;
};

class TResultActionsVM {
public:
    // From this many dropped files on, the import shows its progress.
    static constexpr int ProgressFrom = 10;
    // The options of "Save as": library files and related notes go with the note.
    static constexpr uint32_t SaveAsOptions = 5;

    struct TState {
        bool Visible = true;
        bool Enabled = false;
    };

    // AInfra: the controller whose transaction saves the research note (null: the note manager's).
    TResultActionsVM(IResultActionsHost& AHost, TNoteMgr& ANotes, TBaseCT2* AInfra,
                     TResultListModel& AResults);

    // Null hides "Save as".
    void SetExporter(IvqNoteExporter* AExporter) { FExporter = AExporter; }
    // Handed to the parser and the indexer with each resource made from a drop.
    void SetResourceCallbacks(const TResourceCallbacks& ACallbacks) { FCallbacks = ACallbacks; }

    // The menu caption of an action (untranslated).
    static QString Caption(TResultAction AAction);
    // Whether the action shows and may run now, from the selection and the current note.
    TState State(TResultAction AAction) const;
    std::array<TState, raCount> States() const;
    // Runs the action when it may run; nothing otherwise.
    void Execute(TResultAction AAction);

    void Delete();
    void Edit();
    void AddTag();
    void RemoveTag();
    void SetFavorite(bool AOn);
    void SetResearchNote();
    void SaveAs();

    // The file name "Save as" proposes: the display text without " ' * ? , and with / \ as "-"
    // and : as "_", plus ".kbn"; the note's key when nothing of the text is left.
    static QString SaveAsFileName(const QString& ADisplayText, uint64_t AKey);

    // --- drops on the list
    // Whether the list takes drops now: the current tag is set and is not a system tag.
    bool CanDrop() const;
    // Local paths of the files dropped (folders are skipped), else the text: each becomes a
    // resource note filed under the current tag. The notes made, in drop order (none when the
    // drop was refused, declined, or failed).
    std::vector<uint64_t> Drop(const QStringList& APaths, const QString& AText);

    // --- notes dropped on a tag
    // Whether notes may be dropped on the tag: a live tag that is not a system tag. The system
    // tags are filled by the program itself ("_Recent", "_Favorites", "_Unclassified"...): one
    // made a primary tag would also become the folder of the note's library file.
    bool CanAssignPrimaryTag(uint64_t ATagKey) const;
    // The tag becomes the primary tag of every note (the keys a drag of rows carries, see
    // TResultListModel::NoteKeysMime); the tags' nodes and the rows follow and the note-updated
    // event is raised for each. True when it was done; refused (false) for a system tag.
    bool AssignPrimaryTag(const std::vector<uint64_t>& ANoteKeys, uint64_t ATagKey);

private:
    TNote::Ptr LiveNote(uint64_t AKey) const;
    TTag::Ptr LiveTag(uint64_t AKey) const;
    // What a multi-note action works on: the selected notes, else the current one.
    std::vector<uint64_t> TargetKeys() const;
    // The live notes of the keys, in order.
    std::vector<TNote::Ptr> LiveNotes(const std::vector<uint64_t>& AKeys) const;
    TTag::Ptr FavoritesTag() const;
    TState StateOf(TResultAction AAction, const TNote::Ptr& ACurrent,
                   const std::vector<uint64_t>& ATargets) const;
    // The rows of the notes made again.
    void RefreshRows(const std::vector<uint64_t>& AKeys);
    // Runs AChange in one note-manager transaction; a failure is rolled back, shown, and false.
    bool Committed(const std::function<void()>& AChange);
    // Each tag's node once, whose count the change may have moved.
    void RefreshTagNodes(std::vector<uint64_t> ATagKeys);

    IResultActionsHost& FHost;
    TNoteMgr& FNotes;
    TBaseCT2* FInfra;
    TResultListModel& FResults;
    IvqNoteExporter* FExporter = nullptr;
    TResourceCallbacks FCallbacks;
};
