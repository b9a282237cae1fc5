// The tag line's behaviour key by key, without a widget: a host that answers the candidates from
// a fixed list, and scripts of keys with the line, the shown text and the events they leave.

#include "ui/vm/TagLineVM.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Answers GetInplaceTags as hosts do: the candidates containing the filter, in any letter case.
struct THost {
    TTagLineVM Line;
    QStringList Candidates;
    QStringList Changes; // TagChanged
    QStringList Asked;   // GetInplaceTags filters

    THost() {
        QObject::connect(&Line, &TTagLineVM::TagChanged, [this](const QString& ALine) { Changes << ALine; });
        QObject::connect(&Line, &TTagLineVM::GetInplaceTags, [this](const QString& AFilter) {
            Asked << AFilter;
            QStringList found;
            for (const QString& c : Candidates)
                if (c.contains(AFilter, Qt::CaseInsensitive))
                    found << c;
            Line.SetInplaceTagList(found);
        });
    }

    // Keys: plain characters are typed; <Down> <Up> <Right> <Left> <Space> <Tab> <Enter> <Esc>
    // <BS> are keys; <C-a> is Ctrl+A, <A-a> Alt+A. Returns how many keys the line used.
    int Press(const QString& AKeys) {
        int used = 0;
        for (qsizetype i = 0; i < AKeys.size(); ++i) {
            int key = 0;
            Qt::KeyboardModifiers mods;
            QString text;
            if (AKeys[i] == QLatin1Char('<')) {
                const qsizetype end = AKeys.indexOf(QLatin1Char('>'), i);
                const QString name = AKeys.mid(i + 1, end - i - 1);
                i = end;
                static const QHash<QString, std::pair<int, const char*>> keys = {
                    {"Down", {Qt::Key_Down, ""}},      {"Up", {Qt::Key_Up, ""}},
                    {"Right", {Qt::Key_Right, ""}},    {"Left", {Qt::Key_Left, ""}},
                    {"Space", {Qt::Key_Space, " "}},   {"Tab", {Qt::Key_Tab, "\t"}},
                    {"Enter", {Qt::Key_Return, "\r"}}, {"Esc", {Qt::Key_Escape, "\x1b"}},
                    {"BS", {Qt::Key_Backspace, "\b"}}};
                if (name.startsWith(QLatin1String("C-")) || name.startsWith(QLatin1String("A-"))) {
                    const QChar c = name.back();
                    key = Qt::Key_A + (c.unicode() - 'a');
                    mods = name.front() == QLatin1Char('C') ? Qt::ControlModifier : Qt::AltModifier;
                    // What the system gives: a control character for Ctrl, the letter for Alt.
                    text = mods == Qt::ControlModifier ? QString(QChar(c.unicode() - 'a' + 1)) : QString(c);
                } else {
                    EXPECT_TRUE(keys.contains(name)) << name.toStdString();
                    key = keys.value(name).first;
                    text = QString::fromLatin1(keys.value(name).second);
                }
            } else {
                text = AKeys[i];
                const QChar up = AKeys[i].toUpper();
                key = up.unicode() < 128 && up.isLetter() ? Qt::Key_A + (up.unicode() - 'A') : 0;
            }
            used += Line.KeyPress(key, mods, text) ? 1 : 0;
        }
        return used;
    }
};

struct TKeyCase {
    const char* Name;
    const char* Start; // the tags line written before
    QStringList Candidates;
    const char* Keys;    // after StartEdit
    const char* Line;    // the tags line after
    const char* Shown;   // the shown text after
    bool Editing;        // still in edit mode
    QStringList Changes; // TagChanged raised
    std::optional<QString> Selected = std::nullopt;
    bool AllowUnknown = true;
    int FixedLevel = 0;
};

