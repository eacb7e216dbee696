#pragma once

#include "FrameOnset.h"

#include <ctime>
#include <vector>

struct wl_display;
struct wl_registry;
struct wp_presentation;
struct wp_presentation_feedback;

// On Wayland the compositor reports when a commit was presented, on a clock it names, or that it was dropped:
// superseded by a later commit before a frame showed it, or never shown at all. Qt commits a change in several
// steps and goes on committing, so feedback is asked for with every commit until one that carries the change
// is presented: the first of them tells when the change reached the screen.
class WaylandFrameOnset : public FrameOnset
{
public:
    explicit WaylandFrameOnset(QWidget &window);
    ~WaylandFrameOnset() override;

protected:
    void beforePaint(bool change) override;
    void flush() override;
    void watchFrame() override;

private:
    void forget(wp_presentation_feedback *feedback);

    wl_display *Display;
    wl_registry *Registry;
    wp_presentation *Presentation = nullptr;
    clockid_t PresentationClock = CLOCK_MONOTONIC;
    std::vector<wp_presentation_feedback *> Feedbacks;
};
