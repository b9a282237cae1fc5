/*
 * Carries out the result list's note actions and drops against the note manager, with
 * IResultActionsHost supplying the selection, the questions and the window updates. State and
 * States derive each action's visibility and enabled flag through StateOf, from the current live
 * note and the target keys. Execute checks that state again before dispatching. Each action takes
 * its keys first, asks its question, looks the notes up again, and runs its changes through
 * Committed in one transaction. It then refreshes the affected rows through TResultListModel and
 * the affected tag nodes through the host.
 */
#include "ui/vm/ResultActionsVM.h"

#include "core/Exception.h"
#include "core/LocaleMgr.h"
#include "model/NoteCT.h"
#include "model/NoteLinkDO.h"
#include "model/TagCT.h"
#include "persistence/BaseCT.h"
#include "ui/vm/MultiCastEvent.h"
#include "ui/vm/ResultListModel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <unordered_set>

namespace {

// Stops the progress window however the work ends.
class TProgressScope {
public:
    // The progress window is started only when AOn is set. The destructor stops it, so an
    // exception thrown mid-import still closes the window as it leaves the transaction's lambda.
    TProgressScope(IResultActionsHost& AHost, bool AOn, int AMax, const QString& AFormat)
        : FHost(AHost), FOn(AOn) {
        if (FOn)
            FHost.StartProgress(AMax, AFormat);
    }
    ~TProgressScope() {
        if (FOn)
            FHost.StopProgress();
    }
    void Step() {
        if (FOn)
            FHost.StepProgress();
    }

private:
    IResultActionsHost& FHost;
    bool FOn;
};

} // namespace

TResultActionsVM::TResultActionsVM(IResultActionsHost& AHost, TNoteMgr& ANotes, TBaseCT2* AInfra,
                                   TResultListModel& AResults)
    : FHost(AHost), FNotes(ANotes), FInfra(AInfra), FResults(AResults) {}

QString TResultActionsVM::Caption(TResultAction AAction) {
    switch (AAction) {
    case raDelete:
        return QStringLiteral("Delete");
    case raEdit:
        return QStringLiteral("Edit");
    case raAddTag:
        return QStringLiteral("Add a tag");
    case raRemoveTag:
        return QStringLiteral("Remove a tag");
    case raAddFavorite:
        return QStringLiteral("Add to favorites");
    case raRemoveFavorite:
        return QStringLiteral("Remove from favorites");
    case raResearchNote:
        return QStringLiteral("Set as research note");
    case raSaveAs:
        return QStringLiteral("Save as");
    // raCount is the bound of the enum, not an action: it gets an empty caption.
    case raCount:
        break;
    }
    return {};
}

// --- lookups -------------------------------------------------------------------------------------

TNote::Ptr TResultActionsVM::LiveNote(uint64_t AKey) const {
    // Key 0 is the host's "no note", so no lookup is made.
    if (AKey == 0)
        return nullptr;
    TNote::Ptr note = FNotes.Note(AKey);
    // A note the manager still knows but that is marked deleted counts as absent for every action.
    return note && !note->IsDeleted() ? note : nullptr;
}

TTag::Ptr TResultActionsVM::LiveTag(uint64_t AKey) const {
    // Tags follow the same rule: key 0 or a tag that is not live gives null.
    if (AKey == 0)
        return nullptr;
    TTag::Ptr tag = FNotes.TagMgr().Tag(AKey);
    return tag && tag->IsLive() ? tag : nullptr;
}

std::vector<uint64_t> TResultActionsVM::TargetKeys() const {
    std::vector<uint64_t> keys = FHost.SelectedKeys();
    // A multi-note action falls back to the current row when nothing is selected. With neither,
    // the list is empty and raAddTag and raRemoveTag are disabled.
    if (keys.empty())
        if (const uint64_t current = FHost.CurrentKey())
            keys.push_back(current);
    return keys;
}

std::vector<TNote::Ptr> TResultActionsVM::LiveNotes(const std::vector<uint64_t>& AKeys) const {
    std::vector<TNote::Ptr> notes;
    notes.reserve(AKeys.size());
    std::unordered_set<uint64_t> seen;
    // Duplicate keys keep their first place and deleted notes drop out: keys {4, 2, 4} with note 4
    // deleted give just note 2.
    for (uint64_t k : AKeys)
        if (seen.insert(k).second)
            if (TNote::Ptr n = LiveNote(k))
                notes.push_back(std::move(n));
    return notes;
}

