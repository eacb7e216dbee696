#include "TShape.h"

#include <QPainter>

TShape::TShape(QWidget *parent, const QRect &geometry, const QBrush &brush) : QWidget(parent), Brush(brush)
{
    setGeometry(geometry);
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Brush);
    // Half a pixel in, so the outline covers whole pixels at any scale.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
