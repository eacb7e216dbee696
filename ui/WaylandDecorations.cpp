/*
 * Asks the compositor for its list of globals and looks for the decoration manager by name. The
 * listener writes its finding through a pointer to a local flag, and a blocking round trip on a
 * private queue delivers the answers before the function returns.
 */
#include "WaylandDecorations.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include <cstring>

bool waylandCompositorDecorates()
{
    auto *const display = static_cast<wl_display *>(
        QGuiApplication::platformNativeInterface()->nativeResourceForIntegration("wl_display"));
    // A queue of its own, so that the round trip dispatches none of the events Qt waits for.
    wl_event_queue *const queue = wl_display_create_queue(display);
    auto *const onQueue = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    // The registry inherits this queue from the wrapper; the display Qt uses keeps its own.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(onQueue), queue);
    wl_registry *const registry = wl_display_get_registry(onQueue);
    bool decorates = false;
    static const wl_registry_listener listener{
        [](void *data, wl_registry *, std::uint32_t, const char *interface, std::uint32_t) {
            if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, std::uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &decorates);
    wl_display_roundtrip_queue(display, queue);
    // The proxies go before the queue they are attached to.
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(onQueue);
    wl_event_queue_destroy(queue);
    return decorates;
}