void PrintTo(const TKeyCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class TagLineKeys : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(TagLineKeys, LeaveTheLineAndEvents) {
    const TKeyCase& c = GetParam();
    THost host;
    host.Candidates = c.Candidates;
    host.Line.SetAllowUnknownTags(c.AllowUnknown);
    host.Line.SetFixedLevel(c.FixedLevel);
    host.Line.SetTagsLine(QString::fromUtf8(c.Start));
    host.Line.StartEdit();
    host.Press(QString::fromUtf8(c.Keys));
    EXPECT_EQ(host.Line.TagsLine(), QString::fromUtf8(c.Line));
    EXPECT_EQ(host.Line.DisplayText(), QString::fromUtf8(c.Shown));
    EXPECT_EQ(host.Line.EditMode(), c.Editing);
    EXPECT_EQ(host.Changes, c.Changes);
    if (c.Selected) {
        EXPECT_EQ(host.Line.SelectedText(), *c.Selected);
    }
    // The line and its components agree.
    EXPECT_EQ(host.Line.Tags().join(QLatin1Char('.')), host.Line.TagsLine());
}

const QStringList CWork{"Work", "Work > Projects", "My Projects", "Home"};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, TagLineKeys,
    ::testing::Values(
        TKeyCase{"EmptyLineEditedShowsSeparator", "", {}, "", "", " > ", true, {}},
        TKeyCase{"FirstLetterUpperCased", "", {}, "w", "", " > W", true, {}},
        TKeyCase{"OnlyTheFirstLetter", "Work", {}, "wo", "Work", "Work > Wo", true, {}},
        TKeyCase{"AccentedFirstLetterStays", "", {}, "\xC3\xA9t\xC3\xA9", "", " > \xC3\xA9t\xC3\xA9", true, {}},
        TKeyCase{"SpaceCommitsTypedText", "Work", {}, "pro<Space>", "Work.Pro", "Work > Pro > ", true, {}},
        TKeyCase{"SpaceWithoutTextAddsNothingEvenWithASelection", "", CWork, "<Down><Space>", "", " > ", true,
                 {}, "Work"},
        TKeyCase{"TabWithoutTextAddsNothing", "", CWork, "<Down><Tab>", "", " > ", true, {}},
        TKeyCase{"RightWithNothingSelectedAddsNothing", "", CWork, "<Right>", "", " > ", true, {}},
        TKeyCase{"RightAcceptsTheSelection", "", CWork, "<Down><Down><Right>", "Work.Projects",
                 "Work > Projects > ", true, {}},
        TKeyCase{"EnterWithNothingEndsUnchanged", "Work", CWork, "<Enter>", "Work", "Work", false, {"Work"}},
        TKeyCase{"EnterAcceptsACandidateOfTwoComponents", "", CWork, "<Down><Down><Enter>", "Work.Projects",
                 "Work > Projects", false, {"Work.Projects"}},
        TKeyCase{"TypedTextSelectsAnyContainingCandidate", "", CWork, "proj", "", " > Proj", true, {},
                 "Work > Projects"},
        TKeyCase{"EnterTakesTheSelectedCandidate", "", {"Home", "My Projects"}, "proj<Enter>", "My Projects",
                 "My Projects", false, {"My Projects"}},
        TKeyCase{"EnterCommitsUnknownText", "Work", CWork, "zz<Enter>", "Work.Zz", "Work > Zz", false,
                 {"Work.Zz"}},
        TKeyCase{"UnknownTextRefusedKeepsEditing", "Work", CWork, "zz<Enter>", "Work", "Work > Zz", true, {},
                 "", false},
        TKeyCase{"RefusingUnknownTextStillEndsWithNothingTyped", "", CWork, "<Down><Right><Enter>", "Work",
                 "Work", false, {"Work"}, std::nullopt, false},
        TKeyCase{"FixedLevelKeepsTheOnlyComponent", "Work", {}, "<BS>", "Work", "Work > ", true, {},
                 std::nullopt, true, 1},
        TKeyCase{"FixedLevelLetsTheSecondGo", "Work.Projects", {}, "<BS>", "Work", "Work > ", true, {},
                 std::nullopt, true, 1},
        TKeyCase{"BackspaceCharactersThenComponents", "Work.Projects", {}, "ab<BS><BS><BS>", "Work",
                 "Work > ", true, {}},
        TKeyCase{"EscRestoresAfterSeveralAdditions", "Work", {}, "a<Space>b<Tab><BS><Esc>", "Work", "Work",
                 false, {"Work"}},
        TKeyCase{"EscFromEmpty", "", {}, "x<Space><Esc>", "", "", false, {""}},
        TKeyCase{"UpNeverReturnsToNone", "", CWork, "<Down><Down><Up><Up><Up>", "", " > ", true, {}, "Work"},
        TKeyCase{"UpFromNoneTakesTheFirst", "", CWork, "<Up>", "", " > ", true, {}, "Work"},
        TKeyCase{"DownStopsAtTheLast", "", {"A", "B"}, "<Down><Down><Down><Down>", "", " > ", true, {}, "B"},
        TKeyCase{"CtrlAndAltTypeNothing", "Work", {}, "<C-a><A-b>", "Work", "Work > ", true, {}},
        TKeyCase{"EmptyPiecesSkipped", "", {}, "a..b<Space>", "A.b", "A > b > ", true, {}},
        TKeyCase{"LeadingAndTrailingDelimiters", "W", {}, ".x.<Space>", "W.x", "W > x > ", true, {}},
        TKeyCase{"OnlyDelimitersAddNothing", "W", {}, "..<Space>", "W", "W > ", true, {}}),
    [](const ::testing::TestParamInfo<TKeyCase>& AInfo) { return std::string(AInfo.param.Name); });
