/*
 * Keeps one property of the data object held by a TvqObjectRef in step with one property of a
 * widget, with the manager owning every binding. A refresh from the object writes the control with
 * its signals blocked. A user event (focus-out, combo activation or button click) runs Intercept,
 * then NotifyControlChanged, which compares values, may refuse the edit, writes the object, runs
 * the save method and then the exit handler. Bindings are dropped when their control or reference
 * is destroyed. While any TBusy is alive, dropped bindings wait in FDropped so the loops below
 * never touch freed memory.
 */
#include "ui/Binding.h"

#include "core/DebugLog.h"
#include "ui/DialogService.h"
#include "ui/vm/DOReflect.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QSignalBlocker>
#include <QWidget>

#include <algorithm>

namespace {

// Process-wide and read through SystemMode(); while true, EditAllowed lets every binding write.
bool GSystemMode = false;
// Looked up by name after each write; when FindMethod finds no method, NotifyControlChanged skips
// the save.
QString GSaveMethodName;
// Set only by the first manager constructed and cleared only by that manager's destructor.
TvqBindManager* GInstance = nullptr;

// Sets a flag for the length of a call, also when an exception passes.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& AFlag) : FFlag(AFlag) { FFlag = true; }
    // Resets to false rather than to the earlier value; the FNotifying checks made before each
    // guard keep guards from nesting.
    ~TFlagGuard() { FFlag = false; }

private:
    bool& FFlag;
};

} // namespace

// --- TvqBinding ---------------------------------------------------------------------------------

TvqBinding::TvqBinding(TvqBindManager& AMgr, TvqObjectRef& ARef, const QString& AObjProp, QWidget* ACtrl,
                       const QString& ACtrlProp, TvqBindOptions AOptions)
    : FCtrl(ACtrl), FCtrlPropName(ACtrlProp), FMgr(AMgr), FRef(&ARef), FObjPropName(AObjProp),
      FSystemProp(std::move(AOptions.SystemProp)), FOnControlChanged(std::move(AOptions.OnControlChanged)),
      FOnInstanceChanged(std::move(AOptions.OnInstanceChanged)),
      FCtrlExitHandler(std::move(AOptions.ExitHandler)) {}

TvqBinding::~TvqBinding() = default;

// Runs first in Adopt, so a bad control or property name raises before the binding joins the
// manager's list.
void TvqBinding::Attach() {
    if (!FCtrl)
        throw EvqError("A binding needs a control");
    const QMetaObject* mo = FCtrl->metaObject();
    // indexOfProperty gives -1 for an unknown name, and the empty default name of Bind also fails
    // here.
    const int i = mo->indexOfProperty(FCtrlPropName.toLatin1().constData());
    if (i < 0)
        throw EvqError("Unknown property " + FCtrlPropName.toStdString() + " of " + mo->className());
    FCtrlProp = mo->property(i);
    // Leaving the control is its focus-out; every kind of control has one.
    FCtrl->installEventFilter(this);
}

bool TvqBinding::eventFilter(QObject* AWatched, QEvent* AEvent) {
    // Returning false lets the control still receive its own focus-out.
    if (AEvent->type() == QEvent::FocusOut && AWatched == FCtrl)
        Intercept();
    return false;
}

void TvqBinding::Intercept() {
    // Keeps a binding whose control or reference is destroyed by the handlers alive until this
    // call returns.
    TvqBindManager::TBusy busy(FMgr);
    try {
        // The exit handler runs only when a value was actually written; FCtrl is a QPointer and is
        // null if the save destroyed the control.
        if (NotifyControlChanged() && FCtrlExitHandler && FCtrl)
            FCtrlExitHandler(FCtrl);
    } catch (const std::exception& e) {
        // Caught so that no exception leaves a Qt signal or event handler; ReportError shows it
        // later.
        FMgr.ReportError(e);
    }
}

