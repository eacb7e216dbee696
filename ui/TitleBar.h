#pragma once

#include <QWidget>

class QToolButton;

// A window's own title bar, where the window system leaves the frame to the program: on Wayland, mutter and weston
// leave it to Qt, whose title bar offers maximise whatever the window's fixed size. This one has the title and a
// close button, as the program's fixed windows have on every other desktop, moves the window when dragged, and
// spans the window's width at its top.
class TitleBar : public QWidget
{
public:
    explicit TitleBar(QWidget *window);

    // Whether the window system the program runs on leaves the frame to it.
    static bool needed();

    // Wide enough for the whole title.
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QFont titleFont() const;

    QToolButton *Close;
};
