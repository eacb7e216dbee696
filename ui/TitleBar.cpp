#include "TitleBar.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QWindow>

#ifdef QUOBEL_WAYLAND
#include "WaylandDecorations.h"
#endif

namespace {
// As GNOME's own title bars.
constexpr int Height = 37;
constexpr int ButtonSize = 24;
constexpr int ButtonMargin = (Height - ButtonSize) / 2;
} // namespace

TitleBar::TitleBar(QWidget *window) : QWidget(window), Close(new QToolButton(this))
{
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    Close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    Close->setAutoRaise(true);
    Close->setToolTip(QStringLiteral("Sluiten"));
    // Space must press OK, never close the window.
    Close->setFocusPolicy(Qt::NoFocus);
    Close->resize(ButtonSize, ButtonSize);
    connect(Close, &QToolButton::clicked, window, &QWidget::close);
    setGeometry(0, 0, window->width(), Height);
    window->installEventFilter(this);
}

bool TitleBar::needed()
{
#ifdef QUOBEL_WAYLAND
    if (QGuiApplication::platformName().startsWith(u"wayland"))
        return !waylandCompositorDecorates();
#endif
    return false;
}

QSize TitleBar::sizeHint() const
{
    return {2 * Height + QFontMetrics(titleFont()).horizontalAdvance(window()->windowTitle()), Height};
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize)
        resize(window()->width(), Height);
    // With no frame around it, a window of the program's over another would not show where it ends: an outline
    // does, drawn under the window's own painting and its children's.
    if (event->type() == QEvent::Paint) {
        QPainter painter(window());
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(window()->rect().adjusted(0, 0, -1, -1));
    }
    return QWidget::eventFilter(watched, event);
}

QFont TitleBar::titleFont() const
{
    QFont bold = font();
    bold.setBold(true);
    return bold;
}

void TitleBar::resizeEvent(QResizeEvent *)
{
    Close->move(width() - ButtonMargin - ButtonSize, ButtonMargin);
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(titleFont());
    // Centred on the window, clear of the close button on either side.
    const QRect room = rect().adjusted(Height, 0, -Height, 0);
    painter.drawText(room, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, room.width()));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    // A double click arrives here too, and maximises nothing.
    if (event->button() == Qt::LeftButton)
        window()->windowHandle()->startSystemMove();
}
