/*
 * Keeps one slot for each TvqWindow value in a fixed array indexed by the enum. Window() calls a
 * slot's factory on first use and appends the id to FMadeOrder. ReleaseServices walks that order
 * forwards, and FreeAll and the destructor destroy windows in reverse. A single installed registry
 * is reached through VqWindows and VqSetWindows.
 */
#include "ui/WindowSlots.h"

#include <QWidget>

namespace {

// In start-up order, the index of each being its enumerator.
const char* const SlotNames[TvqWindowRegistry::SlotCount] = {
    "TagSelect",     "TemplateEdit", "NoteSelect",     "ItemSelect", "NoteInfo",    "IndexedTerms",
    "Progress",      "Welcome",      "Import",         "Backup",     "LibraryMgmt", "SyncSetup",
    "SuggestedTags", "WebExport",    "LinkTypeSelect", "Diary",
};

// Set only through VqSetWindows; the destructor clears it when it points at the registry being
// destroyed.
TvqWindowRegistry* GRegistry = nullptr;

std::size_t Index(TvqWindow AId) {
    return static_cast<std::size_t>(AId);
}

} // namespace

TvqWindowRegistry::TvqWindowRegistry() = default;

TvqWindowRegistry::~TvqWindowRegistry() {
    FreeAll();
    if (GRegistry == this)
        GRegistry = nullptr;
}

std::vector<TvqWindow> TvqWindowRegistry::Order() {
    std::vector<TvqWindow> order;
    for (std::size_t i = 0; i < SlotCount; ++i)
        order.push_back(static_cast<TvqWindow>(i));
    return order;
}

QString TvqWindowRegistry::NameOf(TvqWindow AId) {
    return Index(AId) < SlotCount ? QString::fromLatin1(SlotNames[Index(AId)]) : QString();
}

void TvqWindowRegistry::SetFactory(TvqWindow AId, TFactory AFactory) {
    // Unlike the other accessors, an out-of-range id throws here, from std::array::at, instead of
    // being ignored.
    FSlots.at(Index(AId)).Factory = std::move(AFactory);
}

bool TvqWindowRegistry::HasFactory(TvqWindow AId) const {
    return Index(AId) < SlotCount && FSlots[Index(AId)].Factory != nullptr;
}

QWidget* TvqWindowRegistry::Window(TvqWindow AId) {
    if (Index(AId) >= SlotCount)
        return nullptr;
    TSlot& slot = FSlots[Index(AId)];
    // A factory that returns null leaves the slot empty and unrecorded, so the next call tries the
    // factory again.
    if (!slot.Window && slot.Factory) {
        slot.Window = slot.Factory();
        if (slot.Window) {
            FMadeOrder.push_back(AId);
            if (OnTrace)
                OnTrace(QStringLiteral("make ") + NameOf(AId));
        }
    }
    return slot.Window.get();
}

QWidget* TvqWindowRegistry::Existing(TvqWindow AId) const {
    return Index(AId) < SlotCount ? FSlots[Index(AId)].Window.get() : nullptr;
}

void TvqWindowRegistry::CreateAll() {
    for (TvqWindow id : Order())
        Window(id);
}

void TvqWindowRegistry::ReleaseServices() {
    // Only windows actually made are visited, in the order they were made; windows that are not
    // IvqServiceHolder are skipped.
    for (TvqWindow id : FMadeOrder)
        if (auto* holder = dynamic_cast<IvqServiceHolder*>(FSlots[Index(id)].Window.get()))
            holder->ReleaseServices();
}

void TvqWindowRegistry::FreeAll() {
    // Pops from the back so the window made last is destroyed first. Factories stay, so a later
    // Window() call builds the window again.
    while (!FMadeOrder.empty()) {
        const TvqWindow id = FMadeOrder.back();
        FMadeOrder.pop_back();
        FSlots[Index(id)].Window.reset();
    }
}

TvqWindowRegistry* VqWindows() {
    return GRegistry;
}

// Returns the previous registry so the caller can put it back.
TvqWindowRegistry* VqSetWindows(TvqWindowRegistry* ARegistry) {
    TvqWindowRegistry* previous = GRegistry;
    GRegistry = ARegistry;
    return previous;
}
