// The program's dialog service on its real widgets, driven through the next modal window.

#include "ui/DialogVM.h"

#include "core/MessagePump.h"
#include "support/ModalDriver.h"
#include "support/TestUtil.h"
#include "ui/MainTabs.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>

namespace {

// A named object for the selection list.
class TItem : public TvqDataObject {
public:
    // DisplayName returns the name given here.
    explicit TItem(QString AName = {}) : FName(std::move(AName)) {}
    QString DisplayName() const override { return FName; }

private:
    QString FName;
};

// The text a pop-up or a box shows.
QString ShownText(QWidget* AWindow) {
    // A message box gives its text. Other pop-ups give the label named lbInfo, and a window with
    // neither gives an empty string.
    if (auto* box = qobject_cast<QMessageBox*>(AWindow))
        return box->text();
    auto* label = AWindow->findChild<QLabel*>(QStringLiteral("lbInfo"));
    return label ? label->text() : QString();
}

// Every control of the window that takes the focus can be told apart by a screen reader (labels
// are read as their text).
void ExpectAccessibleNames(QWidget* AWindow) {
    // Only visible, focusable controls other than labels are checked. EXPECT rather than ASSERT
    // lets every unnamed control be reported.
    for (QWidget* w : AWindow->findChildren<QWidget*>()) {
        if (w->focusPolicy() != Qt::NoFocus && w->isVisible() && !qobject_cast<QLabel*>(w)) {
            EXPECT_FALSE(w->accessibleName().isEmpty())
                << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    }
}

// A fresh dialog service for each test.
struct TDialogs : ::testing::Test {
    TfDialogVM Dialogs;
};

} // namespace

// Each of the four ways of showing text is closed with its own button, named per case. In every
// one the marker becomes a newline.
TEST_F(TDialogs, TheLineBreakMarkerGivesTwoLines) {
    const QString text = QString::fromUtf8("First line\xC2\xA4Second line");
    struct TCase {
        const char* Name;
        std::function<void()> Show;
        const char* CloseButton;
    } cases[] = {
        {"AskConfirm", [&] { Dialogs.AskConfirm(text); }, "No"},
        {"ShowInfo", [&] { Dialogs.ShowInfo(nullptr, text); }, "btClose"},
        {"ShowInfoSys", [&] { Dialogs.ShowInfoSys(text); }, "OK"},
        {"ShowException", [&] { Dialogs.ShowException(EvqError(text.toStdString())); }, "OK"},
    };
    for (const TCase& c : cases) {
        QString shown;
        bool closed = false;
        // Registered before Show, because Show blocks in the modal window until the handler closes
        // it.
        VqOnNextModal([&](QWidget* AWindow) {
            shown = ShownText(AWindow);
            closed = VqClickButton(AWindow, QString::fromLatin1(c.CloseButton));
        });
        c.Show();
        EXPECT_TRUE(closed) << c.Name;
        EXPECT_EQ(shown, QStringLiteral("First line\nSecond line")) << c.Name;
    }
}

// Yes and Enter give true. No, Esc and closing the window give false.
TEST_F(TDialogs, ConfirmIsTrueOnlyForYes) {
    struct TCase {
        const char* Name;
        std::function<void(QWidget*)> Answer;
        bool Expected;
    } cases[] = {
        {"Yes", [](QWidget* w) { VqClickButton(w, QStringLiteral("Yes")); }, true},
        {"Enter (Yes is the default)", [](QWidget* w) { VqPressKey(w, Qt::Key_Return); }, true},
        {"No", [](QWidget* w) { VqClickButton(w, QStringLiteral("No")); }, false},
        {"Esc", [](QWidget* w) { VqPressKey(w, Qt::Key_Escape); }, false},
        {"closed", [](QWidget* w) { w->close(); }, false},
    };
    for (const TCase& c : cases) {
        QString question;
        VqOnNextModal([&](QWidget* w) {
            question = ShownText(w);
            ExpectAccessibleNames(w);
            c.Answer(w);
        });
        // The %s in the question is replaced by the argument, so the question reads "Delete Plan
        // ?".
        EXPECT_EQ(Dialogs.AskConfirm("Delete %s ?", QStringLiteral("Plan")), c.Expected) << c.Name;
        EXPECT_EQ(question, QStringLiteral("Delete Plan ?")) << c.Name;
    }
}

// The dictionary maps each line as text=translation. The message is split at the marker and at the
// newline, and each part is translated where an entry exists. "errno 28" has no entry and is shown
// unchanged.
TEST_F(TDialogs, AnErrorIsTranslatedLineByLine) {
    TLocaleMgr locale;
    locale.LoadDictionaryText(QStringLiteral("Could not save.=Enregistrement impossible.\n"
                                             "The disk is full.=Le disque est plein."));
    QString shown;
    VqOnNextModal([&](QWidget* w) {
        shown = ShownText(w);
        // The error is shown with the critical icon.
        EXPECT_EQ(qobject_cast<QMessageBox*>(w)->icon(), QMessageBox::Critical);
        VqPressKey(w, Qt::Key_Return);
    });
    Dialogs.ShowException(EvqError("Could not save.\xC2\xA4The disk is full.\nerrno 28"));
    EXPECT_EQ(shown, QStringLiteral("Enregistrement impossible.\nLe disque est plein.\nerrno 28"));
}

// The default Draft starts selected and the edit has the focus, so typing replaces it.
TEST_F(TDialogs, InputStartsOnTheSelectedDefaultAndCancelGivesNothing) {
    struct TCase {
        const char* Name;
        std::function<void(QWidget*)> Answer;
        bool Validated;
        QString Value;
    } cases[] = {
        {"Enter keeps the default", [](QWidget* w) { VqPressKey(w, Qt::Key_Return); }, true, "Draft"},
        {"typing replaces the selected default, Validate",
         [](QWidget* w) {
             QTest::keyClicks(w->focusWidget(), QStringLiteral("Plan"));
             VqClickButton(w, QStringLiteral("btValidate"));
         },
         true, "Plan"},
        {"Cancel", [](QWidget* w) { VqClickButton(w, QStringLiteral("btCancel")); }, false, ""},
        {"Esc", [](QWidget* w) { VqPressKey(w, Qt::Key_Escape); }, false, ""},
    };
    for (const TCase& c : cases) {
        QLineEdit* edit = nullptr;
        bool selected = false, hasFocus = false;
        QSize size;
        VqOnNextModal([&](QWidget* w) {
            edit = w->findChild<QLineEdit*>(QStringLiteral("edInput"));
            selected = edit && edit->selectedText() == QStringLiteral("Draft");
            hasFocus = edit && w->focusWidget() == edit;
            size = w->size();
            ExpectAccessibleNames(w);
            c.Answer(w);
        });
        // Starts as "stale", so the test proves a cancelled question sets value to empty instead
        // of leaving it as it was.
        QString value = QStringLiteral("stale");
        EXPECT_EQ(Dialogs.AskInputString(nullptr, QStringLiteral("Name of the tag"), value,
                                         QStringLiteral("Draft")),
                  c.Validated)
            << c.Name;
        EXPECT_EQ(value, c.Value) << c.Name;
        EXPECT_TRUE(selected) << c.Name;
        EXPECT_TRUE(hasFocus) << c.Name;
        // Each case also checks that the window has the fixed size InputSize.
        EXPECT_EQ(size, TfDialogVM::InputSize) << c.Name;
    }
}

// Select, Enter and a double click give the current row's object. Cancel, a missing selection and
// an empty list give null.
TEST_F(TDialogs, SelectionGivesTheChosenObjectOrNull) {
    const std::vector<TvqDataObjectPtr> items = {
        std::make_shared<TItem>("Alpha"), std::make_shared<TItem>("Beta"), std::make_shared<TItem>("Gamma")};
    auto listOf = [](QWidget* w) {
        return w->findChild<QListWidget*>(QStringLiteral("lbItems"));
    };
    struct TCase {
        const char* Name;
        std::vector<TvqDataObjectPtr> Items;
        std::function<void(QWidget*)> Answer;
        TvqDataObjectPtr Expected;
    } cases[] = {
        {"Select", items,
         [&](QWidget* w) {
             listOf(w)->setCurrentRow(1);
             VqClickButton(w, QStringLiteral("btSelect"));
         },
         items[1]},
        {"Enter", items,
         [&](QWidget* w) {
             listOf(w)->setCurrentRow(2);
             VqPressKey(w, Qt::Key_Return);
         },
         items[2]},
        {"double click", items,
         [&](QWidget* w) {
             QListWidget* list = listOf(w);
             list->setCurrentRow(0);
             // The click is aimed at the centre of row 0 in the viewport's coordinates.
             const QRect r = list->visualItemRect(list->item(0));
             // A double click is a press and release, then the double click.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
         },
         items[0]},
        {"Cancel with a selection", items,
         [&](QWidget* w) {
             listOf(w)->setCurrentRow(1);
             VqClickButton(w, QStringLiteral("btCancel"));
         },
         nullptr},
        {"Select without a selection", items,
         [](QWidget* w) { VqClickButton(w, QStringLiteral("btSelect")); }, nullptr},
        {"empty list, Select", {}, [](QWidget* w) { VqClickButton(w, QStringLiteral("btSelect")); }, nullptr},
        {"empty list, Cancel", {}, [](QWidget* w) { VqClickButton(w, QStringLiteral("btCancel")); }, nullptr},
        {"empty list, Esc", {}, [](QWidget* w) { VqPressKey(w, Qt::Key_Escape); }, nullptr},
    };
    for (const TCase& c : cases) {
        QStringList shown;
        VqOnNextModal([&](QWidget* w) {
            for (int i = 0; i < listOf(w)->count(); ++i)
                shown << listOf(w)->item(i)->text();
            ExpectAccessibleNames(w);
            c.Answer(w);
        });
        EXPECT_EQ(Dialogs.SelectFromList(nullptr, c.Items), c.Expected) << c.Name;
        // The window shows one row for each item given, and none for an empty list.
        EXPECT_EQ(shown.size(), int(c.Items.size())) << c.Name;
    }
}

// Where pop-ups go: with no main window, nowhere (null). With a shown TfMainTabs, its pnContent.
// For a widget that has a child named Container, that child. For a plain widget, the widget
// itself.
TEST_F(TDialogs, PopupsGoOverTheBestParent) {
    // Without a main window there is nowhere to go: the screen.
    EXPECT_EQ(Dialogs.FindBestParent(nullptr), nullptr);

    TfMainTabs main;
    main.show();
    QWidget* content = main.findChild<QWidget*>(QStringLiteral("pnContent"));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(Dialogs.FindBestParent(nullptr), content);

    QWidget view;
    auto* container = new QWidget(&view);
    container->setObjectName(QStringLiteral("Container"));
    EXPECT_EQ(Dialogs.FindBestParent(&view), container);
    QWidget plain;
    EXPECT_EQ(Dialogs.FindBestParent(&plain), &plain);

    // The information pop-up is centred on the content area.
    QPoint centre;
    VqOnNextModal([&](QWidget* w) {
        centre = w->geometry().center();
        VqClickButton(w, QStringLiteral("btClose"));
    });
    Dialogs.ShowInfo(nullptr, QStringLiteral("Saved"));
    const QPoint expected = content->mapToGlobal(content->rect().center());
    // Allows two pixels of rounding between the pop-up's centre and the content's centre.
    EXPECT_LE((centre - expected).manhattanLength(), 2);
}

// The message is posted from inside the open pop-up, and the wait runs while the pop-up is still
// shown. Delivery therefore has to happen during the modal loop.
TEST_F(TDialogs, TheMessagePumpKeepsDeliveringWhileAQuestionIsOpen) {
    TvqMessagePump pump;
    pump.SetActive(true);
    bool delivered = false, deliveredWhileOpen = false;
    VqOnNextModal([&](QWidget* w) {
        pump.PostMessage(50, nullptr, false, TvqMsgHandler::Of([&](TObject*) { delivered = true; }));
        deliveredWhileOpen = VqWaitUntil([&] { return delivered; });
        VqClickButton(w, QStringLiteral("btClose"));
    });
    Dialogs.ShowInfo(nullptr, QStringLiteral("Working"));
    EXPECT_TRUE(deliveredWhileOpen);
}

// Deleting the asking window from inside the pop-up makes AskInputString return false with an
// empty value. The QPointer turns null, which shows the pop-up itself was destroyed.
TEST_F(TDialogs, AContainerDestroyedWhileItsPopupIsOpenEndsTheQuestion) {
    // A background result may close the view that asked; the question then ends as cancelled.
    auto* window = new QWidget;
    window->show();
    QPointer<QWidget> popup;
    VqOnNextModal([&](QWidget* w) {
        popup = w;
        delete window;
    });
    QString value;
    EXPECT_FALSE(Dialogs.AskInputString(window, QStringLiteral("Name"), value, QStringLiteral("x")));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_TRUE(popup.isNull());
}
