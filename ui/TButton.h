#pragma once

#include "HeldKeys.h"
#include "Platform.h"

#include <QPushButton>

// A push button that acts when it is pressed, not when it is released: the time a finger rests on it is no
// part of a reaction. The left mouse button going down, or Space or Enter going down while it has the focus, is
// a press; a held key's repeats are not.
class TButton : public QPushButton
{
    Q_OBJECT

public:
    TButton(QWidget *parent, const QRect &geometry, const QString &caption);

signals:
    void OnClick(quobel::Clock::time_point pressedAt);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    HeldKeys held;
};