bool TvqBinding::HasFocus() const {
    if (!FCtrl)
        return false;
    const QWidget* f = QApplication::focusWidget();
    // A descendant counts too, so focus in a child editor of the control still means the typed
    // value is pending.
    return f && (f == FCtrl || FCtrl->isAncestorOf(f));
}

QVariant TvqBinding::GetControlValue() const {
    return FCtrlProp.read(FCtrl);
}

void TvqBinding::SetControlValue(const QVariant& AValue) {
    FCtrlProp.write(FCtrl, AValue);
}

void TvqBinding::ShowValue(const QVariant& AValue) {
    if (!FCtrl)
        return;
    // Blocks the control's signals so a refresh does not fire the handlers connected to it.
    const QSignalBlocker block(FCtrl);
    SetControlValue(AValue);
}

int TvqBinding::PropIndex(const TvqDataObject& AObj) {
    const TvqDOClassInfo& cls = AObj.GetClassInfo();
    // The cache is keyed on the class info's address, so a reference that later holds an object of
    // another class triggers a new lookup.
    if (FIndexClass != &cls) {
        FPropIndex = TvqDOReflect::PropIndex(cls, FObjPropName);
        FIndexClass = &cls;
    }
    return FPropIndex;
}

bool TvqBinding::EditAllowed(const TvqDataObject& AObj) const {
    // An empty SystemProp or system mode on always allows the edit; otherwise a true flag on the
    // object refuses it.
    if (FSystemProp.isEmpty() || TvqBindManager::SystemMode())
        return true;
    const TvqDOReflect::TFlag flag = TvqDOReflect::FindFlag(FSystemProp);
    if (!flag)
        throw EvqError("Unknown state " + FSystemProp.toStdString() + " of a data object");
    return !flag(AObj);
}

bool TvqBinding::NotifyControlChanged() {
    // Re-entry, a destroyed control or reference, and an empty reference all return false without
    // touching anything.
    if (FNotifying || !FCtrl || !FRef || !FRef->Get())
        return false;
    TvqBindManager::TBusy busy(FMgr);
    const TFlagGuard guard(FNotifying);
    // Held for the whole call: the save may make the view drop it.
    const TvqDataObjectPtr obj = FRef->Get();
    const int index = PropIndex(*obj);
    const TvqPropKind kind = obj->GetClassInfo().Prop(index).Kind;
    const QVariant value = GetControlValue();
    const TvqValue old = obj->GetPropValue(index);
    // Compared per property kind, so an unchanged value writes nothing, runs no save and skips the
    // exit handler.
    if (TvqDOReflect::SameValue(kind, old, value))
        return false;
    if (!EditAllowed(*obj)) {
        // A refused edit puts the stored value back into the control and returns false.
        ShowValue(TvqDOReflect::ToVariant(kind, old));
        return false;
    }
    obj->SetPropValue(index, TvqDOReflect::FromVariant(kind, value));
    if (const TvqDOReflect::TMethod save = TvqDOReflect::FindMethod(TvqBindManager::SaveMethodName())) {
        try {
            save(*obj);
        } catch (...) {
            // The database does not hold the new value: neither may the object nor the control.
            // (A failed transaction may already have read the row back.)
            if (obj->GetPropValue(index) != old)
                obj->SetPropValue(index, old);
            ShowValue(TvqDOReflect::ToVariant(kind, old));
            // Rethrown after restoring: Intercept reports it, and SetInstance lets it reach its
            // own caller.
            throw;
        }
    }
    // FCtrl is checked again because the save may have destroyed the control.
    if (FOnControlChanged && FCtrl)
        FOnControlChanged(FCtrl);
    return true;
}

