// The tag line as a widget in a real dialog (its keys against the dialog's buttons, shortcuts and
// focus chain; its size; where the candidate list opens) and the candidates that the tag model
// gives it from a real library.

#include "support/TempLibrary.h"
#include "support/TestUtil.h"

#include "ui/TagLine.h"
#include "ui/vm/TagVM.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

namespace {

// A dialog as views hold a chip: a default button, another control after the chip, and the
// chip's list in the dialog.
class TagLineDialog : public ::testing::Test {
protected:
    QDialog Dialog;
    QPushButton* Ok = new QPushButton(QStringLiteral("OK"), &Dialog);
    TvqTagLine* Chip = new TvqTagLine(&Dialog);
    QLineEdit* Next = new QLineEdit(&Dialog);

    void SetUp() override {
        Dialog.resize(500, 300);
        Chip->move(20, 20);
        Next->move(20, 200);
        Ok->move(400, 250);
        Ok->setDefault(true);
        Chip->setAccessibleName(QStringLiteral("Tags"));
        QObject::connect(Chip, &TvqTagLine::LeftClicked, Chip, &TvqTagLine::StartEdit);
        QObject::connect(Chip, &TvqTagLine::GetInplaceTags, Chip, [this](const QString& AFilter) {
            QStringList found;
            for (const char* c : {"Work", "Work > Projects", "Home"})
                if (QString::fromLatin1(c).contains(AFilter, Qt::CaseInsensitive))
                    found << QString::fromLatin1(c);
            Chip->VM().SetInplaceTagList(found);
        });
        Dialog.show();
        QApplication::setActiveWindow(&Dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
        Chip->SetTagsLine(QStringLiteral("Work"));
        Chip->setFocus();
    }
};

TEST_F(TagLineDialog, KeysStayWithTheChipWhileEditing) {
    QSignalSpy clicked(Ok, &QPushButton::clicked);
    QSignalSpy changed(Chip, &TvqTagLine::TagChanged);
    int shortcuts = 0;
    for (const QKeySequence& k : {QKeySequence(Qt::Key_Space), QKeySequence(Qt::Key_Backspace),
                                  QKeySequence(Qt::Key_Down), QKeySequence(Qt::Key_P)}) {
        auto* s = new QShortcut(k, &Dialog);
        QObject::connect(s, &QShortcut::activated, [&] { ++shortcuts; });
    }

    // F2 starts an edit as a click does.
    QTest::keyClick(Chip, Qt::Key_F2);
    ASSERT_TRUE(Chip->EditMode());
    ASSERT_TRUE(Chip->InplaceList());
    EXPECT_TRUE(Chip->InplaceList()->isVisible());

    // Tab commits and the focus stays; Space and Backspace edit rather than trigger shortcuts.
    QTest::keyClicks(Chip, QStringLiteral("pro"));
    QTest::keyClick(Chip, Qt::Key_Tab);
    EXPECT_EQ(Chip->TagsLine(), QStringLiteral("Work.Pro"));
    EXPECT_TRUE(Chip->hasFocus());
    QTest::keyClick(Chip, Qt::Key_Backspace);
    EXPECT_EQ(Chip->TagsLine(), QStringLiteral("Work"));
    QTest::keyClicks(Chip, QStringLiteral("x"));
    QTest::keyClick(Chip, Qt::Key_Space);
    EXPECT_EQ(Chip->TagsLine(), QStringLiteral("Work.X"));
    QTest::keyClick(Chip, Qt::Key_Down);
    EXPECT_EQ(shortcuts, 0);

    // Esc ends the edit, not the dialog.
    QTest::keyClick(Chip, Qt::Key_Escape);
    EXPECT_FALSE(Chip->EditMode());
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_EQ(Chip->TagsLine(), QStringLiteral("Work"));
    EXPECT_FALSE(Chip->InplaceList()->isVisible());

    // Enter ends the edit without pressing the default button.
    Chip->StartEdit();
    QTest::keyClicks(Chip, QStringLiteral("home"));
    QTest::keyClick(Chip, Qt::Key_Return);
    EXPECT_FALSE(Chip->EditMode());
    EXPECT_EQ(Chip->TagsLine(), QStringLiteral("Work.Home"));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(Dialog.isVisible());
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toString(), QStringLiteral("Work.Home"));

