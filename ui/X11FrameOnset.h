#pragma once

#include "BlankChain.h"
#include "FrameOnset.h"
#include "X11FrameSync.h"
#include "X11ScreenCheck.h"

#include <xcb/xcb.h>

#include <cstdint>

// On X11 a change shows at the display's next vertical blank after the server has it. The Present extension
// reports blanks when asked, with their times on the monotonic clock (the steady clock's). With the change goes a
// request that is answered at once and marks its place, and a few for the blanks that follow it: the first blank
// after the mark, placed by its neighbours in the chain of blanks, is the first that can show the change. Between
// changes nothing is asked. The answers are read only when Qt paints the window, which it does every tick of a round
// anyway, so they cost no wake-ups of their own.
// Under a compositing window manager the server's copy of the window is not the screen: where the manager reports
// the frames it draws, the change shows at the first blank after the frame that carries it, or when the manager says
// that frame was presented. A manager that has not drawn it yet is waited for, unless a press is waiting: then the
// first blank after the server had it is the best there is.
class X11FrameOnset : public FrameOnset
{
public:
    explicit X11FrameOnset(QWidget &window);
    ~X11FrameOnset() override;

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
    void askBlanks();
    void take(const struct xcb_present_complete_notify_event_t &notify);
    void settle();

    xcb_connection_t *Connection;
    bool HasPresent = false;
    xcb_window_t Window = XCB_NONE;
    xcb_special_event_t *Answers = nullptr;
    std::uint32_t Mark = 0;       // the serial of the last change's mark
    std::uint64_t MarkUst = 0;    // the change awaited reached the server by then; 0 until known
    std::uint64_t MarkMsc = 0;    // the count the server gave with it
    std::uint64_t DrawnUst = 0;   // a compositing manager drew the frame that carries it then; 0 until known
    bool Composited = false;      // a compositing manager that reports its frames ran as the change was sent
    int Resends = 0;              // of the change, where the screen kept showing the picture before it
    int BlanksAsked = 0;          // and not yet reported
    BlankChain Chain;             // the blanks after each change, over the program's run
    X11FrameSync *Sync = nullptr; // where a compositing manager reports the frames it draws
    X11ScreenCheck Screen;
};