// clang-format on

TEST(TagLine, ShowsTheComponentsAndKeysDoNothingOutsideAnEdit) {
    THost host;
    int displays = 0;
    QObject::connect(&host.Line, &TTagLineVM::DisplayChanged, [&] { ++displays; });
    host.Line.SetTagsLine(QStringLiteral("Work.Projects"));
    EXPECT_EQ(host.Line.Tags(), QStringList({"Work", "Projects"}));
    EXPECT_EQ(host.Line.DisplayText(), QStringLiteral("Work > Projects"));
    EXPECT_EQ(host.Line.TextAlignment(), Qt::AlignCenter);
    EXPECT_EQ(displays, 1);
    // Strict delimiting: blanks belong to the components, empty pieces of a written line stay.
    host.Line.SetTagsLine(QStringLiteral(" My Work .x"));
    EXPECT_EQ(host.Line.Tags(), QStringList({" My Work ", "x"}));
    host.Line.SetTagsLine(QString());
    EXPECT_TRUE(host.Line.Tags().isEmpty());
    EXPECT_EQ(host.Line.DisplayText(), QString());

    host.Line.SetTagsLine(QStringLiteral("Work"));
    EXPECT_EQ(host.Press(QStringLiteral("ab<BS><Enter><Esc><Down><Space>")), 0);
    EXPECT_EQ(host.Line.TagsLine(), QStringLiteral("Work"));
    EXPECT_EQ(host.Line.EditText(), QString());
    EXPECT_TRUE(host.Changes.isEmpty());
    EXPECT_TRUE(host.Asked.isEmpty());
    EXPECT_FALSE(host.Line.TrapsKey(Qt::Key_Escape, {}, QString()));
}

