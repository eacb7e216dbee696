#include "TButton.h"

#include "PressTime.h"

#include <QKeyEvent>
#include <QMouseEvent>

TButton::TButton(QWidget *parent, const QRect &geometry, const QString &caption) : QPushButton(caption, parent)
{
    setGeometry(geometry);
}

void TButton::mousePressEvent(QMouseEvent *event)
{
    const auto pressedAt = pressTime(*event);
    QPushButton::mousePressEvent(event);
    // While the left button holds it down, another button's press would find it down as well.
    if (event->button() == Qt::LeftButton && isDown())
        emit OnClick(pressedAt);
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    const auto pressedAt = pressTime(*event);
    const bool goingDown = held.pressed(*event);
    QPushButton::keyPressEvent(event);
    const int key = event->key();
    if (goingDown && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter))
        emit OnClick(pressedAt);
}

void TButton::keyReleaseEvent(QKeyEvent *event)
{
    held.released(*event);
    QPushButton::keyReleaseEvent(event);
}

void TButton::focusOutEvent(QFocusEvent *event)
{
    // The releases go elsewhere now, the result box's first of all; a key still held when the focus comes back
    // shows itself by its repeats.
    held.clear();
    QPushButton::focusOutEvent(event);
}