void TvqBinding::NotifyInstanceChanged() {
    if (FNotifying || !FCtrl || !FRef)
        return;
    TvqBindManager::TBusy busy(FMgr);
    const TFlagGuard guard(FNotifying);
    const TvqDataObjectPtr obj = FRef->Get();
    // Left as an invalid QVariant when the reference holds no object, and that empty value is what
    // the control is given.
    QVariant value;
    if (obj) {
        const int index = PropIndex(*obj);
        value = TvqDOReflect::ToVariant(obj->GetClassInfo().Prop(index).Kind, obj->GetPropValue(index));
    }
    ShowValue(value);
    if (FOnInstanceChanged)
        FOnInstanceChanged(obj.get());
}

// --- TvqBindingComboBox -------------------------------------------------------------------------

void TvqBindingComboBox::AddItem(QComboBox* ACombo, const TvqDataObject& AObj) {
    // The key is stored as qulonglong under KeyRole, the same type GetControlValue reads and
    // findData matches.
    ACombo->addItem(AObj.DisplayName(), QVariant(qulonglong(AObj.Key())));
}

void TvqBindingComboBox::Attach() {
    // Replaces the base Attach: no meta-property lookup and no focus filter, so the control
    // property name goes unused.
    auto* combo = qobject_cast<QComboBox*>(FCtrl.data());
    if (!combo)
        throw EvqError("A combo-box binding needs a combo box");
    // Only the user's choices: a refresh changes the index too.
    connect(combo, &QComboBox::activated, this, [this] { Intercept(); });
}

QVariant TvqBindingComboBox::GetControlValue() const {
    auto* combo = static_cast<QComboBox*>(FCtrl.data());
    const int i = combo->currentIndex();
    // No selection gives 0; for example, an item at index 2 whose data is 17 gives 17.
    return QVariant(qulonglong(i < 0 ? 0 : combo->itemData(i, KeyRole).toULongLong()));
}

void TvqBindingComboBox::SetControlValue(const QVariant& AValue) {
    auto* combo = static_cast<QComboBox*>(FCtrl.data());
    const auto key = qulonglong(TvqDOReflect::ToInt64(AValue));
    // A key of 0 clears the selection, and findData's -1 for a key that no item carries also
    // selects nothing.
    combo->setCurrentIndex(key == 0 ? -1 : combo->findData(QVariant(key), KeyRole));
}

// --- TvqBindingChecked --------------------------------------------------------------------------

void TvqBindingChecked::Attach() {
    auto* button = qobject_cast<QAbstractButton*>(FCtrl.data());
    // A button that is not checkable is refused, because isChecked would then never change.
    if (!button || !button->isCheckable())
        throw EvqError("A checked binding needs a checkable button");
    // Qt reports the click after the toggle: the state read then is the one the user chose.
    connect(button, &QAbstractButton::clicked, this, [this] { Intercept(); });
}

QVariant TvqBindingChecked::GetControlValue() const {
    return QVariant(static_cast<QAbstractButton*>(FCtrl.data())->isChecked());
}

void TvqBindingChecked::SetControlValue(const QVariant& AValue) {
    // Any non-zero value checks the button; 0 unchecks it.
    static_cast<QAbstractButton*>(FCtrl.data())->setChecked(TvqDOReflect::ToInt64(AValue) != 0);
}

// --- TvqBindManager -----------------------------------------------------------------------------

TvqBindManager::TvqBindManager(QObject* AParent) : QObject(AParent) {
    if (!GInstance)
        GInstance = this;
}

TvqBindManager::~TvqBindManager() {
    if (GInstance == this)
        GInstance = nullptr;
    // Bindings are freed here explicitly, while the manager is still whole.
    FList.clear();
    FDropped.clear();
}

TvqBindManager* TvqBindManager::Instance() {
    return GInstance;
}

bool TvqBindManager::SystemMode() {
    return GSystemMode;
}

void TvqBindManager::SetSystemMode(bool AValue) {
    GSystemMode = AValue;
}

QString TvqBindManager::SaveMethodName() {
    return GSaveMethodName;
}

void TvqBindManager::SetSaveMethodName(const QString& AName) {
    GSaveMethodName = AName;
}

