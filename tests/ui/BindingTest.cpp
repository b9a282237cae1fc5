// Control binding on real widgets and a real SQLite file: test objects with a property of every
// kind, and a tag of a real library.

#include "ui/Binding.h"

#include "persistence/NumText.h"
#include "persistence/TestMgr.h"
#include "support/ScriptedDialogService.h"
#include "support/TempLibrary.h"
#include "support/TestUtil.h"
#include "ui/vm/DOReflect.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

// A control whose value is a data object (a picker of notes, say).
class TObjectPicker : public QWidget {
    Q_OBJECT
    Q_PROPERTY(TvqDataObjectPtr current MEMBER Current)
public:
    // Declared as a MEMBER property, so the binding reads and writes this field directly through
    // the `current` property; it holds the data object itself, not its key.
    TvqDataObjectPtr Current;
};

namespace {

// Leaving the control, as a click elsewhere does.
void Leave(QWidget* AControl) {
    // The focus-out event is sent straight to the control. It arrives at once and needs no shown
    // or active window, so tests that only leave a field do not have to show the form.
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(AControl, &out);
}

// Each test gets its own temporary directory and SQLite file, a manager holding one stored object
// named Alpha, and a bind manager that reports errors to scripted dialogs. Form is declared before
// the two edits because their initialisers need it. Form is destroyed before Binds, so its child
// edits go while the manager still exists.
struct TBind : ::testing::Test {
    QTemporaryDir Dir;
    TSQLiteDAL DAL;
    std::unique_ptr<TTestMgr> Mgr;
    TScriptedDialogService Dialogs;
    TvqBindManager Binds;
    // The class-typed reference that most tests bind against. Tests that need a fresh binding per
    // case make their own.
    TvqObjectRef Ref{&TTestDO::ClassInfo()};
    QWidget Form;
    QLineEdit* Edit = new QLineEdit(&Form);
    QLineEdit* Next = new QLineEdit(&Form);
    std::shared_ptr<TTestDO> Obj;
    // Counted by the callbacks that Counting installs, and reset by any test that reuses them
    // across cases.
    int Changed = 0, Exits = 0;

    // The save method name and system mode are set through TvqBindManager itself, not through
    // Binds. A test that changes them would otherwise leave its setting for the next test.
    void SetUp() override {
        auto* col = new QVBoxLayout(&Form);
        col->addWidget(Edit);
        col->addWidget(Next);
        DAL.SetDatabaseName(Dir.filePath(QStringLiteral("binding.db")));
        DAL.SetSeqTableName(QStringLiteral("vqm_seq"));
        Mgr = std::make_unique<TTestMgr>(&DAL);
        Mgr->SetRelationships(std::make_shared<TvqDORelMgr>());
        Mgr->LoadObjects();
        Obj = Stored(QStringLiteral("Alpha"));
        Binds.SetDialogs(&Dialogs);
        TvqBindManager::SetSaveMethodName(QStringLiteral("SaveImmediate"));
        TvqBindManager::SetSystemMode(false);
    }
    // Lifts the read-only mode that AFailingSavePutsTheOldValueBackInObjectAndControl puts on the
    // connection, so a later test can write again.
    void TearDown() override {
        TvqBindManager::SetSystemMode(false);
        DAL.ExecSQL(QStringLiteral("pragma query_only = 0"));
    }

    // The object is created and saved in its own transaction, so its row exists in TESTDO before
    // anything is bound to it.
    std::shared_ptr<TTestDO> Stored(const QString& AName) {
        Mgr->StartTransaction();
        auto o = Mgr->Create(AName);
        Mgr->SaveTransaction();
        return o;
    }
    // Reads the column from the file, not from the object, so a test sees what was saved rather
    // than what is only in memory. It returns the text of the stored value, for example "3.0" for
    // a real column.
    QString InDB(const TTestDO& AObj, const char* AColumn) {
        return DAL.Query(QStringLiteral("select %1 from TESTDO where UUID = %2")
                             .arg(QLatin1String(AColumn), VqUIntToText(AObj.Key())));
    }
    // With no argument, SystemProp stays empty and the binding does no system check.
    TvqBindOptions Counting(const QString& ASystemProp = {}) {
        TvqBindOptions o;
        o.SystemProp = ASystemProp;
        o.OnControlChanged = [this](QWidget*) {
            ++Changed;
        };
        o.ExitHandler = [this](QWidget*) {
            ++Exits;
        };
        return o;
    }
    // The user replaces the edit's text by typing, the edit keeping the focus.
    void TypeIntoEdit(const QString& AText) {
        Activate();
        Edit->setFocus();
        Edit->selectAll();
        QTest::keyClicks(Edit, AText);
    }
    // An ASSERT here returns only from Activate, not from the calling test.
    void Activate() {
        Form.show();
        Form.activateWindow();
        ASSERT_TRUE(VqWaitUntil([this] { return Form.isActiveWindow(); }));
    }
};

} // namespace

