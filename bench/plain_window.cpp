#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>

// What a Qt Widgets developer would write for the program's visible work, without its frame timing: the baseline
// that the program is held to. The same window with its lamps, OK button and panel; OK starts the three hatched
// circles, which move three pixels a tick, sixty ticks a second, turning now and then and back at the panel's edges as
// the program's do, so that they cost as much to show. It is as frugal
// as the program where that has nothing to do with timing: each circle is drawn once and copied after (an
// antialiased hatched fill wakes Qt's thread pool every frame), and pixels go to the X server over the connection.
namespace {

class Circle : public QWidget
{
public:
    Circle(QWidget *parent, const QRect &geometry, const QBrush &brush) : QWidget(parent), brush(brush)
    {
        setGeometry(geometry);
    }

    bool right = false;
    bool down = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (picture.isNull()) {
            picture = QPixmap(size() * devicePixelRatioF());
            picture.setDevicePixelRatio(devicePixelRatioF());
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(brush);
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        QPainter(this).drawPixmap(0, 0, picture);
    }

private:
    QBrush brush;
    QPixmap picture;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Plain"));
    window.setFixedSize(392, 271);
    window.move(240, 143);
    Circle red(&window, {8, 8, 25, 25}, QColor(255, 0, 0));
    Circle green(&window, {8, 32, 25, 25}, QColor(0, 255, 0));
    green.hide();
    QFrame panel(&window);
    panel.setGeometry(40, 8, 345, 257);
    panel.setFrameStyle(QFrame::Panel | QFrame::Raised);
    const std::array<Circle *, 3> circles{
        new Circle(&panel, {288, 96, 33, 33}, QBrush(QColor(0, 0, 255), Qt::DiagCrossPattern)),
        new Circle(&panel, {128, 176, 33, 33}, QBrush(QColor(255, 0, 255), Qt::DiagCrossPattern)),
        new Circle(&panel, {96, 40, 33, 33}, QBrush(QColor(255, 255, 0), Qt::DiagCrossPattern)),
    };
    QPushButton ok(QStringLiteral("OK"), &window);
    ok.setGeometry(8, 64, 25, 201);

    // Sixty ticks a second, as the program's, each due a sixtieth of a second after the one before.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    qint64 due = 0;
    const auto next = [&] {
        due += 1'000'000'000 / 60;
        timer.start(int(std::max<qint64>(0, (due - clock.nsecsElapsed() + 999'999) / 1'000'000)));
    };
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        next();
        for (Circle *circle : circles) {
            const QRect inside = panel.rect().adjusted(0, 0, -circle->width(), -circle->height());
            QRandomGenerator &chance = *QRandomGenerator::global();
            if (circle->x() < inside.left() || circle->x() > inside.right())
                circle->right = circle->x() < inside.left();
            else if (circle->y() < inside.top() || circle->y() > inside.bottom())
                circle->down = circle->y() < inside.top();
            else if (chance.generateDouble() > 0.95)
                circle->right = !circle->right;
            else if (chance.generateDouble() > 0.95)
                circle->down = !circle->down;
            circle->move(circle->pos() + QPoint(circle->right ? 3 : -3, circle->down ? 3 : -3));
        }
    });
    QObject::connect(&ok, &QPushButton::clicked, &window, [&] {
        red.hide();
        green.show();
        clock.start();
        next();
    });
    window.show();
    return QApplication::exec();
}
