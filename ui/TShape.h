#pragma once

#include "Platform.h"

#include <QBrush>
#include <QPixmap>
#include <QWidget>

// A circle filled with its brush and outlined with a 1-pixel pen: the lamps solid, the distractors hatched.
class TShape : public QWidget, public quobel::ShapeTarget
{
public:
    TShape(QWidget *parent, const QRect &geometry, const QBrush &brush);

    const QBrush Brush;

    int Left() const override { return Place.x(); }
    int Top() const override { return Place.y(); }
    int Width() const override { return width(); }
    int Height() const override { return height(); }
    // Left and top are set one after the other, and take effect together when the shape is placed: moved once, it
    // repaints its old and new places, not a third place between them as well.
    void SetLeft(int left) override { Place.setX(left); }
    void SetTop(int top) override { Place.setY(top); }
    void place() { move(Place); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap Picture;
    QPoint Place;
};
