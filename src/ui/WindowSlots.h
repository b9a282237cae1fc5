#pragma once

// The program's secondary windows, as slots of one registry kept beside the main window.
//
// A slot has a fixed name and a fixed place in the start-up order; it holds a factory and makes
// its window the first time someone asks for it, so start-up only pays for the main window. A
// slot whose window is not built yet has no factory: Window() gives null and callers check.
// The registry owns the windows; FreeAll destroys them (last made first) with the main window,
// before the controllers they show.
//
//   registry.SetFactory(TvqWindow::Welcome, [&] { return std::make_unique<TfWelcome>(prefs, opener); });
//   if (auto* welcome = registry.Window(TvqWindow::Welcome))
//       welcome->show();

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

// A secondary window that holds services (a search runner): it lets go of them before the services
// are freed, which happens before the windows are.
class IvqServiceHolder {
public:
    virtual ~IvqServiceHolder() = default;
    virtual void ReleaseServices() = 0;
};

enum class TvqWindow {
    TagSelect,
    TemplateEdit,
    NoteSelect,
    ItemSelect,
    NoteInfo,
    IndexedTerms,
    Progress,
    Welcome,
    Import,
    Backup,
    LibraryMgmt,
    SyncSetup,
    SuggestedTags,
    WebExport,
    LinkTypeSelect,
    Diary,
    Count
};

class TvqWindowRegistry {
public:
    using TFactory = std::function<std::unique_ptr<QWidget>()>;
    static constexpr std::size_t SlotCount = static_cast<std::size_t>(TvqWindow::Count);

    TvqWindowRegistry();
    ~TvqWindowRegistry();
    TvqWindowRegistry(const TvqWindowRegistry&) = delete;
    TvqWindowRegistry& operator=(const TvqWindowRegistry&) = delete;

    // The slots in start-up order.
    static std::vector<TvqWindow> Order();
    static QString NameOf(TvqWindow AId);

    void SetFactory(TvqWindow AId, TFactory AFactory);
    bool HasFactory(TvqWindow AId) const;
    // The slot's window, made now if it was not yet; null for an empty slot.
    QWidget* Window(TvqWindow AId);
    template <class T>
    T* As(TvqWindow AId) {
        return dynamic_cast<T*>(Window(AId));
    }
    // The window when it was made already, else null (nothing is made).
    QWidget* Existing(TvqWindow AId) const;
    // Makes every window that has a factory (an eager start, to compare with the lazy one).
    void CreateAll();
    // Every window made so far that holds services lets go of them.
    void ReleaseServices();
    // Destroys the windows, the last made first; the factories stay.
    void FreeAll();
    // "make <name>" each time a window is made.
    std::function<void(const QString&)> OnTrace;

private:
    struct TSlot {
        TFactory Factory;
        std::unique_ptr<QWidget> Window;
    };
    std::array<TSlot, SlotCount> FSlots;
    std::vector<TvqWindow> FMadeOrder;
};

// The program's registry (null when none is installed): views that open a secondary window look
// it up here.
TvqWindowRegistry* VqWindows();
TvqWindowRegistry* VqSetWindows(TvqWindowRegistry* ARegistry);
