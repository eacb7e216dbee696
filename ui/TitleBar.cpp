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
} // namespace

TitleBar::TitleBar(QWidget *window) : QWidget(window)
{
    setGeometry(0, 0, window->width(), Height);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    auto *close = new QToolButton(this);
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Sluiten"));
    // Space must press OK, never close the window.
    close->setFocusPolicy(Qt::NoFocus);
    const int margin = (Height - ButtonSize) / 2;
    close->setGeometry(width() - margin - ButtonSize, margin, ButtonSize, ButtonSize);
    connect(close, &QToolButton::clicked, window, &QWidget::close);
}

bool TitleBar::needed()
{
#ifdef QUOBEL_WAYLAND
    if (QGuiApplication::platformName().startsWith(u"wayland"))
        return !waylandCompositorDecorates();
#endif
    return false;
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    // Centred on the window, clear of the close button on either side.
    const QRect room = rect().adjusted(Height, 0, -Height, 0);
    painter.drawText(room, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(window()->windowTitle(), Qt::ElideRight, room.width()));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    // A double click arrives here too, and maximises nothing.
    if (event->button() == Qt::LeftButton)
        window()->windowHandle()->startSystemMove();
}
