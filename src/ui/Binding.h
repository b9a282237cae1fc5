#pragma once

// Control binding: one property of a view's current data object kept in step with one property of
// a control, without glue code for each field.
//
//   TvqObjectRef FTag{&TTag::ClassInfo()};                       // the view's current tag
//   mgr.Bind(FTag, "TAG_COMMENT", edComment, "text", {.SystemProp = "IsSystem"});
//   mgr.Bind<TvqBindingComboBox>(FTag, "DEF_NOTE_TEMPL", cbTemplate);
//   mgr.Bind<TvqBindingChecked>(FTag, "IS_FLAG", chFlag);
//   ...
//   mgr.SetInstance(FTag, tag);                                  // shows another tag
//
// When the object changes (SetInstance, or NotifyInstanceChanged after a change by code), the
// controls are refreshed with their signals blocked. When the user leaves an edit (focus out;
// Enter is not leaving), picks a combo-box item (activated: user choices only) or clicks a check
// box (clicked, after the toggle), the control's value is compared with the object's: an equal
// value does nothing at all; a different one is written into the object, the object is saved at
// once through the configured save method ("SaveImmediate"), then OnControlChanged and the view's
// exit handler run. A system object (SystemProp true) refuses the edit and the control shows the
// stored value again, unless the system mode is on.
//
// Failures: a save that raises puts the old value back into the object and the control and
// raises to the caller; from a control's event it is reported through the dialog service. Unknown
// property names raise from Bind (the object's when the reference knows its class, the control's,
// the system property's), else from the first notification.
//
// Bindings belong to the manager and go when their control or their reference goes.
// Main thread only.

#include "ui/vm/ObjectRef.h"

#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class IvqDialogService;
class QAbstractButton;
class QComboBox;
class QWidget;
class TvqBindManager;

using TvqControlHandler = std::function<void(QWidget* AControl)>;
using TvqInstanceHandler = std::function<void(TvqDataObject* AObj)>;

// Designated initializers name what a binding needs: {.SystemProp = "IsSystem"}.
struct TvqBindOptions {
    // A boolean state of the object ("IsSystem") that refuses edits while it holds.
    QString SystemProp = {};
    // After a value typed in the control was written (and saved).
    TvqControlHandler OnControlChanged = {};
    // After the control was refreshed from the object (null when the reference holds none).
    TvqInstanceHandler OnInstanceChanged = {};
    // The view's own handler of the control's event, run only after a value was written.
    TvqControlHandler ExitHandler = {};
};

class TvqBinding : public QObject {
    Q_OBJECT
public:
    TvqBinding(TvqBindManager& AMgr, TvqObjectRef& ARef, const QString& AObjProp, QWidget* ACtrl,
               const QString& ACtrlProp, TvqBindOptions AOptions);
    ~TvqBinding() override;

    // Writes the control's value into the object when it differs and may be written; true when
    // written. Raises what the save raises, after restoring the old value.
    bool NotifyControlChanged();
    // Shows the object's value in the control.
    void NotifyInstanceChanged();

    TvqObjectRef* ObjInstance() const { return FRef; }
    QWidget* Control() const { return FCtrl; }
    const QString& ObjPropName() const { return FObjPropName; }
    // The control holds (or contains) the keyboard focus: what it shows may not be written yet.
    bool HasFocus() const;

protected:
    virtual QVariant GetControlValue() const;
    virtual void SetControlValue(const QVariant& AValue);
    // Checks the control and takes over the event after which a value is written.
    virtual void Attach();
    // What the intercepted event runs: the write, then the exit handler; failures are reported.
    void Intercept();
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

    QPointer<QWidget> FCtrl;
    QString FCtrlPropName;

private:
    friend class TvqBindManager;
    int PropIndex(const TvqDataObject& AObj);
    void ShowValue(const QVariant& AValue);
    bool EditAllowed(const TvqDataObject& AObj) const;

    TvqBindManager& FMgr;
    QPointer<TvqObjectRef> FRef;
    QString FObjPropName;
    QMetaProperty FCtrlProp;
    QString FSystemProp;
    TvqControlHandler FOnControlChanged;
    TvqInstanceHandler FOnInstanceChanged;
    TvqControlHandler FCtrlExitHandler;
    bool FNotifying = false;
    // The property index, looked up once per class.
    const TvqDOClassInfo* FIndexClass = nullptr;
    int FPropIndex = -1;
};

// A combo box whose items carry data objects (AddItem): the value is the key of the selected
// item's object, 0 for no selection; a key that no item carries selects nothing.
class TvqBindingComboBox : public TvqBinding {
    Q_OBJECT
public:
    using TvqBinding::TvqBinding;
    static constexpr int KeyRole = Qt::UserRole;
    static void AddItem(QComboBox* ACombo, const TvqDataObject& AObj);

protected:
    QVariant GetControlValue() const override;
    void SetControlValue(const QVariant& AValue) override;
    void Attach() override;
};

// A check box or any checkable button: the value is the checked state the user just gave it.
class TvqBindingChecked : public TvqBinding {
    Q_OBJECT
public:
    using TvqBinding::TvqBinding;

protected:
    QVariant GetControlValue() const override;
    void SetControlValue(const QVariant& AValue) override;
    void Attach() override;
};

class TvqBindManager : public QObject {
    Q_OBJECT
public:
    explicit TvqBindManager(QObject* AParent = nullptr);
    ~TvqBindManager() override;

    // The manager made first and still alive (the program's), or null.
    static TvqBindManager* Instance();

    // Process-wide: edits of system objects allowed; the method run on an object after a write
    // (empty: none; a name no object has: none).
    static bool SystemMode();
    static void SetSystemMode(bool AValue);
    static QString SaveMethodName();
    static void SetSaveMethodName(const QString& AName);

    template <class B = TvqBinding>
    B* Bind(TvqObjectRef& ARef, const QString& AObjProp, QWidget* ACtrl, const QString& ACtrlProp = QString(),
            TvqBindOptions AOptions = {}) {
        static_assert(std::is_base_of_v<TvqBinding, B>);
        return static_cast<B*>(
            Adopt(std::make_unique<B>(*this, ARef, AObjProp, ACtrl, ACtrlProp, std::move(AOptions))));
    }

    // Refreshes every binding of that very reference.
    void NotifyInstanceChanged(const TvqObjectRef& ARef);
    // Switches the reference to another object: what the user is typing in a bound control is
    // written into the old object first, then the controls show the new one.
    void SetInstance(TvqObjectRef& ARef, TvqDataObjectPtr AObj);

    // Where failures of writes made from a control's event are reported (default: VqDialogs()).
    void SetDialogs(IvqDialogService* ADialogs) { FDialogs = ADialogs; }
    void ReportError(const std::exception& AError);

    int BindingCount() const { return int(FList.size()); }

private:
    friend class TvqBinding;
    // Keeps the manager's list steady while bindings run: a binding whose control or reference
    // goes meanwhile is freed when the outermost call returns.
    class TBusy {
    public:
        explicit TBusy(TvqBindManager& AMgr) : FMgr(AMgr) { ++FMgr.FDepth; }
        ~TBusy();

    private:
        TvqBindManager& FMgr;
    };

    TvqBinding* Adopt(std::unique_ptr<TvqBinding> ABinding);
    void Drop(TvqBinding* ABinding);
    std::vector<TvqBinding*> BindingsOf(const TvqObjectRef& ARef) const;

    std::vector<std::unique_ptr<TvqBinding>> FList;
    std::vector<std::unique_ptr<TvqBinding>> FDropped;
    int FDepth = 0;
    IvqDialogService* FDialogs = nullptr;
};
