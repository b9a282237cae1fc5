#pragma once

// What the main window asks of the view it hosts under each view button. The window keeps the
// current tag and note and hands them to the view it shows; the view gives back what the window
// needs of it (its navigation history, the key a document would take). Every method has a
// harmless default, so a view implements only what it has: a view that is not built yet is an
// empty page that ignores them all.
//
//   class TfShareView : public QWidget, public IvqMainView {
//       void ShowWith(TTag* ATag, TNote* ANote, bool ARefresh) override { ... }
//       void Leave() override { SaveSettings(); }
//   };

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class TNote;
class TTag;

class IvqMainView {
public:
    virtual ~IvqMainView() = default;

    // The view becomes the one shown, with the window's current tag and note (either may be
    // null). ARefresh: the view reloads what it shows rather than keeping its state.
    virtual void ShowWith(TTag* ATag, TNote* ANote, bool ARefresh) {
        (void)ATag, (void)ANote, (void)ARefresh;
    }
    // The view is left (another is shown, the window closes, the program ends): it saves its
    // settings or its note.
    virtual void Leave() {}
    // The program's services are about to go while the windows stay: the view lets go of them
    // (a search it started is cancelled) and uses none from then on.
    virtual void ReleaseServices() {}
    // A player of the view (audio, video previews) stops.
    virtual void StopMedia() {}
    // The keyboard focus goes to the view's main control (the editor of the note view).
    virtual void TakeFocus() {}
    // A key the main window does not handle; true when the view used it.
    virtual bool RouteDocumentKey(int AKey, int AModifiers) { return (void)AKey, (void)AModifiers, false; }
    // The back and forward history of the view: the position in it and its length.
    virtual int HistoryPosition() const { return 0; }
    virtual int HistoryCount() const { return 0; }
    virtual void NavigatePrev() {}
    virtual void NavigateNext() {}
    // The tag tree was changed by another view: a view that shows it reloads it.
    virtual void ReloadTagTree() {}
    // The current note's information changed (its banner).
    virtual void NoteInfoChanged() {}
    // A note was indexed or parsed in the background while the view is shown.
    virtual void NoteIndexed(uint64_t ANoteKey) { (void)ANoteKey; }

    // The search view's part: a query to run, a tag to browse, a result list to show (note key
    // and score), a note of the list changed or added.
    virtual void Search(const QString& AQuery) { (void)AQuery; }
    virtual void QueryTag(TTag* ATag) { (void)ATag; }
    virtual void SetResultList(const std::vector<std::pair<uint64_t, float>>& AList) { (void)AList; }
    virtual void ResultNoteChanged(uint64_t ANoteKey, bool AAdd) { (void)ANoteKey, (void)AAdd; }
    // The note view's part: the link of the current note to that note is selected.
    virtual void SelectLinkTo(uint64_t ANoteKey) { (void)ANoteKey; }
    // The share view's part: a package file to import.
    virtual void ImportPackage(const QString& APath) { (void)APath; }
};

// A view that shows one note (the note view, the note information view): what the note's
// completion callbacks reach.
class IFormElement {
public:
    virtual ~IFormElement() = default;
    // The key of the note shown, 0 for none.
    virtual uint64_t ElementNoteKey() const = 0;
    // The note shown was changed in the background: the view shows its new state.
    virtual void ElementRefresh() = 0;
};
