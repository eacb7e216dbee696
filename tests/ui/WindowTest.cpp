/*
 * Checks the window as it is before a round begins: its layout, its idle state, the picture it
 * paints, where keyboard focus goes, and that it keeps its size. Each test builds its own MeetRig,
 * so no state passes between tests and their order is free. Expected values are written out as
 * plain numbers, so moving or recolouring a widget means changing the tables here and also the
 * pixel positions in the rendering test.
 */
#include "MeetRig.h"

#include <QFontInfo>
#include <QImage>

namespace {

TEST(Window, LayoutMatchesTheTable)
{
    MeetRig rig;
    const TfrmMeet &w = rig.window;
    EXPECT_EQ(w.windowTitle(), "Quobel Meter");
    EXPECT_EQ(w.size(), QSize(392, 271));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the window can be resized";
    EXPECT_EQ(w.pos(), QPoint(240, 143));
    // This is the family asked for, not the one the system matched, so it holds where that font is
    // not installed.
    EXPECT_EQ(w.font().family(), "MS Sans Serif");
    EXPECT_EQ(w.font().pixelSize(), 11);

    // Positions are relative to the parent: shpMove1 at 288, 96 in pnlMove stands at 328, 104 in
    // the window.
    const struct
    {
        const char *name;
        const QWidget *widget;
        const QWidget *parent;
        QRect geometry;
    } widgets[] = {
        {"shpGreen", w.shpGreen, &w, {8, 32, 25, 25}},           {"shpRed", w.shpRed, &w, {8, 8, 25, 25}},
        {"pnlMove", w.pnlMove, &w, {40, 8, 345, 257}},           {"shpMove1", w.shpMove1, w.pnlMove, {288, 96, 33, 33}},
        {"shpMove2", w.shpMove2, w.pnlMove, {128, 176, 33, 33}}, {"shpMove3", w.shpMove3, w.pnlMove, {96, 40, 33, 33}},
        {"btnClick", w.btnClick, &w, {8, 64, 25, 201}},
    };
    for (const auto &c : widgets) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        EXPECT_EQ(c.widget->geometry(), c.geometry);
    }
    // Siblings are drawn in creation order.
    EXPECT_EQ(w.children().indexOf(w.shpGreen) < w.children().indexOf(w.shpRed), true);
    EXPECT_EQ(w.children().indexOf(w.shpRed) < w.children().indexOf(w.pnlMove), true);
    EXPECT_EQ(w.children().indexOf(w.pnlMove) < w.children().indexOf(w.btnClick), true);

    const struct
    {
        const char *name;
        const TShape *shape;
        QColor colour;
        Qt::BrushStyle style;
    } shapes[] = {
        {"shpGreen", w.shpGreen, QColor(0, 255, 0), Qt::SolidPattern},
        {"shpRed", w.shpRed, QColor(255, 0, 0), Qt::SolidPattern},
        {"shpMove1", w.shpMove1, QColor(0, 0, 255), Qt::DiagCrossPattern},
        {"shpMove2", w.shpMove2, QColor(255, 0, 255), Qt::DiagCrossPattern},
        {"shpMove3", w.shpMove3, QColor(255, 255, 0), Qt::DiagCrossPattern},
    };
    // The brush is compared, not the screen: shpGreen has its green even while that lamp is dark.
    for (const auto &c : shapes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shape->Brush.color(), c.colour);
        EXPECT_EQ(c.shape->Brush.style(), c.style);
    }

    EXPECT_EQ(w.btnClick->text(), "OK");
    EXPECT_EQ(w.pnlMove->frameStyle(), QFrame::Panel | QFrame::Raised);
    EXPECT_EQ(w.pnlMove->lineWidth(), 1);
    // The bounds are the panel's full width and height from the table above.
    EXPECT_EQ(rig.window.moveBounds().right, 345);
    EXPECT_EQ(rig.window.moveBounds().bottom, 257);
}

TEST(Window, OpensIdleWithRedLitAndNothingMoving)
{
    MeetRig rig;
    EXPECT_EQ(rig.disagreement(), std::nullopt);
    EXPECT_EQ(rig.test.stage(), 0);
    EXPECT_FALSE(rig.window.Timer1->Enabled());

    // Gives pending events a chance to start the timer or move a shape.
    QApplication::processEvents();
    EXPECT_EQ(rig.window.shpMove1->pos(), QPoint(288, 96));
    EXPECT_FALSE(rig.window.Timer1->Enabled());
}

TEST(Window, RenderingShowsTheLampsAndTheHatching)
{
    MeetRig rig;
    const QImage image = rig.window.grab().toImage();
    // The button ends at x = 33 and the panel starts at 40, so x = 36 shows bare window
    // background.
    const QColor face = image.pixelColor(36, 150); // between the button and the panel

    EXPECT_EQ(image.pixelColor(20, 20), QColor(255, 0, 0)) << "red lamp lit";
    EXPECT_EQ(image.pixelColor(20, 44), face) << "green lamp dark";
    EXPECT_LT(image.pixelColor(8, 20).lightness(), 80) << "dark outline";

    // shpMove1's circle: blue lines over the panel, neither solid nor empty.
    const QPoint centre(40 + 288 + 16, 8 + 96 + 16);
    // The square reaches 10 pixels each way, its corners about 14 from the centre, inside the
    // circle's radius of about 16, so the outline is not counted.
    int blue = 0;
    int panel = 0;
    for (int dy = -10; dy <= 10; ++dy) {
        for (int dx = -10; dx <= 10; ++dx) {
            const QColor c = image.pixelColor(centre + QPoint(dx, dy));
            blue += c.blue() > 200 && c.red() < 100 && c.green() < 100;
            panel += c == face;
        }
    }
    // Of 441 pixels more than 55 must be blue and more than 147 background: a solid fill fails the
    // second, an empty one the first.
    EXPECT_GT(blue, 21 * 21 / 8);
    EXPECT_GT(panel, 21 * 21 / 3);
}

TEST(Window, OnlyOkTakesTheFocus)
{
    MeetRig rig;
    rig.window.activateWindow();
    // Qt reports no focus widget while the window is inactive, so the test stops here if
    // activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    EXPECT_EQ(QApplication::focusWidget(), rig.window.btnClick);
    for (const QWidget *w : rig.window.findChildren<QWidget *>())
        EXPECT_EQ(w->focusPolicy() == Qt::NoFocus, w != rig.window.btnClick) << w->metaObject()->className();
}

// However a window system asks, by a title bar's button, a double-click on it or a shortcut.
TEST(Window, StaysItsSizeWhenAskedToMaximise)
{
    MeetRig rig;
    rig.window.setWindowState(Qt::WindowMaximized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.window.isMaximized(); }));
    EXPECT_EQ(rig.window.size(), QSize(392, 271));
    // The same request made to the QWindow, below the widget.
    rig.window.windowHandle()->setWindowStates(Qt::WindowMaximized);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.window.isMaximized(); }));
    EXPECT_EQ(rig.window.size(), QSize(392, 271));
}

} // namespace
