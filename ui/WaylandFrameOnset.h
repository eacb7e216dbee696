#pragma once

#include "FrameOnset.h"

#include <ctime>

struct wl_display;
struct wl_registry;
struct wp_presentation;
struct wp_presentation_feedback;

// On Wayland the compositor reports when a committed frame was presented, on a clock it names: the feedback
// asked for just before the change is committed tells when the change reached the screen, or that the frame
// was dropped (the window hidden, say), in which case the next commit that is presented carries it.
class WaylandFrameOnset : public FrameOnset
{
public:
    explicit WaylandFrameOnset(QWidget &window);
    ~WaylandFrameOnset() override;

protected:
    void beforePaint() override;
    void flush() override;
    void watchFrame() override;

private:
    void askForFeedback();

    wl_display *Display;
    wl_registry *Registry;
    wp_presentation *Presentation = nullptr;
    clockid_t PresentationClock = CLOCK_MONOTONIC;
    wp_presentation_feedback *Feedback = nullptr;
};