    // Outside an edit keys are the dialog's again: Enter presses its default button.
    QTest::keyClick(Chip, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(TagLineDialog, WidthFollowsTheText) {
    EXPECT_EQ(Chip->height(), TvqTagLine::ChipHeight);
    for (const char* line : {"Work.Projects", "", "A.Much.Longer.Path.Of.Tags"}) {
        Chip->SetTagsLine(QString::fromLatin1(line));
        const int text = Chip->fontMetrics().horizontalAdvance(Chip->DisplayText());
        EXPECT_EQ(Chip->width(), text + Chip->height() + 2) << line;
        EXPECT_EQ(Chip->sizeHint().width(), Chip->width());
    }
    // The shown path, and it grows while editing.
    Chip->SetTagsLine(QStringLiteral("Work.Projects"));
    EXPECT_EQ(Chip->DisplayText(), QStringLiteral("Work > Projects"));
    const int shown = Chip->width();
    Chip->StartEdit();
    QTest::keyClicks(Chip, QStringLiteral("abc"));
    EXPECT_GT(Chip->width(), shown);
    // Screen readers get the host's name and the shown text.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Chip);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Tags"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Work > Projects > Abc"));
}

TEST_F(TagLineDialog, ListOpensUnderTheEndOfTheTextAndFollowsTheChip) {
    // In a container, through two levels of widgets.
    auto* container = new QWidget(&Dialog);
    container->setGeometry(10, 10, 480, 280);
    auto* frame = new QWidget(container);
    frame->setGeometry(30, 40, 400, 60);
    auto* chip = new TvqTagLine(frame);
    chip->move(5, 6);
    chip->SetContainer(container);
    chip->SetTagsLine(QStringLiteral("Work"));
    container->show();
    frame->show();
    chip->show();
    chip->StartEdit();
    QListView* list = chip->InplaceList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->parentWidget(), container);
    EXPECT_EQ(list->size(), TvqTagLine::ListSize);
    const QPoint expected(30 + 5 + chip->TextWidth() + chip->TagMarging(), 40 + 6 + chip->height());
    EXPECT_EQ(list->pos(), expected);
    // Placed again when a component is added, under the new end.
    QTest::keyClicks(chip, QStringLiteral("projects"));
    EXPECT_EQ(list->pos(), expected); // not at each key
    QTest::keyClick(chip, Qt::Key_Space);
    EXPECT_GT(list->pos().x(), expected.x());
    EXPECT_EQ(list->focusPolicy(), Qt::NoFocus);

    // Without a container the list is the window's; it hides with the chip and comes back.
    Chip->StartEdit();
    QListView* own = Chip->InplaceList();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->parentWidget(), &Dialog);
    EXPECT_EQ(own->pos(),
              Chip->mapTo(&Dialog, QPoint(Chip->TextWidth() + Chip->TagMarging(), Chip->height())));
    EXPECT_TRUE(own->isVisible());
    Chip->hide();
    EXPECT_FALSE(own->isVisible());
    Chip->show();
    EXPECT_TRUE(own->isVisible());
    EXPECT_TRUE(Chip->EditMode());
}

TEST_F(TagLineDialog, ListTakesClicksAndLosingTheFocusKeepsTheEdit) {
    Chip->StartEdit();
    QListView* list = Chip->InplaceList();
    ASSERT_TRUE(list);
    ASSERT_EQ(Chip->VM().Candidates().rowCount(), 3);
    // The selection follows the typed text in the list.
    QTest::keyClicks(Chip, QStringLiteral("h"));
    EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("Home"));
    QTest::keyClick(Chip, Qt::Key_Backspace);

