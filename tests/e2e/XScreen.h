#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>

// The hand and the eye on the X display: pointer and keys through XTest, pixels and windows read off the screen.
extern Display *display;

// Opens the display named by DISPLAY, on which windows that vanish while they are looked at are simply not found.
void openDisplay();

struct Point
{
    int x;
    int y;
};

Point onScreen(Window window, Point inside);
unsigned long pixelAt(Point p);
bool isRed(Point p);
// The middle of the one patch of this colour on the screen, where there is one of about this size.
std::optional<Point> patchOf(unsigned long colour, int size);

// The window of the compositing manager that runs on the display, or None.
Window compositingManager();

// A mapped window by its exact title: a child of the root, or of a window manager's frame.
std::optional<Window> findWindow(const std::string &title);
std::optional<Window> findWindow(Window parent, const std::string &title);

// Where set, the pointer and keys go to the desktop this way rather than through the X display.
class EisHand;
extern EisHand *desktopHand;
// Where set, the left button and the keys come from the kernel's own devices.
class KernelHand;
extern KernelHand *kernelHand;

void pointAt(Point p);
void key(KeySym sym, bool down);
void tap(KeySym sym);
// Ctrl+C, to whichever window has the keyboard.
void copy();
void button(bool down);
void clickButton(int number);
// Without a window manager nobody gives a window the keyboard; a person's click would, so do it here.
void focus(Window window);

// The CLIPBOARD's text, from the display given: under weston, XWayland's, whose window manager hands it Wayland's
// clipboard.
std::string clipboardText(Display *display);