TvqBindManager::TBusy::~TBusy() {
    // Only the outermost TBusy frees the bindings dropped while the calls ran.
    if (--FMgr.FDepth == 0)
        FMgr.FDropped.clear();
}

TvqBinding* TvqBindManager::Adopt(std::unique_ptr<TvqBinding> ABinding) {
    TvqBinding* b = ABinding.get();
    b->Attach();
    if (!b->FSystemProp.isEmpty() && !TvqDOReflect::FindFlag(b->FSystemProp))
        throw EvqError("Unknown state " + b->FSystemProp.toStdString() + " of a data object");
    // When the reference knows its class, the property name is looked up at bind time; the result
    // is discarded and PropIndex looks it up again when needed.
    if (const TvqDOClassInfo* cls = b->FRef->ObjClass())
        TvqDOReflect::PropIndex(*cls, b->FObjPropName);
    // Guarded: a binding already gone must not be taken for a later one at the same address.
    const QPointer<TvqBinding> guard(b);
    const auto drop = [this, guard] {
        if (guard)
            Drop(guard.data());
    };
    // Both connections use the manager as context, so they go when the manager goes.
    connect(b->FCtrl.data(), &QObject::destroyed, this, drop);
    connect(b->FRef.data(), &QObject::destroyed, this, drop);
    FList.push_back(std::move(ABinding));
    return b;
}

void TvqBindManager::Drop(TvqBinding* ABinding) {
    auto it =
        std::find_if(FList.begin(), FList.end(), [ABinding](const auto& p) { return p.get() == ABinding; });
    // Not found is normal: the control and the reference may both be destroyed, so Drop can run
    // twice for one deferred binding.
    if (it == FList.end())
        return;
    std::unique_ptr<TvqBinding> gone = std::move(*it);
    FList.erase(it);
    // Inside a busy call the binding moves to FDropped; otherwise `gone` frees it on return.
    if (FDepth > 0)
        FDropped.push_back(std::move(gone));
}

std::vector<TvqBinding*> TvqBindManager::BindingsOf(const TvqObjectRef& ARef) const {
    // Raw pointers are copied out so the callers' loops do not walk FList, which Drop may change;
    // a dropped binding stays allocated until TBusy ends.
    std::vector<TvqBinding*> out;
    for (const auto& b : FList)
        if (b->FRef == &ARef)
            out.push_back(b.get());
    return out;
}

void TvqBindManager::NotifyInstanceChanged(const TvqObjectRef& ARef) {
    TBusy busy(*this);
    for (TvqBinding* b : BindingsOf(ARef))
        b->NotifyInstanceChanged();
}

void TvqBindManager::SetInstance(TvqObjectRef& ARef, TvqDataObjectPtr AObj) {
    TBusy busy(*this);
    // Pending edits are flushed into the old object only when the object really changes. A failing
    // save raises from here, before the reference is switched.
    if (ARef.Get() != AObj)
        for (TvqBinding* b : BindingsOf(ARef))
            if (b->HasFocus())
                b->NotifyControlChanged();
    ARef.Set(std::move(AObj));
    // BindingsOf is called again because the flush above may have dropped bindings.
    for (TvqBinding* b : BindingsOf(ARef))
        b->NotifyInstanceChanged();
}

void TvqBindManager::ReportError(const std::exception& AError) {
    // Reported once the control's event is over: a modal box inside a focus change would run
    // its own event loop in the middle of it.
    const QString text = QString::fromUtf8(AError.what());
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            const EvqError error(text.toStdString());
            try {
                (FDialogs ? *FDialogs : VqDialogs()).ShowException(error);
            } catch (const std::exception&) {
                // No dialog service (a tool without windows): the log keeps it.
                VqWriteDebugLog(QStringLiteral("A bound value could not be saved: ") + text);
            }
        },
        Qt::QueuedConnection);
}