// For each case, a fresh object is stored and Before runs. A fresh edit is bound, the typed text
// is set, and the edit is left. Written says whether both callbacks ran once and whether a save
// reached the file.
TEST_F(TBind, AValueLeftInTheControlIsComparedByKindAndWrittenOnlyWhenItDiffers) {
    // bigKey is 2^56 + 2^32 + 1 = 72057598332895233. At that size neighbouring doubles are 16
    // apart, so 72057598332895233 and ...234 become the same double, and only an integer
    // comparison sees the next key as a change.
    const int64_t bigKey = 0x0100000100000001; // above 2^53: a double cannot tell it from its neighbour
    struct TCase {
        const char* Name;
        const char* Prop;
        std::function<void(TTestDO&)> Before;
        QString Typed;
        bool Written;
        const char* Column; // the stored value afterwards
        QString InDB;
    } cases[] = {
        {"unchanged text", "NAME", {}, "Alpha", false, "NAME", "Alpha"},
        {"changed text", "NAME", {}, "Beta", true, "NAME", "Beta"},
        {"64-bit: the next key", "BIG", [&](TTestDO& o) { o.SetBig(bigKey); }, "72057598332895234", true,
         "BIG", "72057598332895234"},
        {"64-bit: the same key", "BIG", [&](TTestDO& o) { o.SetBig(bigKey); }, "72057598332895233", false,
         "BIG", "72057598332895233"},
        {"32-bit: a colour typed unsigned is the stored signed value", "COUNT_",
         [](TTestDO& o) { o.SetCount(int32_t(0xFF112233u)); }, "4279312947", false, "COUNT_", "-15654349"},
        {"number: 2.50 is 2.5", "RATIO", [](TTestDO& o) { o.SetRatio(2.5); }, "2.50", false, "RATIO", "2.5"},
        {"number: 3", "RATIO", [](TTestDO& o) { o.SetRatio(2.5); }, "3", true, "RATIO", "3.0"},
    };
    // Each case uses its own object, reference and edit, so no binding or value carries over from
    // the case before.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto o = Stored(QStringLiteral("Alpha"));
        if (c.Before) {
            Mgr->StartTransaction();
            c.Before(*o);
            Mgr->SaveTransaction();
        }
        TvqObjectRef ref(&TTestDO::ClassInfo());
        QLineEdit edit;
        // Reset per case, so the counts compared below belong to this case only.
        Changed = Exits = 0;
        Binds.Bind(ref, QString::fromLatin1(c.Prop), &edit, QStringLiteral("text"), Counting());
        Binds.SetInstance(ref, o);
        // total_changes() counts every row this connection has changed. If the count is the same
        // afterwards, no SQL write happened, not even one that rewrote the same value.
        const int64_t changesBefore = DAL.QueryInt(QStringLiteral("select total_changes()"));
        // Clears the updates left by Before, so the map below counts only what the edit wrote.
        o->ClearSessionUpdMap();
        edit.setText(c.Typed);
        Leave(&edit);
        EXPECT_EQ(Changed, c.Written ? 1 : 0);
        EXPECT_EQ(Exits, c.Written ? 1 : 0);
        // Checked in both outcomes. For the colour case the file keeps -15654349, which is
        // int32_t(0xFF112233): 4279312947 - 2^32. The typed 4279312947 is the same 32-bit value,
        // so nothing is written. For the ratio cases, "2.50" equals 2.5 and is not written, while
        // "3" is written and reads back as "3.0".
        EXPECT_EQ(InDB(*o, c.Column), c.InDB);
        if (!c.Written) {
            // Nothing written into the object, nothing saved.
            EXPECT_EQ(o->SessionUpdMap(), 0u);
            EXPECT_EQ(DAL.QueryInt(QStringLiteral("select total_changes()")), changesBefore);
        }
    }
}

