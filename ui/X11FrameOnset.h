#pragma once

#include "BlankChain.h"
#include "FrameOnset.h"
#include "X11FrameSync.h"
#include "X11ScreenCheck.h"

#include <QAbstractNativeEventFilter>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

// On X11 a change shows at the display's next vertical blank after the server has it. The Present extension
// reports blanks when asked, with their times on the monotonic clock (the steady clock's). With the change goes a
// request that is answered at once and marks its place, and a few for the blanks that follow it: the first blank
// after the mark, placed by its neighbours in the chain of blanks, is the first that can show the change. Between
// changes nothing is asked.
// Under a compositing window manager the server's copy of the window is not the screen: where the manager reports
// the frames it draws, the change shows when the manager says that frame was presented or, where it cannot tell, at
// the first blank after the frame reached the screen. The manager stamps the frame once it has drawn it, which may
// be a blank after its pixels reached the screen; the server tells of its drawing on the screen in order with the
// blanks, so the last drawing before the manager's report shows at the first blank the server reported after it.
// A manager that has not drawn the change yet is waited for, unless a press is waiting: then the first blank after
// the server had it is the best there is.
class X11FrameOnset : public FrameOnset, public QAbstractNativeEventFilter
{
public:
    explicit X11FrameOnset(QWidget &window);
    ~X11FrameOnset() override;

protected:
    void changing() override;
    void beforePaint(bool change) override;
    void flush() override;
    void watchFrame() override;
    bool drawingPending() const override;
    quobel::Clock::time_point estimate() const override;

private:
    struct Blank
    {
        std::uint64_t msc, ust;
    };
    // The screen drawn on after the server reported a blank (or answered the mark), from a millisecond of the
    // server's clock on.
    struct Drawing
    {
        Blank after;
        std::uint64_t notBefore;
    };

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;
    void listen();
    void askBlanks();
    void take(const struct xcb_present_complete_notify_event_t &notify);
    void watchScreen(bool watch);
    void resend();
    std::optional<std::uint64_t> drawnBlank() const;
    void settle();

    xcb_connection_t *Connection;
    bool HasPresent = false;
    std::uint8_t PresentOpcode = 0;
    std::uint8_t DamageEvent = 0; // the first event of the Damage extension; 0 without it
    xcb_window_t Window = XCB_NONE;
    std::uint32_t Context = 0;             // of the server's answers for the window
    xcb_damage_damage_t Damage = XCB_NONE; // the screen's drawing, while a manager's frame is awaited
    std::optional<Blank> LastBlank;        // reported since the change was sent, the mark's answer first
    std::optional<Drawing> LastDrawing;
    std::optional<Drawing> FrameDrawing; // the last before the manager said it drew the frame
    std::uint32_t Mark = 0;              // the serial of the last change's mark
    std::uint64_t MarkUst = 0;           // the change awaited reached the server by then; 0 until known
    std::uint64_t MarkMsc = 0;           // the count the server gave with it
    std::uint64_t DrawnUst = 0;          // a compositing manager drew the frame that carries it then; 0 until known
    bool Composited = false;             // a compositing manager that reports its frames ran as the change was sent
    int Resends = 0;                     // of the change, where the screen kept showing the picture before it
    std::optional<int> StaleFor;         // blanks since the manager's frame was seen without the change, while it is
    int BlanksAsked = 0;                 // and not yet reported
    BlankChain Chain;                    // the blanks after each change, over the program's run
    X11FrameSync *Sync = nullptr;        // where a compositing manager reports the frames it draws
    X11ScreenCheck Screen;
};
