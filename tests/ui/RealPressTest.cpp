/*
 * Sends keys and clicks to a TButton and to the default button of a ResultBox, and checks which of
 * them count as a fresh press. The TButton tests feed events with hand-written stamps and count
 * OnClick; the ResultBox tests look at whether the box is still visible afterwards. Table rows get
 * a new widget each, so a key left down by one row can't colour the next. The box cases also run
 * on real time: they act as soon as the window is active, or wait 600 ms first.
 */
#include "MeetRig.h"
#include "ResultBox.h"
#include "TButton.h"

#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>

using namespace std::chrono_literals;

namespace {

constexpr auto Down = QEvent::KeyPress;
constexpr auto Up = QEvent::KeyRelease;

struct KeyStep
{
    QEvent::Type type;
    int key;
    // What tells a repeat from a new press: a release and a press both at 760 are one held key,
    // while 200 and 201 are two presses. 0 means no stamp, so two zeros don't make a pair.
    std::uint64_t stamp;
    bool markedRepeat;
};

TEST(TButton, AHeldKeyIsOnePress)
{
    const struct
    {
        const char *name;
        std::vector<KeyStep> steps;
        // OnClick count for the whole row, first press included. With another key in between,
        // Space at 100 and Return at 150 make 2, and the Space pair at 760 adds none.
        int presses;
    } cases[] = {
        {"repeats marked by Qt", {{Down, Qt::Key_Space, 100, false}, {Down, Qt::Key_Space, 760, true}}, 1},
        {"repeats as release and press with one stamp, marked",
         {{Down, Qt::Key_Space, 100, false}, {Up, Qt::Key_Space, 760, true}, {Down, Qt::Key_Space, 760, true}},
         1},
        {"repeats as release and press with one stamp, unmarked",
         {{Down, Qt::Key_Return, 100, false},
          {Up, Qt::Key_Return, 760, false},
          {Down, Qt::Key_Return, 760, false},
          {Up, Qt::Key_Return, 800, false},
          {Down, Qt::Key_Return, 800, false}},
         1},
        {"a press while Qt's mark says the key never went up",
         {{Down, Qt::Key_Enter, 100, false}, {Up, Qt::Key_Enter, 760, true}, {Down, Qt::Key_Enter, 800, false}},
         1},
        {"let go and pressed again a millisecond later",
         {{Down, Qt::Key_Space, 100, false}, {Up, Qt::Key_Space, 200, false}, {Down, Qt::Key_Space, 201, false}},
         2},
        {"another key while one is held",
         {{Down, Qt::Key_Space, 100, false},
          {Down, Qt::Key_Return, 150, false},
          {Up, Qt::Key_Space, 760, false},
          {Down, Qt::Key_Space, 760, false}},
         2},
        {"events without stamps, as made up inside the program",
         {{Down, Qt::Key_Space, 0, false},
          {Up, Qt::Key_Space, 0, false},
          {Down, Qt::Key_Space, 0, false},
          {Up, Qt::Key_Space, 0, false}},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TButton button(nullptr, {0, 0, 25, 201}, QStringLiteral("OK"));
        button.show();
        int presses = 0;
        // Counts on the way down: the first row holds no release at all and still expects 1.
        QObject::connect(&button, &TButton::OnClick, &button, [&] { ++presses; });
        // Nothing waits between steps; the gaps exist only in the stamps.
        for (const KeyStep &step : c.steps)
            sendKey(&button, step.type, step.key, step.stamp, step.markedRepeat);
        EXPECT_EQ(presses, c.presses);
    }
}

TEST(TButton, AKeyLetGoOfElsewhereCountsWhenPressedAgain)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new TButton(&window, {}, QStringLiteral("OK"));
    auto *elsewhere = new QLineEdit(&window);
    layout->addWidget(button);
    layout->addWidget(elsewhere);
    window.show();
    // Without an active window the setFocus calls below would not move the keyboard focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int presses = 0;
    QObject::connect(button, &TButton::OnClick, button, [&] { ++presses; });

    button->setFocus();
    sendKey(button, Down, Qt::Key_Space, 100);
    elsewhere->setFocus();
    // The button never sees this release. Losing the focus is all that can tell it that its key
    // may be up, so the unmarked press at 500 has to count as the second.
    sendKey(elsewhere, Up, Qt::Key_Space, 300);
    button->setFocus();
    sendKey(button, Down, Qt::Key_Space, 500);
    EXPECT_EQ(presses, 2);
}

// The box's OK button, with the box shown and given the focus as the program shows it.
struct ShownBox
{
    ShownBox()
    {
        box.show();
        box.activateWindow();
        // EXPECT, since a fatal ASSERT can't be used in a constructor; the test goes on after a
        // failure here.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    }
    QWidget *ok() { return box.defaultButton(); }

    ResultBox box{QStringLiteral("Je tijd was 0.273")};
};

TEST(ResultBox, StaysOpenForThePressThatMadeItAndForHasteAndOpensToALaterOne)
{
    const struct
    {
        const char *name;
        std::function<void(ShownBox &)> input;
        bool staysOpen;
    } cases[] = {
        {"the stopping Space's repeats and release, after half a second",
         [](ShownBox &b) {
             // Gets past the opening half second, so that only the repeat rules can keep the box
             // open.
             QTest::qWait(600);
             sendKey(b.ok(), Down, Qt::Key_Space, 700, true);
             sendKey(b.ok(), Up, Qt::Key_Space, 740, false);
             sendKey(b.ok(), Down, Qt::Key_Space, 740, false);
             sendKey(b.ok(), Up, Qt::Key_Space, 900, false);
         },
         true},
        {"the stopping Enter's repeats, unmarked",
         [](ShownBox &b) {
             QTest::qWait(600);
             // The box has seen no earlier press of this key, and nothing is marked: the shared
             // stamp 740 is the only clue.
             sendKey(b.ok(), Up, Qt::Key_Return, 740, false);
             sendKey(b.ok(), Down, Qt::Key_Return, 740, false);
         },
         true},
        {"a second Space at once", [](ShownBox &b) { QTest::keyClick(b.ok(), Qt::Key_Space); }, true},
        {"a second Enter at once", [](ShownBox &b) { QTest::keyClick(b.ok(), Qt::Key_Return); }, true},
        {"Escape at once", [](ShownBox &b) { QTest::keyClick(b.ok(), Qt::Key_Escape); }, true},
        {"a second click at once", [](ShownBox &b) { QTest::mouseClick(b.ok(), Qt::LeftButton); }, true},
        {"Space pressed at once, let go of later",
         [](ShownBox &b) {
             QTest::keyPress(b.ok(), Qt::Key_Space);
             // The release comes late enough, but its press came too early, and the press decides.
             QTest::qWait(600);
             QTest::keyRelease(b.ok(), Qt::Key_Space);
         },
         true},
        {"mouse pressed at once, let go of later",
         [](ShownBox &b) {
             QTest::mousePress(b.ok(), Qt::LeftButton);
             QTest::qWait(600);
             QTest::mouseRelease(b.ok(), Qt::LeftButton);
         },
         true},
        {"Space after half a second",
         [](ShownBox &b) {
             QTest::qWait(600);
             QTest::keyClick(b.ok(), Qt::Key_Space);
         },
         false},
        {"Enter after half a second",
         [](ShownBox &b) {
             QTest::qWait(600);
             QTest::keyClick(b.ok(), Qt::Key_Return);
         },
         false},
        {"Escape after half a second",
         [](ShownBox &b) {
             QTest::qWait(600);
             QTest::keyClick(b.ok(), Qt::Key_Escape);
         },
         false},
        {"a click after half a second",
         [](ShownBox &b) {
             QTest::qWait(600);
             QTest::mouseClick(b.ok(), Qt::LeftButton);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew per row, so the half second starts again each time.
        ShownBox shown;
        c.input(shown);
        EXPECT_EQ(shown.box.isVisible(), c.staysOpen);
    }
}

TEST(ResultBox, CopiesAtOnce)
{
    ShownBox shown;
    // Emptied first, so that text found below can only come from this keystroke.
    QApplication::clipboard()->clear();
    QTest::keyClick(shown.ok(), Qt::Key_C, Qt::ControlModifier);
    // The line breaks on both sides require the result to stand on a line of its own within a
    // longer text.
    EXPECT_TRUE(QApplication::clipboard()->text().contains(u"\nJe tijd was 0.273\n"));
    EXPECT_TRUE(shown.box.isVisible());
}

} // namespace