// BIG holds other's key. Putting other into the picker matches the stored value, so nothing is
// counted. Picking third changes it once and stores third's key.
TEST_F(TBind, AControlHoldingAnObjectComparesByIdentity) {
    auto other = Stored(QStringLiteral("Other"));
    Mgr->StartTransaction();
    Obj->SetBig(int64_t(other->Key()));
    Mgr->SaveTransaction();
    TObjectPicker picker;
    Binds.Bind(Ref, QStringLiteral("BIG"), &picker, QStringLiteral("current"), Counting());
    Binds.SetInstance(Ref, Obj);
    picker.Current = other;
    Leave(&picker);
    EXPECT_EQ(Changed, 0);
    auto third = Stored(QStringLiteral("Third"));
    picker.Current = third;
    Leave(&picker);
    EXPECT_EQ(Changed, 1);
    EXPECT_EQ(InDB(*Obj, "BIG"), VqUIntToText(third->Key()));
}

// With IsSystem as the system property, a system object takes no edit while system mode is off.
// The control goes back to Alpha and neither callback runs.
TEST_F(TBind, ASystemObjectRefusesEditsUnlessInSystemMode) {
    Mgr->StartTransaction();
    Obj->SetIsSystem(true);
    Mgr->SaveTransaction();
    Binds.Bind(Ref, QStringLiteral("NAME"), Edit, QStringLiteral("text"),
               Counting(QStringLiteral("IsSystem")));
    Binds.SetInstance(Ref, Obj);
    Edit->setText(QStringLiteral("Renamed"));
    Leave(Edit);
    EXPECT_EQ(Edit->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(Obj->Name(), QStringLiteral("Alpha"));
    EXPECT_EQ(Changed + Exits, 0);

    // The mode is class-wide; TearDown turns it off again.
    TvqBindManager::SetSystemMode(true);
    Edit->setText(QStringLiteral("Renamed"));
    Leave(Edit);
    EXPECT_EQ(InDB(*Obj, "NAME"), QStringLiteral("Renamed"));
    EXPECT_EQ(Changed, 1);
}

// The name matches in any case, as "saveimmediate" shows. An empty or unknown name still changes
// the object but saves nothing, so the file keeps Alpha.
TEST_F(TBind, TheSaveMethodIsFoundByName) {
    struct TCase {
        QString Method;
        QString InDB;
    } cases[] = {
        {"SaveImmediate", "Beta"}, {"saveimmediate", "Beta"}, {"", "Alpha"}, {"Frobnicate", "Alpha"}};
    for (const TCase& c : cases) {
        auto o = Stored(QStringLiteral("Alpha"));
        // SetUp restores SaveImmediate for the next test.
        TvqBindManager::SetSaveMethodName(c.Method);
        TvqObjectRef ref(&TTestDO::ClassInfo());
        QLineEdit edit;
        Binds.Bind(ref, QStringLiteral("NAME"), &edit, QStringLiteral("text"));
        Binds.SetInstance(ref, o);
        edit.setText(QStringLiteral("Beta"));
        Leave(&edit);
        EXPECT_EQ(o->Name(), QStringLiteral("Beta")) << c.Method.toStdString();
        EXPECT_EQ(InDB(*o, "NAME"), c.InDB) << c.Method.toStdString();
        // What was not saved is dropped, so the next case starts clean.
        Mgr->RollbackTransaction();
    }
}

// OnInstanceChanged runs for the first SetInstance, for NotifyInstanceChanged and for the null
// instance, which gives three entries. textChanged never fires because the edit's signals are
// blocked while it is refreshed.
TEST_F(TBind, RefreshShowsTheObjectWithTheControlsSignalsBlocked) {
    int edits = 0;
    QObject::connect(Edit, &QLineEdit::textChanged, [&] { ++edits; });
    QList<TvqDataObject*> shown;
    TvqBindOptions o;
    o.OnInstanceChanged = [&](TvqDataObject* AObj) {
        shown << AObj;
    };
    Binds.Bind(Ref, QStringLiteral("NAME"), Edit, QStringLiteral("text"), o);
    Binds.SetInstance(Ref, Obj);
    EXPECT_EQ(Edit->text(), QStringLiteral("Alpha"));
    Obj->SetName(QStringLiteral("Changed by code"));
    Binds.NotifyInstanceChanged(Ref);
    EXPECT_EQ(Edit->text(), QStringLiteral("Changed by code"));
    Binds.SetInstance(Ref, nullptr);
    // With no instance the control is emptied.
    EXPECT_EQ(Edit->text(), QString());
    EXPECT_EQ(shown, (QList<TvqDataObject*>{Obj.get(), Obj.get(), nullptr}));
    EXPECT_EQ(edits, 0);
    // Another reference's refresh leaves this control alone.
    TvqObjectRef other(&TTestDO::ClassInfo());
    // A second reference to the same object does not refresh a control bound to Ref.
    Binds.SetInstance(other, Obj);
    EXPECT_EQ(Edit->text(), QString());
}

// Return leaves the name unwritten. Tab moves the focus to Next, and that focus-out writes and
// saves once.
TEST_F(TBind, LeavingIsFocusOutNotEnter) {
    Binds.Bind(Ref, QStringLiteral("NAME"), Edit, QStringLiteral("text"), Counting());
    Binds.SetInstance(Ref, Obj);
    TypeIntoEdit(QStringLiteral("Typed"));
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_EQ(Obj->Name(), QStringLiteral("Alpha"));
    QTest::keyClick(Edit, Qt::Key_Tab);
    // Confirms the Tab really left the edit before the write is checked.
    ASSERT_TRUE(Next->hasFocus());
    EXPECT_EQ(InDB(*Obj, "NAME"), QStringLiteral("Typed"));
    EXPECT_EQ(Exits, 1);
}

// Each item is added with its object, and PARENT_ID is matched against the items' keys. A key of 0
// or a key no item has selects nothing (-1).
TEST_F(TBind, AComboBoxShowsAndWritesTheKeyOfItsItemsObjects) {
    std::vector<std::shared_ptr<TTestDO>> items = {Stored("One"), Stored("Two"), Stored("Three")};
    QComboBox combo(&Form);
    for (const auto& i : items)
        TvqBindingComboBox::AddItem(&combo, *i);
    Binds.Bind<TvqBindingComboBox>(Ref, QStringLiteral("PARENT_ID"), &combo, QString(), Counting());
    Binds.SetInstance(Ref, Obj);
    EXPECT_EQ(combo.currentIndex(), -1) << "value 0 selects nothing";

    struct TCase {
        uint64_t Key;
        int Index;
    } shown[] = {{items[1]->Key(), 1}, {123456789, -1}, {0, -1}, {items[2]->Key(), 2}};
    for (const TCase& c : shown) {
        // Set by code without a transaction of the test's own; the rollback below drops these
        // values.
        Obj->SetPropValue(TTestDO::fiParentId, int64_t(c.Key));
        Binds.NotifyInstanceChanged(Ref);
        EXPECT_EQ(combo.currentIndex(), c.Index) << c.Key;
    }
    // The changes by code are dropped: the stored object has no parent.
    Mgr->RollbackTransaction();
    // Shows the stored value again, a parent of 0, before the user's choice is made.
    Binds.NotifyInstanceChanged(Ref);
    // A change by code is no choice of the user's; a choice by keyboard is.
    combo.setCurrentIndex(0);
    EXPECT_EQ(Changed, 0);
    combo.setFocus();
    // From item 0, Down picks item 1. This is a user choice, so it is counted once and item 1's
    // key is saved.
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(Changed, 1);
    EXPECT_EQ(InDB(*Obj, "PARENT_ID"), VqUIntToText(items[1]->Key()));
}

TEST_F(TBind, ACheckBoxWritesTheStateTheUserGaveIt) {
    // The box is not in the layout, so its place and size are set here.
    QCheckBox check(QStringLiteral("Flag"), &Form);
    check.setGeometry(QRect(QPoint(0, 80), check.sizeHint()));
    bool duringChange = false;
    TvqBindOptions o;
    // Records Flag at the moment the callback runs, which shows the object already holds the new
    // state when OnControlChanged is called.
    o.OnControlChanged = [&](QWidget*) {
        duringChange = Obj->Flag();
    };
    Binds.Bind<TvqBindingChecked>(Ref, QStringLiteral("FLAG"), &check, QString(), o);
    Binds.SetInstance(Ref, Obj);
    EXPECT_FALSE(check.isChecked());
    // The mouse click and the later setFocus need the form shown and active.
    Activate();
    QTest::mouseClick(&check, Qt::LeftButton);
    EXPECT_TRUE(check.isChecked());
    EXPECT_TRUE(duringChange);
    EXPECT_EQ(InDB(*Obj, "FLAG"), QStringLiteral("1"));
    check.setFocus();
    // Space toggles the box back, and the keyboard path writes and saves 0 just as the click wrote
    // 1.
    QTest::keyClick(&check, Qt::Key_Space);
    EXPECT_FALSE(check.isChecked());
    EXPECT_FALSE(duringChange);
    EXPECT_EQ(InDB(*Obj, "FLAG"), QStringLiteral("0"));
}

// Both refusals leave the object, the control and the file at Alpha.
TEST_F(TBind, AFailingSavePutsTheOldValueBackInObjectAndControl) {
    TvqBinding* b = Binds.Bind(Ref, QStringLiteral("NAME"), Edit, QStringLiteral("text"), Counting());
    Binds.SetInstance(Ref, Obj);

    // Refused by the object itself: raised to the caller.
    Obj->Invalid = true;
    Edit->setText(QStringLiteral("Beta"));
    // Called directly rather than from an event, so the object's EvqError reaches the test, after
    // both the name and the edit have gone back to Alpha.
    EXPECT_THROW(b->NotifyControlChanged(), EvqError);
    EXPECT_EQ(Obj->Name(), QStringLiteral("Alpha"));
    EXPECT_EQ(Edit->text(), QStringLiteral("Alpha"));
    Obj->Invalid = false;

    // Refused by the database, from the control's event: reported through the dialog service.
    DAL.ExecSQL(QStringLiteral("pragma query_only = 1"));
    Edit->setText(QStringLiteral("Gamma"));
    // This time the write fails in the database and the call comes from the focus-out event, so
    // the error is reported to the scripted dialogs instead of being raised.
    Leave(Edit);
    // Waits, so the report may arrive after Leave has returned.
    ASSERT_TRUE(VqWaitUntil([this] { return !Dialogs.Errors().isEmpty(); }));
    EXPECT_TRUE(Dialogs.Errors().front().startsWith(QStringLiteral("Error while saving updates.")))
        << Dialogs.Errors().front().toStdString();
    EXPECT_EQ(Obj->Name(), QStringLiteral("Alpha"));
    EXPECT_EQ(Edit->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(InDB(*Obj, "NAME"), QStringLiteral("Alpha"));
    // A failed save calls neither callback.
    EXPECT_EQ(Changed + Exits, 0);
}

// Changing the instance while the edit still has the focus first writes the typed text into the
// old object, and only then shows the new one.
TEST_F(TBind, SwitchingObjectsWritesWhatIsBeingTypedIntoTheOldOne) {
    auto other = Stored(QStringLiteral("Other"));
    Binds.Bind(Ref, QStringLiteral("NAME"), Edit, QStringLiteral("text"), Counting());
    Binds.SetInstance(Ref, Obj);
    TypeIntoEdit(QStringLiteral("Typed"));
    // The focus stays in the box (a shortcut, a background result moved the view on).
    Binds.SetInstance(Ref, other);
    EXPECT_EQ(InDB(*Obj, "NAME"), QStringLiteral("Typed"));
    EXPECT_EQ(Edit->text(), QStringLiteral("Other"));
    // Leaving the box afterwards writes nothing into the new object.
    QTest::keyClick(Edit, Qt::Key_Tab);
    EXPECT_EQ(other->Name(), QStringLiteral("Other"));
    EXPECT_EQ(Changed, 1);
}

// Every case throws from Bind itself, and BindingCount stays 0, so a refused Bind registers
// nothing.
TEST_F(TBind, UnknownNamesRaiseFromBind) {
    QPushButton plain;
    struct TCase {
        const char* Name;
        std::function<void()> Bind;
    } cases[] = {
        {"object property",
         [&] {
             Binds.Bind(Ref, QStringLiteral("NOPE"), Edit, QStringLiteral("text"));
         }},
        {"control property",
         [&] {
             Binds.Bind(Ref, QStringLiteral("NAME"), Edit, QStringLiteral("nope"));
         }},
        {"system property",
         [&] {
             Binds.Bind(Ref, QStringLiteral("NAME"), Edit, QStringLiteral("text"),
                        {.SystemProp = QStringLiteral("IsNope")});
         }},
        {"combo binding on an edit",
         [&] {
             // The combo binding needs a combo box, and the checked binding a checkable button.
             Binds.Bind<TvqBindingComboBox>(Ref, QStringLiteral("PARENT_ID"), Edit);
         }},
        {"checked binding on a plain button",
         [&] {
             Binds.Bind<TvqBindingChecked>(Ref, QStringLiteral("FLAG"), &plain);
         }},
    };
    for (const TCase& c : cases)
        EXPECT_THROW(c.Bind(), EvqError) << c.Name;
    EXPECT_EQ(Binds.BindingCount(), 0);

    // A reference that names no class checks the object's property once it holds one.
    TvqObjectRef untyped;
    // With no class there is nothing to check NOPE against, so Bind succeeds. The check, and its
    // throw, come when SetInstance gives the reference an object.
    Binds.Bind(untyped, QStringLiteral("NOPE"), Edit, QStringLiteral("text"));
    EXPECT_THROW(Binds.SetInstance(untyped, Obj), EvqError);
}

// edit is bound twice, through ref and through Ref. ref going out of scope removes one binding (3
// to 2), and deleting edit removes the other (2 to 1). Only Edit's binding is left to show Alpha.
TEST_F(TBind, BindingsGoWithTheirControlOrTheirReference) {
    auto* edit = new QLineEdit(&Form);
    {
        TvqObjectRef ref(&TTestDO::ClassInfo());
        Binds.Bind(ref, QStringLiteral("NAME"), edit, QStringLiteral("text"));
        Binds.Bind(Ref, QStringLiteral("NAME"), edit, QStringLiteral("text"));
        Binds.Bind(Ref, QStringLiteral("NAME"), Edit, QStringLiteral("text"));
        EXPECT_EQ(Binds.BindingCount(), 3);
    }
    EXPECT_EQ(Binds.BindingCount(), 2);
    delete edit;
    EXPECT_EQ(Binds.BindingCount(), 1);
    Binds.SetInstance(Ref, Obj);
    EXPECT_EQ(Edit->text(), QStringLiteral("Alpha"));
}

// Runs on a real library without the fixture, so the class-wide save method name is set here.
TEST(BindLibrary, ATagCommentTypedInAViewIsSavedToTheLibrary) {
    TVqTempLibrary lib;
    TTag::Ptr tag = lib.AddTag(QStringLiteral("Work"));
    TvqBindManager binds;
    TScriptedDialogService dialogs;
    binds.SetDialogs(&dialogs);
    TvqBindManager::SetSaveMethodName(QStringLiteral("SaveImmediate"));
    TvqObjectRef ref(&TTag::ClassInfo());
    QLineEdit edit;
    binds.Bind(ref, QStringLiteral("TAG_COMMENT"), &edit, QStringLiteral("text"),
               {.SystemProp = QStringLiteral("IsSystem")});
    // Reads the comment from the library's file, not from the tag object.
    auto comment = [&](const TTag& ATag) {
        return lib.DAL().Query(QStringLiteral("select TAG_COMMENT from TAGDEF where UUID = ") +
                               VqUIntToText(ATag.Key()));
    };

    binds.SetInstance(ref, tag);
    edit.setText(QStringLiteral("Current projects"));
    Leave(&edit);
    EXPECT_EQ(comment(*tag), QStringLiteral("Current projects"));

    // The system tags of the library refuse.
    TTag::Ptr unclassified = lib.Tags().TagUnclassified();
    ASSERT_TRUE(unclassified && unclassified->IsSystem());
    binds.SetInstance(ref, unclassified);
    // Taken before the edit, so a refused write can be told from one that happened.
    const QString before = comment(*unclassified);
    edit.setText(QStringLiteral("Mine now"));
    Leave(&edit);
    EXPECT_EQ(comment(*unclassified), before);
    // The refusal puts the tag's comment back into the edit and reports no error.
    EXPECT_EQ(edit.text(), unclassified->TagComment());
    EXPECT_TRUE(dialogs.Errors().isEmpty());
}

#include "BindingTest.moc"
