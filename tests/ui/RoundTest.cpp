#include "MeetRig.h"

#include <QRegularExpression>

#include <fstream>
#include <random>

namespace {

TEST(Round, ThroughTheRealWidgets)
{
    MeetRig rig;
    rig.pressWithMouse();
    EXPECT_EQ(rig.test.stage(), 1);
    EXPECT_TRUE(rig.window.shpRed->isHidden());
    EXPECT_FALSE(rig.window.shpGreen->isHidden());
    EXPECT_TRUE(rig.window.Timer1->Enabled());

    // Each shape moves once a tick, to where the step put it: its old and new places are repainted, nothing between.
    struct Moves : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Move;
            return false;
        }
    } moves;
    rig.window.shpMove1->installEventFilter(&moves);
    rig.tick();
    EXPECT_EQ(moves.count, 1);
    EXPECT_EQ(rig.window.shpMove1->pos(), QPoint(rig.window.shpMove1->Left(), rig.window.shpMove1->Top()));
    EXPECT_NE(rig.window.shpMove1->pos(), QPoint(288, 96)) << "the shapes move while waiting";
    rig.window.shpMove1->removeEventFilter(&moves);
    ASSERT_TRUE(rig.tickUntilRed());
    EXPECT_EQ(rig.disagreement(), std::nullopt);

    rig.pressWithSpace();
    ASSERT_EQ(rig.window.boxes.size(), 1u);
    const SeenBox &box = rig.window.boxes[0];
    EXPECT_EQ(box.caption, "Quobel meter");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Je tijd was \\d+[.,]\\d{3}$")).match(box.text).hasMatch())
        << box.text.toStdString();
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, 1);
    EXPECT_TRUE(box.modal);
    EXPECT_FALSE(box.okDrawnDown);

    // Closed: idle again, red lit, the shapes standing where the last tick left them.
    EXPECT_EQ(rig.test.stage(), 0);
    EXPECT_EQ(rig.disagreement(), std::nullopt);
    EXPECT_FALSE(rig.window.btnClick->isDown());
    const QPoint stoppedAt = rig.window.shpMove2->pos();
    QApplication::processEvents();
    EXPECT_EQ(rig.window.shpMove2->pos(), stoppedAt);

    // The very next press starts the next round.
    rig.pressWithMouse();
    EXPECT_EQ(rig.test.stage(), 1);
}

// The display says which frame showed the red lamp only after the tick that switched it; a press handled
// meanwhile is judged once it has.
TEST(Round, APressBeforeTheDisplayAnswersIsJudgedWhenItDoes)
{
    MeetRig rig;
    rig.pressWithMouse();
    ASSERT_TRUE(rig.tickUntilSent());
    rig.pressWithSpace();
    EXPECT_TRUE(rig.window.boxes.empty());
    EXPECT_EQ(rig.test.stage(), 2);

    QCoreApplication::processEvents();
    ASSERT_EQ(rig.window.boxes.size(), 1u);
    EXPECT_EQ(rig.test.stage(), 0);
}

// A red lamp that lights while the window is off the screen has not lit for anyone: it is timed from the
// window's return, and a press before that was made while waiting.
TEST(Round, ALampLitWhileHiddenIsTimedFromTheWindowsReturn)
{
    MeetRig rig;
    rig.pressWithMouse();
    rig.window.hide();
    QCoreApplication::processEvents();
    ASSERT_TRUE(rig.tickUntilRed());
    QTest::qWait(400);
    rig.pressWithMouse(); // cannot hit the hidden button
    QTest::keyClick(&rig.window, Qt::Key_Space);
    EXPECT_TRUE(rig.window.boxes.empty());

    rig.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    QTest::qWait(50);
    rig.pressWithSpace();
    ASSERT_EQ(rig.window.boxes.size(), 1u);
    const QRegularExpressionMatch time =
        QRegularExpression(QStringLiteral("^Je tijd was (\\d+)[.,](\\d{3})$")).match(rig.window.boxes[0].text);
    ASSERT_TRUE(time.hasMatch()) << rig.window.boxes[0].text.toStdString();
    EXPECT_LT(time.captured(1).toInt() * 1000 + time.captured(2).toInt(), 200) << "timed from while it was hidden";
}

