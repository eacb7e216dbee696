#pragma once

#include <QWidget>

// The window's own title bar, where the window system leaves the frame to the program: on Wayland, mutter and weston
// leave it to Qt, whose title bar offers maximise whatever the window's fixed size. This one has the title and a
// close button, as the fixed window's frame on every other desktop, and moves the window when dragged.
class TitleBar : public QWidget
{
public:
    explicit TitleBar(QWidget *window);

    // Whether the window system the program runs on leaves the frame to it.
    static bool needed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