TTag::Ptr TResultActionsVM::FavoritesTag() const {
    // A missing or dead favourites tag disables both favourite actions.
    TTag::Ptr tag = FNotes.TagMgr().TagFavorites();
    return tag && tag->IsLive() ? tag : nullptr;
}

void TResultActionsVM::RefreshRows(const std::vector<uint64_t>& AKeys) {
    FResults.RefreshNodes(AKeys);
}

bool TResultActionsVM::Committed(const std::function<void()>& AChange) {
    try {
        // Commit is reached only when AChange returns. An exception leaves the transaction
        // uncommitted, is shown by the host and turns into false instead of propagating; only
        // std::exception is caught.
        TvqCTTransaction txn(FNotes);
        AChange();
        txn.Commit();
        return true;
    } catch (const std::exception& e) {
        FHost.ShowException(e);
        return false;
    }
}

void TResultActionsVM::RefreshTagNodes(std::vector<uint64_t> ATagKeys) {
    std::sort(ATagKeys.begin(), ATagKeys.end());
    // Sorted and deduplicated, so {7, 3, 7} refreshes node 3 and then node 7, each once.
    ATagKeys.erase(std::unique(ATagKeys.begin(), ATagKeys.end()), ATagKeys.end());
    for (uint64_t k : ATagKeys)
        FHost.RefreshTagNode(k);
}

// --- availability --------------------------------------------------------------------------------

TResultActionsVM::TState TResultActionsVM::State(TResultAction AAction) const {
    // Reads the current note and the selection from the host on each call; States reads them once
    // for all actions.
    return StateOf(AAction, LiveNote(FHost.CurrentKey()), TargetKeys());
}

TResultActionsVM::TState TResultActionsVM::StateOf(TResultAction AAction, const TNote::Ptr& ACurrent,
                                                   const std::vector<uint64_t>& ATargets) const {
    // Defaults are visible and disabled, so a case that sets nothing leaves the action greyed.
    TState s;
    const TNote::Ptr& current = ACurrent;
    switch (AAction) {
    case raDelete: {
        // Delete also needs a live current note, besides a deletable note among the targets.
        if (!current)
            break;
        // Enabled when anything of the selection may go: system notes are never deleted.
        for (uint64_t k : ATargets)
            if (const TNote::Ptr n = LiveNote(k); n && !n->IsSystem()) {
                s.Enabled = true;
                break;
            }
        break;
    }
    case raEdit:
        s.Enabled = current != nullptr;
        break;
    case raAddTag:
    case raRemoveTag:
        // Enabled on the keys alone; whether they are still live is checked when the action runs.
        s.Enabled = !ATargets.empty();
        break;
    case raAddFavorite:
    case raRemoveFavorite: {
        const TTag::Ptr fav = FavoritesTag();
        const bool carries = current && fav && current->HasTag(fav->Key());
        // Exactly one of the two shows. If the current note carries the tag, carries is true:
        // raAddFavorite gives (true) != true, hidden, and raRemoveFavorite shows. Without a
        // current note or favourites tag, add shows disabled and remove is hidden.
        s.Visible = (AAction == raAddFavorite) != carries;
        s.Enabled = current && fav;
        break;
    }
    case raResearchNote:
        // A resource note cannot become the research note; SetResearchNote checks this again.
        s.Enabled = current && !current->IsResource();
        break;
    case raSaveAs:
        s.Visible = FExporter != nullptr;
        s.Enabled = s.Visible && current;
        break;
    case raCount:
        s.Visible = false;
        break;
    }
    return s;
}

std::array<TResultActionsVM::TState, raCount> TResultActionsVM::States() const {
    // The selection is read once for all of them: a large one is not cheap to list.
    const TNote::Ptr current = LiveNote(FHost.CurrentKey());
    const std::vector<uint64_t> targets = TargetKeys();
    std::array<TState, raCount> states;
    // Walks the enum values 0 to raCount - 1 in order, so the array is indexed by TResultAction.
    for (int a = 0; a < raCount; ++a)
        states[size_t(a)] = StateOf(TResultAction(a), current, targets);
    return states;
}

