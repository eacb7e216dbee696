#include "FrameOnset.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using quobel::Clock;

namespace {

// A window system that never says when it showed a change and always says it is still drawing it, as one whose
// compositor has stopped drawing the window.
class Silent : public FrameOnset
{
public:
    using FrameOnset::FrameOnset;

protected:
    void watchFrame() override {}
    bool drawingPending() const override { return true; }
};

struct SilentRig
{
    SilentRig()
    {
        window.resize(100, 100);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    Silent onset{window};
    QSignalSpy shown{&onset, &FrameOnset::shown};
};

// However long the window system keeps quiet, a waiting press is answered within a second of it, from the best
// that is known: here, the moment the change was sent.
TEST(FrameOnset, AWaitingPressIsAnsweredWithinASecond)
{
    const struct
    {
        const char *name;
        Clock::duration pressedAgo;
        Clock::duration earliest;
        Clock::duration latest;
    } cases[] = {
        {"a press just now", 0ms, 800ms, 1300ms},
        {"a press handled long after it was made", 5s, 0ms, 300ms},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SilentRig rig;
        const auto before = Clock::now();
        rig.onset.present(QRegion(0, 0, 10, 10));
        const auto sent = Clock::now();
        rig.onset.hurry(Clock::now() - c.pressedAgo);
        ASSERT_TRUE(rig.shown.wait(3000));
        const auto answered = Clock::now() - sent;
        EXPECT_GE(answered, c.earliest);
        EXPECT_LE(answered, c.latest);
        const auto sentAt = rig.shown.at(0).at(0).value<Clock::time_point>();
        const auto onsetAt = rig.shown.at(0).at(1).value<Clock::time_point>();
        EXPECT_GE(sentAt, before);
        EXPECT_GE(onsetAt, sentAt);
        EXPECT_LE(onsetAt, sent);
    }
}

// Without a press, a compositor still drawing is waited for: a lamp it has not drawn has not lit.
TEST(FrameOnset, WithoutAPressADrawingCompositorIsWaitedFor)
{
    SilentRig rig;
    rig.onset.present(QRegion(0, 0, 10, 10));
    EXPECT_FALSE(rig.shown.wait(2500));
    rig.onset.hurry(Clock::now());
    EXPECT_TRUE(rig.shown.wait(3000));
}

} // namespace
