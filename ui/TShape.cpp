#include "TShape.h"

#include <QPainter>

TShape::TShape(QWidget *parent, const QRect &geometry, const QBrush &brush)
    : QWidget(parent), Brush(brush), Place(geometry.topLeft())
{
    setGeometry(geometry);
}

void TShape::paintEvent(QPaintEvent *)
{
    // Rasterising an antialiased, hatched circle costs more than the rest of a frame, and Qt spreads the work over
    // its thread pool, waking threads every frame. The picture never changes, so draw it once per pixel density.
    const qreal ratio = devicePixelRatioF();
    if (Picture.isNull() || Picture.devicePixelRatio() != ratio) {
        Picture = QPixmap(size() * ratio);
        Picture.setDevicePixelRatio(ratio);
        Picture.fill(Qt::transparent);
        QPainter painter(&Picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(Brush);
        // Half a pixel in, so the outline covers whole pixels at any scale.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    QPainter(this).drawPixmap(0, 0, Picture);
}
