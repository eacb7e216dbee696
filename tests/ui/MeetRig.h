#pragma once

#include "Unit1.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

// A key event as a window system sends it, with its time stamp in milliseconds and Qt's repeat mark.
inline void sendKey(QWidget *to, QEvent::Type type, int key, std::uint64_t stamp, bool markedRepeat = false)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), markedRepeat);
    event.setTimestamp(stamp);
    QApplication::sendEvent(to, &event);
}

// What the result box showed, read while it was open.
struct SeenBox
{
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    int buttons;
    bool modal;
    bool okDrawnDown;
};

// The window as the program builds it, with its result box run for real and closed from inside its own modal
// loop as soon as that loop starts.
class CatchingMeet : public TfrmMeet
{
public:
    using TfrmMeet::TfrmMeet;

    std::vector<SeenBox> boxes;

protected:
    void execResultBox(QMessageBox &box) override
    {
        QMetaObject::invokeMethod(
            &box,
            [this, &box] {
                boxes.push_back({box.windowTitle(), box.text(), box.icon(), int(box.buttons().size()),
                                 QApplication::activeModalWidget() == &box, btnClick->isDown()});
                box.accept();
            },
            Qt::QueuedConnection);
        TfrmMeet::execResultBox(box);
    }
};

struct MeetRig
{
    MeetRig()
    {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void pressWithMouse()
    {
        QTest::mousePress(window.btnClick, Qt::LeftButton);
        QTest::mouseRelease(window.btnClick, Qt::LeftButton);
    }
    void pressWithSpace() { QTest::keyClick(window.btnClick, Qt::Key_Space); }
    void tick() { emit window.Timer1->OnTimer(); }

    // Ticks through the random wait, which lasts 600 ticks on average, to the red lamp sent to the display.
    bool tickUntilSent()
    {
        for (int i = 0; i < 100'000 && test.stage() == 1; ++i)
            tick();
        return test.stage() == 2;
    }
    // ... and shown: the display answers from the event loop.
    bool tickUntilRed()
    {
        const bool sent = tickUntilSent();
        QCoreApplication::processEvents();
        return sent;
    }

    // Where the lamps, the timer and the stage disagree, says how.
    std::optional<std::string> disagreement() const
    {
        const bool red = !window.shpRed->isHidden();
        const bool green = !window.shpGreen->isHidden();
        const bool timer = window.Timer1->Enabled();
        const int stage = test.stage();
        const bool agree = stage == 1 ? !red && green && timer : red && !green && timer == (stage == 2);
        if (agree)
            return std::nullopt;
        return "stage " + std::to_string(stage) + " with red " + std::to_string(red) + ", green " +
               std::to_string(green) + ", timer " + std::to_string(timer);
    }

    quobel::ReactionTest test;
    CatchingMeet window{test};
};
