#include "BlankChain.h"
#include "MillisecondStamp.h"
#include "ResultBox.h"
#include "TButton.h"
#include "TTimer.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace std::chrono_literals;
using quobel::Clock;

namespace {

TEST(MillisecondStamp, TrustsAStampFromTheProgramsStartToNow)
{
    // 2^32 ms and a bit on the steady clock, so a stamp cut to 32 bits has just wrapped.
    const Clock::time_point nowMs = Clock::time_point{} + 4'294'967'296ms + 20'000ms;
    const Clock::time_point now = nowMs + 300us;
    const Clock::time_point started = nowMs - 25'000ms + 700us;
    // The wall clock reads 1'000'000 ms (cut to 32 bits) now.
    const std::chrono::nanoseconds wallAhead = 1'000'000ms - 20'000ms;
    const struct
    {
        const char *name;
        std::uint64_t stamp;
        Clock::time_point expected;
    } cases[] = {
        {"5 ms old: the middle of its millisecond", 19'995, nowMs - 5ms + 500us},
        {"across the 32-bit wrap", 4'294'967'276u, nowMs - 20'020ms + 500us},
        {"this very millisecond: never later than now", 20'000, now},
        {"in the future", 20'005, now},
        {"11 s old, from before a stall", 9'000, nowMs - 11'000ms + 500us},
        {"in the millisecond the program started", 4'294'962'296u, nowMs - 25'000ms + 500us},
        {"before the program started", 4'294'962'295u, now},
        {"another clock altogether", 123'456, now},
        {"on the wall clock, 5 ms old", 999'995, nowMs - 5ms + 500us},
        {"on the wall clock, from before a stall", 989'000, nowMs - 11'000ms + 500us},
        {"on the wall clock, before the program started", 974'999, now},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stampedMoment(c.stamp, now, started, wallAhead), c.expected);
    }
}

TEST(MillisecondStamp, CarriesAWallClockStampAcrossToTheNanosecond)
{
    // The wall clock is 0.8 ms off the steady clock's millisecond grid (weston stamps input on it): reading both
    // clocks in whole milliseconds would put the press 0.2 ms early.
    const Clock::time_point nowMs = Clock::time_point{} + 4'294'967'296ms + 20'000ms;
    const Clock::time_point now = nowMs + 300us;
    const std::chrono::nanoseconds wallAhead = 980'000ms + 800us;
    // The wall clock reads 1'000'001.1 ms now; the press's millisecond on it began 5 ms before that one.
    EXPECT_EQ(stampedMoment(999'996, now, nowMs - 25'000ms, wallAhead), nowMs - 4'800us + 500us);
}

TEST(BlankChain, PlacesTheLastBlankByItsNeighboursAndThePeriodByEarlierRuns)
{
    struct Report
    {
        std::uint64_t msc;
        std::int64_t off; // microseconds off the display's true blank
    };
    // A run of six blanks as the program asks for them with a change, reported on time; one ten seconds before it,
    // as with the round's first change; and the reports given.
    const auto run = [](std::uint64_t from) {
        std::vector<Report> reports;
        for (std::uint64_t msc = from; msc < from + 6; ++msc)
            reports.push_back({msc, 0});
        return reports;
    };
    const auto after = [&](std::vector<Report> last) {
        std::vector<Report> chain = run(100);
        const std::vector<Report> later = run(700);
        chain.insert(chain.end(), later.begin(), later.end());
        chain.insert(chain.end(), last.begin(), last.end());
        return chain;
    };
    const struct
    {
        const char *name;
        std::uint64_t period;
        std::vector<Report> reports;
        std::int64_t expected; // the last blank's time, off its true one
        std::int64_t within;
        bool placed;
    } cases[] = {
        {"exact reports stay exact", 16'667, after({{706, 0}}), 0, 1, true},
        {"the last report 3 ms late", 16'667, after({{706, 3'000}}), 0, 1, true},
        {"two of the last five late", 16'667, after({{705, 4'000}, {706, 3'000}}), 0, 1, true},
        {"an early report stands", 16'667, after({{706, -800}}), -800, 1, true},
        {"a count reported twice, late the second time", 16'667, after({{706, 0}, {706, 5'000}}), 0, 1, true},
        {"after a gap the lone report stands, not placed", 16'667, after({{710, 3'000}}), 3'000, 0, false},
        {"a display at 144 Hz", 6'944, after({{706, 2'000}}), 0, 1, true},
        {"the first run's reports late", 16'667,
         [&] {
             auto chain = after({{706, 0}});
             for (std::size_t i = 0; i < 6; ++i)
                 chain[i].off = 3'000;
             return chain;
         }(),
         0, 30, true},
        {"another display, counting from lower", 20'000,
         [&] {
             auto chain = after({});
             chain.resize(6);
             chain.push_back({50, 0});
             return chain;
         }(),
         0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BlankChain chain;
        const auto at = [&](const Report &report) { return 1'000'000'000 + report.msc * c.period + report.off; };
        for (const Report &report : c.reports)
            chain.add(report.msc, std::uint64_t(at(report)));
        EXPECT_NEAR(double(chain.lastTime()), double(at({c.reports.back().msc, c.expected})), double(c.within));
        EXPECT_EQ(chain.placed(), c.placed);
    }
}

// A session as the program sees it: runs of six blanks after each change of the lamps, two changes a round, the
// change made at any moment within a frame, on a display whose rate changes as a mode is set or the window is moved
// to another monitor, while the count goes on. The first blank after the change, read off the run as the program
// does, must be the true one at every run, the first after a change of rate included. The server marks the change
// with its answer to a request for "now": a simulated display's is the moment it handled it, a real display's (KMS,
// its times in whole microseconds) the last blank before it, count and all.
TEST(BlankChain, FollowsTheRateOfTheDisplayTheWindowIsOn)
{
    struct Stretch
    {
        double hertz;
        double seconds;
    };
    enum class Reports { Exact, OneOrTwoLate, ACountSkipped, LastBlankForNow };
    const struct
    {
        const char *name;
        std::vector<Stretch> session;
        Reports reports;
    } cases[] = {
        {"a real display at 60 Hz, its last blank for now", {{60.007, 120}}, Reports::LastBlankForNow},
        {"a real display at 143.86 Hz, its last blank for now", {{143.86, 120}}, Reports::LastBlankForNow},
        {"a real display's mode set from 60 to 144 Hz", {{60.007, 60}, {143.86, 60}}, Reports::LastBlankForNow},
        {"a real display's mode set from 144 to 60 Hz", {{143.86, 60}, {60.007, 60}}, Reports::LastBlankForNow},
        {"59.94 Hz from the first round", {{59.94, 60}}, Reports::Exact},
        {"240 Hz from the first round", {{240, 60}}, Reports::Exact},
        {"50 Hz, late reports", {{50, 60}}, Reports::OneOrTwoLate},
        {"ten minutes at 144 Hz, then a 60 Hz monitor", {{144, 600}, {60, 120}}, Reports::Exact},
        {"five minutes at 165 Hz, then 60 Hz, late reports", {{165, 300}, {60, 120}}, Reports::OneOrTwoLate},
        {"ten minutes at 60 Hz, then 144 Hz", {{60, 600}, {144, 120}}, Reports::Exact},
        {"five minutes at 60 Hz, then 240 Hz, late reports", {{60, 300}, {240, 120}}, Reports::OneOrTwoLate},
        {"ten minutes at 60 Hz, then 59.94 Hz", {{60, 600}, {59.94, 120}}, Reports::Exact},
        {"144 Hz and 120 Hz in turn", {{144, 30}, {120, 30}, {144, 30}, {120, 30}}, Reports::Exact},
        {"60 Hz, then 75 Hz, a count skipped now and then", {{60, 120}, {75, 120}}, Reports::ACountSkipped},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        BlankChain chain;
        std::uint64_t msc = 5'000;
        double now = 1'000'000.0; // microseconds; the true blank of the count msc
        std::size_t stretch = 0;
        double stretchEnds = now + c.session[0].seconds * 1e6;
        const auto period = [&] { return 1e6 / c.session[stretch].hertz; };
        const auto blank = [&] {
            now += period();
            ++msc;
            if (now >= stretchEnds && stretch + 1 < c.session.size())
                stretchEnds += c.session[++stretch].seconds * 1e6;
        };
        double worst = 0;
        int runs = 0;
        while (now < stretchEnds) {
            // Five seconds between changes, give or take, the change within a frame of them.
            const double change = now + 5e6 + std::uniform_real_distribution<double>(-1e6, 1e6)(random);
            std::uint64_t markMsc = msc, markUst = std::uint64_t(now);
            while (now < change) {
                markMsc = msc;
                markUst = std::uint64_t(now);
                blank();
            }
            const double firstAfter = now;
            const std::size_t late = random() % 6, alsoLate = random() % 6, skipped = 1 + random() % 4;
            for (std::size_t i = 0; i < 6; ++i) {
                double report = now;
                if (c.reports == Reports::OneOrTwoLate && (i == late || i == alsoLate))
                    report += 2'000 + double(random() % 2'000);
                if (!(c.reports == Reports::ACountSkipped && i == skipped))
                    chain.add(msc, std::uint64_t(report));
                if (i < 5)
                    blank();
            }
            ASSERT_TRUE(chain.placed());
            const auto onset = c.reports == Reports::LastBlankForNow ? chain.firstAfter(markUst, markMsc)
                                                                     : chain.firstAfter(std::uint64_t(change));
            ASSERT_TRUE(onset);
            worst = std::max(worst, std::abs(double(*onset) - firstAfter));
            ++runs;
        }
        EXPECT_LT(worst, 250.0) << "over " << runs << " runs";
    }
}

// Recorded from Xorg 21.1.7's modesetting driver on the kernel's virtual display (vkms, 60.007 Hz): the answer to
// "now" sent with a change, and the six blanks asked for with it. The server answers with the last blank before the
// change, and where a blank comes while it handles the requests, the first blank asked for is the one after it.
TEST(BlankChain, OnARealServerTheChangeShowsAtTheBlankAfterItsAnswerForNow)
{
    struct Run
    {
        std::uint64_t markMsc, markUst, firstMsc;
        std::vector<std::uint64_t> blanks; // from firstMsc on
    };
    const Run runs[] = {
        {578, 18338645, 579, {18355311, 18371976, 18388642, 18405307, 18421973, 18438639}},
        {609, 18855279, 611, {18888610, 18905275, 18921941, 18938607, 18955272, 18971938}},
        {639, 19355247, 640, {19371912, 19388578, 19405243, 19421909, 19438575, 19455240}},
        {665, 19788552, 666, {19805218, 19821883, 19838549, 19855215, 19871880, 19888546}},
        {697, 20321851, 699, {20355183, 20371848, 20388514, 20405179, 20421845, 20438511}},
        {724, 20771823, 725, {20788488, 20805154, 20821819, 20838485, 20855151, 20871816}},
        {753, 21255125, 754, {21271791, 21288456, 21305122, 21321787, 21338453, 21355119}},
    };
    const double period = 16'665.6;
    BlankChain chain;
    for (const Run &run : runs) {
        SCOPED_TRACE(run.markMsc);
        for (std::size_t i = 0; i < run.blanks.size(); ++i)
            chain.add(run.firstMsc + i, run.blanks[i]);
        const auto onset = chain.firstAfter(run.markUst, run.markMsc);
        ASSERT_TRUE(onset);
        EXPECT_NEAR(double(*onset), double(run.markUst) + period, 3);
    }
}

// Under a compositing manager that stamps its frame once drawn, its pixels may have reached the screen a blank
// before the stamp: the server's report of its drawing, in order with the blanks, tells which blank showed it. Blanks
// as Xorg's modesetting driver reports them on the kernel's virtual display; times in microseconds.
TEST(BlankChain, UnderAManagerTheFrameShowsAtTheBlankAfterItsDrawingOnTheScreen)
{
    const double period = 16'665.6;
    const auto blank = [&](std::uint64_t msc) { return std::uint64_t(18'000'000 + double(msc - 750) * period); };
    const auto millisecond = [](std::uint64_t us) { return us / 1000 * 1000; };
    BlankChain chain;
    for (std::uint64_t msc = 750; msc <= 761; ++msc)
        chain.add(msc, blank(msc));
    struct Case
    {
        const char *what;
        std::uint64_t drawnAfter, notBefore, drawnBy, shownAt;
    };
    const Case cases[] = {
        {"drawn before a blank, stamped after it", 755, millisecond(blank(756) - 600), blank(756) + 700, 756},
        {"drawn after the server handled the blank", 756, millisecond(blank(756) + 200), blank(756) + 700, 757},
        {"drawn past blanks not asked for", 754, millisecond(blank(756) + 1500), blank(756) + 2500, 757},
        {"stamped frames later", 755, millisecond(blank(755) + 2000), blank(758) + 100, 756},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto shown = chain.firstShowing(c.drawnAfter, blank(c.drawnAfter), c.notBefore, c.drawnBy);
        ASSERT_TRUE(shown);
        EXPECT_NEAR(double(*shown), double(blank(c.shownAt)), 3);
    }
}

// Xvfb's reports of a steady rate scatter from 1.5 ms early to 0.7 ms late, and now and then a few of a run line up
// by chance: the period must stay the display's all the same, run after run.
TEST(BlankChain, KeepsItsPeriodThroughScatteredReports)
{
    for (const double hertz : {60.0, 144.0, 240.0}) {
        SCOPED_TRACE(hertz);
        std::mt19937 random(11);
        std::uniform_real_distribution<double> scatter(-1'500, 700);
        BlankChain chain;
        const double period = 1e6 / hertz;
        std::uint64_t msc = 5'000;
        int off = 0;
        for (int run = 0; run < 2'000; ++run) {
            msc += 300 + random() % 120; // five seconds or so between changes of the lamps
            for (std::uint64_t i = 0; i < 6; ++i)
                chain.add(msc + i, std::uint64_t(1e6 + double(msc + i) * period + scatter(random)));
            // The first runs learn it.
            off += run > 2 && std::abs(double(chain.period()) - period) > period / 100;
        }
        EXPECT_EQ(off, 0) << "runs with the period more than 1 % off";
    }
}

TEST(TButton, ActsOnThePressNotTheRelease)
{
    TButton button(nullptr, {0, 0, 25, 201}, QStringLiteral("OK"));
    button.show();
    int presses = 0;
    QObject::connect(&button, &TButton::OnClick, &button, [&] { ++presses; });

    const struct
    {
        const char *name;
        std::function<void()> input;
        int presses;
    } cases[] = {
        {"mouse down", [&] { QTest::mousePress(&button, Qt::LeftButton); }, 1},
        {"mouse up", [&] { QTest::mouseRelease(&button, Qt::LeftButton); }, 0},
        {"right button", [&] { QTest::mouseClick(&button, Qt::RightButton); }, 0},
        {"middle button", [&] { QTest::mouseClick(&button, Qt::MiddleButton); }, 0},
        {"left held, then right and middle clicks",
         [&] {
             QTest::mousePress(&button, Qt::LeftButton);
             QTest::mouseClick(&button, Qt::RightButton);
             QTest::mouseClick(&button, Qt::MiddleButton);
             QTest::mouseRelease(&button, Qt::LeftButton);
         },
         1},
        {"Space down", [&] { QTest::keyPress(&button, Qt::Key_Space); }, 1},
        {"Space up", [&] { QTest::keyRelease(&button, Qt::Key_Space); }, 0},
        {"Enter", [&] { QTest::keyClick(&button, Qt::Key_Return); }, 1},
        {"keypad Enter", [&] { QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier); }, 1},
        {"another key", [&] { QTest::keyClick(&button, Qt::Key_A); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        presses = 0;
        c.input();
        EXPECT_EQ(presses, c.presses);
    }

    // Auto-repeat: a held key sends more presses, marked as repeats.
    presses = 0;
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&button, &repeat);
    EXPECT_EQ(presses, 0);
}

TEST(TTimer, TicksSixtyTimesASecondWithoutBursts)
{
    TTimer timer(nullptr);
    timer.SetInterval(1ms);
    // A busy machine may hold the test up and make a tick late; such a run is set aside and another taken.
    // Late ticks only ever widen a gap: a burst, or the wrong pace, shows in every run.
    int setAside = 0;
    for (int run = 0; run < 5; ++run) {
        std::vector<Clock::time_point> ticks;
        QEventLoop loop;
        QObject::connect(&timer, &TTimer::OnTimer, &loop, [&] {
            ticks.push_back(Clock::now());
            if (ticks.size() == 61)
                loop.quit();
        });
        timer.SetEnabled(true);
        loop.exec();
        timer.SetEnabled(false);
        EXPECT_FALSE(timer.Enabled());

        std::vector<Clock::duration> gaps;
        for (std::size_t i = 1; i < ticks.size(); ++i)
            gaps.push_back(ticks[i] - ticks[i - 1]);
        for (std::size_t i = 0; i < gaps.size(); ++i)
            EXPECT_GT(gaps[i], 8ms) << "tick " << i + 1;
        std::vector<Clock::duration> sorted = gaps;
        std::nth_element(sorted.begin(), sorted.begin() + 30, sorted.end());
        const double median = std::chrono::duration<double, std::milli>(sorted[30]).count();
        EXPECT_NEAR(median, 1000.0 / 60, 0.7) << "the pace";
        if (*std::max_element(gaps.begin(), gaps.end()) > 22ms) {
            ++setAside;
            continue;
        }
        // Sixty periods after the first tick, to within a few milliseconds.
        const auto second = ticks.back() - ticks.front();
        EXPECT_GT(second, 995ms);
        EXPECT_LT(second, 1060ms);
        break;
    }
    if (setAside > 0)
        std::printf("%d runs set aside: a tick came late while the machine was busy\n", setAside);
}

TEST(ResultBox, CtrlCCopiesCaptionAndText)
{
    ResultBox box(QStringLiteral("Je tijd was 0.273"));
    EXPECT_EQ(box.windowTitle(), "Quobel meter");
    EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons().size(), 1);

    QApplication::clipboard()->clear();
    QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(u"\nQuobel meter\n")) << copied.toStdString();
    EXPECT_TRUE(copied.contains(u"\nJe tijd was 0.273\n")) << copied.toStdString();
    EXPECT_TRUE(copied.contains(u"OK")) << copied.toStdString();
}

} // namespace
