/*
 * Makes a mouse and a keyboard in the kernel, writes moves and presses into them, and reads back,
 * over a second X connection, the time the X server gave a press. The global display must be open
 * before a KernelHand is made, as the mouse's axes take their size from it and the wait for the
 * devices asks it. For a press to be timed, call forget() first, then button() or key(), then
 * stamp(), which takes the first press still queued.
 */
#include "KernelHand.h"

#include "Driver.h"

#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr const char *MouseName = "xdriver mouse";
constexpr const char *KeyboardName = "xdriver keyboard";

bool known(const char *name)
{
    int count = 0;
    XDeviceInfo *devices = XListInputDevices(display, &count);
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || std::strcmp(devices[i].name, name) == 0;
    XFreeDeviceList(devices);
    return found;
}

} // namespace

KernelHand::KernelHand()
    : Mouse(device(MouseName, true)), Keyboard(device(KeyboardName, false)), Listener(XOpenDisplay(nullptr))
{
    int event = 0;
    int error = 0;
    if (!Listener || !XQueryExtension(Listener, "XInputExtension", &Opcode, &event, &error))
        fail("the X display has no XInput extension");
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(Listener, DefaultRootWindow(Listener), &mask, 1);
    // The round trip makes sure the server has the selection before the constructor returns, so
    // that no later press goes unheard.
    XSync(Listener, False);
    // udev tags the devices, and the X server opens them through libinput, in the background.
    waitFor("the X server to take the uinput devices", 10s, [] { return known(MouseName) && known(KeyboardName); });
}

KernelHand::~KernelHand()
{
    XCloseDisplay(Listener);
    for (const int fd : {Mouse, Keyboard}) {
        ioctl(fd, UI_DEV_DESTROY);
        close(fd);
    }
}

int KernelHand::device(const char *name, bool mouse)
{
    const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        fail(std::string("cannot open /dev/uinput: ") + std::strerror(errno));
    // What udev and libinput need to take it for a mouse (buttons and a place, as a virtual machine's tablet has) or a
    // keyboard (the letter keys).
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    if (mouse) {
        ioctl(fd, UI_SET_EVBIT, EV_ABS);
        for (const int code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE})
            ioctl(fd, UI_SET_KEYBIT, code);
        const int screen = DefaultScreen(display);
        for (const auto &[axis, extent] :
             {std::pair{ABS_X, DisplayWidth(display, screen)}, std::pair{ABS_Y, DisplayHeight(display, screen)}}) {
            uinput_abs_setup abs{};
            abs.code = static_cast<unsigned short>(axis);
            // The minimum stays 0, so one unit is one pixel: a screen 1280 wide gets 0 to 1279,
            // and pointAt() can send screen coordinates as they are.
            abs.absinfo.maximum = extent - 1;
            ioctl(fd, UI_ABS_SETUP, &abs);
        }
    } else {
        for (int code = KEY_ESC; code <= KEY_MICMUTE; ++code)
            ioctl(fd, UI_SET_KEYBIT, code);
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1d6b;
    setup.id.product = mouse ? 0x0101 : 0x0102;
    std::strncpy(setup.name, name, UINPUT_MAX_NAME_SIZE - 1);
    if (ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0)
        fail(std::string("cannot make the uinput device: ") + std::strerror(errno));
    return fd;
}

// The kernel stamps the event as it is written, and the X server reads it from there.
void KernelHand::write(int fd, unsigned short type, unsigned short code, int value)
{
    // The report that ends each event makes the kernel hand it on at once; a move in both axes
    // therefore arrives as two steps, x first.
    const input_event events[] = {{{}, type, code, value}, {{}, EV_SYN, SYN_REPORT, 0}};
    if (::write(fd, events, sizeof events) != sizeof events)
        fail(std::string("cannot write to the uinput device: ") + std::strerror(errno));
}

void KernelHand::pointAt(Point p)
{
    if (Pointed && p.x == Pointed->x && p.y == Pointed->y)
        return;
    // The kernel passes on no place equal to the device's last, and the device starts at 0, 0 but not the pointer.
    if (!Pointed)
        write(Mouse, EV_ABS, ABS_X, p.x == 0 ? 1 : p.x - 1);
    write(Mouse, EV_ABS, ABS_X, p.x);
    write(Mouse, EV_ABS, ABS_Y, p.y);
    Pointed = p;
}

void KernelHand::button(bool down)
{
    write(Mouse, EV_KEY, BTN_LEFT, down);
}

void KernelHand::key(unsigned keycode, bool down)
{
    // Space, for one, is keycode 65 in X and 57 in the kernel.
    write(Keyboard, EV_KEY, static_cast<unsigned short>(keycode - 8), down);
}

void KernelHand::forget()
{
    // True throws away what is queued, after a round trip that has fetched all the server had sent
    // by then.
    XSync(Listener, True);
}

std::optional<std::uint32_t> KernelHand::stamp()
{
    std::optional<std::uint32_t> first;
    const auto deadline = Clock::now() + 1s;
    while (!first && Clock::now() < deadline) {
        if (!XPending(Listener)) {
            // Sleeps until the server sends something, at most 10 ms, so the deadline is still
            // looked at when nothing comes.
            pollfd fd{ConnectionNumber(Listener), POLLIN, 0};
            poll(&fd, 1, 10);
            continue;
        }
        for (XEvent event; !first && XPending(Listener);) {
            XNextEvent(Listener, &event);
            XGenericEventCookie &cookie = event.xcookie;
            if (cookie.type != GenericEvent || cookie.extension != Opcode || !XGetEventData(Listener, &cookie))
                continue;
            const auto *raw = static_cast<const XIRawEvent *>(cookie.data);
            // Any key counts, but of the buttons only the left one. Later presses stay queued
            // until the next forget() or stamp().
            if (raw->evtype == XI_RawKeyPress || raw->detail == Button1)
                first = std::uint32_t(raw->time);
            XFreeEventData(Listener, &cookie);
        }
    }
    return first;
}