void TResultActionsVM::Execute(TResultAction AAction) {
    const TState s = State(AAction);
    // Repeating the check here means a shortcut or a stale menu cannot run a hidden or disabled
    // action.
    if (!s.Visible || !s.Enabled)
        return;
    switch (AAction) {
    case raDelete:
        Delete();
        break;
    case raEdit:
        Edit();
        break;
    case raAddTag:
        AddTag();
        break;
    case raRemoveTag:
        RemoveTag();
        break;
    case raAddFavorite:
        SetFavorite(true);
        break;
    case raRemoveFavorite:
        SetFavorite(false);
        break;
    case raResearchNote:
        SetResearchNote();
        break;
    case raSaveAs:
        SaveAs();
        break;
    case raCount:
        break;
    }
}

// --- the actions ---------------------------------------------------------------------------------

void TResultActionsVM::Delete() {
    // Every selected note is checked, not the current one alone: a system note among them stays,
    // and is neither counted nor deleted.
    std::vector<uint64_t> keys;
    // Ends as the name of the last deletable note. It is used only when there is exactly one.
    QString name;
    for (const TNote::Ptr& n : LiveNotes(TargetKeys()))
        if (!n->IsSystem()) {
            keys.push_back(n->Key());
            name = n->DisplayName();
        }
    if (keys.empty())
        return;
    // One note is named through %s; several are counted through %d.
    const bool asked = keys.size() == 1
                           ? FHost.AskConfirm(QStringLiteral("Delete %s ?"), name)
                           : FHost.AskConfirm(QStringLiteral("Delete %d notes?"), int(keys.size()));
    if (!asked)
        return;
    // The question ran a nested event loop: notes deleted meanwhile are skipped.
    const std::vector<TNote::Ptr> notes = LiveNotes(keys);
    if (notes.empty())
        return;
    std::vector<uint64_t> deleted;
    deleted.reserve(notes.size());
    const bool done = Committed([&] {
        for (const TNote::Ptr& n : notes) {
            if (n->IsDeleted()) // gone with an earlier one (a template's part, say)
                continue;
            FNotes.DeleteNote(n.get());
            // Collects only the notes deleted here, which excludes those skipped as already
            // deleted.
            deleted.push_back(n->Key());
        }
    });
    if (!done) {
        // Rolled back: the rows show the notes as they are again.
        RefreshRows(keys);
        return;
    }
    // The current key is read before RemoveResults resets the model and with it the list's rows.
    const uint64_t current = FHost.CurrentKey();
    const bool currentGone = std::find(deleted.begin(), deleted.end(), current) != deleted.end();
    // Only the notes deleted here lose their rows; for the others the state stays as it was.
    FResults.RemoveResults(deleted);
    if (currentGone)
        FHost.ResultChanged(0);
}

void TResultActionsVM::Edit() {
    // Opens the current note only, whatever the selection.
    if (const TNote::Ptr note = LiveNote(FHost.CurrentKey()))
        FHost.OpenNote(note->Key());
}

void TResultActionsVM::AddTag() {
    const std::vector<uint64_t> keys = TargetKeys();
    if (keys.empty())
        return;
    // The chosen tag and the target notes are both looked up again after the selector closes,
    // since its event loop may have deleted either.
    const TTag::Ptr chosen = FHost.AskTag();
    if (!chosen)
        return;
    const TTag::Ptr tag = LiveTag(chosen->Key());
    const std::vector<TNote::Ptr> notes = LiveNotes(keys);
    if (!tag || notes.empty())
        return;
    int changed = 0;
    const bool done = Committed([&] {
        for (const TNote::Ptr& n : notes)
            if (!n->HasTag(tag->Key())) {
                // Notes that already carry the tag are skipped and not counted.
                n->AddTag(true, tag.get());
                ++changed;
            }
    });
    // Rows are refreshed even on failure, so rolled-back rows show the stored state again.
    RefreshRows(keys);
    if (!done)
        return;
    FHost.RefreshTagNode(tag->Key());
    // "Done" shows only when more than one note changed; a single change is visible in its row.
    if (changed > 1)
        FHost.ShowInfo(t(QStringLiteral("Done")));
}

