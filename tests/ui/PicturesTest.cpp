// Pictures: the drawings, the picture buttons and the notes' pictures.

#include "support/TempLibrary.h"

#include "ui/Pictures.h"
#include "ui/SpeedButtonVM.h"
#include "ui/vm/ImageVM.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace {

// The columns, on the middle row, whose pixels are mostly opaque.
std::pair<int, int> OpaqueSpan(const QPixmap& APixmap) {
    // Converting to ARGB32 first lets qAlpha read a real alpha channel whatever format the pixmap
    // was drawn in.
    const QImage img = APixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Only the middle row is scanned. For a round disc that is its widest row, so the span found
    // is the disc's width.
    const int y = img.height() / 2;
    // Both stay -1 when no pixel on the row passes, and callers treat a first of -1 as "draws
    // nothing".
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y)) > 127) {
            if (first < 0)
                first = x;
            last = x;
        }
    return {first, last};
}

// Each name must be known and drawn at 24x24 logical pixels. At scale 1 that is 24 device pixels;
// at scale 2 it is 48 device pixels with a device pixel ratio of 2.
TEST(Pictures, EveryNameOfTheSetDrawsSharpAtBothScales) {
    for (const char* name :
         {"Tag", "Find", "Note", "Import", "Share", "Tool", "Back", "Forward", "Accept", "Cancel", "Close",
          "FavSelected", "IconNote", "IconURL", "IconFile", "AppIcon"}) {
        const QString n = QString::fromLatin1(name);
        EXPECT_TRUE(TvqPictures::Has(n)) << name;
        const QPixmap one = TvqPictures::Pixmap(n, QSize(24, 24), 1.0);
        const QPixmap two = TvqPictures::Pixmap(n, QSize(24, 24), 2.0);
        EXPECT_EQ(one.size(), QSize(24, 24)) << name;
        EXPECT_EQ(two.size(), QSize(48, 48)) << name;
        // The device-independent size is the pixel size divided by the ratio: 48 / 2 = 24.
        EXPECT_EQ(two.deviceIndependentSize(), QSizeF(24, 24)) << name;
        EXPECT_NE(OpaqueSpan(two).first, -1) << name << " draws nothing";
    }
    EXPECT_TRUE(TvqPictures::Names().contains(QStringLiteral("Accept")));
    // A name with the Bitmap prefix is known as well as the bare name that Names() lists.
    EXPECT_TRUE(TvqPictures::Has(QStringLiteral("BitmapAccept")));
    EXPECT_FALSE(TvqPictures::Has(QStringLiteral("NoSuchPicture")));
    // An unknown name yields a null pixmap rather than a placeholder picture.
    EXPECT_TRUE(TvqPictures::Pixmap(QStringLiteral("NoSuchPicture"), QSize(24, 24)).isNull());
    const QList<QSize> sizes = TvqPictures::AppIcon().availableSizes();
    for (int s : {18, 32, 48, 64})
        EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
}

