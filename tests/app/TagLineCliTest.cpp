// vqnotes-cli tag candidates: what a tag line offers, from a library made through the cli.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// Every call passes the same temporary folder as --base, so the tag lines added first are the
// library that the later candidate queries read.
TVqRun Cli(const QTemporaryDir& ABase, const QStringList& AArgs) {
    return VqRunProgram(VqCliPath(), QStringList{"--base", ABase.path()} + AArgs);
}

} // namespace

TEST(TagLineCli, CandidatesBelowALine) {
    QTemporaryDir base;
    for (const char* line : {"Work.Projects.Alpha", "Work.Meetings", "Home.Garden"})
        ASSERT_EQ(Cli(base, {"tag", "add", line}).ExitCode, 0) << line;
    // Each case pairs the arguments after "tag candidates" with the exact output. Below "Work" the
    // lines come depth-first, with " > " joining deeper levels. "MEET" finding "Meetings" shows
    // the filter ignores case. An unknown line gives empty output but exit code 0. A filter alone
    // searches all lines.
    struct TCase {
        QStringList Args;
        QString Out;
    } cases[] = {
        {{"Work"}, "Projects\nProjects > Alpha\nMeetings\n"},
        {{"Work", "--filter", "MEET"}, "Meetings\n"},
        {{"Work.Projects"}, "Alpha\n"},
        {{"Nowhere"}, ""},
        {{"--filter", "gar"}, "Home > Garden\n"},
    };
    for (const TCase& c : cases) {
        const TVqRun r = Cli(base, QStringList{"tag", "candidates"} + c.Args);
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.Out) << c.Args.join(' ').toStdString();
    }
    // Two line arguments, or --filter with no value, are both rejected with exit code 2.
    EXPECT_EQ(Cli(base, {"tag", "candidates", "Work", "Home"}).ExitCode, 2);
    EXPECT_EQ(Cli(base, {"tag", "candidates", "--filter"}).ExitCode, 2);
}
