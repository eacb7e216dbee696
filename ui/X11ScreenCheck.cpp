/*
 * Tells whether a window's change has reached the screen by comparing pictures read back from the
 * X server. The caller hands over the region before it is painted, and the window's pixels there
 * are kept. A later look reads the same areas again from the window and from the root window, and
 * weighs the three pictures against each other. Areas are worked out afresh each time and paired
 * by index, so a changed scale can leave the kept pictures unusable. Each read waits for the
 * server's answer.
 */
#include "X11ScreenCheck.h"

#include <QRectF>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

} // namespace

X11ScreenCheck::X11ScreenCheck(const QWidget &window, xcb_connection_t *connection)
    : Window(window), Connection(connection)
{
}

void X11ScreenCheck::before(const QRegion &change)
{
    Change = change;
    Before.clear();
    // One unreadable area drops all the kept pictures: a later look can then still find the change
    // shown, but not stale.
    for (const QRect &area : native()) {
        Before.push_back(pixels(xcb_window_t(Window.winId()), area));
        if (Before.back().empty()) {
            Before.clear();
            return;
        }
    }
}

X11ScreenCheck::Verdict X11ScreenCheck::look() const
{
    const auto window = xcb_window_t(Window.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    const std::vector<QRect> areas = native();
    bool shown = true;
    bool anyOwn = false;
    bool anyBefore = false;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        const QRect &area = areas[i];
        // Where the window's own pixels are on the screen, exactly, at any scale.
        const Owned<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(
                Connection,
                xcb_translate_coordinates(Connection, window, root, std::int16_t(area.x()), std::int16_t(area.y())),
                nullptr),
            &std::free);
        if (!at)
            return CannotTell;
        const auto own = pixels(window, area);
        const auto seen = pixels(root, QRect(QPoint(at->dst_x, at->dst_y), area.size()));
        if (own.empty() || seen.empty())
            return CannotTell;
        // An exact match of every area needs no earlier picture, so this comes before the checks
        // that skip an area.
        shown = shown && seen == own;
        if (Before.size() != areas.size() || Before[i].size() != own.size() || seen.size() != own.size())
            continue;
        // Pixel by pixel where the change changed them: another window over part of the change hides that part
        // only.
        const std::size_t count = std::size_t(area.width()) * std::size_t(area.height());
        // Bytes per pixel, without the leading depth byte: 161 bytes for 10 by 4 pixels give 160 /
        // 40 = 4. Padded rows that leave a remainder are skipped below, as offsets would drift off
        // the pixels.
        const std::size_t size = (own.size() - 1) / count;
        if (size == 0 || own[0] != seen[0] || size * count != own.size() - 1)
            continue;
        for (std::size_t offset = 1; offset < own.size(); offset += size) {
            const auto same = [&](const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b) {
                return std::equal(a.begin() + std::ptrdiff_t(offset), a.begin() + std::ptrdiff_t(offset + size),
                                  b.begin() + std::ptrdiff_t(offset));
            };
            // A pixel the change left alone matches both pictures and would count for both sides.
            if (same(own, Before[i]))
                continue;
            anyOwn = anyOwn || same(own, seen);
            anyBefore = anyBefore || same(Before[i], seen);
        }
    }
    if (shown)
        return Shown;
    // Only one-sided evidence decides: two pixels still old and a third covered give Stale, while
    // one old and one new give CannotTell.
    if (anyOwn != anyBefore)
        return anyOwn ? Shown : Stale;
    return CannotTell;
}

// The change's rectangles in the window's own pixels, however the scale rounds them.
std::vector<QRect> X11ScreenCheck::native() const
{
    const qreal scale = Window.devicePixelRatioF();
    std::vector<QRect> rects;
    // Rounds outwards, so partly covered pixels are included: at scale 1.5, x 3 and width 5 span
    // 4.5 to 12 and become 4 to 12.
    for (const QRect &rect : Change)
        rects.push_back(QRectF(QPointF(rect.topLeft()) * scale, QSizeF(rect.size()) * scale).toAlignedRect());
    return rects;
}

// Empty where the area cannot be read. The depth leads, so that pictures of different depths never match.
std::vector<std::uint8_t> X11ScreenCheck::pixels(xcb_drawable_t drawable, const QRect &area) const
{
    const Owned<xcb_get_image_reply_t> image(
        xcb_get_image_reply(Connection,
                            xcb_get_image(Connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(area.x()),
                                          std::int16_t(area.y()), std::uint16_t(area.width()),
                                          std::uint16_t(area.height()), ~0u),
                            nullptr),
        &std::free);
    if (!image)
        return {};
    const std::uint8_t *data = xcb_get_image_data(image.get());
    std::vector<std::uint8_t> picture{image->depth};
    picture.insert(picture.end(), data, data + xcb_get_image_data_length(image.get()));
    return picture;
}
