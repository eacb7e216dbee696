/* A Wayland client that shows a small surface, changes it every frame and asks the compositor when each frame was
 * presented, printing for a test to read a line a frame: its number, the time as nanoseconds of CLOCK_MONOTONIC, and
 * the output's refresh period in nanoseconds as the compositor states it (0 where it does not). The surface is
 * invisible and the number 0; with --count it shows a cyan mark and beside it the frame's number in its colour, so
 * that a test that reads the screen can tell which frame it sees. */

#define _GNU_SOURCE
#include "presentation-time-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

/* As wide as any output, so that no window raised over it can hide all of it: a compositor may present nothing of a
 * surface that is out of sight. Only the label is ever drawn on, clear of a pointer resting in the corner. */
enum { width = 1024, height = 8, label = 40, labelEnd = 64, mark = 8, buffers = 3 };

static struct wl_compositor *compositor;
static struct wl_shm *shm;
static struct xdg_wm_base *wm_base;
static struct wp_presentation *presentation;
static clockid_t presentation_clock = CLOCK_MONOTONIC;
static struct wl_surface *surface;
static int configured;
static int counting;

/* Several buffers, since the compositor may still be reading the one shown before. */
static struct {
    struct wl_buffer *buffer;
    uint32_t *pixels;
    int busy;
} slots[buffers];
static uint32_t shown;

static void fail(const char *why)
{
    fprintf(stderr, "wlframes: %s\n", why);
    exit(1);
}

static int64_t ns(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void clock_id(void *data, struct wp_presentation *p, uint32_t id)
{
    (void)data;
    (void)p;
    presentation_clock = (clockid_t)id;
}

static const struct wp_presentation_listener presentation_listener = {clock_id};

static void sync_output(void *data, struct wp_presentation_feedback *f, struct wl_output *output)
{
    (void)data;
    (void)f;
    (void)output;
}

static void presented(void *data, struct wp_presentation_feedback *f, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec,
                      uint32_t refresh, uint32_t seq_hi, uint32_t seq_lo, uint32_t flags)
{
    (void)seq_hi;
    (void)seq_lo;
    (void)flags;
    uint32_t count = (uint32_t)(uintptr_t)data;
    int64_t at = (int64_t)(((uint64_t)sec_hi << 32) | sec_lo) * 1000000000 + nsec;
    if (presentation_clock != CLOCK_MONOTONIC) {
        /* The compositor's clock runs beside the monotonic one: read both, the monotonic between two readings of
         * the other, and carry the time across. */
        int64_t before = ns(presentation_clock);
        int64_t monotonic = ns(CLOCK_MONOTONIC);
        int64_t after = ns(presentation_clock);
        at += monotonic - (before + after) / 2;
    }
    printf("%u %lld %u\n", counting ? count : 0, (long long)at, refresh);
    fflush(stdout);
    wp_presentation_feedback_destroy(f);
}

static void discarded(void *data, struct wp_presentation_feedback *f)
{
    (void)data;
    wp_presentation_feedback_destroy(f);
}

static const struct wp_presentation_feedback_listener feedback_listener = {sync_output, presented, discarded};

static const struct wl_callback_listener frame_listener;
static void draw(void);

/* The frame's number in the high nibble of each channel, so that a colour a little off still reads right. */
static uint32_t colour(uint32_t count)
{
    return 0xff000000u | ((count >> 8 & 0xf) << 20 | 0x80000) | ((count >> 4 & 0xf) << 12 | 0x800) |
           ((count & 0xf) << 4 | 0x8);
}

/* Each frame carries a change and a request for the next, so every frame the compositor shows is reported. */
static void draw(void)
{
    int slot = 0;
    while (slot < buffers && slots[slot].busy)
        ++slot;
    if (slot == buffers)
        slot = 0; /* all still read: the count stands, and a test sees the frame as a repeat */
    else if (counting)
        ++shown;
    for (int y = 0; counting && y < height; ++y)
        for (int x = label; x < labelEnd; ++x)
            slots[slot].pixels[y * width + x] = x < label + mark ? 0xff00ffffu : colour(shown);
    struct wl_callback *frame = wl_surface_frame(surface);
    wl_callback_add_listener(frame, &frame_listener, NULL);
    wp_presentation_feedback_add_listener(wp_presentation_feedback(presentation, surface), &feedback_listener,
                                          (void *)(uintptr_t)shown);
    slots[slot].busy = 1;
    wl_surface_attach(surface, slots[slot].buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, width, height);
    wl_surface_commit(surface);
}

static void frame_done(void *data, struct wl_callback *callback, uint32_t time)
{
    (void)data;
    (void)time;
    wl_callback_destroy(callback);
    draw();
}

static const struct wl_callback_listener frame_listener = {frame_done};

static void ping(void *data, struct xdg_wm_base *base, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {ping};

static void configure(void *data, struct xdg_surface *xdg_surface, uint32_t serial)
{
    (void)data;
    xdg_surface_ack_configure(xdg_surface, serial);
    configured = 1;
}

static const struct xdg_surface_listener xdg_surface_listener = {configure};

static void global(void *data, struct wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, wp_presentation_interface.name) == 0)
        presentation = wl_registry_bind(registry, name, &wp_presentation_interface, 1);
}

static void global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static void released(void *data, struct wl_buffer *buffer)
{
    (void)buffer;
    *(int *)data = 0;
}

static const struct wl_buffer_listener buffer_listener = {released};

/* Fully transparent until drawn on, so that the invisible kind hides nothing of the windows it may lie over. */
static void make_buffers(void)
{
    const int stride = width * 4;
    const int size = stride * height;
    int fd = memfd_create("wlframes", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size * buffers) < 0)
        fail("cannot make a buffer");
    uint32_t *pixels = mmap(NULL, (size_t)(size * buffers), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        fail("cannot map a buffer");
    struct wl_shm_pool *pool = wl_shm_create_pool(shm, fd, size * buffers);
    for (int i = 0; i < buffers; ++i) {
        slots[i].buffer =
            wl_shm_pool_create_buffer(pool, i * size, width, height, stride, WL_SHM_FORMAT_ARGB8888);
        slots[i].pixels = pixels + i * width * height;
        wl_buffer_add_listener(slots[i].buffer, &buffer_listener, &slots[i].busy);
    }
    wl_shm_pool_destroy(pool);
    close(fd);
}

int main(int argc, char *argv[])
{
    counting = argc == 2 && strcmp(argv[1], "--count") == 0;
    struct wl_display *display = wl_display_connect(NULL);
    if (!display)
        fail("cannot connect to the Wayland display");
    wl_registry_add_listener(wl_display_get_registry(display), &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm_base || !presentation)
        fail("the compositor lacks wl_compositor, wl_shm, xdg_wm_base or wp_presentation");
    wp_presentation_add_listener(presentation, &presentation_listener, NULL);
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);

    surface = wl_compositor_create_surface(compositor);
    /* Clicks go through it to whatever lies below. */
    struct wl_region *nothing = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(surface, nothing);
    wl_region_destroy(nothing);
    struct xdg_surface *xdg_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg_surface, &xdg_surface_listener, NULL);
    xdg_toplevel_set_title(xdg_surface_get_toplevel(xdg_surface), "wlframes");
    wl_surface_commit(surface);
    while (!configured)
        if (wl_display_dispatch(display) < 0)
            fail("the compositor went away");

    make_buffers();
    draw();
    while (wl_display_dispatch(display) >= 0)
        continue;
    return 0;
}