void TResultActionsVM::RemoveTag() {
    const std::vector<uint64_t> keys = TargetKeys();
    const std::vector<TNote::Ptr> before = LiveNotes(keys);
    if (before.empty())
        return;
    std::vector<TvqDataObjectPtr> items;
    // Offers the distinct tags of the targets still live at this moment; if they have none, there
    // is nothing to ask.
    for (const TTag::Ptr& tag : FNotes.GetDistinctTags(before))
        items.push_back(tag);
    if (items.empty())
        return;
    const TvqDataObjectPtr chosen = FHost.SelectFromList(items);
    if (!chosen)
        return;
    const TTag::Ptr tag = LiveTag(chosen->Key());
    const std::vector<TNote::Ptr> notes = LiveNotes(keys);
    if (!tag || notes.empty())
        return;
    // The tags that take a note's place when its last one goes change their counts too.
    std::vector<uint64_t> touchedTags{tag->Key()};
    int changed = 0;
    const bool done = Committed([&] {
        for (const TNote::Ptr& n : notes)
            if (n->HasTag(tag->Key())) {
                n->RemoveTag(tag.get());
                ++changed;
                // The primary tag read after the removal is the one now in the note's place.
                // Removing tag 5 from a note whose primary becomes 8 refreshes nodes 5 and 8.
                if (const TTag::Ptr primary = n->PrimaryTag())
                    touchedTags.push_back(primary->Key());
            }
    });
    RefreshRows(keys);
    if (!done)
        return;
    RefreshTagNodes(std::move(touchedTags));
    if (changed > 1)
        FHost.ShowInfo(t(QStringLiteral("Done")));
}

void TResultActionsVM::SetFavorite(bool AOn) {
    const TNote::Ptr note = LiveNote(FHost.CurrentKey());
    const TTag::Ptr fav = FavoritesTag();
    // A note already in the asked state is left alone, so no transaction runs for nothing.
    if (!note || !fav || note->HasTag(fav->Key()) == AOn)
        return;
    // Shown like any other failure: a favourite that silently did not stick looks like a bug.
    Committed([&] {
        if (AOn)
            note->AddTag(false, fav.get());
        else
            note->RemoveTag(fav.get());
    });
    RefreshRows({note->Key()});
    FHost.RefreshTagNode(fav->Key());
}

void TResultActionsVM::SetResearchNote() {
    const TNote::Ptr note = LiveNote(FHost.CurrentKey());
    if (!note || note->IsResource())
        return;
    // Captured before the change so that its row, which TypePicture gave the research icon, can be
    // refreshed too.
    const TNote::Ptr previous = FNotes.GetResearchNote();
    try {
        // Unlike the other actions, this transaction runs on FInfra when one is given, and on the
        // note manager itself otherwise.
        TvqCTTransaction txn(FInfra ? *FInfra : static_cast<TBaseCT2&>(FNotes));
        FNotes.SetResearchNote(note.get());
        txn.Commit();
    } catch (const std::exception& e) {
        FHost.ShowException(e);
        return;
    }
    std::vector<uint64_t> rows{note->Key()};
    // Setting the same note again refreshes one row only.
    if (previous && previous->Key() != note->Key())
        rows.push_back(previous->Key());
    RefreshRows(rows);
}

QString TResultActionsVM::SaveAsFileName(const QString& ADisplayText, uint64_t AKey) {
    QString n = ADisplayText;
    for (const QChar c : {u'"', u'\'', u'*', u'?', u','})
        n.remove(c);
    n.replace(u'/', u'-').replace(u'\\', u'-').replace(u':', u'_');
    // A title made only of removed characters would propose ".kbn", a hidden file without a name.
    if (n.trimmed().isEmpty())
        n = QString::number(AKey);
    return n + QStringLiteral(".kbn");
}

