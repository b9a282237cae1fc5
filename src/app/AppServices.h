#pragma once

// The services and controllers the start-up sequence creates, as slots of one registry.
//
// Each slot has a fixed name and a fixed place in the start-up and shutdown order. A slot is
// empty until a subsystem fills it with a factory (VqInstallAppServices in AppServices.cpp is the
// one place where that happens), so the sequence keeps its order while subsystems arrive one by
// one. The sequence talks to a service only through the small capability interfaces below,
// found with dynamic_cast: a service implements those it has.

#include "spell/SpellChecker.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TBaseCT2;
class TSuperCT;

// Every service of the program.
class IvqAppService {
public:
    virtual ~IvqAppService() = default;
};

// Background workers started once the windows exist (indexer, parsers). Their destructors stop
// their threads before they return.
class IvqStartableService {
public:
    virtual ~IvqStartableService() = default;
    virtual void StartService() = 0;
    // Nothing queued, running or waiting to be saved.
    virtual bool IsIdle() const { return true; }
};

class IvqHintService {
public:
    virtual ~IvqHintService() = default;
    virtual void SetHintsEnabled(bool AValue) = 0;
};

// The spell checker, as the editor also sees it.
using IvqSpellService = IvqSpellChecker;

class IvqBackupService {
public:
    virtual ~IvqBackupService() = default;
    virtual bool PerformRestore(const QString& AArchive) = 0;
};

class IvqSyncService {
public:
    virtual ~IvqSyncService() = default;
    virtual bool IsNodeSynchronized() = 0;
    virtual bool SyncGlobal() = 0;
    virtual bool SyncDeltas() = 0;
    virtual bool HandshakeFailed() = 0;
};

class IvqHotKeyService {
public:
    virtual ~IvqHotKeyService() = default;
    // Pressing the key shows the main window and its grab view.
    virtual bool RegisterHotKeyFormPopup(const QString& AHotKey, QWidget* AForm) = 0;
};

// The index database's controller.
class IvqIndexDBService {
public:
    virtual ~IvqIndexDBService() = default;
    virtual void CreateDefaultDBObjects() = 0;
    virtual void BuildIndexes() = 0;
};

class TvqServiceRegistry {
public:
    using TFactory = std::function<std::unique_ptr<IvqAppService>(TSuperCT&)>;

    // Slot names, in creation order. Freed in FreeOrder().
    static const std::vector<QString>& SlotNames();
    static const std::vector<QString>& FreeOrder();

    TvqServiceRegistry();
    ~TvqServiceRegistry();

    // Raises for a name that is no slot.
    void SetFactory(const QString& AName, TFactory AFactory);
    bool HasFactory(const QString& AName) const;
    // Creates the service when its slot has a factory; an empty slot stays empty.
    IvqAppService* Create(const QString& AName, TSuperCT& ASuper);
    IvqAppService* Get(const QString& AName) const;
    template <class I>
    I* As(const QString& AName) const {
        return dynamic_cast<I*>(Get(AName));
    }
    void Free(const QString& AName);
    void FreeAll();

private:
    struct TSlot {
        QString Name;
        TFactory Factory;
        std::unique_ptr<IvqAppService> Instance;
    };
    TSlot& Slot(const QString& AName);
    const TSlot* FindSlot(const QString& AName) const;
    std::vector<TSlot> FSlots;
};

// A controller of the main database, in the registry of TSuperCT under its name. The model's
// controllers have no common interface for their start-up work, so each slot says what to call.
struct TvqControllerSlot {
    QString Name;
    std::function<std::unique_ptr<TBaseCT2>(TSuperCT&)> Create;
    std::function<void(TBaseCT2&)> CreateDefaultObjects;
    // Step 9 of the sequence (indexing what changed while the program was closed).
    std::function<void(TBaseCT2&)> AtStartup;
    // The number of live objects, for the main window's status line.
    std::function<int(TBaseCT2&)> ObjectCount;
};

// Fills the slots with the subsystems that exist.
void VqInstallAppServices(TSuperCT& ASuper);
