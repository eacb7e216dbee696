#pragma once

#include "FrameOnset.h"

#include <cstdint>
#include <ctime>
#include <vector>

struct wl_callback;
struct wl_display;
struct wl_registry;
struct wl_surface;
struct wp_presentation;
struct wp_presentation_feedback;

// On Wayland the compositor reports when a commit was presented, on a clock it names, or that it was dropped:
// superseded by a later commit before a frame showed it, or never shown at all. Qt commits a change in several
// steps and goes on committing, so feedback is asked for with every commit until one that carries the change
// is presented: the first of them tells when the change reached the screen.
// A compositor without presentation feedback (KWin 5.27) still says when it has drawn a frame that carries a commit,
// with the time it presented the frame before, in milliseconds. So one more frame is asked for at once: its answer
// brings the time the frame that carried the change was presented. Every Wayland compositor answers once it draws
// the window, so until it does, the change has not been shown.
class WaylandFrameOnset : public FrameOnset
{
public:
    explicit WaylandFrameOnset(QWidget &window);
    ~WaylandFrameOnset() override;

protected:
    void beforePaint(bool change) override;
    void flush() override;
    void watchFrame() override;
    bool drawingPending() const override { return true; }

private:
    wl_surface *surface() const;
    void forget(wp_presentation_feedback *feedback);
    void askFrame(wl_surface *target);
    void frameDone(std::uint32_t time);

    wl_display *Display;
    wl_registry *Registry;
    wp_presentation *Presentation = nullptr;
    clockid_t PresentationClock = CLOCK_MONOTONIC;
    std::vector<wp_presentation_feedback *> Feedbacks;
    wl_callback *Callback = nullptr;
    bool FrameDrawn = false; // the frame that carries the change is drawn; the next brings when it was presented
};
