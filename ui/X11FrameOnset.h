#pragma once

#include "BlankChain.h"
#include "FrameOnset.h"
#include "X11FrameSync.h"
#include "X11ScreenCheck.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

// On X11 a change shows at the display's next vertical blank after the server has it. The Present extension
// reports each blank asked for, with its time on the monotonic clock (the steady clock's). While a round runs a
// few blanks ahead are always asked for, since the server's own notion of "the next blank" can be a frame off;
// with a change, one more request that is answered at once marks its place: the first blank after that mark, by
// the time the chain of blanks gives it, is the first that can show the change. The answers are read only when Qt
// paints the window, which it does every tick of a round anyway, so they cost no wake-ups of their own.
// Under a compositing window manager the server's copy of the window is not the screen: where the manager reports
// the frames it draws, the change shows at the first blank after the frame that carries it, or when the manager says
// that frame was presented. A manager that has not drawn it yet is waited for, unless a press is waiting: then the
// first blank after the server had it is the best there is.
class X11FrameOnset : public FrameOnset
{
public:
    explicit X11FrameOnset(QWidget &window);
    ~X11FrameOnset() override;

    void setWatching(bool watching) override;

protected:
    void changing() override;
    void beforePaint(bool change) override;
    void flush() override;
    void collect() override;
    void watchFrame() override;
    bool drawingPending() const override;
    quobel::Clock::time_point estimate() const override;

private:
    void listen();
    void take(const struct xcb_present_complete_notify_event_t &notify);
    void askCount();
    void askAhead();
    void settle(std::uint64_t back);
    std::optional<std::uint64_t> blankAfter(std::uint64_t moment, std::uint64_t back) const;
    bool composited() const;

    xcb_connection_t *Connection;
    bool HasPresent = false;
    xcb_window_t Window = XCB_NONE;
    xcb_special_event_t *Answers = nullptr;
    bool Watching = false;
    bool MarkQueued = false;      // the mark waits in the connection's buffer for the change's pixels
    std::uint32_t Mark = 0;       // the serial of the last change's mark
    std::uint64_t AskedUpTo = 0;  // 0 until the count is known
    std::uint64_t MarkUst = 0;    // the change awaited reached the server by then; 0 until known
    std::uint64_t DrawnUst = 0;   // a compositing manager drew the frame that carries it then; 0 until known
    bool Composited = false;      // a compositing manager that reports its frames ran as the change was sent
    int Resends = 0;              // of the change, where the screen kept showing the picture before it
    std::uint64_t LastMsc = 0;    // the last count reported
    BlankChain Chain;             // the round's blanks
    X11FrameSync *Sync = nullptr; // where a compositing manager reports the frames it draws
    X11ScreenCheck Screen;
};
