#include "ReactionTest.h"
#include "FakePlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>

using namespace std::chrono_literals;
using quobel::Clock;

namespace {

// Far from every edge, each shape always takes its two random draws, so a tick in stage 1 takes seven:
// six for the shapes, then the waiting draw.
struct Rig
{
    Rig()
    {
        platform.bounds = {1'000'000, 1'000'000};
        for (auto &shape : platform.shapes)
            shape.L = shape.T = 500'000;
    }

    void press(Clock::time_point at) { test.btnClickClick(platform, at); }
    void press() { press({}); }

    void tick(std::optional<double> waitingDraw = std::nullopt)
    {
        platform.draws.assign(6, 0.0);
        if (waitingDraw)
            platform.draws.push_back(*waitingDraw);
        test.Timer1Timer(platform);
        EXPECT_TRUE(platform.draws.empty()) << "draws left over";
    }

    // From stage 0 through a round's wait to the red lamp, not yet shown.
    void startRound()
    {
        press();
        for (int i = 0; i < 60; ++i)
            tick(0.99);
        ASSERT_EQ(test.stage(), 2);
    }
    // ... and shown at onset, a frame after it was sent.
    void startRound(Clock::time_point onset)
    {
        startRound();
        test.lampsShown(platform, onset - frame, onset);
    }

    static constexpr Clock::duration frame = 17ms;

    FakePlatform platform;
    quobel::ReactionTest test;
};

TEST(ReactionTest, PressWhenIdleStartsARoundAndStaysWaiting)
{
    Rig rig;
    rig.press();
    EXPECT_EQ(rig.test.stage(), 1);
    EXPECT_EQ(rig.platform.log, (std::vector<std::string>{"timer on", "red off", "green on", "present"}));
    EXPECT_TRUE(rig.platform.messages.empty());
}

TEST(ReactionTest, PressWhileWaitingChangesNothingAndCountingGoesOn)
{
    Rig rig;
    rig.press();
    for (int i = 0; i < 30; ++i)
        rig.tick(0.99);
    rig.platform.log.clear();
    rig.press();
    EXPECT_TRUE(rig.platform.log.empty());
    EXPECT_EQ(rig.test.stage(), 1);

    for (int i = 0; i < 29; ++i)
        rig.tick(0.99);
    EXPECT_EQ(rig.test.stage(), 1);
    rig.tick(0.99);
    EXPECT_EQ(rig.test.stage(), 2);
}

TEST(ReactionTest, OnlyDrawsAboveNinePointsCount)
{
    const struct
    {
        const char *name;
        double draw;
        bool counts;
    } cases[] = {
        {"exactly 0.9", 0.9, false},
        {"just above 0.9", std::nextafter(0.9, 1.0), true},
        {"zero", 0.0, false},
        {"largest draw", std::nextafter(1.0, 0.0), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.press();
        for (int i = 0; i < 59; ++i)
            rig.tick(0.95);
        rig.tick(c.draw);
        EXPECT_EQ(rig.test.stage(), c.counts ? 2 : 1);
    }
}

TEST(ReactionTest, RedLightsOnTheTickOfTheSixtiethCountAndIsSentToTheDisplay)
{
    Rig rig;
    rig.press();
    for (int i = 0; i < 59; ++i) {
        rig.tick(0.99);
        rig.tick(0.5);
    }
    EXPECT_EQ(rig.test.stage(), 1);
    EXPECT_FALSE(rig.platform.red);

    rig.platform.log.clear();
    rig.tick(0.99);
    EXPECT_EQ(rig.test.stage(), 2);
    EXPECT_TRUE(rig.platform.red);
    EXPECT_FALSE(rig.platform.green);
    EXPECT_TRUE(rig.platform.timer);
    const std::vector<std::string> tail(rig.platform.log.end() - 4, rig.platform.log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"random", "red on", "green off", "present"}));

    // While timing the shapes go on moving, but no waiting draw is taken.
    rig.tick();
    rig.tick();
    EXPECT_EQ(rig.test.stage(), 2);
}