TEST(TagLine, AsksForCandidatesAtTheRightMoments) {
    THost host;
    host.Candidates = CWork;
    host.Line.SetTagsLine(QStringLiteral("Work"));
    host.Line.StartEdit();
    EXPECT_EQ(host.Line.TextAlignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_TRUE(host.Line.ListVisible());
    host.Press(QStringLiteral("pr<Space><BS>"));
    // Start, each key, the commit and the removal: the typed text or empty.
    EXPECT_EQ(host.Asked, QStringList({"", "P", "Pr", "", ""}));
    EXPECT_EQ(host.Line.Candidates().rowCount(), CWork.size());

    // Not live: typing asks nothing, and the selection follows the text over the list it has.
    host.Asked.clear();
    host.Line.SetGetInplaceTagsLive(false);
    host.Press(QStringLiteral("home"));
    EXPECT_TRUE(host.Asked.isEmpty());
    EXPECT_EQ(host.Line.SelectedText(), QStringLiteral("Home"));
    host.Press(QStringLiteral("<Enter>"));
    EXPECT_FALSE(host.Line.ListVisible());
    EXPECT_EQ(host.Line.TagsLine(), QStringLiteral("Work.Home"));
}

TEST(TagLine, EditStateAcrossWritesAndRestarts) {
    THost host;
    int places = 0;
    QObject::connect(&host.Line, &TTagLineVM::PlaceList, [&] { ++places; });
    host.Line.SetTagsLine(QStringLiteral("Work"));
    host.Line.StartEdit();
    EXPECT_EQ(places, 1);
    host.Press(QStringLiteral("a<Space>b"));
    EXPECT_EQ(places, 2); // the commit, not the keys
    // A second start keeps the line of the first and the typed text.
    host.Line.StartEdit();
    EXPECT_EQ(host.Line.OldTag(), QStringLiteral("Work"));
    EXPECT_EQ(host.Line.EditText(), QStringLiteral("B"));
    // Writing the line during an edit replaces the components and keeps editing.
    host.Line.SetTagsLine(QStringLiteral("Home.Garden"));
    EXPECT_TRUE(host.Line.EditMode());
    EXPECT_EQ(host.Line.DisplayText(), QStringLiteral("Home > Garden > B"));
    host.Press(QStringLiteral("<Esc>"));
    EXPECT_EQ(host.Line.TagsLine(), QStringLiteral("Work"));
    EXPECT_EQ(host.Changes, QStringList{"Work"});
}

TEST(TagLine, TypedTextIsPrintableAndWhole) {
    struct TCase {
        Qt::KeyboardModifiers Mods;
        QString Text;
        bool Typed;
    } cases[] = {
        {{}, QStringLiteral("a"), true},
        {Qt::ShiftModifier, QStringLiteral("A"), true},
        {Qt::ControlModifier, QStringLiteral("a"), false},
        {Qt::AltModifier, QStringLiteral("a"), false},
        {Qt::MetaModifier, QStringLiteral("a"), false},
        {Qt::ControlModifier | Qt::AltModifier, QStringLiteral("\u20ac"), true}, // AltGr on Windows
        {Qt::GroupSwitchModifier, QStringLiteral("@"), true},                    // AltGr on X11
        {{}, QStringLiteral("\x01"), false},
        {{}, QStringLiteral("\t"), false},
        {{}, QStringLiteral("\u200b"), false}, // a format character, invisible in a label
        {{}, QString(), false},
        {{}, QString::fromUcs4(U"\U0001F600"), true},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TTagLineVM::IsTypedText(c.Mods, c.Text), c.Typed) << c.Text.toStdString();

    // An input method's commit is typed as a whole; Backspace takes a whole character back.
    THost host;
    host.Line.StartEdit();
    EXPECT_TRUE(host.Line.TypeText(QString::fromUcs4(U"b\U0001F600")));
    EXPECT_EQ(host.Line.EditText(), QString::fromUcs4(U"B\U0001F600"));
    host.Press(QStringLiteral("<BS>"));
    EXPECT_EQ(host.Line.EditText(), QStringLiteral("B"));
}

TEST(TagLine, CandidatesAsLines) {
    THost host;
    host.Line.StartEdit();
    host.Line.SetInplaceTags(QStringLiteral("Work\r\nWork > Projects\n\nHome\n"));
    EXPECT_EQ(host.Line.Candidates().stringList(), QStringList({"Work", "Work > Projects", "Home"}));
    EXPECT_EQ(host.Line.InplaceTags(), QStringLiteral("Work\nWork > Projects\nHome"));
    host.Line.SetInplaceTags(QString());
    EXPECT_EQ(host.Line.Candidates().rowCount(), 0);
    // Keys over an empty list select nothing.
    host.Press(QStringLiteral("<Down><Up><Right>"));
    EXPECT_EQ(host.Line.SelectedRow(), -1);
}

TEST(TagLine, ColourCategories) {
    TvqTagColorCategories categories;
    categories.ColorCategories().insert(QStringLiteral("Work"), 0xFF112233);
    EXPECT_EQ(categories.GetColor(QStringLiteral("Home")), 0u);

    TTagLineVM line;
    EXPECT_EQ(line.BackColor(), TTagLineVM::CoralColor);
    // Without a manager a category changes nothing.
    line.SetColorCategory(QStringLiteral("Work"));
    EXPECT_EQ(line.BackColor(), TTagLineVM::CoralColor);
    line.SetColorCategoryManager(&categories);
    EXPECT_EQ(line.BackColor(), 0xFF112233u);
    line.SetDefaultColor(0xFF00FF00);
    line.SetColorCategory(QStringLiteral("Home"));
    EXPECT_EQ(line.BackColor(), 0xFF00FF00u);

    // The first components name the category, at every display.
    line.SetAutoCategoryLevel(1);
    line.SetTagsLine(QStringLiteral("Work.Projects"));
    EXPECT_EQ(line.ColorCategory(), QStringLiteral("Work"));
    EXPECT_EQ(line.BackColor(), 0xFF112233u);
    line.SetAutoCategoryLevel(5);
    EXPECT_EQ(line.ColorCategory(), QStringLiteral("Work.Projects"));
    // A table filled later colours the line when it says so.
    categories.ColorCategories().insert(QStringLiteral("Work.Projects"), 0xFF445566);
    categories.Loaded();
    EXPECT_EQ(line.BackColor(), 0xFF445566u);
}

} // namespace