// A key held down from the green lamp through the red one makes no result, however its repeats come; the round
// waits for the next real press.
TEST(Round, AKeyHeldIntoRedIsNoPress)
{
    const struct
    {
        const char *name;
        int key;
        bool unmarked; // as a release and a press with one stamp, which Qt left unmarked
    } cases[] = {
        {"Space, repeats marked", Qt::Key_Space, false},
        {"Space, repeats unmarked", Qt::Key_Space, true},
        {"Enter, repeats unmarked", Qt::Key_Return, true},
        {"keypad Enter, repeats unmarked", Qt::Key_Enter, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MeetRig rig;
        QWidget *ok = rig.window.btnClick;
        std::uint64_t stamp = 1000;
        auto repeat = [&] {
            stamp += 40;
            sendKey(ok, QEvent::KeyRelease, c.key, stamp, !c.unmarked);
            sendKey(ok, QEvent::KeyPress, c.key, stamp, !c.unmarked);
        };
        rig.pressWithMouse();
        sendKey(ok, QEvent::KeyPress, c.key, stamp);
        for (int i = 0; i < 100'000 && rig.test.stage() == 1; ++i) {
            rig.tick();
            if (i % 3 == 0)
                repeat();
        }
        ASSERT_EQ(rig.test.stage(), 2);
        QCoreApplication::processEvents(); // the display's answer
        for (int i = 0; i < 20; ++i)
            repeat();
        sendKey(ok, QEvent::KeyRelease, c.key, stamp + 40);
        EXPECT_TRUE(rig.window.boxes.empty());
        EXPECT_EQ(rig.test.stage(), 2);

        sendKey(ok, QEvent::KeyPress, c.key, stamp + 200);
        EXPECT_EQ(rig.window.boxes.size(), 1u);
    }
}

// With the left button held on OK, other buttons' clicks are no press; only the left button going down is.
TEST(Round, OnlyTheLeftButtonStopsTheClock)
{
    MeetRig rig;
    QWidget *ok = rig.window.btnClick;
    rig.pressWithMouse();
    QTest::mousePress(ok, Qt::LeftButton);
    ASSERT_TRUE(rig.tickUntilRed());
    for (const auto button : {Qt::RightButton, Qt::MiddleButton, Qt::BackButton})
        QTest::mouseClick(ok, button);
    QTest::mouseRelease(ok, Qt::LeftButton);
    for (const auto button : {Qt::RightButton, Qt::MiddleButton})
        QTest::mouseClick(ok, button);
    EXPECT_TRUE(rig.window.boxes.empty());

    rig.pressWithMouse();
    EXPECT_EQ(rig.window.boxes.size(), 1u);
}

// Registered once per locale, with LC_ALL set for the whole process: Qt reads it once, at start.
TEST(DecimalSeparator, FollowsTheUserLocale)
{
    const QString locale = qEnvironmentVariable("LC_ALL");
    const QString expected = locale.startsWith(u"nl") ? QStringLiteral(",") : QStringLiteral(".");
    SCOPED_TRACE("LC_ALL=" + locale.toStdString());

    MeetRig rig;
    rig.pressWithMouse();
    ASSERT_TRUE(rig.tickUntilRed());
    rig.pressWithMouse();
    ASSERT_EQ(rig.window.boxes.size(), 1u);
    EXPECT_TRUE(QRegularExpression("^Je tijd was \\d+" + QRegularExpression::escape(expected) + "\\d{3}$")
                    .match(rig.window.boxes[0].text)
                    .hasMatch())
        << rig.window.boxes[0].text.toStdString();
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// A thousand rounds, with presses at random moments in every stage, by mouse and by key.
TEST(Round, AThousandRoundsKeepLampsTimerAndStageInStep)
{
    MeetRig rig;
    std::mt19937 chance(1215);
    auto press = [&] {
        if (chance() % 2)
            rig.pressWithMouse();
        else
            rig.pressWithSpace();
    };
    auto check = [&](int round) {
        if (auto wrong = rig.disagreement())
            FAIL() << "round " << round << ": " << *wrong;
    };

    [[maybe_unused]] long residentAfterWarmUp = 0;
    for (int round = 0; round < 1000; ++round) {
        if (round == 100)
            residentAfterWarmUp = residentKiB();
        for (int i = chance() % 4; i > 0; --i) {
            rig.tick(); // a stray tick is harmless in stage 0
            check(round);
        }
        press();
        ASSERT_EQ(rig.test.stage(), 1);
        check(round);
        while (rig.test.stage() == 1) {
            if (chance() % 50 == 0)
                press();
            else
                rig.tick();
            check(round);
        }
        QCoreApplication::processEvents(); // the display's answer
        for (int i = chance() % 4; i > 0; --i) {
            rig.tick();
            check(round);
        }
        press();
        ASSERT_EQ(rig.test.stage(), 0);
        check(round);
        ASSERT_EQ(rig.window.boxes.size(), 1u);
        rig.window.boxes.clear();
    }
#ifndef __SANITIZE_ADDRESS__ // its quarantine holds on to freed memory
    EXPECT_LT(residentKiB() - residentAfterWarmUp, 1024) << "KiB grown over 900 rounds";
#endif
}

} // namespace
