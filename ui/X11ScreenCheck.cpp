#include "X11ScreenCheck.h"

#include <QRectF>
#include <QWidget>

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
    for (const QRect &area : native()) {
        const auto part = pixels(xcb_window_t(Window.winId()), area);
        if (part.empty()) {
            Before.clear();
            return;
        }
        Before.insert(Before.end(), part.begin(), part.end());
    }
}

X11ScreenCheck::Verdict X11ScreenCheck::look() const
{
    const auto window = xcb_window_t(Window.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection)).data->root;
    std::vector<std::uint8_t> own;
    std::vector<std::uint8_t> seen;
    for (const QRect &area : native()) {
        // Where the window's own pixels are on the screen, exactly, at any scale.
        const Owned<xcb_translate_coordinates_reply_t> at(
            xcb_translate_coordinates_reply(
                Connection,
                xcb_translate_coordinates(Connection, window, root, std::int16_t(area.x()), std::int16_t(area.y())),
                nullptr),
            &std::free);
        if (!at)
            return CannotTell;
        const auto mine = pixels(window, area);
        const auto there = pixels(root, QRect(QPoint(at->dst_x, at->dst_y), area.size()));
        if (mine.empty() || there.empty())
            return CannotTell;
        own.insert(own.end(), mine.begin(), mine.end());
        seen.insert(seen.end(), there.begin(), there.end());
    }
    if (seen == own)
        return Shown;
    return seen == Before && Before != own ? Stale : CannotTell;
}

// The change's rectangles in the window's own pixels, however the scale rounds them.
std::vector<QRect> X11ScreenCheck::native() const
{
    const qreal scale = Window.devicePixelRatioF();
    std::vector<QRect> rects;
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
