#include "WaylandFrameOnset.h"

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
    for (struct wp_presentation_feedback *feedback : Feedbacks)
        wp_presentation_feedback_destroy(feedback);
    if (Presentation)
        wp_presentation_destroy(Presentation);
    wl_registry_destroy(Registry);
}

void WaylandFrameOnset::beforePaint(bool /*change*/)
{
    if (!awaiting())
        return;
    QWindow *handle = window().windowHandle();
    auto *surface = handle ? static_cast<wl_surface *>(
                                 QGuiApplication::platformNativeInterface()->nativeResourceForWindow("surface", handle))
                           : nullptr;
    if (!Presentation || !surface)
        return;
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
    // Applies to the surface's next commit.
    Feedbacks.push_back(wp_presentation_feedback(Presentation, surface));
    wp_presentation_feedback_add_listener(Feedbacks.back(), &feedbackListener, this);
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
    if (Feedbacks.empty())
        FrameOnset::watchFrame();
}
