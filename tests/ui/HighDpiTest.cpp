#include "ReactionTest.h"
#include "Unit1.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

// CTest runs these at QT_SCALE_FACTOR=2. On a high-DPI screen each logical pixel is two device pixels, and the
// form's fixed layout must land on that doubled grid, painted at device resolution rather than blown up.
namespace {

std::string name(QRgb rgb)
{
    return QColor(rgb).name().toStdString();
}

std::string describe(const QRect &rect)
{
    if (rect.isNull())
        return "nothing";
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
           std::to_string(rect.height());
}

bool dark(QRgb rgb)
{
    return qRed(rgb) <= 16 && qGreen(rgb) <= 16 && qBlue(rgb) <= 16;
}

bool red(QRgb rgb)
{
    return qRed(rgb) >= 240 && qGreen(rgb) <= 16 && qBlue(rgb) <= 16;
}

class HighDpi : public testing::Test
{
protected:
    HighDpi() : window(test), pixmap(window.grab()), image(pixmap.toImage().convertToFormat(QImage::Format_RGB32)) {}

    QRgb background() const { return window.palette().color(QPalette::Button).rgb(); }

    // The smallest rectangle holding every pixel inside `area` that is not background.
    QRect painted(const QRect &area) const
    {
        QRect found;
        const QRect clipped = area.intersected(image.rect());
        for (int y = clipped.top(); y <= clipped.bottom(); ++y)
            for (int x = clipped.left(); x <= clipped.right(); ++x)
                if (image.pixel(x, y) != background())
                    found |= QRect(x, y, 1, 1);
        return found;
    }

    quobel::ReactionTest test;
    TfrmMeet window;
    QPixmap pixmap;
    QImage image;
};

TEST_F(HighDpi, GrabHoldsTwoDevicePixelsPerLogicalPixel)
{
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    EXPECT_EQ(pixmap.size(), QSize(784, 542));
}

TEST_F(HighDpi, ShapesCoverTheirDoubledRectanglesAndNothingAround)
{
    struct Row
    {
        const char *shape;
        QRect device;
        QRgb fill;
    };
    // Logical geometry times two; the moving shapes sit in the panel at 40,8.
    const std::array rows{
        Row{"shpRed at 8,8", {16, 16, 50, 50}, qRgb(255, 0, 0)},
        Row{"shpMove1 at 288,96", {656, 208, 66, 66}, qRgb(0, 0, 255)},
        Row{"shpMove2 at 128,176", {336, 368, 66, 66}, qRgb(255, 0, 255)},
        Row{"shpMove3 at 96,40", {272, 96, 66, 66}, qRgb(255, 255, 0)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.shape);
        EXPECT_EQ(describe(painted(row.device.adjusted(-8, -8, 8, 8))), describe(row.device));
        int filled = 0;
        for (int y = row.device.top(); y <= row.device.bottom(); ++y)
            for (int x = row.device.left(); x <= row.device.right(); ++x)
                filled += image.pixel(x, y) == row.fill;
        EXPECT_GT(filled, 50) << "too few pixels of " << name(row.fill);
    }

    EXPECT_EQ(name(image.pixel(40, 40)), name(qRgb(255, 0, 0))) << "the red lamp's centre";
    // The lamps overlap by one logical pixel, which belongs to the red one's outline.
    EXPECT_EQ(describe(painted({16, 68, 50, 46})), describe({})) << "the green lamp is off, so nothing is drawn";
}

// A 1-pixel outline drawn at 1x and scaled up smoothly would come out grey and soft; drawn at 2x it is two
// device pixels of black with clean background outside and clean red inside.
TEST_F(HighDpi, LampOutlineIsTwoSharpDevicePixels)
{
    struct Row
    {
        const char *edge;
        QPoint outside;
        QPoint inward;
    };
    const std::array rows{
        Row{"left", {15, 41}, {1, 0}},
        Row{"right", {66, 41}, {-1, 0}},
        Row{"top", {41, 15}, {0, 1}},
        Row{"bottom", {41, 66}, {0, -1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.edge);
        const QPoint p = row.outside;
        const QPoint step = row.inward;
        EXPECT_EQ(name(image.pixel(p)), name(background()));
        EXPECT_TRUE(dark(image.pixel(p + step))) << name(image.pixel(p + step));
        EXPECT_TRUE(dark(image.pixel(p + 2 * step))) << name(image.pixel(p + 2 * step));
        EXPECT_TRUE(red(image.pixel(p + 3 * step))) << name(image.pixel(p + 3 * step));
    }
}

// The hatch brush at 2x: lines one device pixel wide. A pattern rendered at 1x and scaled would be 2x2 blocks,
// so every run of hatch pixels along a row would have an even length.
TEST_F(HighDpi, HatchLinesAreOneDevicePixelWide)
{
    const QRgb hatch = qRgb(0, 0, 255);
    // Well inside shpMove1's circle, where its outline cannot cut a run short.
    const QRect inner(669, 221, 40, 40);
    int longest = 0;
    int singles = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        int run = 0;
        for (int x = inner.left(); x <= inner.right() + 1; ++x) {
            if (x <= inner.right() && image.pixel(x, y) == hatch) {
                ++run;
                continue;
            }
            // A run touching the square's side may go on beyond it; only whole runs count.
            if (run > 0 && x - run > inner.left() && x <= inner.right()) {
                longest = std::max(longest, run);
                singles += run == 1;
            }
            run = 0;
        }
    }
    EXPECT_LE(longest, 2) << "two lines crossing make the longest run";
    EXPECT_GT(singles, 40);
}

} // namespace
