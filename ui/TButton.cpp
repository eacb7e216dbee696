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
    if (isDown())
        emit OnClick(pressedAt);
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    const auto pressedAt = pressTime(*event);
    QPushButton::keyPressEvent(event);
    const int key = event->key();
    if (!event->isAutoRepeat() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter))
        emit OnClick(pressedAt);
}