// Calling InitImageButton twice with the same arguments must still leave exactly one picture box
// and one caption label on the button.
TEST(Pictures, ImageButtonTakesPictureAndCaptionOnce) {
    QPushButton button(QStringLiteral("old text"));
    button.resize(145, 40);
    TSpeedButtonVM::InitImageButton(&button, QStringLiteral("Accept"), 5, QStringLiteral("Select"));
    TSpeedButtonVM::InitImageButton(&button, QStringLiteral("Accept"), 5, QStringLiteral("Select"));
    EXPECT_EQ(button.findChildren<TvqPictureBox*>().size(), 1);
    EXPECT_EQ(button.findChildren<QLabel*>().size(), 1);
    ASSERT_NE(TSpeedButtonVM::CaptionOf(&button), nullptr);
    EXPECT_EQ(TSpeedButtonVM::CaptionOf(&button)->text(), QStringLiteral("Select"));
    // The caption lives in the child label, so the button's own text is emptied and the caption
    // becomes its accessible name.
    EXPECT_TRUE(button.text().isEmpty());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Select"));
    // The picture lets mouse events through, so clicks on it still reach the button.
    EXPECT_TRUE(TSpeedButtonVM::PictureOf(&button)->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Without a caption: the picture alone, named after itself.
    TSpeedButtonVM::InitImageButton(&button, QStringLiteral("Back"), 4);
    // A second call without a caption removes the label that the first call made.
    EXPECT_EQ(TSpeedButtonVM::CaptionOf(&button), nullptr);
    EXPECT_EQ(TSpeedButtonVM::PictureOf(&button)->Picture(), QStringLiteral("Back"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Back"));
}

TEST(NotePicture, DiscOfThePrimaryTagColourElseTheStoredPicture) {
    // The disc spans 2 .. w-2 for a note, 6 .. w-6 for a part of another note.
    struct TCase {
        bool Element;
        int First, Last;
    };
    // On a 32 px image the opaque columns run 2..29 for a note and 6..25 for an element, each
    // within 1 px.
    for (const TCase& c : {TCase{false, 2, 29}, TCase{true, 6, 25}}) {
        const auto span = OpaqueSpan(TImageVM::Draw(QSize(32, 32), {}, 0xFF3366CC, c.Element, 1.0));
        EXPECT_NEAR(span.first, c.First, 1) << c.Element;
        EXPECT_NEAR(span.second, c.Last, 1) << c.Element;
        const auto dense = OpaqueSpan(TImageVM::Draw(QSize(32, 32), {}, 0xFF3366CC, c.Element, 2.0));
        // At scale 2 the pixmap is 64 px wide, so the first opaque column doubles, for example 2
        // becomes 4 and 6 becomes 12. The tolerance doubles to 2 as well.
        EXPECT_NEAR(dense.first, 2 * c.First, 2) << c.Element;
    }
    // A colour of 0 leaves the middle row without any opaque pixel.
    EXPECT_EQ(OpaqueSpan(TImageVM::Draw(QSize(32, 32), {}, 0, false, 1.0)).first, -1);

    TVqTempLibrary lib;
    auto tag = lib.AddTag(QStringLiteral("Blue"));
    lib.Notes().StartTransaction();
    tag->SetTagColor(0xFF2050D0);
    lib.Notes().SaveTransaction();
    auto note = lib.AddNote(QStringLiteral("Plan"), tag.get());
    lib.Notes().StartTransaction();
    note->SetPrimaryTag(tag.get());
    lib.Notes().SaveTransaction();
    auto bare = lib.AddNote(QStringLiteral("Bare"));
    TImageVM images;

    // A stored picture that does not decode counts as none.
    ASSERT_NE(lib.Notes().Images(), nullptr);
    // Bytes that do not decode make the note fall back to a disc in its primary tag's colour.
    lib.Notes().Images()->SetImage(note->IconCode(), QByteArray("not a picture"));
    QImage disc = images.InitFromNote(QSize(32, 32), *note).toImage();
    EXPECT_EQ(disc.pixelColor(16, 16).rgb(), QColor(0x2050D0).rgb());
    // The corner lies outside the disc and stays fully transparent.
    EXPECT_EQ(qAlpha(disc.pixel(0, 0)), 0);
    // A note without a primary tag and without a stored picture draws nothing.
    EXPECT_EQ(OpaqueSpan(images.InitFromNote(QSize(32, 32), *bare)).first, -1);

    // A stored picture is stretched over the image.
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The red 8x4 picture is encoded as PNG in memory and then stored as the note's picture.
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    red.save(&buf, "PNG");
    lib.Notes().Images()->SetImage(note->IconCode(), png);
    // The earlier call cached the disc for this note and size. Without clearing, the disc would
    // come back instead of the new picture.
    images.ClearCache();
    const QPixmap stretched = images.InitFromNote(QSize(32, 32), *note, 2.0);
    EXPECT_EQ(stretched.size(), QSize(64, 64));
    // The bottom-left device pixel is red. This shows the 8x4 picture is stretched over the whole
    // square, not fitted with empty bands.
    EXPECT_EQ(stretched.toImage().pixelColor(0, 63).rgb(), QColor(Qt::red).rgb());
    // Cached: the same pixmap comes back.
    EXPECT_EQ(images.InitFromNote(QSize(32, 32), *note, 2.0).cacheKey(), stretched.cacheKey());
}

} // namespace
