#include "app/cli/CliLibrary.h"

#include "app/QtPictureScaler.h"
#include "app/cli/CliConfig.h"
#include "app/cli/CliIndexing.h"
#include "app/cli/CliSync.h"
#include "core/AppConfig.h"
#include "sync/BackupMgr.h"
#include "sync/DOFilerClient.h"
#include "sync/SyncMgr.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

TNoteLibraryOptions CliOptions(const TCliContext& ACtx) {
    static TQtPictureScaler pictures;
    TNoteLibraryOptions o = TNoteLibrary::OptionsFor(CliAppConfig(ACtx), &CliLocaleMgr(ACtx));
    o.Thumbnails = &pictures;
    // A restore that a killed process left half done is finished before the databases open.
    TBackupMgr(TBackupPlaces::For(CliAppConfig(ACtx))).RecoverRestore();
    // Keys made on a synchronised device carry its node number, so no two devices draw the same.
    o.DeviceCode = CliSyncMgr(ACtx).KeyDeviceCode();
    o.OnStep = [ACtx](TLibraryStep AStep, TNoteLibrary& ALib) {
        if (AStep == TLibraryStep::Created)
            CliSyncLibraryCreated(ACtx, ALib);
        else if (AStep == TLibraryStep::Completed)
            CliSyncLibraryOpened(ACtx, ALib);
    };
    return o;
}

} // namespace

TCliLibrary::TCliLibrary(const TCliContext& ACtx) : TNoteLibrary(CliOptions(ACtx)), FCtx(ACtx) {}

TCliLibrary::~TCliLibrary() {
    CliSyncLibraryClosing(*this);
}

void TCliLibrary::AfterCommit() {
    if (FIndexAfterCommit)
        CliIndexChanges(FCtx, *this);
}

void CliWaitUntil(const std::function<bool()>& ADone, int ATickMs) {
    // processEvents with a time limit returns at once when nothing is pending, which would spin;
    // waiting for the next event, with a timer as the latest one, does not.
    QTimer tick;
    tick.start(ATickMs);
    while (!ADone())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

int CliGuarded(TCliContext& ACtx, const std::function<int()>& ARun) {
    try {
        return ARun();
    } catch (const std::exception& e) {
        ACtx.Err() << "error: " << QString::fromUtf8(e.what()) << "\n";
        return cliFailed;
    }
}

int CliWithLibrary(TCliContext& ACtx, const std::function<int(TCliLibrary&)>& ABody) {
    return CliGuarded(ACtx, [&] {
        TCliLibrary lib(ACtx);
        return ABody(lib);
    });
}

TNote::Ptr CliExistingNote(TCliContext& ACtx, TCliLibrary& ALib, const QString& AKey) {
    auto n = ALib.Notes().NoteByStringKey(AKey);
    if (!n || n->IsDeleted()) {
        ACtx.Err() << "error: no note " << AKey << "\n";
        return nullptr;
    }
    return n;
}
