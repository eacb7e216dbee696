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

    int Left() const override { return x(); }
    int Top() const override { return y(); }
    int Width() const override { return width(); }
    int Height() const override { return height(); }
    void SetLeft(int left) override { move(left, y()); }
    void SetTop(int top) override { move(x(), top); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap Picture;
};
