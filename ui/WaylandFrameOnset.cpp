#include "WaylandFrameOnset.h"

#include "MillisecondStamp.h"
#include "presentation-time-client-protocol.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>
#include <cstring>

namespace {

// A moment on the presentation clock, as a moment on the steady clock: both clocks read side by side.
quobel::Clock::time_point onSteadyClock(clockid_t clock, std::chrono::nanoseconds when)
{
    timespec there{};
    clock_gettime(clock, &there);
    const auto steady = quobel::Clock::now();
    return steady - (std::chrono::seconds(there.tv_sec) + std::chrono::nanoseconds(there.tv_nsec) - when);
}

} // namespace

WaylandFrameOnset::WaylandFrameOnset(QWidget &window)
    : FrameOnset(window), Display(static_cast<wl_display *>(
                              QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"))),
      Registry(wl_display_get_registry(Display))
{
    // Qt dispatches the events of the display's default queue on this thread, ours among them.
    static const wl_registry_listener registryListener{
        [](void *data, wl_registry *registry, std::uint32_t name, const char *interface, std::uint32_t) {
            auto *self = static_cast<WaylandFrameOnset *>(data);
            if (std::strcmp(interface, wp_presentation_interface.name) != 0 || self->Presentation)
                return;
            self->Presentation =
                static_cast<wp_presentation *>(wl_registry_bind(registry, name, &wp_presentation_interface, 1));
            static const wp_presentation_listener presentationListener{
                [](void *data, wp_presentation *, std::uint32_t clock) {
                    static_cast<WaylandFrameOnset *>(data)->PresentationClock = static_cast<clockid_t>(clock);
                }};
            wp_presentation_add_listener(self->Presentation, &presentationListener, self);
        },
        [](void *, wl_registry *, std::uint32_t) {}};
    wl_registry_add_listener(Registry, &registryListener, this);
}

WaylandFrameOnset::~WaylandFrameOnset()
{
    if (Callback)
        wl_callback_destroy(Callback);
    for (struct wp_presentation_feedback *feedback : Feedbacks)
        wp_presentation_feedback_destroy(feedback);
    if (Presentation)
        wp_presentation_destroy(Presentation);
    wl_registry_destroy(Registry);
}

wl_surface *WaylandFrameOnset::surface() const
{
    QWindow *handle = window().windowHandle();
    return handle ? static_cast<wl_surface *>(
                        QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", handle))
                  : nullptr;
}

void WaylandFrameOnset::beforePaint(bool change)
{
    wl_surface *const target = surface();
    if (!awaiting() || !target)
        return;
    if (!Presentation) {
        if (change) {
            FrameDrawn = false;
            askFrame(target);
        }
        return;
    }
    static const wp_presentation_feedback_listener feedbackListener{
        [](void *, struct wp_presentation_feedback *, wl_output *) {},
        [](void *data, struct wp_presentation_feedback *, std::uint32_t secondsHigh, std::uint32_t secondsLow,
           std::uint32_t nanoseconds, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {
            auto *self = static_cast<WaylandFrameOnset *>(data);
            // Later commits carry the change too, but this frame showed it first.
            for (struct wp_presentation_feedback *feedback : std::exchange(self->Feedbacks, {}))
                wp_presentation_feedback_destroy(feedback);
            const auto presented = std::chrono::seconds((std::uint64_t(secondsHigh) << 32) | secondsLow) +
                                   std::chrono::nanoseconds(nanoseconds);
            self->frameShown(onSteadyClock(self->PresentationClock, presented));
        },
        [](void *data, struct wp_presentation_feedback *feedback) {
            auto *self = static_cast<WaylandFrameOnset *>(data);
            self->forget(feedback);
            self->frameDropped();
        }};
    // Those of earlier commits, a change that went unseen among them, cannot tell when this one was shown.
    if (change)
        for (struct wp_presentation_feedback *feedback : std::exchange(Feedbacks, {}))
            wp_presentation_feedback_destroy(feedback);
    // Applies to the surface's next commit.
    Feedbacks.push_back(wp_presentation_feedback(Presentation, target));
    wp_presentation_feedback_add_listener(Feedbacks.back(), &feedbackListener, this);
}

void WaylandFrameOnset::askFrame(wl_surface *target)
{
    static const wl_callback_listener frameListener{[](void *data, wl_callback *callback, std::uint32_t time) {
        auto *self = static_cast<WaylandFrameOnset *>(data);
        wl_callback_destroy(callback);
        self->Callback = nullptr;
        self->frameDone(time);
    }};
    if (Callback)
        wl_callback_destroy(Callback);
    // Applies to the surface's next commit.
    Callback = wl_surface_frame(target);
    wl_callback_add_listener(Callback, &frameListener, this);
}

void WaylandFrameOnset::frameDone(std::uint32_t time)
{
    wl_surface *const target = surface();
    if (!awaiting() || !target)
        return;
    if (!FrameDrawn) {
        // The frame that carries the change is drawn, and about to be presented; the next one to be drawn brings
        // its time, so ask for it now.
        FrameDrawn = true;
        askFrame(target);
        wl_surface_commit(target);
        wl_display_flush(Display);
        return;
    }
    frameShown(stampedMoment(time, sentAt() - std::chrono::seconds(1)));
}

void WaylandFrameOnset::forget(struct wp_presentation_feedback *feedback)
{
    Feedbacks.erase(std::remove(Feedbacks.begin(), Feedbacks.end(), feedback), Feedbacks.end());
    wp_presentation_feedback_destroy(feedback);
}

void WaylandFrameOnset::flush()
{
    // Qt sends its requests when the event loop comes round; these go now.
    wl_display_flush(Display);
}

void WaylandFrameOnset::watchFrame()
{
    if (Feedbacks.empty() && !Callback)
        FrameOnset::watchFrame();
}
