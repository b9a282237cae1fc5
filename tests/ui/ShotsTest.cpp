// The screenshot tour offscreen on a generated library: every step leaves a picture that shows
// something.

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Distinct colours, counted up to a limit (a blank or flat picture has one or two).
int Colours(const QImage& AImage, int ALimit) {
    // Samples every second pixel in both directions, reading QRgb values straight from RGB32 scan
    // lines, and stops as soon as the limit is reached.
    QSet<QRgb> seen;
    const QImage img = AImage.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); x += 2) {
            seen.insert(line[x]);
            if (seen.size() >= ALimit)
                return ALimit;
        }
    }
    return int(seen.size());
}

} // namespace

TEST(Shots, EveryStepOfTheTourLeavesAPictureThatIsNotFlat) {
    QTemporaryDir home, base, out;
    const QProcessEnvironment env = VqPrivateProfile(home);
    // The generator fills the base with 200 notes, using the environment that VqPrivateProfile
    // builds on the temporary home folder.
    TVqRun r = VqRunProgram(VqCliPath(), {"--base", base.path(), "gen", "--notes", "200"}, 120000, env);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();

    r = VqRunProgram(QStringLiteral("tests/ui/vq-shots"), {"--list"}, 60000, env);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // --list prints one step name per line, and each name must leave step.png in the output
    // folder.
    const QStringList steps = r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(steps.isEmpty());

    r = VqRunProgram(QStringLiteral("tests/ui/vq-shots"), {"--base", base.path(), "--out", out.path()},
                     300000, env);
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    for (const QString& step : steps) {
        const QString path = QDir(out.path()).filePath(step + QStringLiteral(".png"));
        const QImage image(path);
        ASSERT_FALSE(image.isNull()) << path.toStdString();
        // At least 16 distinct colours among the sampled pixels counts as a picture that shows
        // something.
        EXPECT_GE(Colours(image, 16), 16) << path.toStdString();
    }
}