TEST(ReactionTest, PressWhileTimingShowsTheTruncatedTime)
{
    const struct
    {
        const char *name;
        Clock::duration reaction;
        const char *separator;
        const char *text;
    } cases[] = {
        {"exact milliseconds", 352ms, ".", "Je tijd was 0.352"},
        {"truncated, not rounded", 351'999us, ".", "Je tijd was 0.351"},
        {"just under a millisecond", 999'999ns, ".", "Je tijd was 0.000"},
        {"no time at all", 0ms, ".", "Je tijd was 0.000"},
        {"whole seconds", 75s, ".", "Je tijd was 75.000"},
        {"never grouped", 1'234'567ms, ".", "Je tijd was 1234.567"},
        {"Dutch separator", 1'234'567ms, ",", "Je tijd was 1234,567"},
        {"Dutch separator, short", 273ms, ",", "Je tijd was 0,273"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.platform.separator = c.separator;
        const Clock::time_point onset = Clock::time_point{} + 1000h;
        rig.startRound(onset);

        rig.platform.log.clear();
        rig.press(onset + c.reaction);
        EXPECT_EQ(rig.test.stage(), 0);
        EXPECT_EQ(rig.platform.log, (std::vector<std::string>{"timer off", "message"}));
        EXPECT_EQ(rig.platform.messages, std::vector<std::string>{c.text});
        EXPECT_TRUE(rig.platform.red);
        EXPECT_FALSE(rig.platform.green);
    }
}

// A press from before the red lamp went to the display was made while waiting; one after it, but before the lamp
// reached the screen, ends the round, no slower than the light.
TEST(ReactionTest, PressesAroundTheOnset)
{
    const Clock::time_point onset = Clock::time_point{} + 5s;
    const struct
    {
        const char *name;
        std::vector<Clock::duration> presses; // against the onset
        std::vector<std::string> messages;
    } cases[] = {
        {"a press before the lamp was sent", {-Rig::frame - 1ms}, {}},
        {"a press as it was sent", {-Rig::frame}, {"Je tijd was 0.000"}},
        {"a press before it reached the screen", {-3ms}, {"Je tijd was 0.000"}},
        {"a press after", {200ms}, {"Je tijd was 0.200"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.startRound(onset);
        for (const Clock::duration at : c.presses)
            rig.press(onset + at);
        EXPECT_EQ(rig.platform.messages, c.messages);
        EXPECT_EQ(rig.test.stage(), c.messages.empty() ? 2 : 0);
    }
}

// The display says when it showed the lamp a frame or two after it was sent; presses handled meanwhile wait, and
// the display hears that they do.
TEST(ReactionTest, PressesBeforeTheOnsetIsKnownAreJudgedWhenItIs)
{
    const Clock::time_point onset = Clock::time_point{} + 5s;
    const Clock::time_point sent = onset - Rig::frame;
    const struct
    {
        const char *name;
        std::vector<Clock::duration> held; // press times against the onset
        std::vector<std::string> messages;
    } cases[] = {
        {"a press after the onset", {240ms}, {"Je tijd was 0.240"}},
        {"a press at the very onset", {0ms}, {"Je tijd was 0.000"}},
        {"a press between sending and onset", {-3ms}, {"Je tijd was 0.000"}},
        {"a press before it was sent was made while waiting", {-Rig::frame - 3ms}, {}},
        {"the first press after it was sent counts", {-Rig::frame - 3ms, 250ms, 251ms}, {"Je tijd was 0.250"}},
        {"in the order pressed, not handled", {-Rig::frame - 3ms, 251ms, 250ms}, {"Je tijd was 0.250"}},
        {"no press", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.startRound();
        rig.platform.log.clear();
        for (const Clock::duration at : c.held)
            rig.press(onset + at);
        EXPECT_EQ(rig.test.stage(), 2) << "judged before the onset was known";
        EXPECT_EQ(rig.platform.log, std::vector<std::string>(c.held.size(), "press waiting"));

        rig.test.lampsShown(rig.platform, sent, onset);
        EXPECT_EQ(rig.platform.messages, c.messages);
        EXPECT_EQ(rig.test.stage(), c.messages.empty() ? 2 : 0);
        if (!c.messages.empty())
            continue;
        // The round goes on: the next press is timed from the onset.
        rig.press(onset + 300ms);
        EXPECT_EQ(rig.platform.messages, std::vector<std::string>{"Je tijd was 0.300"});
    }
}

TEST(ReactionTest, OnlyTheRedLampsFirstOnsetCounts)
{
    Rig rig;
    rig.test.lampsShown(rig.platform, Clock::time_point{}, Clock::time_point{} + 1s);
    EXPECT_TRUE(rig.platform.log.empty()) << "an onset while idle";

    // The green lamp's onset, as a round starts, starts no clock.
    const Clock::time_point onset = Clock::time_point{} + 5s;
    rig.press();
    rig.test.lampsShown(rig.platform, onset - 4s, onset - 3s);
    for (int i = 0; i < 60; ++i)
        rig.tick(0.99);
    rig.test.lampsShown(rig.platform, onset - Rig::frame, onset);
    rig.test.lampsShown(rig.platform, onset, onset + 1s);
    rig.press(onset + 500ms);
    EXPECT_EQ(rig.platform.messages, std::vector<std::string>{"Je tijd was 0.500"});

    // The next red lamp waits for an onset of its own.
    rig.startRound();
    rig.test.lampsShown(rig.platform, onset + 10s - Rig::frame, onset + 10s);
    rig.press(onset + 10s + 123ms);
    EXPECT_EQ(rig.platform.messages.back(), "Je tijd was 0.123");
}

TEST(ReactionTest, NextRoundStartsWithAFreshCount)
{
    Rig rig;
    rig.startRound(Clock::time_point{});
    rig.press();
    ASSERT_EQ(rig.test.stage(), 0);

    rig.press();
    EXPECT_EQ(rig.test.stage(), 1);
    EXPECT_FALSE(rig.platform.red);
    EXPECT_TRUE(rig.platform.green);
    EXPECT_TRUE(rig.platform.timer);
    for (int i = 0; i < 59; ++i)
        rig.tick(0.99);
    EXPECT_EQ(rig.test.stage(), 1);
    rig.tick(0.99);
    EXPECT_EQ(rig.test.stage(), 2);
}

} // namespace