void TResultActionsVM::SaveAs() {
    if (!FExporter)
        return;
    // The key is taken before the file dialog, and the note is looked up again after it, since the
    // dialog runs a nested event loop.
    const TNote::Ptr before = LiveNote(FHost.CurrentKey());
    if (!before)
        return;
    const uint64_t key = before->Key();
    const QString path =
        FHost.AskSaveFileName(t(QStringLiteral("Save as")), SaveAsFileName(before->DisplayName(), key),
                              t(QStringLiteral("Note packages")) + QStringLiteral(" (*.kbn)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    const TNote::Ptr note = LiveNote(key);
    if (!note)
        return;
    // The note with all its parts: a package of a parted note without them would be a shell.
    std::vector<uint64_t> keys{key};
    try {
        // keys starts with the note's own key, so the package's title note comes first, as
        // ExportNotes expects. AddAllPartsR is given that same vector.
        note->AddAllPartsR(keys);
        FExporter->ExportNotes(note->DisplayName(), keys, path, SaveAsOptions);
    } catch (const std::exception& e) {
        FHost.ShowException(e);
        return;
    }
    // An invalid QVariant means the question takes no argument.
    if (FHost.AskConfirm(QStringLiteral("Open the target directory?"), QVariant()))
        FHost.OpenFolder(QFileInfo(path).absolutePath());
}

// --- drops ---------------------------------------------------------------------------------------

bool TResultActionsVM::CanDrop() const {
    // The host's current tag key of 0 gives null through LiveTag, so the list refuses drops.
    const TTag::Ptr tag = LiveTag(FHost.CurrentTag());
    return tag && !tag->IsSystemTag();
}

std::vector<uint64_t> TResultActionsVM::Drop(const QStringList& APaths, const QString& AText) {
    if (!CanDrop())
        return {};
    // Read once, so the question, the notes made and the refreshed node all use the same tag.
    const uint64_t tagKey = FHost.CurrentTag();
    // What will be imported is what is counted: folders are left out of both.
    QStringList files;
    for (const QString& p : APaths)
        if (!p.isEmpty() && !QFileInfo(p).isDir())
            files << QDir::cleanPath(p);
    QStringList addresses = files;
    // The text is used only when no paths came at all. A drop of folders alone therefore imports
    // nothing, even with text.
    if (APaths.isEmpty() && !AText.trimmed().isEmpty())
        addresses << AText.trimmed();
    if (addresses.isEmpty())
        return {};
    // Only several files are confirmed; a single file or a text imports at once.
    if (files.size() > 1) {
        const TTag::Ptr tag = LiveTag(tagKey);
        if (!FHost.AskConfirm(QStringLiteral("Import %d facts and link to tag %s ?"),
                              QVariantList{int(files.size()), tag ? tag->DisplayName() : QString()}))
            return {};
        // The tag may have gone while the question was open.
        if (!LiveTag(tagKey))
            return {};
    }
    std::vector<uint64_t> made;
    const bool done = Committed([&] {
        // Progress shows from ProgressFrom addresses on, so a nine-file drop shows none. The scope
        // lives inside the lambda, so a failure also closes the window.
        TProgressScope progress(FHost, addresses.size() >= ProgressFrom, int(addresses.size()),
                                QStringLiteral("Importing file %d on %d..."));
        for (const QString& a : addresses) {
            const TNote::Ptr note = FNotes.CreateNoteRes(a, nullptr, QString(), FCallbacks, nltFact, tagKey);
            // A null result is skipped, and a key the loop already got is listed once.
            if (note && std::find(made.begin(), made.end(), note->Key()) == made.end())
                made.push_back(note->Key());
            progress.Step();
        }
    });
    if (!done)
        return {};
    // New notes come first; a note the address already had is refreshed where it is.
    FResults.RefreshNodes(made);
    // AddResults skips keys already in the list, which RefreshNodes has just updated.
    FResults.AddResults(made, true);
    FHost.RefreshTagNode(tagKey);
    return made;
}

bool TResultActionsVM::CanAssignPrimaryTag(uint64_t ATagKey) const {
    const TTag::Ptr tag = LiveTag(ATagKey);
    return tag && !tag->IsSystemTag();
}

bool TResultActionsVM::AssignPrimaryTag(const std::vector<uint64_t>& ANoteKeys, uint64_t ATagKey) {
    if (!CanAssignPrimaryTag(ATagKey))
        return false;
    // Looked up again to hold the tag object, after CanAssignPrimaryTag checked the same key.
    const TTag::Ptr tag = LiveTag(ATagKey);
    const std::vector<TNote::Ptr> notes = LiveNotes(ANoteKeys);
    if (!tag || notes.empty())
        return false;
    // The tag a note leaves (its former primary one) loses it from its count.
    std::vector<uint64_t> touchedTags{tag->Key()};
    const bool done = Committed([&] {
        for (const TNote::Ptr& n : notes) {
            // The old primary is read before assigning. Notes whose primaries are 3 and 3, dropped
            // on tag 9, refresh nodes 9 and 3, each once.
            if (const TTag::Ptr old = n->PrimaryTag())
                touchedTags.push_back(old->Key());
            n->AssignPrimaryTag(tag.get());
        }
    });
    if (!done) {
        // On failure the rows show the stored state again and the tag nodes are left as they are.
        RefreshRows(ANoteKeys);
        return false;
    }
    RefreshTagNodes(std::move(touchedTags));
    RefreshRows(ANoteKeys);
    // The event is raised only for the notes still live after the commit.
    for (const TNote::Ptr& n : notes)
        if (!n->IsDeleted())
            VqNoteUpdatedEvent().NotifySubscribers(*n);
    return true;
}