    const QRect second = list->visualRect(Chip->VM().Candidates().index(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(Chip->VM().SelectedText(), QStringLiteral("Work > Projects"));
    EXPECT_TRUE(Chip->hasFocus());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(Chip->TagsLine(), QStringLiteral("Work.Work.Projects"));

    Next->setFocus();
    EXPECT_TRUE(Chip->EditMode());
    EXPECT_TRUE(list->isVisible());
}

TEST_F(TagLineDialog, ClicksAreRaisedOnRelease) {
    Chip->StartEdit();
    QTest::keyClick(Chip, Qt::Key_Escape);
    QSignalSpy left(Chip, &TvqTagLine::LeftClicked);
    QSignalSpy right(Chip, &TvqTagLine::RightClicked);
    QTest::mousePress(Chip, Qt::RightButton);
    EXPECT_EQ(right.count(), 0);
    QTest::mouseRelease(Chip, Qt::RightButton);
    EXPECT_EQ(right.count(), 1);
    QTest::mouseClick(Chip, Qt::LeftButton);
    EXPECT_EQ(left.count(), 1);
    EXPECT_TRUE(Chip->EditMode()); // the host started the edit
}

// ---------------------------------------------------------------------------------------------
// Candidates from the library

class TagLineCandidates : public ::testing::Test {
protected:
    TVqTempLibrary Lib;
    TTagLineVM Line;

    QStringList Ask(const QString& ALine, const QString& AFilter) {
        Line.SetTagsLine(ALine);
        TTagVM::Instance().OnGetInplaceTags(Lib.Tags(), Line, AFilter);
        return Line.Candidates().stringList();
    }
};

TEST_F(TagLineCandidates, ChildrenOfTheLinesTagFromTheNextLevel) {
    auto work = Lib.AddTag(QStringLiteral("Work"));
    auto projects = Lib.AddTag(QStringLiteral("Projects"), work.get());
    Lib.AddTag(QStringLiteral("Alpha"), projects.get());
    Lib.AddTag(QStringLiteral("Meetings"), work.get());
    auto old = Lib.AddTag(QStringLiteral("Old Projects"), work.get());
    Lib.AddTag(QStringLiteral("Garden"), Lib.AddTag(QStringLiteral("Home")).get());
    Lib.Tags().StartTransaction();
    old->SetTagAttr(old->TagAttr() | doaHidden);
    Lib.Tags().SaveTransaction();

    EXPECT_EQ(Ask(QStringLiteral("Work"), QString()),
              QStringList({"Projects", "Projects > Alpha", "Meetings"}));
    // The filter is matched against each tag's own label, in any letter case.
    EXPECT_EQ(Ask(QStringLiteral("Work"), QStringLiteral("PRO")), QStringList({"Projects"}));
    EXPECT_EQ(Ask(QStringLiteral("Work.Projects"), QString()), QStringList({"Alpha"}));
    EXPECT_EQ(Ask(QStringLiteral("Work.Nothing"), QString()), QStringList());
    EXPECT_EQ(Ask(QStringLiteral("Work.Projects.Alpha"), QString()), QStringList());
    // An empty line: every root's descendants from the top, system tags left out.
    const QStringList all = Ask(QString(), QString());
    EXPECT_TRUE(all.contains(QStringLiteral("Work > Projects > Alpha")));
    EXPECT_TRUE(all.contains(QStringLiteral("Home > Garden")));
    EXPECT_FALSE(all.contains(QStringLiteral("Work > Old Projects")));
    for (const QString& c : all)
        EXPECT_FALSE(c.startsWith(QLatin1Char('_')) || c.contains(QStringLiteral("> _"))) << c.toStdString();
    EXPECT_EQ(Ask(QString(), QStringLiteral("gar")), QStringList({"Home > Garden"}));
}

TEST_F(TagLineCandidates, ChangesOfTheTagsAreSeenAtOnce) {
    auto work = Lib.AddTag(QStringLiteral("Work"));
    EXPECT_EQ(Ask(QStringLiteral("Work"), QString()), QStringList());
    // Asked again and again while typing, then a tag is made, renamed, moved and deleted.
    auto plans = Lib.AddTag(QStringLiteral("Plans"), work.get());
    EXPECT_EQ(Ask(QStringLiteral("Work"), QString()), QStringList({"Plans"}));
    Lib.Tags().StartTransaction();
    plans->SetTagLabel(QStringLiteral("Goals"));
    Lib.Tags().SaveTransaction();
    EXPECT_EQ(Ask(QStringLiteral("Work"), QString()), QStringList({"Goals"}));
    auto home = Lib.AddTag(QStringLiteral("Home"));
    Lib.Tags().StartTransaction();
    ASSERT_TRUE(plans->UpdateParent(home.get()));
    Lib.Tags().SaveTransaction();
    EXPECT_EQ(Ask(QStringLiteral("Work"), QString()), QStringList());
    EXPECT_EQ(Ask(QStringLiteral("Home"), QString()), QStringList({"Goals"}));
    // A line's tag renamed: the old line names nothing any more.
    Lib.Tags().StartTransaction();
    home->SetTagLabel(QStringLiteral("House"));
    Lib.Tags().SaveTransaction();
    EXPECT_EQ(Ask(QStringLiteral("Home"), QString()), QStringList());
    EXPECT_EQ(Ask(QStringLiteral("House"), QString()), QStringList({"Goals"}));
    // A change rolled back is seen as well.
    {
        TvqCTTransaction tr(Lib.Tags());
        Lib.Tags().CreateTag(home.get(), QStringLiteral("Attic"));
        EXPECT_EQ(Ask(QStringLiteral("House"), QString()), QStringList({"Goals", "Attic"}));
    }
    EXPECT_EQ(Ask(QStringLiteral("House"), QString()), QStringList({"Goals"}));
}

TEST_F(TagLineCandidates, AChipAnsweredByTheLibrary) {
    Lib.AddTag(QStringLiteral("Projects"), Lib.AddTag(QStringLiteral("Work")).get());
    TvqTagLine chip;
    chip.AnswerWithTags(Lib.Tags());
    chip.SetTagsLine(QStringLiteral("Work"));
    chip.StartEdit();
    EXPECT_EQ(chip.InplaceTags(), QStringLiteral("Projects"));
    QTest::keyClick(&chip, Qt::Key_Down);
    QTest::keyClick(&chip, Qt::Key_Return);
    EXPECT_EQ(chip.TagsLine(), QStringLiteral("Work.Projects"));
}

} // namespace
